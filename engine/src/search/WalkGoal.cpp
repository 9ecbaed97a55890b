// The question decoded for the search: see WalkGoal.h.
#include "WalkGoal.h"

#include "quorvel/IntegerRoutines.h"
#include "quorvel/UInt128.h"
#include "quorvel/search/DecompositionCheck.h"
#include "quorvel/search/Partition.h"

#include <algorithm>
#include <tuple>

namespace quorvel::detail {

namespace {

// The limits that the pieces of a run assume, tied to the largest n.
static_assert(MostN < DecompositionCheck::PartBound, "the decomposition check's 64-bit guard");
static_assert(MostN + 1 <= std::tuple_size_v<decltype(PartitionState::Parts)>,
              "a partition of a remainder, with index 0 unused, fits the parts array");
static_assert(CountPrimesWithSumAtMost(MostN) + 4 <= MostPrimesOfADenominator,
              "the pruned search's factorisations hold every surviving denominator");
static_assert(2 * MostN < 65536, "the pruned search's least sums fit in 16 bits");

// The window's question searches from 2 on; the family's questions take
// n = 1 as it is: its one partition (1) has the reciprocal sum 1, a member
// of several of them.
constexpr std::int32_t LeastWindowN = 2;
constexpr std::int32_t LeastFamilyN = 1;

// The least largest part a member of a target a/b can have, for n >= 1:
// j parts of sum n have reciprocal sum at least j^2/n (Cauchy-Schwarz), so
// a sum T allows at most sqrt(nT) parts, and the largest is at least
// n/sqrt(nT) = sqrt(n/T): the largest L with L^2 a <= n b, which is the
// root of the whole part of n b / a. At most n, as the one-part partition n
// has the largest part n.
std::int32_t LeastLargestPartOf(std::int32_t N, std::uint64_t Top, std::uint64_t Bottom) {
  const UInt128 Root =
      IntegerSquareRoot(static_cast<UInt128>(static_cast<std::uint32_t>(N)) * Bottom / Top);
  return Root < static_cast<std::uint32_t>(N) ? static_cast<std::int32_t>(Root) : N;
}

} // namespace

WalkGoal::WalkGoal(const Question& Asked, std::int32_t Typed)
    : WindowQuestion(Asked.IsDefault()), Form(Asked.Goal.Kind), OddParts(Asked.OddParts),
      Coprime(Asked.Coprime) {
  // From the clamped number: a bound from the typed one would cut a search
  // for a larger input off after its first candidate.
  N = std::clamp(Typed, WindowQuestion ? LeastWindowN : LeastFamilyN, MostN);
  if (WindowQuestion) {
    LeastLargestPart = static_cast<std::int32_t>(IntegerSquareRoot(static_cast<std::uint32_t>(N)));
    return;
  }
  // A unit fraction is at most 1, so the bound of 1 holds for every unit
  // target; a whole number can be as large as n (n ones), which leaves 1.
  LeastLargestPart = Form == Target::Form::Whole ? 1 : LeastLargestPartOf(N, 1, 1);
  // Odd parts: for a target with odd denominator, 1/m = m (mod 8)
  // 2-adically for odd m (m^2 = 1 mod 8), so the reciprocal sum of odd
  // parts is n (mod 8). So 1/k is reached only for odd k = n (mod 8): an
  // even n has no member, and the k tried are n mod 8, n mod 8 + 8, ...
  if (Form == Target::Form::Unit && OddParts) {
    if (N % 2 == 0) {
      NoMembers = true;
      return;
    }
    FirstUnitK = N % 8;
    UnitKStep = 8;
  }
  if (Form != Target::Form::Exact)
    return;
  Numerator = Asked.Goal.Numerator;
  Denominator = Asked.Goal.Denominator;
  LeastLargestPart = LeastLargestPartOf(N, Numerator, Denominator);
  AboveOne = Numerator > Denominator;
  FewLargeParts = UInt128{4} * Numerator <= UInt128{3} * Denominator;
  // Every reciprocal sum of parts up to n has a denominator that divides
  // L = lcm(1 .. n): a denominator with a prime power above n is never
  // reached.
  std::uint64_t Rest = Denominator;
  for (std::int32_t Prime = 2; Prime <= N && Rest > 1; ++Prime) {
    if (Rest % static_cast<std::uint64_t>(Prime) != 0 ||
        !IsPrime(static_cast<std::uint32_t>(Prime)))
      continue;
    PrimePower Entry{Prime, 0, 1};
    while (Rest % static_cast<std::uint64_t>(Prime) == 0) {
      Rest /= static_cast<std::uint64_t>(Prime);
      ++Entry.Exponent;
      if (Entry.Power > N / Prime) {
        NoMembers = true;
        return;
      }
      Entry.Power *= Prime;
    }
    // At most 15 distinct primes divide a number below 2^63.
    DenominatorFactors.Item[static_cast<std::size_t>(DenominatorFactors.Count++)] = Entry;
  }
  // Odd parts reach only a target congruent to n modulo 8 (above), and only
  // one with an odd denominator.
  if (Rest > 1 ||
      (OddParts && (Denominator % 2 == 0 ||
                    (Numerator - static_cast<std::uint64_t>(N) * Denominator) % 8 != 0)))
    NoMembers = true;
}

bool WalkGoal::MayBeLargestPart(std::int32_t Part) const {
  if (OddParts && Part % 2 == 0)
    return false;
  return Part <= 2 || Part * Part <= N || !IsPrime(static_cast<std::uint32_t>(Part)) ||
         Denominator % static_cast<std::uint64_t>(Part) == 0;
}

} // namespace quorvel::detail
