// The pruned search's table of settled rests: the keys of reciprocal sums,
// and that every partition it must hold is found with a largest part no
// larger than its own, checked against the partitions produced one by one.
#include "pruned/PrunedWalk.h"

#include "quorvel/search/Partition.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvel::detail {
namespace {

// The n of each of the table's bounds.
constexpr std::int32_t Ns[] = {100, 200, 2000};

TEST(PrunedTables, KeysAddUpAsTheirReciprocals) {
  for (const std::int32_t N : Ns) {
    SCOPED_TRACE(N);
    const PrunedTables Tables(WalkGoal({}, N));
    for (std::int32_t X = 1; X <= N; ++X) {
      // X copies of 1/X make 1; 1/X is two halves of 1/(2X).
      EXPECT_EQ(static_cast<std::uint64_t>(X) * Tables.KeyOf(X), Tables.KeyOfOne()) << X;
      if (2 * X <= N) {
        EXPECT_EQ(2 * Tables.KeyOf(2 * X), Tables.KeyOf(X)) << X;
      }
    }
    // 1 = 1/2 + 1/3 + 1/6 = 1/2 + 1/4 + 1/6 + 1/12.
    EXPECT_EQ(Tables.KeyOf(2) + Tables.KeyOf(3) + Tables.KeyOf(6), Tables.KeyOfOne());
    EXPECT_EQ(Tables.KeyOf(2) + Tables.KeyOf(4) + Tables.KeyOf(6) + Tables.KeyOf(12),
              Tables.KeyOfOne());
  }
}

std::uint64_t KeyOfParts(const PrunedTables& Tables, const std::vector<std::int32_t>& Parts) {
  std::uint64_t Key = 0;
  for (const std::int32_t Part : Parts)
    Key += Tables.KeyOf(Part);
  return Key;
}

TEST(PrunedTables, LeastLargestPartOfKnownSums) {
  const PrunedTables Tables(WalkGoal({}, 2000));
  constexpr std::int32_t None = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int32_t Sum;
    std::vector<std::int32_t> Reciprocals; // the sum's value, as 1/x added up
    std::int32_t Least;
  } Cases[] = {
      {2, {2}, 2},
      {8, {2}, 4},                                  // 4 + 4
      {9, {2}, 6},                                  // 6 + 3
      {5, {2}, None},                               // 5 and 3 + 2 give 1/5 and 5/6
      {10, {2}, None},                              // nothing from 2 .. 10
      {7, {3}, None},                               // 7, 5 + 2, 4 + 3, 3 + 2 + 2
      {25, {2, 4}, 8},                              // 8 + 8 + 6 + 3
      {20, {2, 4}, 12},                             // 12 + 4 + 4, and none below 12
      {30, {6, 6, 6, 6, 6}, 6},                     // five 6s
      {132, std::vector<std::int32_t>(11, 12), 12}, // eleven 12s, by the part bound
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sum);
    const std::int32_t Found = Tables.LeastLargestPart(C.Sum, KeyOfParts(Tables, C.Reciprocals));
    if (C.Least == None)
      EXPECT_GT(Found, C.Sum);
    else
      EXPECT_EQ(Found, C.Least);
  }
}

// Every partition of S up to 44 into parts of at least 2 with reciprocal
// sum below 1 that the table settles is found there with a largest part no
// larger than its own.
TEST(PrunedTables, EveryPartitionOfASmallSumIsHeld) {
  for (const std::int32_t N : Ns) {
    SCOPED_TRACE(N);
    const PrunedTables Tables(WalkGoal({}, N));
    PartitionState State;
    int Checked = 0;
    for (std::int32_t S = 2; S <= 44; ++S)
      WalkPartitions(State, S, [&](const PartitionState& Held) {
        const std::int32_t Count = Held.PartCount;
        const std::int32_t* Parts = Held.Parts.data();
        if (Parts[Count] < 2)
          return true;
        mpq_class Reciprocals = 0;
        std::uint64_t Key = 0;
        for (std::int32_t K = 1; K <= Count; ++K) {
          Reciprocals += mpq_class(1, Parts[K]);
          Key += Tables.KeyOf(Parts[K]);
        }
        if (Reciprocals >= 1)
          return true;
        if (!Tables.SettledExactly(S, Parts[1]))
          return true;
        ++Checked;
        EXPECT_LE(Tables.LeastLargestPart(S, Key), Parts[1]) << S << " largest " << Parts[1];
        return true;
      });
    EXPECT_GT(Checked, 1000);
  }
}

} // namespace
} // namespace quorvel::detail
