// The progress bar of the sequence mode on a terminal: one line, redrawn in
// place, with the share of the work done, the terms done, the elapsed time
// and an estimate of the time left; its text, and its display on standard
// error.
#pragma once

#include <chrono>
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

// The bar on standard error, redrawn at most ten times a second. Lines for
// a terminal's standard output are written with the bar taken away first
// (Hide), so that they never land inside it.
class ProgressDisplay {
public:
  // Kept: the terms of the range there before the run; Total: all of them.
  ProgressDisplay(std::string Label, std::int32_t Kept, std::int32_t Total);

  // The engine's report, whose terms are those of this run.
  void Update(std::int32_t TermsDone, double WorkDone);
  void TermDone();
  void Hide();
  // The last state stays on the screen, on a line of its own.
  void Finish(bool Complete);

private:
  using Clock = std::chrono::steady_clock;

  void Redraw();
  void Draw(Clock::time_point Now);

  std::string Label;
  std::int32_t KeptTerms;
  ProgressState State;
  Clock::time_point Started = Clock::now();
  Clock::time_point LastDrawn;
  bool Drawn = false;
};

} // namespace quorvel::cli
