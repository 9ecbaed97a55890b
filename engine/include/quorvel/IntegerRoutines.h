// Integer routines of the search: an exact primality test for every
// unsigned 32-bit number, greatest common divisors by Stein's binary
// algorithm, the exact integer square root, and the small modular and
// factoring helpers that the pruned search and the counting engine share.
#pragma once

#include "quorvel/UInt128.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace quorvel {

// True exactly when N is prime. Trial division by the odd primes up to 137
// (by multiplying with their inverses modulo 2^32, no division), then a
// deterministic strong-probable-prime test in Montgomery arithmetic.
bool IsPrime(std::uint32_t N);

// Trailing zero bits of a non-zero X, for every unsigned type up to 128 bits.
template <typename Unsigned> constexpr int TrailingZeros(Unsigned X) {
  if constexpr (sizeof(Unsigned) <= sizeof(std::uint64_t)) {
    return std::countr_zero(static_cast<std::uint64_t>(X));
  } else {
    const auto Low = static_cast<std::uint64_t>(X);
    return Low != 0 ? std::countr_zero(Low)
                    : 64 + std::countr_zero(static_cast<std::uint64_t>(X >> 64));
  }
}

// The largest R with R * R <= X, for every unsigned type of 32 to 128 bits.
// The root in double precision is within a few units of it for any X, so
// the steps that correct it are few. Taken no higher than the largest root
// whose square the type holds, it has a square that does not overflow, and
// (R + 1)^2 <= X is asked as X - R^2 > 2R, which does not overflow either.
template <typename Unsigned> constexpr Unsigned IntegerSquareRoot(Unsigned X) {
  static_assert(sizeof(Unsigned) >= sizeof(std::uint32_t) && Unsigned{0} - 1 > 0);
  constexpr Unsigned MostRoot = (Unsigned{1} << (4 * sizeof(Unsigned))) - 1;
  Unsigned Root = 0;
  if (std::is_constant_evaluated()) {
    // Bisection, as the floating-point root is no constant expression.
    Unsigned High = X < MostRoot ? X : MostRoot;
    while (Root < High) {
      const Unsigned Middle = static_cast<Unsigned>(Root + (High - Root + 1) / 2);
      if (Middle * Middle <= X)
        Root = Middle;
      else
        High = static_cast<Unsigned>(Middle - 1);
    }
    return Root;
  }
  Root = static_cast<Unsigned>(std::sqrt(static_cast<double>(X)));
  if (Root > MostRoot)
    Root = MostRoot;
  while (Root * Root > X)
    --Root;
  while (X - Root * Root > 2 * Root)
    ++Root;
  return Root;
}

// Greatest common divisor by Stein's algorithm, for every unsigned width up
// to 128 bits; GcdOf(0, 0) = 0 and GcdOf(A, 0) = A. The swap that keeps
// U >= V is done with a borrow mask, so the loop has no unpredictable
// branch; each pass removes at least one bit from U.
template <typename Unsigned> constexpr Unsigned GcdOf(Unsigned A, Unsigned B) {
  if (A == B)
    return A;
  Unsigned U = A > B ? A : B;
  Unsigned V = A > B ? B : A;
  if (V == 0)
    return U;
  const int ZerosU = TrailingZeros(U);
  const int ZerosV = TrailingZeros(V);
  const int Shift = ZerosU < ZerosV ? ZerosU : ZerosV;
  U >>= ZerosU;
  V >>= ZerosV;
  while (U != V) {
    const Unsigned Delta = static_cast<Unsigned>(U - V);
    const Unsigned Mask = static_cast<Unsigned>(Unsigned{0} - static_cast<Unsigned>(U < V));
    const Unsigned W = static_cast<Unsigned>(Delta & Mask);
    V = static_cast<Unsigned>(V + W);
    U = static_cast<Unsigned>(U - W);
    U = static_cast<Unsigned>(U - V);
    U >>= TrailingZeros(U);
  }
  return static_cast<Unsigned>(U << Shift);
}

// The inverse of an odd D modulo 2^bits of its type, by Newton's iteration:
// D*D = 1 (mod 8), so D is its own inverse in the low 3 bits, and each step
// X*(2 - D*X) doubles the correct low bits (3, 6, 12, ..., 192 after six).
template <typename Unsigned> constexpr Unsigned OddInverse(Unsigned D) {
  Unsigned X = D;
  for (int Step = 0; Step < 6; ++Step)
    X = static_cast<Unsigned>(X * static_cast<Unsigned>(2 - D * X));
  return X;
}

// The inverse of A modulo M for coprime A and M with 0 <= A < M, by the
// extended Euclidean algorithm; the Bezout coefficients stay below M in
// magnitude, so a signed type that holds M holds them too.
template <typename Signed> constexpr Signed InverseModulo(Signed A, Signed M) {
  Signed R0 = M, R1 = A, T0 = 0, T1 = 1;
  while (R1 != 0) {
    const Signed Q = R0 / R1;
    const Signed R = R0 - Q * R1;
    R0 = R1;
    R1 = R;
    const Signed T = T0 - Q * T1;
    T0 = T1;
    T1 = T;
  }
  return T0 < 0 ? T0 + M : T0;
}

// Calls Visit(Prime, Exponent, Power) for each prime power exactly dividing
// X > 0, in increasing primes, by trial division: the numbers factored are
// parts of at most a few thousand.
template <typename Visitor> constexpr void ForEachPrimePower(std::int32_t X, Visitor&& Visit) {
  for (std::int32_t P = 2; P * P <= X; ++P) {
    if (X % P != 0)
      continue;
    std::int32_t Exponent = 0;
    std::int32_t Power = 1;
    while (X % P == 0) {
      X /= P;
      ++Exponent;
      Power *= P;
    }
    Visit(P, Exponent, Power);
  }
  if (X > 1)
    Visit(X, 1, X);
}

namespace detail {
template <typename Unsigned, typename Signed> constexpr Unsigned Magnitude(Signed X) {
  // Negating in the unsigned type keeps -2^(bits-1) as its own bit pattern.
  const Unsigned Bits = static_cast<Unsigned>(X);
  return X < 0 ? static_cast<Unsigned>(Unsigned{0} - Bits) : Bits;
}
} // namespace detail

// Greatest common divisor; BinaryGcd(0, 0) = 0 and BinaryGcd(A, 0) = A.
constexpr std::uint32_t BinaryGcd(std::uint32_t A, std::uint32_t B) {
  return GcdOf(A, B);
}
constexpr std::uint64_t BinaryGcd(std::uint64_t A, std::uint64_t B) {
  return GcdOf(A, B);
}

// Greatest common divisor of |A| and |B|. The only result that does not
// read as non-negative is 2^31 (resp. 2^63), which arises when each argument
// is 0 or the most negative value and not both are 0.
constexpr std::int32_t Gcd(std::int32_t A, std::int32_t B) {
  return static_cast<std::int32_t>(
      BinaryGcd(detail::Magnitude<std::uint32_t>(A), detail::Magnitude<std::uint32_t>(B)));
}
constexpr std::int64_t Gcd(std::int64_t A, std::int64_t B) {
  return static_cast<std::int64_t>(
      BinaryGcd(detail::Magnitude<std::uint64_t>(A), detail::Magnitude<std::uint64_t>(B)));
}

} // namespace quorvel
