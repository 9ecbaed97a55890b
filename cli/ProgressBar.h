// The progress bar of the sequence mode on a terminal: one line, redrawn in
// place, with the share of the work done, the terms done, the elapsed time
// and an estimate of the time left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::cli {

struct ProgressState {
  std::int32_t TermsDone = 0;
  std::int32_t TermsTotal = 0;
  // Share of the work done, 0 .. 1, as the engine estimates it.
  double WorkDone = 0;
  double ElapsedSeconds = 0;
};

// "A051908 1-200 [#######.............]  35%  180/200 terms  0:04 elapsed
// 0:07 left", without "\r" or a newline. The time left is the elapsed time
// scaled by the work still to do, "?" until a hundredth of it is done.
std::string ProgressLine(std::string_view Label, const ProgressState& State);

// Seconds as M:SS, or H:MM:SS from an hour on.
std::string ClockText(double Seconds);

} // namespace quorvel::cli
