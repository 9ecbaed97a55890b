// --memory against what quorvel-cli really holds: for the target forms
// whole, unit and 2 and for odd parts, a budget below the run's unbounded
// resident peak (for whole sums, whose table of completions is small,
// below or near what the run is counted with before its states) either
// holds the run within it, with the term of docs/, or refuses it with the
// figure it needs, before the first term or at the wider cells of a
// recount. The peak is that of the child alone (wait4).
#include "CliProcess.h"
#include "DocsBFiles.h"
#include "Sanitizers.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

struct Peaked {
  int ExitStatus = -1;
  std::string Out;
  std::string Err;
  // The most the program held resident, in bytes.
  std::int64_t PeakBytes = 0;
};

// Runs quorvel-cli with Arguments, its output streams into files of Folder.
Peaked RunMeasured(const Strings& Arguments, const TempFolder& Folder) {
  const std::string OutPath = Folder.PathOf("out.txt");
  const std::string ErrPath = Folder.PathOf("err.txt");
  Strings Argv{QUORVEL_CLI_PATH};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Pointers;
  for (std::string& Argument : Argv)
    Pointers.push_back(Argument.data());
  Pointers.push_back(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    const int Out = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Err = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Out < 0 || Err < 0 || dup2(Out, 1) < 0 || dup2(Err, 2) < 0)
      _exit(127);
    execv(Pointers[0], Pointers.data());
    _exit(127);
  }
  Peaked Result;
  int Status = 0;
  struct rusage Usage {};
  if (Child < 0 || wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status))
    return Result;
  Result.ExitStatus = WEXITSTATUS(Status);
  Result.Out = ReadText(OutPath);
  Result.Err = ReadText(ErrPath);
  Result.PeakBytes = static_cast<std::int64_t>(Usage.ru_maxrss) * 1024;
  return Result;
}

// The line of n in a b-file of docs/.
std::string DocsLine(const std::string& File, int N) {
  const std::map<std::int32_t, std::string> Terms = ReadBFile(File);
  if (!Terms.contains(N)) {
    ADD_FAILURE() << "no line for " << N << " in " << File;
    return {};
  }
  return std::to_string(N) + " " + Terms.at(N) + "\n";
}

TEST(MemoryPeak, ABudgetBelowTheUnboundedPeakHoldsTheRunOrRefusesItWithTheFigure) {
  if (UnderAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is no measure of the program's";
  const struct {
    Strings Question;
    int N;
    // The budget; the comments give the resident peak of the run without
    // a bound, measured once each on the 15-core machine.
    std::string Budget;
    std::int64_t BudgetBytes;
    // The b-file of a run that the budget holds; empty for a refusal.
    std::string BFile;
  } Cases[] = {
      // 32 MB unbounded on one thread: the table of completions, its rows
      // from their first sums on, 10.4M in cells of 32 bits and 20.7M in
      // the cells of 64 that the counts of this n need, beside the 136M
      // that the program and its thread are counted with. 140M does not
      // hold the first, 150M is refused once the first overflows, and 160M
      // holds the run.
      {{"--target", "whole"}, 500, "140M", std::int64_t{140} << 20, ""},
      {{"--target", "whole"}, 500, "150M", std::int64_t{150} << 20, ""},
      {{"--target", "whole"}, 500, "160M", std::int64_t{160} << 20, "b058360.txt"},
      // 105 MB unbounded on one thread, and 190 MB on two.
      {{"--target", "unit"}, 800, "100M", std::int64_t{100} << 20, ""},
      {{"--target", "2"}, 800, "180M", std::int64_t{180} << 20, ""},
      // 68 MB unbounded on one thread; 60M is refused, and 150M, of which
      // the thread and the program take 136M, holds it to about half.
      {{"--parts", "odd"}, 1601, "60M", std::int64_t{60} << 20, ""},
      {{"--parts", "odd"}, 1601, "150M", std::int64_t{150} << 20, "b270599.txt"},
  };
  TempFolder Folder("quorvel-peak");
  for (const auto& Case : Cases) {
    const std::string Term = std::to_string(Case.N);
    Strings Arguments{"--sequence", Term + "-" + Term, "--jobs", "1", "--memory", Case.Budget};
    Arguments.insert(Arguments.end(), Case.Question.begin(), Case.Question.end());
    const Peaked Run = RunMeasured(Arguments, Folder);
    const std::string Name = Quoted(Arguments);
    EXPECT_GT(Run.PeakBytes, 0) << Name;
    EXPECT_LE(Run.PeakBytes, Case.BudgetBytes) << Name;
    if (!Case.BFile.empty()) {
      EXPECT_EQ(Run.ExitStatus, 0) << Name << ": " << Run.Err;
      EXPECT_EQ(Run.Out, DocsLine(Case.BFile, Case.N)) << Name;
      continue;
    }
    EXPECT_EQ(Run.ExitStatus, 1) << Name;
    EXPECT_EQ(Run.Out, "") << Name;
    const std::string Prefix = "quorvel-cli: The count for n = " + Term + " needs at least ";
    const std::string Suffix =
        " of memory even with one class of sums at a time, more than its budget of " + Case.Budget +
        "\n";
    EXPECT_TRUE(Run.Err.starts_with(Prefix) && Run.Err.ends_with(Suffix))
        << Name << ": " << Run.Err;
    // The figure is what it needs, more than the budget.
    const std::string Figure = Run.Err.substr(
        Prefix.size(), Run.Err.size() - std::min(Run.Err.size(), Prefix.size() + Suffix.size()));
    const double Megabytes = Figure.ends_with("G")   ? std::stod(Figure) * 1024
                             : Figure.ends_with("M") ? std::stod(Figure)
                                                     : 0;
    EXPECT_GT(Megabytes * (1 << 20), static_cast<double>(Case.BudgetBytes))
        << Name << ": " << Figure;
  }
}

} // namespace
} // namespace quorvel::test
