// The cuts of the pruned walk towards a unit fraction 1/k, any k the goal
// leaves.
//
// R = 1 - s, s the reciprocal sum so far, is the rest for k = 1 and bounds
// the rest 1/k - s for every k from above, so the cuts that need the rest
// small enough hold (1/x > R, x^2 < S/R, Cauchy-Schwarz). Every part is at
// least k, and so k is at most A: a prime power p^e of the denominator
// above A divides no later part and cannot divide k either, so it is cut as
// before. The other p-adic cuts assume that only later parts can cancel
// p^e, which fails when p^e divides k; but k < 1/s, since s < 1/k, and more
// closely k <= 1/(s + fewest^2/S), as the rest 1/k - s of at least fewest
// parts is at least fewest^2/S (Cauchy-Schwarz). So a prime power p^e of
// the denominator above that bound divides no k, and the later parts must
// cancel it as they would for an exact target: the powers' sum, and for
// p^2 > A the least sum of the multiples of p (their residue is that of R,
// since 1 - 1/k has no p in its denominator), are bounded by S as before.
// Powers up to the bound are let through, and the cut for R too large
// assumes k = 1, so it is left off. The table settles a small rest by
// asking it for each k that can be at most the smallest part (k <= A,
// k <= S/fewest with fewest the fewest parts) and leaves 1/k - s >=
// fewest^2/S. With odd parts the k tried are those the goal leaves
// (WalkGoal::FirstUnitK), whose rests 1/k - s are at most
// 1/FirstUnitK - s, which Cauchy-Schwarz bounds as it bounds R.
#pragma once

#include "PrimePowerCuts.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"
#include "SizeBounds.h"

#include <cstdint>

namespace quorvel::detail {

// The most a unit target's rest 1/k - s can be, Value = R = 1 - s: R for
// k = 1, or 1/FirstUnitK - s when the question narrows k.
inline double UnitRestBound(double Value, const PrunedTables& Tables) {
  return Tables.FirstUnitK() == 1 ? Value : 1.0 / Tables.FirstUnitK() - (1 - Value);
}

// The largest k a unit rest R = 1 - s (Value in floating point) of sum S
// can still reach with at least Fewest parts: 1/k - s >= Fewest^2/S
// (Cauchy-Schwarz), so k <= 1/(s + Fewest^2/S).
inline double LargestUnitK(std::int32_t S, double Value, double Fewest) {
  return JustAboveOne / (1 - Value + Fewest * Fewest / S * JustBelowOne);
}

// For a unit target, a rest S, A within the table's bounds: whether the
// table has a completion for some k, the rest then being 1/k - s with
// s = 1 - R. Value is R in floating point, Fewest (FewestParts) the fewest
// parts the rest needs.
template <typename Number>
bool UnitRestInTable(std::int32_t S, std::int32_t A, const ReciprocalRest<Number>& R, double Value,
                     double Fewest, const PrunedTables& Tables) {
  // k is at most the smallest part, so at most A and at most S/Fewest (at
  // least Fewest parts share S), and at most LargestUnitK.
  const double FromNeed = LargestUnitK(S, Value, Fewest);
  const double FromParts = S / Fewest * JustAboveOne;
  const double Bound = FromNeed < FromParts ? FromNeed : FromParts;
  const std::int32_t Most = Bound < A ? static_cast<std::int32_t>(Bound) : A;
  // The key of 1/k - s = R - 1 + 1/k.
  const std::uint64_t Base = R.Key - Tables.KeyOfOne();
  for (std::int32_t K = Tables.FirstUnitK(); K <= Most; K += Tables.UnitKStep())
    if (Tables.LeastLargestPart(S, Base + Tables.KeyOf(K)) <= A)
      return true;
  return false;
}

// Whether no completion of the rest R = 1 - s (S left, parts up to A)
// reaches any unit target 1/k the goal leaves: Hopeless for a unit target,
// inlined into it.
template <bool Odd, typename Number>
[[gnu::always_inline]] inline bool HopelessForUnit(std::int32_t S, std::int32_t A,
                                                   const ReciprocalRest<Number>& R,
                                                   const PrunedTables& Tables) {
  const double Value = ToDouble(R.N) / ToDouble(R.D);
  const double Fewest = FewestParts<Odd>(S, A);
  // k < 1/s, s = 1 - R the sum so far, and more closely k is at most
  // LargestUnitK: a prime power of D above that cannot divide k, so later
  // parts must cancel it as for an exact target (see above).
  const double MostK = LargestUnitK(S, Value, Fewest);
  CancelledPowers Cancelled;
  for (int K = 0; K < R.Factors.Count; ++K) {
    const PrimePower& Entry = R.Factors.Item[static_cast<std::size_t>(K)];
    if (Entry.Power > A)
      return true;
    // The least k that p^e divides: p^e itself, or for odd parts p^e t
    // with t = n p^e (mod 8), as k = n and (p^e)^2 = 1 (mod 8).
    const std::int32_t LeastK = Tables.UnitKStep() == 8
                                    ? Entry.Power * (Tables.FirstUnitK() * Entry.Power % 8)
                                    : Entry.Power;
    std::int32_t Residue = 0;
    if (LeastK > MostK && !Cancelled.Fit(R, Entry, S, A, Tables, Residue))
      return true;
  }
  if (UnitRestBound(Value, Tables) < Fewest * Fewest / S * JustBelowOne)
    return true;
  return Tables.SettledExactly(S, A) && !UnitRestInTable(S, A, R, Value, Fewest, Tables);
}

} // namespace quorvel::detail
