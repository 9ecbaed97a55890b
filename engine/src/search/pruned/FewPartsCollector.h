// The collector of the decompositions of a rest with few parts left (at
// most FewPartsUpTo): it chooses one part at a time, by the largest part
// or by the multiples of a prime power the denominator needs, and solves
// the last three or four parts in floating point, each hit checked
// exactly. The settlers (FewPartsSettlers.h) report what it found in the
// walk's order.
#pragma once

#include "FewPartsSolvers.h"
#include "PrunedCuts.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"

#include <array>
#include <cstdint>
#include <utility>

namespace quorvel::detail {

// The decompositions of a rest with a few parts left, found in any order
// and kept sorted, each with its parts largest first and 0 after the last.
struct FewPartsFound {
  static constexpr int MostLength = FewPartsUpTo<true> + 4;
  static constexpr int MostFound = 48;
  using Parts = std::array<std::int32_t, MostLength>;
  int Count = 0;
  std::array<Parts, MostFound> Item;
  // The parts chosen on the way down, in the order chosen.
  int Chosen = 0;
  Parts Path;

  // Notes Path with up to three more parts (0 for none); false when it has
  // no room, and the caller walks the node instead.
  bool Note(std::int32_t Y, std::int32_t Z, std::int32_t W) {
    Parts Sorted{};
    int Length = 0;
    for (int K = 0; K < Chosen; ++K)
      Sorted[static_cast<std::size_t>(Length++)] = Path[static_cast<std::size_t>(K)];
    for (const std::int32_t Part : {Y, Z, W}) {
      if (Part == 0)
        continue;
      if (Length == MostLength)
        return false;
      Sorted[static_cast<std::size_t>(Length++)] = Part;
    }
    for (int K = 1; K < Length; ++K)
      for (int J = K;
           J > 0 && Sorted[static_cast<std::size_t>(J - 1)] < Sorted[static_cast<std::size_t>(J)];
           --J)
        std::swap(Sorted[static_cast<std::size_t>(J - 1)], Sorted[static_cast<std::size_t>(J)]);
    // The same decomposition is met once for each of its parts that a
    // choice below could be.
    int At = 0;
    while (At < Count && Item[static_cast<std::size_t>(At)] > Sorted)
      ++At;
    if (At < Count && Item[static_cast<std::size_t>(At)] == Sorted)
      return true;
    if (Count == MostFound)
      return false;
    for (int K = Count; K > At; --K)
      Item[static_cast<std::size_t>(K)] = Item[static_cast<std::size_t>(K - 1)];
    Item[static_cast<std::size_t>(At)] = Sorted;
    ++Count;
    return true;
  }
};

// The rests of at most three parts (sum T, parts up to Next) that a part C
// of a rest R of at most FewPartsUpTo leaves, Rest = R - 1/C in floating point,
// each noted with the parts of Found.Path (which ends with C) once checked
// exactly; with C = 0, the partitions of at most three parts of R itself
// (T = S, Rest = R). A rest of at most thirteen parts has R < 196/S, so
// Rest and Rest - 1/Y carry absolute errors of a few units in the last
// place of 196/S: at most 196/16 times those SettleThreeParts allows for,
// T/R' within 2e-7, still inside its margins. Its
// parts are chosen as CollectFewParts chooses them, by the largest part
// or by the multiples of a prime power q exactly dividing the denominator
// D' of R - 1/C, which needs no fraction: a prime power p^e of D whose
// p^e does not divide C, and a prime power p^f of C with f above the
// exponent of p in D, both divide D' exactly (1/C and R differ in how
// many factors p their denominators have, and so the smaller one decides).
template <typename Rule>
bool CollectThreeInFloat(const PrunedTables& Tables, const ReciprocalRest<UInt128>& R,
                         std::int32_t C, std::int32_t T, std::int32_t Next, double Rest,
                         FewPartsFound& Found) {
  std::int32_t Power = 1;
  for (int K = 0; K < R.Factors.Count; ++K) {
    const std::int32_t Of = R.Factors.Item[static_cast<std::size_t>(K)].Power;
    if ((C == 0 || C % Of != 0) && Of > Power)
      Power = Of;
  }
  const Factorisation& OfC = Tables.FactorsOf(C);
  for (int J = 0; C != 0 && J < OfC.Count; ++J) {
    const PrimePower& Own = OfC.Item[static_cast<std::size_t>(J)];
    if (Own.Power <= Power)
      continue;
    bool Above = true;
    for (int K = 0; K < R.Factors.Count && Above; ++K)
      Above = R.Factors.Item[static_cast<std::size_t>(K)].Prime != Own.Prime ||
              R.Factors.Item[static_cast<std::size_t>(K)].Exponent < Own.Exponent;
    if (Above)
      Power = Own.Power;
  }
  // The rests of one or two parts: one test (Y = Z below).
  std::int32_t Z = 0;
  std::int32_t W = 0;
  if (PartAndTwoReach<Rule>(R, C, T, Rest, Next, Z, W) && !Found.Note(Z, W, 0))
    return false;
  // Three parts: any one of them, Y, leaves two of sum U = T - Y whose
  // reciprocals add up to Rest - 1/Y >= 4/U (Cauchy-Schwarz), which
  // holds between the roots of Rest Y^2 - (Rest T - 3) Y + T, real from
  // Rest T >= 9 on. The roots are taken with a margin of whole parts,
  // far beyond their error in floating point.
  // Three odd parts have an odd sum.
  if (Rest * T < 9 * JustBelowOne || (Rule::Odd && T % 2 == 0))
    return true;
  std::int32_t From = 0;
  std::int32_t To = 0;
  PartRange(Rest, T, 3, From, To);
  const std::int32_t Top = To < Next ? To : Next;
  // Every part is above 1/Rest, and the largest of three at least T/3.
  std::int32_t Least = static_cast<std::int32_t>(JustBelowOne / Rest);
  if (Least < From)
    Least = From;
  const PartChoices<Rule::Odd> Choice(Top, Least, (T + 2) / 3, Power, Top);
  for (std::int32_t Y = Choice.First; Y >= Choice.Lowest; Y -= Choice.Step) {
    const std::int32_t U = T - Y;
    if (U <= 0 ||
        !RestInFloat(U, Rest - Tables.ReciprocalOf(Y), Choice.ByMultiple ? Next : Y, Z, W) ||
        W == 0)
      continue;
    if (!OddAsAsked<Rule>(Z, W))
      continue;
    if (PartsReach(R, C, Y, Z, W) && !Found.Note(Y, Z, W))
      return false;
  }
  return true;
}

// Every partition of S into parts of at most A (A <= S) whose reciprocals
// add up to R = N/D (Value in floating point), for a rest of at most
// FewPartsUpTo parts (S * R below (FewPartsUpTo + 1)^2, see MostParts),
// noted in Found; false when Found has no room or a fraction outgrows 128
// bits, and the node is then walked.
//
// Instead of the largest part, a node may choose which multiple of q is
// among its parts, q = p^e the largest prime power exactly dividing D:
// were no part a multiple of p^e, every 1/x would have fewer than e
// factors p in its denominator, and so would their sum, not R. Choosing
// the multiple c leaves the partitions of S - c into parts of at most A
// that reach R - 1/c, the same question again. A decomposition with
// several multiples of q would be met once for each; c is taken as the
// largest of them, so a rest that branches on q again (Bounded) takes no
// multiple above BoundedUpTo, and Found merges the repeats that are left
// (a choice of a largest part passes the bound on, unused, to its rest).
// The node takes whichever choice has fewer children: the
// multiples of q up to A, or the largest parts y from ceil(S/Most) (the
// largest of at most Most parts) to A, whose rest has parts up to y.
// Every part is above 1/R. A child's rest has a smaller sum, and is
// entered only past Hopeless, whose cuts hold for any partition into
// parts of at most its bound. With at most three parts left a child's
// rest of at most two parts is found in floating point as in
// SettleThreeParts, whose reasoning on the margins holds for any part c
// of the three, and with four the child's rest of at most three by
// CollectThreeInFloat; each hit is checked exactly.
template <typename Rule>
bool CollectFewParts(const PrunedTables& Tables, std::int32_t S, std::int32_t A,
                     const ReciprocalRest<UInt128>& R, double Value, UInt128 Guard,
                     FewPartsFound& Found, std::int32_t Bounded = 0, std::int32_t BoundedUpTo = 0) {
  if (S * Value < 9 * JustBelowOne) {
    std::int32_t First = 0;
    std::int32_t Second = 0;
    TwoPartsReaching(S, R, First, Second);
    if (First == 0 || First > A || !OddAsAsked<Rule>(First, Second))
      return true;
    return Found.Note(First, Second, 0);
  }
  const std::int32_t Most = MostParts(S, Value);
  std::int32_t Power = 1;
  for (int K = 0; K < R.Factors.Count; ++K)
    if (R.Factors.Item[static_cast<std::size_t>(K)].Power > Power)
      Power = R.Factors.Item[static_cast<std::size_t>(K)].Power;
  const bool Three = S * Value < 16 * JustBelowOne;
  const bool Four = S * Value < 25 * JustBelowOne;
  // Every part is above 1/R.
  std::int32_t Least = static_cast<std::int32_t>(JustBelowOne / Value);
  std::int32_t Top = A;
  if (Four && !Three) {
    // At most four parts: the decompositions of at most three are found
    // at once; in one of four, any part C leaves three of sum S - C whose
    // reciprocals add up to R - 1/C >= 9/(S - C) (Cauchy-Schwarz), which
    // holds between the roots of R C^2 - (R S - 8) C + S, real from
    // R S >= 16 on, taken with a margin of whole parts. (Above four parts
    // the same bound saved less than the search for three cost.)
    if (!CollectThreeInFloat<Rule>(Tables, R, 0, S, A, Value, Found))
      return false;
    // Four odd parts have an even sum.
    if (Rule::Odd && S % 2 != 0)
      return true;
    std::int32_t From = 0;
    std::int32_t To = 0;
    PartRange(Value, S, 4, From, To);
    if (Least < From)
      Least = From;
    if (To < Top)
      Top = To;
  }
  // A decomposition holds its multiples of Power in any order, and each
  // would be chosen in turn: the one chosen is its largest, and the rest
  // takes no larger one (Bounded, BoundedUpTo), so that it is met once.
  const PartChoices<Rule::Odd> Choice(Top, Least, (S + Most - 1) / Most, Power,
                                      Power == Bounded && BoundedUpTo < Top ? BoundedUpTo : Top);
  for (std::int32_t C = Choice.First; C >= Choice.Lowest; C -= Choice.Step) {
    const std::int32_t T = S - C;
    if (T == 0) {
      if (R.N == 1 && R.D == static_cast<std::uint64_t>(S) && !Found.Note(C, 0, 0))
        return false;
      continue;
    }
    const std::int32_t Bound = Choice.ByMultiple ? A : C;
    if (Three) {
      std::int32_t Z = 0;
      std::int32_t W = 0;
      if (PartAndTwoReach<Rule>(R, C, T, Value - Tables.ReciprocalOf(C), Bound, Z, W) &&
          !Found.Note(C, Z, W))
        return false;
      continue;
    }
    // Hopeless's bounds on the size of the child's rest, asked in floating
    // point before its fraction is made: R < 196/S here (at most
    // thirteen parts), so R - 1/C has an absolute error of a few units in
    // the last place of 196/S, far inside the margins of thresholds of at
    // least 1/T >= 1/S.
    const std::int32_t Next = Bound < T ? Bound : T;
    const double Rest = Value - Tables.ReciprocalOf(C);
    if (OutsideSizeBounds<Rule::Odd>(T, Next, Rest))
      continue;
    // A prime power of D that does not divide C stays in the child's
    // denominator (see PendingPowers): it must divide a later part.
    std::int32_t Pending = 0;
    for (int K = 0; K < R.Factors.Count; ++K) {
      const std::int32_t Of = R.Factors.Item[static_cast<std::size_t>(K)].Power;
      if (C % Of != 0)
        Pending += Of > Next ? T + 1 : Of;
    }
    if (Pending > T)
      continue;
    if (Four) {
      if (Found.Chosen == FewPartsFound::MostLength)
        return false;
      Found.Path[static_cast<std::size_t>(Found.Chosen++)] = C;
      const bool Room = CollectThreeInFloat<Rule>(Tables, R, C, T, Next, Rest, Found);
      --Found.Chosen;
      if (!Room)
        return false;
      continue;
    }
    ReciprocalRest<UInt128> Child;
    const ChildKind Made = SubtractReciprocal<false, false>(
        R, C, Tables.FactorsOf(C), Tables.KeyOf(C), Guard, Child, Tables.KeyOfOne());
    if (Made == ChildKind::Closed)
      continue;
    if (Made == ChildKind::Overflow)
      return false;
    if (Hopeless<Rule>(T, Next, Child, Tables))
      continue;
    if (Found.Chosen == FewPartsFound::MostLength)
      return false;
    Found.Path[static_cast<std::size_t>(Found.Chosen++)] = C;
    const bool Room =
        Choice.ByMultiple
            ? CollectFewParts<Rule>(Tables, T, Next, Child, ToDouble(Child.N) / ToDouble(Child.D),
                                    Guard, Found, Power, C)
            : CollectFewParts<Rule>(Tables, T, Next, Child, ToDouble(Child.N) / ToDouble(Child.D),
                                    Guard, Found, Bounded, BoundedUpTo);
    --Found.Chosen;
    if (!Room)
      return false;
  }
  return true;
}

} // namespace quorvel::detail
