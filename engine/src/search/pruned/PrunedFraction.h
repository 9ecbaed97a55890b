// The exact fractions of the pruned search: a reciprocal still to reach,
// N/D in lowest terms with D kept factored, in 128 bits or, below a node
// whose denominator outgrows them, in GMP's arbitrary precision; and the
// one step the search takes with it, subtracting the reciprocal of a part.
// Keeping D factored makes that step cheap: after subtracting 1/X only the
// primes whose exponent in D equals that in X can cancel.
#pragma once

#include "quorvel/UInt128.h"

#include <gmpxx.h>

#include <array>
#include <cstdint>

namespace quorvel::detail {

// Left uninitialised where declared: nodes are built by the million, and
// only the first Count entries of a factorisation are ever read.
struct PrimePower {
  std::int32_t Prime;
  std::int32_t Exponent;
  std::int32_t Power;
};

// The distinct primes of a surviving denominator have prime powers summing
// to at most the largest n, 2000, so there are at most 33 of them
// (the first 34 primes, 2 to 139, add up to 2127); a child adds at most
// the four primes of one part (2 * 3 * 5 * 7 * 11 > 2000).
constexpr int MostPrimesOfADenominator = 40;

constexpr int CountPrimesWithSumAtMost(int Bound) {
  int Sum = 0;
  int Count = 0;
  for (int N = 2;; ++N) {
    bool Prime = true;
    for (int D = 2; D * D <= N; ++D)
      Prime = Prime && N % D != 0;
    if (!Prime)
      continue;
    if (Sum + N > Bound)
      return Count;
    Sum += N;
    ++Count;
  }
}

struct Factorisation {
  int Count = 0;
  std::array<PrimePower, MostPrimesOfADenominator> Item;
};

// A remaining reciprocal R = N/D in lowest terms, N >= 0 (R < 1 for a
// target of at most 1; above 1, R can be too), with D factored, and R's
// key: R * L modulo 2^64, L the least common multiple of 1 .. n.
// Every denominator of the search divides L, so the key is a whole number,
// and subtracting 1/X subtracts the key of 1/X.
template <typename Number> struct ReciprocalRest {
  Number N{};
  Number D{};
  std::uint64_t Key = 0;
  Factorisation Factors;
};

inline double ToDouble(UInt128 X) {
  return static_cast<double>(X);
}
inline double ToDouble(const mpz_class& X) {
  return X.get_d();
}

inline std::uint32_t ModSmall(UInt128 X, std::uint32_t M) {
  if ((X >> 64) == 0)
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(X) % M);
  return static_cast<std::uint32_t>(X % M);
}
inline std::uint32_t ModSmall(const mpz_class& X, std::uint32_t M) {
  return static_cast<std::uint32_t>(mpz_fdiv_ui(X.get_mpz_t(), M));
}

inline void DivideExactly(UInt128& X, std::uint32_t M) {
  if ((X >> 64) == 0)
    X = static_cast<std::uint64_t>(X) / M;
  else
    X /= M;
}
inline void DivideExactly(mpz_class& X, std::uint32_t M) {
  mpz_divexact_ui(X.get_mpz_t(), X.get_mpz_t(), M);
}

// Product = A * M; false when it does not stay at or below Guard.
inline bool MultiplyBelow(UInt128 A, std::uint32_t M, UInt128 Guard, UInt128& Product) {
  return !__builtin_mul_overflow(A, static_cast<UInt128>(M), &Product) && Product <= Guard;
}
inline bool MultiplyBelow(const mpz_class& A, std::uint32_t M, UInt128, mpz_class& Product) {
  Product = A * M;
  return true;
}

inline mpz_class ToBig(UInt128 X) {
  mpz_class Big = static_cast<unsigned long>(X >> 64);
  Big <<= 64;
  Big += static_cast<unsigned long>(static_cast<std::uint64_t>(X));
  return Big;
}

// What subtracting 1/X from R leaves: a reciprocal still to reach (Open),
// one whose terms would pass Guard (Overflow), or none, since the sum
// reached or passed the target (Closed).
enum class ChildKind { Open, Overflow, Closed };

// With Wrap, R is taken modulo 1 (a rest in [0, 1) towards some whole
// number): a difference at or below 0 has 1 added instead of closing the
// child, and KeyOfOne is the key that adds. Large says that R may be 1 or
// more, and its numerator then needs a guard of its own.
template <bool Wrap = false, bool Large = false, typename Number>
ChildKind SubtractReciprocal(const ReciprocalRest<Number>& R, std::int32_t X,
                             const Factorisation& OfX, std::uint64_t KeyOfX, UInt128 Guard,
                             ReciprocalRest<Number>& Child, std::uint64_t KeyOfOne = 0) {
  // Merge the factorisations of D and X: the lcm takes the larger exponent,
  // the gcd the smaller, and equal exponents mark the primes that may cancel.
  Child.Key = R.Key - KeyOfX;
  const Factorisation& OfD = R.Factors;
  std::uint32_t Common = 1;
  std::array<std::int32_t, 4> MayCancel{};
  int CancelCount = 0;
  Factorisation& Merged = Child.Factors;
  Merged.Count = 0;
  int I = 0;
  int J = 0;
  while (I < OfD.Count || J < OfX.Count) {
    const std::size_t Ui = static_cast<std::size_t>(I);
    const std::size_t Uj = static_cast<std::size_t>(J);
    const std::size_t Out = static_cast<std::size_t>(Merged.Count++);
    if (J == OfX.Count || (I < OfD.Count && OfD.Item[Ui].Prime < OfX.Item[Uj].Prime)) {
      Merged.Item[Out] = OfD.Item[Ui];
      ++I;
    } else if (I == OfD.Count || OfX.Item[Uj].Prime < OfD.Item[Ui].Prime) {
      Merged.Item[Out] = OfX.Item[Uj];
      ++J;
    } else {
      const PrimePower& A = OfD.Item[Ui];
      const PrimePower& B = OfX.Item[Uj];
      const bool DLarger = A.Exponent >= B.Exponent;
      Merged.Item[Out] = DLarger ? A : B;
      Common *= static_cast<std::uint32_t>(DLarger ? B.Power : A.Power);
      if (A.Exponent == B.Exponent)
        MayCancel[static_cast<std::size_t>(CancelCount++)] = static_cast<std::int32_t>(Out);
      ++I;
      ++J;
    }
  }
  const std::uint32_t XOverCommon = static_cast<std::uint32_t>(X) / Common;
  // R - 1/X = (N * X/g - D/g) / (D * X/g) with g = gcd(D, X). Below 1, N < D
  // and the numerator fits wherever the denominator does.
  if (!MultiplyBelow(R.D, XOverCommon, Guard, Child.D))
    return ChildKind::Overflow;
  Number DOverCommon = R.D;
  if (Common != 1)
    DivideExactly(DOverCommon, Common);
  if constexpr (Large) {
    if (!MultiplyBelow(R.N, XOverCommon, Guard, Child.N))
      return ChildKind::Overflow;
  } else {
    MultiplyBelow(R.N, XOverCommon, Guard, Child.N);
  }
  if constexpr (Wrap) {
    if (Child.N == DOverCommon) {
      // A whole number reached: the rest is 0, with nothing to cancel.
      Child.N = 0;
      Child.D = 1;
      Child.Factors.Count = 0;
      return ChildKind::Open;
    }
    if (Child.N < DOverCommon) {
      // R - 1/X + 1 has the denominator of R - 1/X, and a numerator that
      // differs by a multiple of it: the same primes cancel.
      Number Short = DOverCommon;
      Short -= Child.N;
      Child.N = Child.D;
      Child.N -= Short;
      Child.Key += KeyOfOne;
    } else {
      Child.N -= DOverCommon;
    }
  } else {
    if (Child.N <= DOverCommon)
      return ChildKind::Closed; // the sum passes the target, or reaches it with sum left
    Child.N -= DOverCommon;
  }
  for (int K = 0; K < CancelCount; ++K) {
    PrimePower& Entry =
        Merged.Item[static_cast<std::size_t>(MayCancel[static_cast<std::size_t>(K)])];
    const auto P = static_cast<std::uint32_t>(Entry.Prime);
    while (Entry.Exponent > 0 && ModSmall(Child.N, P) == 0) {
      DivideExactly(Child.N, P);
      DivideExactly(Child.D, P);
      --Entry.Exponent;
      Entry.Power /= Entry.Prime;
    }
  }
  if (CancelCount > 0) {
    int Kept = 0;
    for (int K = 0; K < Merged.Count; ++K)
      if (Merged.Item[static_cast<std::size_t>(K)].Exponent > 0)
        Merged.Item[static_cast<std::size_t>(Kept++)] = Merged.Item[static_cast<std::size_t>(K)];
    Merged.Count = Kept;
  }
  return ChildKind::Open;
}

} // namespace quorvel::detail
