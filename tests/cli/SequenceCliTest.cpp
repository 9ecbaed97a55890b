// quorvel-cli's sequence mode seen from outside: the lines on standard
// output, the progress bar on a terminal, a stop while a write to a full
// pipe waits, runs side by side through GNU parallel, the command lines it
// refuses, and a memory budget or limit the larger terms do not fit.
#include "SequenceCli.h"

#include "quorvel/count/SequenceCount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quorvel::test;
using Known = std::map<int, std::string>;

// From and To fix the exact run of n the output must hold, while Values pins the count of selected
// n. The other lines are checked for their shape alone.
struct TermsCase {
  Strings Arguments;
  int From;
  int To;
  Known Values; // published, or shown by the search of the window
};

TEST_F(SequenceCli, WritesOneLinePerNInIncreasingNAndNothingElse) {
  const TermsCase Cases[] = {
      // A051908 is zero at 23 and positive from 24 on.
      {{"--sequence", "1-30"}, 1, 30, {{11, "1"}, {22, "3"}, {23, "0"}, {24, "1"}}},
      {{"--sequence=98-100", "--jobs", "1"}, 98, 100, {{100, "137"}}},
      {{"--sequence", "98-100", "--output", "-"}, 98, 100, {{100, "137"}}},
      {{"--sequence", "80-80"}, 80, 80, {{80, "43"}}},
      // A051907 is zero at 77; the runs for 22, 24 and 80 list 0, 1 and 1
      // strict decompositions.
      {{"--strict", "--sequence", "20-24"}, 20, 24, {{22, "0"}, {24, "1"}}},
      {{"--sequence", "76-80", "--strict", "--jobs=3"}, 76, 80, {{77, "0"}, {80, "1"}}},
      {{"--sequence", "100-100", "--strict"}, 100, 100, {{100, "3"}}},
  };
  for (const TermsCase& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments));
    const Outcome Result = RunCli(Case.Arguments);
    ExpectExit(Result, 0);
    EXPECT_EQ(Result.Err, "");
    // The helper returns the last n of the unbroken run, so this one comparison catches a missing
    // start, a gap and an early end. Empty output for 98-100 gives 97, not 100.
    EXPECT_EQ(ExpectGaplessTerms(Result.Out, Case.From), Case.To) << Result.Out;
    const Strings Lines = SplitLines(Result.Out);
    // The first line belongs to From, so n = 100 of the range 98-100 is at index 2. If the output
    // is too short, at() throws and the test fails instead of reading past the end.
    for (const auto& [N, Count] : Case.Values)
      EXPECT_EQ(Lines.at(static_cast<std::size_t>(N - Case.From)), std::to_string(N) + " " + Count);
  }
  // The table pins a few counts; this covers each n from 24 to 30. The space in " 0" matters,
  // because a count such as 10 also ends in the digit 0.
  const Strings Lines = SplitLines(Reference("24-30"));
  for (const std::string& Line : Lines)
    EXPECT_FALSE(Line.ends_with(" 0")) << Line;
}

TEST_F(SequenceCli, ShowsAProgressBarOnATerminalThatEndsOnALineOfItsOwn) {
  const Outcome Result =
      CliProcess(QUORVEL_CLI_PATH, {"--sequence", "1-30", "--jobs", "2"}, {.OnTerminal = true})
          .Finish(RunLimit);
  EXPECT_EQ(Result.ExitStatus, 0);
  // The bar must go to standard error alone: the terms equal those of a run made without the
  // terminal option.
  EXPECT_EQ(Result.Out, Reference("1-30"));
  ASSERT_TRUE(Result.Err.starts_with("\rA051908 1-30 [")) << Result.Err;
  ASSERT_TRUE(Result.Err.ends_with("\x1b[K\n")) << Result.Err;
  // Redraws return to the start of the line with '\r', so the single newline is the one that
  // closes the finished bar.
  EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1);
  // The text after the last '\r' is the final drawing. The check that Err starts with '\r' has to
  // stop the test first, since substr throws when rfind finds nothing.
  const std::string Last = Result.Err.substr(Result.Err.rfind('\r'));
  EXPECT_NE(Last.find("[####################] 100%  30/30 terms  "), std::string::npos) << Last;
  EXPECT_NE(Last.find(" elapsed  0:00 left"), std::string::npos) << Last;
}

TEST_F(SequenceCli, AStopIsHonouredWhileAWriteToAFullPipeWaits) {
  // Standard output is a pipe the test fills to its last byte and leaves
  // unread, so the first line waits in its write.
  const std::string Fifo = PathOf("out");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // The reading end is opened first because a non-blocking open for writing fails with ENXIO while
  // a FIFO has no reader. Keeping it open also makes a write to the full pipe wait instead of
  // failing with EPIPE.
  const int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_TRUE(Reader >= 0 && Writer >= 0);
  // A smaller pipe fills sooner. The result needs no check, because the loop below fills whatever
  // capacity the pipe really has and counts it.
  fcntl(Writer, F_SETPIPE_SZ, 4096);
  std::size_t Filled = 0;
  // Writer is non-blocking, so a full pipe makes write return -1 and ends the loop instead of
  // hanging the test. Single bytes leave no room for even a short line.
  while (write(Writer, "#", 1) == 1)
    ++Filled;
  {
    CliProcess Process(QUORVEL_CLI_PATH,
                       {"--sequence", "1-" + std::to_string(quorvel::MaxSequenceN), "--jobs", "2"},
                       {.OutFile = Fifo.c_str()});
    // On Linux this file names the kernel function in which the process's main thread sleeps.
    // Polling it puts the signal inside the blocked write; a fixed delay could send it before the
    // first line is ready.
    const std::string Channel = "/proc/" + std::to_string(Process.ProcessId()) + "/wchan";
    const auto WaitsInWrite = [&] {
      return ReadText(Channel).find("pipe_write") != std::string::npos;
    };
    ASSERT_TRUE(Process.WaitUntil(WaitsInWrite, std::chrono::seconds(60)));
    Process.Send(SIGTERM);
    // Nothing drains the pipe until the process has ended, so the program must give up its waiting
    // write to finish within the 60 seconds.
    const Outcome Stopped = Process.Finish(std::chrono::seconds(60));
    // 143 is 128 + 15, the shell's convention for an end by SIGTERM.
    ExpectExit(Stopped, 143);
    EXPECT_EQ(Stopped.Err, "");
  }
  std::string Out;
  char Buffer[4096];
  // Reader is non-blocking and Writer is still open, so an emptied pipe gives -1 here, not an end
  // of file. Either result ends the loop.
  for (ssize_t Count; (Count = read(Reader, Buffer, sizeof Buffer)) > 0;)
    Out.append(Buffer, static_cast<std::size_t>(Count));
  close(Reader);
  close(Writer);
  // Fewer bytes than the filler would make the substr below throw, so this check has to stop the
  // test.
  ASSERT_GE(Out.size(), Filled);
  // What follows the filler must be whole lines from n = 1. It may also be empty, as the pipe
  // stayed full, so the returned last n is not checked.
  ExpectGaplessTerms(Out.substr(Filled), 1);
}

TEST_F(SequenceCli, AFailedWriteToStandardOutputEndsWithItsReason) {
  // Linux's /dev/full fails each write with ENOSPC, which gives the system's text at the end of
  // the expected message.
  const Outcome Result =
      CliProcess(QUORVEL_CLI_PATH, {"--sequence", "1-30"}, {.OutFile = "/dev/full"})
          .Finish(RunLimit);
  ExpectExit(Result, 1);
  EXPECT_EQ(Result.Err, "quorvel-cli: cannot write to standard output: No space left on device\n");
}

TEST_F(SequenceCli, GnuParallelRunsSeveralRangesAtOnceEachIntoItsFile) {
  if (system("command -v parallel > /dev/null 2>&1") != 0)
    FAIL() << "GNU parallel is missing; ./dev test installs it (Debian package parallel)";
  // Parallel puts the range in place of {} and the job's number in place of {#}, so 1-40 goes to
  // part1.txt whichever job ends first. --will-cite silences the citation notice, which would
  // break the check for empty output.
  const std::string Command = std::string("parallel --will-cite ") + QUORVEL_CLI_PATH +
                              " --sequence {} --jobs 2 --output " + PathOf("part{#}.txt") +
                              " ::: 1-40 41-60 61-70";
  const Outcome Parallel = CliProcess("/bin/sh", {"-c", Command}).Finish(RunLimit);
  EXPECT_EQ(Parallel.ExitStatus, 0) << Parallel.Err;
  EXPECT_EQ(Parallel.Out + Parallel.Err, "");
  const std::pair<std::string, std::string> Parts[] = {
      {"part1.txt", "1-40"}, {"part2.txt", "41-60"}, {"part3.txt", "61-70"}};
  // A file starts with a header line that standard output lacks, so the header is cut off before
  // the comparison.
  for (const auto& [Name, Range] : Parts)
    EXPECT_EQ(SplitHeader(ReadText(PathOf(Name))).second, Reference(Range)) << Name;
}

// Arguments leaves out --output, which the test appends. Message is the text between the program's
// name and the usage lines.
struct UsageCase {
  Strings Arguments;
  std::string Message;
};

TEST_F(SequenceCli, ACommandLineItCannotUseExitsWithTwoAndLeavesTheFileAlone) {
  const std::string Max = std::to_string(quorvel::MaxSequenceN);
  const std::string AboveMax = "1-" + std::to_string(quorvel::MaxSequenceN + 1);
  const UsageCase Cases[] = {
      {{"--sequence", "30-1"}, "the range 30-1 is reversed: FROM must not exceed TO"},
      {{"--sequence", AboveMax},
       "the range " + AboveMax + " goes beyond " + Max +
           ", the largest n the sequence mode counts"},
      {{"--sequence", "0-5"}, "the range 0-5 must start at 1 or above"},
      {{"--sequence", "1-5", "--jobs", "0"},
       "--jobs needs a whole number of threads, at least 1, not '0'"},
      {{"--sequence", "1-5", "--jobs", "1025"},
       "--jobs 1025 is more than 1024, the most threads the sequence mode starts"},
      {{"--sequence", "1-5", "30"}, "--sequence takes no NUMBER, but '30' was given"},
      {{"--all", "--sequence", "1-5"}, "'--all' is not an option of --sequence"},
      {{"--sequence", "1-5", "--shard", "1/2"}, "'--shard' is not an option of --sequence"},
      {{"--strict", "30"}, "--strict needs --sequence FROM-TO"},
  };
  const std::string File = PathOf("kept.txt");
  const std::string Kept = "# A051908: kept\n1 1\n";
  for (const UsageCase& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments));
    // The file is written anew for each case, so damage done by one case cannot show up as a
    // failure of the next.
    WriteText(File, Kept);
    Strings Arguments = Case.Arguments;
    // --output goes last on purpose: in the case without --sequence both --strict and --output
    // lack it, and the expected message names --strict, the earlier one.
    Arguments.insert(Arguments.end(), {"--output", File});
    const Outcome Result = RunCli(Arguments);
    ExpectExit(Result, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_TRUE(Result.Err.starts_with("quorvel-cli: " + Case.Message + "\nUsage: quorvel-cli "))
        << Result.Err;
    EXPECT_EQ(ReadText(File), Kept);
  }
}

// The question's options reach the count: its first terms are the
// published ones, and its file is headed by the member's A-number.
TEST_F(SequenceCli, EachQuestionCountsItsPublishedTermsIntoAFileThatNamesIt) {
  // A term's position in Terms is its n, and the number of terms sets the range. The 25 terms of
  // "whole" ask for 1-25 and expect the lines "1 1" to "25 42".
  const struct {
    Strings Options;
    std::string Terms; // a(1), a(2), ...
    std::string Header;
  } Cases[] = {
      {{"--parts", "odd"},
       "1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 2",
       "# A270599: "},
      {{"--target", "whole"},
       "1 1 1 2 2 2 2 3 4 5 6 7 8 9 10 12 14 17 19 23 25 31 33 38 42",
       "# A058360: "},
      {{"--target", "unit"}, "1 1 1 2 1 1 1 2 3 2 2 2 1 1 1 4 2 4 1 5 1 5 1 3 4", "# A316854: "},
      {{"--coprime", "--target", "unit"},
       "1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 2 0 0 0 0 0 2 4 1",
       "# A316898: "},
  };
  for (const auto& Case : Cases) {
    std::istringstream Published(Case.Terms);
    std::string Expected;
    int N = 0;
    for (std::string Term; Published >> Term;)
      Expected += std::to_string(++N) + " " + Term + "\n";
    const std::string File = PathOf("member.txt");
    // The cases share one file name, so the previous member's file is removed first. On the first
    // pass there is none, and remove just returns false.
    std::filesystem::remove(File);
    Strings Arguments = {"--sequence", "1-" + std::to_string(N), "--output", File};
    Arguments.insert(Arguments.end(), Case.Options.begin(), Case.Options.end());
    SCOPED_TRACE(Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
    const auto [Header, Terms] = SplitHeader(ReadText(File));
    EXPECT_TRUE(Header.starts_with(Case.Header)) << Header;
    EXPECT_EQ(Terms, Expected);
  }
}

TEST_F(SequenceCli, HelpShowsTheSequenceModeWithTheLargestN) {
  // The second command line is a complete sequence run, yet --help must win: usage on standard
  // output, status 0 and nothing counted.
  for (const Strings& Arguments : {Strings{"--help"}, Strings{"--sequence", "1-5", "--help"}}) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_NE(Result.Out.find("\n       quorvel-cli --sequence FROM-TO "), std::string::npos);
    EXPECT_NE(Result.Out.find("1 <= FROM <= TO <= " + std::to_string(quorvel::MaxSequenceN)),
              std::string::npos)
        << Result.Out;
    EXPECT_EQ(Result.Err, "");
  }
}

} // namespace

namespace {

// --memory reaches the engine: a budget that holds n = 300 but not 600
// writes 1 .. 300 and says what 600 would need.
TEST_F(SequenceCli, AMemoryBudgetTooSmallForTheLargerTermsKeepsTheSmallerOnes) {
  const Outcome Result = RunCli({"--sequence", "1-600", "--jobs", "2", "--memory", "220M"});
  EXPECT_EQ(Result.ExitStatus, 1);
  // Equality with an unbudgeted run pins both sides: no term up to 300 is lost and none above it
  // is written, although the message names 600.
  EXPECT_EQ(Result.Out, Reference("1-300"));
  EXPECT_TRUE(Result.Err.starts_with("quorvel-cli: The count for n = 600 needs about "))
      << Result.Err;
  EXPECT_TRUE(Result.Err.ends_with("more than its budget of 220M\n")) << Result.Err;
}

// Under an address-space limit set in the child (by the shell's ulimit,
// which calls setrlimit before it starts the program), a range whose later
// terms do not fit still delivers the earlier ones, and the message says
// that memory ran out, for which n, and what helps.
TEST_F(SequenceCli, RunningOutOfMemoryKeepsTheEarlierTermsAndSaysWhatHelps) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  const std::string File = PathOf("limited.txt");
  // After -c and its script, sh takes the next argument as $0 and the rest as $@, so the program
  // gets its arguments unchanged. exec replaces the shell, so the status is the program's own.
  // ulimit -v counts KiB, about 166 MiB here, and the 100G budget lies far above that, so the
  // limit is reached before the budget.
  const Outcome Result =
      RunCli({"-c", "ulimit -v 170000 && exec \"$0\" \"$@\"", QUORVEL_CLI_PATH, "--sequence",
              "1-900", "--jobs", "2", "--memory", "100G", "--output", File},
             "/bin/sh");
  EXPECT_EQ(Result.ExitStatus, 1);
  const auto [Header, Terms] = SplitHeader(ReadText(File));
  const int Last = ExpectGaplessTerms(Terms, 1);
  // Where memory runs out can vary, so Last is only bounded: at least 200 terms must survive, and
  // fewer than 900 shows that the limit took effect.
  EXPECT_GE(Last, 200);
  EXPECT_LT(Last, 900);
  // The message must agree with the file: if the last line is for n = 450, it has to say "n = 451
  // to 900".
  EXPECT_EQ(Result.Err,
            "quorvel-cli: Memory ran out while counting n = " + std::to_string(Last + 1) +
                " to 900; a smaller memory budget, fewer jobs, a smaller range or "
                "more MPI ranks may help\n");
  // The terms that were kept must match a run without the limit. Comparing inside EXPECT_TRUE
  // keeps a mismatch from printing hundreds of lines.
  EXPECT_TRUE(Reference("1-" + std::to_string(Last)) == Terms);
#endif
}

} // namespace
