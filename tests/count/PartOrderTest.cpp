// The counting engine with each level's parts in another order: the same
// terms as the b-files in docs/ for every member of the family, through
// tables of states that differ from the default order's.
#include "CountRequests.h"
#include "DocsBFiles.h"

#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr PartOrder OtherOrders[] = {PartOrder::LargestLast, PartOrder::SmallestFirst};

std::string NameOf(PartOrder Order) {
  return Order == PartOrder::LargestLast ? "largest-last" : "smallest-first";
}

// The terms 1 .. To as decimal text, by n, and the most bytes the tables
// of states held at once.
std::map<std::int32_t, std::string> Counted(std::int32_t To, const Question& Asked, bool Strict,
                                            PartOrder Order, std::int32_t Jobs,
                                            std::int64_t* PeakBytes = nullptr) {
  SequenceRequest Request = test::RequestUpTo(To, Asked, Strict, Jobs);
  Request.Order = Order;
  detail::CountKnobs Knobs;
  Knobs.PeakStateBytes = PeakBytes;
  std::map<std::int32_t, std::string> Terms;
  const std::atomic<bool> Stop{false};
  detail::CountSequenceTuned(
      Request, [&](std::int32_t N, TermCount Count) { Terms[N] = TermCountText(Count); }, Stop, {},
      Knobs);
  return Terms;
}

struct Member {
  const char* BFile;
  const char* Goal;
  bool OddParts;
  bool Coprime;
  bool Strict;
  std::int32_t Top;
};

TEST(PartOrder, EveryOrderGivesTheTermsOfTheBFiles) {
  // Each member up to where its terms take a moment; the sum 1 and the
  // odd parts to where a level has more parts than the shares take.
  const Member Members[] = {
      {"b051908.txt", "1", false, false, false, 400},
      {"b051907.txt", "1", false, false, true, 400},
      {"b270599.txt", "1", true, false, false, 370},
      {"b058360.txt", "whole", false, false, false, 150},
      {"b316854.txt", "unit", false, false, false, 200},
      {"b316898.txt", "unit", false, true, false, 150},
      {"sum-2.txt", "2", false, false, false, 150},
      {"sum-1-2.txt", "1/2", false, false, false, 250},
      {"sum-2-3.txt", "2/3", false, false, false, 250},
  };
  for (const Member& M : Members) {
    std::map<std::int32_t, std::string> Known = test::ReadBFile(M.BFile);
    Known.erase(Known.upper_bound(M.Top), Known.end());
    ASSERT_EQ(Known.size(), static_cast<std::size_t>(M.Top)) << M.BFile;
    for (const PartOrder Order : OtherOrders) {
      SCOPED_TRACE(std::string(M.BFile) + ", " + NameOf(Order));
      EXPECT_EQ(
          Counted(M.Top, Question{ParseTarget(M.Goal), M.OddParts, M.Coprime}, M.Strict, Order, 2),
          Known);
    }
  }
}

TEST(PartOrder, TheStatesOnTheWayDifferBetweenTheOrders) {
  // The tables' peak lies inside a level, where each order holds other
  // states; at its end they hold the same ones, so the terms agree. One
  // thread, so that each peak is that of one run through the same passes.
  const Question SumOne;
  std::int64_t Default = 0;
  const std::map<std::int32_t, std::string> Terms =
      Counted(500, SumOne, false, PartOrder::LargestFirst, 1, &Default);
  std::vector<std::int64_t> Peaks{Default};
  for (const PartOrder Order : OtherOrders) {
    std::int64_t Peak = 0;
    EXPECT_EQ(Counted(500, SumOne, false, Order, 1, &Peak), Terms) << NameOf(Order);
    for (const std::int64_t Before : Peaks)
      EXPECT_NE(Peak, Before) << NameOf(Order);
    Peaks.push_back(Peak);
  }
}

} // namespace
} // namespace quorvel
