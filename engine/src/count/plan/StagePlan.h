// The plans of one stage of a question: the question's count as a signed
// sum of plans, the ones the whole team runs for every block of n, the
// light ones each run by one member, and the table of completions they
// share. The stage planner is the count's only reader of the Question.
#pragma once

#include "plan/Plan.h"

#include "quorvel/Question.h"

#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

// A question's count as a signed sum of plans' counts: for unit sums one
// plan for each 1/k (k up to n, the one-part partition n having 1/n), and
// for coprime parts one for each squarefree d with the sign mu(d), counting
// the partitions whose parts are all multiples of d (every common divisor
// of the parts is counted once in sum over d | gcd of mu(d), which is 1 for
// gcd 1 and 0 otherwise).
struct Piece {
  std::int32_t Sign = 1;
  PlanGoal Goal;
};

struct StagePlan {
  // Run by the whole team for every block of n, each with the sign +1: the
  // plans of all parts (d = 1) for an exact or whole target and the first
  // SharedUnitSums unit sums.
  std::vector<Plan> Shared;
  // Run once for the whole stage, each by one member, who makes its plan:
  // the many small plans (the multiples of a divisor d above 1, at most n/d
  // parts, and 1/k beyond the first SharedUnitSums k, every part at least
  // k).
  std::vector<Piece> Solo;
  // What the table of completions takes: every 3-smooth part that any plan
  // with a table takes, and rows for the largest rest.
  Plan Table;
  // The memory estimates (MemoryEstimate.h) were fitted to this question,
  // the sum 1 with any parts; for the others, a budget holds by what the
  // first class of each group shows.
  bool Fitted = true;
};

// The unit sums 1/k that the whole team counts; for the larger k every part
// is at least k and at most sqrt(n/k) parts fit.
constexpr std::int32_t SharedUnitSums = 6;

// The plans of a question for largest sum Top.
StagePlan MakeStagePlan(std::int32_t Top, bool Strict, bool Cuts, const Question& Asked,
                        PartOrder Order = PartOrder::LargestFirst);

} // namespace quorvel::detail::sequence
