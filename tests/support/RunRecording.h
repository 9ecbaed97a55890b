// One search run recorded through a RecordingWindow, and the comparison of
// two recorded runs: the lines, the progress texts, the passes, and the
// counts the run returns.
#pragma once

#include "RecordingWindow.h"

#include "quorvel/search/SearchRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct RecordedRun {
  std::vector<std::string> Listed;
  std::vector<std::string> ProgressTexts;
  int PassCount = 0;
  int AnswerCount = 0;
  RunOutcome Outcome;
};

struct RunCase {
  std::int32_t Target;
  bool Strict = true;
  std::int32_t Threads = 1;
  detail::SearchKnobs Knobs = {};
  // 0: a pass at every million; otherwise paced as in the window.
  int PassIntervalMs = 0;
  std::function<void(RecordingWindow&, int)> DuringPass = {};
  std::optional<WideCount> FoundLimit = WideCount{128000};
  RunSettings::Method Search = RunSettings::Method::Pruned;
  std::function<void(RecordingWindow&, int)> DuringAnswer = {};
};

inline RecordedRun RecordRun(const RunCase& C) {
  RunSettings Settings;
  Settings.Search = C.Search;
  Settings.PassInterval = std::chrono::milliseconds(C.PassIntervalMs);
  Settings.Threads = C.Threads;
  Settings.FoundLimit = C.FoundLimit;
  RecordingWindow W;
  W.Input = std::to_string(C.Target);
  W.Strict = C.Strict;
  W.DuringPass = C.DuringPass;
  W.DuringAnswer = C.DuringAnswer;
  RecordedRun Result;
  Result.Outcome = PerformRun(W, Settings, C.Knobs);
  Result.Listed = W.Lines;
  Result.ProgressTexts = W.ProgressTexts;
  Result.PassCount = W.PassCount;
  Result.AnswerCount = W.AnswerCount;
  return Result;
}

// Clicks the button in pass StopPass, as a user would.
inline std::function<void(RecordingWindow&, int)> StopIn(int StopPass) {
  return [StopPass](RecordingWindow& W, int Pass) {
    if (Pass == StopPass)
      W.SetStopped(true);
  };
}

// Paced passes depend on the clock: runs that pace theirs compare
// everything but the passes.
inline void ExpectSameRun(const RecordedRun& Tried, const RecordedRun& Expected,
                          bool Passes = true) {
  EXPECT_EQ(Tried.Listed, Expected.Listed);
  if (Passes) {
    EXPECT_EQ(Tried.ProgressTexts, Expected.ProgressTexts);
    EXPECT_EQ(Tried.PassCount, Expected.PassCount);
  }
  EXPECT_EQ(Tried.Outcome.Examined.ToText(), Expected.Outcome.Examined.ToText());
  EXPECT_EQ(Tried.Outcome.Found.ToText(), Expected.Outcome.Found.ToText());
}

// Knobs that split off every subtree as a task while there is room for
// tasks, and make every worker publish and wait at once, so that small
// inputs go through every path of the schedule.
inline detail::SearchKnobs FineCuts() {
  detail::SearchKnobs Knobs;
  Knobs.SplitFrom = 1;
  Knobs.SplitAlways = true;
  Knobs.ChunkEvents = 1;
  Knobs.BufferedChunks = 1;
  Knobs.PublishEvery = 1;
  return Knobs;
}

} // namespace quorvel::testing
