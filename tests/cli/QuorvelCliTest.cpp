// quorvel-cli seen from outside: the list on standard output, progress on a
// terminal and errors on standard error, exit status, locale, Ctrl-C and
// SIGTERM.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <signal.h>

namespace {

using namespace quorvel::test;

Outcome RunCli(const Strings& Arguments, const Strings& Locale = {"LC_ALL=C"},
               bool OnTerminal = false) {
  return CliProcess(QUORVEL_CLI_PATH, Arguments, {.Locale = Locale, .OnTerminal = OnTerminal})
      .Finish();
}

constexpr std::string_view ClearToEnd = "\x1b[K";

// The step texts of progress on a terminal: each step is a carriage
// return, its text and clear to the end of the line, and one newline ends
// the last. Text that has another shape gives a step that fails every check.
Strings TerminalSteps(std::string_view Err) {
  if (Err.ends_with('\n'))
    Err.remove_suffix(1);
  Strings Steps;
  while (Err.starts_with('\r')) {
    Err.remove_prefix(1);
    const std::size_t End = std::min(Err.find('\r'), Err.size());
    std::string_view Step = Err.substr(0, End);
    Err.remove_prefix(End);
    if (!Step.ends_with(ClearToEnd)) {
      Steps.push_back("no clear to the end: " + std::string(Step));
      return Steps;
    }
    Step.remove_suffix(ClearToEnd.size());
    Steps.emplace_back(Step);
  }
  if (!Err.empty())
    Steps.push_back("not a step: " + std::string(Err));
  return Steps;
}

std::size_t TerminalStepCount(const std::string& Err) {
  std::size_t Count = 0;
  for (std::size_t At = Err.find(ClearToEnd); At != std::string::npos;
       At = Err.find(ClearToEnd, At + 1))
    ++Count;
  return Count;
}

std::string Joined(const Strings& Lines) {
  std::string Text;
  for (const std::string& Line : Lines)
    Text += Line + '\n';
  return Text;
}

// Step texts vary with the elapsed seconds, so they are checked by shape,
// not by value. (std::regex is avoided: under the sanitizers GCC 12 warns
// inside it.)
bool IsNumber(std::string_view Text) {
  return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Seconds in the four-digit format with a full stop: "0.0123", "5.8E-5".
bool IsTimeText(std::string_view Text) {
  if (!Text.ends_with(" s"))
    return false;
  Text.remove_suffix(2);
  return !Text.empty() && Text.front() >= '0' && Text.front() <= '9' &&
         Text.find_first_not_of("0123456789.E-") == std::string_view::npos;
}

bool IsFinalStep(std::string_view Step) {
  return Step.starts_with("-  ") && IsTimeText(Step.substr(3));
}

// "28:1  0.0123 s" gives "1", the millions examined; anything else nothing.
std::optional<std::string> StepMillions(std::string_view Step) {
  const std::size_t Colon = Step.find(':');
  const std::size_t Gap = Step.find("  ");
  if (Colon == std::string_view::npos || Gap == std::string_view::npos || Gap < Colon ||
      !IsNumber(Step.substr(0, Colon)) || !IsNumber(Step.substr(Colon + 1, Gap - Colon - 1)) ||
      !IsTimeText(Step.substr(Gap + 2)))
    return std::nullopt;
  return std::string(Step.substr(Colon + 1, Gap - Colon - 1));
}

struct ListCase {
  Strings Arguments;
  Strings Lines;
};

TEST(QuorvelCli, WritesTheListAndOnlyTheListToStandardOutput) {
  const Strings Eleven = {"Zerlegungen als ägyptische Zahl = 1",
                          "5.8E-5 untersuchte Mill. Partitionen", " ", " 6, 3, 2,  (streng)"};
  const Strings TwentyTwoAll = {"Zerlegungen als ägyptische Zahl = 3",
                                "0.001027 untersuchte Mill. Partitionen",
                                " ",
                                " 12, 4, 3, 3, ",
                                " 10, 5, 5, 2, ",
                                " 8, 8, 4, 2, "};
  const Strings TwentyTwoStrict(TwentyTwoAll.begin(), TwentyTwoAll.begin() + 3);
  const ListCase Cases[] = {
      {{"11"}, Eleven},
      {{" 11"}, Eleven}, // the input field's leading blanks, passed unchanged
      {{"--", "11"}, Eleven},
      {{"--all", "22"}, TwentyTwoAll},
      {{"22", "--all"}, TwentyTwoAll},
      {{"22"}, TwentyTwoStrict}, // none is strict, all three are counted
      {{"--exhaustive", "--all", "22"}, TwentyTwoAll},
  };
  for (const ListCase& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments));
    const Outcome Result = RunCli(Case.Arguments);
    ExpectExit(Result, 0);
    EXPECT_EQ(Result.Out, Joined(Case.Lines));
    // Standard error is a pipe here, no terminal: no progress, not even
    // the final time.
    EXPECT_EQ(Result.Err, "");
  }
}

TEST(QuorvelCli, ExhaustiveSearchWritesTheSameList) {
  const Outcome Pruned = RunCli({"--all", "72"});
  const Outcome Exhaustive = RunCli({"--all", "--exhaustive", "72"});
  EXPECT_EQ(Pruned.ExitStatus, 0);
  EXPECT_EQ(Exhaustive.ExitStatus, 0);
  EXPECT_TRUE(Pruned.Out.starts_with("Zerlegungen als ägyptische Zahl = 26\n")) << Pruned.Out;
  EXPECT_EQ(Pruned.Out, Exhaustive.Out);
}

struct ErrorCase {
  Strings Arguments;
  std::string Message;
};

TEST(QuorvelCli, AFailedRunShowsItsMessageWithAFullStopAndExitsWithOne) {
  const ErrorCase Cases[] = {
      {{"abc"}, "'abc' is not a valid integer value."},
      {{"11 "}, "'11 ' is not a valid integer value."}, // a trailing blank is not allowed
      {{""}, "'' is not a valid integer value."},
      {{"--all", "--", "--all"}, "'--all' is not a valid integer value."},
      {{"-5"}, "Invalid floating point operation."}, // a NUMBER, not an option
      {{"--", "-5"}, "Invalid floating point operation."},
  };
  for (const ErrorCase& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments));
    const Outcome Result = RunCli(Case.Arguments);
    ExpectExit(Result, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, Case.Message + "\n");
  }
}

TEST(QuorvelCli, ACommandLineItCannotUseExitsWithTwoAndAHint) {
  const Strings Cases[] = {{}, {"--all"}, {"--foo", "11"}, {"--all=yes", "11"}, {"11", "12"}};
  for (const Strings& Arguments : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    ExpectExit(Result, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_TRUE(Result.Err.starts_with("quorvel-cli: ")) << Result.Err;
    EXPECT_NE(
        Result.Err.find("\nUsage: quorvel-cli [--all] [--jobs N] [--limit N] [--format FORMAT]\n"),
        std::string::npos)
        << Result.Err;
  }
}

TEST(QuorvelCli, HelpGoesToStandardOutputAndRunsNothing) {
  const Strings Cases[] = {{"--help"}, {"-h"}, {"--all", "--help", "80"}};
  for (const Strings& Arguments : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    ExpectExit(Result, 0);
    EXPECT_TRUE(Result.Out.starts_with(
        "Usage: quorvel-cli [--all] [--jobs N] [--limit N] [--format FORMAT]\n"))
        << Result.Out;
    EXPECT_NE(Result.Out.find("Ctrl-C"), std::string::npos);
    EXPECT_EQ(Result.Err, "");
  }
}

// In both modes, and before or after what would otherwise be a run.
TEST(QuorvelCli, VersionGoesToStandardOutputAndRunsNothing) {
  const Strings Cases[] = {
      {"--version"}, {"80", "--version"}, {"--sequence", "1-2000", "--version"}};
  for (const Strings& Arguments : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_EQ(Result.Out, "quorvel-cli " QUORVEL_PROJECT_VERSION "\n");
    EXPECT_EQ(Result.Err, "");
  }
}

// The command line's page quotes the help text; a quotation that no longer
// matches is a claim the program does not keep.
TEST(QuorvelCli, TheHelpPageQuotesTheHelpWordForWord) {
  std::ifstream Page(QUORVEL_HELP_PAGE_PATH);
  ASSERT_TRUE(Page) << QUORVEL_HELP_PAGE_PATH;
  std::stringstream Whole;
  Whole << Page.rdbuf();
  const std::string Text = Whole.str();
  const std::string Opening = "`quorvel-cli --help` says:\n\n```\n";
  const std::size_t Start = Text.find(Opening);
  ASSERT_NE(Start, std::string::npos);
  const std::size_t From = Start + Opening.size();
  const std::size_t To = Text.find("```\n", From);
  ASSERT_NE(To, std::string::npos);
  EXPECT_EQ(Text.substr(From, To - From), RunCli({"--help"}).Out);
}

struct LocaleCase {
  Strings Locale;
  std::string Separator;
};

TEST(QuorvelCli, DecimalSeparatorFollowsTheNumericLocale) {
  locale_t German = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  if (German == nullptr)
    FAIL() << "The locale de_DE.UTF-8 is missing. Generate it (as root): sed -i "
              "'s/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen && locale-gen";
  freelocale(German);

  const LocaleCase Cases[] = {
      {{"LC_ALL=de_DE.UTF-8"}, ","},
      {{"LANG=de_DE.UTF-8"}, ","},
      {{"LC_NUMERIC=de_DE.UTF-8"}, ","},
      {{"LANG=de_DE.UTF-8", "LC_NUMERIC=C"}, "."},
      {{"LC_ALL=C", "LC_NUMERIC=de_DE.UTF-8"}, "."},
  };
  for (const LocaleCase& Case : Cases) {
    SCOPED_TRACE(Quoted(Case.Locale) + " quorvel-cli --all 22");
    // On a terminal, so that the time text is seen too.
    const Outcome Result = RunCli({"--all", "22"}, Case.Locale, true);
    EXPECT_EQ(Result.ExitStatus, 0);
    // Only the separator changes; the other texts are the same bytes.
    EXPECT_EQ(Result.Out, Joined({"Zerlegungen als ägyptische Zahl = 3",
                                  "0" + Case.Separator + "001027 untersuchte Mill. Partitionen",
                                  " ", " 12, 4, 3, 3, ", " 10, 5, 5, 2, ", " 8, 8, 4, 2, "}));
    // The time text takes the same separator, or none when it needs none.
    const Strings Steps = TerminalSteps(Result.Err);
    ASSERT_EQ(Steps.size(), 1u) << Result.Err;
    EXPECT_TRUE(Steps[0].starts_with("-  ") && Steps[0].ends_with(" s")) << Steps[0];
    const std::string Other = Case.Separator == "," ? "." : ",";
    EXPECT_EQ(Result.Err.find(Other), std::string::npos) << Result.Err;
  }
}

void ExpectPresetResult(const Outcome& Result) {
  EXPECT_EQ(Result.ExitStatus, 0);
  EXPECT_EQ(Result.Out,
            Joined({"Zerlegungen als ägyptische Zahl = 43", "30.12 untersuchte Mill. Partitionen",
                    " ", " 28, 21, 15, 10, 4, 2,  (streng)"}));
}

// The 31 step texts of a run for 80: 30 progress steps, "28:1" to "8:30",
// each with its time, then the final step.
void ExpectPresetSteps(const Strings& Steps) {
  ASSERT_EQ(Steps.size(), 31u);
  for (std::size_t Step = 0; Step < 30; ++Step)
    EXPECT_EQ(StepMillions(Steps[Step]), std::to_string(Step + 1)) << Steps[Step];
  EXPECT_TRUE(Steps[0].starts_with("28:1  ")) << Steps[0];
  EXPECT_TRUE(Steps[29].starts_with("8:30  ")) << Steps[29];
  EXPECT_TRUE(IsFinalStep(Steps[30])) << Steps[30];
}

// A log or a pipe gets no progress, however long the search runs.
TEST(QuorvelCli, ShowsNoProgressWhenStandardErrorIsNoTerminal) {
  const Outcome Result = RunCli({"--exhaustive", "80"});
  ExpectPresetResult(Result);
  EXPECT_EQ(Result.Err, "");
}

TEST(QuorvelCli, RewritesOneProgressLineInPlaceOnATerminal) {
  const Outcome Result =
      CliProcess(QUORVEL_CLI_PATH, {"--exhaustive", "80"}, {.OnTerminal = true}).Finish();
  ExpectPresetResult(Result);
  // Each step: carriage return, text, clear to the end of the line; one
  // newline after the final step, so the prompt gets a line of its own.
  ASSERT_TRUE(Result.Err.starts_with("\r")) << Result.Err;
  ASSERT_TRUE(Result.Err.ends_with(std::string(ClearToEnd) + "\n")) << Result.Err;
  EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1);
  ExpectPresetSteps(TerminalSteps(Result.Err));
}

// A stopped run: the list as after a whole run, then the millions of the
// last progress step, and the final step after it.
void ExpectStoppedRun(const Outcome& Result) {
  ExpectExit(Result, 0);

  const Strings Lines = SplitLines(Result.Out);
  ASSERT_GE(Lines.size(), 3u) << Result.Out;
  const std::string_view CountPrefix = "Zerlegungen als ägyptische Zahl = ";
  EXPECT_TRUE(Lines[0].starts_with(CountPrefix) && IsNumber(Lines[0].substr(CountPrefix.size())))
      << Lines[0];
  // A whole number of millions, at least one: no separator, no exponent.
  const std::string_view ExaminedSuffix = " untersuchte Mill. Partitionen";
  ASSERT_TRUE(Lines[1].ends_with(ExaminedSuffix)) << Lines[1];
  const std::string Millions = Lines[1].substr(0, Lines[1].size() - ExaminedSuffix.size());
  ASSERT_TRUE(IsNumber(Millions) && Millions != "0" && !Millions.starts_with('0')) << Lines[1];
  EXPECT_EQ(Lines[2], " ");
  for (std::size_t Index = 3; Index < Lines.size(); ++Index)
    EXPECT_TRUE(Lines[Index].ends_with(",  (streng)")) << Lines[Index];

  // A stopped run has examined exactly the millions of its last progress
  // step, and the final step follows it.
  const Strings Steps = TerminalSteps(Result.Err);
  ASSERT_GE(Steps.size(), 2u) << Result.Err;
  EXPECT_EQ(StepMillions(Steps[Steps.size() - 2]), Millions) << Result.Err;
  EXPECT_EQ(std::to_string(Steps.size() - 1), Millions) << Result.Err;
  EXPECT_TRUE(IsFinalStep(Steps.back())) << Steps.back();
}

// The runs below for 2000 would take far longer than any test; each ends
// by the stop request it checks, or is killed when the test fails. Their
// standard error is a terminal, so that their progress steps are seen.
const int StopSignals[] = {SIGINT, SIGTERM};

TEST(QuorvelCli, CtrlCOrSigtermStopsTheRunAtItsNextStepAndTheListIsStillWritten) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(strsignal(Signal));
    CliProcess Process(QUORVEL_CLI_PATH, {"--exhaustive", "2000"}, {.OnTerminal = true});
    // The handler is in place before the run starts; wait for the first
    // step so that the stop is also seen to come at a step.
    ASSERT_TRUE(Process.WaitForErr(ClearToEnd, std::chrono::seconds(60)));
    Process.Send(Signal);
    ExpectStoppedRun(Process.Finish());
  }
}

// For each stop signal, a run for 2000 that cannot get past its first
// progress step, and one stop request that its handler has received; Rest
// goes on from there.
template <typename Then> void AfterOneStopRequest(Then Rest) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(strsignal(Signal));
    CliProcess Process(QUORVEL_CLI_PATH, {"--exhaustive", "2000"},
                       {.OnTerminal = true, .ErrBlocked = true});
    ASSERT_TRUE(Process.WaitForHandler(Signal, std::chrono::seconds(60)));
    Process.Send(Signal);
    ASSERT_TRUE(Process.WaitForDelivery(Signal, std::chrono::seconds(60)));
    Rest(Process, Signal);
  }
}

// timeout(1) sends its signal to the program and again to the program's
// process group. Here the second follows as soon as the first has been
// delivered, while the program cannot get past its first progress step.
TEST(QuorvelCli, ARequestRepeatedAtOnceCountsOnceAndTheListIsStillWritten) {
  AfterOneStopRequest([](CliProcess& Process, int Signal) {
    Process.Send(Signal);
    ExpectStoppedRun(Process.Finish());
  });
}

TEST(QuorvelCli, ASecondRequestLaterEndsTheProgramAtOnceWithoutOutput) {
  AfterOneStopRequest([](CliProcess& Process, int Signal) {
    // Well past the 100 ms within which a repeat counts as the first; the
    // program cannot get past its first progress step all the while.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Process.Send(Signal);
    const Outcome Result = Process.Finish();
    EXPECT_FALSE(Result.Exited);
    EXPECT_EQ(Result.Signal, Signal);
    EXPECT_EQ(Result.Out, "");
  });
}

// A background job of a non-interactive shell starts with SIGINT ignored.
// The program cannot get past its first progress step before the test
// reads; a stop requested by then would end the run at its second step at
// the latest, so four progress steps show that the interrupt was ignored.
TEST(QuorvelCli, StartedWithInterruptsIgnoredItKeepsIgnoringThemAndSigtermStopsIt) {
  CliProcess Process(QUORVEL_CLI_PATH, {"--exhaustive", "2000"},
                     {.OnTerminal = true, .InterruptIgnored = true, .ErrBlocked = true});
  // SIGTERM's handler is installed after SIGINT's was considered.
  ASSERT_TRUE(Process.WaitForHandler(SIGTERM, std::chrono::seconds(60)));
  Process.Send(SIGINT);
  ASSERT_TRUE(Process.WaitForDelivery(SIGINT, std::chrono::seconds(60)));
  ASSERT_TRUE(Process.WaitUntil([&] { return TerminalStepCount(Process.ErrSoFar()) >= 4; },
                                std::chrono::seconds(60)));
  for (const std::string& Step : TerminalSteps(Process.ErrSoFar()))
    ASSERT_TRUE(StepMillions(Step)) << Step;
  Process.Send(SIGTERM);
  ExpectStoppedRun(Process.Finish());
}

TEST(QuorvelCli, OutputThatCannotBeWrittenIsAFailureWithItsMessage) {
  const struct {
    Strings Arguments;
    std::string What;
  } Cases[] = {{{"--help"}, "help"}, {{"--version"}, "version"}, {{"11"}, "result"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments) + " >/dev/full");
    const Outcome Result =
        CliProcess(QUORVEL_CLI_PATH, Case.Arguments, {.OutFile = "/dev/full"}).Finish();
    ExpectExit(Result, 1);
    EXPECT_TRUE(Result.Err.ends_with("quorvel-cli: cannot write the " + Case.What + ": " +
                                     std::strerror(ENOSPC) + "\n"))
        << Result.Err;
  }
}

} // namespace
