// The pacing of a run's passes over pending events and of the window's
// answers between them, read from the clock: how often the window takes a
// pass or answers, so that it stays responsive while the run spends nearly
// all of its time searching.
#pragma once

#include <algorithm>
#include <chrono>

#include <time.h>

namespace quorvel::detail {

// Paced passes take at most a twentieth of a run: the wait after a pass is
// at least 19 times what the pass took.
constexpr int WaitPerPassTime = 19;
// Between passes the window answers once AnswerInterval has gone by since
// its last answer or pass began, and three times as long as that took, but
// no later than LongestAnswerPeriod after it began: it repaints and takes a
// click while passes are far apart, and 30 ms leave room below 50 ms for a
// window thread that waits for a core on a busy machine. A list view lays
// all its lines out again after lines were added, so an answer grows with
// the list (5 to 17 ms of laying out alone for 100000 to 125000 lines in a
// run for 2000 here); answers of up to a third of LongestAnswerPeriod take
// at most a third of the calling thread's time, longer ones more, but never
// more than two thirds of it, so that the run still moves on however slow
// they get.
constexpr std::chrono::milliseconds AnswerInterval{20};
constexpr std::chrono::milliseconds LongestAnswerPeriod{30};
constexpr int AnswerPeriodPerCost = 3;

// The monotonic clock as of its last tick, which costs a few nanoseconds
// where a precise reading costs tens: behind the precise clock by less than
// CoarseClock::Lag, or never used where the two clocks do not agree.
class CoarseClock {
public:
  CoarseClock() {
    timespec Resolution{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &Resolution) != 0)
      return;
    const auto Tick =
        std::chrono::seconds(Resolution.tv_sec) + std::chrono::nanoseconds(Resolution.tv_nsec);
    const auto Apart = std::chrono::steady_clock::now() - Now();
    // Twice the tick, for the reading's own delay.
    if (Tick <= std::chrono::milliseconds(10) && Apart >= std::chrono::steady_clock::duration{} &&
        Apart <= 2 * Tick)
      Lag = 2 * Tick;
  }
  // Whether the precise clock may have reached Due.
  bool MayHaveReached(std::chrono::steady_clock::time_point Due) const {
    return Lag.count() == 0 || Now() + Lag >= Due;
  }

private:
  static std::chrono::steady_clock::time_point Now() {
    timespec Reading{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &Reading);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(Reading.tv_sec) + std::chrono::nanoseconds(Reading.tv_nsec)));
  }
  std::chrono::steady_clock::duration Lag{};
};

// When a paced run passes and when the window answers between passes. A
// run whose pass interval is zero passes at every multiple of a million
// and asks nothing here.
class RunPacing {
public:
  using Clock = std::chrono::steady_clock;

  explicit RunPacing(std::chrono::milliseconds ThePassInterval) : PassInterval(ThePassInterval) {}

  bool Paced() const { return PassInterval.count() != 0; }

  // At the run's start, as if a pass had ended then.
  void Begin(Clock::time_point Start) {
    LastPass = Start;
    NextAnswer = Start + AnswerInterval;
  }

  // At a multiple of a million: a pass is due once the interval since the
  // last pass is over and the wait has been WaitPerPassTime times what that
  // pass took; otherwise the window may be due to answer (AnswerDue).
  enum class Due { Nothing, AnswerIfDue, Pass };
  Due WhatIsDue(Clock::time_point& Now) const {
    const auto PassDue =
        LastPass + std::max<Clock::duration>(PassInterval, WaitPerPassTime * LastPassCost);
    // Most calls come long before either is due, which the coarse clock
    // tells without a precise reading.
    if (!Coarse.MayHaveReached(std::min(PassDue, NextAnswer)))
      return Due::Nothing;
    Now = Clock::now();
    return Now >= PassDue ? Due::Pass : Due::AnswerIfDue;
  }

  bool AnswerDue(Clock::time_point Now) const { return Now >= NextAnswer; }
  Clock::time_point NextAnswerAt() const { return NextAnswer; }

  // The window answered from Begin on and took Cost.
  void Answered(Clock::time_point Begin, Clock::duration Cost) { ScheduleAnswer(Begin, Cost); }

  // A pass went from Begin to End.
  void Passed(Clock::time_point Begin, Clock::time_point End) {
    LastPass = End;
    LastPassCost = End - Begin;
    ScheduleAnswer(Begin, LastPassCost);
  }

private:
  // The next answer, after one that began at Begin and took Cost.
  void ScheduleAnswer(Clock::time_point Begin, Clock::duration Cost) {
    using Duration = Clock::duration;
    NextAnswer =
        Begin + std::max({Duration(AnswerInterval),
                          std::min<Duration>(AnswerPeriodPerCost * Cost, LongestAnswerPeriod),
                          Cost * 3 / 2});
  }

  std::chrono::milliseconds PassInterval;
  CoarseClock Coarse;
  Clock::time_point LastPass;
  // What the window took for its last pass. A list view lays out all its
  // lines again after lines were added, so a pass grows with the list; the
  // next paced pass waits WaitPerPassTime times as long, however costly the
  // window's passes get.
  Clock::duration LastPassCost{};
  // When the window is to answer next between passes.
  Clock::time_point NextAnswer;
};

} // namespace quorvel::detail
