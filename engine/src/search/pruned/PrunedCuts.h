// Whether a rest of the pruned walk can still be completed, and whether a
// last part or a run of ones completes it; each cut with the reason it
// loses no decomposition, beside it or in the header it comes from. The
// walk itself is PrunedWalk.h.
//
// A child is cut when no completion can exist: by the size of its rest
// (SizeBounds.h), p-adically (PrimePowerCuts.h), for a unit target by the
// k it can still reach (UnitCuts.h), or by the table of small rests
// settled exactly (PrunedTables.h).
//
// A target T = a/b other than 1 starts each candidate q from R = T - 1/q,
// and R may be 1 or more: parts 1 are then possible, and a node whose
// parts can only be 1 is the one partition of S ones, which reaches R
// exactly when R = S. Every cut holds for any R, with one exception: the
// table of small rests holds partitions into parts of at least 2 with
// reciprocal sum below 1, so it settles a rest only while R < 1 (then no
// completion has a part 1); above, the p-adic cuts take its place.
// Towards any whole number R is kept modulo 1 (SubtractReciprocal), and
// the bounds on the size of R do not apply (j is free, and S ones reach
// any j up to S), nor does the table, whose rests have no part 1.
#pragma once

#include "PrimePowerCuts.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"
#include "SizeBounds.h"
#include "UnitCuts.h"

#include "../WalkGoal.h"

#include "quorvel/IntegerRoutines.h"
#include "quorvel/Question.h"

#include <gmpxx.h>

#include <cmath>
#include <cstdint>

namespace quorvel::detail {

// Whether the table of small rests may settle the rest R (below 1, towards
// one exact target).
template <typename Rule, typename Number> bool TableApplies(const ReciprocalRest<Number>& R) {
  if constexpr (Rule::Kind != Target::Form::Exact)
    return false;
  else if constexpr (Rule::AboveOne)
    return R.N < R.D;
  else
    return true;
}

inline bool EqualsSmall(UInt128 X, std::uint64_t Value) {
  return X == Value;
}
inline bool EqualsSmall(const mpz_class& X, std::uint64_t Value) {
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  return mpz_cmp_ui(X.get_mpz_t(), static_cast<unsigned long>(Value)) == 0;
}

// Whether the last part S completes the rest R.
template <Target::Form Kind, typename Number>
bool LastPartReaches(const ReciprocalRest<Number>& R, std::int32_t S) {
  if constexpr (Kind == Target::Form::Exact) {
    return R.N == 1 && R.D == static_cast<std::uint32_t>(S);
  } else if constexpr (Kind == Target::Form::Whole) {
    // R - 1/S lies in (-1, 1): a whole number only at 0.
    return S == 1 ? EqualsSmall(R.N, 0) : R.N == 1 && R.D == static_cast<std::uint32_t>(S);
  } else {
    // s + 1/S = 1/k with s = 1 - R: k is found in floating point and then
    // checked exactly, R = 1 + 1/S - 1/k, with k <= S as every part is at
    // least k.
    const double Sum = 1 - ToDouble(R.N) / ToDouble(R.D) + 1.0 / S;
    const double Reciprocal = 1 / Sum;
    const auto K = static_cast<std::int64_t>(std::llround(Reciprocal));
    if (K < 1 || K > S ||
        std::fabs(Reciprocal - static_cast<double>(K)) > 1e-6 * static_cast<double>(K))
      return false;
    const auto Part = static_cast<std::uint64_t>(S);
    const auto Unit = static_cast<std::uint64_t>(K);
    const std::uint64_t Top = Unit * Part + Unit - Part;
    const std::uint64_t Bottom = Unit * Part;
    const std::uint64_t Common = GcdOf(Top, Bottom);
    return EqualsSmall(R.N, Top / Common) && EqualsSmall(R.D, Bottom / Common);
  }
}

// Whether S ones complete the rest R.
template <Target::Form Kind, typename Number>
bool OnesReach(const ReciprocalRest<Number>& R, std::int32_t S) {
  if constexpr (Kind == Target::Form::Exact)
    return EqualsSmall(R.D, 1) && EqualsSmall(R.N, static_cast<std::uint64_t>(S));
  else if constexpr (Kind == Target::Form::Whole)
    return EqualsSmall(R.N, 0);
  else
    return false; // s > 0 before them, so s + S passes every unit fraction
}

// Whether no partition of S into parts no larger than A has reciprocal sum
// R (S >= 1, R > 0), or, for the other forms, reaches the target from R.
template <typename Rule, typename Number>
bool Hopeless(std::int32_t S, std::int32_t A, const ReciprocalRest<Number>& R,
              const PrunedTables& Tables) {
  if constexpr (Rule::Kind == Target::Form::Unit)
    return HopelessForUnit<Rule::Odd>(S, A, R, Tables);
  // ln D, for LogOfDenominatorBound, and the fewest later parts that the
  // large primes of D need; the table settles what it covers without them.
  double LogOfD = -1;
  std::int32_t LargePrimeParts = 0;
  if (TableApplies<Rule>(R) && Tables.SettledExactly(S, A)) {
    // A prime power above A cannot be cancelled (below); a cheap test that
    // spares the table most of the hopeless rests.
    for (int K = 0; K < R.Factors.Count; ++K)
      if (R.Factors.Item[static_cast<std::size_t>(K)].Power > A)
        return true;
    // A completion is a partition of S into parts of at most A, each at
    // least 2 as R < 1, whose reciprocals add up to R: the table holds its
    // sum and key with a largest part of at most A.
    if (Tables.LeastLargestPart(S, R.Key) > A)
      return true;
    // A rest let through by keys that meet still meets the bounds below,
    // on which Visit relies.
  } else {
    CancelledPowers Cancelled;
    LogOfD = 0;
    LargePrimeParts = 0;
    for (int K = 0; K < R.Factors.Count; ++K) {
      const PrimePower& Entry = R.Factors.Item[static_cast<std::size_t>(K)];
      if (Entry.Power > A)
        return true;
      if constexpr (Rule::FewLargeParts)
        LogOfD += Tables.LogOf(Entry.Power);
      std::int32_t Residue = 0;
      if (!Cancelled.Fit(R, Entry, S, A, Tables, Residue))
        return true;
      if constexpr (Rule::FewLargeParts)
        if (Entry.Prime * Entry.Prime > A)
          LargePrimeParts += Tables.LeastCount(Entry.Prime, A / Entry.Prime, Residue);
    }
  }
  if constexpr (Rule::Kind == Target::Form::Whole)
    return false;
  const double Value = ToDouble(R.N) / ToDouble(R.D);
  if (OutsideSizeBounds<Rule::Odd>(S, A, Value))
    return true;
  if constexpr (Rule::FewLargeParts) {
    const std::int32_t Most = MostParts(S, Value);
    if (LogOfD > 0 && LogOfD > LogOfDenominatorBound(S, Most, Tables) * JustAboveOne + 1e-9)
      return true;
    // The multiples of different large primes are different parts (p q > A),
    // and those of p are at least LeastCount many.
    if (LargePrimeParts > Most)
      return true;
  }
  return false;
}

} // namespace quorvel::detail
