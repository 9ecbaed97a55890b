// P(s, k), the number of partitions of s into parts no larger than k, for
// every s up to a bound: what lets a search count a whole run of partitions
// it does not visit.
#pragma once

#include "quorvel/search/WideCount.h"

#include <cstdint>
#include <vector>

namespace quorvel {

// Built by P(s, k) = P(s, k - 1) + P(s - k, k), with P(0, k) = 1 and
// P(s, 0) = 0 for s > 0. Only k <= s is stored (P(s, k) = P(s, s) beyond),
// a triangle of (Max + 1)(Max + 2)/2 counts: 48 MB for Max = 2000.
class PartitionCounts {
public:
  explicit PartitionCounts(std::int32_t Max);

  std::int32_t Max() const { return Bound; }

  // 0 <= S <= Max; any K >= 0.
  const WideCount& operator()(std::int32_t S, std::int32_t K) const {
    const std::int32_t Capped = K < S ? K : S;
    return Table[Offset(S) + static_cast<std::size_t>(Capped)];
  }

private:
  static std::size_t Offset(std::int32_t S) {
    const auto U = static_cast<std::size_t>(S);
    return U * (U + 1) / 2;
  }

  std::int32_t Bound;
  std::vector<WideCount> Table;
};

} // namespace quorvel
