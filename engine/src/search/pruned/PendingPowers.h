// The bookkeeping of the prime powers a node of the pruned walk leaves
// pending for its children, which cuts a child before its fraction is made
// (the p-adic cuts are PrimePowerCuts.h).
//
// For an exact target of at most 3/4, D' also divides the lcm of the at
// most m = sqrt(S' R') later parts (Cauchy-Schwarz), so D' <= (S'/m)^m
// (AM-GM; LogOfDenominatorBound). The prime powers a child leaves pending
// stay in its denominator, so they meet that bound before its fraction is
// made. The later multiples of the large primes of D' are at least the
// fewest parts that reach each one's residue (tabled beside the least
// sums), and at most m. A child's own largest prime p, with p^2 above its
// largest allowed part and p not dividing D, leaves a residue known from
// the child alone, so both of its tables are asked before its fraction is
// made.
#pragma once

#include "PrimePowerCuts.h"
#include "PrunedFraction.h"
#include "PrunedTables.h"
#include "SizeBounds.h"

#include <array>
#include <cstdint>

namespace quorvel::detail {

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
