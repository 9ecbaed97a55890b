// quorvel-mpi under mpirun with 1 to 5 ranks on this machine: the lines of
// quorvel-cli --sequence for a range and for single n in both sequences,
// for other members with the ranks sharing one table of completions, and
// with a table of each rank's own where no memory can be shared; an output
// file resumed, SIGTERM to the job, which keeps whole lines that the same
// command completes, and the program's own messages.
#include "CliProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace quorvel::test;

const std::chrono::seconds RunLimit(300);

// The ranks oversubscribe the machine's cores when it has fewer; as root,
// Open MPI needs to be told that this is meant. Launcher holds mpirun's
// own further options.
Strings Mpirun(int Ranks, const Strings& Arguments, const Strings& Launcher = {}) {
  Strings Line{"--oversubscribe", "-np", std::to_string(Ranks)};
  if (geteuid() == 0)
    Line.push_back("--allow-run-as-root");
  Line.insert(Line.end(), Launcher.begin(), Launcher.end());
  Line.push_back(QUORVEL_MPI_PATH);
  Line.insert(Line.end(), Arguments.begin(), Arguments.end());
  return Line;
}

Outcome RunMpi(int Ranks, const Strings& Arguments, const Strings& Launcher = {}) {
  return CliProcess(QUORVEL_MPIRUN_PATH, Mpirun(Ranks, Arguments, Launcher)).Finish(RunLimit);
}

// Under mpirun the terms go to a file (standard output is refused); Out is
// then the file's lines after its header, and nothing else may have been
// written to standard output.
Outcome RunMpiToFile(int Ranks, Strings Arguments, const std::string& File,
                     const Strings& Launcher = {}) {
  std::filesystem::remove(File);
  Arguments.insert(Arguments.end(), {"--output", File});
  Outcome Result = RunMpi(Ranks, Arguments, Launcher);
  EXPECT_EQ(Result.Out, "");
  const std::string Whole = ReadText(File);
  Result.Out = Whole.substr(std::min(Whole.size(), Whole.find('\n') + 1));
  return Result;
}

std::string CliLines(const Strings& Arguments) {
  const Outcome Result = CliProcess(QUORVEL_CLI_PATH, Arguments).Finish(RunLimit);
  EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
  return Result.Out;
}

// File, left by a job of "--sequence 1-2000" that ended after n = 250,
// holds whole lines only, which the same command on Ranks ranks (with
// Extra) completes to the lines of quorvel-cli.
void ExpectWholeLinesThatTheCommandCompletes(const std::string& File, int Ranks,
                                             const Strings& Extra) {
  const std::string Kept = ReadText(File);
  ASSERT_TRUE(Kept.ends_with('\n'));
  const std::string KeptLines = Kept.substr(Kept.find('\n') + 1);
  const auto Last = std::count(KeptLines.begin(), KeptLines.end(), '\n');
  ASSERT_GE(Last, 250);
  ASSERT_LT(Last, 2000);
  const std::string Range = "1-" + std::to_string(Last + 10);
  Strings Arguments{"--sequence", Range, "--output", File};
  Arguments.insert(Arguments.end(), Extra.begin(), Extra.end());
  const Outcome Again = RunMpi(Ranks, Arguments);
  EXPECT_EQ(Again.ExitStatus, 0) << Again.Err;
  const std::string Complete = CliLines({"--sequence", Range});
  EXPECT_TRUE(Complete.starts_with(KeptLines));
  const std::string After = ReadText(File);
  EXPECT_EQ(After.substr(After.find('\n') + 1), Complete);
}

class QuorvelMpi : public ::testing::Test {
protected:
  TempFolder Folder{"quorvel-mpi"};
};

TEST_F(QuorvelMpi, OneToFourRanksWriteTheLinesOfOneProcess) {
  for (const bool Strict : {false, true}) {
    Strings Arguments{"--sequence", "1-300", "--jobs", "2"};
    if (Strict)
      Arguments.push_back("--strict");
    const std::string Expected = CliLines(Arguments);
    for (const int Ranks : {1, 2, 3, 4}) {
      const Outcome Result = RunMpiToFile(Ranks, Arguments, Folder.PathOf("lines.txt"));
      EXPECT_EQ(Result.ExitStatus, 0) << Ranks << " ranks: " << Result.Err;
      EXPECT_EQ(Result.Out, Expected) << Ranks << " ranks" << (Strict ? ", strict" : "");
    }
  }
}

TEST_F(QuorvelMpi, SingleTermsOnTwoAndThreeRanks) {
  for (const std::string N : {"600", "800"})
    for (const bool Strict : {false, true}) {
      Strings Arguments{"--sequence", N + "-" + N, "--jobs", "2"};
      if (Strict)
        Arguments.push_back("--strict");
      const std::string Expected = CliLines(Arguments);
      for (const int Ranks : {2, 3}) {
        const Outcome Result = RunMpiToFile(Ranks, Arguments, Folder.PathOf("term.txt"));
        EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
        EXPECT_EQ(Result.Out, Expected) << N << " on " << Ranks << " ranks";
      }
    }
}

// The question reaches every rank: each counts the same member.
TEST_F(QuorvelMpi, TwoRanksCountTheQuestionOfTheCommandLine) {
  for (const Strings& Question :
       {Strings{"--target", "unit", "--coprime"}, Strings{"--target", "2", "--strict"}}) {
    Strings Arguments{"--sequence", "1-60", "--jobs", "2"};
    Arguments.insert(Arguments.end(), Question.begin(), Question.end());
    const std::string Expected = CliLines(Arguments);
    const Outcome Result = RunMpiToFile(2, Arguments, Folder.PathOf("member.txt"));
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
    EXPECT_EQ(Result.Out, Expected) << Quoted(Arguments);
    const Strings Lines = SplitLines(Expected);
    EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(),
                            [](const std::string& Line) { return !Line.ends_with(" 0"); }))
        << "no member at all: " << Expected;
  }
}

const std::string NoSharing = "could not share memory for the table of completions";

// All ranks here are on one node, so they make one table of completions
// in memory they share, each completing its own states with it; the file
// they write is quorvel-cli's, byte for byte, header included.
TEST_F(QuorvelMpi, RanksOnOneNodeShareTheTableForEveryMember) {
  const std::string Single = Folder.PathOf("single.txt");
  const std::string Shared = Folder.PathOf("shared.txt");
  const Strings Members[] = {{},
                             {"--strict"},
                             {"--target", "whole"},
                             {"--target", "unit"},
                             {"--target", "2/3"},
                             {"--parts", "odd"}};
  const struct {
    std::string Range;
    std::vector<int> Ranks;
  } Runs[] = {{"1-300", {2, 3, 4, 5}}, {"600-600", {3, 5}}};
  for (const Strings& Member : Members)
    for (const auto& Run : Runs) {
      Strings Arguments{"--sequence", Run.Range, "--jobs", "2"};
      Arguments.insert(Arguments.end(), Member.begin(), Member.end());
      std::filesystem::remove(Single);
      Strings ToFile = Arguments;
      ToFile.insert(ToFile.end(), {"--output", Single});
      CliLines(ToFile);
      const std::string Expected = ReadText(Single);
      ASSERT_NE(Expected.find('\n'), std::string::npos) << Quoted(ToFile);
      for (const int Ranks : Run.Ranks) {
        const Outcome Result = RunMpiToFile(Ranks, Arguments, Shared);
        EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
        EXPECT_EQ(ReadText(Shared), Expected) << Quoted(Arguments) << " on " << Ranks << " ranks";
        EXPECT_EQ(Result.Err.find(NoSharing), std::string::npos) << Result.Err;
      }
    }
}

// Without Open MPI's shared windows (only its osc component pt2pt) no
// memory can be shared: each rank makes its own table, and rank 0 says so
// once.
TEST_F(QuorvelMpi, RanksThatCannotShareMemoryMakeTheirOwnTables) {
  const Strings Arguments{"--sequence", "1-300", "--jobs", "2", "--target", "whole"};
  const Outcome Result =
      RunMpiToFile(3, Arguments, Folder.PathOf("own.txt"), {"--mca", "osc", "pt2pt"});
  EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
  EXPECT_EQ(Result.Out, CliLines(Arguments));
  const std::size_t Told = Result.Err.find("quorvel-mpi: the ranks on ");
  ASSERT_NE(Told, std::string::npos) << Result.Err;
  EXPECT_NE(Result.Err.find(NoSharing, Told), std::string::npos) << Result.Err;
  EXPECT_EQ(Result.Err.find(NoSharing, Told + NoSharing.size()), std::string::npos) << Result.Err;
}

TEST_F(QuorvelMpi, AnOutputFileIsResumedAndAStoppedJobKeepsWholeLines) {
  const std::string File = Folder.PathOf("b.txt");
  // A file holding 1 .. 100 from quorvel-cli, completed by three ranks.
  CliLines({"--sequence", "1-100", "--output", File});
  const Outcome Resumed = RunMpi(3, {"--sequence", "1-300", "--output", File});
  EXPECT_EQ(Resumed.ExitStatus, 0) << Resumed.Err;
  const std::string Whole = ReadText(File);
  const std::string Lines = Whole.substr(Whole.find('\n') + 1);
  EXPECT_EQ(Lines, CliLines({"--sequence", "1-300"}));

  // SIGTERM to mpirun during a long count: the job ends, and what the
  // file holds is whole lines that the same command goes on from.
  const std::string Stopped = Folder.PathOf("stopped.txt");
  CliProcess Job(QUORVEL_MPIRUN_PATH,
                 Mpirun(3, {"--sequence", "1-2000", "--jobs", "2", "--output", Stopped}));
  ASSERT_TRUE(Job.WaitUntil([&] { return ReadText(Stopped).find("\n250 ") != std::string::npos; },
                            std::chrono::seconds(120)));
  Job.Send(SIGTERM);
  const Outcome End = Job.Finish(std::chrono::seconds(30));
  EXPECT_NE(End.ExitStatus, 0);
  ExpectWholeLinesThatTheCommandCompletes(Stopped, 2, {});
}

// Ranks in crews that share classes through their residue shares (with
// --ranks-per-class; 7 ranks of 2 a class in 3 crews) write the lines of
// one process, for members whose states differ in kind.
TEST_F(QuorvelMpi, CrewsOfRanksWriteTheLinesOfOneProcess) {
  const struct {
    int Ranks;
    std::string PerClass;
    Strings Question;
  } Cases[] = {
      {2, "2", {"--target", "2/3"}},  {3, "3", {}},
      {4, "2", {"--strict"}},         {5, "2", {"--target", "whole"}},
      {5, "5", {"--target", "unit"}}, {7, "2", {"--parts", "odd", "--target", "unit"}},
  };
  for (const auto& Case : Cases) {
    Strings Arguments{"--sequence", "1-300", "--jobs", "2"};
    Arguments.insert(Arguments.end(), Case.Question.begin(), Case.Question.end());
    const std::string Expected = CliLines(Arguments);
    Arguments.insert(Arguments.end(), {"--ranks-per-class", Case.PerClass});
    const Outcome Result = RunMpiToFile(Case.Ranks, Arguments, Folder.PathOf("crews.txt"));
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Err;
    EXPECT_EQ(Result.Out, Expected) << Case.Ranks << " ranks: " << Quoted(Arguments);
  }
}

// The process of rank Rank among the children of Parent, 0 if there is none.
pid_t RankProcess(pid_t Parent, int Rank) {
  const std::string Wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(Rank);
  for (const auto& Entry : std::filesystem::directory_iterator("/proc")) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream Stat(Entry.path() / "stat");
    std::string Line;
    std::getline(Stat, Line);
    // The parent is the second field after the command in parentheses.
    const std::size_t Close = Line.rfind(')');
    if (Close == std::string::npos)
      continue;
    std::istringstream Fields(Line.substr(Close + 2));
    std::string State;
    pid_t Of = 0;
    Fields >> State >> Of;
    if (Of != Parent)
      continue;
    std::ifstream Environment(Entry.path() / "environ");
    const std::string Variables((std::istreambuf_iterator<char>(Environment)),
                                std::istreambuf_iterator<char>());
    std::size_t At = 0;
    for (std::size_t End; (End = Variables.find('\0', At)) != std::string::npos; At = End + 1)
      if (Variables.compare(At, End - At, Wanted) == 0)
        return static_cast<pid_t>(std::stol(Name));
  }
  return 0;
}

// A rank of a crew killed mid-run ends the job; the file keeps whole lines,
// and the same command completes it as one process would.
TEST_F(QuorvelMpi, ARankOfACrewKilledLeavesWholeLinesThatTheCommandCompletes) {
  const std::string File = Folder.PathOf("killed.txt");
  CliProcess Job(QUORVEL_MPIRUN_PATH, Mpirun(4, {"--sequence", "1-2000", "--jobs", "2",
                                                 "--ranks-per-class", "2", "--output", File}));
  ASSERT_TRUE(Job.WaitUntil([&] { return ReadText(File).find("\n250 ") != std::string::npos; },
                            std::chrono::seconds(120)));
  const pid_t Helper = RankProcess(Job.ProcessId(), 3);
  ASSERT_NE(Helper, 0) << "no rank 3 among the children of mpirun";
  kill(Helper, SIGKILL);
  const Outcome End = Job.Finish(std::chrono::seconds(60));
  EXPECT_NE(End.ExitStatus, 0);
  ExpectWholeLinesThatTheCommandCompletes(File, 4, {"--ranks-per-class", "2"});
}

} // namespace

namespace {

// quorvel-mpi's own name in its messages, help and version, and rank 0's
// output with the file rules of quorvel-cli: no device, no file another run
// holds.
TEST_F(QuorvelMpi, MessagesNameTheProgramAndTheOutputKeepsTheFileRules) {
  const std::string Held = Folder.PathOf("held.txt");
  const int Lock = open(Held.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(Lock, 0);
  ASSERT_EQ(flock(Lock, LOCK_EX | LOCK_NB), 0);
  const struct {
    Strings Arguments;
    int ExitStatus;
    std::string Message;
  } Cases[] = {
      {{"--sequence", "1-5", "--jobs", "0"},
       2,
       "quorvel-mpi: --jobs needs a whole number of threads, at least 1, not '0'\n"
       "Usage: quorvel-mpi --sequence FROM-TO"},
      {{"--sequence", "1-5", "--output", "/dev/null"},
       1,
       "quorvel-mpi: '/dev/null' is not a regular file"},
      {{"--sequence", "1-5", "--output", Held}, 1, "quorvel-mpi: '" + Held + "' is being written"},
  };
  for (const auto& Case : Cases) {
    const Outcome Result = RunMpi(2, Case.Arguments);
    EXPECT_EQ(Result.ExitStatus, Case.ExitStatus) << Case.Message;
    EXPECT_NE(Result.Err.find(Case.Message), std::string::npos) << Result.Err;
    EXPECT_EQ(Result.Out, "");
  }
  EXPECT_EQ(ReadText(Held), "");
  close(Lock);

  // Standard output passes through mpirun, which drops what it cannot
  // write (here /dev/full) without a word to the ranks: a run that would
  // write its terms there is refused before it counts, "-" included.
  for (const bool Dash : {false, true}) {
    Strings Arguments{"--sequence", "1-5"};
    if (Dash)
      Arguments.insert(Arguments.end(), {"--output", "-"});
    quorvel::test::Setup Full;
    Full.OutFile = "/dev/full";
    const Outcome Refused =
        CliProcess(QUORVEL_MPIRUN_PATH, Mpirun(2, Arguments), Full).Finish(RunLimit);
    EXPECT_EQ(Refused.ExitStatus, 2) << Refused.Err;
    EXPECT_NE(Refused.Err.find("quorvel-mpi: under mpirun or srun the launcher passes standard "
                               "output on and drops what it cannot write without telling this "
                               "program: write the terms with --output FILE\nUsage: quorvel-mpi "),
              std::string::npos)
        << Refused.Err;
  }

  const Outcome Help = RunMpi(1, {"--help"});
  EXPECT_EQ(Help.ExitStatus, 0) << Help.Err;
  EXPECT_TRUE(Help.Out.starts_with("Usage: quorvel-mpi --sequence FROM-TO")) << Help.Out;

  // Rank 0 alone answers, once for the whole job.
  const Outcome Version = RunMpi(2, {"--version"});
  EXPECT_EQ(Version.ExitStatus, 0) << Version.Err;
  EXPECT_EQ(Version.Out, "quorvel-mpi " QUORVEL_PROJECT_VERSION "\n");
}

} // namespace
