// The bounds on the size of a rest that the pruned walk's cuts take, in
// floating point: how many parts a rest of sum S can have, and how large or
// small it can be for them.
#pragma once

#include "PrunedTables.h"

#include <cmath>
#include <cstdint>

namespace quorvel::detail {

// Margins for the bounds taken in floating point: a double quotient of the
// exact values is within a few units in the last place, far inside them.
constexpr double JustBelowOne = 1 - 1e-9;
constexpr double JustAboveOne = 1 + 1e-9;

// The most ln D can be for a rest R = N/D that parts of sum S reach with
// at most Most parts, the cut for the exact targets of at most 3/4
// (WalkRule::FewLargeParts), whose rests have few parts: D divides the lcm of the parts, so D is at
// most their product, and m parts of sum S have a product of at most (S/m)^m (AM-GM). m ln(S/m)
// grows with m up to S/e, where it is S/e.
inline double LogOfDenominatorBound(std::int32_t S, std::int32_t Most, const PrunedTables& Tables) {
  const double Cap = S / 2.718281828459045;
  return Most < Cap ? Most * (Tables.LogOf(S) - Tables.LogOf(Most)) : Cap;
}

// The most parts m a rest R (Value in floating point) of sum S can take:
// m parts of sum S have reciprocals adding up to at least m^2/S
// (Cauchy-Schwarz), so m <= sqrt(S * R); at least 1.
inline std::int32_t MostParts(std::int32_t S, double Value) {
  const auto Most = static_cast<std::int32_t>(std::sqrt(S * Value) * JustAboveOne);
  return Most < 1 ? 1 : Most;
}

// The fewest parts a rest of sum S with parts up to A can have: ceil(S/A),
// and for odd parts ceil(S/A') with A' the largest odd part allowed, raised
// to the parity of S, as m odd parts add up to m modulo 2.
template <bool Odd> double FewestParts(std::int32_t S, std::int32_t A) {
  if constexpr (Odd) {
    const std::int32_t Largest = A % 2 == 0 ? A - 1 : A;
    const std::int32_t Fewest = (S + Largest - 1) / Largest;
    return static_cast<double>(Fewest + (S - Fewest) % 2);
  } else {
    return static_cast<double>((S + A - 1) / A);
  }
}

// Whether a rest R (Value in floating point) of sum S with parts up to A is
// too small for the fewest parts it needs, or too large for its smallest
// part: R < k^2/S with k the fewest parts (Cauchy-Schwarz), or R > S/L^2
// with L = ceil(1/R) the smallest part it can use, the next odd number for
// odd parts (1/y <= y/L^2 for y >= L). Asked for every rest: inlined
// wherever it is asked.
template <bool Odd>
[[gnu::always_inline]] inline bool OutsideSizeBounds(std::int32_t S, std::int32_t A, double Value) {
  const double Fewest = FewestParts<Odd>(S, A);
  if (Value < Fewest * Fewest / S * JustBelowOne)
    return true;
  double Smallest = std::ceil(JustBelowOne / Value);
  if constexpr (Odd)
    // Smallest is at most S + 1 here, as Value passed the first test.
    if (static_cast<std::int32_t>(Smallest) % 2 == 0)
      Smallest += 1;
  return Value > S / (Smallest * Smallest) * JustAboveOne;
}

} // namespace quorvel::detail
