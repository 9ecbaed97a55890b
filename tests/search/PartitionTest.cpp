// The partition successor: order, flags, call counts, and that it stays
// inside the parts it owns.
#include "PartitionNumbers.h"

#include "quorvel/search/Partition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct Step {
  std::vector<std::int32_t> Parts;
  std::int32_t LastBigIndex;
  bool Finished;
  bool SkipTest;
};

// Runs a whole enumeration of M on State, recording every call.
std::vector<Step> Enumerate(PartitionState& State, std::int32_t M) {
  std::vector<Step> Steps;
  bool Finished = true;
  State.Parts[1] = M;
  State.PartCount = 1;
  do {
    State.SkipTest = false;
    NextPartition(State, Finished);
    Steps.push_back({{State.Parts.begin() + 1, State.Parts.begin() + 1 + State.PartCount},
                     State.LastBigIndex,
                     Finished,
                     State.SkipTest});
  } while (!Finished);
  return Steps;
}

// Every step of the enumerations of 1, 2 and 6: the partitions in reverse
// lexicographic order, the index of the last part above 1, the end, and
// the one partition of 1, which is skipped.
TEST(NextPartition, SmallNumbersStepByStep) {
  using Parts = std::vector<std::int32_t>;
  const struct {
    std::int32_t M;
    std::vector<Parts> Partitions;
    std::vector<std::int32_t> LastBig;
    bool Skipped;
  } Cases[] = {
      {1, {{1}}, {0}, true},
      {2, {{2}, {1, 1}}, {1, 0}, false},
      {6,
       {{6},
        {5, 1},
        {4, 2},
        {4, 1, 1},
        {3, 3},
        {3, 2, 1},
        {3, 1, 1, 1},
        {2, 2, 2},
        {2, 2, 1, 1},
        {2, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1}},
       {1, 1, 2, 1, 2, 2, 1, 3, 2, 1, 0},
       false},
  };
  for (const auto& C : Cases) {
    PartitionState State;
    const auto Steps = Enumerate(State, C.M);
    ASSERT_EQ(Steps.size(), C.Partitions.size()) << C.M;
    for (std::size_t I = 0; I < Steps.size(); ++I) {
      SCOPED_TRACE(std::to_string(C.M) + ", step " + std::to_string(I));
      EXPECT_EQ(Steps[I].Parts, C.Partitions[I]);
      EXPECT_EQ(Steps[I].LastBigIndex, C.LastBig[I]);
      EXPECT_EQ(Steps[I].Finished, I + 1 == Steps.size());
      EXPECT_EQ(Steps[I].SkipTest, C.Skipped);
    }
  }
}

// Enumerations one after another on one array, each starting on whatever the
// one before left above index 1 (here descending so that stale entries are
// larger than anything the new one writes): every partition of each m comes
// exactly once, strictly decreasing in reverse lexicographic order, with the
// invariants holding after every call.
TEST(NextPartition, EachPartitionOnceInOrderOnAReusedArray) {
  constexpr int Max = 40;
  const auto P = test::PartitionNumbers(Max);
  PartitionState State;
  State.Parts.fill(7777);
  for (int M = Max; M >= 1; --M) {
    SCOPED_TRACE(M);
    const auto Steps = Enumerate(State, M);
    ASSERT_EQ(static_cast<std::int64_t>(Steps.size()), P[static_cast<std::size_t>(M)]);
    for (std::size_t I = 0; I < Steps.size(); ++I) {
      const auto& S = Steps[I];
      std::int32_t Sum = 0;
      std::int32_t LastBig = 0;
      for (std::size_t K = 0; K < S.Parts.size(); ++K) {
        ASSERT_GE(S.Parts[K], 1);
        if (K > 0) {
          ASSERT_LE(S.Parts[K], S.Parts[K - 1]);
        }
        if (S.Parts[K] > 1)
          LastBig = static_cast<std::int32_t>(K + 1);
        Sum += S.Parts[K];
      }
      ASSERT_EQ(Sum, M);
      ASSERT_EQ(S.LastBigIndex, LastBig);
      if (I > 0) {
        ASSERT_TRUE(Steps[I - 1].Parts > S.Parts) << "not in reverse lexicographic order";
      }
    }
  }
}

TEST(NextPartition, CallCountsArePartitionNumbers) {
  // p(1) .. p(15) as tabulated, then on to 75 against the recurrence.
  const std::vector<std::int64_t> Known = {1,  2,  3,  5,  7,   11,  15, 22,
                                           30, 42, 56, 77, 101, 135, 176};
  const auto P = test::PartitionNumbers(75);
  PartitionState State;
  for (int M = 1; M <= 75; ++M) {
    std::int64_t Calls = 0;
    WalkPartitions(State, M, [&Calls](const PartitionState&) {
      ++Calls;
      return true;
    });
    EXPECT_EQ(Calls, P[static_cast<std::size_t>(M)]) << M;
    if (M <= 15) {
      EXPECT_EQ(Calls, Known[static_cast<std::size_t>(M - 1)]) << M;
    }
  }
}

TEST(NextPartition, TouchesNeitherIndexZeroNorAnythingAboveM) {
  constexpr std::int32_t Sentinel = -12345;
  for (const std::int32_t M : {1, 2, 9, 30}) {
    PartitionState State;
    State.Parts.fill(Sentinel);
    std::int32_t Reached = 0;
    WalkPartitions(State, M, [&Reached](const PartitionState& Held) {
      Reached = std::max(Reached, Held.PartCount);
      return true;
    });
    EXPECT_EQ(State.Parts[0], Sentinel);
    EXPECT_EQ(State.Parts[static_cast<std::size_t>(M) + 1], Sentinel);
    EXPECT_EQ(Reached, M) << "only the last partition, m ones, reaches index m";
  }
}

} // namespace
} // namespace quorvel
