// A unit target 1/k with odd parts: the k a node has left, asked one by
// one of the exact target's cuts, and a node whose k left all have rests
// of few parts, settled from their decompositions together. The walk
// (PrunedWalk.h) walks a node with one k left as the exact target 1/k.
#pragma once

#include "FewPartsCollector.h"
#include "FewPartsSettlers.h"
#include "PrunedCuts.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"

#include "../WalkGoal.h"

#include "quorvel/search/Partition.h"

#include <array>
#include <cstdint>

namespace quorvel::detail {

// The k a unit node with odd parts has left, with their exact rests
// 1/k - s.
struct UnitKsLeft {
  static constexpr int Most = 4;
  std::array<std::int32_t, Most> K;
  std::array<ReciprocalRest<UInt128>, Most> Rest;
};

// Odd parts reach 1/k only for k = FirstUnitK + 8j (see WalkGoal.cpp),
// with k < 1/s and 1/k - s at least Fewest^2/S (Cauchy-Schwarz). Where
// at most MostUnitKsTried such k are left, each one's exact rest
// 1/k - s is asked whether the exact target's cuts, far stronger than
// the unit ones, leave it a completion: the node has none when no k
// has one, and when one k alone has, the node is walked as the exact
// target 1/k. Returns how many k are left, with the first
// UnitKsLeft::Most of them in Left, or more than that where they were
// not tried, or a fraction would outgrow 128 bits.
inline constexpr int MostUnitKsTried = 16;
inline int UnitKsAlive(const PrunedTables& Tables, UInt128 Guard, std::int32_t S, std::int32_t A,
                       const ReciprocalRest<UInt128>& R, UnitKsLeft& Left) {
  constexpr int Untried = UnitKsLeft::Most + 1;
  if (Tables.UnitKStep() != 8)
    return Untried;
  const double Bound = LargestUnitK(S, ToDouble(R.N) / ToDouble(R.D), FewestParts<true>(S, A));
  // Every part is at least k, so k <= A.
  const std::int32_t Most = Bound < A ? static_cast<std::int32_t>(Bound) : A;
  const std::int32_t First = Tables.FirstUnitK();
  if (Most < First)
    return 0;
  if ((Most - First) / 8 >= MostUnitKsTried)
    return Untried;
  // s = 1 - R, and s - 1/k + 1 = 1 - (1/k - s) is what subtracting 1/k
  // modulo 1 leaves: 1/k - s has its denominator, with the primes that
  // cancel in it. (k <= Bound keeps 1/k above s by nearly Fewest^2/S for
  // the fewest parts, far more than the error of Bound, so the difference
  // always wraps.)
  ReciprocalRest<UInt128> Spend;
  Spend.N = R.D - R.N;
  Spend.D = R.D;
  Spend.Key = Tables.KeyOfOne() - R.Key;
  Spend.Factors = R.Factors;
  int Alive = 0;
  for (std::int32_t Unit = First; Unit <= Most; Unit += 8) {
    ReciprocalRest<UInt128> Wrapped;
    if (SubtractReciprocal<true>(Spend, Unit, Tables.FactorsOf(Unit), Tables.KeyOf(Unit), Guard,
                                 Wrapped, Tables.KeyOfOne()) != ChildKind::Open)
      return Untried;
    // s = 1/k leaves nothing for the parts still to come.
    if (Wrapped.N == 0)
      continue;
    if (Alive == UnitKsLeft::Most)
      return Untried;
    ReciprocalRest<UInt128>& Rest = Left.Rest[static_cast<std::size_t>(Alive)];
    Rest.N = Wrapped.D - Wrapped.N;
    Rest.D = Wrapped.D;
    Rest.Key = Tables.KeyOfOne() - Wrapped.Key;
    Rest.Factors = Wrapped.Factors;
    if (Hopeless<OddExactRule>(S, A, Rest, Tables))
      continue;
    Left.K[static_cast<std::size_t>(Alive++)] = Unit;
  }
  return Alive;
}
// A unit node with odd parts whose k left all have rests of few parts
// (see SettleFewParts), settled from their decompositions: those of
// different k are different, and the list keeps them in the walk's
// order. Settled is false where a rest has too many parts or the list
// no room, and the node is then walked.
template <typename Run>
[[gnu::noinline]] bool SettleUnitFewParts(const PrunedTables& Tables, UInt128 Guard,
                                          PartitionState& State, std::int32_t Depth, std::int32_t S,
                                          std::int32_t A, const UnitKsLeft& Left, int Alive,
                                          Run& Control, bool& Settled) {
  using Exact = OddExactRule;
  constexpr int UpTo = FewPartsUpTo<true>;
  constexpr double Few = (UpTo + 1) * (UpTo + 1) * JustBelowOne;
  std::array<double, UnitKsLeft::Most> Values{};
  for (int I = 0; I < Alive; ++I) {
    const ReciprocalRest<UInt128>& Rest = Left.Rest[static_cast<std::size_t>(I)];
    Values[static_cast<std::size_t>(I)] = ToDouble(Rest.N) / ToDouble(Rest.D);
    // The rests of two parts or fewer are settled by TwoPartsReaching
    // inside CollectFewParts as well.
    if (S * Values[static_cast<std::size_t>(I)] >= Few) {
      Settled = false;
      return true;
    }
  }
  FewPartsFound Found;
  for (int I = 0; I < Alive; ++I)
    if (!CollectFewParts<Exact>(Tables, S, A, Left.Rest[static_cast<std::size_t>(I)],
                                Values[static_cast<std::size_t>(I)], Guard, Found)) {
      Settled = false;
      return true;
    }
  Settled = true;
  return ReportFewParts(Tables.Counts(), State, Depth, S, A, Found, Control);
}

} // namespace quorvel::detail
