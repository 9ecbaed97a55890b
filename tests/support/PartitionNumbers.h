// The partition numbers p(0) .. p(Max), by the recurrence over the largest
// part allowed: independent of the successor and of both engines, the
// reference for how many partitions a walk or a run passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::test {

// Number: std::int64_t up to p(405), or a type of any width (mpz_class).
template <typename Number = std::int64_t> std::vector<Number> PartitionNumbers(int Max) {
  std::vector<Number> P(static_cast<std::size_t>(Max) + 1, Number(0));
  P[0] = 1;
  for (int Part = 1; Part <= Max; ++Part)
    for (int N = Part; N <= Max; ++N)
      P[static_cast<std::size_t>(N)] += P[static_cast<std::size_t>(N - Part)];
  return P;
}

} // namespace quorvel::test
