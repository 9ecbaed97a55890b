// Part of the plan: the completion of the states left after the last group
// by the parts whose largest prime factor is 2 or 3 (and the part 1 for a
// goal above 1 or whole), read from the table of completions
// (SmoothTable.h), into the terms of a block of n; without a table,
// the states whose rest is 0 are the partitions.
#pragma once

#include "Arithmetic.h"
#include "ThreadTeam.h"

#include "completion/SmoothTable.h"
#include "plan/PlanInWidth.h"
#include "quorvel/count/SequenceCount.h"
#include "store/StateTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

// The states of rest 0 at each sum of the block.
template <typename NumeratorInt, typename Count>
void CompleteAtZero(const StateTable<NumeratorInt, Count>& States,
                    const PlanInWidth<NumeratorInt>& Planned, std::int32_t Lowest,
                    std::int32_t Highest, std::vector<TermCount>& Totals, ThreadTeam& Members) {
  const NumeratorInt Done = Planned.Whole ? 0 : Planned.FinalCeiling;
  Members.Guard([&] {
    for (std::size_t S = Members.Take(); S < States.Sums() && !Members.Stopping();
         S = Members.Take()) {
      const auto Sum = static_cast<std::int32_t>(S);
      if (Sum < Lowest || Sum > Highest)
        continue;
      bool Overflow = false;
      States.ForEach(S, [&](NumeratorInt Numerator, Count Value) {
        if (Numerator == Done)
          Overflow |= __builtin_add_overflow(Totals[static_cast<std::size_t>(Sum - Lowest)],
                                             static_cast<TermCount>(Value),
                                             &Totals[static_cast<std::size_t>(Sum - Lowest)]);
      });
      if (Overflow)
        throw CountOverflow{};
    }
  });
}

// Adds every state's completions from Table to Totals[n - Lowest] for n =
// Lowest .. Highest, this member's share of the sums.
template <GoalKind Kind, typename NumeratorInt, typename Count, typename Cell>
void CompleteFromTable(const StateTable<NumeratorInt, Count>& States,
                       const PlanInWidth<NumeratorInt>& Planned, const SmoothTable<Cell>& Table,
                       std::int32_t Lowest, std::int32_t Highest, std::vector<TermCount>& Totals,
                       ThreadTeam& Members) {
  const NumeratorInt Ceiling = Planned.FinalCeiling;
  const NumeratorInt Scale = Planned.SmoothScale;
  Members.Guard([&] {
    for (std::size_t S = Members.Take(); S < States.Sums() && !Members.Stopping();
         S = Members.Take()) {
      const auto Sum = static_cast<std::int32_t>(S);
      const std::int32_t From = std::max(Lowest, Sum);
      bool Overflow = false;
      States.ForEach(S, [&](NumeratorInt Numerator, Count Value) {
        // The row of the rest; for whole sums, the least rest that makes
        // the sum whole.
        std::size_t Rest = 0;
        if constexpr (Kind == GoalKind::Whole)
          Rest = static_cast<std::size_t>(Numerator == 0 ? 0 : Scale - Numerator);
        else
          Rest = static_cast<std::size_t>(Ceiling - Numerator);
        const Cell* Row = Table.Row(Rest);
        // Row[k] is the count for the sum First + k; below First there is
        // none.
        const auto First = static_cast<std::int32_t>(
            std::min<std::size_t>(Table.FirstSum(Rest), static_cast<std::size_t>(Highest) + 1));
        for (std::int32_t N = std::max(From, Sum + First); N <= Highest; ++N) {
          const Cell Ways = Row[N - Sum - First];
          if (Ways == 0)
            continue;
          TermCount Product = 0;
          Overflow |= __builtin_mul_overflow(static_cast<TermCount>(Value),
                                             static_cast<TermCount>(Ways), &Product);
          Overflow |= __builtin_add_overflow(Totals[static_cast<std::size_t>(N - Lowest)], Product,
                                             &Totals[static_cast<std::size_t>(N - Lowest)]);
        }
      });
      if (Overflow)
        throw CountOverflow{};
    }
  });
}

// Adds every state's completions to Totals[n - Lowest] for n = Lowest ..
// Highest, this member's share of the sums. Table is null for a plan
// without one.
template <typename NumeratorInt, typename Count, typename Cell>
void Complete(const StateTable<NumeratorInt, Count>& States,
              const PlanInWidth<NumeratorInt>& Planned, const SmoothTable<Cell>* Table,
              std::int32_t Lowest, std::int32_t Highest, std::vector<TermCount>& Totals,
              ThreadTeam& Members) {
  if (Table == nullptr) {
    CompleteAtZero(States, Planned, Lowest, Highest, Totals, Members);
    return;
  }
  WithGoalKind(Planned, [&](auto Kind) {
    CompleteFromTable<decltype(Kind)::value>(States, Planned, *Table, Lowest, Highest, Totals,
                                             Members);
  });
}

} // namespace quorvel::detail::sequence
