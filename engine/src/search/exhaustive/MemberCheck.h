// The exact test whether a partition answers a question of the family: its
// reciprocal sum the target (a fraction, any whole number, or a unit
// fraction), and its parts meeting the rules (all odd, gcd 1).
#pragma once

#include "../WalkGoal.h"

#include "quorvel/Question.h"

#include <cstdint>

namespace quorvel::detail {

// Every test is exact. The reciprocal sum is built in 128 bits as long as
// its denominator stays below 2^64, cancelled only when it would not, and
// continued in arbitrary precision only if cancelling is not enough: the
// exhaustive run tests every partition, and nearly all of them are short.
class MemberCheck {
public:
  MemberCheck() = default;
  explicit MemberCheck(const WalkGoal& Goal)
      : Sum{Goal.Form, Goal.Numerator, Goal.Denominator}, OddParts(Goal.OddParts),
        Coprime(Goal.Coprime) {}

  // The partition Largest, Parts[0] .. Parts[Count - 1] (Count >= 0, parts
  // never larger than Largest, each at least 1).
  bool Matches(std::int32_t Largest, const std::int32_t* Parts, std::int32_t Count) const;

  // The reciprocal sum alone: whether 1/Largest + 1/Parts[0] + ... reaches
  // the target.
  bool Reaches(std::int32_t Largest, const std::int32_t* Parts, std::int32_t Count) const;

private:
  Target Sum;
  bool OddParts = false;
  bool Coprime = false;
};

} // namespace quorvel::detail
