// Whole runs through a recording window: the lines and texts a run leaves,
// its input handling and errors, stop requests, the check box read during a
// run, and the limit on the number of decompositions.
#include "RecordingWindow.h"

#include "quorvel/Error.h"
#include "quorvel/search/SearchRun.h"

#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using testing::RecordingWindow;
using Lines = std::vector<std::string>;

const std::string Count = "Zerlegungen als ägyptische Zahl";

using Method = RunSettings::Method;
constexpr Method BothMethods[] = {Method::Pruned, Method::Exhaustive};

// Passes at every million that is reached or passed, as the tests that act
// in a chosen pass need.
RunSettings EveryMillion(Method Search) {
  RunSettings Settings;
  Settings.Search = Search;
  Settings.PassInterval = std::chrono::milliseconds(0);
  return Settings;
}

RecordingWindow RunFor(const std::string& Input, bool Strict = true,
                       const RunSettings& Settings = {}) {
  RecordingWindow W;
  W.Input = Input;
  W.Strict = Strict;
  PerformRun(W, Settings);
  W.SetStopped(true);
  return W;
}

// "<four-digit general number> s", as the time label shows it.
bool IsSecondsText(const std::string& Text) {
  if (Text.size() < 3 || !Text.ends_with(" s"))
    return false;
  const std::string Number = Text.substr(0, Text.size() - 2);
  return std::isdigit(static_cast<unsigned char>(Number.front())) &&
         std::isdigit(static_cast<unsigned char>(Number.back())) &&
         Number.find_first_not_of("0123456789.E-") == std::string::npos;
}

void ExpectEndState(const RecordingWindow& W) {
  EXPECT_EQ(W.Caption, "Berechnung");
  EXPECT_EQ(W.Captions.front(), "Abbruch");
  EXPECT_EQ(W.Progress, "-");
  EXPECT_TRUE(IsSecondsText(W.Time)) << W.Time;
}

TEST(SearchRun, SmallInputs) {
  const struct {
    const char* Input;
    bool Strict;
    const char* EditAfter;
    Lines Expected;
  } Cases[] = {
      {"11",
       true,
       "11",
       {Count + " = 1", "5.8E-5 untersuchte Mill. Partitionen", " ", " 6, 3, 2,  (streng)"}},
      {"24",
       true,
       "24",
       {Count + " = 1", "0.001746 untersuchte Mill. Partitionen", " ", " 12, 6, 4, 2,  (streng)"}},
      {"22",
       false,
       "22",
       {Count + " = 3", "0.001027 untersuchte Mill. Partitionen", " ", " 12, 4, 3, 3, ",
        " 10, 5, 5, 2, ", " 8, 8, 4, 2, "}},
      {"22", true, "22", {Count + " = 3", "0.001027 untersuchte Mill. Partitionen", " "}},
      {"4", true, "4", {Count + " = 1", "2E-6 untersuchte Mill. Partitionen", " "}},
      {"4", false, "4", {Count + " = 1", "2E-6 untersuchte Mill. Partitionen", " ", " 2, 2, "}},
      // A square of an odd prime: 3 + 3 + 3 is tried (candidates 8, 6, 4, 3).
      {"9",
       false,
       "9",
       {Count + " = 1", "2.2E-5 untersuchte Mill. Partitionen", " ", " 3, 3, 3, "}},
      {"25", true, "25", {Count + " = 1", "0.002081 untersuchte Mill. Partitionen", " "}},
      {"2", true, "2", {Count + " = 0", "1E-6 untersuchte Mill. Partitionen", " "}},
      {"1", true, "2", {Count + " = 0", "1E-6 untersuchte Mill. Partitionen", " "}},
      {"0", true, "2", {Count + " = 0", "1E-6 untersuchte Mill. Partitionen", " "}},
      // Leading blanks, a sign and hexadecimal forms run for their value.
      {"   +11",
       true,
       "11",
       {Count + " = 1", "5.8E-5 untersuchte Mill. Partitionen", " ", " 6, 3, 2,  (streng)"}},
      {"$B",
       true,
       "11",
       {Count + " = 1", "5.8E-5 untersuchte Mill. Partitionen", " ", " 6, 3, 2,  (streng)"}},
      {" 0x0b",
       true,
       "11",
       {Count + " = 1", "5.8E-5 untersuchte Mill. Partitionen", " ", " 6, 3, 2,  (streng)"}},
  };
  for (const Method Search : BothMethods)
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string("input '") + Case.Input + "'" +
                   (Search == Method::Pruned ? " pruned" : " exhaustive"));
      const auto W = RunFor(Case.Input, Case.Strict, EveryMillion(Search));
      EXPECT_EQ(W.Lines, Case.Expected);
      EXPECT_EQ(W.Input, Case.EditAfter);
      EXPECT_EQ(W.PassCount, 0);
      ExpectEndState(W);
    }
}

TEST(SearchRun, FortyNineTriesSevenAndStopsThere) {
  for (const Method Search : BothMethods) {
    const auto W = RunFor("49", false, EveryMillion(Search));
    ASSERT_GE(W.Lines.size(), 4u);
    EXPECT_EQ(W.Lines[0], Count + " = 7");
    EXPECT_EQ(W.Lines[1], "0.2516 untersuchte Mill. Partitionen"); // 251559
    EXPECT_EQ(W.Lines.back(), " 7, 7, 7, 7, 7, 7, 7, ");
  }
}

TEST(SearchRun, PresetEighty) {
  for (const Method Search : BothMethods) {
    RecordingWindow W;
    const RunOutcome Outcome = PerformRun(W, EveryMillion(Search));
    EXPECT_EQ(Outcome.Examined, WideCount{30124616});
    EXPECT_EQ(Outcome.Found, 43);
    EXPECT_EQ(W.Lines, (Lines{Count + " = 43", "30.12 untersuchte Mill. Partitionen", " ",
                              " 28, 21, 15, 10, 4, 2,  (streng)"}));
    EXPECT_EQ(W.PassCount, 30);
    ASSERT_EQ(W.ProgressTexts.size(), 31u);
    EXPECT_EQ(W.ProgressTexts.front(), "28:1");
    EXPECT_EQ(W.ProgressTexts[29], "8:30");
    ExpectEndState(W);
  }
}

// Paced by the clock, a run passes at most once per interval: a run for 80
// takes well under a minute, so a minute's pacing leaves no pass at all.
TEST(SearchRun, PacedPassesWaitForTheirInterval) {
  for (const Method Search : BothMethods) {
    RunSettings Paced;
    Paced.Search = Search;
    Paced.PassInterval = std::chrono::minutes(1);
    const auto W = RunFor("80", true, Paced);
    EXPECT_EQ(W.PassCount, 0);
    EXPECT_EQ(W.Lines[1], "30.12 untersuchte Mill. Partitionen");
  }
}

TEST(SearchRun, DecimalSeparatorFromSettings) {
  RunSettings German;
  German.DecimalSeparator = ",";
  const auto W = RunFor("22", true, German);
  EXPECT_EQ(W.Lines[1], "0,001027 untersuchte Mill. Partitionen");
  EXPECT_EQ(W.Time.find('.'), std::string::npos) << W.Time;
}

// Every decomposition of n by a plain depth-first search over non-increasing
// parts with reduced 64-bit fractions, in the order the run lists them:
// largest part descending, then the rest in reverse lexicographic order.
void Decompose(std::int64_t Rest, std::int64_t Num, std::int64_t Den, std::int32_t Max,
               std::vector<std::int32_t>& Held, std::vector<std::vector<std::int32_t>>& Out) {
  if (Rest == 0) {
    if (Num == 0)
      Out.push_back(Held);
    return;
  }
  for (std::int32_t A = static_cast<std::int32_t>(std::min<std::int64_t>(Max, Rest)); A >= 1; --A) {
    std::int64_t N = Num * A - Den, D = Den * A;
    if (N < 0)
      continue;
    const std::int64_t G = std::gcd(N, D);
    Held.push_back(A);
    Decompose(Rest - A, N / G, D / G, A, Held, Out);
    Held.pop_back();
  }
}

TEST(SearchRun, ListsExactlyTheDecompositionsAnExhaustiveSearchFinds) {
  for (std::int32_t N = 2; N <= 64; ++N) {
    SCOPED_TRACE(N);
    std::vector<std::vector<std::int32_t>> Found;
    std::vector<std::int32_t> Held;
    for (std::int32_t Largest = N - 1; Largest >= 1; --Largest) {
      Held = {Largest};
      Decompose(N - Largest, Largest - 1, Largest, Largest, Held, Found);
    }
    Lines Expected = {Count + " = " + std::to_string(Found.size())};
    for (const auto& D : Found) {
      std::string Line = " ";
      bool Strict = true;
      for (std::size_t K = 0; K < D.size(); ++K) {
        Line += std::to_string(D[K]) + ", ";
        Strict = Strict && (K == 0 || D[K] != D[K - 1]);
      }
      Expected.push_back(Strict ? Line + " (streng)" : Line);
    }
    auto W = RunFor(std::to_string(N), false);
    ASSERT_GE(W.Lines.size(), 3u);
    W.Lines.erase(W.Lines.begin() + 1, W.Lines.begin() + 3);
    EXPECT_EQ(W.Lines, Expected);
  }
}

TEST(SearchRun, BadInputEndsTheRunWithTheConversionMessage) {
  const struct {
    const char* Input;
    const char* Message;
  } Cases[] = {
      {"80 ", "'80 ' is not a valid integer value"},
      {"abc", "'abc' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
      {"2147483648", "'2147483648' is not a valid integer value"},
      {"0x100000000", "'0x100000000' is not a valid integer value"},
      {"-5", "Invalid floating point operation"},
      {"$FFFFFFFF", "Invalid floating point operation"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Input);
    RecordingWindow W;
    W.Lines = {"left from before"};
    W.Input = Case.Input;
    try {
      PerformRun(W);
      ADD_FAILURE() << "no error";
    } catch (const Error& E) {
      EXPECT_STREQ(E.what(), Case.Message);
    }
    // As far as the run got: caption set, stop flag cleared, list emptied;
    // the input and the labels untouched.
    EXPECT_EQ(W.Caption, "Abbruch");
    EXPECT_FALSE(W.StopFlag);
    EXPECT_TRUE(W.Lines.empty());
    EXPECT_EQ(W.Input, Case.Input);
    EXPECT_EQ(W.Progress, "Partition");
    EXPECT_EQ(W.Time, "Zeit");
  }
}

TEST(SearchRun, InputAboveTheRangeSearchesTwoThousand) {
  RecordingWindow W;
  W.Input = "5000000";
  W.DuringPass = [](RecordingWindow& Window, int) { Window.SetStopped(true); };
  PerformRun(W, EveryMillion(Method::Pruned));
  EXPECT_EQ(W.Input, "2000");
  // A bound taken from the typed number would end after the candidate 1998,
  // two partitions in; the search for 2000 goes on to its first million.
  EXPECT_EQ(W.PassCount, 1);
  EXPECT_EQ(W.Lines[1], "1 untersuchte Mill. Partitionen");
  EXPECT_EQ(W.ProgressTexts.front(), "1950:1");
}

TEST(SearchRun, StopAtTheThirdProgressStep) {
  RecordingWindow W;
  W.Input = "80";
  W.Strict = false;
  Lines AtStop;
  W.DuringPass = [&](RecordingWindow& Window, int Pass) {
    if (Pass == 3) {
      AtStop = Window.Lines;
      Window.SetStopped(true);
    }
  };
  PerformRun(W, EveryMillion(Method::Pruned));
  EXPECT_EQ(W.PassCount, 3);
  ASSERT_FALSE(AtStop.empty());
  Lines Expected = {Count + " = " + std::to_string(AtStop.size()),
                    "3 untersuchte Mill. Partitionen", " "};
  Expected.insert(Expected.end(), AtStop.begin(), AtStop.end());
  EXPECT_EQ(W.Lines, Expected);
  ExpectEndState(W);
}

TEST(SearchRun, UncheckingStrictOnlyDuringARunListsWhatIsFoundAfterwards) {
  const auto All = RunFor("80", false).Lines;
  for (const Method Search : BothMethods) {
    RecordingWindow W;
    W.Input = "80";
    std::size_t ListedBefore = 0;
    W.DuringPass = [&](RecordingWindow& Window, int Pass) {
      if (Pass == 10) {
        ListedBefore = Window.Lines.size();
        Window.Strict = false;
      }
    };
    PerformRun(W, EveryMillion(Search));
    EXPECT_EQ(W.Lines[0], Count + " = 43");
    // Some decompositions went unlisted before the change, every one after it
    // is listed: the list is a proper tail of the full one, plus any strict
    // lines from before.
    ASSERT_GT(W.Lines.size(), 3 + ListedBefore);
    ASSERT_LT(W.Lines.size(), All.size());
    const Lines Tail(W.Lines.begin() + 3 + static_cast<std::ptrdiff_t>(ListedBefore),
                     W.Lines.end());
    EXPECT_TRUE(std::equal(Tail.rbegin(), Tail.rend(), All.rbegin()));
  }
}

TEST(SearchRun, InputChangedDuringARunTakesEffectNextRun) {
  RecordingWindow W;
  W.Input = "80";
  W.DuringPass = [](RecordingWindow& Window, int) { Window.Input = "11"; };
  PerformRun(W, EveryMillion(Method::Pruned));
  EXPECT_GT(W.PassCount, 0);
  EXPECT_EQ(W.Lines[0], Count + " = 43");
  W.DuringPass = nullptr;
  W.SetStopped(true);
  PerformRun(W);
  EXPECT_EQ(W.Lines[0], Count + " = 1");
}

TEST(SearchRun, LimitOnDecompositionsEndsTheCandidateAndPassesTheRest) {
  for (const Method Search : BothMethods) {
    RunSettings Low;
    Low.Search = Search;
    Low.FoundLimit = 1;
    const auto W = RunFor("22", false, Low);
    // The second decomposition passes the limit, in the candidate 10 after
    // 1 + 2 + 5 + 11 + 15 + 22 + 42 partitions of the candidates 21 .. 12 and
    // the 31st partition of 12, (5, 5, 2). The candidates 9, 8, 6 and 4 then
    // add one partition each: 98 + 31 + 4 = 133.
    EXPECT_EQ(W.Lines, (Lines{Count + " > 1", "0.000133 untersuchte Mill. Partitionen", " ",
                              " 12, 4, 3, 3, ", " 10, 5, 5, 2, "}));
    ExpectEndState(W);
  }
}

} // namespace
} // namespace quorvel
