// The order of a run's candidates for the largest part, shared by the run
// and by the splitter that cuts the run's work into tasks ahead of it.
#pragma once

#include "quorvel/IntegerRoutines.h"

#include <cstdint>

namespace quorvel::detail {

// The candidate at or below Largest: the only decomposition with an odd
// prime p as largest part is p copies of p, so an odd prime needs trying
// only when Target = p^2.
inline std::int32_t SkipOddPrimes(std::int32_t Largest, std::int32_t Target) {
  while (Largest > 2 && IsPrime(static_cast<std::uint32_t>(Largest)) && Largest * Largest != Target)
    --Largest;
  return Largest;
}

} // namespace quorvel::detail
