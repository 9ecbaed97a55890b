// The nodes of the pruned walk whose rest has few parts left (at most
// FewPartsUpTo), settled without walking their children: the rests of
// small targets are made of few large parts, which the table of small
// rests rarely covers. Each emits the events the walk of the node would:
// the partitions before each decomposition, the decomposition, and those
// after the last.
#pragma once

#include "FewPartsCollector.h"
#include "FewPartsSolvers.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"

#include "quorvel/search/Partition.h"
#include "quorvel/search/PartitionCounts.h"
#include "quorvel/search/WideCount.h"

#include <cstdint>

namespace quorvel::detail {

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
    if (T == 0 ? !(R.N == 1 && R.D == static_cast<std::uint64_t>(S))
               : !PartAndTwoReach<Rule>(R, Y, T, Value - 1.0 / Y, Y, Z, W))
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

// The node settled from its decompositions, found by CollectFewParts;
// Settled is false when they did not fit, and the node is then walked.
// Out of line, so that the list of them is not in every walk's frame.
template <typename Rule, typename Run>
[[gnu::noinline]] bool SettleFewParts(const PrunedTables& Tables, UInt128 Guard,
                                      PartitionState& State, std::int32_t Depth, std::int32_t S,
                                      std::int32_t A, const ReciprocalRest<UInt128>& R,
                                      double Value, Run& Control, bool& Settled) {
  FewPartsFound Found;
  Settled = CollectFewParts<Rule>(Tables, S, A, R, Value, Guard, Found);
  if (!Settled)
    return true;
  return ReportFewParts(Tables.Counts(), State, Depth, S, A, Found, Control);
}

} // namespace quorvel::detail
