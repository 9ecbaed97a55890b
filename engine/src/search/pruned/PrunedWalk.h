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
// The cuts that decide which children are entered are in PrunedCuts.h; the
// rests with few parts left are settled by FewPartsSettlers.h, and a unit
// target with odd parts asks UnitOddParts.h which k its node has left.
#pragma once

#include "FewPartsSettlers.h"
#include "PendingPowers.h"
#include "PrunedCuts.h"
#include "UnitOddParts.h"

#include "../WalkGoal.h"
#include "../exhaustive/MemberCheck.h"

#include "quorvel/search/Partition.h"
#include "quorvel/search/PartitionCounts.h"
#include "quorvel/search/WideCount.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel::detail {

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

  void Prepare(const WalkGoal& TheGoal) {
    Goal = TheGoal;
    Tables = std::make_unique<PrunedTables>(Goal);
    Member = MemberCheck(Goal);
    // A question without members walks nothing, and its denominator may
    // have no key: a prime power of it may exceed n.
    if (Goal.NoMembers)
      return;
    Start.N = Goal.Numerator;
    Start.D = Goal.Denominator;
    Start.Key = Goal.Numerator * Tables->KeyOfReciprocal(Goal.Denominator);
    Start.Factors = Goal.DenominatorFactors;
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
    if (Goal.NoMembers) {
      Control.Advance(P(M, A));
      return;
    }
    WithWalkRule(Goal, [&](auto Rule) {
      using Chosen = decltype(Rule);
      ReciprocalRest<UInt128> Root;
      const ChildKind Kind = SubtractReciprocal<Chosen::Kind == Target::Form::Whole, Chosen::Ones>(
          Start, Largest, Tables->FactorsOf(Largest), Tables->KeyOf(Largest),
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
    // A rest below 1/2 of a unit target with odd parts is walked as an
    // exact one: it is either 1/k - s for a k that VisitAsExact took (for
    // k >= 3 below 1/3, while the unit rests 1 - s of k >= 3 exceed 2/3),
    // or a unit rest 1 - s with s > 1/2, which only k = 1 can reach, and
    // 1/1 - s is that rest itself.
    if (Goal.Form == Target::Form::Unit && Goal.OddParts && 2 * ToDouble(R.N) < ToDouble(R.D))
      return Visit<OddExactRule>(State, Depth, S, A, R, Control);
    return WithWalkRule(
        Goal, [&](auto Rule) { return Visit<decltype(Rule)>(State, Depth, S, A, R, Control); });
  }

private:
  template <typename Rule, typename Number, typename Run>
  bool Visit(PartitionState& State, std::int32_t Depth, std::int32_t S, std::int32_t A,
             const ReciprocalRest<Number>& R, Run& Control) {
    constexpr Target::Form Kind = Rule::Kind;
    const PartitionCounts& P = Tables->Counts();
    std::int32_t* const Parts = State.Parts.data();
    if constexpr (Kind == Target::Form::Unit && Rule::Odd && std::is_same_v<Number, UInt128>) {
      UnitKsLeft Left;
      const int Alive = UnitKsAlive(*Tables, FastGuard, S, A, R, Left);
      if (Alive == 0)
        return Control.Advance(P(S, A));
      if (Alive == 1)
        return VisitAsExact(State, Depth, S, A, Left.Rest[0], Left.K[0], Control);
      if (Alive <= UnitKsLeft::Most) {
        bool Settled = false;
        const bool Goes = SettleUnitFewParts(*Tables, FastGuard, State, Depth, S, A, Left, Alive,
                                             Control, Settled);
        if (Settled)
          return Goes;
      }
    }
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
    // The most parts a child's rest can have, 0 for no bound.
    std::int32_t LaterParts = 0;
    if constexpr (Kind != Target::Form::Whole) {
      // Every node passed Hopeless, so R >= 1/S nearly and both bounds stay
      // within S: the conversions cannot overflow.
      const double Value = ToDouble(R.N) / ToDouble(R.D);
      if constexpr (Rule::FewLargeParts && std::is_same_v<Number, UInt128>) {
        // At most two parts left, or a few (see MostParts); a rest of at
        // most three whose decompositions do not fit in the list goes by
        // its largest parts instead.
        if (S * Value < 9 * JustBelowOne)
          return SettleTwoParts<Rule>(Tables->Counts(), State, Depth, S, A, R, Control);
        constexpr int UpTo = FewPartsUpTo<Rule::Odd>;
        constexpr double Few = (UpTo + 1) * (UpTo + 1) * JustBelowOne;
        if (S * Value < Few) {
          bool Settled = false;
          const bool Goes = SettleFewParts<Rule>(*Tables, FastGuard, State, Depth, S, A, R, Value,
                                                 Control, Settled);
          if (Settled)
            return Goes;
          if (S * Value < 16 * JustBelowOne)
            return SettleThreeParts<Rule>(Tables->Counts(), State, Depth, S, A, R, Value, Control);
        }
      }
      if constexpr (Rule::FewLargeParts)
        LaterParts = MostParts(S, Value) - 1;
      // A child x is cut when 1/x > R, or x^2 < S/R (every part y <= x has
      // 1/y >= y/x^2, so the whole rest gives at least S/x^2); both hold
      // for every smaller x as well. Odd parts reach only 1/k for
      // k >= FirstUnitK, a rest of at most 1/FirstUnitK - s (UnitCuts.h).
      double Most = Value;
      if constexpr (Kind == Target::Form::Unit && Rule::Odd)
        Most = UnitRestBound(Value, *Tables);
      const auto FromReciprocal = static_cast<std::int32_t>(JustBelowOne / Most);
      const auto FromSquare = static_cast<std::int32_t>(std::sqrt(S / Most) * JustBelowOne);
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
    PendingPowers<Rule::FewLargeParts> Pending(R, A, A == S ? A - 1 : A, *Tables,
                                               Settled || Kind == Target::Form::Unit, LaterParts);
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
      // Even children of odd parts are passed over: counted, never entered.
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

  // Its events are those of the unit walk: the same partitions pass, and
  // a decomposition of 1/K - s is one of 1/K. Kept out of line, as the
  // exact walk is a function of its own.
  template <typename Run>
  [[gnu::noinline]] bool VisitAsExact(PartitionState& State, std::int32_t Depth, std::int32_t S,
                                      std::int32_t A, const ReciprocalRest<UInt128>& Exact,
                                      std::int32_t K, Run& Control) {
    if (K == 1)
      return Visit<WalkRule<Target::Form::Exact, true>>(State, Depth, S, A, Exact, Control);
    return Visit<OddExactRule>(State, Depth, S, A, Exact, Control);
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
  WalkGoal Goal;
  std::unique_ptr<PrunedTables> Tables;
  // The rest before the candidate (see WalkGoal::Numerator).
  ReciprocalRest<UInt128> Start;
  MemberCheck Member;
};

} // namespace quorvel::detail
