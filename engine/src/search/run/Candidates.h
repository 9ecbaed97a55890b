// The order of a run's candidates for the largest part, shared by the run
// and by the splitter that cuts the run's work into tasks ahead of it.
#pragma once

#include "../WalkGoal.h"

#include "quorvel/IntegerRoutines.h"

#include <cstdint>
#include <limits>

namespace quorvel::detail {

// The candidate at or below Largest: the only decomposition with an odd
// prime p as largest part is p copies of p, so an odd prime needs trying
// only when n = p^2.
inline std::int32_t SkipOddPrimes(std::int32_t Largest, std::int32_t N) {
  while (Largest > 2 && IsPrime(static_cast<std::uint32_t>(Largest)) && Largest * Largest != N)
    --Largest;
  return Largest;
}

// The candidates of a run for n, largest first, and what a run tries of
// them. The window's question keeps the order it has always had: n - 1
// downward, odd primes skipped unless squared to n, the bound tested after
// each candidate, so the first is always processed and an odd prime at the
// bound lets the value below it in. Every other question starts with the
// one-part partition n itself (the run tests it without a walk), then goes
// from n - 1 down to the goal's LeastLargestPart, testing the bound before each
// candidate and leaving out only candidates that cannot be the largest part
// of a member (WalkGoal::MayBeLargestPart).
class CandidateOrder {
public:
  static constexpr std::int32_t None = std::numeric_limits<std::int32_t>::min();

  explicit CandidateOrder(const WalkGoal& TheGoal)
      : Goal(TheGoal), N(TheGoal.N), LowerBound(TheGoal.LeastLargestPart),
        WindowQuestion(TheGoal.WindowQuestion) {}

  // Whether the run tries the one-part partition n before the candidates.
  bool TriesOnePart() const { return !WindowQuestion; }

  // The first candidate the producers walk, None for none.
  std::int32_t First() const {
    if (WindowQuestion)
      return SkipOddPrimes(N - 1, N);
    return AtOrBelow(N - 1);
  }

  // The candidate after Largest, None when the run's candidates end there.
  std::int32_t After(std::int32_t Largest) const {
    if (WindowQuestion)
      return Largest - 1 < LowerBound ? None : SkipOddPrimes(Largest - 1, N);
    return AtOrBelow(Largest - 1);
  }

private:
  std::int32_t AtOrBelow(std::int32_t Largest) const {
    while (Largest >= LowerBound && !Goal.MayBeLargestPart(Largest))
      --Largest;
    return Largest >= LowerBound ? Largest : None;
  }

  WalkGoal Goal;
  std::int32_t N;
  std::int32_t LowerBound;
  bool WindowQuestion;
};

} // namespace quorvel::detail
