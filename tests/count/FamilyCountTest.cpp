// The counting engine for the whole family of questions: every target form
// and part rule against the brute force over every partition, the
// published terms of each member, whole sums against docs/ and their
// states level by level against the sum 1's, and the targets that nothing
// reaches.
#include "CountRequests.h"
#include "DocsBFiles.h"
#include "FamilyBruteForce.h"

#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The two part rules default to off, so Asking("1") sets only the target. A target is a fraction,
// an integer, or one of the words "whole" and "unit", and ParseTarget takes all of these as text.
Question Asking(const char* Goal, bool OddParts = false, bool Coprime = false) {
  return Question{ParseTarget(Goal), OddParts, Coprime};
}

std::vector<std::int64_t> Counted(std::int32_t To, const Question& Asked, bool Strict,
                                  std::int32_t Jobs, const detail::CountKnobs& Knobs = {}) {
  const SequenceRequest Request = test::RequestUpTo(To, Asked, Strict, Jobs);
  std::vector<std::int64_t> Terms;
  const std::atomic<bool> Stop{false};
  detail::CountSequenceTuned(
      Request,
      [&](std::int32_t N, TermCount Count) {
        EXPECT_EQ(N, static_cast<std::int32_t>(Terms.size()) + 1);
        Terms.push_back(static_cast<std::int64_t>(Count));
      },
      Stop, {}, Knobs);
  EXPECT_EQ(Terms.size(), static_cast<std::size_t>(To));
  return Terms;
}

// The table below fills this by position, so the order of the three flags matters: odd parts,
// coprime, strict. Swapping two of them would still compile and would test another question.
struct Combination {
  const char* Goal;
  bool OddParts;
  bool Coprime;
  bool Strict;
};

// Names the failing case in the trace: {"unit", false, true, true} becomes "--target unit
// --coprime --strict".
std::string Described(const Combination& C) {
  return std::string("--target ") + C.Goal + (C.OddParts ? " --parts odd" : "") +
         (C.Coprime ? " --coprime" : "") + (C.Strict ? " --strict" : "");
}

// Each target form alone, with each part rule, and the rules in pairs.
const Combination Combinations[] = {
    {"1", false, false, false},    {"2", false, false, false},   {"1/2", false, false, false},
    {"2/3", false, false, false},  {"7/4", false, false, false}, {"whole", false, false, false},
    {"unit", false, false, false}, {"1", true, false, false},    {"3", true, false, false},
    {"whole", true, false, false}, {"unit", true, false, false}, {"1", false, true, false},
    {"2", false, true, false},     {"1/2", false, true, false},  {"whole", false, true, false},
    {"unit", false, true, false},  {"2", false, false, true},    {"2/3", false, false, true},
    {"whole", false, false, true}, {"unit", false, false, true}, {"1", true, true, false},
    {"whole", true, true, false},  {"unit", true, false, true},  {"2/3", false, true, true},
    {"unit", false, true, true},   {"whole", true, false, true},
};

TEST(FamilyCount, AgreesWithTheBruteForceForEveryNUpTo45) {
  constexpr std::int32_t Top = 45;
  for (const Combination& C : Combinations) {
    SCOPED_TRACE(Described(C));
    const Question Asked = Asking(C.Goal, C.OddParts, C.Coprime);
    // Two threads: the team shares the heavy plans and each takes light
    // ones alone.
    const std::vector<std::int64_t> Terms = Counted(Top, Asked, C.Strict, 2);
    // The second condition keeps the index inside Terms when the engine delivered too few; Counted
    // has already recorded that failure.
    for (std::int32_t N = 1; N <= Top && static_cast<std::size_t>(N) <= Terms.size(); ++N)
      EXPECT_EQ(Terms[static_cast<std::size_t>(N - 1)], test::BruteForceCount(N, Asked, C.Strict))
          << "n = " << N;
  }
}

TEST(FamilyCount, CutsAndWidthsLoseNothing) {
  // Without the cuts every state whose denominator can still cancel stays,
  // and the wide numerators and counts go the other path of each operation.
  detail::CountKnobs Plain;
  Plain.NoCuts = true;
  Plain.WideNumerators = true;
  Plain.WideCounts = true;
  for (const Combination& C :
       {Combination{"2", false, false, false}, Combination{"whole", false, false, true},
        Combination{"unit", false, true, false}, Combination{"3/4", true, false, false}}) {
    SCOPED_TRACE(Described(C));
    const Question Asked = Asking(C.Goal, C.OddParts, C.Coprime);
    // The left side runs with default knobs on three threads, the right side with the plain ones
    // on one thread, so a difference can come from the threads as well as from cuts or widths.
    EXPECT_EQ(Counted(90, Asked, C.Strict, 3), Counted(90, Asked, C.Strict, 1, Plain));
  }
}

// The states of every level as the report has them: the same with one
// class of sums at a time and on one thread as with all classes on three,
// since classes and shares of residues never meet; a drop keeps at most
// what it found. For whole sums, whose numerators wrap at every part, no
// level piles up many more states than for the sum 1 (with the sums left
// unreduced to each level's end, the levels of n = 300 held 2.3 times the
// sum 1's states before their drops).
TEST(FamilyCount, WholeSumsHoldAboutTheStatesOfTheSumOne) {
  const auto Levels = [](const char* Goal, std::int32_t Jobs, std::size_t ClassesAtOnce) {
    std::vector<detail::LevelStates> Report;
    detail::CountKnobs Knobs;
    Knobs.LevelReport = &Report;
    Knobs.ClassesAtOnce = ClassesAtOnce;
    SequenceRequest Request;
    Request.From = 300;
    Request.To = 300;
    Request.Asked = Asking(Goal);
    Request.Jobs = Jobs;
    const std::atomic<bool> Stop{false};
    detail::CountSequenceTuned(
        Request, [](std::int32_t, TermCount) {}, Stop, {}, Knobs);
    return Report;
  };
  const std::vector<detail::LevelStates> Whole = Levels("whole", 3, 0);
  const std::vector<detail::LevelStates> One = Levels("1", 3, 0);
  const std::vector<detail::LevelStates> Alone = Levels("whole", 1, 1);
  ASSERT_EQ(Whole.size(), Alone.size());
  // From the group of 31 (no larger prime has a part left) down to that of
  // 5, each level once.
  ASSERT_EQ(Whole.size(), 11u);
  EXPECT_EQ(Whole.front().Prime, 31);
  EXPECT_EQ(Whole.back().Prime, 5);
  std::uint64_t WholeStates = 0;
  std::uint64_t OneStates = 0;
  for (std::size_t I = 0; I < Whole.size(); ++I) {
    const detail::LevelStates& L = Whole[I];
    SCOPED_TRACE(testing::Message() << "level " << L.Exponent << " of " << L.Prime);
    EXPECT_EQ(L.Highest, 300);
    EXPECT_EQ(Alone[I].Prime, L.Prime);
    EXPECT_EQ(Alone[I].Exponent, L.Exponent);
    EXPECT_EQ(Alone[I].Before, L.Before);
    EXPECT_EQ(Alone[I].Kept, L.Kept);
    EXPECT_LE(Alone[I].LargestBatch, L.LargestBatch);
    EXPECT_LE(L.LargestBatch, L.Before);
    EXPECT_LE(L.Kept, L.Before);
    if (I > 0) {
      EXPECT_TRUE(L.Prime < Whole[I - 1].Prime ||
                  (L.Prime == Whole[I - 1].Prime && L.Exponent < Whole[I - 1].Exponent));
    }
    WholeStates += L.Before;
  }
  for (const detail::LevelStates& L : One)
    OneStates += L.Before;
  EXPECT_GT(OneStates, 0u);
  EXPECT_LT(WholeStates * 2, OneStates * 3) << WholeStates << " states, the sum 1 " << OneStates;
}

// The length of Terms also sets the range counted, so adding terms to a member extends its test.
struct Published {
  const char* Name;
  Question Asked;
  std::vector<std::int64_t> Terms; // n = 1, 2, ...
};

TEST(FamilyCount, GivesThePublishedTerms) {
  // Small terms can be checked by hand. In A270599, n = 9 has the one partition 3+3+3, whose
  // reciprocals sum to 1. In A058360, n = 4 has two: 2+2 gives 1 and 1+1+1+1 gives 4.
  const Published Members[] = {
      {"A270599", Asking("1", true), {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,
                                      0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,  0, 0, 0,
                                      2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2,  0, 0, 0,
                                      0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0,  0, 0, 0,
                                      3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0}},
      {"A058360",
       Asking("whole"),
       {1,   1,   1,   2,    2,    2,    2,    3,    4,    5,    6,    7,    8,   9,   10,  12,
        14,  17,  19,  23,   25,   31,   33,   38,   42,   51,   57,   66,   75,  86,  97,  109,
        122, 138, 155, 177,  200,  230,  253,  287,  320,  363,  405,  456,  507, 572, 639, 707,
        785, 877, 971, 1079, 1198, 1334, 1476, 1635, 1802, 2002, 2213, 2445, 2700}},
      {"A316854", Asking("unit"), {1,  1,  1,  2,  1,  1,  1,  2,  3,  2,  2,  2,  1,  1,  1,  4,
                                   2,  4,  1,  5,  1,  5,  1,  3,  4,  2,  5,  6,  5,  5,  4,  5,
                                   5,  4,  8,  10, 9,  7,  5,  9,  10, 6,  12, 10, 8,  7,  6,  9,
                                   13, 15, 8,  19, 13, 19, 19, 19, 18, 22, 26, 28, 28, 29, 22, 33,
                                   29, 28, 38, 34, 26, 40, 32, 43, 39, 51, 38, 62, 46}},
      {"A316898",
       Asking("unit", false, true),
       {1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  0,  0,  0,  0,  0,  1,  0,  0,  0,  0,  2,  0,
        0,  0,  0,  0,  2,  4,  1,  3,  1,  1,  1,  3,  1,  8,  3,  1,  1,  9,  2,  11, 3,  3,  3,
        5,  2,  7,  6,  4,  7,  12, 5,  14, 6,  11, 12, 25, 11, 27, 17, 15, 19, 25, 9,  37, 20, 21,
        19, 31, 19, 38, 33, 26, 37, 38, 36, 64, 39, 46, 53, 63, 39, 80, 63, 65, 66, 94, 59, 105}},
  };
  for (const Published& Member : Members) {
    SCOPED_TRACE(Member.Name);
    EXPECT_EQ(Counted(static_cast<std::int32_t>(Member.Terms.size()), Member.Asked, false, 4),
              Member.Terms);
  }
}

// Beyond the brute force and the published terms, where the table of
// completions of whole sums has many rows that no small sum reaches.
TEST(FamilyCount, WholeSumsGiveTheTermsOfDocs) {
  constexpr std::int32_t Top = 400;
  const std::map<std::int32_t, std::string> Known = test::ReadBFile("b058360.txt");
  const std::vector<std::int64_t> Terms = Counted(Top, Asking("whole"), false, 2);
  for (std::int32_t N = 1; N <= Top && static_cast<std::size_t>(N) <= Terms.size(); ++N) {
    ASSERT_TRUE(Known.contains(N)) << "n = " << N;
    EXPECT_EQ(std::to_string(Terms[static_cast<std::size_t>(N - 1)]), Known.at(N)) << "n = " << N;
  }
}

TEST(FamilyCount, TargetsThatNoPartitionReachesCountZero) {
  // Above n, beyond every part's denominator (a prime above n, a power of
  // 2 above n), an even denominator with odd parts, and the largest terms
  // a target may have.
  for (const Combination& C :
       {Combination{"61/1", false, false, false}, Combination{"1/61", false, false, false},
        Combination{"1/64", false, false, false}, Combination{"1/2", true, false, false},
        Combination{"9223372036854775807/2", false, false, false},
        Combination{"9223372036854775806/9223372036854775807", false, true, false}}) {
    SCOPED_TRACE(Described(C));
    // With n up to 60 the reciprocals sum to at most 60, reached by sixty ones. The parts' common
    // denominator holds no prime above 60 and no power of 2 above 32, and it is odd when the parts
    // are. The last target's denominator, 2^63 - 1, has the prime factor 127. A term of zero must
    // still be delivered, so sixty zeros are expected and not an empty list.
    EXPECT_EQ(Counted(60, Asking(C.Goal, C.OddParts, C.Coprime), C.Strict, 2),
              std::vector<std::int64_t>(60, 0));
  }
}

} // namespace
} // namespace quorvel
