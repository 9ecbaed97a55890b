// The order of a run's candidates for the largest part, shared by the run
// and by the splitter that cuts the run's work into tasks ahead of it.
#pragma once

#include "quorvel/IntegerRoutines.h"
#include "quorvel/Question.h"
#include "quorvel/UInt128.h"

#include <cstdint>
#include <limits>

namespace quorvel::detail {

// The candidate at or below Largest: the only decomposition with an odd
// prime p as largest part is p copies of p, so an odd prime needs trying
// only when Target = p^2.
inline std::int32_t SkipOddPrimes(std::int32_t Largest, std::int32_t Target) {
  while (Largest > 2 && IsPrime(static_cast<std::uint32_t>(Largest)) && Largest * Largest != Target)
    --Largest;
  return Largest;
}

// The least largest part a member of Asked can have, for n >= 1: j parts of
// sum n have reciprocal sum at least j^2/n (Cauchy-Schwarz), so a sum T
// allows at most sqrt(nT) parts, and the largest is at least n/sqrt(nT) =
// sqrt(n/T). A unit fraction is at most 1, so the bound of 1 holds for
// every unit target; a whole number can be as large as n (n ones), which
// leaves 1. At most n, as the one-part partition n has the largest part n.
inline std::int32_t LeastLargestPart(std::int32_t N, const Question& Asked) {
  if (Asked.Goal.Kind == Target::Form::Whole)
    return 1;
  const UInt128 Top = Asked.Goal.Kind == Target::Form::Unit ? 1 : Asked.Goal.Numerator;
  const UInt128 Bottom = Asked.Goal.Kind == Target::Form::Unit ? 1 : Asked.Goal.Denominator;
  // The largest L with L^2 * a <= n * b, L <= n.
  std::int32_t Bound = 0;
  const UInt128 Limit = static_cast<UInt128>(static_cast<std::uint32_t>(N)) * Bottom;
  while (Bound < N) {
    const auto Next = static_cast<UInt128>(static_cast<std::uint32_t>(Bound + 1));
    if (Next * Next * Top > Limit)
      break;
    ++Bound;
  }
  return Bound;
}

// The candidates of a run for n, largest first, and what a run tries of
// them. The window's question keeps the order it has always had: n - 1
// downward, odd primes skipped unless squared to n, the bound tested after
// each candidate, so the first is always processed and an odd prime at the
// bound lets the value below it in. Every other question starts with the
// one-part partition n itself (the run tests it without a walk), then goes
// from n - 1 down to LeastLargestPart, testing the bound before each
// candidate and leaving out only candidates that cannot be the largest part
// of a member:
// - under the odd rule, every even number;
// - an odd prime p with p^2 > n that does not divide the target's
//   denominator b: c copies of p beside parts below p (none of them a
//   multiple of p) give c/p plus a fraction whose denominator p does not
//   divide, so unless p divides b, p divides c, c >= p and n >= p^2. A
//   whole number has b = 1. A unit target 1/k with p dividing k needs
//   every part at least k >= p, so every part is p and the sum c/p = 1/k
//   makes c = 1: the partition (p), which is the one-part partition tried
//   before the candidates; so for a unit target b counts as 1 here too.
class CandidateOrder {
public:
  static constexpr std::int32_t None = std::numeric_limits<std::int32_t>::min();

  CandidateOrder(std::int32_t TheN, std::int32_t TheLowerBound, const Question& Asked)
      : N(TheN), LowerBound(TheLowerBound), Family(!Asked.IsDefault()), OddOnly(Asked.OddParts),
        Denominator(Asked.Goal.Kind == Target::Form::Exact ? Asked.Goal.Denominator : 1) {}

  // Whether the run tries the one-part partition n before the candidates.
  bool TriesOnePart() const { return Family; }

  // The first candidate the producers walk, None for none.
  std::int32_t First() const {
    if (!Family)
      return SkipOddPrimes(N - 1, N);
    return AtOrBelow(N - 1);
  }

  // The candidate after Largest, None when the run's candidates end there.
  std::int32_t After(std::int32_t Largest) const {
    if (!Family)
      return Largest - 1 < LowerBound ? None : SkipOddPrimes(Largest - 1, N);
    return AtOrBelow(Largest - 1);
  }

private:
  std::int32_t AtOrBelow(std::int32_t Largest) const {
    while (Largest >= LowerBound && Excluded(Largest))
      --Largest;
    return Largest >= LowerBound ? Largest : None;
  }

  bool Excluded(std::int32_t Largest) const {
    if (OddOnly && Largest % 2 == 0)
      return true;
    return Largest > 2 && Largest * Largest > N && IsPrime(static_cast<std::uint32_t>(Largest)) &&
           Denominator % static_cast<std::uint64_t>(Largest) != 0;
  }

  std::int32_t N;
  std::int32_t LowerBound;
  bool Family;
  bool OddOnly;
  std::uint64_t Denominator;
};

} // namespace quorvel::detail
