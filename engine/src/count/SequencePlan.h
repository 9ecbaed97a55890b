// The plan of a count for a largest sum n: which parts, in which groups and
// levels, over which scales, and the same plan in the integers of one
// numerator width.
//
// Every part belongs to the group of its largest prime factor, and the
// groups are taken from the largest prime down; within a group, the parts
// with the highest power of the prime come first, one level per power.
// Once every part divisible by p^e is taken, no later part is, so a state
// whose reciprocal sum still has p^e in its denominator can never come to 1
// and is dropped at the end of that level. The parts whose largest prime
// factor is 2 or 3 are left to the table of completions
// (SmoothCompletions.h).
//
// What is cut before the start, and why it loses nothing: a part p^e*u (p
// not dividing u) can only be in a decomposition if its p-part cancels.
// When no part divisible by p^(e+1) fits beside it, the parts divisible by
// p^e (cofactors u_i) must have sum(1/u_i) = 0 mod p, with sum(u_i) <=
// n/p^e; a small table over (cofactor sum, residue) decides whether any
// such set contains u. Parts that fail are left out, repeatedly until
// nothing changes. During the run, a state needs, for each prime power p^f
// exactly dividing the denominator of 1 - r, a later part divisible by
// p^f, and one part divisible by several of them is at least their sum: so
// the sum of these prime powers must not exceed the sum still free. Also k
// parts of sum S have reciprocal sum at least k^2/S >= 1/S, and, for
// distinct parts, at most 1/2 + 1/3 + ... over as many parts as fit into S.
//
// The reciprocal sums are exact integers over a scale per group. After the
// groups of the primes above p, a state's denominator has no prime factor
// above p, and it divides the lcm of the parts taken, whose largest primes
// are all above p: so it divides the lcm of the p-smooth parts of the
// parts whose largest prime is at least p, which also covers the group's
// own parts. That lcm is the group's scale (about 2^52 at n = 1000, 2^57.5
// at 1500 and 2^68.5 at 2000), and at the group's end a survivor, whose
// denominator has lost p, is carried to the next scale exactly. Adding a
// part is one addition of scale/part, and a numerator never exceeds 1.5
// times its scale before the test drops it; numerators are 64-bit while
// every scale stays below 2^63 and 128-bit beyond, and every scale is
// checked against 2^126 when the plan is made.
#pragma once

#include "SequenceArithmetic.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel::detail::sequence {

// The plan: which parts, in which groups and levels, over which scales.

struct LevelPlan {
  std::int32_t Exponent = 0;
  std::vector<std::int32_t> Parts;
};

struct GroupPlan {
  std::int32_t Prime = 0;
  UInt128 Scale = 0;
  std::vector<LevelPlan> Levels;
  // The primes of Scale with their exponents, for the denominator cut.
  std::vector<std::int32_t> ScalePrimes;
  std::vector<std::int32_t> ScaleExponents;
};

struct Plan {
  std::int32_t Top = 0;
  bool Strict = false;
  // Whether parts and states that cannot reach 1 are left out early; only
  // the drop after each level is needed for exact counts.
  bool Cuts = true;
  // Largest prime first; only groups with parts, or whose prime can be in a
  // denominator, are present.
  std::vector<GroupPlan> Groups;
  // 2^a * 3^b, the scale of the 3-smooth table, and its parts.
  UInt128 SmoothScale = 1;
  std::vector<std::int32_t> SmoothParts;
  UInt128 LargestScale = 1;
};

// The plan for largest sum Top; Cuts leaves out early what cannot reach 1.
Plan MakePlan(std::int32_t Top, bool Strict, bool Cuts);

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
  std::vector<LevelInWidth<NumeratorInt>> Levels;
  std::vector<PrimeTest<NumeratorInt>> Primes;
  // Index of Prime in Primes.
  std::size_t OwnPrime = 0;
  // Numerators go to the next scale as Numerator / Divisor * Multiplier.
  NumeratorInt NextDivisor = 1;
  NumeratorInt NextMultiplier = 1;
  // floor(Scale / b): a rest 1 - r below 1/b cannot be filled with sum b.
  std::vector<NumeratorInt> MinimalRest;
  // Scale times the largest reciprocal sum of distinct parts of sum <= b.
  std::vector<double> MaximalRest;
};

template <typename NumeratorInt> struct PlanInWidth {
  std::vector<GroupInWidth<NumeratorInt>> Groups;
  NumeratorInt SmoothScale = 1;
  bool Cuts = true;
};

template <typename NumeratorInt> PlanInWidth<NumeratorInt> MakePlanInWidth(const Plan& Prepared) {
  PlanInWidth<NumeratorInt> Result;
  const auto Top = static_cast<std::size_t>(Prepared.Top);
  // The largest reciprocal sum of distinct parts >= 2 with sum <= b: at most
  // as many parts as 2 + 3 + ... fits into b, each reciprocal at most that
  // of the smallest ones.
  std::vector<double> MostForDistinct(Top + 1, 0.0);
  for (std::size_t B = 0; B <= Top; ++B) {
    double Sum = 0;
    std::size_t Used = 0;
    for (std::size_t X = 2; Used + X <= B; ++X) {
      Used += X;
      Sum += 1.0 / static_cast<double>(X);
    }
    MostForDistinct[B] = Sum * (1 + 1e-12) + 1e-15;
  }
  for (std::size_t G = 0; G < Prepared.Groups.size(); ++G) {
    const GroupPlan& Group = Prepared.Groups[G];
    GroupInWidth<NumeratorInt> S;
    S.Prime = Group.Prime;
    S.Scale = static_cast<NumeratorInt>(Group.Scale);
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
        G + 1 < Prepared.Groups.size() ? Prepared.Groups[G + 1].Scale : Prepared.SmoothScale;
    const UInt128 Common = GcdOf<UInt128>(Group.Scale, Next);
    S.NextDivisor = static_cast<NumeratorInt>(Group.Scale / Common);
    S.NextMultiplier = static_cast<NumeratorInt>(Next / Common);
    S.MinimalRest.assign(Top + 1, 0);
    S.MaximalRest.assign(Top + 1, 0.0);
    for (std::size_t B = 1; B <= Top; ++B) {
      S.MinimalRest[B] = static_cast<NumeratorInt>(S.Scale / static_cast<NumeratorInt>(B));
      S.MaximalRest[B] = Prepared.Strict ? MostForDistinct[B] * static_cast<double>(S.Scale)
                                         : std::numeric_limits<double>::infinity();
    }
    Result.Groups.push_back(std::move(S));
  }
  Result.SmoothScale = static_cast<NumeratorInt>(Prepared.SmoothScale);
  Result.Cuts = Prepared.Cuts;
  return Result;
}

} // namespace quorvel::detail::sequence
