// Text of the progress bar. Its width stays below 80 columns for the ranges
// the sequence mode counts, so that a terminal never wraps it.
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace quorvel::cli {

namespace {

constexpr int BarWidth = 20;

} // namespace

std::string ClockText(double Seconds) {
  const long long Whole = std::llround(std::max(Seconds, 0.0));
  const long long Hours = Whole / 3600;
  const long long Minutes = Whole / 60 % 60;
  const long long Rest = Whole % 60;
  const auto TwoDigits = [](long long Value) {
    std::string Text(Value < 10 ? 1 : 0, '0');
    Text += std::to_string(Value);
    return Text;
  };
  if (Hours > 0)
    return std::to_string(Hours) + ":" + TwoDigits(Minutes) + ":" + TwoDigits(Rest);
  return std::to_string(Minutes) + ":" + TwoDigits(Rest);
}

std::string ProgressLine(std::string_view Label, const ProgressState& State) {
  const double Work = std::clamp(State.WorkDone, 0.0, 1.0);
  const int Filled = static_cast<int>(Work * BarWidth);
  std::string Bar(static_cast<std::size_t>(Filled), '#');
  Bar.append(static_cast<std::size_t>(BarWidth - Filled), '.');
  const int Percent = static_cast<int>(Work * 100);
  // Below a hundredth of the work, the scaling blows small errors of the
  // estimate up into hours.
  const std::string Left =
      Work >= 0.01 ? ClockText(State.ElapsedSeconds * (1 - Work) / Work) : std::string("?");
  return std::string(Label) + " [" + Bar + "] " +
         (Percent < 10    ? "  "
          : Percent < 100 ? " "
                          : "") +
         std::to_string(Percent) + "%  " + std::to_string(State.TermsDone) + "/" +
         std::to_string(State.TermsTotal) + " terms  " + ClockText(State.ElapsedSeconds) +
         " elapsed  " + Left + " left";
}

} // namespace quorvel::cli
