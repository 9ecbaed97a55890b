// A search run: every decomposition of the typed number n into parts whose
// reciprocals add up to 1, listed in the window, with progress, a stop
// request honoured at each progress step, and three summary lines at the end.
#pragma once

#include "quorvel/Question.h"
#include "quorvel/search/RunWindow.h"
#include "quorvel/search/WideCount.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

struct RunSettings {
  // The reciprocal sum and the rules on the parts; the window's is the
  // default, sum 1.
  Question Asked;
  // The user's locale's decimal separator, for the examined and time texts.
  std::string DecimalSeparator = ".";
  // The run stops listing once more than this many decompositions are
  // counted; none stops it when empty.
  std::optional<WideCount> FoundLimit = WideCount{128000};
  // Pruned visits only what can still hold a decomposition and counts the
  // rest; Exhaustive produces every partition one by one. Both show the
  // same lines, counts and progress texts.
  enum class Method { Pruned, Exhaustive } Search = Method::Pruned;
  // Pending events are let through only where the examined count reaches
  // or passes a multiple of a million, and then at most once per interval
  // of work and no sooner than 19 times the last pass's own time after it;
  // at zero, at every such multiple.
  std::chrono::milliseconds PassInterval{20};
  // The threads the pruned search works on, 1 to MaxRunThreads (a value
  // outside is taken as the nearest): at 1 the calling thread searches
  // alone; with more, that many workers search while the calling thread
  // hands their results to the window in the run's order, so the window
  // sees what the run on one thread shows. The exhaustive search always
  // runs on the calling thread alone.
  std::int32_t Threads = 1;
};

inline constexpr std::int32_t MaxRunThreads = 256;

namespace detail {

// Settings no user has: tests turn them to reach paths that the default
// settings reach only for large inputs.
struct SearchKnobs {
  // The pruned search's fractions leave 128 bits for arbitrary precision
  // once their denominator needs more than this many bits.
  int FastFractionBits = 128;
  // The run on several threads splits a subtree that leaves at least
  // SplitFrom to fill off for an idle worker as a task of its own; with
  // SplitAlways, every such subtree while the list of tasks has room,
  // idle workers or not.
  std::int32_t SplitFrom = 24;
  bool SplitAlways = false;
  // Workers record events in chunks of at most ChunkEvents events (and
  // about 100 kB with ChunkEvents = 2048); once BufferedChunks wait for
  // the replay, a worker whose task is not the one being replayed waits
  // with its next chunk. The worker of the task being replayed publishes
  // what it has after PublishEvery steps of its walk.
  std::int32_t ChunkEvents = 2048;
  std::int32_t BufferedChunks = 2048;
  std::int32_t PublishEvery = 1 << 15;
  // While the value it points to is true, every worker of the run on
  // several threads waits before its first task, as workers slow to
  // deliver would make the calling thread wait.
  const std::atomic<bool>* HoldWorkers = nullptr;
};

} // namespace detail

// What a run leaves besides its texts: the exact count of partitions
// examined and the decompositions found.
struct RunOutcome {
  WideCount Examined;
  WideCount Found;
};

// Performs one whole run through Window and returns when it has ended. The
// caller owns the start/stop toggle: it calls this only while
// Window.Stopped() is true and sets Stopped afterwards. Errors (malformed or
// negative input, a line the list refuses, threads that cannot be started)
// propagate as quorvel::Error; every thread the run started has ended by
// then.
RunOutcome PerformRun(RunWindow& Window, const RunSettings& Settings = {},
                      const detail::SearchKnobs& Knobs = {});

// The texts a run writes, for front ends that need to recognise them.
inline constexpr const char* StartCaption = "Berechnung";
inline constexpr const char* StopCaption = "Abbruch";

} // namespace quorvel
