// The stage planner: a question turned into its signed sum of plans, and
// the plan of the table of completions they share (see StagePlan.h).
#include "plan/StagePlan.h"

#include "completion/SmoothTable.h"

#include <algorithm>

namespace quorvel::detail::sequence {

namespace {

// The Moebius function of every d up to Top, 0 for d not squarefree.
std::vector<std::int32_t> MoebiusUpTo(std::int32_t Top) {
  std::vector<std::int32_t> Moebius(static_cast<std::size_t>(Top) + 1, 1);
  std::vector<bool> Composite(static_cast<std::size_t>(Top) + 1, false);
  for (std::int32_t P = 2; P <= Top; ++P) {
    if (Composite[static_cast<std::size_t>(P)])
      continue;
    for (std::int32_t M = P; M <= Top; M += P) {
      if (M > P)
        Composite[static_cast<std::size_t>(M)] = true;
      Moebius[static_cast<std::size_t>(M)] *= -1;
    }
    for (std::int64_t M = static_cast<std::int64_t>(P) * P; M <= Top;
         M += static_cast<std::int64_t>(P) * P)
      Moebius[static_cast<std::size_t>(M)] = 0;
  }
  return Moebius;
}

// The goal of the plan for the multiples of Divisor and, for unit sums,
// 1/K: the question's target and part rules as a plan takes them, the one
// place where the count copies them from the question.
PlanGoal GoalOf(const Question& Asked, std::int32_t Divisor, std::int32_t K) {
  const bool Unit = Asked.Goal.Kind == Target::Form::Unit;
  PlanGoal Goal;
  Goal.Whole = Asked.Goal.Kind == Target::Form::Whole;
  Goal.Numerator = Unit ? 1 : Asked.Goal.Numerator;
  Goal.Denominator = Unit ? static_cast<std::uint64_t>(K) : Asked.Goal.Denominator;
  Goal.OddParts = Asked.OddParts;
  Goal.Divisor = Divisor;
  return Goal;
}

} // namespace

StagePlan MakeStagePlan(std::int32_t Top, bool Strict, bool Cuts, const Question& Asked) {
  StagePlan Result;
  Result.Fitted = Asked.IsDefault();
  const bool Whole = Asked.Goal.Kind == Target::Form::Whole;
  const std::vector<std::int32_t> Moebius = MoebiusUpTo(Top);
  const std::int32_t Divisors = Asked.Coprime ? Top : 1;
  const std::int32_t Units = Asked.Goal.Kind == Target::Form::Unit ? Top : 1;
  // The heaviest first: the members take the light plans in this order.
  for (std::int32_t D = 1; D <= Divisors; ++D) {
    if (Moebius[static_cast<std::size_t>(D)] == 0 || !GoalOf(Asked, D, 1).AllowsAnyPart())
      continue;
    for (std::int32_t K = 1; K <= Units; ++K) {
      Piece Next;
      Next.Sign = Moebius[static_cast<std::size_t>(D)];
      Next.Goal = GoalOf(Asked, D, K);
      if (D == 1 && K <= SharedUnitSums) {
        Plan Made = MakePlan(Top, Strict, Cuts, Next.Goal);
        if (!Made.Impossible)
          Result.Shared.push_back(std::move(Made));
      } else {
        Result.Solo.push_back(Next);
      }
    }
  }
  std::stable_sort(Result.Solo.begin(), Result.Solo.end(), [](const Piece& X, const Piece& Y) {
    return static_cast<std::uint64_t>(X.Goal.Divisor) * X.Goal.Denominator <
           static_cast<std::uint64_t>(Y.Goal.Divisor) * Y.Goal.Denominator;
  });
  if (Result.Shared.size() == 1 && Result.Solo.empty()) {
    Result.Table = Result.Shared.front();
    Result.Table.RowFirstSums = FirstSumsOfRows(Result.Table);
    return Result;
  }
  // Every allowed 3-smooth part: a part that a plan has cut is in none of
  // its partitions, so its completions through that part are 0.
  PlanGoal Widest = GoalOf(Asked, 1, 1);
  Widest.Numerator = 1;
  Widest.Denominator = 1;
  Result.Table = MakePlan(Top, Strict, false, Widest);
  if (!Whole) {
    Result.Table.RowTop = 0;
    bool PartOne = false;
    const auto Reach = [&](const PlanGoal& Goal) {
      Result.Table.RowTop = std::max(
          Result.Table.RowTop, static_cast<UInt128>(Goal.Numerator) * Result.Table.SmoothScale /
                                   static_cast<UInt128>(Goal.Denominator));
      PartOne = PartOne || Goal.Numerator > Goal.Denominator;
    };
    for (const Plan& Made : Result.Shared)
      Reach(Made.Goal);
    for (const Piece& Light : Result.Solo)
      if (Light.Goal.Divisor == 1)
        Reach(Light.Goal);
    // The reciprocal sum of the parts of a partition of n is at most n.
    Result.Table.RowTop =
        std::min(Result.Table.RowTop, Result.Table.SmoothScale * static_cast<UInt128>(Top));
    // The part 1 where a goal above 1 needs it (the widest plan's goal is
    // 1, which leaves it out). A table with the part 1 would also count
    // 1 = 1, which a plan for the goal 1 counts apart; no question has
    // both, since the goals of one question are its one target or 1/k.
    if (PartOne)
      Result.Table.SmoothParts.insert(Result.Table.SmoothParts.begin(), 1);
  }
  Result.Table.RowFirstSums = FirstSumsOfRows(Result.Table);
  return Result;
}

} // namespace quorvel::detail::sequence
