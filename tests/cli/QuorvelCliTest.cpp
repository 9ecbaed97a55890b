// quorvel-cli seen from outside: the list on standard output, progress and
// errors on standard error, exit status, locale, terminal, Ctrl-C and SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

struct Outcome {
  bool Exited = false; // false: ended by a signal
  int ExitStatus = -1;
  int Signal = 0; // the signal that ended it
  std::string Out;
  std::string Err;
};

// How a program is started, beyond its arguments, locale and terminal.
struct Setup {
  // Standard output opened on this file instead of a pipe.
  const char* OutFile = nullptr;
  // Started with SIGINT ignored, as a non-interactive shell starts a
  // background job.
  bool InterruptIgnored = false;
  // Standard error's pipe is full from the start, so the program waits at
  // its first progress step until the test reads: a stop request cannot end
  // the run before then.
  bool ErrBlocked = false;
};

// One signal set of /proc/PID/status ("SigPnd", "ShdPnd", "SigIgn",
// "SigCgt"), signal N as bit N - 1.
std::uint64_t SignalSet(pid_t Pid, const std::string& Field) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with(Field + ":"))
      return std::stoull(Line.substr(Field.size() + 1), nullptr, 16);
  throw std::runtime_error("no " + Field + " for process " + std::to_string(Pid));
}

bool Holds(std::uint64_t Set, int Signal) {
  return ((Set >> (Signal - 1)) & 1) != 0;
}

// One quorvel-cli process with its standard output and standard error
// captured; standard error goes to a pipe or, with OnTerminal, to a
// pseudo-terminal in raw mode so that its bytes arrive unchanged. The
// locale comes only from Locale: the caller's LANG and LC_* are dropped.
class CliProcess {
public:
  CliProcess(const Strings& Arguments, const Strings& Locale = {"LC_ALL=C"},
             bool OnTerminal = false, const Setup& How = {}) {
    int OutPipe[2] = {-1, -1};
    if (How.OutFile == nullptr && pipe2(OutPipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");
    OutFd = OutPipe[0];
    int ErrWrite = -1;
    if (OnTerminal) {
      ErrFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (ErrFd < 0 || grantpt(ErrFd) != 0 || unlockpt(ErrFd) != 0)
        throw std::runtime_error("no pseudo-terminal");
      ErrWrite = open(ptsname(ErrFd), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios Mode{};
      tcgetattr(ErrWrite, &Mode);
      cfmakeraw(&Mode);
      tcsetattr(ErrWrite, TCSANOW, &Mode);
    } else {
      int ErrPipe[2];
      if (pipe2(ErrPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
      ErrFd = ErrPipe[0];
      ErrWrite = ErrPipe[1];
      if (How.ErrBlocked)
        ErrFiller = Fill(ErrWrite);
    }

    Strings Environment;
    for (char** Entry = environ; *Entry != nullptr; ++Entry) {
      const std::string_view Setting(*Entry);
      if (!Setting.starts_with("LANG=") && !Setting.starts_with("LANGUAGE=") &&
          !Setting.starts_with("LC_"))
        Environment.emplace_back(Setting);
    }
    Environment.insert(Environment.end(), Locale.begin(), Locale.end());

    Strings Argv{QUORVEL_CLI_PATH};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    if (How.OutFile != nullptr)
      posix_spawn_file_actions_addopen(&Actions, 1, How.OutFile, O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrWrite, 2);
    // Ctrl-C and SIGTERM must reach the program with their default meaning,
    // however the test itself was started. An ignored signal stays ignored
    // in the program unless reset here, so SIGINT is ignored around the
    // start for InterruptIgnored.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t Signals;
    sigemptyset(&Signals);
    posix_spawnattr_setsigmask(&Attributes, &Signals);
    sigaddset(&Signals, SIGTERM);
    if (!How.InterruptIgnored)
      sigaddset(&Signals, SIGINT);
    posix_spawnattr_setsigdefault(&Attributes, &Signals);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    struct sigaction Ignore {};
    Ignore.sa_handler = SIG_IGN;
    struct sigaction Saved {};
    if (How.InterruptIgnored)
      sigaction(SIGINT, &Ignore, &Saved);

    const int Failed = posix_spawn(&Pid, Argv[0].c_str(), &Actions, &Attributes,
                                   Pointers(Argv).data(), Pointers(Environment).data());
    if (How.InterruptIgnored)
      sigaction(SIGINT, &Saved, nullptr);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
    if (OutPipe[1] >= 0)
      close(OutPipe[1]);
    close(ErrWrite);
    if (Failed != 0)
      throw std::runtime_error(std::string("cannot start " QUORVEL_CLI_PATH ": ") +
                               std::strerror(Failed));
  }

  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // A failed test must not leave a long search running.
  ~CliProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    CloseFd(OutFd);
    CloseFd(ErrFd);
  }

  // Reads until standard error holds Needle; false when the program closed
  // it first or Limit passed.
  bool WaitForErr(std::string_view Needle, std::chrono::seconds Limit) {
    const auto Deadline = Clock::now() + Limit;
    while (Result.Err.find(Needle) == std::string::npos) {
      if ((OutFd < 0 && ErrFd < 0) || Clock::now() > Deadline)
        return false;
      Pump(Deadline);
    }
    return true;
  }

  // Reads until standard error holds Count lines; false when the program
  // closed it first or Limit passed.
  bool WaitForErrLines(std::size_t Count, std::chrono::seconds Limit) {
    const auto Deadline = Clock::now() + Limit;
    while (static_cast<std::size_t>(std::count(Result.Err.begin(), Result.Err.end(), '\n')) <
           Count) {
      if ((OutFd < 0 && ErrFd < 0) || Clock::now() > Deadline)
        return false;
      Pump(Deadline);
    }
    return true;
  }

  void Send(int Signal) { kill(Pid, Signal); }

  const std::string& ErrSoFar() const { return Result.Err; }

  // Until the program catches Signal: its handler is in place.
  bool WaitForHandler(int Signal, std::chrono::seconds Limit) {
    return WaitUntil(Limit, [&] { return Holds(SignalSet(Pid, "SigCgt"), Signal); });
  }

  // Until Signal, once sent, is no longer pending: the program's handler
  // has it (or the program ignored it).
  bool WaitForDelivery(int Signal, std::chrono::seconds Limit) {
    return WaitUntil(Limit, [&] {
      return !Holds(SignalSet(Pid, "SigPnd"), Signal) && !Holds(SignalSet(Pid, "ShdPnd"), Signal);
    });
  }

  // Reads both streams to their end and waits for the exit.
  Outcome Finish(std::chrono::seconds Limit = std::chrono::seconds(120)) {
    const auto Deadline = Clock::now() + Limit;
    while ((OutFd >= 0 || ErrFd >= 0) && Clock::now() < Deadline)
      Pump(Deadline);
    if (OutFd >= 0 || ErrFd >= 0)
      throw std::runtime_error("quorvel-cli did not end in time");
    int Status = 0;
    waitpid(Pid, &Status, 0);
    Pid = -1;
    Result.Exited = WIFEXITED(Status);
    Result.ExitStatus = Result.Exited ? WEXITSTATUS(Status) : -1;
    Result.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
    return Result;
  }

private:
  template <typename Condition> static bool WaitUntil(std::chrono::seconds Limit, Condition Met) {
    const auto Deadline = Clock::now() + Limit;
    while (!Met()) {
      if (Clock::now() > Deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  // Fills the pipe behind Fd to the last byte; returns how many were written.
  static std::size_t Fill(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
    std::size_t Written = 0;
    const std::string Block(4096, '#');
    while (write(Fd, Block.data(), Block.size()) == static_cast<ssize_t>(Block.size()))
      Written += Block.size();
    while (write(Fd, Block.data(), 1) == 1)
      ++Written;
    fcntl(Fd, F_SETFL, Flags);
    return Written;
  }

  static std::vector<char*> Pointers(Strings& Texts) {
    std::vector<char*> List;
    for (std::string& Text : Texts)
      List.push_back(Text.data());
    List.push_back(nullptr);
    return List;
  }

  static void CloseFd(int& Fd) {
    if (Fd >= 0)
      close(Fd);
    Fd = -1;
  }

  // One wait for output on whichever stream is still open. A terminal's
  // master side reports EIO once the program has gone: that is its end.
  void Pump(Clock::time_point Deadline) {
    pollfd Waiting[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (poll(Waiting, 2, static_cast<int>(std::max<long long>(Left, 0))) <= 0)
      return;
    ReadInto(Waiting[0], OutFd, Result.Out);
    ReadInto(Waiting[1], ErrFd, Result.Err);
    // The filler comes first and is not the program's.
    const std::size_t Filler = std::min(ErrFiller, Result.Err.size());
    Result.Err.erase(0, Filler);
    ErrFiller -= Filler;
  }

  static void ReadInto(const pollfd& Waiting, int& Fd, std::string& Text) {
    if (Fd < 0 || Waiting.revents == 0)
      return;
    char Buffer[4096];
    const ssize_t Count = read(Fd, Buffer, sizeof Buffer);
    if (Count > 0)
      Text.append(Buffer, static_cast<std::size_t>(Count));
    else
      CloseFd(Fd);
  }

  pid_t Pid = -1;
  int OutFd = -1;
  int ErrFd = -1;
  std::size_t ErrFiller = 0;
  Outcome Result;
};

Outcome RunCli(const Strings& Arguments, const Strings& Locale = {"LC_ALL=C"}) {
  return CliProcess(Arguments, Locale).Finish();
}

std::string Joined(const Strings& Lines) {
  std::string Text;
  for (const std::string& Line : Lines)
    Text += Line + '\n';
  return Text;
}

Strings SplitLines(const std::string& Text) {
  Strings Lines;
  std::istringstream Stream(Text);
  for (std::string Line; std::getline(Stream, Line);)
    Lines.push_back(Line);
  return Lines;
}

std::string Quoted(const Strings& Arguments) {
  std::string Text;
  for (const std::string& Argument : Arguments)
    Text += " '" + Argument + "'";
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
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_EQ(Result.Out, Joined(Case.Lines));
    // Too short for a progress step: the final one alone.
    EXPECT_TRUE(Result.Err.ends_with("\n") &&
                IsFinalStep(Result.Err.substr(0, Result.Err.size() - 1)))
        << Result.Err;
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
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, Case.Message + "\n");
  }
}

TEST(QuorvelCli, ACommandLineItCannotUseExitsWithTwoAndAHint) {
  const Strings Cases[] = {{}, {"--all"}, {"--foo", "11"}, {"--all=yes", "11"}, {"11", "12"}};
  for (const Strings& Arguments : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_TRUE(Result.Err.starts_with("quorvel-cli: ")) << Result.Err;
    EXPECT_NE(Result.Err.find("\nUsage: quorvel-cli [--all] [--exhaustive] [--] NUMBER\n"),
              std::string::npos)
        << Result.Err;
  }
}

TEST(QuorvelCli, HelpGoesToStandardOutputAndRunsNothing) {
  const Strings Cases[] = {{"--help"}, {"-h"}, {"--all", "--help", "80"}};
  for (const Strings& Arguments : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_TRUE(Result.Out.starts_with("Usage: quorvel-cli [--all] [--exhaustive] [--] NUMBER\n"))
        << Result.Out;
    EXPECT_NE(Result.Out.find("Ctrl-C"), std::string::npos);
    EXPECT_EQ(Result.Err, "");
  }
}

// The README quotes the help text; a quotation that no longer matches is a
// claim the program does not keep.
TEST(QuorvelCli, TheReadmeQuotesTheHelpWordForWord) {
  std::ifstream Readme(QUORVEL_README_PATH);
  ASSERT_TRUE(Readme) << QUORVEL_README_PATH;
  std::stringstream Whole;
  Whole << Readme.rdbuf();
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
    const Outcome Result = RunCli({"--all", "22"}, Case.Locale);
    EXPECT_EQ(Result.ExitStatus, 0);
    // Only the separator changes; the other texts are the same bytes.
    EXPECT_EQ(Result.Out, Joined({"Zerlegungen als ägyptische Zahl = 3",
                                  "0" + Case.Separator + "001027 untersuchte Mill. Partitionen",
                                  " ", " 12, 4, 3, 3, ", " 10, 5, 5, 2, ", " 8, 8, 4, 2, "}));
    // The time text takes the same separator, or none when it needs none.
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

TEST(QuorvelCli, ShowsEachProgressStepOnALineOfItsOwnWhenNotOnATerminal) {
  const Outcome Result = RunCli({"--exhaustive", "80"});
  ExpectPresetResult(Result);
  ASSERT_TRUE(Result.Err.ends_with("\n"));
  EXPECT_EQ(Result.Err.find('\r'), std::string::npos);
  ExpectPresetSteps(SplitLines(Result.Err));
}

TEST(QuorvelCli, RewritesOneProgressLineInPlaceOnATerminal) {
  const Outcome Result = CliProcess({"--exhaustive", "80"}, {"LC_ALL=C"}, true).Finish();
  ExpectPresetResult(Result);
  // Each step: carriage return, text, clear to the end of the line; one
  // newline after the final step, so the prompt gets a line of its own.
  const std::string_view ClearToEnd = "\x1b[K";
  ASSERT_TRUE(Result.Err.starts_with("\r")) << Result.Err;
  ASSERT_TRUE(Result.Err.ends_with(std::string(ClearToEnd) + "\n")) << Result.Err;
  EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1);
  Strings Steps;
  std::istringstream Stream(Result.Err.substr(1, Result.Err.size() - 2));
  for (std::string Step; std::getline(Stream, Step, '\r');) {
    ASSERT_TRUE(Step.ends_with(ClearToEnd)) << Step;
    Steps.push_back(Step.substr(0, Step.size() - ClearToEnd.size()));
  }
  ExpectPresetSteps(Steps);
}

// A stopped run: the list as after a whole run, then the millions of the
// last progress step, and the final step after it.
void ExpectStoppedRun(const Outcome& Result) {
  EXPECT_TRUE(Result.Exited);
  EXPECT_EQ(Result.ExitStatus, 0);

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
  const Strings Steps = SplitLines(Result.Err);
  ASSERT_GE(Steps.size(), 2u) << Result.Err;
  EXPECT_EQ(StepMillions(Steps[Steps.size() - 2]), Millions) << Result.Err;
  EXPECT_EQ(std::to_string(Steps.size() - 1), Millions) << Result.Err;
  EXPECT_TRUE(IsFinalStep(Steps.back())) << Steps.back();
}

// The runs below for 2000 would take far longer than any test; each ends
// by the stop request it checks, or is killed when the test fails.
const int StopSignals[] = {SIGINT, SIGTERM};

TEST(QuorvelCli, CtrlCOrSigtermStopsTheRunAtItsNextStepAndTheListIsStillWritten) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(strsignal(Signal));
    CliProcess Process({"--exhaustive", "2000"});
    // The handler is in place before the run starts; wait for the first
    // step so that the stop is also seen to come at a step.
    ASSERT_TRUE(Process.WaitForErr("\n", std::chrono::seconds(60)));
    Process.Send(Signal);
    ExpectStoppedRun(Process.Finish());
  }
}

// timeout(1) sends its signal to the program and again to the program's
// process group. Here the second follows as soon as the first has been
// delivered, while the program cannot get past its first progress step.
TEST(QuorvelCli, ARequestRepeatedAtOnceCountsOnceAndTheListIsStillWritten) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(strsignal(Signal));
    CliProcess Process({"--exhaustive", "2000"}, {"LC_ALL=C"}, false, {.ErrBlocked = true});
    ASSERT_TRUE(Process.WaitForHandler(Signal, std::chrono::seconds(60)));
    Process.Send(Signal);
    ASSERT_TRUE(Process.WaitForDelivery(Signal, std::chrono::seconds(60)));
    Process.Send(Signal);
    ExpectStoppedRun(Process.Finish());
  }
}

TEST(QuorvelCli, ASecondRequestLaterEndsTheProgramAtOnceWithoutOutput) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(strsignal(Signal));
    CliProcess Process({"--exhaustive", "2000"}, {"LC_ALL=C"}, false, {.ErrBlocked = true});
    ASSERT_TRUE(Process.WaitForHandler(Signal, std::chrono::seconds(60)));
    Process.Send(Signal);
    ASSERT_TRUE(Process.WaitForDelivery(Signal, std::chrono::seconds(60)));
    // Well past the 100 ms within which a repeat counts as the first; the
    // program cannot get past its first progress step all the while.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Process.Send(Signal);
    const Outcome Result = Process.Finish();
    EXPECT_FALSE(Result.Exited);
    EXPECT_EQ(Result.Signal, Signal);
    EXPECT_EQ(Result.Out, "");
  }
}

// A background job of a non-interactive shell starts with SIGINT ignored.
// The program cannot get past its first progress step before the test
// reads; a stop requested by then would end the run at its second step at
// the latest, so four progress steps show that the interrupt was ignored.
TEST(QuorvelCli, StartedWithInterruptsIgnoredItKeepsIgnoringThemAndSigtermStopsIt) {
  CliProcess Process({"--exhaustive", "2000"}, {"LC_ALL=C"}, false,
                     {.InterruptIgnored = true, .ErrBlocked = true});
  // SIGTERM's handler is installed after SIGINT's was considered.
  ASSERT_TRUE(Process.WaitForHandler(SIGTERM, std::chrono::seconds(60)));
  Process.Send(SIGINT);
  ASSERT_TRUE(Process.WaitForDelivery(SIGINT, std::chrono::seconds(60)));
  ASSERT_TRUE(Process.WaitForErrLines(4, std::chrono::seconds(60)));
  for (const std::string& Step : SplitLines(Process.ErrSoFar()))
    ASSERT_TRUE(StepMillions(Step)) << Step;
  Process.Send(SIGTERM);
  ExpectStoppedRun(Process.Finish());
}

TEST(QuorvelCli, OutputThatCannotBeWrittenIsAFailureWithItsMessage) {
  const struct {
    Strings Arguments;
    std::string What;
  } Cases[] = {{{"--help"}, "help"}, {{"11"}, "result"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments) + " >/dev/full");
    const Outcome Result =
        CliProcess(Case.Arguments, {"LC_ALL=C"}, false, {.OutFile = "/dev/full"}).Finish();
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_TRUE(Result.Err.ends_with("quorvel-cli: cannot write the " + Case.What + ": " +
                                     std::strerror(ENOSPC) + "\n"))
        << Result.Err;
  }
}

} // namespace
