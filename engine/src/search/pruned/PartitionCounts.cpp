// The table of restricted partition numbers.
#include "quorvel/search/PartitionCounts.h"

namespace quorvel {

PartitionCounts::PartitionCounts(std::int32_t Max) : Bound(Max), Table(Offset(Max + 1)) {
  for (std::int32_t S = 0; S <= Max; ++S) {
    WideCount* Row = &Table[Offset(S)];
    Row[0] = S == 0 ? 1 : 0;
    for (std::int32_t K = 1; K <= S; ++K)
      Row[K] = Row[K - 1] + (*this)(S - K, K);
  }
}

} // namespace quorvel
