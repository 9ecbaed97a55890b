// The question of a run as the search reads it, decoded once for the n it
// runs on: the n itself, the least largest part a member can have, the
// reciprocal sum each candidate's walk starts from, the k a unit target can
// still take, whether the question has a member at all, and the WalkRule
// the pruned walk is compiled for. The candidate order, the walks, their
// tables, the checks of a partition and the run all read this; nothing
// else in the search reads the Question.
#pragma once

#include "pruned/PrunedFraction.h"

#include "quorvel/Question.h"

#include <cstdint>

namespace quorvel::detail {

// The largest n a run takes; the limits of the search's pieces are tied to
// it (WalkGoal.cpp).
inline constexpr std::int32_t MostN = 2000;

struct WalkGoal {
  // The window's question, for the least n it takes.
  WalkGoal() = default;
  // Asked for the typed number Typed >= 0, taken as the nearest n the run
  // takes.
  WalkGoal(const Question& Asked, std::int32_t Typed);

  std::int32_t N = 2;
  // The window's question, sum 1 with any parts: its candidates keep the
  // order they have always had, and its partitions are checked by the
  // DecompositionCheck. Every other question is a member of the family.
  bool WindowQuestion = true;
  Target::Form Form = Target::Form::Exact;
  bool OddParts = false;
  // The parts' gcd is 1: tested by the run on each decomposition, since
  // later parts can always bring it to 1, so no walk cuts by it.
  bool Coprime = false;
  // The reciprocal sum each candidate's walk starts from, in lowest terms,
  // with its denominator factored: the exact target, or 1 for a whole or a
  // unit target, as 1 - 1/q is the rest towards 1 and, modulo 1, towards
  // every whole number.
  std::uint64_t Numerator = 1;
  std::uint64_t Denominator = 1;
  Factorisation DenominatorFactors;
  // An exact target above 1: its rests can reach 1 or more, and parts 1
  // occur.
  bool AboveOne = false;
  // An exact target of at most 3/4: its rests have few, large parts, and
  // the walk takes the cuts for few parts (see WalkRule).
  bool FewLargeParts = false;
  // Where the candidates for the largest part end (Candidates.h).
  std::int32_t LeastLargestPart = 1;
  // No partition of n is a member: each candidate is counted at once.
  bool NoMembers = false;
  // The k a unit target 1/k can take: FirstUnitK, FirstUnitK + UnitKStep,
  // and so on; every k unless a rule of the question narrows them.
  std::int32_t FirstUnitK = 1;
  std::int32_t UnitKStep = 1;

  // Whether Part, from n - 1 down to LeastLargestPart, can be the largest
  // part of a member of a family question. It cannot be
  // - under the odd rule, an even number;
  // - an odd prime p with p^2 > n that does not divide the target's
  //   denominator b: c copies of p beside parts below p (none of them a
  //   multiple of p) give c/p plus a fraction whose denominator p does not
  //   divide, so unless p divides b, p divides c, c >= p and n >= p^2. A
  //   whole number has b = 1. A unit target 1/k with p dividing k needs
  //   every part at least k >= p, so every part is p and the sum c/p = 1/k
  //   makes c = 1: the partition (p), which is the one-part partition tried
  //   before the candidates; so for a unit target b counts as 1 here too.
  bool MayBeLargestPart(std::int32_t Part) const;
};

// What a pruned walk is for, fixed at compile time so that the window's
// question runs the code it always ran: the form of the target, the odd
// rule, and whether a rest can reach 1 or more (an exact target above 1).
// Only then, or towards a whole number, can parts 1 occur: a rest below 1
// has none. FewLargeParts says that the exact target is at most 3/4: its
// rests have few, large parts, which the table of small rests rarely
// settles, and the walk takes the cuts for few parts
// (LogOfDenominatorBound, FewPartsSettlers.h). Near 1 they cost more than they
// save (9/10 at 300 on one thread: 44 % more instructions), and 1 is the
// window's question.
template <Target::Form TheKind, bool TheOdd, bool TheAboveOne = false,
          bool TheFewLargeParts = false>
struct WalkRule {
  static constexpr Target::Form Kind = TheKind;
  static constexpr bool Odd = TheOdd;
  static constexpr bool AboveOne = TheKind == Target::Form::Exact && TheAboveOne;
  static constexpr bool Ones = AboveOne || TheKind == Target::Form::Whole;
  static constexpr bool FewLargeParts =
      TheKind == Target::Form::Exact && !AboveOne && TheFewLargeParts;
};

// The rule of an exact rest below 1 with odd parts, which a unit target's
// rest becomes once its k is known (see UnitOddParts.h).
using OddExactRule = WalkRule<Target::Form::Exact, true, false, true>;

// Calls Do with a WalkRule object of Goal's type.
template <typename Body> bool WithWalkRule(const WalkGoal& Goal, Body&& Do) {
  const bool Odd = Goal.OddParts;
  switch (Goal.Form) {
  case Target::Form::Whole:
    return Odd ? Do(WalkRule<Target::Form::Whole, true>{})
               : Do(WalkRule<Target::Form::Whole, false>{});
  case Target::Form::Unit:
    return Odd ? Do(WalkRule<Target::Form::Unit, true>{})
               : Do(WalkRule<Target::Form::Unit, false>{});
  case Target::Form::Exact:
    break;
  }
  if (Goal.AboveOne)
    return Odd ? Do(WalkRule<Target::Form::Exact, true, true>{})
               : Do(WalkRule<Target::Form::Exact, false, true>{});
  if (Goal.FewLargeParts)
    return Odd ? Do(OddExactRule{}) : Do(WalkRule<Target::Form::Exact, false, false, true>{});
  return Odd ? Do(WalkRule<Target::Form::Exact, true>{})
             : Do(WalkRule<Target::Form::Exact, false>{});
}

} // namespace quorvel::detail
