// The plan of a count for a largest sum n: which parts, in which groups and
// levels, over which scales (PlanInWidth.h has the same plan in the
// integers of one numerator width).
//
// A plan counts one goal (PlanGoal): the partitions into parts from a set
// (every part, the odd ones, the multiples of a divisor) whose reciprocal
// sum is an exact fraction T = a/b, or any whole number. A state keeps its
// rest rho = T - r, the reciprocal sum the later parts must still bring,
// as the numerator (C - rho) * scale with C = ceil(T): the numerators grow
// from (C - T) * scale as parts are added, a state whose rest would turn
// negative passes C * scale and is left out, and for T = 1 the numerator is
// r * scale. For whole sums only r modulo 1 matters: the numerator is r *
// scale reduced modulo the scale at every part added, so that the states
// of one sum that differ by a whole number are one state from the part on
// that makes them meet (reduced only at each level's end, the states
// before the drop of the level of 5 at n = 600 were 7.3 million; now 1.2
// million, the sum 1's 1.0 million).
//
// Every part belongs to the group of its largest prime factor, and the
// groups are taken from the largest prime down; within a group, the parts
// with the highest power of the prime come first, one level per power, and
// within a level the largest part first unless another order (PartOrder)
// is asked for checking.
// Once every part divisible by p^e is taken, the later parts' reciprocals
// add up to a fraction with fewer than e factors p in its denominator, so a
// state whose rest still has p^e in its denominator can never reach the
// goal and is dropped at the end of that level. The parts whose largest
// prime factor is 2 or 3, and the part 1 where the goal allows it and is
// above 1 or whole, are left to the table of completions
// (SmoothTable.h); for the goal 1 the part 1 is in the partition
// 1 = 1 alone, which is counted apart. A plan for multiples of a divisor d
// above 1, with at most n/d parts, has no table: its groups go down to the
// prime 2, and a state is complete when its rest is 0.
//
// What is cut before the start, and why it loses nothing: a part x with 1/x
// above T, or with 1/x below T and no room beside it for a part whose
// reciprocal is below T too, is in no partition. A part p^e*u (p not
// dividing u) can only be in a partition if its p-part cancels against the
// goal's: when no part divisible by p^(e+1) fits beside it, the parts
// divisible by p^e (cofactors u_i) must have sum(1/u_i) = p^e * T (mod
// p), which is 0 when p^e does not divide b, and impossible when p^(e+1)
// does; with sum(u_i) <= n/p^e a small table over (cofactor sum, residue)
// decides whether any such set contains u. Parts that fail are left out, repeatedly until nothing
// changes. A goal whose denominator has a prime power that no part left
// holds has no partition at all. During the run, a state needs, for each
// prime power p^f exactly dividing the denominator of its rest, a later
// part divisible by p^f, and one part divisible by several of them is at
// least their sum: so the sum of these prime powers must not exceed the sum
// still free. Also k parts of sum S have reciprocal sum at least k^2/S >=
// 1/S, and, for distinct parts, at most 1 + 1/2 + 1/3 + ... over as many
// parts as fit into S (1 only where the part 1 is in the plan); for whole sums
// only the second holds, the rest being any of rho, rho + 1, ...
//
// The reciprocal sums are exact integers over a scale per group. After the
// groups of the primes above p, a rest's denominator has no prime factor
// above p, and it divides the lcm of b and the parts taken, whose largest
// primes are all above p: so it divides the lcm of the p-smooth parts of b
// and of the parts whose largest prime is at least p, which also covers the
// group's own parts. That lcm is the group's scale (for T = 1 below 2^42 at
// n = 1000 and 2^58 at 2000 with the cuts, 2^69 without), and at the group's end a
// survivor, whose rest has lost p, is carried to the next scale exactly.
// Adding a part is one addition of scale/part, and a numerator never
// exceeds C + 1/2 times its scale before the test drops it (for whole
// sums, the scale itself: a sum modulo it is taken without passing it);
// numerators are 64-bit while every such bound stays below 2^63 and
// 128-bit beyond, and every bound is checked against 2^126 when the plan
// is made.
#pragma once

#include "Arithmetic.h"

#include "quorvel/count/SequenceCount.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

// The goal of one plan: the reciprocal sum a/b, or any whole number, and
// the parts allowed.
struct PlanGoal {
  bool Whole = false;
  std::uint64_t Numerator = 1;
  std::uint64_t Denominator = 1;
  bool OddParts = false;
  // Every part a multiple of Divisor; above 1, the plan has no table.
  std::int32_t Divisor = 1;

  // The part rules, here alone: whether they allow the part X, whether
  // they allow any part at all (no odd part is a multiple of an even
  // Divisor), and a step such that every allowed part above the least one
  // is that one plus a multiple of it (the bound on distinct parts runs
  // through these).
  bool Allows(std::int32_t X) const { return X % Divisor == 0 && (!OddParts || X % 2 != 0); }
  bool AllowsAnyPart() const { return !OddParts || Divisor % 2 != 0; }
  std::size_t PartStep() const { return OddParts ? 2 : 1; }
};

// The plan: which parts, in which groups and levels, over which scales.

struct LevelPlan {
  std::int32_t Exponent = 0;
  std::vector<std::int32_t> Parts;
};

struct GroupPlan {
  std::int32_t Prime = 0;
  UInt128 Scale = 0;
  // The most a numerator of the group may reach: C * Scale, and for whole
  // sums (C = 1) the modulus of their numerators.
  UInt128 Ceiling = 0;
  std::vector<LevelPlan> Levels;
  // The primes of Scale with their exponents, for the denominator cut.
  std::vector<std::int32_t> ScalePrimes;
  std::vector<std::int32_t> ScaleExponents;
};

struct Plan {
  std::int32_t Top = 0;
  bool Strict = false;
  PlanGoal Goal;
  // No partition of any n up to Top reaches the goal.
  bool Impossible = false;
  // C = ceil(T), 1 for whole sums.
  std::uint64_t CeilingFactor = 1;
  // The empty multiset's numerator at the first scale.
  UInt128 Start = 0;
  // Whether the completion reads the table; without it, a state is complete
  // when its rest is 0.
  bool UsesTable = true;
  // The part 1 is in the table: the goal is above 1 or whole, so that the
  // part 1 can stand beside others.
  bool PartOne = false;
  // The goal is exactly 1 and allows the part 1: the part 1 is then in one
  // partition only, 1 = 1 of n = 1, which is counted apart from the sweep
  // and the table, so that the part 1 weakens no cut there.
  bool LoneOne = false;
  // The smallest part allowed.
  std::int32_t LeastPart = 2;
  // The largest rest the table is read for, times SmoothScale: floor(T *
  // SmoothScale), or SmoothScale - 1 for whole sums, whose rows wrap.
  UInt128 RowTop = 0;
  // Whether parts and states that cannot reach 1 are left out early; only
  // the drop after each level is needed for exact counts.
  bool Cuts = true;
  // Largest prime first; only groups with parts, or whose prime can be in a
  // denominator, are present.
  std::vector<GroupPlan> Groups;
  // 2^a * 3^b, the scale of the 3-smooth table, and its parts.
  UInt128 SmoothScale = 1;
  std::vector<std::int32_t> SmoothParts;
  // The largest numerator bound of any group and of the completion.
  UInt128 LargestCeiling = 1;
  // For the table of a stage (StagePlan::Table): the least sum of each of
  // its rows (FirstSumsOfRows), which both the estimate of its bytes and
  // the table itself read, found once.
  std::vector<std::size_t> RowFirstSums;
};

// The plan for largest sum Top, each level's parts in Order; Cuts leaves
// out early what cannot reach the goal. Raises quorvel::Error when a bound
// outgrows 126 bits.
Plan MakePlan(std::int32_t Top, bool Strict, bool Cuts, const PlanGoal& Goal = {},
              PartOrder Order = PartOrder::LargestFirst);

} // namespace quorvel::detail::sequence
