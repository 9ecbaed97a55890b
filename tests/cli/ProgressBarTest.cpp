// The progress bar's text: the share of work as bar and percentage, terms,
// elapsed time and the time left scaled from the work done.
#include "ProgressBar.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::cli;

TEST(ProgressBar, ClockTextShowsMinutesAndSecondsAndHoursFromAnHourOn) {
  // Seconds are rounded to the nearest whole one before they are split, so 59.6 carries over to
  // 1:00. A negative time reads as zero, and hours run on past a day: 90061 = 25 * 3600 + 61.
  const std::pair<double, const char*> Cases[] = {
      {0, "0:00"},     {-3, "0:00"},      {59.4, "0:59"},    {59.6, "1:00"},      {61, "1:01"},
      {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}, {90061, "25:01:01"},
  };
  for (const auto& [Seconds, Text] : Cases)
    EXPECT_EQ(ClockText(Seconds), Text) << Seconds;
}

TEST(ProgressBar, EstimatesTheTimeLeftFromTheWorkDone) {
  // The time left is elapsed * (1 - share) / share, here 10 * 0.75 / 0.25 = 30 s; the 3 of 30
  // terms play no part in it.
  EXPECT_EQ(ProgressLine("A051908 1-30", {3, 30, 0.25, 10}),
            "A051908 1-30 [#####...............]  25%  3/30 terms  0:10 elapsed  0:30 left");
  EXPECT_EQ(ProgressLine("A051907 1-200", {0, 200, 0, 2}),
            "A051907 1-200 [....................]   0%  0/200 terms  0:02 elapsed  ? left");
  // The percentage is rounded down, so 0.9 shows as 0 and no estimate is given. From a share of
  // 0.01 there is one: 2 * 0.99 / 0.01 = 198 s, or 3:18.
  EXPECT_EQ(ProgressLine("A051907 1-200", {7, 200, 0.009, 2}),
            "A051907 1-200 [....................]   0%  7/200 terms  0:02 elapsed  ? left");
  EXPECT_EQ(ProgressLine("A051907 1-200", {7, 200, 0.01, 2}),
            "A051907 1-200 [....................]   1%  7/200 terms  0:02 elapsed  3:18 left");
  EXPECT_EQ(ProgressLine("A051908 1-200", {200, 200, 1, 125}),
            "A051908 1-200 [####################] 100%  200/200 terms  2:05 elapsed  0:00 left");
}

} // namespace
