// The nodes of the pruned walk whose rest has at most three parts left,
// settled without walking their children: the rests of small targets are
// made of few large parts, which the table of small rests rarely covers.
// Each emits the events the walk of the node would: the partitions before
// its decomposition, the decomposition, and those after it.
#pragma once

#include "PrunedCuts.h"
#include "PrunedFraction.h"

#include "quorvel/search/Partition.h"
#include "quorvel/search/PartitionCounts.h"
#include "quorvel/search/WideCount.h"

#include <gmpxx.h>

#include <cmath>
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
  const auto Sum = static_cast<std::uint64_t>(S);
  std::int32_t First = 0;
  std::int32_t Second = 0;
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
  if (First == 0 || First > A ||
      (Rule::Odd && (First % 2 == 0 || (Second != 0 && Second % 2 == 0))))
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

// Whether 1/Y + 1/Z + 1/W is R = N/D exactly, a part 0 left out.
inline bool ThreePartsReach(const ReciprocalRest<UInt128>& R, std::int32_t Y, std::int32_t Z,
                            std::int32_t W) {
  mpz_class Top = 0;
  mpz_class Bottom = 1;
  for (const std::int32_t Part : {Y, Z, W}) {
    if (Part == 0)
      continue;
    // Top/Bottom + 1/Part
    Top = Top * static_cast<unsigned long>(Part) + Bottom;
    Bottom *= static_cast<unsigned long>(Part);
  }
  return Top * ToBig(R.D) == Bottom * ToBig(R.N);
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
      const double Rest = Value - 1.0 / Y;
      const double Whole = T * Rest;
      if (Whole > 1 - 1e-9 && Whole < 1 + 1e-9) {
        if (T > Y)
          continue;
        Z = T;
      } else {
        if (Whole < 4 * JustBelowOne)
          continue;
        const double Product = T / Rest;
        const double Nearest = std::round(Product);
        if (std::fabs(Product - Nearest) > 1e-6)
          continue;
        const auto Q = static_cast<std::int64_t>(Nearest);
        const std::int64_t Square = static_cast<std::int64_t>(T) * T - 4 * Q;
        if (Square < 0)
          continue;
        auto Root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(Square)));
        while (Root * Root > Square)
          --Root;
        while ((Root + 1) * (Root + 1) <= Square)
          ++Root;
        if (Root * Root != Square || Root >= T)
          continue;
        Z = static_cast<std::int32_t>((T + Root) / 2);
        W = T - Z;
        if (Z > Y)
          continue;
      }
      if (Rule::Odd && (Z % 2 == 0 || (W != 0 && W % 2 == 0)))
        continue;
    }
    if (!ThreePartsReach(R, Y, Z, W))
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

} // namespace quorvel::detail
