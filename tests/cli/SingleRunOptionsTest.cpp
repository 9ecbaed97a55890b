// quorvel-cli's options of the single search seen from outside: --jobs
// gives the same output on any number of threads, --limit ends the search
// where it says or not at all, --format parts writes each decomposition's
// parts, and a reader that goes away ends the search.
#include "CliProcess.h"
#include "DocsBFiles.h"
#include "PlainArithmetic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quorvel::test;

Outcome RunCli(const Strings& Arguments) {
  return CliProcess(QUORVEL_CLI_PATH, Arguments).Finish(std::chrono::seconds(600));
}

// a(n) of the b-file of all decompositions in docs/.
std::string RecordedTerm(int N) {
  const std::map<std::int32_t, std::string> Terms = ReadBFile("b051908.txt");
  return Terms.contains(N) ? Terms.at(N) : "missing";
}

TEST(SingleRunOptions, EveryJobCountWritesTheSameList) {
  for (const char* Number : {"24", "150", "275"}) {
    const Outcome One = RunCli({"--all", "--jobs", "1", Number});
    ExpectExit(One, 0);
    ASSERT_GT(SplitLines(One.Out).size(), 3u);
    for (const Strings& Jobs : {Strings{"--jobs", "2"}, Strings{"--jobs=7"}, Strings{}}) {
      SCOPED_TRACE(std::string(Number) + Quoted(Jobs));
      Strings Arguments = Jobs;
      Arguments.insert(Arguments.end(), {"--all", Number});
      const Outcome Many = RunCli(Arguments);
      ExpectExit(Many, 0);
      EXPECT_EQ(Many.Out, One.Out);
    }
  }
}

TEST(SingleRunOptions, ALoweredLimitEndsTheSearchThere) {
  for (const char* Jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + Jobs);
    const Outcome Result = RunCli({"--limit", "100", "--jobs", Jobs, "--all", "200"});
    ExpectExit(Result, 0);
    const Strings Lines = SplitLines(Result.Out);
    ASSERT_EQ(Lines.size(), 3u + 101u);
    EXPECT_EQ(Lines[0], "Zerlegungen als ägyptische Zahl > 100");
  }
}

// From 273 on the default limit of 128000 ends a search before its last
// decomposition; without a limit it counts every one.
TEST(SingleRunOptions, WithoutALimitTheCountIsTheRecordedTerm) {
  for (const int N : {273, 280}) {
    SCOPED_TRACE(N);
    const Outcome Limited = RunCli({std::to_string(N)});
    ExpectExit(Limited, 0);
    EXPECT_EQ(SplitLines(Limited.Out).at(0), "Zerlegungen als ägyptische Zahl > 128000");
    const Outcome Whole = RunCli({"--limit", "0", std::to_string(N)});
    ExpectExit(Whole, 0);
    EXPECT_EQ(SplitLines(Whole.Out).at(0), "Zerlegungen als ägyptische Zahl = " + RecordedTerm(N));
  }
}

// GCC's 128-bit integer; __extension__ keeps -Wpedantic quiet about it.
__extension__ typedef unsigned __int128 Wide;

// Whether the parts sum to N, never increase, and have reciprocals adding
// up to exactly Target ("1", "2/3", "whole" or "unit"): the sum is kept as
// a reduced fraction, and a line whose fraction outgrows 128 bits fails.
bool IsDecompositionOf(const std::string& Line, int N, std::string& Why,
                       const std::string& Target = "1") {
  std::istringstream Parts(Line);
  long long Sum = 0;
  long long Previous = N;
  Wide Numerator = 0;
  Wide Denominator = 1;
  std::string Part;
  while (std::getline(Parts, Part, ' ')) {
    if (Part.empty() || Part.find_first_not_of("0123456789") != std::string::npos) {
      Why = "not a part: '" + Part + "'";
      return false;
    }
    const long long A = std::stoll(Part);
    if (A < 1 || A > Previous) {
      Why = "parts not largest first";
      return false;
    }
    Previous = A;
    Sum += A;
    const auto Part128 = static_cast<Wide>(A);
    if (__builtin_mul_overflow(Numerator, Part128, &Numerator) ||
        __builtin_add_overflow(Numerator, Denominator, &Numerator) ||
        __builtin_mul_overflow(Denominator, Part128, &Denominator)) {
      Why = "fraction too wide";
      return false;
    }
    const Wide G = EuclidGcd(Numerator, Denominator);
    Numerator /= G;
    Denominator /= G;
  }
  if (Sum != N) {
    Why = "sum " + std::to_string(Sum);
    return false;
  }
  bool Reached = false;
  if (Target == "whole") {
    Reached = Denominator == 1;
  } else if (Target == "unit") {
    Reached = Numerator == 1;
  } else {
    // Target as a reduced fraction a/b, or a/1 for a whole number.
    const std::size_t Slash = Target.find('/');
    const std::string Bottom = Slash == std::string::npos ? "1" : Target.substr(Slash + 1);
    Reached =
        Numerator == std::stoull(Target.substr(0, Slash)) && Denominator == std::stoull(Bottom);
  }
  if (!Reached) {
    Why = "reciprocals do not add up to " + Target;
    return false;
  }
  return true;
}

TEST(SingleRunOptions, PartsAreOneDecompositionALineAndNothingElse) {
  for (const int N : {11, 150, 230}) {
    for (const bool All : {false, true}) {
      SCOPED_TRACE(std::to_string(N) + (All ? " --all" : ""));
      Strings Arguments = {"--format", "parts", std::to_string(N)};
      if (All)
        Arguments.insert(Arguments.begin(), "--all");
      const Outcome Parts = RunCli(Arguments);
      ExpectExit(Parts, 0);
      Arguments.erase(Arguments.end() - 3, Arguments.end() - 1);
      const Outcome List = RunCli(Arguments);
      ExpectExit(List, 0);
      const Strings Lines = SplitLines(Parts.Out);
      const Strings Listed = SplitLines(List.Out);
      ASSERT_EQ(Lines.size() + 3, Listed.size());
      if (All) {
        EXPECT_EQ(Listed[0], "Zerlegungen als ägyptische Zahl = " + std::to_string(Lines.size()));
      }
      for (std::size_t K = 0; K < Lines.size(); ++K) {
        std::string Why;
        ASSERT_TRUE(IsDecompositionOf(Lines[K], N, Why)) << Lines[K] << ": " << Why;
        EXPECT_EQ(
            Listed[K + 3].find(" (streng)") != std::string::npos, !All || [&] {
              // Strict lines are those whose parts all differ.
              std::istringstream In(Lines[K]);
              std::vector<std::string> Seen;
              for (std::string P; std::getline(In, P, ' ');)
                Seen.push_back(P);
              for (std::size_t I = 1; I < Seen.size(); ++I)
                if (Seen[I] == Seen[I - 1])
                  return false;
              return true;
            }());
      }
    }
  }
  EXPECT_EQ(RunCli({"--format", "parts", "11"}).Out, "6 3 2\n");
}

// The question's options reach the search: each member's count is its
// published term (or, for 2 and 2/3, which have none, the lines listed),
// and every line of its parts reaches the member's target.
TEST(SingleRunOptions, EachQuestionListsItsMembersAndCountsThePublishedTerm) {
  const struct {
    Strings Options;
    int N;
    std::string Term; // "" where no term is published
    std::string Target;
  } Cases[] = {
      {{"--parts", "odd"}, 65, "5", "1"},                   // A270599
      {{"--target", "whole"}, 20, "23", "whole"},           // A058360
      {{"--target", "unit"}, 20, "5", "unit"},              // A316854
      {{"--target", "unit", "--coprime"}, 22, "2", "unit"}, // A316898
      {{"--target", "2"}, 30, "", "2"},
      {{"--target", "4/6"}, 40, "", "2/3"},
  };
  for (const auto& Case : Cases) {
    Strings Arguments = Case.Options;
    Arguments.insert(Arguments.end(), {"--all", "--limit", "0", std::to_string(Case.N)});
    SCOPED_TRACE(Quoted(Arguments));
    const Outcome List = RunCli(Arguments);
    ExpectExit(List, 0);
    Arguments.insert(Arguments.begin(), {"--format", "parts"});
    const Outcome Parts = RunCli(Arguments);
    ExpectExit(Parts, 0);
    const Strings Lines = SplitLines(Parts.Out);
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(SplitLines(List.Out).at(0),
              "Zerlegungen als ägyptische Zahl = " +
                  (Case.Term.empty() ? std::to_string(Lines.size()) : Case.Term));
    EXPECT_EQ(SplitLines(List.Out).size(), Lines.size() + 3);
    for (const std::string& Line : Lines) {
      std::string Why;
      EXPECT_TRUE(IsDecompositionOf(Line, Case.N, Why, Case.Target)) << Line << ": " << Why;
    }
  }
}

// The search for 2000 without a limit would go on for ages: it ends only
// because its reader has gone. With SIGPIPE at its default the program ends
// by it, as `yes | head` does; with SIGPIPE ignored the failed write stops
// the search and is reported.
TEST(SingleRunOptions, AReaderThatGoesAwayEndsTheSearch) {
  const struct {
    const char* Trap;
    std::string Status;
    bool Message;
  } Cases[] = {{"", "status 141", false}, {"trap '' PIPE; ", "status 1", true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Trap);
    const std::string Script = std::string("{ ") + C.Trap +
                               "\"$0\" --format parts --all --limit 0 2000; "
                               "echo \"status $?\" >&2; } | head -n 3";
    const Outcome Result =
        CliProcess("/bin/sh", {"-c", Script, QUORVEL_CLI_PATH}).Finish(std::chrono::seconds(120));
    ExpectExit(Result, 0);
    EXPECT_EQ(SplitLines(Result.Out).size(), 3u) << Result.Out;
    EXPECT_NE(Result.Err.find(C.Status + "\n"), std::string::npos) << Result.Err;
    EXPECT_EQ(Result.Err.find(std::string("cannot write the result: ") + std::strerror(EPIPE)) !=
                  std::string::npos,
              C.Message)
        << Result.Err;
  }
}

// The stop of a search on every core: at a progress step, with the lines
// found up to there written as after a complete search.
TEST(SingleRunOptions, CtrlCStopsASearchOnEveryCore) {
  // On a terminal, so that the first progress step shows the search under way.
  CliProcess Process(QUORVEL_CLI_PATH, {"--limit", "0", "--all", "2000"}, {.OnTerminal = true});
  ASSERT_TRUE(Process.WaitForErr("\x1b[K", std::chrono::seconds(60)));
  Process.Send(SIGINT);
  const Outcome Result = Process.Finish();
  ExpectExit(Result, 0);
  const Strings Lines = SplitLines(Result.Out);
  ASSERT_GE(Lines.size(), 3u);
  const std::string Found = "Zerlegungen als ägyptische Zahl = ";
  ASSERT_TRUE(Lines[0].starts_with(Found)) << Lines[0];
  EXPECT_EQ(Lines[0].substr(Found.size()), std::to_string(Lines.size() - 3));
  EXPECT_TRUE(Lines[1].ends_with(" untersuchte Mill. Partitionen")) << Lines[1];
}

TEST(SingleRunOptions, ValuesItCannotUseExitWithTwo) {
  for (const Strings& Arguments :
       {Strings{"--jobs", "0", "80"}, Strings{"--jobs=257", "80"}, Strings{"--jobs", "x", "80"},
        Strings{"--limit", "-1", "80"}, Strings{"--limit", std::string(51, '9'), "80"},
        Strings{"--format", "csv", "80"}, Strings{"80", "--jobs"}}) {
    SCOPED_TRACE(Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    ExpectExit(Result, 2);
    EXPECT_EQ(Result.Out, "");
  }
}

} // namespace
