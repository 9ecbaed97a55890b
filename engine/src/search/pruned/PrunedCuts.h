// The cuts of the pruned walk, each with the reason it loses no
// decomposition, and the bookkeeping of the prime powers a node leaves
// pending for its children. The walk itself is PrunedWalk.h.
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
// - For an exact target of at most 3/4 (WalkRule::FewLargeParts), by the size of
//   D': it divides the lcm of the at most m = sqrt(S' R') later parts
//   (Cauchy-Schwarz), so D' <= (S'/m)^m (AM-GM); see
//   LogOfDenominatorBound. The prime powers a child leaves pending stay in
//   its denominator, so they meet that bound before its fraction is made.
//   The later multiples of the large primes of D' are at least the fewest
//   parts that reach each one's residue (tabled beside the least sums),
//   and at most m. A child's own largest prime p, with p^2 above its
//   largest allowed part and p not dividing D, leaves a residue known
//   from the child alone, so both of its tables are asked before its
//   fraction is made. A rest with at most nine parts left (thirteen for
//   odd parts) is settled without walking its children (FewParts.h): one of
//   its parts is a multiple of the largest prime power of D', which bounds
//   the choices.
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
//   divides k; but k < 1/s, since s < 1/k, and more closely k <= 1/(s +
//   fewest^2/S), as the rest 1/k - s of at least fewest parts is at least
//   fewest^2/S (Cauchy-Schwarz). So a prime power p^e of the denominator
//   above that bound divides no k, and the later parts must cancel it as
//   they would for an exact target: the powers' sum, and for p^2 > A the
//   least sum of the multiples of p (their residue is that of R, since
//   1 - 1/k has no p in its denominator), are bounded by S as before.
//   Powers up to the bound are let through, and the cut for R too large
//   assumes k = 1, so it is left off. The table settles a small rest by
//   asking it for each k that can be at most the smallest part (k <= A,
//   k <= S/fewest with fewest the fewest parts) and leaves 1/k - s >=
//   fewest^2/S.
// - Odd parts: even children are passed over (counted, never entered).
//   For a target with odd denominator, 1/m = m (mod 8) 2-adically for odd
//   m (m^2 = 1 mod 8), so the reciprocal sum of odd parts is n (mod 8):
//   a target not congruent to n, or with an even denominator, has no
//   member, and each candidate is counted at once. So 1/k is reached only
//   for odd k = n (mod 8): an even n has no member, and the k tried are
//   n mod 8, n mod 8 + 8, ..., whose rests 1/k - s are at most
//   1/(n mod 8) - s, which Cauchy-Schwarz bounds as it bounds R. Where
//   few such k are left, the walk asks each exact rest 1/k - s of the
//   exact cuts (PrunedWalk.h). The cuts that count later parts take odd
//   ones alone: m odd parts have a sum of m's parity (FewestParts), the
//   smallest part is odd, a large prime's later multiples j p have odd j,
//   and the table of small rests holds odd parts of at least 3 alone.
// - The parts' gcd is tested by the run on each decomposition, since
//   later parts can always bring it to 1.
//
// Fractions are exact: 128-bit while the common denominator fits, and in
// arbitrary precision below a node where it does not. The denominator is
// kept factored, which makes the cancellation cheap: after subtracting 1/x
// only primes whose exponent in D equals that in x can cancel.
#pragma once

#include "PrunedFraction.h"
#include "PrunedTables.h"

#include "../WalkGoal.h"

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

// The most ln D can be for a rest R = N/D that parts of sum S reach with
// at most Most parts: D divides the lcm of the parts, so D is at most their
// product, and m parts of sum S have a product of at most (S/m)^m (AM-GM).
// m ln(S/m) grows with m up to S/e, where it is S/e.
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
// too small for the fewest parts it needs (Cauchy-Schwarz), or too large
// for parts of at least L = ceil(1/R), the next odd number for odd parts
// (1/y <= y/L^2 for y >= L).
template <bool Odd> bool OutsideSizeBounds(std::int32_t S, std::int32_t A, double Value) {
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

// The most a unit target's rest 1/k - s can be, Value = R = 1 - s: R for
// k = 1, or 1/FirstUnitK - s when the question narrows k.
inline double UnitRestBound(double Value, const PrunedTables& Tables) {
  return Tables.FirstUnitK() == 1 ? Value : 1.0 / Tables.FirstUnitK() - (1 - Value);
}

// Whether the table of small rests may settle the rest R (below 1, towards
// one exact target).
template <typename Rule, typename Number> bool TableApplies(const ReciprocalRest<Number>& R) {
  if constexpr (Rule::Kind != Target::Form::Exact)
    return false;
  else if constexpr (Rule::AboveOne)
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

// The largest k a unit rest R = 1 - s (Value in floating point) of sum S
// can still reach with at least Fewest parts: 1/k - s >= Fewest^2/S
// (Cauchy-Schwarz), so k <= 1/(s + Fewest^2/S).
inline double LargestUnitK(std::int32_t S, double Value, double Fewest) {
  return JustAboveOne / (1 - Value + Fewest * Fewest / S * JustBelowOne);
}

// For a unit target, a rest S, A within the table's bounds: whether the
// table has a completion for some k, the rest then being 1/k - s with
// s = 1 - R. Value is R in floating point, Fewest (FewestParts) the fewest
// parts the rest needs.
template <typename Number>
bool UnitRestInTable(std::int32_t S, std::int32_t A, const ReciprocalRest<Number>& R, double Value,
                     double Fewest, const PrunedTables& Tables) {
  // k is at most the smallest part, so at most A and at most S/Fewest (at
  // least Fewest parts share S), and at most LargestUnitK.
  const double FromNeed = LargestUnitK(S, Value, Fewest);
  const double FromParts = S / Fewest * JustAboveOne;
  const double Bound = FromNeed < FromParts ? FromNeed : FromParts;
  const std::int32_t Most = Bound < A ? static_cast<std::int32_t>(Bound) : A;
  // The key of 1/k - s = R - 1 + 1/k.
  const std::uint64_t Base = R.Key - Tables.KeyOfOne();
  for (std::int32_t K = Tables.FirstUnitK(); K <= Most; K += Tables.UnitKStep())
    if (Tables.LeastLargestPart(S, Base + Tables.KeyOf(K)) <= A)
      return true;
  return false;
}

// The room that the prime powers later parts must cancel take in a rest
// of sum S with parts up to A: a part divisible by several of them is at
// least their sum, so the powers add up to at most S, and so do the least
// sums of the multiples of each large prime p (p^2 > A, so its exponent is
// 1 once p^e <= A), as the multiples of different large primes are
// different parts.
struct CancelledPowers {
  std::int32_t PowerSum = 0;
  std::int32_t LargePrimeSum = 0;

  // Adds Entry, a prime power of R's denominator of at most A, and tells
  // whether the powers so far still fit; Residue is the one a large prime's
  // multiples must reach.
  template <typename Number>
  [[gnu::always_inline]] bool Fit(const ReciprocalRest<Number>& R, const PrimePower& Entry,
                                  std::int32_t S, std::int32_t A, const PrunedTables& Tables,
                                  std::int32_t& Residue) {
    PowerSum += Entry.Power;
    if (PowerSum > S)
      return false;
    if (Entry.Prime * Entry.Prime > A) {
      Residue = ResidueToCancel(R, Entry.Prime, Tables);
      LargePrimeSum += Entry.Prime * Tables.LeastSum(Entry.Prime, A / Entry.Prime, Residue);
      if (LargePrimeSum > S)
        return false;
    }
    return true;
  }
};

// Whether no partition of S into parts no larger than A has reciprocal sum
// R (S >= 1, R > 0), or, for the other forms, reaches the target from R.
template <typename Rule, typename Number>
bool Hopeless(std::int32_t S, std::int32_t A, const ReciprocalRest<Number>& R,
              const PrunedTables& Tables) {
  if constexpr (Rule::Kind == Target::Form::Unit) {
    const double Value = ToDouble(R.N) / ToDouble(R.D);
    const double Fewest = FewestParts<Rule::Odd>(S, A);
    // k < 1/s, s = 1 - R the sum so far, and more closely k is at most
    // LargestUnitK: a prime power of D above that cannot divide k, so later
    // parts must cancel it as for an exact target (see "A unit fraction
    // 1/k" above).
    const double MostK = LargestUnitK(S, Value, Fewest);
    CancelledPowers Cancelled;
    for (int K = 0; K < R.Factors.Count; ++K) {
      const PrimePower& Entry = R.Factors.Item[static_cast<std::size_t>(K)];
      if (Entry.Power > A)
        return true;
      // The least k that p^e divides: p^e itself, or for odd parts p^e t
      // with t = n p^e (mod 8), as k = n and (p^e)^2 = 1 (mod 8).
      const std::int32_t LeastK = Tables.UnitKStep() == 8
                                      ? Entry.Power * (Tables.FirstUnitK() * Entry.Power % 8)
                                      : Entry.Power;
      std::int32_t Residue = 0;
      if (LeastK > MostK && !Cancelled.Fit(R, Entry, S, A, Tables, Residue))
        return true;
    }
    if (UnitRestBound(Value, Tables) < Fewest * Fewest / S * JustBelowOne)
      return true;
    return Tables.SettledExactly(S, A) && !UnitRestInTable(S, A, R, Value, Fewest, Tables);
  }
  // ln D, for LogOfDenominatorBound, and the fewest later parts that the
  // large primes of D need; the table settles what it covers without them.
  double LogOfD = -1;
  std::int32_t LargePrimeParts = 0;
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
    CancelledPowers Cancelled;
    LogOfD = 0;
    LargePrimeParts = 0;
    for (int K = 0; K < R.Factors.Count; ++K) {
      const PrimePower& Entry = R.Factors.Item[static_cast<std::size_t>(K)];
      if (Entry.Power > A)
        return true;
      if constexpr (Rule::FewLargeParts)
        LogOfD += Tables.LogOf(Entry.Power);
      std::int32_t Residue = 0;
      if (!Cancelled.Fit(R, Entry, S, A, Tables, Residue))
        return true;
      if constexpr (Rule::FewLargeParts)
        if (Entry.Prime * Entry.Prime > A)
          LargePrimeParts += Tables.LeastCount(Entry.Prime, A / Entry.Prime, Residue);
    }
  }
  if constexpr (Rule::Kind == Target::Form::Whole)
    return false;
  const double Value = ToDouble(R.N) / ToDouble(R.D);
  if (OutsideSizeBounds<Rule::Odd>(S, A, Value))
    return true;
  if constexpr (Rule::FewLargeParts) {
    const std::int32_t Most = MostParts(S, Value);
    if (LogOfD > 0 && LogOfD > LogOfDenominatorBound(S, Most, Tables) * JustAboveOne + 1e-9)
      return true;
    // The multiples of different large primes are different parts (p q > A),
    // and those of p are at least LeastCount many.
    if (LargePrimeParts > Most)
      return true;
  }
  return false;
}

// The prime powers of a node's denominator D, as its children see them. A
// child X that is not divisible by p^e leaves p^e in the denominator
// unchanged, so the later parts, of sum Rest, must make room for it; and
// for a prime with p^2 > A, subtracting 1/X leaves the residue that the
// multiples of p must cancel unchanged as well, so the least sum of those
// multiples is known before the child's fraction is computed.
// With Bounded, the product of the powers a child leaves pending is held
// to LogOfDenominatorBound as well: they stay in the child's denominator
// exactly, and its rest has at most LaterParts parts.
template <bool Bounded = false> struct PendingPowers {
  struct Entry {
    std::int32_t Power;
    std::int32_t LargePrime; // 0 unless p^2 > A
    std::int32_t Residue;
    // The largest multiple of Power not above the child asked next: the
    // children come in descending order, so divisibility is one comparison.
    std::int32_t Multiple;
    double LogPower; // ln Power, when Bounded
  };
  int Count = 0;
  // The most parts the rest of a child can have (0: no bound), for the
  // bound on the powers it leaves pending by their product.
  std::int32_t LaterParts = 0;
  // The node's denominator, when Bounded.
  const Factorisation* OfD = nullptr;

  bool Divides(std::int32_t Prime) const {
    for (int K = 0; K < OfD->Count; ++K)
      if (OfD->Item[static_cast<std::size_t>(K)].Prime == Prime)
        return true;
    return false;
  }
  std::array<Entry, MostPrimesOfADenominator> Item;

  // Nothing is tracked for a node whose children the table settles: it
  // needs no other test.
  template <typename Number>
  PendingPowers(const ReciprocalRest<Number>& R, std::int32_t A, std::int32_t FirstAsked,
                const PrunedTables& Tables, bool Settled, std::int32_t TheLaterParts = 0)
      : LaterParts(Bounded ? TheLaterParts : 0), OfD(&R.Factors) {
    for (int K = 0; !Settled && K < R.Factors.Count; ++K) {
      const PrimePower& Factor = R.Factors.Item[static_cast<std::size_t>(K)];
      Entry& E = Item[static_cast<std::size_t>(Count++)];
      E.Power = Factor.Power;
      if constexpr (Bounded)
        E.LogPower = Tables.LogOf(Factor.Power);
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
    std::int32_t MultipleParts = 0;
    double LogPowers = 0;
    for (int K = 0; K < Count; ++K) {
      Entry& E = Item[static_cast<std::size_t>(K)];
      if (X == E.Multiple) {
        E.Multiple -= E.Power;
        continue;
      }
      Powers += E.Power;
      if constexpr (Bounded)
        LogPowers += E.LogPower;
      if (E.LargePrime == 0)
        continue;
      if (E.LargePrime > Next)
        Multiples = Rest + 1; // no later part can be a multiple of it
      else {
        Multiples += E.LargePrime * Tables.LeastSum(E.LargePrime, Next / E.LargePrime, E.Residue);
        if constexpr (Bounded)
          MultipleParts += Tables.LeastCount(E.LargePrime, Next / E.LargePrime, E.Residue);
      }
    }
    if constexpr (Bounded) {
      // The largest prime p of X, when p^2 > Next and p does not divide D:
      // R - 1/X has p once in its denominator, and the later multiples k p
      // (k < p) must bring sum 1/k = -1/j (mod p), with X = j p, as the
      // multiples of a pending large prime do; they are parts of their own
      // (p q > Next for every such q), so their least sum and count add up.
      const Factorisation& OfX = Tables.FactorsOf(X);
      if (OfX.Count > 0) {
        const PrimePower& Top = OfX.Item[static_cast<std::size_t>(OfX.Count - 1)];
        const std::int32_t P = Top.Prime;
        if (Top.Exponent == 1 && P * P > Next && !Divides(P)) {
          if (P > Next)
            return false;
          const std::int32_t Residue = P - Tables.Inverse(P, X / P % P);
          Multiples += P * Tables.LeastSum(P, Next / P, Residue);
          MultipleParts += Tables.LeastCount(P, Next / P, Residue);
        }
      }
    }
    if (Powers > Rest || Multiples > Rest)
      return false;
    if constexpr (Bounded)
      if (LaterParts > 0 &&
          (MultipleParts > LaterParts ||
           (LogPowers > 0 &&
            LogPowers > LogOfDenominatorBound(Rest, LaterParts, Tables) * JustAboveOne + 1e-9)))
        return false;
    return true;
  }
};

} // namespace quorvel::detail
