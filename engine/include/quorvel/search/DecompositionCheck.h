// The exact test whether 1/Largest + 1/Parts[1] + ... + 1/Parts[Count] is 1.
#pragma once

#include "quorvel/IntegerRoutines.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace quorvel {

// Holds 1 - 1/Largest - 1/a1 - ... as Numerator/Denominator and subtracts
// one reciprocal per part, stopping as soon as the numerator goes negative:
// the parts never grow, so once the sum passes 1 it cannot come back.
//
// The fast path works in 64 bits. While the denominator is at most 2^52 and
// every part below 2^11, neither a*Denominator nor a*Numerator - Denominator
// can overflow (0 <= Numerator < Denominator), so one comparison per part
// guards both products. Past that bound the fraction is reduced by Gcd, and
// if it is still too large the test continues in arbitrary precision, which
// only unusually long partitions of large remainders ever need.
class DecompositionCheck {
public:
  static constexpr std::int64_t SafeDenominator = std::int64_t{1} << 52;
  // Every part and candidate is below this.
  static constexpr std::int32_t PartBound = 2048;
  static_assert((PartBound - 1) * SafeDenominator <= std::numeric_limits<std::int64_t>::max(),
                "a part times the largest fast denominator must fit in 64 bits");

  DecompositionCheck();
  ~DecompositionCheck();
  DecompositionCheck(const DecompositionCheck&) = delete;
  DecompositionCheck& operator=(const DecompositionCheck&) = delete;

  // Parts[1] .. Parts[Count], non-increasing, each below 2048; Count >= 1
  // and 1 <= Largest < 2048.
  bool IsDecomposition(std::int32_t Largest, const std::int32_t* Parts, std::int32_t Count) {
    return IsDecompositionBelow<SafeDenominator>(Largest, Parts, Count);
  }

  // The same test with another overflow guard; a small guard sends nearly
  // every partition down the arbitrary-precision path, which is how that
  // path is tested.
  template <std::int64_t Guard>
  bool IsDecompositionBelow(std::int32_t Largest, const std::int32_t* Parts, std::int32_t Count) {
    static_assert(Guard <= SafeDenominator);
    // A part 1 alone makes the sum exceed 1. Most partitions end in ones,
    // and the smallest part is the last one, so this settles them at once.
    if (Parts[Count] == 1)
      return false;
    std::int64_t Numerator = Largest - 1;
    std::int64_t Denominator = Largest;
    for (std::int32_t I = 1;; ++I) {
      if (Denominator > Guard) [[unlikely]] {
        // Cancelling only here keeps Gcd out of nearly every test: short
        // partitions never come near the guard.
        Reduce(Numerator, Denominator);
        if (Denominator > Guard)
          return ContinueExactly(Numerator, Denominator, Parts, I, Count);
      }
      const std::int64_t A = Parts[I];
      Numerator = A * Numerator - Denominator;
      Denominator = A * Denominator;
      if (I >= Count || Numerator < 0)
        return Numerator == 0;
    }
  }

private:
  // The continuation cancels at every sixth part: often enough to keep
  // the numbers short, seldom enough that the gcd does not dominate.
  static constexpr std::int32_t ReductionInterval = 6;

  static void Reduce(std::int64_t& Numerator, std::int64_t& Denominator) {
    // Denominator > 0 throughout, so the divisor is never 0.
    const std::int64_t Divisor = Gcd(Numerator, Denominator);
    Numerator /= Divisor;
    Denominator /= Divisor;
  }

  // Goes on from part I with the fraction Numerator/Denominator in
  // arbitrary precision.
  bool ContinueExactly(std::int64_t Numerator, std::int64_t Denominator, const std::int32_t* Parts,
                       std::int32_t I, std::int32_t Count);

  struct Wide;
  std::unique_ptr<Wide> Exact;
};

} // namespace quorvel
