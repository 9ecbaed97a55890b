// Part of the plan: which states survive the end of a level, and where a
// survivor's numerator goes at the end of its group (Plan.h says
// why each test loses nothing).
#pragma once

#include "plan/PlanInWidth.h"

#include <cstddef>
#include <cstdint>

namespace quorvel::detail::sequence {

// The rest of a state times the group's scale: C * Scale - numerator, or,
// for whole sums, whose numerators are kept below the scale (Plan.h), the
// least rest that makes the sum whole.
template <GoalKind Kind, typename NumeratorInt>
NumeratorInt RestOf(const GroupInWidth<NumeratorInt>& Group, NumeratorInt Numerator) {
  if constexpr (Kind == GoalKind::Whole)
    return Numerator == 0 ? 0 : Group.Scale - Numerator;
  else
    return Group.Ceiling - Numerator;
}

// Whether a state of Group with the free sum Free can still reach the goal
// once every part divisible by the group's prime to the power Exponent is
// taken: its own prime must have left the denominator of its rest below
// that power, and, with the cuts, the other primes' powers must fit into
// the free sum and the rest must be reachable with it. Called for every
// state at every level's end, so inlined into that pass.
template <GoalKind Kind, typename NumeratorInt>
[[gnu::always_inline]] inline bool
Viable(const PlanInWidth<NumeratorInt>& Planned, const GroupInWidth<NumeratorInt>& Group,
       std::int32_t Exponent, NumeratorInt Numerator, std::int64_t Free) {
  const NumeratorInt Rest = RestOf<Kind>(Group, Numerator);
  if (Rest == 0)
    return true;
  // The rest and the numerator differ by a multiple of the scale, so their
  // valuations capped at the scale's agree.
  std::int64_t Needed = 0;
  for (std::size_t I = 0; I < Group.Primes.size(); ++I) {
    const PrimeTest<NumeratorInt>& T = Group.Primes[I];
    const std::int32_t Left = T.Exponent - T.CappedValuation(Numerator);
    if (I == Group.OwnPrime && Left >= Exponent)
      return false;
    if (Left > 0)
      Needed += T.Powers[static_cast<std::size_t>(Left)];
  }
  if (!Planned.Cuts)
    return true;
  if (Needed > Free || Free < 2) {
    // A free sum of 1 takes only the part 1, which brings exactly 1, and
    // only a goal above 1 or whole has the part 1 in its plan.
    if constexpr (Kind == GoalKind::AtMostOne)
      return false;
    else
      return Free == 1 && Needed == 0 && Planned.LeastPart == 1 && Rest == Group.Scale;
  }
  const auto B = static_cast<std::size_t>(Free);
  return Rest >= Group.MinimalRest[B] && static_cast<double>(Rest) <= Group.MaximalRest[B];
}

// The numerator a state keeps after the level of Exponent, Dropped when it
// cannot reach the goal; after the group's last level a survivor moves to
// the next group's scale, which the denominator of its rest, free of the
// group's prime, divides.
template <GoalKind Kind, typename NumeratorInt>
[[gnu::always_inline]] inline NumeratorInt
AfterLevel(const PlanInWidth<NumeratorInt>& Planned, const GroupInWidth<NumeratorInt>& Group,
           std::int32_t Exponent, bool LastLevel, NumeratorInt Numerator, std::int64_t Free,
           NumeratorInt Dropped) {
  if (!Viable<Kind>(Planned, Group, Exponent, Numerator, Free))
    return Dropped;
  return LastLevel ? Numerator / Group.NextDivisor * Group.NextMultiplier : Numerator;
}

} // namespace quorvel::detail::sequence
