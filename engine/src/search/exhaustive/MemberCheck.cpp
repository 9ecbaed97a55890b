// The exact membership test of a partition in a question of the family.
#include "MemberCheck.h"

#include "../pruned/PrunedFraction.h"

#include "quorvel/IntegerRoutines.h"
#include "quorvel/UInt128.h"

#include <gmpxx.h>

namespace quorvel::detail {
namespace {

constexpr UInt128 Wide64 = UInt128{1} << 64;

// Whether N/D (not necessarily in lowest terms, D > 0) is the target.
bool IsTarget(const mpz_class& N, const mpz_class& D, const Target& Goal) {
  switch (Goal.Kind) {
  case Target::Form::Whole:
    return mpz_divisible_p(N.get_mpz_t(), D.get_mpz_t()) != 0;
  case Target::Form::Unit:
    return mpz_divisible_p(D.get_mpz_t(), N.get_mpz_t()) != 0;
  case Target::Form::Exact:
    break;
  }
  // N/D = a/b exactly when N * b = D * a.
  mpz_class Left = N;
  mpz_class Right = D;
  mpz_mul_ui(Left.get_mpz_t(), Left.get_mpz_t(), Goal.Denominator);
  mpz_mul_ui(Right.get_mpz_t(), Right.get_mpz_t(), Goal.Numerator);
  return Left == Right;
}

[[gnu::noinline, gnu::cold]] bool ContinueExactly(UInt128 Numerator, UInt128 Denominator,
                                                  const std::int32_t* Parts, std::int32_t I,
                                                  std::int32_t Count, const Target& Goal) {
  mpz_class N = ToBig(Numerator);
  mpz_class D = ToBig(Denominator);
  for (; I < Count; ++I) {
    const auto A = static_cast<unsigned long>(Parts[I]);
    // N/D + 1/A = (N * A + D) / (D * A)
    N *= A;
    N += D;
    D *= A;
  }
  return IsTarget(N, D, Goal);
}

} // namespace

bool MemberCheck::Reaches(std::int32_t Largest, const std::int32_t* Parts,
                          std::int32_t Count) const {
  UInt128 N = 1;
  UInt128 D = static_cast<std::uint32_t>(Largest);
  for (std::int32_t I = 0; I < Count; ++I) {
    if (D >= Wide64) {
      const UInt128 Common = GcdOf(N, D);
      N /= Common;
      D /= Common;
      if (D >= Wide64)
        return ContinueExactly(N, D, Parts, I, Count, Sum);
    }
    // D < 2^64 and N <= D * (I + 1) <= 2^75: neither product reaches 2^128.
    const auto A = static_cast<std::uint32_t>(Parts[I]);
    N = N * A + D;
    D *= A;
  }
  switch (Sum.Kind) {
  case Target::Form::Whole:
    return N % D == 0;
  case Target::Form::Unit:
    return D % N == 0;
  case Target::Form::Exact:
    break;
  }
  if (N >= Wide64 || D >= Wide64) {
    const UInt128 Common = GcdOf(N, D);
    N /= Common;
    D /= Common;
    if (N >= Wide64 || D >= Wide64)
      return IsTarget(ToBig(N), ToBig(D), Sum);
  }
  // Both below 2^64 and the target's terms below 2^63: the products fit.
  return N * Sum.Denominator == D * Sum.Numerator;
}

bool MemberCheck::Matches(std::int32_t Largest, const std::int32_t* Parts,
                          std::int32_t Count) const {
  if (OddParts) {
    // The smallest part is the last: an even part is most often among the
    // last ones, so test from the end.
    if (Largest % 2 == 0)
      return false;
    for (std::int32_t I = Count - 1; I >= 0; --I)
      if (Parts[I] % 2 == 0)
        return false;
  }
  if (Coprime) {
    std::int32_t Common = Largest;
    for (std::int32_t I = 0; I < Count && Common != 1; ++I)
      Common = Gcd(Common, Parts[I]);
    if (Common != 1)
      return false;
  }
  return Reaches(Largest, Parts, Count);
}

} // namespace quorvel::detail
