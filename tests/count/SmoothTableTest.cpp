// The table of completions for whole sums, whose rows wrap modulo 1 and
// are held from their first sums on: every cell against a search of every
// multiset of the table's parts, and the first sums against the least sums
// that search finds.
#include "completion/SmoothTable.h"
#include "plan/StagePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace quorvel::detail::sequence {
namespace {

struct Case {
  std::int32_t Top;
  bool Strict;
  bool OddParts;
  bool Coprime;
};

// (row, sum) -> the number of multisets (sets when strict) of Parts with
// that sum and reciprocal sum row / Scale modulo 1.
std::map<std::pair<std::size_t, std::size_t>, std::uint64_t>
Searched(const std::vector<std::int32_t>& Parts, std::size_t Scale, std::size_t Top, bool Strict) {
  std::map<std::pair<std::size_t, std::size_t>, std::uint64_t> Cells;
  const std::function<void(std::size_t, std::size_t, std::size_t)> Walk =
      [&](std::size_t From, std::size_t Sum, std::size_t Row) {
        ++Cells[{Row, Sum}];
        for (std::size_t I = From; I < Parts.size(); ++I) {
          const auto Part = static_cast<std::size_t>(Parts[I]);
          if (Sum + Part <= Top)
            Walk(Strict ? I + 1 : I, Sum + Part, (Row + Scale / Part) % Scale);
        }
      };
  Walk(0, 0, 0);
  return Cells;
}

TEST(SmoothTable, WholeRowsFromTheirFirstSumsHoldEveryMultisetOfTheirParts) {
  for (const Case& C :
       {Case{48, false, false, false}, Case{48, true, false, false}, Case{60, false, true, false},
        Case{40, false, false, true}, Case{36, true, true, false}}) {
    SCOPED_TRACE(testing::Message() << "n = " << C.Top << (C.Strict ? " strict" : "")
                                    << (C.OddParts ? " odd" : "") << (C.Coprime ? " coprime" : ""));
    const Question Asked{ParseTarget("whole"), C.OddParts, C.Coprime};
    const StagePlan Stage = MakeStagePlan(C.Top, C.Strict, true, Asked);
    const Plan& Source = Stage.Table;
    const auto Scale = static_cast<std::size_t>(Source.SmoothScale);
    const auto Top = static_cast<std::size_t>(C.Top);
    ASSERT_TRUE(Source.Goal.Whole);
    ASSERT_EQ(Source.RowFirstSums.size(), Scale);
    const auto Want = Searched(Source.SmoothParts, Scale, Top, C.Strict);
    // Two workers' shares of the classes, taken in turn.
    SmoothTable<std::uint64_t> Table(Source);
    const std::atomic<bool> Stop{false};
    for (std::size_t I = 0; I < Table.PartCount(); ++I)
      for (std::size_t Worker = 0; Worker < 2; ++Worker)
        ASSERT_TRUE(Table.TakePart(I, Worker, 2, Stop));
    std::vector<std::size_t> Least(Scale, Top + 1);
    for (const auto& [Cell, Count] : Want)
      Least[Cell.first] = std::min(Least[Cell.first], Cell.second);
    std::size_t Held = 0;
    for (std::size_t Row = 0; Row < Scale; ++Row) {
      const std::size_t First = Table.FirstSum(Row);
      // The least sum of any multiset; for sets a lower bound of theirs.
      if (C.Strict)
        EXPECT_LE(First, Least[Row]) << "row " << Row;
      else
        EXPECT_EQ(First, Least[Row]) << "row " << Row;
      for (std::size_t Sum = First; Sum <= Top; ++Sum) {
        const auto Found = Want.find({Row, Sum});
        EXPECT_EQ(Table.Row(Row)[Sum - First], Found == Want.end() ? 0 : Found->second)
            << "row " << Row << ", sum " << Sum;
      }
      Held += Top + 1 - std::min(First, Top + 1);
    }
    EXPECT_EQ(Table.ResidentBytes(), static_cast<std::int64_t>(Held * sizeof(std::uint64_t)));
    // Most rows need more than the largest sum.
    EXPECT_LT(Held * 4, Scale * (Top + 1));
  }
}

} // namespace
} // namespace quorvel::detail::sequence
