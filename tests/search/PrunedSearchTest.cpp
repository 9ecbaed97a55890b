// The pruned search against the exhaustive enumeration, pass by pass, and
// its exact count of partitions examined against partition numbers computed
// by other means (tests/support).
#include "DocsBFiles.h"
#include "PartitionNumbers.h"
#include "PlainArithmetic.h"
#include "RunRecording.h"

#include "quorvel/search/SearchRun.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using testing::ExpectSameRun;
using testing::RecordedRun;
using testing::RecordingWindow;
using testing::RecordRun;
using testing::RunCase;
using Method = RunSettings::Method;
using test::IsPrimeByTrialDivision;
using test::ReadBFile;

const std::string CountPrefix = "Zerlegungen als ägyptische Zahl = ";

// A run with a pass at every million; StopAtPass > 0 clicks the button in
// that pass.
RecordedRun Record(std::int32_t N, bool Strict, Method Search, int StopAtPass = 0,
                   std::int32_t FoundLimit = 128000, int FastFractionBits = 128) {
  RunCase C{N, Strict};
  C.Search = Search;
  C.FoundLimit = FoundLimit;
  C.Knobs.FastFractionBits = FastFractionBits;
  if (StopAtPass > 0)
    C.DuringPass = testing::StopIn(StopAtPass);
  return RecordRun(C);
}

TEST(PrunedSearch, RunsAsTheExhaustiveEnumerationForEveryNUpToSeventy) {
  for (std::int32_t N = 2; N <= 70; ++N)
    for (const bool Strict : {true, false}) {
      SCOPED_TRACE(std::to_string(N) + (Strict ? " strict" : " all"));
      ExpectSameRun(Record(N, Strict, Method::Pruned), Record(N, Strict, Method::Exhaustive));
    }
}

TEST(PrunedSearch, StoppedInAPassEndsAsTheExhaustiveRunStoppedThere) {
  struct Case {
    std::int32_t N;
    bool Strict;
    std::vector<int> Passes;
  };
  std::vector<int> EveryPassOfEighty;
  for (int Pass = 1; Pass <= 30; ++Pass)
    EveryPassOfEighty.push_back(Pass);
  const Case Cases[] = {
      {80, false, EveryPassOfEighty},
      {100, true, {1, 57, 313}}, // 313 is the last pass of 100
      {150, false, {1, 4}},
      {2000, false, {1, 2, 7}},
  };
  for (const Case& C : Cases)
    for (const int Pass : C.Passes) {
      SCOPED_TRACE(std::to_string(C.N) + " stopped in pass " + std::to_string(Pass));
      const RecordedRun Pruned = Record(C.N, C.Strict, Method::Pruned, Pass);
      ExpectSameRun(Pruned, Record(C.N, C.Strict, Method::Exhaustive, Pass));
      EXPECT_EQ(Pruned.PassCount, Pass);
      EXPECT_EQ(Pruned.Outcome.Examined, WideCount{1'000'000}.Times(static_cast<unsigned>(Pass)));
    }
}

TEST(PrunedSearch, TheLimitEndsTheSameCandidateAtTheSamePartition) {
  const struct {
    std::int32_t N;
    std::int32_t Limit;
  } Cases[] = {{22, 1}, {60, 4}, {80, 20}, {100, 50}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.N) + " limited to " + std::to_string(C.Limit));
    const RecordedRun Pruned = Record(C.N, false, Method::Pruned, 0, C.Limit);
    ExpectSameRun(Pruned, Record(C.N, false, Method::Exhaustive, 0, C.Limit));
    EXPECT_EQ(Pruned.Outcome.Found, C.Limit + 1);
  }
}

// With a tiny bound on the fast fractions nearly every node goes through
// arbitrary precision, and must find every decomposition the fast path does.
TEST(PrunedSearch, ArbitraryPrecisionFindsWhatTheFastPathFinds) {
  for (const std::int32_t N : {11, 24, 36, 49, 64, 80, 100}) {
    SCOPED_TRACE(N);
    const RecordedRun Slow = Record(N, false, Method::Pruned, 0, 128000, 8);
    ExpectSameRun(Slow, Record(N, false, Method::Pruned));
    EXPECT_GT(Slow.Outcome.Found, 0);
  }
}

TEST(PrunedSearch, PublishedCountsOfAllAndOfStrictDecompositions) {
  const struct {
    std::int32_t N;
    std::int32_t All;   // A051908
    std::size_t Strict; // A051907
  } Cases[] = {{100, 137, 3}, {150, 1248, 33}, {200, 9631, 191}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.N);
    RunSettings Settings;
    RecordingWindow W;
    W.Input = std::to_string(C.N);
    PerformRun(W, Settings);
    ASSERT_GE(W.Lines.size(), 3u);
    EXPECT_EQ(W.Lines[0], CountPrefix + std::to_string(C.All));
    EXPECT_EQ(W.Lines.size() - 3, C.Strict);
  }
}

// The terms recorded in docs/ by the sequence mode, a counting algorithm
// of its own, for n where the run still counts every decomposition: on both
// sides of 240, where the search starts to settle larger rests exactly, and
// at 272, the last n below the limit.
TEST(PrunedSearch, CountsAgreeWithTheRecordedBFilesUpToTheLimit) {
  const auto All = ReadBFile("b051908.txt");
  const auto Strict = ReadBFile("b051907.txt");
  // Every n from 1 on, at least to 1500.
  ASSERT_GE(All.size(), 1500u);
  ASSERT_EQ(All.rbegin()->first, static_cast<std::int32_t>(All.size()));
  ASSERT_GE(Strict.size(), 1500u);
  ASSERT_EQ(Strict.rbegin()->first, static_cast<std::int32_t>(Strict.size()));
  for (const std::int32_t N : {201, 239, 240, 257, 272}) {
    SCOPED_TRACE(N);
    RecordingWindow W;
    W.Input = std::to_string(N);
    W.Strict = true;
    PerformRun(W);
    ASSERT_GE(W.Lines.size(), 3u);
    EXPECT_EQ(W.Lines[0], CountPrefix + All.at(N));
    EXPECT_EQ(std::to_string(W.Lines.size() - 3), Strict.at(N));
  }
}

// The candidates a run for N processes, in order.
std::vector<int> Candidates(int N) {
  int Bound = 0;
  while ((Bound + 1) * (Bound + 1) <= N)
    ++Bound;
  std::vector<int> Result;
  for (int Largest = N - 1;; --Largest) {
    while (Largest > 2 && IsPrimeByTrialDivision(Largest) && Largest * Largest != N)
      --Largest;
    Result.push_back(Largest);
    if (Largest - 1 < Bound)
      return Result;
  }
}

std::string ExaminedText(const RunOutcome& Outcome) {
  return Outcome.Examined.ToText();
}

TEST(PrunedSearch, ExaminedOfACompleteRunIsTheSumOfThePartitionNumbers) {
  const auto P = test::PartitionNumbers<mpz_class>(250);
  for (const int N : {150, 200, 250}) {
    SCOPED_TRACE(N);
    mpz_class Expected = 0;
    for (const int Largest : Candidates(N))
      Expected += P[static_cast<std::size_t>(N - Largest)];
    RecordingWindow W;
    W.Input = std::to_string(N);
    EXPECT_EQ(ExaminedText(PerformRun(W)), Expected.get_str());
  }
}

// P(s, k) for the pairs asked, by adding one part size after the other.
std::vector<mpz_class> RestrictedPartitionNumbers(int MaxSum,
                                                  const std::vector<std::pair<int, int>>& Pairs) {
  std::vector<mpz_class> Ways(static_cast<std::size_t>(MaxSum) + 1, 0);
  Ways[0] = 1;
  std::vector<mpz_class> Answers(Pairs.size());
  for (std::size_t Q = 0; Q < Pairs.size(); ++Q)
    if (Pairs[Q].second == 0)
      Answers[Q] = Pairs[Q].first == 0 ? 1 : 0;
  for (int K = 1; K <= MaxSum; ++K) {
    for (int S = K; S <= MaxSum; ++S)
      Ways[static_cast<std::size_t>(S)] += Ways[static_cast<std::size_t>(S - K)];
    for (std::size_t Q = 0; Q < Pairs.size(); ++Q)
      if (Pairs[Q].second == K || (K == MaxSum && Pairs[Q].second > MaxSum))
        Answers[Q] = Ways[static_cast<std::size_t>(Pairs[Q].first)];
  }
  return Answers;
}

// Ended by the limit, a run has examined every partition of the candidates
// before the one where the limit falls, the partitions of that candidate's
// remainder up to and including its last decomposition (its position in
// reverse lexicographic order), and one partition of each later candidate.
TEST(PrunedSearch, ExaminedOfARunEndedByTheLimitCountsToItsLastDecomposition) {
  const int N = 2000;
  const std::int32_t Limit = 3000;
  RunSettings Settings;
  Settings.FoundLimit = Limit;
  RecordingWindow W;
  W.Input = std::to_string(N);
  W.Strict = false;
  const RunOutcome Outcome = PerformRun(W, Settings);
  ASSERT_EQ(Outcome.Found, Limit + 1);
  std::vector<int> Last;
  std::istringstream Stream(W.Lines.back());
  for (std::string Number; std::getline(Stream, Number, ',');)
    if (Number.find_first_of("0123456789") != std::string::npos)
      Last.push_back(std::stoi(Number));
  ASSERT_GE(Last.size(), 2u) << W.Lines.back();

  const auto P = test::PartitionNumbers<mpz_class>(N);
  const std::vector<int> All = Candidates(N);
  mpz_class Expected = 0;
  std::size_t Index = 0;
  for (; All[Index] != Last[0]; ++Index)
    Expected += P[static_cast<std::size_t>(N - All[Index])];
  Expected += static_cast<unsigned long>(All.size() - Index - 1);

  // Position i contributes the partitions that agree before it and have a
  // larger part there: P(S, min(previous part, S)) - P(S, part).
  std::vector<std::pair<int, int>> Pairs;
  int S = N - Last[0];
  int Previous = S;
  for (std::size_t I = 1; I < Last.size(); ++I) {
    Pairs.push_back({S, Previous < S ? Previous : S});
    Pairs.push_back({S, Last[I]});
    Previous = Last[I];
    S -= Last[I];
  }
  ASSERT_EQ(S, 0);
  const auto Counts = RestrictedPartitionNumbers(N - Last[0], Pairs);
  for (std::size_t Q = 0; Q < Counts.size(); Q += 2)
    Expected += Counts[Q] - Counts[Q + 1];
  Expected += 1;
  EXPECT_EQ(ExaminedText(Outcome), Expected.get_str());
}

} // namespace
} // namespace quorvel
