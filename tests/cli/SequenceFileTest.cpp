// quorvel-cli's sequence mode and its output file seen from outside: a stop
// and the same command completing the file, a resumption, a second writer,
// a full disk, and the files it refuses and leaves as they were.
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
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quorvel::test;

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
    ExpectExit(Stopped, Case.ExitStatus);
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
  ExpectExit(Stopped, 143);
  EXPECT_EQ(Stopped.Out + Stopped.Err, "");
  EXPECT_EQ(std::filesystem::file_size(File), Size);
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

} // namespace
