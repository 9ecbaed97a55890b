// quorvel-cli's sequence mode seen from outside: the lines on standard
// output, the progress bar on a terminal, the output file through a stop,
// a resumption, a second writer and a full disk, runs side by side through
// GNU parallel, and the command lines and files it refuses.
#include "CliProcess.h"

#include "quorvel/count/SequenceCount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quorvel::test;
using Known = std::map<int, std::string>;

// A run may take as long as CTest gives a test of this program.
const std::chrono::seconds RunLimit(300);

Outcome RunCli(const Strings& Arguments, const std::string& Program = QUORVEL_CLI_PATH) {
  return CliProcess(Program, Arguments).Finish(RunLimit);
}

std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(Stream), {});
}

void WriteText(const std::filesystem::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// Checks that Text is whole lines "n a(n)" for n = From, From + 1, ... with
// decimal counts, and returns the last n (From - 1 when there is none).
int ExpectGaplessTerms(const std::string& Text, int From) {
  EXPECT_TRUE(Text.empty() || Text.ends_with('\n')) << "a torn last line: " << Text;
  int N = From - 1;
  for (const std::string& Line : SplitLines(Text)) {
    const std::string Prefix = std::to_string(N + 1) + " ";
    const bool Whole = Line.starts_with(Prefix) && Line.size() > Prefix.size() &&
                       Line.find_first_not_of("0123456789", Prefix.size()) == std::string::npos;
    EXPECT_TRUE(Whole) << "after n = " << N << ": '" << Line << "'";
    if (!Whole)
      break;
    ++N;
  }
  return N;
}

// The header line and the rest of a file.
std::pair<std::string, std::string> SplitHeader(const std::string& Text) {
  const std::size_t End = Text.find('\n');
  if (End == std::string::npos)
    return {Text, ""};
  return {Text.substr(0, End), Text.substr(End + 1)};
}

class SequenceCli : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (std::filesystem::temp_directory_path() / "quorvel-seq-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Directory = Template;
  }
  void TearDown() override { std::filesystem::remove_all(Directory); }

  std::string PathOf(const std::string& Name) const { return (Directory / Name).string(); }

  // The uninterrupted lines of a range, as every other way of
  // getting them must give them.
  static std::string Reference(const std::string& Range, bool Strict = false) {
    Strings Arguments{"--sequence", Range};
    if (Strict)
      Arguments.push_back("--strict");
    const Outcome Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
    return Result.Out;
  }

  std::filesystem::path Directory;
};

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
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_EQ(Result.Err, "");
    EXPECT_EQ(ExpectGaplessTerms(Result.Out, Case.From), Case.To) << Result.Out;
    const Strings Lines = SplitLines(Result.Out);
    for (const auto& [N, Count] : Case.Values)
      EXPECT_EQ(Lines.at(static_cast<std::size_t>(N - Case.From)), std::to_string(N) + " " + Count);
  }
  const Strings Lines = SplitLines(Reference("24-30"));
  for (const std::string& Line : Lines)
    EXPECT_FALSE(Line.ends_with(" 0")) << Line;
}

TEST_F(SequenceCli, ShowsAProgressBarOnATerminalThatEndsOnALineOfItsOwn) {
  const Outcome Result =
      CliProcess(QUORVEL_CLI_PATH, {"--sequence", "1-30", "--jobs", "2"}, {.OnTerminal = true})
          .Finish(RunLimit);
  EXPECT_EQ(Result.ExitStatus, 0);
  EXPECT_EQ(Result.Out, Reference("1-30"));
  ASSERT_TRUE(Result.Err.starts_with("\rA051908 1-30 [")) << Result.Err;
  ASSERT_TRUE(Result.Err.ends_with("\x1b[K\n")) << Result.Err;
  EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1);
  const std::string Last = Result.Err.substr(Result.Err.rfind('\r'));
  EXPECT_NE(Last.find("[####################] 100%  30/30 terms  "), std::string::npos) << Last;
  EXPECT_NE(Last.find(" elapsed  0:00 left"), std::string::npos) << Last;
}

struct StopCase {
  int Signal;
  int ExitStatus;
  bool ToFile;
};

TEST_F(SequenceCli, AStoppedRunKeepsWholeGaplessLinesAndTheSameCommandCompletesThem) {
  const StopCase Cases[] = {{SIGTERM, 143, true}, {SIGINT, 130, true}, {SIGINT, 130, false}};
  for (const StopCase& Case : Cases) {
    SCOPED_TRACE("signal " + std::to_string(Case.Signal) + (Case.ToFile ? " to a file" : ""));
    const std::string File = PathOf("stopped-" + std::to_string(Case.Signal) + ".txt");
    // The longest run there is, on one thread, to be stopped after its
    // first terms.
    const int Max = quorvel::MaxSequenceN;
    Strings Arguments{"--sequence", "1-" + std::to_string(Max), "--jobs", "1"};
    if (Case.ToFile)
      Arguments.insert(Arguments.end(), {"--output", File});
    CliProcess Process(QUORVEL_CLI_PATH, Arguments);
    const auto TwoTerms = [&] {
      const std::string Text = Case.ToFile ? ReadText(File) : Process.OutSoFar();
      return Text.find("\n2 ") != std::string::npos;
    };
    ASSERT_TRUE(Process.WaitUntil(TwoTerms, std::chrono::seconds(120)));
    Process.Send(Case.Signal);
    const Outcome Stopped = Process.Finish(RunLimit);
    EXPECT_TRUE(Stopped.Exited);
    EXPECT_EQ(Stopped.ExitStatus, Case.ExitStatus);
    EXPECT_EQ(Stopped.Err, "");
    if (!Case.ToFile) {
      const int Last = ExpectGaplessTerms(Stopped.Out, 1);
      EXPECT_TRUE(Last >= 2 && Last < Max) << Last;
      continue;
    }
    EXPECT_EQ(Stopped.Out, "");
    const auto [Header, Terms] = SplitHeader(ReadText(File));
    EXPECT_TRUE(Header.starts_with("# A051908: ")) << Header;
    const int Last = ExpectGaplessTerms(Terms, 1);
    ASSERT_TRUE(Last >= 2 && Last < Max) << Last;

    // The resumed run keeps those lines and counts only the rest.
    const std::string Range = "1-" + std::to_string(std::max(Last + 3, 60));
    const Outcome Resumed = RunCli({"--sequence", Range, "--output", File});
    EXPECT_EQ(Resumed.ExitStatus, 0) << Resumed.Err;
    EXPECT_EQ(Resumed.Out + Resumed.Err, "");
    const std::string Whole = Reference(Range);
    EXPECT_TRUE(Whole.starts_with(Terms));
    EXPECT_EQ(ReadText(File), Header + "\n" + Whole);
  }
}

TEST_F(SequenceCli, ResumptionDropsATornLastLineAndCountsNothingThatIsThere) {
  const std::string Whole = Reference("1-30");
  const std::string Header = "# A051908: n and the number of ways to write n as a sum of parts "
                             "whose reciprocals add up to 1 (quorvel-cli --sequence)\n";
  const std::string File = PathOf("torn.txt");
  const std::size_t Twenty = Whole.find("\n21 ") + 1;
  WriteText(File, Header + Whole.substr(0, Twenty) + "21 9999");
  const Outcome Resumed = RunCli({"--sequence", "1-30", "--output", File});
  EXPECT_EQ(Resumed.ExitStatus, 0) << Resumed.Err;
  EXPECT_EQ(Resumed.Out + Resumed.Err, "");
  EXPECT_EQ(ReadText(File), Header + Whole);

  // A range inside the file: nothing to count, nothing changes.
  const Outcome Again = RunCli({"--sequence", "5-25", "--output", File});
  EXPECT_EQ(Again.ExitStatus, 0) << Again.Err;
  EXPECT_EQ(ReadText(File), Header + Whole);

  // A new file gets the header and the lines.
  const std::string Strict = PathOf("strict.txt");
  EXPECT_EQ(RunCli({"--sequence", "20-24", "--strict", "--output", Strict}).ExitStatus, 0);
  EXPECT_EQ(ReadText(Strict), "# A051907: n and the number of ways to write n as a sum of "
                              "different parts whose reciprocals add up to 1 (quorvel-cli "
                              "--sequence --strict)\n" +
                                  Reference("20-24", true));
}

TEST_F(SequenceCli, AResumedFileKeepsItsLineEnds) {
  const std::string File = PathOf("crlf.txt");
  WriteText(File, "# A051908\r\n1 1\r\n2 0\r\n");
  const Outcome Resumed = RunCli({"--sequence", "1-4", "--output", File});
  EXPECT_EQ(Resumed.ExitStatus, 0) << Resumed.Err;
  EXPECT_EQ(ReadText(File), "# A051908\r\n1 1\r\n2 0\r\n3 0\r\n4 1\r\n");
}

struct RefusedFileCase {
  std::string Text;
  Strings Arguments;
  std::string Message; // after "quorvel-cli: 'FILE'"
};

TEST_F(SequenceCli, RefusesAFileThatDoesNotFitAndLeavesItAsItWas) {
  const std::string Plain = "# A051908: made by hand\n1 1\n2 0\n3 0\n";
  const std::string Max = std::to_string(quorvel::MaxSequenceN);
  const RefusedFileCase Cases[] = {
      {Plain,
       {"--strict", "--sequence", "1-10"},
       " holds the b-file of A051908, not the b-file of A051907"},
      {Plain,
       {"--sequence", "5-10"},
       " ends at n = 3: a run from 5 would leave a gap; start at 4 or earlier"},
      {"1 1\n2 0\n",
       {"--sequence", "1-10"},
       " does not say which sequence it holds: its first line is not '# A051908 ...'"},
      {"# A051908\n1 1\n2 zero\n",
       {"--sequence", "1-10"},
       " line 3 is not a line 'n a(n)' of a b-file: '2 zero'"},
      {"# A051908\n2147483647 1\n1 1\n",
       {"--sequence", "1-10"},
       " line 2 holds n = 2147483647, beyond " + Max + ", the largest n the sequence mode counts"},
      {"# A051908 shard 1/2 of 1-3: partial counts\n1 1\n",
       {"--sequence", "1-3"},
       " holds the partial counts of a shard, not the b-file of A051908; this version writes no "
       "shards"},
  };
  for (const RefusedFileCase& Case : Cases) {
    SCOPED_TRACE(Case.Text + Quoted(Case.Arguments));
    const std::string File = PathOf("refused.txt");
    WriteText(File, Case.Text);
    Strings Arguments = Case.Arguments;
    Arguments.insert(Arguments.end(), {"--output", File});
    const Outcome Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "quorvel-cli: '" + File + "'" + Case.Message + "\n");
    EXPECT_EQ(ReadText(File), Case.Text);
  }
  const Outcome IntoDirectory = RunCli({"--sequence", "1-3", "--output", PathOf("")});
  EXPECT_EQ(IntoDirectory.ExitStatus, 1);
  EXPECT_EQ(IntoDirectory.Err, "quorvel-cli: cannot open '" + PathOf("") + "': Is a directory\n");
}

// The first lines "n a(n)" of the longest run there is on one thread,
// written to File by Process; waits until two terms are there.
std::unique_ptr<CliProcess> StartLongRun(const std::string& File) {
  auto Process = std::make_unique<CliProcess>(
      QUORVEL_CLI_PATH, Strings{"--sequence", "1-" + std::to_string(quorvel::MaxSequenceN),
                                "--jobs", "1", "--output", File});
  const bool TwoTerms = Process->WaitUntil(
      [&] { return ReadText(File).find("\n2 ") != std::string::npos; }, std::chrono::seconds(120));
  EXPECT_TRUE(TwoTerms);
  return Process;
}

TEST_F(SequenceCli, ASecondRunOnTheSameFileIsRefusedWhileTheFirstWritesIt) {
  const std::string File = PathOf("one-writer.txt");
  const std::unique_ptr<CliProcess> First = StartLongRun(File);
  for (const Strings& Range : {Strings{"--sequence", "1-600"}, Strings{"--sequence", "1-2"}}) {
    Strings Arguments = Range;
    Arguments.insert(Arguments.end(), {"--jobs", "2", "--output", File});
    SCOPED_TRACE("quorvel-cli" + Quoted(Arguments));
    const Outcome Second = RunCli(Arguments);
    EXPECT_EQ(Second.ExitStatus, 1);
    EXPECT_EQ(Second.Out, "");
    EXPECT_EQ(Second.Err, "quorvel-cli: '" + File +
                              "' is being written by another run: one run at a time writes a "
                              "file, and the other holds it until it ends\n");
  }
  First->Send(SIGTERM);
  EXPECT_EQ(First->Finish(RunLimit).ExitStatus, 143);
  // The first run's header and gapless terms, nothing twice.
  const auto [Header, Terms] = SplitHeader(ReadText(File));
  EXPECT_TRUE(Header.starts_with("# A051908: ")) << Header;
  const int Last = ExpectGaplessTerms(Terms, 1);
  EXPECT_GE(Last, 2);
  // The lock went with the first run.
  const std::string Range = "1-" + std::to_string(Last + 2);
  EXPECT_EQ(RunCli({"--sequence", Range, "--output", File}).ExitStatus, 0);
  EXPECT_EQ(ReadText(File), Header + "\n" + Reference(Range));
}

TEST_F(SequenceCli, AFileThatIsNoRegularFileIsRefusedAtOnceAndLeftAsItIs) {
  const std::string Fifo = PathOf("fifo");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  for (const std::string& File : {Fifo, std::string("/dev/zero"), std::string("/dev/stdout")}) {
    SCOPED_TRACE(File);
    // Standard output is a pipe here, so /dev/stdout is one too; none of
    // them may be waited on or read.
    const Outcome Result = RunCli({"--sequence", "1-5", "--output", File});
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "quorvel-cli: '" + File +
                              "' is not a regular file: --output takes a regular file or a new "
                              "name\n");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(Fifo));
}

TEST_F(SequenceCli, AStopWhileTheFileIsReadEndsTheRunBeforeItChangesTheFile) {
  // A last comment line of a gigabyte without its newline: read whole, it
  // would be cut off as a torn line, which takes seconds to get to.
  const std::string File = PathOf("long.txt");
  WriteText(File, "# A051908\n1 1\n#");
  const std::uintmax_t Size = std::uintmax_t{1} << 30;
  std::filesystem::resize_file(File, Size);
  CliProcess Process(QUORVEL_CLI_PATH, {"--sequence", "1-5", "--output", File});
  ASSERT_TRUE(Process.WaitForHandler(SIGTERM, std::chrono::seconds(60)));
  Process.Send(SIGTERM);
  const Outcome Stopped = Process.Finish(RunLimit);
  EXPECT_TRUE(Stopped.Exited);
  EXPECT_EQ(Stopped.ExitStatus, 143);
  EXPECT_EQ(Stopped.Out + Stopped.Err, "");
  EXPECT_EQ(std::filesystem::file_size(File), Size);
}

TEST_F(SequenceCli, AStopIsHonouredWhileAWriteToAFullPipeWaits) {
  // Standard output is a pipe the test fills to its last byte and leaves
  // unread, so the first line waits in its write.
  const std::string Fifo = PathOf("out");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_TRUE(Reader >= 0 && Writer >= 0);
  fcntl(Writer, F_SETPIPE_SZ, 4096);
  std::size_t Filled = 0;
  while (write(Writer, "#", 1) == 1)
    ++Filled;
  {
    CliProcess Process(QUORVEL_CLI_PATH,
                       {"--sequence", "1-" + std::to_string(quorvel::MaxSequenceN), "--jobs", "2"},
                       {.OutFile = Fifo.c_str()});
    const std::string Channel = "/proc/" + std::to_string(Process.ProcessId()) + "/wchan";
    const auto WaitsInWrite = [&] {
      return ReadText(Channel).find("pipe_write") != std::string::npos;
    };
    ASSERT_TRUE(Process.WaitUntil(WaitsInWrite, std::chrono::seconds(60)));
    Process.Send(SIGTERM);
    const Outcome Stopped = Process.Finish(std::chrono::seconds(60));
    EXPECT_TRUE(Stopped.Exited);
    EXPECT_EQ(Stopped.ExitStatus, 143);
    EXPECT_EQ(Stopped.Err, "");
  }
  std::string Out;
  char Buffer[4096];
  for (ssize_t Count; (Count = read(Reader, Buffer, sizeof Buffer)) > 0;)
    Out.append(Buffer, static_cast<std::size_t>(Count));
  close(Reader);
  close(Writer);
  ASSERT_GE(Out.size(), Filled);
  ExpectGaplessTerms(Out.substr(Filled), 1);
}

TEST_F(SequenceCli, AFailedWriteToStandardOutputEndsWithItsReason) {
  const Outcome Result =
      CliProcess(QUORVEL_CLI_PATH, {"--sequence", "1-30"}, {.OutFile = "/dev/full"})
          .Finish(RunLimit);
  EXPECT_TRUE(Result.Exited);
  EXPECT_EQ(Result.ExitStatus, 1);
  EXPECT_EQ(Result.Err, "quorvel-cli: cannot write to standard output: No space left on device\n");
}

// A file system of 64 KB of its own, unmounted at the end.
class FullDisk : public SequenceCli {
protected:
  void SetUp() override {
    SequenceCli::SetUp();
    Mount = PathOf("small");
    std::filesystem::create_directory(Mount);
    if (mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << std::strerror(errno)
                   << "); this test needs root, as CI has";
    Mounted = true;
  }
  void TearDown() override {
    if (Mounted)
      umount2(Mount.c_str(), MNT_DETACH);
    SequenceCli::TearDown();
  }

  // Fills what is left of the file system; false if it never filled up.
  static bool FillUp(const std::string& Path) {
    std::ofstream Filler(Path, std::ios::binary);
    const std::string Block(4096, '#');
    for (int Blocks = 0; Blocks < 64; ++Blocks)
      if (!Filler.write(Block.data(), static_cast<std::streamsize>(Block.size())) ||
          !Filler.flush())
        return true;
    return false;
  }

  std::string Mount;
  bool Mounted = false;
};

TEST_F(FullDisk, AFailedWriteLeavesTheWholeLinesBeforeItAndARetryGoesOnFromThere) {
  // The file ends 18 bytes before a page of the file system: the lines
  // "1 1" to "4 1" fit, and "5 0" is torn by the full disk.
  const std::string File = Mount + "/b051908.txt";
  const std::string Header = "# A051908\n";
  const std::string Before = Header + "#" + std::string(4096 - 18 - Header.size() - 2, '.') + "\n";
  WriteText(File, Before);
  ASSERT_TRUE(FillUp(Mount + "/filler"));
  const Outcome Failed = RunCli({"--sequence", "1-60", "--output", File});
  EXPECT_EQ(Failed.ExitStatus, 1);
  EXPECT_EQ(Failed.Out, "");
  EXPECT_EQ(Failed.Err, "quorvel-cli: cannot write to '" + File + "': No space left on device\n");
  const std::string Text = ReadText(File);
  ASSERT_TRUE(Text.starts_with(Before));
  const std::string Written = Text.substr(Before.size());
  const int Last = ExpectGaplessTerms(Written, 1);
  EXPECT_LT(Last, 60);
  const std::string Whole = Reference("1-60");
  EXPECT_TRUE(Whole.starts_with(Written)) << Written;

  // Space again: the same command completes the file.
  std::filesystem::remove(Mount + "/filler");
  const Outcome Retried = RunCli({"--sequence", "1-60", "--output", File});
  EXPECT_EQ(Retried.ExitStatus, 0) << Retried.Err;
  EXPECT_EQ(ReadText(File), Before + Whole);
}

TEST_F(SequenceCli, GnuParallelRunsSeveralRangesAtOnceEachIntoItsFile) {
  if (system("command -v parallel > /dev/null 2>&1") != 0)
    FAIL() << "GNU parallel is missing; ./dev test installs it (Debian package parallel)";
  const std::string Command = std::string("parallel --will-cite ") + QUORVEL_CLI_PATH +
                              " --sequence {} --jobs 2 --output " + PathOf("part{#}.txt") +
                              " ::: 1-40 41-60 61-70";
  const Outcome Parallel = CliProcess("/bin/sh", {"-c", Command}).Finish(RunLimit);
  EXPECT_EQ(Parallel.ExitStatus, 0) << Parallel.Err;
  EXPECT_EQ(Parallel.Out + Parallel.Err, "");
  const std::pair<std::string, std::string> Parts[] = {
      {"part1.txt", "1-40"}, {"part2.txt", "41-60"}, {"part3.txt", "61-70"}};
  for (const auto& [Name, Range] : Parts)
    EXPECT_EQ(SplitHeader(ReadText(PathOf(Name))).second, Reference(Range)) << Name;
}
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
    WriteText(File, Kept);
    Strings Arguments = Case.Arguments;
    Arguments.insert(Arguments.end(), {"--output", File});
    const Outcome Result = RunCli(Arguments);
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitStatus, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_TRUE(Result.Err.starts_with("quorvel-cli: " + Case.Message + "\nUsage: quorvel-cli "))
        << Result.Err;
    EXPECT_EQ(ReadText(File), Kept);
  }
}

TEST_F(SequenceCli, HelpShowsTheSequenceModeWithTheLargestN) {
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
  const Outcome Result = RunCli({"--sequence", "1-600", "--jobs", "2", "--memory", "120M"});
  EXPECT_EQ(Result.ExitStatus, 1);
  EXPECT_EQ(Result.Out, Reference("1-300"));
  EXPECT_TRUE(Result.Err.starts_with("quorvel-cli: The count for n = 600 needs about "))
      << Result.Err;
  EXPECT_TRUE(Result.Err.ends_with("more than its budget of 120M\n")) << Result.Err;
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
  const Outcome Result =
      RunCli({"-c", "ulimit -v 600000 && exec \"$0\" \"$@\"", QUORVEL_CLI_PATH, "--sequence",
              "1-700", "--jobs", "2", "--memory", "100G", "--output", File},
             "/bin/sh");
  EXPECT_EQ(Result.ExitStatus, 1);
  const auto [Header, Terms] = SplitHeader(ReadText(File));
  const int Last = ExpectGaplessTerms(Terms, 1);
  EXPECT_GE(Last, 200);
  EXPECT_LT(Last, 700);
  EXPECT_EQ(Result.Err,
            "quorvel-cli: Memory ran out while counting n = " + std::to_string(Last + 1) +
                " to 700; a smaller memory budget, fewer jobs, a smaller range or "
                "more MPI ranks may help\n");
  EXPECT_TRUE(Reference("1-" + std::to_string(Last)) == Terms);
#endif
}

} // namespace
