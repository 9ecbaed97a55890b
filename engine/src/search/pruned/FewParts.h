// The nodes of the pruned walk whose rest has few parts left (at most
// FewPartsUpTo), settled without walking their children: the rests of
// small targets are made of few large parts, which the table of small
// rests rarely covers. Each emits the events the walk of the node would:
// the partitions before each decomposition, the decomposition, and those
// after the last.
#pragma once

#include "PrunedCuts.h"
#include "PrunedFraction.h"

#include "quorvel/IntegerRoutines.h"
#include "quorvel/search/Partition.h"
#include "quorvel/search/PartitionCounts.h"
#include "quorvel/search/WideCount.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quorvel::detail {

// The one or two parts of sum S that reach R, for a rest with at most two
// parts left (see SettleTwoParts): First = S alone (Second = 0), or
// First >= Second with First + Second = S; First = 0 when there are none.
inline void TwoPartsReaching(std::int32_t S, const ReciprocalRest<UInt128>& R, std::int32_t& First,
                             std::int32_t& Second) {
  const auto Sum = static_cast<std::uint64_t>(S);
  First = 0;
  Second = 0;
  if (R.N == 1 && R.D == Sum) {
    First = S;
  } else if (R.N <= Sum && Sum % static_cast<std::uint64_t>(R.N) == 0 && R.D <= Sum * Sum / 4) {
    const std::uint64_t Product =
        Sum / static_cast<std::uint64_t>(R.N) * static_cast<std::uint64_t>(R.D);
    if (4 * Product <= Sum * Sum) {
      const std::uint64_t Square = Sum * Sum - 4 * Product;
      auto Root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(Square)));
      while (Root * Root > Square)
        --Root;
      while ((Root + 1) * (Root + 1) <= Square)
        ++Root;
      if (Root * Root == Square && Root < Sum) {
        First = static_cast<std::int32_t>((Sum + Root) / 2);
        Second = S - First;
      }
    }
  }
}

// Whether the parts found (0 for none) meet the question's odd rule.
template <typename Rule> bool OddAsAsked(std::int32_t Y, std::int32_t Z = 0, std::int32_t W = 0) {
  if constexpr (Rule::Odd)
    return (Y == 0 || Y % 2 != 0) && (Z == 0 || Z % 2 != 0) && (W == 0 || W % 2 != 0);
  else
    return true;
}

// A node whose rest R has at most two parts left (m parts of sum S give
// R >= m^2/S, so S * R < 9 leaves m <= 2), settled without its children:
// one part is S itself, with R = 1/S; two parts y >= z have y + z = S and
// yz = S/R, so they are the roots of t^2 - S t + S/R, which needs N to
// divide S (N/D in lowest terms) and the discriminant to be a square.
// The two cannot both hold (y + z = S and yz = S^2 have no real roots),
// so the node holds at most one decomposition: the first partition whose
// largest part is its own.
template <typename Rule, typename Run>
bool SettleTwoParts(const PartitionCounts& P, PartitionState& State, std::int32_t Depth,
                    std::int32_t S, std::int32_t A, const ReciprocalRest<UInt128>& R,
                    Run& Control) {
  std::int32_t* const Parts = State.Parts.data();
  std::int32_t First = 0;
  std::int32_t Second = 0;
  TwoPartsReaching(S, R, First, Second);
  if (First == 0 || First > A || !OddAsAsked<Rule>(First, Second))
    return Control.Advance(P(S, A));
  if (!Control.Advance(P(S, A) - P(S, First)))
    return false;
  Parts[Depth] = First;
  std::int32_t Count = Depth;
  if (Second != 0)
    Parts[++Count] = Second;
  if (!Control.Decomposition(State, Count))
    return false;
  return Control.Advance(P(S, First) - WideCount{1});
}

// Whether 1/Y + 1/Z + 1/W + 1/V is R = N/D exactly, a part 0 left out.
// Four parts of at most 2000 have a product below 2^44, so their sum of
// reciprocals is a fraction in 64 bits; it and R in lowest terms are equal
// only term by term.
inline bool PartsReach(const ReciprocalRest<UInt128>& R, std::int32_t Y, std::int32_t Z,
                       std::int32_t W, std::int32_t V = 0) {
  std::uint64_t Top = 0;
  std::uint64_t Bottom = 1;
  for (const std::int32_t Part : {Y, Z, W, V}) {
    if (Part == 0)
      continue;
    // Top/Bottom + 1/Part
    Top = Top * static_cast<std::uint64_t>(Part) + Bottom;
    Bottom *= static_cast<std::uint64_t>(Part);
  }
  const std::uint64_t Common = GcdOf(Top, Bottom);
  return R.N == Top / Common && R.D == Bottom / Common;
}

// For a part Y of a rest R of at most three parts (see SettleThreeParts):
// the one part T = S - Y, or the two parts Z >= W of sum T, that reach
// Rest = R - 1/Y in floating point, none above Bound; W = 0 for one part.
// False when there are none; a hit still needs its exact check.
inline bool RestInFloat(std::int32_t T, double Rest, std::int32_t Bound, std::int32_t& Z,
                        std::int32_t& W) {
  const double Whole = T * Rest;
  W = 0;
  if (Whole > 1 - 1e-9 && Whole < 1 + 1e-9) {
    Z = T;
    return T <= Bound;
  }
  if (Whole < 4 * JustBelowOne)
    return false;
  // 0 < Product <= T^2/4: rounded by truncation, without a call.
  const double Product = T / Rest;
  const auto Q = static_cast<std::int64_t>(Product + 0.5);
  if (std::fabs(Product - static_cast<double>(Q)) > 1e-6)
    return false;
  const std::int64_t Square = static_cast<std::int64_t>(T) * T - 4 * Q;
  if (Square < 0)
    return false;
  auto Root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(Square)));
  while (Root * Root > Square)
    --Root;
  while ((Root + 1) * (Root + 1) <= Square)
    ++Root;
  if (Root * Root != Square || Root >= T)
    return false;
  Z = static_cast<std::int32_t>((T + Root) / 2);
  W = T - Z;
  return Z <= Bound;
}

// A node whose rest R has at most three parts left (S * R < 16, as
// above), settled by its children y alone: below y, at most two parts of
// sum T = S - y reach R' = R - 1/y, the one part T when R' = 1/T, or the
// two parts z >= w of SettleTwoParts, which need T/R' to be a whole
// number and R' >= 4/T (Cauchy-Schwarz). Those tests are made in floating
// point with wide margins, and the few y they let through are tested
// exactly. Where a test decides, R < 16/S and R' >= 1/T >= 1/S, so R' has
// at most 16 times the relative error of R (a few units in the last
// place), T * R' is within 1e-13 of its value and T/R' <= T^2/4 <= 10^6
// within 1e-8, far inside the margins of 1e-9 and 1e-6.
template <typename Rule, typename Run>
bool SettleThreeParts(const PartitionCounts& P, PartitionState& State, std::int32_t Depth,
                      std::int32_t S, std::int32_t A, const ReciprocalRest<UInt128>& R,
                      double Value, Run& Control) {
  std::int32_t* const Parts = State.Parts.data();
  // Every part is at least 1/R, and the largest at least S/3.
  std::int32_t Lowest = static_cast<std::int32_t>(JustBelowOne / Value);
  if (Lowest < (S + 2) / 3)
    Lowest = (S + 2) / 3;
  WideCount Done{0};
  for (std::int32_t Y = A; Y >= Lowest; --Y) {
    if constexpr (Rule::Odd)
      if (Y % 2 == 0)
        continue;
    const std::int32_t T = S - Y;
    std::int32_t Z = 0;
    std::int32_t W = 0;
    if (T == 0) {
      if (!(R.N == 1 && R.D == static_cast<std::uint64_t>(S)))
        continue;
    } else {
      if (!RestInFloat(T, Value - 1.0 / Y, Y, Z, W))
        continue;
      if (!OddAsAsked<Rule>(Z, W))
        continue;
    }
    if (!PartsReach(R, Y, Z, W))
      continue;
    WideCount Rank = P(S, A) - P(S, Y);
    if (Z != 0 && W != 0)
      Rank += P(T, Y) - P(T, Z);
    if (!Control.Advance(Rank - Done))
      return false;
    Parts[Depth] = Y;
    std::int32_t Count = Depth;
    if (Z != 0)
      Parts[++Count] = Z;
    if (W != 0)
      Parts[++Count] = W;
    if (!Control.Decomposition(State, Count))
      return false;
    Done = Rank + WideCount{1};
  }
  return Control.Advance(P(S, A) - Done);
}

// Rests of at most this many parts are settled by CollectFewParts: fewer
// left more of the walk's children to walk, more found few decompositions
// at a cost higher than the walk's. Odd parts halve the choices at each
// part, and settle larger rests at a profit. (15 threads: 1/7 at 2000
// took 0.58 s with 7, 0.49 s with 9, 0.45 s with 11 and 0.49 s with 13;
// with odd parts 1/7 at 1999 took 1.18 s with 9, 0.50 s with 11, 0.57 s
// with 13, and 2/5 at 1794 1.43, 0.70 and 0.36 s.)
template <bool Odd> constexpr int FewPartsUpTo = Odd ? 13 : 9;

// The parts Y that can be one of Parts (3 or 4) parts of sum T whose
// reciprocals add up to Rest: the other Parts - 1, of sum T - Y, need
// Rest - 1/Y >= (Parts - 1)^2/(T - Y) (Cauchy-Schwarz), which holds between
// the roots of Rest Y^2 - (Rest T - Parts^2 + 2 Parts) Y + T, real from
// Rest T >= Parts^2 on; From and To have a margin of whole parts, far
// beyond their error in floating point.
inline void PartRange(double Rest, std::int32_t T, std::int32_t Parts, std::int32_t& From,
                      std::int32_t& To) {
  const double Scaled = Rest * T;
  const double Square = (Scaled - (Parts - 2) * (Parts - 2)) * (Scaled - Parts * Parts);
  const double Root = Square > 0 ? std::sqrt(Square) : 0;
  const double Middle = Scaled - (Parts * Parts - 2 * Parts);
  From = static_cast<std::int32_t>((Middle - Root) / (2 * Rest)) - 1;
  To = static_cast<std::int32_t>((Middle + Root) / (2 * Rest)) + 2;
}

// The parts a rest branches on, each from Top down: the multiples of Power
// from Least on, since one of its parts must be one, or its largest part
// from Largest on (the least a largest part can be), whichever are fewer.
// For odd parts, the odd ones alone (Power is then odd, as D is). The
// multiples go up to MultipleTop, at most Top.
template <bool Odd> struct PartChoices {
  bool ByMultiple = false;
  std::int32_t First = 0;
  std::int32_t Lowest = 0;
  std::int32_t Step = 1;

  PartChoices(std::int32_t Top, std::int32_t Least, std::int32_t Largest, std::int32_t Power,
              std::int32_t MultipleTop) {
    if (Least < 1)
      Least = 1;
    if (Largest < Least)
      Largest = Least;
    ByMultiple = MultipleTop / Power - (Least - 1) / Power < Top - Largest + 1;
    First = ByMultiple ? MultipleTop / Power * Power : Top;
    Lowest = ByMultiple ? Least : Largest;
    Step = ByMultiple ? Power : 1;
    if constexpr (Odd) {
      if (First % 2 == 0)
        First -= Step;
      Step *= 2;
    }
  }
};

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
  if (RestInFloat(T, Rest, Next, Z, W) && OddAsAsked<Rule>(Z, W) && PartsReach(R, C, Z, W) &&
      !Found.Note(Z, W, 0))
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
      if (!RestInFloat(T, Value - Tables.ReciprocalOf(C), Bound, Z, W))
        continue;
      if (!OddAsAsked<Rule>(Z, W))
        continue;
      if (PartsReach(R, C, Z, W) && !Found.Note(C, Z, W))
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

// Reports what the walk of a node would, from its decompositions in Found
// (in the walk's order): a partition's rank among those of S into parts of
// at most A is, part by part, the partitions whose part there is larger.
template <typename Run>
bool ReportFewParts(const PartitionCounts& P, PartitionState& State, std::int32_t Depth,
                    std::int32_t S, std::int32_t A, const FewPartsFound& Found, Run& Control) {
  std::int32_t* const Parts = State.Parts.data();
  WideCount Done{0};
  for (int I = 0; I < Found.Count; ++I) {
    const FewPartsFound::Parts& Item = Found.Item[static_cast<std::size_t>(I)];
    WideCount Rank{0};
    std::int32_t Left = S;
    std::int32_t Bound = A;
    int Length = 0;
    for (; Length < FewPartsFound::MostLength && Item[static_cast<std::size_t>(Length)] != 0;
         ++Length) {
      const std::int32_t Part = Item[static_cast<std::size_t>(Length)];
      Rank += P(Left, Bound) - P(Left, Part);
      Left -= Part;
      Bound = Part;
    }
    if (!Control.Advance(Rank - Done))
      return false;
    for (int K = 0; K < Length; ++K)
      Parts[Depth + K] = Item[static_cast<std::size_t>(K)];
    if (!Control.Decomposition(State, Depth + Length - 1))
      return false;
    Done = Rank + WideCount{1};
  }
  return Control.Advance(P(S, A) - Done);
}

} // namespace quorvel::detail
