// The run on several threads against the run on one: the same lines, pass
// texts, pass count, Examined and Found, for whole runs, runs stopped in a
// pass, runs ended by the limit, runs whose window fails and runs whose
// workers are held back while the window answers.
#include "RunRecording.h"

#include "quorvel/Error.h"
#include "quorvel/search/SearchRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using testing::ExpectSameRun;
using testing::FineCuts;
using testing::RecordedRun;
using testing::RecordingWindow;
using testing::RecordRun;
using testing::StopIn;

constexpr std::int32_t ThreadCounts[] = {2, 3, 8};

TEST(ParallelRun, RunsAsOneThread) {
  const struct {
    std::int32_t From;
    std::int32_t To;
    std::vector<bool> Strict;
    std::vector<std::int32_t> Threads;
    std::vector<detail::SearchKnobs> Knobs;
    // 0: a pass at every million, compared pass by pass; otherwise paced
    // as in the window, and only what does not depend on the clock is
    // compared.
    int PassIntervalMs;
    // What the run on one thread must show for the case to test what it
    // is meant to.
    std::optional<int> MorePassesThan;
    std::optional<WideCount> Found;
  } Cases[] = {
      // Every n up to 70.
      {2, 70, {true, false}, {2, 3, 8}, {{}, FineCuts()}, 0, {}, {}},
      {150,
       150,
       {true, false},
       {2, 3, 8},
       {{},
        // Many tasks of few, small chunks.
        {.SplitFrom = 10,
         .SplitAlways = true,
         .ChunkEvents = 4,
         .BufferedChunks = 2,
         .PublishEvery = 64}},
       0,
       80000,
       {}},
      // 250 passes 6.8e8 millions.
      {250, 250, {false}, {3, 8}, {{}}, 20, {}, WideCount{60349}},
  };
  for (const auto& C : Cases)
    for (std::int32_t N = C.From; N <= C.To; ++N)
      for (const bool Strict : C.Strict) {
        const RecordedRun One = RecordRun({N, Strict, 1, {}, C.PassIntervalMs});
        if (C.MorePassesThan) {
          ASSERT_GT(One.PassCount, *C.MorePassesThan) << N;
        }
        if (C.Found) {
          EXPECT_EQ(One.Outcome.Found, *C.Found) << N;
        }
        for (const std::int32_t Threads : C.Threads)
          for (std::size_t K = 0; K < C.Knobs.size(); ++K) {
            SCOPED_TRACE(std::to_string(N) + (Strict ? " strict, " : " all, ") +
                         std::to_string(Threads) + " threads, knobs " + std::to_string(K));
            ExpectSameRun(RecordRun({N, Strict, Threads, C.Knobs[K], C.PassIntervalMs}), One,
                          C.PassIntervalMs == 0);
          }
      }
}

// A change of the check box in a pass applies from there on, on any
// number of threads.
TEST(ParallelRun, TheCheckBoxChangedInAPassAppliesFromThere) {
  const auto Toggle = [](RecordingWindow& W, int Pass) {
    if (Pass % 7 == 0)
      W.Strict = !W.Strict;
  };
  const RecordedRun One = RecordRun({150, true, 1, {}, 0, Toggle});
  for (const std::int32_t Threads : ThreadCounts) {
    SCOPED_TRACE(std::to_string(Threads) + " threads");
    ExpectSameRun(RecordRun({150, true, Threads, {}, 0, Toggle}), One);
  }
}

TEST(ParallelRun, StoppedInAPassEndsAsOneThreadStoppedThere) {
  const struct {
    std::int32_t N;
    std::vector<int> Passes;
  } Cases[] = {{80, {1, 13, 30}}, {250, {1, 1000, 54321}}, {2000, {1, 2, 7, 50}}};
  for (const auto& C : Cases)
    for (const int Pass : C.Passes)
      for (const std::int32_t Threads : ThreadCounts) {
        SCOPED_TRACE(std::to_string(C.N) + " stopped in pass " + std::to_string(Pass) + " on " +
                     std::to_string(Threads) + " threads");
        const RecordedRun Many = RecordRun({C.N, false, Threads, {}, 0, StopIn(Pass)});
        ExpectSameRun(Many, RecordRun({C.N, false, 1, {}, 0, StopIn(Pass)}));
        EXPECT_EQ(Many.PassCount, Pass);
        EXPECT_EQ(Many.Outcome.Examined,
                  WideCount{1'000'000}.Times(static_cast<std::uint64_t>(Pass)));
      }
}

TEST(ParallelRun, TheLimitEndsTheRunWhereOneThreadEndsIt) {
  const struct {
    std::int32_t N;
    std::uint64_t Limit;
  } Cases[] = {{22, 1}, {60, 4}, {80, 20}, {100, 50}, {2000, 3000}};
  for (const auto& C : Cases) {
    // The run for 2000 passes 10^8 millions: paced, as in the window.
    const int Interval = C.N > 100 ? 20 : 0;
    const RecordedRun One = RecordRun({C.N, false, 1, {}, Interval, {}, WideCount{C.Limit}});
    ASSERT_EQ(One.Outcome.Found, WideCount{C.Limit} + 1);
    for (const std::int32_t Threads : ThreadCounts)
      for (const bool Fine : {false, true}) {
        SCOPED_TRACE(std::to_string(C.N) + " limited to " + std::to_string(C.Limit) + " on " +
                     std::to_string(Threads) + " threads" + (Fine ? ", fine cuts" : ""));
        detail::SearchKnobs Knobs = Fine ? FineCuts() : detail::SearchKnobs{};
        // Fine cuts of 2000 would make millions of tasks.
        if (C.N > 100)
          Knobs.PublishEvery = 1 << 15;
        ExpectSameRun(RecordRun({C.N, false, Threads, Knobs, Interval, {}, WideCount{C.Limit}}),
                      One, Interval == 0);
      }
  }
}

TEST(ParallelRun, TheDefaultLimitEndsTheRunWhereOneThreadEndsIt) {
  const RecordedRun One = RecordRun({280, false, 1, {}, 20});
  ASSERT_EQ(One.Listed.front(), "Zerlegungen als ägyptische Zahl > 128000");
  ExpectSameRun(RecordRun({280, false, 8, {}, 20}), One, false);
}

// While the workers are held back the calling thread waits, and the window
// answers meanwhile; what it takes in there reaches the run at its next
// pass, so the run writes what it writes unheld, or, stopped there, what a
// stop in its first pass leaves. A window that never answers has its
// workers let go after 30 s, so that the test fails rather than hangs.
TEST(ParallelRun, TheWindowAnswersWhileTheWorkersAreHeldBack) {
  constexpr int Answers = 3;
  for (const bool Stop : {false, true}) {
    SCOPED_TRACE(Stop ? "stopped while held" : "released");
    std::atomic<bool> Hold{true};
    detail::SearchKnobs Knobs;
    Knobs.HoldWorkers = &Hold;
    int AnswersWhileHeld = 0;
    testing::RunCase Held{80, false, 2, Knobs};
    Held.DuringAnswer = [&](RecordingWindow& W, int) {
      if (!Hold.load())
        return;
      if (++AnswersWhileHeld == Answers) {
        if (Stop)
          W.SetStopped(true);
        Hold.store(false);
      }
    };
    std::thread LetGo([&Hold] {
      for (int Waited = 0; Waited < 3000 && Hold.load(); ++Waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Hold.store(false);
    });
    const RecordedRun Recorded = RecordRun(Held);
    LetGo.join();
    EXPECT_EQ(AnswersWhileHeld, Answers);
    ExpectSameRun(Recorded, RecordRun({80, false, 1, {}, 0, Stop ? StopIn(1) : nullptr}));
  }
}

// A window whose list refuses the N-th line.
class RefusingWindow : public RecordingWindow {
public:
  explicit RefusingWindow(std::size_t Refused) : RefusedLine(Refused) {}
  void AppendLine(const std::string& Line) override {
    if (Lines.size() + 1 == RefusedLine)
      throw Error("Unable to insert a line");
    RecordingWindow::AppendLine(Line);
  }

private:
  std::size_t RefusedLine;
};

TEST(ParallelRun, ALineTheListRefusesEndsTheRunWithItsError) {
  for (const std::int32_t Threads : {1, 8}) {
    SCOPED_TRACE(std::to_string(Threads) + " threads");
    RunSettings Settings;
    Settings.Threads = Threads;
    RefusingWindow W(500);
    W.Input = "200";
    W.Strict = false;
    try {
      PerformRun(W, Settings);
      ADD_FAILURE() << "the run ended without the list's error";
    } catch (const Error& Failure) {
      EXPECT_STREQ(Failure.what(), "Unable to insert a line");
    }
    EXPECT_EQ(W.Lines.size(), 499u);
  }
}

} // namespace
} // namespace quorvel
