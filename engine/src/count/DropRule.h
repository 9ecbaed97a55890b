// Part of the plan: which states survive the end of a level, and where a
// survivor's numerator goes at the end of its group (SequencePlan.h says
// why each test loses nothing).
#pragma once

#include "SequencePlan.h"

#include <cstddef>
#include <cstdint>

namespace quorvel::detail::sequence {

// Whether a state of Group with the free sum Free can still come to 1 once
// every part divisible by the group's prime to the power Exponent is taken:
// its own prime must have left the denominator below that power, and, with
// the cuts, the other primes' powers must fit into the free sum and the rest
// 1 - r must be reachable with it.
template <typename NumeratorInt>
bool Viable(const PlanInWidth<NumeratorInt>& Planned, const GroupInWidth<NumeratorInt>& Group,
            std::int32_t Exponent, NumeratorInt Numerator, std::int64_t Free) {
  if (Numerator == Group.Scale)
    return true;
  std::int64_t Needed = 0;
  for (std::size_t I = 0; I < Group.Primes.size(); ++I) {
    const PrimeTest<NumeratorInt>& T = Group.Primes[I];
    const std::int32_t Left = T.Exponent - T.CappedValuation(Numerator);
    if (I == Group.OwnPrime && Left >= Exponent)
      return false;
    if (Left > 0)
      Needed += T.Powers[static_cast<std::size_t>(Left)];
  }
  if (!Planned.Cuts)
    return true;
  if (Needed > Free || Free < 2)
    return false;
  const NumeratorInt Rest = Group.Scale - Numerator;
  const auto B = static_cast<std::size_t>(Free);
  return Rest >= Group.MinimalRest[B] && static_cast<double>(Rest) <= Group.MaximalRest[B];
}

// The numerator a state keeps after the level of Exponent, Dropped when it
// cannot come to 1; after the group's last level a survivor moves to the
// next group's scale, which its denominator, free of the group's prime,
// divides.
template <typename NumeratorInt>
NumeratorInt AfterLevel(const PlanInWidth<NumeratorInt>& Planned,
                        const GroupInWidth<NumeratorInt>& Group, std::int32_t Exponent,
                        bool LastLevel, NumeratorInt Numerator, std::int64_t Free,
                        NumeratorInt Dropped) {
  if (!Viable(Planned, Group, Exponent, Numerator, Free))
    return Dropped;
  return LastLevel ? Numerator / Group.NextDivisor * Group.NextMultiplier : Numerator;
}

} // namespace quorvel::detail::sequence
