// A search run: every decomposition of the typed number n into parts whose
// reciprocals add up to 1, listed in the window, with progress, a stop
// request honoured at each progress step, and three summary lines at the end.
#pragma once

#include "quorvel/RunWindow.h"
#include "quorvel/WideCount.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvel {

struct RunSettings {
  // The user's locale's decimal separator, for the examined and time texts.
  std::string DecimalSeparator = ".";
  // The run stops listing once more than this many decompositions are
  // counted; only tests lower it.
  std::int32_t FoundLimit = 128000;
  // Pruned visits only what can still hold a decomposition and counts the
  // rest; Exhaustive produces every partition one by one. Both show the
  // same lines, counts and progress texts.
  enum class Method { Pruned, Exhaustive } Search = Method::Pruned;
  // Pending events are let through only where the examined count reaches
  // or passes a multiple of a million, and then at most once per interval
  // of work and no sooner than 19 times the last pass's own time after it;
  // at zero, at every such multiple.
  std::chrono::milliseconds PassInterval{20};
  // The pruned search's fractions leave 128 bits for arbitrary precision
  // once their denominator needs more than this many bits; only tests
  // lower it.
  int FastFractionBits = 128;
};

// What a run leaves besides its texts: the exact count of partitions
// examined and the decompositions found.
struct RunOutcome {
  WideCount Examined;
  std::int32_t Found = 0;
};

// Performs one whole run through Window and returns when it has ended. The
// caller owns the start/stop toggle: it calls this only while
// Window.Stopped() is true and sets Stopped afterwards. Errors (malformed or
// negative input, a line the list refuses) propagate as quorvel::Error.
RunOutcome PerformRun(RunWindow& Window, const RunSettings& Settings = {});

// The texts a run writes, for front ends that need to recognise them.
inline constexpr const char* StartCaption = "Berechnung";
inline constexpr const char* StopCaption = "Abbruch";

} // namespace quorvel
