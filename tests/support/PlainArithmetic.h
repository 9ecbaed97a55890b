// Number theory done the plain way, as the tests' reference: the primes
// below 2^16 by a sieve, trial division by them, and Euclid's gcd, as
// unlike the engine's own routines (Montgomery's test, Stein's gcd) as a
// reference can be.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::test {

// Enough to sieve or trial-divide any 32-bit number.
inline const std::vector<std::uint32_t>& SmallPrimes() {
  static const std::vector<std::uint32_t> Primes = [] {
    std::vector<std::uint32_t> Found;
    std::vector<bool> Composite(1U << 16);
    for (std::uint32_t I = 2; I < Composite.size(); ++I) {
      if (Composite[I])
        continue;
      Found.push_back(I);
      for (std::uint32_t J = I * I; J < Composite.size(); J += I)
        Composite[J] = true;
    }
    return Found;
  }();
  return Primes;
}

// Whether N (below 2^32) is prime.
template <typename Int> bool IsPrimeByTrialDivision(Int Number) {
  if (Number < 2)
    return false;
  const auto N = static_cast<std::uint64_t>(Number);
  for (const std::uint32_t P : SmallPrimes()) {
    if (static_cast<std::uint64_t>(P) * P > N)
      return true;
    if (N % P == 0)
      return false;
  }
  return true;
}

// Euclid's algorithm, for any unsigned type (GCC's 128-bit one as well).
template <typename Int> Int EuclidGcd(Int A, Int B) {
  while (B != 0) {
    const Int R = A % B;
    A = B;
    B = R;
  }
  return A;
}

} // namespace quorvel::test
