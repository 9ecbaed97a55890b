// The sequence mode's commands with a counter of the caller's own, as a
// second front end passes one: its terms reach the file and resume it, its
// failures and early ends become the message and the exit status, and the
// messages carry the front end's name.
#include "SequenceMode.h"
#include "BFileLines.h"
#include "CommandLine.h"
#include "TempFolder.h"

#include "quorvel/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::cli;
using quorvel::test::ReadText;

// Runs the sequence mode in the test's own process with counters that make up their terms, so that
// what is checked is everything around the count. A test passes its counter to CountRange with
// filled-in options, or to RunSequenceCommand with a command line, and then looks at the exit
// status, the text of File, the captured standard error and the requests the counter was given.
// File takes its path from Folder, which is declared first so that it exists by then.
class SequenceMode : public ::testing::Test {
protected:
  quorvel::test::TempFolder Folder{"quorvel-mode"};
  std::string File = Folder.PathOf("b.txt");
};

// Reports n^2 for every n of the request, and remembers the requests.
struct SquaresCounter {
  // A pointer, so that every copy of the counter records into the test's own vector, which must
  // outlive them all.
  std::vector<SequenceRequest>* Requests;
  void operator()(const SequenceRequest& Request,
                  const std::function<void(std::int32_t, TermCount)>& OnTerm,
                  const std::atomic<bool>&, const std::function<void(const SequenceProgress&)>&) {
    Requests->push_back(Request);
    // Both ends are included: a request for 3 to 5 reports 9, 16 and 25. Each n has a different
    // term, so a line under the wrong n would show in the file.
    for (std::int32_t N = Request.From; N <= Request.To; ++N)
      OnTerm(N, static_cast<TermCount>(N) * static_cast<TermCount>(N));
  }
};

TEST_F(SequenceMode, ThePassedCounterWritesTheFileAndCountsOnlyWhatAResumptionLacks) {
  std::vector<SequenceRequest> Requests;
  SequenceOptions Options;
  Options.From = 3;
  Options.To = 5;
  Options.Strict = true;
  Options.Jobs = 2;
  Options.Output = File;
  EXPECT_EQ(CountRange(Options, SquaresCounter{&Requests}), 0);
  // Only the end moves. The file already holds 3 to 5, so the second request has to start at 6
  // although From is still 3.
  Options.To = 7;
  EXPECT_EQ(CountRange(Options, SquaresCounter{&Requests}), 0);
  EXPECT_EQ(ReadText(File), HeaderLine(FileKind{true, {}}) + "3 9\n4 16\n5 25\n6 36\n7 49\n");
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_TRUE(Requests[0].From == 3 && Requests[0].To == 5 && Requests[0].Strict);
  EXPECT_TRUE(Requests[1].From == 6 && Requests[1].To == 7 && Requests[1].Jobs == 2);
}

// The question of the command line reaches the counter and heads the file,
// and a run for another question leaves that file alone.
TEST_F(SequenceMode, TheQuestionReachesTheCounterAndTheFileIsRefusedToAnother) {
  std::vector<SequenceRequest> Requests;
  const std::vector<std::string_view> Odd = {"--sequence", "1-3", "--parts",  "odd",
                                             "--target",   "3/2", "--output", File};
  EXPECT_EQ(RunSequenceCommand(Odd, {.Count = SquaresCounter{&Requests}}), 0);
  ASSERT_EQ(Requests.size(), 1u);
  // The same question put together by hand: the target 3/2 and, as the first flag, odd parts only.
  const Question Asked{ParseTarget("3/2"), true, false};
  EXPECT_EQ(Requests[0].Asked, Asked);
  EXPECT_FALSE(Requests[0].Strict);
  const std::string Written = HeaderLine(FileKind{false, Asked}) + "1 1\n2 4\n3 9\n";
  // Spelled out because Written is built with HeaderLine itself and would follow a change there.
  // The header names --target before --parts, whatever the order on the command line.
  EXPECT_TRUE(Written.starts_with("# n and the number of partitions of n into odd parts whose "
                                  "reciprocals add up to 3/2 (quorvel-cli --sequence --target "
                                  "3/2 --parts odd)\n"));
  EXPECT_EQ(ReadText(File), Written);

  // Without --target this asks another question of the same file. Its range reaches past the 3
  // terms there, so there would be something left to count.
  const std::vector<std::string_view> Other = {"--sequence", "1-5",      "--parts",
                                               "odd",        "--output", File};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunSequenceCommand(Other, {.Count = SquaresCounter{&Requests}}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorvel-cli: '" + File +
                "' holds the b-file of the partitions of n into odd parts whose reciprocals add up "
                "to 3/2, not the b-file of A270599\n");
  // Still the one request of the first run: the refusal comes before the counter is called.
  EXPECT_EQ(Requests.size(), 1u);
  EXPECT_EQ(ReadText(File), Written);
}

TEST_F(SequenceMode, ACounterThatFailsOrEndsEarlyIsAFailureThatKeepsTheTermsBeforeIt) {
  const auto Failing =
      [](const SequenceRequest&, const std::function<void(std::int32_t, TermCount)>& OnTerm,
         const std::atomic<bool>&, const std::function<void(const SequenceProgress&)>&) {
        OnTerm(1, 1);
        throw Error("memory ran out at n = 2");
      };
  // Returns normally after the first of four terms, so the run itself has to notice that n = 2
  // never came.
  const auto Short = [](const SequenceRequest&,
                        const std::function<void(std::int32_t, TermCount)>& OnTerm,
                        const std::atomic<bool>&,
                        const std::function<void(const SequenceProgress&)>&) { OnTerm(1, 1); };
  const std::pair<SequenceCounter, std::string> Cases[] = {
      {Failing, "memory ran out at n = 2"},
      {Short, "the count ended before n = 2"},
  };
  for (const auto& [Counter, Message] : Cases) {
    SCOPED_TRACE(Message);
    // Otherwise the second case would find the first one's "1 1" and resume at n = 2. In the first
    // case there is no file yet, which remove accepts.
    std::filesystem::remove(File);
    const std::vector<std::string_view> Arguments = {"--sequence", "1-4", "--output", File};
    ::testing::internal::CaptureStderr();
    const int Status =
        RunSequenceCommand(Arguments, {.Program = "quorvel-other", .Count = Counter});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvel-other: " + Message + "\n");
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(ReadText(File), HeaderLine(FileKind{false, {}}) + "1 1\n");
  }
}

TEST_F(SequenceMode, ACommandLineItCannotUseNamesTheFrontEndAndShowsItsUsage) {
  const std::vector<std::string_view> Arguments = {"--sequence", "1-4", "--jobs", "0"};
  ::testing::internal::CaptureStderr();
  // No counter is given, since the command line is rejected before any counting. That ends with
  // status 2, where a failed run ends with 1.
  const int Status = RunSequenceCommand(Arguments, {.Program = "quorvel-other", .Usage = "Use!\n"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorvel-other: --jobs needs a whole number of threads, at least 1, not '0'\nUse!\n");
  EXPECT_EQ(Status, 2);
}

} // namespace
