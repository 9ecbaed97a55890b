// A search run: every decomposition of the typed number n into parts whose
// reciprocals add up to 1, listed in the window, with progress, a stop
// request honoured at each progress step, and three summary lines at the end.
#pragma once

#include "quorvel/RunWindow.h"

#include <cstdint>
#include <string>

namespace quorvel {

struct RunSettings {
  // The user's locale's decimal separator, for the examined and time texts.
  std::string DecimalSeparator = ".";
  // The run stops listing once more than this many decompositions are
  // counted; only tests lower it.
  std::int32_t FoundLimit = 128000;
};

// Performs one whole run through Window and returns when it has ended. The
// caller owns the start/stop toggle: it calls this only while
// Window.Stopped() is true and sets Stopped afterwards. Errors (malformed or
// negative input, a line the list refuses) propagate as quorvel::Error.
void PerformRun(RunWindow& Window, const RunSettings& Settings = {});

// The texts a run writes, for front ends that need to recognise them.
inline constexpr const char* StartCaption = "Berechnung";
inline constexpr const char* StopCaption = "Abbruch";

} // namespace quorvel
