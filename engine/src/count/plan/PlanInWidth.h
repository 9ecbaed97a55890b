// The plan in the integers of one numerator width: the groups' scales,
// increments and exact tests of divisibility, and the goal's kind, which
// the work on each state takes as a template argument.
#pragma once

#include "plan/Plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace quorvel::detail::sequence {

// How a plan's goal enters the work on each state. It is a template
// argument there, so that the sum 1 runs only the tests it needs.
enum class GoalKind {
  // T at most 1 (C = 1, the part 1 never in the plan): the sum 1, 1/k and
  // the other fractions below 1.
  AtMostOne,
  // An exact T above 1.
  AboveOne,
  // Any whole number: numerators kept modulo the scale.
  Whole,
};

// The groups, for one numerator type.

// Exact tests of divisibility by p^t, and the p-adic valuation capped at the
// scale's exponent.
template <typename NumeratorInt> struct PrimeTest {
  std::int32_t Prime = 0;
  std::int32_t Exponent = 0;
  NumeratorInt Inverse = 0;
  NumeratorInt Limit = 0;
  // Prime^f for f = 0 .. Exponent.
  std::vector<std::int64_t> Powers;

  std::int32_t CappedValuation(NumeratorInt X) const {
    if (X == 0)
      return Exponent;
    if (Prime == 2)
      return std::min(TrailingZeros(static_cast<UInt128>(X)), Exponent);
    std::int32_t V = 0;
    while (V < Exponent) {
      const NumeratorInt Quotient = static_cast<NumeratorInt>(X * Inverse);
      if (Quotient > Limit)
        break;
      X = Quotient;
      ++V;
    }
    return V;
  }
};

template <typename NumeratorInt> struct LevelInWidth {
  std::int32_t Exponent = 0;
  std::vector<std::int32_t> Parts;
  // Scale / part, the numerator each part adds.
  std::vector<NumeratorInt> Increments;
};

template <typename NumeratorInt> struct GroupInWidth {
  std::int32_t Prime = 0;
  NumeratorInt Scale = 0;
  NumeratorInt Ceiling = 0;
  std::vector<LevelInWidth<NumeratorInt>> Levels;
  std::vector<PrimeTest<NumeratorInt>> Primes;
  // Index of Prime in Primes.
  std::size_t OwnPrime = 0;
  // Numerators go to the next scale as Numerator / Divisor * Multiplier.
  NumeratorInt NextDivisor = 1;
  NumeratorInt NextMultiplier = 1;
  // floor(Scale / b): a rest below 1/b cannot be filled with sum b.
  std::vector<NumeratorInt> MinimalRest;
  // Scale times the largest reciprocal sum of distinct parts of sum <= b.
  std::vector<double> MaximalRest;
};

template <typename NumeratorInt> struct PlanInWidth {
  std::vector<GroupInWidth<NumeratorInt>> Groups;
  NumeratorInt SmoothScale = 1;
  bool Cuts = true;
  GoalKind Kind = GoalKind::AtMostOne;
  bool Whole = false;
  NumeratorInt Start = 0;
  // C * SmoothScale: a state after the last group has the rest (C *
  // SmoothScale - numerator) / SmoothScale.
  NumeratorInt FinalCeiling = 1;
  bool UsesTable = true;
  std::int32_t LeastPart = 2;
  bool LoneOne = false;
};

// Run(std::integral_constant<GoalKind, K>{}) for the plan's kind K: the
// choice made once for a whole pass instead of once a state.
template <typename NumeratorInt, typename Runner>
void WithGoalKind(const PlanInWidth<NumeratorInt>& Planned, Runner&& Run) {
  if (Planned.Kind == GoalKind::AtMostOne)
    Run(std::integral_constant<GoalKind, GoalKind::AtMostOne>{});
  else if (Planned.Kind == GoalKind::AboveOne)
    Run(std::integral_constant<GoalKind, GoalKind::AboveOne>{});
  else
    Run(std::integral_constant<GoalKind, GoalKind::Whole>{});
}

template <typename NumeratorInt> PlanInWidth<NumeratorInt> MakePlanInWidth(const Plan& Source) {
  PlanInWidth<NumeratorInt> Result;
  const auto Top = static_cast<std::size_t>(Source.Top);
  // The largest reciprocal sum of distinct allowed parts with sum <= b: at
  // most as many parts as the smallest ones fit into b, each reciprocal at
  // most that of the smallest ones.
  const std::size_t Stride = Source.Goal.PartStep();
  std::vector<double> MostForDistinct(Top + 1, 0.0);
  for (std::size_t B = 0; B <= Top; ++B) {
    double Sum = 0;
    std::size_t Used = 0;
    for (std::size_t X = static_cast<std::size_t>(Source.LeastPart); Used + X <= B; X += Stride) {
      Used += X;
      Sum += 1.0 / static_cast<double>(X);
    }
    MostForDistinct[B] = Sum * (1 + 1e-12) + 1e-15;
  }
  for (std::size_t G = 0; G < Source.Groups.size(); ++G) {
    const GroupPlan& Group = Source.Groups[G];
    GroupInWidth<NumeratorInt> S;
    S.Prime = Group.Prime;
    S.Scale = static_cast<NumeratorInt>(Group.Scale);
    S.Ceiling = static_cast<NumeratorInt>(Group.Ceiling);
    for (const LevelPlan& Level : Group.Levels) {
      LevelInWidth<NumeratorInt> L;
      L.Exponent = Level.Exponent;
      L.Parts = Level.Parts;
      for (const std::int32_t Part : Level.Parts)
        L.Increments.push_back(static_cast<NumeratorInt>(Group.Scale / static_cast<UInt128>(Part)));
      S.Levels.push_back(std::move(L));
    }
    for (std::size_t I = 0; I < Group.ScalePrimes.size(); ++I) {
      PrimeTest<NumeratorInt> T;
      T.Prime = Group.ScalePrimes[I];
      T.Exponent = Group.ScaleExponents[I];
      if (T.Prime != 2) {
        T.Inverse = OddInverse(static_cast<NumeratorInt>(T.Prime));
        T.Limit = static_cast<NumeratorInt>(std::numeric_limits<NumeratorInt>::max() /
                                            static_cast<NumeratorInt>(T.Prime));
      }
      std::int64_t Power = 1;
      for (std::int32_t F = 0; F <= T.Exponent; ++F, Power *= T.Prime)
        T.Powers.push_back(Power);
      if (T.Prime == Group.Prime)
        S.OwnPrime = I;
      S.Primes.push_back(std::move(T));
    }
    const UInt128 Next =
        G + 1 < Source.Groups.size() ? Source.Groups[G + 1].Scale : Source.SmoothScale;
    const UInt128 Common = GcdOf<UInt128>(Group.Scale, Next);
    S.NextDivisor = static_cast<NumeratorInt>(Group.Scale / Common);
    S.NextMultiplier = static_cast<NumeratorInt>(Next / Common);
    S.MinimalRest.assign(Top + 1, 0);
    S.MaximalRest.assign(Top + 1, 0.0);
    for (std::size_t B = 1; B <= Top; ++B) {
      if (!Source.Goal.Whole)
        S.MinimalRest[B] = static_cast<NumeratorInt>(S.Scale / static_cast<NumeratorInt>(B));
      S.MaximalRest[B] = Source.Strict ? MostForDistinct[B] * static_cast<double>(S.Scale)
                                       : std::numeric_limits<double>::infinity();
    }
    Result.Groups.push_back(std::move(S));
  }
  Result.SmoothScale = static_cast<NumeratorInt>(Source.SmoothScale);
  Result.Cuts = Source.Cuts;
  Result.Kind = Source.Goal.Whole           ? GoalKind::Whole
                : Source.CeilingFactor == 1 ? GoalKind::AtMostOne
                                            : GoalKind::AboveOne;
  Result.Whole = Source.Goal.Whole;
  Result.Start = static_cast<NumeratorInt>(Source.Start);
  Result.FinalCeiling = static_cast<NumeratorInt>(Source.SmoothScale * Source.CeilingFactor);
  Result.UsesTable = Source.UsesTable;
  Result.LeastPart = Source.LeastPart;
  Result.LoneOne = Source.LoneOne;
  return Result;
}

} // namespace quorvel::detail::sequence
