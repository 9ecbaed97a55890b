// The pruned way of producing a run's partitions: a depth-first search over
// prefixes that visits only what can still end in a decomposition and counts
// everything else it passes over, so that the run sees the same
// decompositions in the same order and the same number of partitions as the
// exhaustive enumeration, thousands of times faster.
//
// A node is a prefix of the partition of the remainder: it leaves a sum S to
// fill with parts no larger than A, and a reciprocal R = N/D (lowest terms)
// to reach. Its children are the next part x from min(A, S) down to 1, in
// the order of the exhaustive enumeration; the subtree of x holds
// P(S - x, x) partitions, and the children x <= c together P(S, c), so every
// run of children that is cut is counted with one subtraction.
//
// A child is cut when no completion can exist:
// - 1/x > R, or x^2 < S/R (every part y <= x has 1/y >= y/x^2, so the whole
//   rest gives at least S/x^2); both hold for every smaller x as well.
// - R' = R - 1/x < k^2/S' with k = ceil(S'/A') the fewest parts the rest
//   needs (Cauchy-Schwarz), or R' > S'/L^2 with L = ceil(1/R') the smallest
//   part the rest can use (1/y <= y/L^2 for y >= L).
// - p-adically: each prime power p^e exactly dividing D' must divide a later
//   part, since otherwise the denominator of the later parts' reciprocal sum
//   has fewer factors p. So p^e <= A', and, because a part divisible by
//   several such prime powers is at least their sum, the prime powers of D'
//   add up to at most S'.
// - For a prime p with p^2 > A', the later parts divisible by p are j*p with
//   j < p, and their reciprocals (1/p)(sum c_j/j) must cancel the p in D':
//   sum c_j/j = t (mod p) with t fixed by R'. The least sum of parts that
//   achieves a residue is tabled per (p, largest j); parts for two such
//   primes are disjoint (p*q > A'), so their least sums add up.
// - Settled exactly, when S' or A' is small (S' <= 60 or A' <= 16 from
//   Target 240 on, S' <= 50 or A' <= 12 from 150, S' <= 30 or A' <= 10
//   below; never above Target): a table built once per run
//   holds every partition into parts of at least 2 with reciprocal sum
//   below 1 whose sum or largest part is within those bounds (a largest
//   part a leaves room for fewer than a parts, so they are finitely many),
//   as its sum and the key of its reciprocal sum (R * L modulo 2^64, L the
//   least common multiple of 1 .. Target) with the least largest part among
//   the partitions that share both. A completion of the child is such a
//   partition (R' < 1, so it has no part 1) of sum S', key that of R' and
//   largest part at most A'; the child is cut only when the table has no
//   entry for S' and that key, or its part exceeds A'. Different sums that
//   share a key, or an entry of the table, share the least of their parts,
//   which lets through more, never less.
//
// The family of questions. A target T = a/b other than 1 starts each
// candidate q from R = T - 1/q, and R may be 1 or more: parts 1 are then
// possible, and a node whose parts can only be 1 is the one partition of S
// ones, which reaches R exactly when R = S. Every cut above holds for any
// R, with one exception: the table of small rests holds partitions into
// parts of at least 2 with reciprocal sum below 1, so it settles a rest
// only while R < 1 (then no completion has a part 1); above, the p-adic
// cuts take its place.
// - Any whole number: R is kept modulo 1, the rest still to reach some
//   whole number, 0 <= R < 1, and subtracting 1/x adds 1 where it would go
//   below 0. The denominator of every completion's reciprocal sum R + j
//   is that of R, so the p-adic cuts hold as they are, and so does the
//   residue a large prime's multiples must bring (R + j and R agree modulo
//   p in the p-adic sense). The bounds on the size of R do not apply (j is
//   free, and S ones reach any j up to S), nor does the table, whose rests
//   have no part 1.
// - A unit fraction 1/k: R = 1 - s, s the reciprocal sum so far, is the
//   rest for k = 1 and bounds the rest 1/k - s for every k from above, so
//   the cuts that need the rest small enough hold (1/x > R, x^2 < S/R,
//   Cauchy-Schwarz). Every part is at least k, and so k is at most A: a
//   prime power p^e of the denominator above A divides no later part and
//   cannot divide k either, so it is cut as before. The other p-adic cuts
//   assume that only later parts can cancel p^e, which fails when p^e
//   divides k, and the cut for R too large assumes k = 1: both are left
//   off. The table settles a small rest by asking it for each k that can
//   be at most the smallest part (k <= A, k <= S/fewest with fewest =
//   ceil(S/A) the fewest parts) and leaves 1/k - s >= fewest^2/S.
// - Odd parts: even children are passed over (counted, never entered).
//   For a target with odd denominator, 1/m = m (mod 8) 2-adically for odd
//   m (m^2 = 1 mod 8), so the reciprocal sum of odd parts is n (mod 8):
//   a target not congruent to n, or with an even denominator, has no
//   member, and each candidate is counted at once.
// - The parts' gcd is tested by the run on each decomposition, since
//   later parts can always bring it to 1.
//
// Fractions are exact: 128-bit while the common denominator fits, and in
// arbitrary precision below a node where it does not. The denominator is
// kept factored, which makes the cancellation cheap: after subtracting 1/x
// only primes whose exponent in D equals that in x can cancel.
#pragma once

#include "MemberTest.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"

#include "quorvel/IntegerRoutines.h"
#include "quorvel/Question.h"
#include "quorvel/search/Partition.h"
#include "quorvel/search/PartitionCounts.h"
#include "quorvel/search/WideCount.h"

#include <gmpxx.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace quorvel::detail {

// Margins for the bounds taken in floating point: a double quotient of the
// exact values is within a few units in the last place, far inside them.
constexpr double JustBelowOne = 1 - 1e-9;
constexpr double JustAboveOne = 1 + 1e-9;

// For a prime p exactly dividing D once: the residue t modulo p that the
// sum of c_j/j over the later parts j*p must reach, from R = N/(p*D'') as
// t = N/D'' (mod p).
template <typename Number>
std::int32_t ResidueToCancel(const ReciprocalRest<Number>& R, std::int32_t Prime,
                             const PrunedTables& Tables) {
  const auto P = static_cast<std::uint32_t>(Prime);
  const std::uint32_t Rest = ModSmall(R.D, P * P) / P;
  return static_cast<std::int32_t>(
      ModSmall(R.N, P) *
      static_cast<std::uint32_t>(Tables.Inverse(Prime, static_cast<std::int32_t>(Rest))) % P);
}

// What a walk is for, fixed at compile time so that the window's question
// runs the code it always ran: the form of the target, the odd rule, and
// whether a rest can reach 1 or more (an exact target above 1). Only then,
// or towards a whole number, can parts 1 occur: a rest below 1 has none.
template <Target::Form TheKind, bool TheOdd, bool TheLarge = false> struct WalkRule {
  static constexpr Target::Form Kind = TheKind;
  static constexpr bool Odd = TheOdd;
  static constexpr bool Large = TheKind == Target::Form::Exact && TheLarge;
  static constexpr bool Ones = Large || TheKind == Target::Form::Whole;
};

// Whether the table of small rests may settle the rest R (below 1, towards
// one exact target).
template <typename Rule, typename Number> bool TableApplies(const ReciprocalRest<Number>& R) {
  if constexpr (Rule::Kind != Target::Form::Exact)
    return false;
  else if constexpr (Rule::Large)
    return R.N < R.D;
  else
    return true;
}

inline bool EqualsSmall(UInt128 X, std::uint64_t Value) {
  return X == Value;
}
inline bool EqualsSmall(const mpz_class& X, std::uint64_t Value) {
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  return mpz_cmp_ui(X.get_mpz_t(), static_cast<unsigned long>(Value)) == 0;
}

// Whether the last part S completes the rest R.
template <Target::Form Kind, typename Number>
bool LastPartReaches(const ReciprocalRest<Number>& R, std::int32_t S) {
  if constexpr (Kind == Target::Form::Exact) {
    return R.N == 1 && R.D == static_cast<std::uint32_t>(S);
  } else if constexpr (Kind == Target::Form::Whole) {
    // R - 1/S lies in (-1, 1): a whole number only at 0.
    return S == 1 ? EqualsSmall(R.N, 0) : R.N == 1 && R.D == static_cast<std::uint32_t>(S);
  } else {
    // s + 1/S = 1/k with s = 1 - R: k is found in floating point and then
    // checked exactly, R = 1 + 1/S - 1/k, with k <= S as every part is at
    // least k.
    const double Sum = 1 - ToDouble(R.N) / ToDouble(R.D) + 1.0 / S;
    const double Reciprocal = 1 / Sum;
    const auto K = static_cast<std::int64_t>(std::llround(Reciprocal));
    if (K < 1 || K > S ||
        std::fabs(Reciprocal - static_cast<double>(K)) > 1e-6 * static_cast<double>(K))
      return false;
    const auto Part = static_cast<std::uint64_t>(S);
    const auto Unit = static_cast<std::uint64_t>(K);
    const std::uint64_t Top = Unit * Part + Unit - Part;
    const std::uint64_t Bottom = Unit * Part;
    const std::uint64_t Common = GcdOf(Top, Bottom);
    return EqualsSmall(R.N, Top / Common) && EqualsSmall(R.D, Bottom / Common);
  }
}

// Whether S ones complete the rest R.
template <Target::Form Kind, typename Number>
bool OnesReach(const ReciprocalRest<Number>& R, std::int32_t S) {
  if constexpr (Kind == Target::Form::Exact)
    return EqualsSmall(R.D, 1) && EqualsSmall(R.N, static_cast<std::uint64_t>(S));
  else if constexpr (Kind == Target::Form::Whole)
    return EqualsSmall(R.N, 0);
  else
    return false; // s > 0 before them, so s + S passes every unit fraction
}

// For a unit target, a rest S, A within the table's bounds: whether the
// table has a completion for some k, the rest then being 1/k - s with
// s = 1 - R. Value is R in floating point, Fewest = ceil(S/A) the fewest
// parts the rest needs.
template <typename Number>
bool UnitRestInTable(std::int32_t S, std::int32_t A, const ReciprocalRest<Number>& R, double Value,
                     double Fewest, const PrunedTables& Tables) {
  const double Spent = 1 - Value;
  // k is at most the smallest part, so at most A and at most S/Fewest (at
  // least Fewest parts share S); and 1/k - s >= Fewest^2/S.
  const double Need = Spent + Fewest * Fewest / S * JustBelowOne;
  const double FromNeed = JustAboveOne / Need;
  const double FromParts = S / Fewest * JustAboveOne;
  const double Bound = FromNeed < FromParts ? FromNeed : FromParts;
  const std::int32_t Most = Bound < A ? static_cast<std::int32_t>(Bound) : A;
  // The key of 1/k - s = R - 1 + 1/k.
  const std::uint64_t Base = R.Key - Tables.KeyOfOne();
  for (std::int32_t K = 1; K <= Most; ++K)
    if (Tables.LeastLargestPart(S, Base + Tables.KeyOf(K)) <= A)
      return true;
  return false;
}

// Whether no partition of S into parts no larger than A has reciprocal sum
// R (S >= 1, R > 0), or, for the other forms, reaches the target from R.
template <typename Rule, typename Number>
bool Hopeless(std::int32_t S, std::int32_t A, const ReciprocalRest<Number>& R,
              const PrunedTables& Tables) {
  if constexpr (Rule::Kind == Target::Form::Unit) {
    for (int K = 0; K < R.Factors.Count; ++K)
      if (R.Factors.Item[static_cast<std::size_t>(K)].Power > A)
        return true;
    const double Value = ToDouble(R.N) / ToDouble(R.D);
    const double Fewest = std::ceil(static_cast<double>(S) / A);
    if (Value < Fewest * Fewest / S * JustBelowOne)
      return true;
    return Tables.SettledExactly(S, A) && !UnitRestInTable(S, A, R, Value, Fewest, Tables);
  }
  if (TableApplies<Rule>(R) && Tables.SettledExactly(S, A)) {
    // A prime power above A cannot be cancelled (below); a cheap test that
    // spares the table most of the hopeless rests.
    for (int K = 0; K < R.Factors.Count; ++K)
      if (R.Factors.Item[static_cast<std::size_t>(K)].Power > A)
        return true;
    // A completion is a partition of S into parts of at most A, each at
    // least 2 as R < 1, whose reciprocals add up to R: the table holds its
    // sum and key with a largest part of at most A.
    if (Tables.LeastLargestPart(S, R.Key) > A)
      return true;
    // A rest let through by keys that meet still meets the bounds below,
    // on which Visit relies.
  } else {
    std::int32_t PowerSum = 0;
    std::int32_t LargePrimeSum = 0;
    for (int K = 0; K < R.Factors.Count; ++K) {
      const PrimePower& Entry = R.Factors.Item[static_cast<std::size_t>(K)];
      if (Entry.Power > A)
        return true;
      PowerSum += Entry.Power;
      if (PowerSum > S)
        return true;
      if (Entry.Prime * Entry.Prime > A) {
        // Exponent 1 here, as p^2 > A would have been cut above.
        LargePrimeSum += Entry.Prime * Tables.LeastSum(Entry.Prime, A / Entry.Prime,
                                                       ResidueToCancel(R, Entry.Prime, Tables));
        if (LargePrimeSum > S)
          return true;
      }
    }
  }
  if constexpr (Rule::Kind == Target::Form::Whole)
    return false;
  const double Value = ToDouble(R.N) / ToDouble(R.D);
  const double Fewest = std::ceil(static_cast<double>(S) / A);
  if (Value < Fewest * Fewest / S * JustBelowOne)
    return true;
  const double Smallest = std::ceil(JustBelowOne / Value);
  return Value > S / (Smallest * Smallest) * JustAboveOne;
}

// The prime powers of a node's denominator D, as its children see them. A
// child X that is not divisible by p^e leaves p^e in the denominator
// unchanged, so the later parts, of sum Rest, must make room for it; and
// for a prime with p^2 > A, subtracting 1/X leaves the residue that the
// multiples of p must cancel unchanged as well, so the least sum of those
// multiples is known before the child's fraction is computed.
struct PendingPowers {
  struct Entry {
    std::int32_t Power;
    std::int32_t LargePrime; // 0 unless p^2 > A
    std::int32_t Residue;
    // The largest multiple of Power not above the child asked next: the
    // children come in descending order, so divisibility is one comparison.
    std::int32_t Multiple;
  };
  int Count = 0;
  std::array<Entry, MostPrimesOfADenominator> Item;

  // Nothing is tracked for a node whose children the table settles: it
  // needs no other test.
  template <typename Number>
  PendingPowers(const ReciprocalRest<Number>& R, std::int32_t A, std::int32_t FirstAsked,
                const PrunedTables& Tables, bool Settled) {
    for (int K = 0; !Settled && K < R.Factors.Count; ++K) {
      const PrimePower& Factor = R.Factors.Item[static_cast<std::size_t>(K)];
      Entry& E = Item[static_cast<std::size_t>(Count++)];
      E.Power = Factor.Power;
      E.LargePrime = 0;
      E.Residue = 0;
      E.Multiple = FirstAsked / E.Power * E.Power;
      if (Factor.Prime * Factor.Prime > A && Factor.Exponent == 1) {
        E.LargePrime = Factor.Prime;
        E.Residue = ResidueToCancel(R, Factor.Prime, Tables);
      }
    }
  }

  // Steps past the child X (a pending power that X is a multiple of moves
  // on to its next lower multiple) and returns whether X can still make
  // room for what it leaves pending; Next = min(X, Rest) is the child's
  // largest allowed part. Called for every child in descending order, none
  // skipped.
  bool StepToChildLeavesRoom(std::int32_t X, std::int32_t Rest, std::int32_t Next,
                             const PrunedTables& Tables) {
    std::int32_t Powers = 0;
    std::int32_t Multiples = 0;
    for (int K = 0; K < Count; ++K) {
      Entry& E = Item[static_cast<std::size_t>(K)];
      if (X == E.Multiple) {
        E.Multiple -= E.Power;
        continue;
      }
      Powers += E.Power;
      if (E.LargePrime == 0)
        continue;
      if (E.LargePrime > Next)
        Multiples = Rest + 1; // no later part can be a multiple of it
      else
        Multiples += E.LargePrime * Tables.LeastSum(E.LargePrime, Next / E.LargePrime, E.Residue);
    }
    return Powers <= Rest && Multiples <= Rest;
  }
};

// Produces the partitions of each remainder for the run, through
//   Run.Advance(Count)   Count more partitions, none a decomposition;
//   Run.Decomposition(State, Count)  one more partition, the decomposition
//                        Parts[1] .. Parts[Count] of State;
//   Run.Continues()      false once the run has ended the walk (a stop,
//                        or the limit on decompositions passed).
// Advance and Decomposition return whether the walk goes on. A
// decomposition reaches the question's target with parts that meet its odd
// rule; the run tests the gcd rule itself.
class PrunedWalker {
public:
  // Which denominators the fast path holds; only tests lower it, to send
  // the search through its arbitrary-precision path.
  explicit PrunedWalker(UInt128 Guard = std::numeric_limits<UInt128>::max()) : FastGuard(Guard) {}

  void Prepare(std::int32_t Target) { Prepare(Target, Question{}); }

  void Prepare(std::int32_t Target, const Question& Asked) {
    Tables = std::make_unique<PrunedTables>(Target);
    Form = Asked.Goal.Kind;
    OddParts = Asked.OddParts;
    LargeTarget = Form == Target::Form::Exact && Asked.Goal.Numerator > Asked.Goal.Denominator;
    Member = MemberTest(Asked);
    NoMembers = false;
    // Whole and unit targets start from 1: R = 1 - 1/q is the rest towards
    // 1, and, modulo 1, towards every whole number.
    Goal = ReciprocalRest<UInt128>{};
    Goal.N = 1;
    Goal.D = 1;
    Goal.Key = Tables->KeyOfOne();
    Goal.Factors.Count = 0;
    if (Form != Target::Form::Exact)
      return;
    const std::uint64_t Top = Asked.Goal.Numerator;
    const std::uint64_t Bottom = Asked.Goal.Denominator;
    // Every reciprocal sum of parts up to Target has a denominator that
    // divides L = lcm(1 .. Target): a denominator with a prime power above
    // Target is never reached.
    std::uint64_t Rest = Bottom;
    for (std::int32_t Prime = 2; Prime <= Target && Rest > 1; ++Prime) {
      if (Rest % static_cast<std::uint64_t>(Prime) != 0 ||
          !IsPrime(static_cast<std::uint32_t>(Prime)))
        continue;
      PrimePower Entry{Prime, 0, 1};
      while (Rest % static_cast<std::uint64_t>(Prime) == 0) {
        Rest /= static_cast<std::uint64_t>(Prime);
        ++Entry.Exponent;
        if (Entry.Power > Target / Prime) {
          NoMembers = true;
          return;
        }
        Entry.Power *= Prime;
      }
      // At most 15 distinct primes divide a number below 2^63.
      Goal.Factors.Item[static_cast<std::size_t>(Goal.Factors.Count++)] = Entry;
    }
    if (Rest > 1) {
      NoMembers = true;
      return;
    }
    // Odd parts: their reciprocal sum is n modulo 8 (see above), and its
    // denominator is odd.
    if (OddParts &&
        (Bottom % 2 == 0 || (Top - static_cast<std::uint64_t>(Target) * Bottom) % 8 != 0)) {
      NoMembers = true;
      return;
    }
    Goal.N = Top;
    Goal.D = Bottom;
    Goal.Key = Top * Tables->KeyOfReciprocal(Bottom);
  }

  template <typename Run>
  void Walk(PartitionState& State, std::int32_t Largest, std::int32_t M, Run& Control) {
    const PartitionCounts& P = Tables->Counts();
    std::int32_t* const Parts = State.Parts.data();
    if (!Control.Continues()) {
      // Past the limit the exhaustive run sees only (M) of each candidate.
      Parts[1] = M;
      if (M <= Largest && Member.Matches(Largest, Parts + 1, 1))
        Control.Decomposition(State, 1);
      else
        Control.Advance(1);
      return;
    }
    const std::int32_t A = M < Largest ? M : Largest;
    // The partitions whose first part exceeds the candidate come first.
    if (!Control.Advance(P(M, M) - P(M, A)))
      return;
    if (NoMembers) {
      Control.Advance(P(M, A));
      return;
    }
    WithRule([&](auto Rule) {
      using Chosen = decltype(Rule);
      ReciprocalRest<UInt128> Root;
      const ChildKind Kind = SubtractReciprocal<Chosen::Kind == Target::Form::Whole, Chosen::Ones>(
          Goal, Largest, Tables->FactorsOf(Largest), Tables->KeyOf(Largest),
          std::numeric_limits<UInt128>::max(), Root, Tables->KeyOfOne());
      if (Kind != ChildKind::Open || Hopeless<Chosen>(M, A, Root, *Tables)) {
        Control.Advance(P(M, A));
        return true;
      }
      return Visit<Chosen>(State, 1, M, A, Root, Control);
    });
  }

  // The events of the node below the first Depth - 1 parts in State.Parts,
  // which leave S to fill with parts up to A and the reciprocal R: what
  // Walk reports for that node, for a run that took the node as a task of
  // its own (see TakesSubtree under Enter).
  template <typename Run>
  bool WalkSubtree(PartitionState& State, std::int32_t Depth, std::int32_t S, std::int32_t A,
                   const ReciprocalRest<UInt128>& R, Run& Control) {
    return WithRule(
        [&](auto Rule) { return Visit<decltype(Rule)>(State, Depth, S, A, R, Control); });
  }

private:
  // Calls Body with the WalkRule of the question prepared.
  template <typename Body> bool WithRule(Body&& Do) {
    switch (Form) {
    case Target::Form::Whole:
      return OddParts ? Do(WalkRule<Target::Form::Whole, true>{})
                      : Do(WalkRule<Target::Form::Whole, false>{});
    case Target::Form::Unit:
      return OddParts ? Do(WalkRule<Target::Form::Unit, true>{})
                      : Do(WalkRule<Target::Form::Unit, false>{});
    case Target::Form::Exact:
      break;
    }
    if (LargeTarget)
      return OddParts ? Do(WalkRule<Target::Form::Exact, true, true>{})
                      : Do(WalkRule<Target::Form::Exact, false, true>{});
    return OddParts ? Do(WalkRule<Target::Form::Exact, true>{})
                    : Do(WalkRule<Target::Form::Exact, false>{});
  }

  template <typename Rule, typename Number, typename Run>
  bool Visit(PartitionState& State, std::int32_t Depth, std::int32_t S, std::int32_t A,
             const ReciprocalRest<Number>& R, Run& Control) {
    constexpr Target::Form Kind = Rule::Kind;
    const PartitionCounts& P = Tables->Counts();
    std::int32_t* const Parts = State.Parts.data();
    if constexpr (Rule::Ones) {
      if (A == 1) {
        // Only ones are left: one partition. (A rest below 1 towards an
        // exact target never gets here: Hopeless cuts it, as S ones give S.)
        if (!OnesReach<Kind>(R, S))
          return Control.Advance(1);
        for (std::int32_t K = 0; K < S; ++K)
          Parts[Depth + K] = 1;
        return Control.Decomposition(State, Depth + S - 1);
      }
    }
    std::int32_t Lowest = 1;
    if constexpr (Kind != Target::Form::Whole) {
      // Every node passed Hopeless, so R >= 1/S nearly and both bounds stay
      // within S: the conversions cannot overflow.
      const double Value = ToDouble(R.N) / ToDouble(R.D);
      const auto FromReciprocal = static_cast<std::int32_t>(JustBelowOne / Value);
      const auto FromSquare = static_cast<std::int32_t>(std::sqrt(S / Value) * JustBelowOne);
      Lowest = FromReciprocal > FromSquare ? FromReciprocal : FromSquare;
      if (Lowest < 1)
        Lowest = 1;
    }
    // A part below a prime power p^e of D is not divisible by it, so p^e
    // would stay in the denominator, larger than every later part.
    for (int K = 0; K < R.Factors.Count; ++K)
      if (R.Factors.Item[static_cast<std::size_t>(K)].Power > Lowest)
        Lowest = R.Factors.Item[static_cast<std::size_t>(K)].Power;
    // The table settles only rests below 1 towards one exact target.
    const bool UseTable = TableApplies<Rule>(R);
    // A node within the table's bounds has every child within them.
    const bool Settled = UseTable && Tables->SettledExactly(S, A);
    // The child S, if there is one, is settled without asking. The sums of
    // pending prime powers do not bound a unit target's rest (a power may
    // divide k instead), so nothing is tracked for it.
    PendingPowers Pending(R, A, A == S ? A - 1 : A, *Tables, Settled || Kind == Target::Form::Unit);
    // Children above Cursor are accounted for.
    std::int32_t Cursor = A;
    ReciprocalRest<Number> Child;
    if (UseTable)
      for (std::int32_t X = A; X >= Lowest && X > A - PrefetchAhead; --X)
        PrefetchChild(S, X, R.Key);
    for (std::int32_t X = A; X >= Lowest; --X) {
      if (UseTable && X - PrefetchAhead >= Lowest)
        PrefetchChild(S, X - PrefetchAhead, R.Key);
      if (X == S) {
        // The last part: the prefix with X is one partition.
        Parts[Depth] = X;
        const bool Reached = (!Rule::Odd || X % 2 != 0) && LastPartReaches<Kind>(R, S);
        if (!(Reached ? Control.Decomposition(State, Depth) : Control.Advance(1)))
          return false;
        Cursor = X - 1;
        continue;
      }
      const std::int32_t Rest = S - X;
      const std::int32_t Next = X < Rest ? X : Rest;
      if (!Pending.StepToChildLeavesRoom(X, Rest, Next, *Tables))
        continue;
      if constexpr (Rule::Odd)
        if (X % 2 == 0)
          continue;
      // The key of R - 1/X is known before the fraction itself, and a
      // settled rest without a completion needs no more work.
      if (UseTable && Tables->SettledExactly(Rest, Next) &&
          Tables->LeastLargestPart(Rest, R.Key - Tables->KeyOf(X)) > Next)
        continue;
      const ChildKind Made = SubtractReciprocal<Kind == Target::Form::Whole, Rule::Ones>(
          R, X, Tables->FactorsOf(X), Tables->KeyOf(X), FastGuard, Child, Tables->KeyOfOne());
      if (Made == ChildKind::Closed)
        continue;
      if (Made == ChildKind::Overflow) {
        if constexpr (std::is_same_v<Number, UInt128>) {
          Entering(Control, Depth, S, X, Lowest, R);
          if (!VisitExactly<Rule>(State, Depth, X, Rest, Next, R, Cursor, Control))
            return false;
          if (RestSplitOff(Control, Depth))
            return true;
          continue;
        }
      }
      if (Hopeless<Rule>(Rest, Next, Child, *Tables))
        continue;
      Entering(Control, Depth, S, X, Lowest, R);
      if (!Enter<Rule>(State, Depth, X, Rest, Next, Child, Cursor, Control))
        return false;
      if (RestSplitOff(Control, Depth))
        return true;
    }
    return Control.Advance(P(S, Cursor));
  }

  // A run on several threads learns which child each level is in, and may
  // split off the children of a level after the one it is in (see
  // TaskRecorder::SplitOffRest): once that child is done, RestSplitOff ends
  // the level, as the rest of its events belong to a task of their own, the
  // node (S, X - 1, R) at the same depth.
  template <typename Number, typename Run>
  static void Entering(Run& Control, std::int32_t Depth, std::int32_t S, std::int32_t X,
                       std::int32_t Lowest, const ReciprocalRest<Number>& R) {
    if constexpr (requires { Control.Entering(Depth, S, X, Lowest, R); })
      Control.Entering(Depth, S, X, Lowest, R);
  }
  template <typename Run> static bool RestSplitOff(Run& Control, std::int32_t Depth) {
    if constexpr (requires { Control.Returned(Depth); })
      return Control.Returned(Depth);
    else
      return false;
  }

  // The table entries of settled children are asked for this many children
  // ahead, so that their wait overlaps the work on the children before.
  static constexpr std::int32_t PrefetchAhead = 8;
  void PrefetchChild(std::int32_t S, std::int32_t X, std::uint64_t Key) const {
    const std::int32_t Rest = S - X;
    if (Rest > 0 && Tables->SettledExactly(Rest, X < Rest ? X : Rest))
      Tables->Prefetch(Rest, Key - Tables->KeyOf(X));
  }

  // The child X of a 128-bit node whose denominator outgrows 128 bits: it
  // and everything below it go on in arbitrary precision. Kept out of line,
  // as it is rare and its big numbers would crowd the fast path.
  template <typename Rule, typename Run>
  [[gnu::noinline, gnu::cold]] bool
  VisitExactly(PartitionState& State, std::int32_t Depth, std::int32_t X, std::int32_t Rest,
               std::int32_t Next, const ReciprocalRest<UInt128>& R, std::int32_t& Cursor,
               Run& Control) {
    ReciprocalRest<mpz_class> Big;
    Big.N = ToBig(R.N);
    Big.D = ToBig(R.D);
    Big.Key = R.Key;
    Big.Factors = R.Factors;
    ReciprocalRest<mpz_class> Child;
    if (SubtractReciprocal<Rule::Kind == Target::Form::Whole, Rule::Ones>(
            Big, X, Tables->FactorsOf(X), Tables->KeyOf(X), FastGuard, Child, Tables->KeyOfOne()) ==
            ChildKind::Closed ||
        Hopeless<Rule>(Rest, Next, Child, *Tables))
      return true;
    return Enter<Rule>(State, Depth, X, Rest, Next, Child, Cursor, Control);
  }

  // Enters the child X (Rest left, parts up to Next) after counting the cut
  // children between it and Cursor; the children down to X are then
  // accounted for.
  template <typename Rule, typename Number, typename Run>
  bool Enter(PartitionState& State, std::int32_t Depth, std::int32_t X, std::int32_t Rest,
             std::int32_t Next, const ReciprocalRest<Number>& Child, std::int32_t& Cursor,
             Run& Control) {
    const PartitionCounts& P = Tables->Counts();
    const std::int32_t S = X + Rest;
    if (!Control.Advance(P(S, Cursor) - P(S, X)))
      return false;
    State.Parts[static_cast<std::size_t>(Depth)] = X;
    // A run that spreads the search over threads may take the subtree as a
    // task of its own, walked later by WalkSubtree; its events then take
    // their place in the run's order there, and the walk goes on here.
    if constexpr (requires { Control.TakesSubtree(State, Depth, Rest, Next, Child); }) {
      if (Control.TakesSubtree(State, Depth, Rest, Next, Child)) {
        Cursor = X - 1;
        return true;
      }
    }
    if (!Visit<Rule>(State, Depth + 1, Rest, Next, Child, Control))
      return false;
    Cursor = X - 1;
    return true;
  }

  UInt128 FastGuard;
  std::unique_ptr<PrunedTables> Tables;
  Target::Form Form = Target::Form::Exact;
  bool OddParts = false;
  bool LargeTarget = false;
  // The rest before the candidate: the target itself, or 1 (see Prepare).
  ReciprocalRest<UInt128> Goal;
  // The question has no member at all for this n.
  bool NoMembers = false;
  MemberTest Member;
};

} // namespace quorvel::detail
