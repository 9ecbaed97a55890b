// Integer routines of the search: an exact primality test for every
// unsigned 32-bit number, and greatest common divisors by Stein's binary
// algorithm.
#pragma once

#include <cstdint>

namespace quorvel {

// True exactly when N is prime. Trial division by the odd primes up to 137
// (by multiplying with their inverses modulo 2^32, no division), then a
// deterministic strong-probable-prime test in Montgomery arithmetic.
bool IsPrime(std::uint32_t N);

namespace detail {
// Stein's algorithm, shared by the 32- and 64-bit entry points. The swap
// that keeps U >= V is done with a borrow mask, so the loop has no
// unpredictable branch; each pass removes at least one bit from U.
template <typename Unsigned> constexpr Unsigned BinaryGcdOf(Unsigned A, Unsigned B) {
  if (A == B)
    return A;
  Unsigned U = A > B ? A : B;
  Unsigned V = A > B ? B : A;
  if (V == 0)
    return U;
  const int ZerosU = __builtin_ctzll(U);
  const int ZerosV = __builtin_ctzll(V);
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
    U >>= __builtin_ctzll(U);
  }
  return static_cast<Unsigned>(U << Shift);
}

template <typename Unsigned, typename Signed> constexpr Unsigned Magnitude(Signed X) {
  // Negating in the unsigned type keeps -2^(bits-1) as its own bit pattern.
  const Unsigned Bits = static_cast<Unsigned>(X);
  return X < 0 ? static_cast<Unsigned>(Unsigned{0} - Bits) : Bits;
}
} // namespace detail

// Greatest common divisor; BinaryGcd(0, 0) = 0 and BinaryGcd(A, 0) = A.
constexpr std::uint32_t BinaryGcd(std::uint32_t A, std::uint32_t B) {
  return detail::BinaryGcdOf(A, B);
}
constexpr std::uint64_t BinaryGcd(std::uint64_t A, std::uint64_t B) {
  return detail::BinaryGcdOf(A, B);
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
