// The p-adic cuts of the pruned walk; the prime powers a node leaves
// pending for its children are PendingPowers.h.
//
// Each prime power p^e exactly dividing the denominator D' of a rest must
// divide a later part, since otherwise the denominator of the later parts'
// reciprocal sum has fewer factors p. So p^e <= A', and, because a part
// divisible by several such prime powers is at least their sum, the prime
// powers of D' add up to at most S'.
//
// For a prime p with p^2 > A', the later parts divisible by p are j*p with
// j < p, and their reciprocals (1/p)(sum c_j/j) must cancel the p in D':
// sum c_j/j = t (mod p) with t fixed by R'. The least sum of parts that
// achieves a residue is tabled per (p, largest j); parts for two such
// primes are disjoint (p*q > A'), so their least sums add up. Towards any
// whole number the same holds: every completion's reciprocal sum R + j has
// the denominator of R, and R + j and R agree modulo p in the p-adic
// sense. With odd parts, a large prime's later multiples j p have odd j.
#pragma once

#include "PrunedFraction.h"
#include "PrunedTables.h"
#include "SizeBounds.h"

#include <array>
#include <cstdint>

namespace quorvel::detail {

// For a prime p exactly dividing D once: the residue t modulo p that the
// sum of c_j/j over the later parts j*p must reach, from R = N/(p*D'') as
// t = N/D'' (mod p). Asked for every node and many children: inlined
// wherever it is asked, so that the walk calls nothing out of line for it.
template <typename Number>
[[gnu::always_inline]] inline std::int32_t
ResidueToCancel(const ReciprocalRest<Number>& R, std::int32_t Prime, const PrunedTables& Tables) {
  const auto P = static_cast<std::uint32_t>(Prime);
  const std::uint32_t Rest = ModSmall(R.D, P * P) / P;
  return static_cast<std::int32_t>(
      ModSmall(R.N, P) *
      static_cast<std::uint32_t>(Tables.Inverse(Prime, static_cast<std::int32_t>(Rest))) % P);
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

} // namespace quorvel::detail
