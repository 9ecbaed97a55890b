// What the end-to-end tests of quorvel-cli's sequence mode share: a run of
// the program, the checks of its lines, and a fixture with a temporary
// folder and the reference lines of a range.
#pragma once

#include "CliProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

namespace quorvel::test {

// A run may take as long as CTest gives a test of this program.
inline const std::chrono::seconds RunLimit(300);

inline Outcome RunCli(const Strings& Arguments, const std::string& Program = QUORVEL_CLI_PATH) {
  return CliProcess(Program, Arguments).Finish(RunLimit);
}

// Checks that Text is whole lines "n a(n)" for n = From, From + 1, ... with
// decimal counts, and returns the last n (From - 1 when there is none).
inline int ExpectGaplessTerms(const std::string& Text, int From) {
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
inline std::pair<std::string, std::string> SplitHeader(const std::string& Text) {
  const std::size_t End = Text.find('\n');
  if (End == std::string::npos)
    return {Text, ""};
  return {Text.substr(0, End), Text.substr(End + 1)};
}

class SequenceCli : public ::testing::Test {
protected:
  std::string PathOf(const std::string& Name) const { return Folder.PathOf(Name); }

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

  TempFolder Folder{"quorvel-seq"};
};

} // namespace quorvel::test
