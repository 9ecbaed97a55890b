// The question as the search decodes it: the n a run takes, where its
// candidates end, the sum each candidate starts from, the k a unit target
// can take with odd parts, and the questions that have no member at all.
#include "WalkGoal.h"

#include "quorvel/Question.h"
#include "quorvel/UInt128.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvel::detail {
namespace {

// The sum goes through ParseTarget as text, either a fraction such as 3/4 or one of the words unit
// and whole. Tests of the default question pass an empty one to WalkGoal instead.
Question Asking(const char* Sum, bool Odd = false) {
  Question Asked;
  Asked.Goal = ParseTarget(Sum);
  Asked.OddParts = Odd;
  return Asked;
}

// The upper end is 2000 for each question tried, but the lower end depends on it: 0 becomes 2 for
// the default question and 1 for an asked sum.
TEST(WalkGoal, TheTypedNumberIsTakenIntoTheRunsRange) {
  EXPECT_EQ(WalkGoal({}, 0).N, 2);
  EXPECT_EQ(WalkGoal({}, 1).N, 2);
  EXPECT_EQ(WalkGoal({}, 2001).N, 2000);
  EXPECT_EQ(WalkGoal(Asking("1/2"), 0).N, 1);
  EXPECT_EQ(WalkGoal(Asking("1", true), 1).N, 1);
  EXPECT_EQ(WalkGoal(Asking("whole"), 5000).N, 2000);
  EXPECT_TRUE(WalkGoal({}, 10).WindowQuestion);
  EXPECT_FALSE(WalkGoal(Asking("1", true), 10).WindowQuestion);
}

// The largest L <= n with L^2 a <= n b, counted up one by one.
std::int32_t LeastLargestPartByCounting(std::int32_t N, std::uint64_t A, std::uint64_t B) {
  // With largest part L there are at least n/L parts, each adding at least 1/L, so a/b >= n/L^2.
  // The count takes the floor of that bound: n = 24 and sum 1 give 4, as 16 <= 24 < 25. It stays 0
  // when even L = 1 is too large, as for 5/2 at n = 1.
  std::int32_t L = 0;
  while (L < N && static_cast<UInt128>(L + 1) * static_cast<unsigned>(L + 1) * A <=
                      static_cast<UInt128>(static_cast<unsigned>(N)) * B)
    ++L;
  return L;
}

TEST(WalkGoal, TheCandidatesEndAtTheLeastLargestPartOfAMember) {
  for (const std::int32_t N : {1, 2, 3, 24, 250, 1500, 1999, 2000}) {
    SCOPED_TRACE(N);
    // The default question lifts n = 1 to 2, so the count must start from the lifted n.
    EXPECT_EQ(WalkGoal({}, N).LeastLargestPart, LeastLargestPartByCounting(std::max(N, 2), 1, 1));
    EXPECT_EQ(WalkGoal(Asking("unit"), N).LeastLargestPart, LeastLargestPartByCounting(N, 1, 1));
    // A partition into n ones has the whole sum n, so no candidate above 1 can be the last.
    EXPECT_EQ(WalkGoal(Asking("whole"), N).LeastLargestPart, 1);
    for (const auto& [A, B] : {std::pair<std::uint64_t, std::uint64_t>{2, 3},
                               {1, 7},
                               {5, 2},
                               {1, 1000000},
                               {9223372036854775807u, 2}}) {
      const std::string Sum = std::to_string(A) + "/" + std::to_string(B);
      SCOPED_TRACE(Sum);
      EXPECT_EQ(WalkGoal(Asking(Sum.c_str()), N).LeastLargestPart,
                LeastLargestPartByCounting(N, A, B));
    }
  }
}

TEST(WalkGoal, AnExactTargetStartsFromItselfAndTheOthersFromOne) {
  const WalkGoal Exact(Asking("3/1024"), 2000);
  EXPECT_EQ(Exact.Numerator, 3u);
  EXPECT_EQ(Exact.Denominator, 1024u);
  ASSERT_EQ(Exact.DenominatorFactors.Count, 1);
  EXPECT_EQ(Exact.DenominatorFactors.Item[0].Prime, 2);
  EXPECT_EQ(Exact.DenominatorFactors.Item[0].Exponent, 10);
  EXPECT_EQ(Exact.DenominatorFactors.Item[0].Power, 1024);
  EXPECT_FALSE(Exact.NoMembers);
  for (const char* Other : {"whole", "unit"}) {
    const WalkGoal Goal(Asking(Other), 100);
    EXPECT_EQ(Goal.Numerator, 1u) << Other;
    EXPECT_EQ(Goal.Denominator, 1u) << Other;
    EXPECT_EQ(Goal.DenominatorFactors.Count, 0) << Other;
  }
  EXPECT_TRUE(WalkGoal(Asking("3/2"), 100).AboveOne);
  EXPECT_FALSE(WalkGoal(Asking("3/4"), 100).AboveOne);
  // These two pin the change of FewLargeParts between 3/4 and 4/5.
  EXPECT_TRUE(WalkGoal(Asking("3/4"), 100).FewLargeParts);
  EXPECT_FALSE(WalkGoal(Asking("4/5"), 100).FewLargeParts);
  EXPECT_FALSE(WalkGoal(Asking("whole"), 100).FewLargeParts);
}

TEST(WalkGoal, QuestionsWithoutAMember) {
  const struct {
    const char* Sum;
    bool Odd;
    std::int32_t N;
    // True rules members out; false promises none. 1/1999 at 2000 stays false, though two or more
    // parts already give at least 1/500.
    bool NoMembers;
  } Cases[] = {
      // A prime power of the denominator above n.
      {"1/2048", false, 2000, true},
      {"1/1024", false, 2000, false},
      {"1/2003", false, 2000, true},
      {"1/1999", false, 2000, false},
      // Odd parts: the sum is n modulo 8, with an odd denominator.
      {"1/7", true, 1999, false},
      {"1/7", true, 1998, true},
      {"1/6", true, 1999, true},
      {"3", true, 3, false},
      {"3", true, 5, true},
      {"unit", true, 1000, true},
      {"unit", true, 1001, false},
      {"whole", true, 1000, false},
  };
  // An odd x has x^2 = 1 modulo 8, so 1/x counts as x and the sum as n. For 1/7 that asks for n =
  // 7 modulo 8: 1999 fits, 1998 leaves 6.
  for (const auto& C : Cases)
    EXPECT_EQ(WalkGoal(Asking(C.Sum, C.Odd), C.N).NoMembers, C.NoMembers)
        << C.Sum << (C.Odd ? " odd at " : " at ") << C.N;
}

TEST(WalkGoal, OddPartsLeaveAUnitTargetTheKOfNModuloEight) {
  for (const std::int32_t N : {1, 7, 9, 1199, 1999}) {
    const WalkGoal Goal(Asking("unit", true), N);
    // For 1199 the k tried are 7, 15, 23 and so on.
    EXPECT_EQ(Goal.FirstUnitK, N % 8) << N;
    EXPECT_EQ(Goal.UnitKStep, 8) << N;
  }
  const WalkGoal Any(Asking("unit"), 1199);
  EXPECT_EQ(Any.FirstUnitK, 1);
  EXPECT_EQ(Any.UnitKStep, 1);
}

TEST(WalkGoal, LargestPartsThatNoMemberHas) {
  const WalkGoal Odd(Asking("1", true), 1999);
  EXPECT_FALSE(Odd.MayBeLargestPart(1000));
  EXPECT_TRUE(Odd.MayBeLargestPart(999));
  // An odd prime p with p^2 > n only where p divides the denominator.
  const WalkGoal Half(Asking("1/2"), 2000);
  // Parts up to p hold p only as p itself, fewer than p times when p^2 > n, so p cannot cancel
  // from the sum's denominator.
  EXPECT_FALSE(Half.MayBeLargestPart(1999));
  EXPECT_TRUE(Half.MayBeLargestPart(43)); // 43^2 <= 2000
  EXPECT_FALSE(Half.MayBeLargestPart(47));
  EXPECT_TRUE(Half.MayBeLargestPart(2));
  EXPECT_TRUE(Half.MayBeLargestPart(1998));
  EXPECT_TRUE(WalkGoal(Asking("1/1999"), 2000).MayBeLargestPart(1999));
  // A unit sum with 1999 in its denominator is at most 1/1999, which the part 1999 alone reaches,
  // leaving no room for the remaining 1.
  EXPECT_FALSE(WalkGoal(Asking("unit"), 2000).MayBeLargestPart(1999));
  EXPECT_FALSE(WalkGoal(Asking("whole"), 2000).MayBeLargestPart(1999));
}

} // namespace
} // namespace quorvel::detail
