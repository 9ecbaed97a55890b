// quorvel-cli's sequence mode seen from outside: the lines on standard
// output, the progress bar on a terminal, the output file through a stop
// and a resumption, shards merged by hand and through GNU parallel, and the
// command lines and files it refuses.
#include "CliProcess.h"

#include "quorvel/SequenceCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

  // The uninterrupted, unsharded lines of a range, as every other way of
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

struct RefusedFileCase {
  std::string Text;
  Strings Arguments;
  std::string Message; // after "quorvel-cli: 'FILE'"
};

TEST_F(SequenceCli, RefusesAFileThatDoesNotFitAndLeavesItAsItWas) {
  const std::string Header =
      SplitLines(RunCli({"--sequence", "1-3", "--shard", "1/1"}).Out).front(); // a shard's header
  const std::string Plain = "# A051908: made by hand\n1 1\n2 0\n3 0\n";
  const RefusedFileCase Cases[] = {
      {Plain,
       {"--strict", "--sequence", "1-10"},
       " holds the b-file of A051908, not the b-file of A051907"},
      {Plain,
       {"--sequence", "5-10"},
       " ends at n = 3: a run from 5 would leave a gap; start at 4 or earlier"},
      {Plain,
       {"--sequence", "1-10", "--shard", "1/2"},
       " holds the b-file of A051908, not shard 1/2 of A051908 for 1-10"},
      {Header + "\n",
       {"--sequence", "1-3"},
       " holds shard 1/1 of A051908 for 1-3, not the b-file of A051908"},
      {"1 1\n2 0\n",
       {"--sequence", "1-10"},
       " does not say which sequence it holds: its first line is not '# A051908 ...'"},
      {"# A051908\n1 1\n2 zero\n",
       {"--sequence", "1-10"},
       " line 3 is not a line 'n a(n)' of a b-file: '2 zero'"},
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

TEST_F(SequenceCli, ShardsMergedInAnyOrderEqualTheWholeCount) {
  Strings Shards;
  for (const char* Shard : {"1/3", "2/3", "3/3"}) {
    const Outcome Result = RunCli({"--sequence", "1-60", "--shard", Shard});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
    const auto [Header, Terms] = SplitHeader(Result.Out);
    EXPECT_TRUE(Header.starts_with("# A051908 shard " + std::string(Shard) + " of 1-60: "))
        << Header;
    EXPECT_EQ(ExpectGaplessTerms(Terms, 1), 60);
    Shards.push_back(PathOf("shard" + std::to_string(Shards.size() + 1) + ".txt"));
    WriteText(Shards.back(), Result.Out);
  }
  const std::string Whole = Reference("1-60");
  for (const Strings& Order : {Shards, Strings{Shards[2], Shards[0], Shards[1]}}) {
    Strings Arguments{"--merge"};
    Arguments.insert(Arguments.end(), Order.begin(), Order.end());
    const Outcome Merged = RunCli(Arguments);
    EXPECT_EQ(Merged.ExitStatus, 0) << Merged.Err;
    EXPECT_EQ(Merged.Err, "");
    EXPECT_EQ(Merged.Out, Whole);
  }

  const std::string Other = PathOf("other.txt");
  WriteText(Other, RunCli({"--sequence", "1-60", "--shard", "3/4"}).Out);
  const std::string Missing = PathOf("missing.txt");
  const std::pair<Strings, std::string> Refused[] = {
      {{Shards[0], Shards[2]}, "shard 2/3 of A051908 for 1-60 is missing"},
      {{Shards[0], Shards[1], Shards[1], Shards[2]},
       "shard 2/3 is given twice: '" + Shards[1] + "' and '" + Shards[1] + "'"},
      {{Shards[0], Shards[1], Other},
       "'" + Other + "' holds shard 3/4 of A051908 for 1-60 but '" + Shards[0] +
           "' holds shard 1/3 of A051908 for 1-60: they are not shards of one run"},
      {{Shards[0], Missing}, "cannot open '" + Missing + "': No such file or directory"},
  };
  for (const auto& [Files, Message] : Refused) {
    SCOPED_TRACE(Quoted(Files));
    Strings Arguments{"--merge"};
    Arguments.insert(Arguments.end(), Files.begin(), Files.end());
    const Outcome Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "quorvel-cli: " + Message + "\n");
  }

  // The strict count splits the same way.
  Strings Strict{"--merge"};
  for (const char* Shard : {"2/2", "1/2"}) {
    Strict.push_back(PathOf(std::string("strict") + Shard[0] + ".txt"));
    WriteText(Strict.back(), RunCli({"--strict", "--sequence", "76-80", "--shard", Shard}).Out);
  }
  EXPECT_EQ(RunCli(Strict).Out, Reference("76-80", true));
}

TEST_F(SequenceCli, ThreeShardsRunByGnuParallelMergeIntoTheWholeCount) {
  if (system("command -v parallel > /dev/null 2>&1") != 0)
    FAIL() << "GNU parallel is missing; ./dev test installs it (Debian package parallel)";
  const std::string Command = std::string("parallel --will-cite ") + QUORVEL_CLI_PATH +
                              " --sequence 1-60 --shard {}/3 --output " + PathOf("shard{}.txt") +
                              " ::: 1 2 3";
  const Outcome Sharded = CliProcess("/bin/sh", {"-c", Command}).Finish(RunLimit);
  EXPECT_EQ(Sharded.ExitStatus, 0) << Sharded.Err;
  EXPECT_EQ(Sharded.Out + Sharded.Err, "");
  const Outcome Merged =
      RunCli({"--merge", PathOf("shard3.txt"), PathOf("shard1.txt"), PathOf("shard2.txt")});
  EXPECT_EQ(Merged.ExitStatus, 0) << Merged.Err;
  EXPECT_EQ(Merged.Out, Reference("1-60"));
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
      {{"--sequence", "1-5", "--shard", "1/0"}, "--shard 1/0: N must be at least 1"},
      {{"--sequence", "1-5", "--shard", "4/3"}, "--shard 4/3: K must lie between 1 and N"},
      {{"--sequence", "1-5", "30"}, "--sequence takes no NUMBER, but '30' was given"},
      {{"--all", "--sequence", "1-5"}, "'--all' is not an option of --sequence or --merge"},
      {{"--strict", "30"}, "--strict needs --sequence FROM-TO"},
      {{"--merge"}, "--merge needs the shard files to add up"},
  };
  const std::string File = PathOf("kept.txt");
  const std::string Kept = "# A051908: kept\n1 1\n";
  for (const UsageCase& Case : Cases) {
    SCOPED_TRACE("quorvel-cli" + Quoted(Case.Arguments));
    WriteText(File, Kept);
    Strings Arguments = Case.Arguments;
    if (Arguments.front() != "--merge")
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
