// The arbitrary-precision continuation of the fraction test.
#include "quorvel/search/DecompositionCheck.h"

#include <gmp.h>

namespace quorvel {

// Initialised once per run, so the values keep their limbs from one
// overflowing partition to the next instead of allocating each time.
struct DecompositionCheck::Wide {
  mpz_t Numerator;
  mpz_t Denominator;
  mpz_t Divisor;
  Wide() { mpz_inits(Numerator, Denominator, Divisor, nullptr); }
  ~Wide() { mpz_clears(Numerator, Denominator, Divisor, nullptr); }
  // A member-wise copy would share the limb pointers, and both destructors would free them.
  Wide(const Wide&) = delete;
  Wide& operator=(const Wide&) = delete;
};

DecompositionCheck::DecompositionCheck() : Exact(std::make_unique<Wide>()) {}
// Defined here because deleting the held Wide needs its complete type.
DecompositionCheck::~DecompositionCheck() = default;

bool DecompositionCheck::ContinueExactly(std::int64_t Numerator, std::int64_t Denominator,
                                         const std::int32_t* Parts, std::int32_t I,
                                         std::int32_t Count) {
  static_assert(sizeof(long) == sizeof(std::int64_t), "GMP's si functions take 64-bit values");
  Wide& W = *Exact;
  mpz_set_si(W.Numerator, Numerator);
  mpz_set_si(W.Denominator, Denominator);
  std::int32_t UntilReduction = ReductionInterval;
  for (;; ++I) {
    const long A = Parts[I];
    mpz_mul_si(W.Numerator, W.Numerator, A);
    // Needs the denominator before its own multiplication: N/D - 1/A = (N * A - D) / (D * A).
    mpz_sub(W.Numerator, W.Numerator, W.Denominator);
    mpz_mul_si(W.Denominator, W.Denominator, A);
    if (--UntilReduction == 0) {
      UntilReduction = ReductionInterval;
      // Cancelling keeps the numbers short and changes neither the rest's value nor its sign.
      mpz_gcd(W.Divisor, W.Numerator, W.Denominator);
      mpz_divexact(W.Numerator, W.Numerator, W.Divisor);
      mpz_divexact(W.Denominator, W.Denominator, W.Divisor);
    }
    // A negative rest can only fall further. A rest of 0 before the last part goes on, turns
    // negative at the next part and gives false.
    if (I >= Count || mpz_sgn(W.Numerator) < 0)
      return mpz_sgn(W.Numerator) == 0;
  }
}

} // namespace quorvel
