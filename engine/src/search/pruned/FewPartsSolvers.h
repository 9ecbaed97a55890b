// The equations of a rest with few parts left, which the settlers and the
// collector of such rests (FewPartsSettlers.h, FewPartsCollector.h) solve
// instead of walking the rest's children: the one or two parts that reach
// a rest exactly, the two that reach it in floating point, the range a
// part of three or four can lie in, and the parts a rest branches on.
#pragma once

#include "PrunedFraction.h"
#include "SizeBounds.h"

#include "quorvel/IntegerRoutines.h"

#include <cmath>
#include <cstdint>

namespace quorvel::detail {

// Rests of at most this many parts are settled by CollectFewParts: fewer
// left more of the walk's children to walk, more found few decompositions
// at a cost higher than the walk's. Odd parts halve the choices at each
// part, and settle larger rests at a profit. (15 threads: 1/7 at 2000
// took 0.58 s with 7, 0.49 s with 9, 0.45 s with 11 and 0.49 s with 13;
// with odd parts 1/7 at 1999 took 1.18 s with 9, 0.50 s with 11, 0.57 s
// with 13, and 2/5 at 1794 1.43, 0.70 and 0.36 s.)
template <bool Odd> constexpr int FewPartsUpTo = Odd ? 13 : 9;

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
      const std::uint64_t Root = IntegerSquareRoot(Square);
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
  const auto Root =
      static_cast<std::int64_t>(IntegerSquareRoot(static_cast<std::uint64_t>(Square)));
  if (Root * Root != Square || Root >= T)
    return false;
  Z = static_cast<std::int32_t>((T + Root) / 2);
  W = T - Z;
  return Z <= Bound;
}

// Whether a part Y and the rest of at most two parts it leaves (sum T > 0,
// Rest = R - 1/Y in floating point, parts Z >= W up to Bound, found by
// RestInFloat) reach R: the test in floating point, the odd rule, then the
// exact check.
template <typename Rule>
bool PartAndTwoReach(const ReciprocalRest<UInt128>& R, std::int32_t Y, std::int32_t T, double Rest,
                     std::int32_t Bound, std::int32_t& Z, std::int32_t& W) {
  return RestInFloat(T, Rest, Bound, Z, W) && OddAsAsked<Rule>(Z, W) && PartsReach(R, Y, Z, W);
}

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

} // namespace quorvel::detail
