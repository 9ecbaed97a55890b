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
// The cuts that decide which children are entered are in PrunedCuts.h.
#pragma once

#include "FewParts.h"
#include "PrunedCuts.h"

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
      const int Alive = UnitKsAlive(S, A, R, Left);
      if (Alive == 0)
        return Control.Advance(P(S, A));
      if (Alive == 1)
        return VisitAsExact(State, Depth, S, A, Left.Rest[0], Left.K[0], Control);
      if (Alive <= UnitKsLeft::Most) {
        bool Settled = false;
        const bool Goes = SettleUnitFewParts(State, Depth, S, A, Left, Alive, Control, Settled);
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
          const bool Goes = SettleFewParts<Rule>(State, Depth, S, A, R, Value, Control, Settled);
          if (Settled)
            return Goes;
          if (S * Value < 16 * JustBelowOne)
            return SettleThreeParts<Rule>(Tables->Counts(), State, Depth, S, A, R, Value, Control);
        }
      }
      if constexpr (Rule::FewLargeParts)
        LaterParts = MostParts(S, Value) - 1;
      // Odd parts reach only 1/k for k >= FirstUnitK, a rest of at most
      // 1/FirstUnitK - s (see PrunedCuts.h).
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

  // The k a unit node with odd parts has left, with their exact rests
  // 1/k - s.
  struct UnitKsLeft {
    static constexpr int Most = 4;
    std::array<std::int32_t, Most> K;
    std::array<ReciprocalRest<UInt128>, Most> Rest;
  };

  // Odd parts reach 1/k only for k = FirstUnitK + 8j (see PrunedCuts.h),
  // with k < 1/s and 1/k - s at least Fewest^2/S (Cauchy-Schwarz). Where
  // at most MostUnitKsTried such k are left, each one's exact rest
  // 1/k - s is asked whether the exact target's cuts, far stronger than
  // the unit ones, leave it a completion: the node has none when no k
  // has one, and when one k alone has, the node is walked as the exact
  // target 1/k. Returns how many k are left, with the first
  // UnitKsLeft::Most of them in Left, or more than that where they were
  // not tried, or a fraction would outgrow 128 bits.
  static constexpr int MostUnitKsTried = 16;
  int UnitKsAlive(std::int32_t S, std::int32_t A, const ReciprocalRest<UInt128>& R,
                  UnitKsLeft& Left) const {
    constexpr int Untried = UnitKsLeft::Most + 1;
    if (Tables->UnitKStep() != 8)
      return Untried;
    const double Bound = LargestUnitK(S, ToDouble(R.N) / ToDouble(R.D), FewestParts<true>(S, A));
    // Every part is at least k, so k <= A.
    const std::int32_t Most = Bound < A ? static_cast<std::int32_t>(Bound) : A;
    const std::int32_t First = Tables->FirstUnitK();
    if (Most < First)
      return 0;
    if ((Most - First) / 8 >= MostUnitKsTried)
      return Untried;
    // s = 1 - R, and s - 1/k + 1 = 1 - (1/k - s) is what subtracting 1/k
    // modulo 1 leaves: 1/k - s has its denominator, with the primes that
    // cancel in it. (k <= Bound keeps 1/k above s by nearly Fewest^2/S for
    // the fewest parts, far more than the error of Bound, so the difference
    // always wraps.)
    ReciprocalRest<UInt128> Spend;
    Spend.N = R.D - R.N;
    Spend.D = R.D;
    Spend.Key = Tables->KeyOfOne() - R.Key;
    Spend.Factors = R.Factors;
    int Alive = 0;
    for (std::int32_t Unit = First; Unit <= Most; Unit += 8) {
      ReciprocalRest<UInt128> Wrapped;
      if (SubtractReciprocal<true>(Spend, Unit, Tables->FactorsOf(Unit), Tables->KeyOf(Unit),
                                   FastGuard, Wrapped, Tables->KeyOfOne()) != ChildKind::Open)
        return Untried;
      // s = 1/k leaves nothing for the parts still to come.
      if (Wrapped.N == 0)
        continue;
      if (Alive == UnitKsLeft::Most)
        return Untried;
      ReciprocalRest<UInt128>& Rest = Left.Rest[static_cast<std::size_t>(Alive)];
      Rest.N = Wrapped.D - Wrapped.N;
      Rest.D = Wrapped.D;
      Rest.Key = Tables->KeyOfOne() - Wrapped.Key;
      Rest.Factors = Wrapped.Factors;
      if (Hopeless<OddExactRule>(S, A, Rest, *Tables))
        continue;
      Left.K[static_cast<std::size_t>(Alive++)] = Unit;
    }
    return Alive;
  }
  // A unit node with odd parts whose k left all have rests of few parts
  // (see SettleFewParts), settled from their decompositions: those of
  // different k are different, and the list keeps them in the walk's
  // order. Settled is false where a rest has too many parts or the list
  // no room, and the node is then walked.
  template <typename Run>
  [[gnu::noinline]] bool SettleUnitFewParts(PartitionState& State, std::int32_t Depth,
                                            std::int32_t S, std::int32_t A, const UnitKsLeft& Left,
                                            int Alive, Run& Control, bool& Settled) {
    using Exact = OddExactRule;
    constexpr int UpTo = FewPartsUpTo<true>;
    constexpr double Few = (UpTo + 1) * (UpTo + 1) * JustBelowOne;
    std::array<double, UnitKsLeft::Most> Values{};
    for (int I = 0; I < Alive; ++I) {
      const ReciprocalRest<UInt128>& Rest = Left.Rest[static_cast<std::size_t>(I)];
      Values[static_cast<std::size_t>(I)] = ToDouble(Rest.N) / ToDouble(Rest.D);
      // The rests of two parts or fewer are settled by TwoPartsReaching
      // inside CollectFewParts as well.
      if (S * Values[static_cast<std::size_t>(I)] >= Few) {
        Settled = false;
        return true;
      }
    }
    FewPartsFound Found;
    for (int I = 0; I < Alive; ++I)
      if (!CollectFewParts<Exact>(*Tables, S, A, Left.Rest[static_cast<std::size_t>(I)],
                                  Values[static_cast<std::size_t>(I)], FastGuard, Found)) {
        Settled = false;
        return true;
      }
    Settled = true;
    return ReportFewParts(Tables->Counts(), State, Depth, S, A, Found, Control);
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

  // The node settled from its decompositions, found by CollectFewParts;
  // Settled is false when they did not fit, and the node is then walked.
  // Out of line, so that the list of them is not in every walk's frame.
  template <typename Rule, typename Run>
  [[gnu::noinline]] bool SettleFewParts(PartitionState& State, std::int32_t Depth, std::int32_t S,
                                        std::int32_t A, const ReciprocalRest<UInt128>& R,
                                        double Value, Run& Control, bool& Settled) {
    FewPartsFound Found;
    Settled = CollectFewParts<Rule>(*Tables, S, A, R, Value, FastGuard, Found);
    if (!Settled)
      return true;
    return ReportFewParts(Tables->Counts(), State, Depth, S, A, Found, Control);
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
