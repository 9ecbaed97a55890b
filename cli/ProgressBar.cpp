// Text of the progress bar, and its drawing. Its width stays below 80
// columns for the ranges the sequence mode counts, so that a terminal never
// wraps it.
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::cli {

namespace {

// Cells between the brackets, each worth 5% of the work. A wider bar uses up the room that keeps
// the line below 80 columns.
constexpr int BarWidth = 20;

} // namespace

std::string ClockText(double Seconds) {
  // Rounding comes before the split into fields, so 59.6 becomes 60 and shows as 1:00; rounding
  // the seconds alone could give 0:60. A negative time shows as 0:00.
  const long long Whole = std::llround(std::max(Seconds, 0.0));
  const long long Hours = Whole / 3600;
  // Evaluated from left to right: 3725 / 60 is 62, and 62 % 60 leaves 2 minutes past the hour.
  const long long Minutes = Whole / 60 % 60;
  const long long Rest = Whole % 60;
  const auto TwoDigits = [](long long Value) {
    // The string starts with one zero or none: 5 gives "05", 12 gives "12".
    std::string Text(Value < 10 ? 1 : 0, '0');
    Text += std::to_string(Value);
    return Text;
  };
  // Minutes are padded only behind an hour: 3725 seconds give 1:02:05, 125 give 2:05.
  if (Hours > 0)
    return std::to_string(Hours) + ":" + TwoDigits(Minutes) + ":" + TwoDigits(Rest);
  return std::to_string(Minutes) + ":" + TwoDigits(Rest);
}

std::string ProgressLine(std::string_view Label, const ProgressState& State) {
  // The clamp keeps Filled within 0 .. BarWidth. Outside it, one of the two cell counts below
  // would be negative and turn into a huge string length.
  const double Work = std::clamp(State.WorkDone, 0.0, 1.0);
  // Truncated, not rounded: 0.375 fills 7 of the 20 cells and shows 37%, and 0.999 still shows
  // 99%, so a full bar and 100% mean that the estimate has reached 1.
  const int Filled = static_cast<int>(Work * BarWidth);
  std::string Bar(static_cast<std::size_t>(Filled), '#');
  Bar.append(static_cast<std::size_t>(BarWidth - Filled), '.');
  const int Percent = static_cast<int>(Work * 100);
  // Below a hundredth of the work, the scaling blows small errors of the
  // estimate up into hours.
  const std::string Left =
      Work >= 0.01 ? ClockText(State.ElapsedSeconds * (1 - Work) / Work) : std::string("?");
  // The percentage is padded to three columns so that the text after it does not shift at 10% and
  // 100%. For the time left, a quarter of the work done in 10 seconds gives 10 * 0.75 / 0.25, or
  // 0:30.
  return std::string(Label) + " [" + Bar + "] " +
         (Percent < 10    ? "  "
          : Percent < 100 ? " "
                          : "") +
         std::to_string(Percent) + "%  " + std::to_string(State.TermsDone) + "/" +
         std::to_string(State.TermsTotal) + " terms  " + ClockText(State.ElapsedSeconds) +
         " elapsed  " + Left + " left";
}

// State starts with the kept terms already counted, so a resumed range of 200 with 150 in the file
// begins at 150/200. The clock starts here too, through the initializer of Started, but nothing is
// drawn yet.
ProgressDisplay::ProgressDisplay(std::string BarLabel, std::int32_t Kept, std::int32_t Total)
    : Label(std::move(BarLabel)), KeptTerms(Kept), State{Kept, Total, 0, 0} {}

void ProgressDisplay::Update(std::int32_t TermsDone, double WorkDone) {
  // TermsDone is this run's total so far, not an increment, so it replaces the old count: with 150
  // kept, a report of 10 gives 160.
  State.TermsDone = KeptTerms + TermsDone;
  State.WorkDone = WorkDone;
  Redraw();
}

void ProgressDisplay::TermDone() {
  // Moves the count on between two reports of the engine. The next Update overwrites it, so a term
  // is not counted twice.
  ++State.TermsDone;
  Redraw();
}

void ProgressDisplay::Hide() {
  if (Drawn)
    std::fputs("\r\x1b[K", stderr);
  // With Drawn false, the next Redraw draws at once instead of waiting out the 100 ms, and a
  // second Hide writes nothing.
  Drawn = false;
}

void ProgressDisplay::Finish(bool Complete) {
  if (Complete) {
    // The last report may lie before the end of the work, so a complete run is set to full here.
    // Otherwise the last known state stays as it is.
    State.TermsDone = State.TermsTotal;
    State.WorkDone = 1;
  }
  // Calls Draw and not Redraw, whose time limit could swallow the final state.
  Draw(Clock::now());
  // Leaves the bar's line, so that an error message printed afterwards starts on a line of its
  // own.
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ProgressDisplay::Redraw() {
  const Clock::time_point Now = Clock::now();
  // Drawn is tested first because LastDrawn holds no real time until the first Draw.
  if (!Drawn || Now - LastDrawn >= std::chrono::milliseconds(100))
    Draw(Now);
}

void ProgressDisplay::Draw(Clock::time_point Now) {
  // The elapsed time is refreshed only here, so both times on the line belong to the moment of
  // drawing.
  State.ElapsedSeconds = std::chrono::duration<double>(Now - Started).count();
  std::string Line(1, '\r');
  Line += ProgressLine(Label, State);
  // Erases what is left of a longer previous line, for example when the time left drops from
  // 1:00:00 to 59:59. It comes after the text, so the line is overwritten rather than blanked
  // first.
  Line += "\x1b[K";
  std::fputs(Line.c_str(), stderr);
  std::fflush(stderr);
  Drawn = true;
  LastDrawn = Now;
}

} // namespace quorvel::cli
