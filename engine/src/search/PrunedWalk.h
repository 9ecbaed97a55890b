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
// Fractions are exact: 128-bit while the common denominator fits, and in
// arbitrary precision below a node where it does not. The denominator is
// kept factored, which makes the cancellation cheap: after subtracting 1/x
// only primes whose exponent in D equals that in x can cancel.
#pragma once

#include "PrunedFraction.h"
#include "PrunedTables.h"

#include "quorvel/IntegerRoutines.h"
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
std::int32_t ResidueToCancel(const Remainder<Number>& R, std::int32_t Prime,
                             const PrunedTables& Tables) {
  const auto P = static_cast<std::uint32_t>(Prime);
  const std::uint32_t Rest = ModSmall(R.D, P * P) / P;
  return static_cast<std::int32_t>(
      ModSmall(R.N, P) *
      static_cast<std::uint32_t>(Tables.Inverse(Prime, static_cast<std::int32_t>(Rest))) % P);
}

// Whether no partition of S into parts no larger than A has reciprocal sum
// R (S >= 1, R > 0).
template <typename Number>
bool Hopeless(std::int32_t S, std::int32_t A, const Remainder<Number>& R,
              const PrunedTables& Tables) {
  if (Tables.SettledExactly(S, A)) {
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
  PendingPowers(const Remainder<Number>& R, std::int32_t A, std::int32_t FirstAsked,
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
// Advance and Decomposition return whether the walk goes on.
class PrunedWalker {
public:
  // Which denominators the fast path holds; only tests lower it, to send
  // the search through its arbitrary-precision path.
  explicit PrunedWalker(UInt128 Guard = std::numeric_limits<UInt128>::max()) : FastGuard(Guard) {}

  void Prepare(std::int32_t Target) { Tables = std::make_unique<PrunedTables>(Target); }

  template <typename Run>
  void Walk(PartitionState& State, std::int32_t Largest, std::int32_t M, Run& Control) {
    const PartitionCounts& P = Tables->Counts();
    std::int32_t* const Parts = State.Parts.data();
    if (!Control.Continues()) {
      // Past the limit the exhaustive run sees only (M) of each candidate.
      Parts[1] = M;
      if (Largest == 2 && M == 2)
        Control.Decomposition(State, 1);
      else
        Control.Advance(1);
      return;
    }
    const std::int32_t A = M < Largest ? M : Largest;
    // The partitions whose first part exceeds the candidate come first.
    if (!Control.Advance(P(M, M) - P(M, A)))
      return;
    Remainder<UInt128> Root;
    Root.N = static_cast<UInt128>(Largest - 1);
    Root.D = static_cast<UInt128>(Largest);
    Root.Key = Tables->KeyOfOne() - Tables->KeyOf(Largest);
    Root.Factors = Tables->FactorsOf(Largest);
    if (Largest == 1 || Hopeless(M, A, Root, *Tables)) {
      Control.Advance(P(M, A));
      return;
    }
    Visit(State, 1, M, A, Root, Control);
  }

  // The events of the node below the first Depth - 1 parts in State.Parts,
  // which leave S to fill with parts up to A and the reciprocal R: what
  // Walk reports for that node, for a run that took the node as a task of
  // its own (see TakesSubtree under Enter).
  template <typename Run>
  bool WalkSubtree(PartitionState& State, std::int32_t Depth, std::int32_t S, std::int32_t A,
                   const Remainder<UInt128>& R, Run& Control) {
    return Visit(State, Depth, S, A, R, Control);
  }

private:
  template <typename Number, typename Run>
  bool Visit(PartitionState& State, std::int32_t Depth, std::int32_t S, std::int32_t A,
             const Remainder<Number>& R, Run& Control) {
    const PartitionCounts& P = Tables->Counts();
    std::int32_t* const Parts = State.Parts.data();
    // Every node passed Hopeless, so R >= 1/S nearly and both bounds stay
    // within S: the conversions cannot overflow.
    const double Value = ToDouble(R.N) / ToDouble(R.D);
    const auto FromReciprocal = static_cast<std::int32_t>(JustBelowOne / Value);
    const auto FromSquare = static_cast<std::int32_t>(std::sqrt(S / Value) * JustBelowOne);
    std::int32_t Lowest = FromReciprocal > FromSquare ? FromReciprocal : FromSquare;
    if (Lowest < 1)
      Lowest = 1;
    // A part below a prime power p^e of D is not divisible by it, so p^e
    // would stay in the denominator, larger than every later part.
    for (int K = 0; K < R.Factors.Count; ++K)
      if (R.Factors.Item[static_cast<std::size_t>(K)].Power > Lowest)
        Lowest = R.Factors.Item[static_cast<std::size_t>(K)].Power;
    // A node within the table's bounds has every child within them.
    const bool Settled = Tables->SettledExactly(S, A);
    // The child S, if there is one, is settled without asking.
    PendingPowers Pending(R, A, A == S ? A - 1 : A, *Tables, Settled);
    // Children above Cursor are accounted for.
    std::int32_t Cursor = A;
    Remainder<Number> Child;
    for (std::int32_t X = A; X >= Lowest && X > A - PrefetchAhead; --X)
      PrefetchChild(S, X, R.Key);
    for (std::int32_t X = A; X >= Lowest; --X) {
      if (X - PrefetchAhead >= Lowest)
        PrefetchChild(S, X - PrefetchAhead, R.Key);
      if (X == S) {
        // The last part: the prefix with X is one partition.
        Parts[Depth] = X;
        const bool Exact = R.N == 1 && R.D == static_cast<std::uint32_t>(S);
        if (!(Exact ? Control.Decomposition(State, Depth) : Control.Advance(1)))
          return false;
        Cursor = X - 1;
        continue;
      }
      const std::int32_t Rest = S - X;
      const std::int32_t Next = X < Rest ? X : Rest;
      if (!Pending.StepToChildLeavesRoom(X, Rest, Next, *Tables))
        continue;
      // The key of R - 1/X is known before the fraction itself, and a
      // settled rest without a completion needs no more work.
      if (Tables->SettledExactly(Rest, Next) &&
          Tables->LeastLargestPart(Rest, R.Key - Tables->KeyOf(X)) > Next)
        continue;
      const ChildKind Kind =
          SubtractReciprocal(R, X, Tables->FactorsOf(X), Tables->KeyOf(X), FastGuard, Child);
      if (Kind == ChildKind::Closed)
        continue;
      if (Kind == ChildKind::Overflow) {
        if constexpr (std::is_same_v<Number, UInt128>) {
          Entering(Control, Depth, S, X, Lowest, R);
          if (!VisitExactly(State, Depth, X, Rest, Next, R, Cursor, Control))
            return false;
          if (Ceded(Control, Depth))
            return true;
          continue;
        }
      }
      if (Hopeless(Rest, Next, Child, *Tables))
        continue;
      Entering(Control, Depth, S, X, Lowest, R);
      if (!Enter(State, Depth, X, Rest, Next, Child, Cursor, Control))
        return false;
      if (Ceded(Control, Depth))
        return true;
    }
    return Control.Advance(P(S, Cursor));
  }

  // A run on several threads learns which child each level is in, and may
  // give away the children of a level after the one it is in (see
  // TaskRecorder::TryCede): once that child is done, Ceded ends the level, as
  // the rest of its events belong to a task of their own, the node
  // (S, X - 1, R) at the same depth.
  template <typename Number, typename Run>
  static void Entering(Run& Control, std::int32_t Depth, std::int32_t S, std::int32_t X,
                       std::int32_t Lowest, const Remainder<Number>& R) {
    if constexpr (requires { Control.Entering(Depth, S, X, Lowest, R); })
      Control.Entering(Depth, S, X, Lowest, R);
  }
  template <typename Run> static bool Ceded(Run& Control, std::int32_t Depth) {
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
  template <typename Run>
  [[gnu::noinline, gnu::cold]] bool
  VisitExactly(PartitionState& State, std::int32_t Depth, std::int32_t X, std::int32_t Rest,
               std::int32_t Next, const Remainder<UInt128>& R, std::int32_t& Cursor, Run& Control) {
    Remainder<mpz_class> Big;
    Big.N = ToBig(R.N);
    Big.D = ToBig(R.D);
    Big.Key = R.Key;
    Big.Factors = R.Factors;
    Remainder<mpz_class> Child;
    if (SubtractReciprocal(Big, X, Tables->FactorsOf(X), Tables->KeyOf(X), FastGuard, Child) ==
            ChildKind::Closed ||
        Hopeless(Rest, Next, Child, *Tables))
      return true;
    return Enter(State, Depth, X, Rest, Next, Child, Cursor, Control);
  }

  // Enters the child X (Rest left, parts up to Next) after counting the cut
  // children between it and Cursor; the children down to X are then
  // accounted for.
  template <typename Number, typename Run>
  bool Enter(PartitionState& State, std::int32_t Depth, std::int32_t X, std::int32_t Rest,
             std::int32_t Next, const Remainder<Number>& Child, std::int32_t& Cursor,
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
    if (!Visit(State, Depth + 1, Rest, Next, Child, Control))
      return false;
    Cursor = X - 1;
    return true;
  }

  UInt128 FastGuard;
  std::unique_ptr<PrunedTables> Tables;
};

} // namespace quorvel::detail
