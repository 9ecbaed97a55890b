// The counting engine's integer arithmetic: its 128-bit type, a binary GCD,
// the inverse of an odd number modulo a power of two, and the overflow that
// sends a count one width up.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace quorvel::detail::sequence {

// (__extension__ keeps -Wpedantic quiet about the compiler's own type.)
__extension__ typedef unsigned __int128 Wide;

struct CountOverflow {};

constexpr std::int32_t CountTrailingZeros(Wide X) {
  const auto Low = static_cast<std::uint64_t>(X);
  return Low != 0 ? std::countr_zero(Low)
                  : 64 + std::countr_zero(static_cast<std::uint64_t>(X >> 64));
}

template <typename Unsigned> Unsigned GcdOf(Unsigned A, Unsigned B) {
  if (A == 0)
    return B;
  if (B == 0)
    return A;
  const std::int32_t Shift = std::min(CountTrailingZeros(A), CountTrailingZeros(B));
  A >>= CountTrailingZeros(A);
  do {
    B >>= CountTrailingZeros(B);
    if (A > B)
      std::swap(A, B);
    B -= A;
  } while (B != 0);
  return A << Shift;
}

// The inverse of an odd D modulo 2^bits, by Newton's iteration (each step
// doubles the number of correct low bits, starting from 3 for D*D = 1 mod 8).
template <typename Unsigned> Unsigned OddInverse(Unsigned D) {
  Unsigned X = D;
  for (std::int32_t I = 0; I < 7; ++I)
    X *= static_cast<Unsigned>(2 - D * X);
  return X;
}

} // namespace quorvel::detail::sequence
