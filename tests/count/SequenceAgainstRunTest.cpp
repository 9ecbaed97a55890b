// The sequence mode's counting engine against the run's ordered search: for
// every n up to the bound, the run's count line and its strict listing give
// the two sequences' terms, and the count line the terms of members of the
// family whose search takes cuts of its own.
#include "RecordingWindow.h"

#include "quorvel/Question.h"
#include "quorvel/count/SequenceCount.h"
#include "quorvel/search/SearchRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The largest n compared; the run's pruned search takes milliseconds up to
// here (tools/cross-check.sh compares the recorded b-files further).
constexpr std::int32_t LargestCompared = 120;

const std::string CountPrefix = "Zerlegungen als ägyptische Zahl = ";

std::vector<TermCount> Sequence(bool Strict) {
  SequenceRequest Request;
  Request.From = 2;
  Request.To = LargestCompared;
  Request.Strict = Strict;
  Request.Jobs = 2;
  std::vector<TermCount> Terms;
  const std::atomic<bool> Stop{false};
  CountSequence(
      Request, [&](std::int32_t, TermCount Count) { Terms.push_back(Count); }, Stop);
  return Terms;
}

TEST(SequenceAgainstRun, EveryTermAgreesWithTheSearch) {
  const std::vector<TermCount> All = Sequence(false);
  const std::vector<TermCount> Distinct = Sequence(true);
  ASSERT_EQ(All.size(), static_cast<std::size_t>(LargestCompared - 1));
  for (std::int32_t N = 2; N <= LargestCompared; ++N) {
    // With "nur strenge Zerlegungen" checked, the count line counts every
    // decomposition and the list holds the strict ones only.
    testing::RecordingWindow Window;
    Window.Input = std::to_string(N);
    Window.Strict = true;
    PerformRun(Window);
    ASSERT_GE(Window.Lines.size(), 3u) << N;
    ASSERT_TRUE(Window.Lines[0].starts_with(CountPrefix)) << Window.Lines[0];
    const std::string Found = Window.Lines[0].substr(CountPrefix.size());
    const auto Listed = static_cast<TermCount>(Window.Lines.size() - 3);
    EXPECT_TRUE(std::all_of(Window.Lines.begin() + 3, Window.Lines.end(),
                            [](const std::string& Line) { return Line.ends_with(" (streng)"); }))
        << N;
    const auto At = static_cast<std::size_t>(N - 2);
    EXPECT_EQ(Found, TermCountText(All[At])) << "n = " << N;
    EXPECT_TRUE(Listed == Distinct[At]) << "n = " << N << ": " << TermCountText(Listed)
                                        << " listed, " << TermCountText(Distinct[At]) << " counted";
  }
}

// Odd parts with small targets: their rests have few large odd parts, which
// the search bounds by tables of odd parts alone; a fault in those tables
// first loses decompositions beyond n = 150. Every n, with and without a
// member, and every decomposition counted.
TEST(SequenceAgainstRun, OddPartsWithSmallTargetsAgreeWithTheSearch) {
  constexpr std::int32_t Largest = 240;
  for (const char* Goal : {"1/3", "3/5", "unit"}) {
    SequenceRequest Request;
    Request.From = 1;
    Request.To = Largest;
    Request.Asked = Question{ParseTarget(Goal), true, false};
    Request.Jobs = 2;
    std::vector<TermCount> Terms;
    const std::atomic<bool> Stop{false};
    CountSequence(
        Request, [&](std::int32_t, TermCount Count) { Terms.push_back(Count); }, Stop);
    ASSERT_EQ(Terms.size(), static_cast<std::size_t>(Largest));
    RunSettings Settings;
    Settings.Asked = Request.Asked;
    Settings.FoundLimit = std::nullopt;
    for (std::int32_t N = 1; N <= Largest; ++N) {
      testing::RecordingWindow Window;
      Window.Input = std::to_string(N);
      PerformRun(Window, Settings);
      ASSERT_FALSE(Window.Lines.empty()) << Goal << ", n = " << N;
      EXPECT_EQ(Window.Lines[0],
                CountPrefix + TermCountText(Terms[static_cast<std::size_t>(N - 1)]))
          << Goal << ", n = " << N;
    }
  }
}

} // namespace
} // namespace quorvel
