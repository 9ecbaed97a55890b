// Part of the plan: the completion of the states left after the last group
// by the parts whose largest prime factor is 2 or 3, read from the table of
// completions (SmoothCompletions.h), into the terms of a block of n.
#pragma once

#include "SequenceArithmetic.h"
#include "SmoothCompletions.h"
#include "StateTable.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

// Adds every state's completions to Totals[n - Lowest] for n = Lowest ..
// Highest, this member's share of the sums; Scale is the table's.
template <typename NumeratorInt, typename Count, typename Cell>
void Complete(const StateTable<NumeratorInt, Count>& States, NumeratorInt Scale,
              const SmoothTable<Cell>& Table, std::int32_t Lowest, std::int32_t Highest,
              std::vector<UInt128>& Totals, ThreadTeam& Members) {
  Members.Guard([&] {
    for (std::size_t S = Members.Take(); S < States.Sums() && !Members.Stopping();
         S = Members.Take()) {
      const auto Sum = static_cast<std::int32_t>(S);
      const std::int32_t From = std::max(Lowest, Sum);
      bool Overflow = false;
      States.ForEach(S, [&](NumeratorInt Numerator, Count Value) {
        const auto Rest = static_cast<std::size_t>(Scale - Numerator);
        const Cell* Row = Table.Row(Rest);
        // Row[k] is the count for the sum First + k; below First there is
        // none.
        const auto First = static_cast<std::int32_t>(
            std::min<std::size_t>(Table.FirstSum(Rest), static_cast<std::size_t>(Highest) + 1));
        for (std::int32_t N = std::max(From, Sum + First); N <= Highest; ++N) {
          const Cell Ways = Row[N - Sum - First];
          if (Ways == 0)
            continue;
          UInt128 Product = 0;
          Overflow |= __builtin_mul_overflow(static_cast<UInt128>(Value),
                                             static_cast<UInt128>(Ways), &Product);
          Overflow |= __builtin_add_overflow(Totals[static_cast<std::size_t>(N - Lowest)], Product,
                                             &Totals[static_cast<std::size_t>(N - Lowest)]);
        }
      });
      if (Overflow)
        throw CountOverflow{};
    }
  });
}

} // namespace quorvel::detail::sequence
