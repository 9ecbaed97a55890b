// The search for every question of the family: the same partitions in the
// same order as the brute force over every partition, the exhaustive run
// beside the pruned one, the run on several threads beside the run on one,
// and each listed line checked on its own in exact arithmetic.
#include "FamilyBruteForce.h"
#include "RecordingWindow.h"
#include "RunRecording.h"

#include "quorvel/Question.h"
#include "quorvel/search/SearchRun.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using testing::RecordingWindow;
using Method = RunSettings::Method;
using PartList = std::vector<std::vector<std::int32_t>>;

struct Asked {
  const char* Target;
  bool Odd = false;
  bool Coprime = false;
};

Question QuestionOf(const Asked& Case) {
  Question Q;
  Q.Goal = ParseTarget(Case.Target);
  Q.OddParts = Case.Odd;
  Q.Coprime = Case.Coprime;
  return Q;
}

std::string Describe(const Asked& Case) {
  return std::string("target ") + Case.Target + (Case.Odd ? " odd" : "") +
         (Case.Coprime ? " coprime" : "");
}

// Each target form, each rule, and pairs of them; the window's question
// has tests of its own.
const Asked Questions[] = {
    {"1", true},
    {"1", false, true},
    {"2"},
    {"1/2"},
    {"2/3"},
    {"3/4", true},
    {"5/2"},
    {"whole"},
    {"unit"},
    {"whole", true},
    {"unit", false, true},
    {"unit", true},
    {"2", false, true},
    {"whole", false, true},
    {"1/2", true, true},
    {"1/3"},
    {"2/7"},
    {"1/6"},
    {"1/5", true},
};

struct Finished {
  std::vector<std::string> Lines;
  RunOutcome Outcome;
  int PassCount = 0;
  std::vector<std::string> ProgressTexts;
};

Finished RunQuestion(std::int32_t N, const Question& Q, bool StrictOnly, Method Search,
                     std::int32_t Threads = 1, std::optional<WideCount> Limit = std::nullopt,
                     const detail::SearchKnobs& Knobs = {}) {
  RunSettings Settings;
  Settings.Asked = Q;
  Settings.Search = Search;
  Settings.Threads = Threads;
  Settings.FoundLimit = Limit;
  Settings.PassInterval = std::chrono::milliseconds(0);
  RecordingWindow W;
  W.Input = std::to_string(N);
  W.Strict = StrictOnly;
  Finished Result;
  Result.Outcome = PerformRun(W, Settings, Knobs);
  Result.Lines = W.Lines;
  Result.PassCount = W.PassCount;
  Result.ProgressTexts = W.ProgressTexts;
  return Result;
}

// The parts of a result line " q, a, b, " or " q, a, b,  (streng)".
std::vector<std::int32_t> PartsOf(const std::string& Line) {
  std::vector<std::int32_t> Parts;
  std::istringstream In(Line);
  std::string Item;
  while (In >> Item) {
    if (Item == "(streng)")
      break;
    EXPECT_EQ(Item.back(), ',') << Line;
    Parts.push_back(std::stoi(Item.substr(0, Item.size() - 1)));
  }
  return Parts;
}

PartList Listed(const Finished& R) {
  PartList Result;
  for (std::size_t I = 3; I < R.Lines.size(); ++I)
    Result.push_back(PartsOf(R.Lines[I]));
  return Result;
}

const std::string CountLine = "Zerlegungen als ägyptische Zahl = ";

TEST(FamilySearch, ListsWhatTheBruteForceFindsForEveryNUpToFortyFive) {
  for (const Asked& Case : Questions) {
    const Question Q = QuestionOf(Case);
    for (std::int32_t N = 1; N <= 45; ++N) {
      SCOPED_TRACE(Describe(Case) + ", n = " + std::to_string(N));
      const PartList Expected = test::BruteForcePartitions(N, Q);
      const Finished All = RunQuestion(N, Q, false, Method::Pruned);
      ASSERT_GE(All.Lines.size(), 3u);
      EXPECT_EQ(All.Lines[0], CountLine + std::to_string(Expected.size()));
      EXPECT_EQ(Listed(All), Expected);
      // The box lists the strict ones only, and the count stays.
      const Finished Strict = RunQuestion(N, Q, true, Method::Pruned);
      EXPECT_EQ(Strict.Lines[0], All.Lines[0]);
      EXPECT_EQ(Listed(Strict), test::BruteForcePartitions(N, Q, true));
    }
  }
}

// The exhaustive run tests every partition itself, so beside the pruned
// run it checks the examined figure too; kept to n <= 30 for its time.
TEST(FamilySearch, ExhaustiveRunEqualsThePrunedOne) {
  for (const Asked& Case : Questions) {
    const Question Q = QuestionOf(Case);
    for (std::int32_t N = 1; N <= 30; ++N) {
      SCOPED_TRACE(Describe(Case) + ", n = " + std::to_string(N));
      const Finished Pruned = RunQuestion(N, Q, false, Method::Pruned);
      const Finished Exhaustive = RunQuestion(N, Q, false, Method::Exhaustive);
      EXPECT_EQ(Pruned.Lines, Exhaustive.Lines);
      EXPECT_EQ(Pruned.Outcome.Examined, Exhaustive.Outcome.Examined);
      EXPECT_EQ(Pruned.Outcome.Found, Exhaustive.Outcome.Found);
    }
  }
}

// What the examined figure counts: for the one-part partition n one, and
// for each candidate q every partition of n - q. For 4 under "unit" the
// candidates are 4, then 3 left out (a prime with 3^2 > 4), then 2:
// 1 + p(2) = 3 partitions, and the members (4) and (2, 2).
TEST(FamilySearch, ExaminedCountsTheOnePartPartitionAndEachCandidate) {
  Question Unit;
  Unit.Goal = ParseTarget("unit");
  for (const Method Search : {Method::Pruned, Method::Exhaustive}) {
    const Finished R = RunQuestion(4, Unit, false, Search);
    EXPECT_EQ(R.Outcome.Examined, WideCount{3});
    EXPECT_EQ(R.Lines,
              (std::vector<std::string>{CountLine + "2", "3E-6 untersuchte Mill. Partitionen", " ",
                                        " 4,  (streng)", " 2, 2, "}));
  }
  // n = 1 is searched as 1 for the family, as 2 for the window's question.
  const Finished One = RunQuestion(1, Unit, false, Method::Pruned);
  EXPECT_EQ(One.Lines,
            (std::vector<std::string>{CountLine + "1", "1E-6 untersuchte Mill. Partitionen", " ",
                                      " 1,  (streng)"}));
}

// Threads see the same tasks whatever the question: the lines, counts,
// passes and progress texts of several threads, with every subtree split
// off as a task and chunks of one event, against those of one; with and
// without a limit passed part of the way, where the run tests one
// partition per candidate. Unit targets with odd parts hand on subtrees
// walked as exact targets 1/k, for k = 1 (121) and k = 3, 11, ... (123).
TEST(FamilySearch, SeveralThreadsRunAsOne) {
  const detail::SearchKnobs Fine = testing::FineCuts();
  const struct {
    Asked Case;
    std::int32_t N;
    std::optional<WideCount> Limit;
  } Runs[] = {{{"2/3"}, 130, std::nullopt},        {{"whole"}, 60, std::nullopt},
              {{"whole"}, 80, WideCount{400}},     {{"unit", false, true}, 150, std::nullopt},
              {{"unit", true}, 121, std::nullopt}, {{"unit", true}, 123, std::nullopt}};
  for (const auto& [Case, N, Limit] : Runs) {
    const Question Q = QuestionOf(Case);
    const Finished One = RunQuestion(N, Q, false, Method::Pruned, 1, Limit);
    ASSERT_GT(One.Outcome.Found, 0);
    for (const std::int32_t Threads : {3, 8})
      for (const bool Cut : {false, true}) {
        SCOPED_TRACE(Describe(Case) + ", n = " + std::to_string(N) + ", " +
                     std::to_string(Threads) + " threads" + (Cut ? ", fine cuts" : ""));
        const Finished Many = RunQuestion(N, Q, false, Method::Pruned, Threads, Limit,
                                          Cut ? Fine : detail::SearchKnobs{});
        EXPECT_EQ(Many.Lines, One.Lines);
        EXPECT_EQ(Many.Outcome.Examined, One.Outcome.Examined);
        EXPECT_EQ(Many.Outcome.Found, One.Outcome.Found);
        EXPECT_EQ(Many.PassCount, One.PassCount);
        EXPECT_EQ(Many.ProgressTexts, One.ProgressTexts);
      }
  }
}

// The run ended by the limit counts the partitions up to the one that
// passed it: for every limit below the count, the pruned run places each
// decomposition of a small target at the partition where the exhaustive
// run finds it. 1/2 at 90 has rests of five to seven parts whose
// decompositions are collected with exact fractions before they are
// reported.
TEST(FamilySearch, EveryDecompositionOfASmallTargetSitsWhereTheExhaustiveRunFindsIt) {
  const struct {
    Asked Case;
    std::int32_t N;
  } Runs[] = {{{"1/2"}, 72},  {{"1/3"}, 66}, {{"2/5"}, 66},
              {{"3/10"}, 60}, {{"1/4"}, 78}, {{"1/2"}, 90}};
  for (const auto& [Case, N] : Runs) {
    const Question Q = QuestionOf(Case);
    const Finished All = RunQuestion(N, Q, false, Method::Pruned);
    ASSERT_GT(All.Outcome.Found, 1);
    for (WideCount Limit = 0; Limit < All.Outcome.Found; Limit += 1) {
      SCOPED_TRACE(Describe(Case) + ", n = " + std::to_string(N) + ", limit " + Limit.ToText());
      const Finished Pruned = RunQuestion(N, Q, false, Method::Pruned, 1, Limit);
      const Finished Exhaustive = RunQuestion(N, Q, false, Method::Exhaustive, 1, Limit);
      EXPECT_EQ(Pruned.Lines, Exhaustive.Lines);
      EXPECT_EQ(Pruned.Outcome.Examined, Exhaustive.Outcome.Examined);
    }
  }
}

// Larger n than the brute force reaches: every line on its own, in exact
// rationals, against the question, and the lines in reverse lexicographic
// order.
TEST(FamilySearch, EveryLineOfALargerRunAnswersItsQuestion) {
  const struct {
    Asked Case;
    std::int32_t N;
  } Runs[] = {{{"2"}, 90},        {{"2/3"}, 110}, {{"whole"}, 70}, {{"unit", false, true}, 120},
              {{"1", true}, 185}, {{"7/3"}, 75}};
  for (const auto& [Case, N] : Runs) {
    SCOPED_TRACE(Describe(Case) + ", n = " + std::to_string(N));
    const Question Q = QuestionOf(Case);
    const Finished R = RunQuestion(N, Q, false, Method::Pruned, 1, WideCount{3000});
    const PartList Found = Listed(R);
    ASSERT_FALSE(Found.empty());
    for (std::size_t I = 0; I < Found.size(); ++I) {
      const auto& Parts = Found[I];
      EXPECT_EQ(std::accumulate(Parts.begin(), Parts.end(), 0), N);
      mpq_class Sum = 0;
      std::int32_t Common = 0;
      for (std::size_t K = 0; K < Parts.size(); ++K) {
        Sum += mpq_class(1, Parts[K]);
        Common = std::gcd(Common, Parts[K]);
        if (Q.OddParts) {
          EXPECT_EQ(Parts[K] % 2, 1);
        }
        if (K > 0) {
          EXPECT_LE(Parts[K], Parts[K - 1]);
        }
      }
      Sum.canonicalize();
      switch (Q.Goal.Kind) {
      case Target::Form::Whole:
        EXPECT_EQ(Sum.get_den(), 1);
        break;
      case Target::Form::Unit:
        EXPECT_EQ(Sum.get_num(), 1);
        break;
      case Target::Form::Exact:
        EXPECT_EQ(Sum, mpq_class(mpz_class(static_cast<unsigned long>(Q.Goal.Numerator)),
                                 mpz_class(static_cast<unsigned long>(Q.Goal.Denominator))));
        break;
      }
      if (Q.Coprime) {
        EXPECT_EQ(Common, 1);
      }
      if (I > 0) {
        EXPECT_TRUE(std::lexicographical_compare(Parts.begin(), Parts.end(), Found[I - 1].begin(),
                                                 Found[I - 1].end()));
      }
    }
  }
}

} // namespace
} // namespace quorvel
