// The tests' brute force against the published first terms of each member
// of the family, so that the engines are held to a reference that is
// itself checked.
#include "FamilyBruteForce.h"
#include "DocsBFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

Question Asking(Target::Form Kind, std::uint64_t Numerator = 1, std::uint64_t Denominator = 1,
                bool OddParts = false, bool Coprime = false) {
  return Question{Target{Kind, Numerator, Denominator}, OddParts, Coprime};
}

struct Published {
  const char* Name;
  Question Asked;
  bool StrictOnly;
  std::vector<std::int64_t> Terms; // n = 1, 2, ...
};

TEST(FamilyBruteForceTest, AgreesWithThePublishedTerms) {
  const Published Members[] = {
      {"A270599",
       Asking(Target::Form::Exact, 1, 1, true),
       false,
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"A058360",
       Asking(Target::Form::Whole),
       false,
       {1,   1,   1,   2,   2,   2,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,
        17,  19,  23,  25,  31,  33,  38,  42,  51,  57,  66,  75,  86,  97,  109, 122, 138,
        155, 177, 200, 230, 253, 287, 320, 363, 405, 456, 507, 572, 639, 707, 785, 877}},
      {"A316854", Asking(Target::Form::Unit), false, {1, 1,  1, 2,  1,  1, 1, 2, 3, 2,  2, 2, 1,
                                                      1, 1,  4, 2,  4,  1, 5, 1, 5, 1,  3, 4, 2,
                                                      5, 6,  5, 5,  4,  5, 5, 4, 8, 10, 9, 7, 5,
                                                      9, 10, 6, 12, 10, 8, 7, 6, 9, 13, 15}},
      {"A316898",
       Asking(Target::Form::Unit, 1, 1, false, true),
       false,
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0,  0, 0, 0, 2, 0, 0, 0,
        0, 0, 2, 4, 1, 3, 1, 1, 1, 3, 1, 8, 3, 1, 1, 9, 2, 11, 3, 3, 3, 5, 2, 7, 6}},
  };
  for (const auto& Member : Members) {
    SCOPED_TRACE(Member.Name);
    for (std::size_t I = 0; I < Member.Terms.size(); ++I) {
      const auto N = static_cast<std::int32_t>(I + 1);
      EXPECT_EQ(BruteForceCount(N, Member.Asked, Member.StrictOnly), Member.Terms[I])
          << "n = " << N;
    }
  }
}

// A051908 and A051907 from the b-files in docs/, which two algorithms of
// the program agree on.
TEST(FamilyBruteForceTest, AgreesWithTheBFilesOfSumOne) {
  for (const bool Strict : {false, true}) {
    std::map<std::int32_t, std::int64_t> Terms;
    for (const auto& [N, Term] : ReadBFile(SumOneBFile(Strict)))
      if (N <= 50)
        Terms[N] = std::stoll(Term);
    ASSERT_EQ(Terms.size(), 50u);
    for (const auto& [N, Count] : Terms)
      EXPECT_EQ(BruteForceCount(N, Question{}, Strict), Count)
          << "n = " << N << (Strict ? " strict" : "");
  }
}

TEST(FamilyBruteForceTest, ListsInReverseLexicographicOrderAndTestsExactly) {
  // Of the eleven partitions of 6 only (3, 3) has reciprocal sum 2/3.
  using Parts = std::vector<std::vector<std::int32_t>>;
  EXPECT_EQ(BruteForcePartitions(6, Asking(Target::Form::Exact, 2, 3)), (Parts{{3, 3}}));
  // Whole sums of 4: (4) is 1/4, (2, 2) is 1, (2, 1, 1) is 5/2, (1, 1, 1, 1)
  // is 4, (3, 1) is 4/3.
  EXPECT_EQ(BruteForcePartitions(4, Asking(Target::Form::Whole)), (Parts{{2, 2}, {1, 1, 1, 1}}));
  // Unit sums of 4: (4) = 1/4 and (2, 2) = 1.
  EXPECT_EQ(BruteForcePartitions(4, Asking(Target::Form::Unit)), (Parts{{4}, {2, 2}}));
  // Sum 1 of 11, and strictly.
  EXPECT_EQ(BruteForcePartitions(11, Question{}), (Parts{{6, 3, 2}}));
  EXPECT_EQ(BruteForcePartitions(10, Question{}, true), Parts{});
  EXPECT_EQ(BruteForcePartitions(10, Question{}), (Parts{{4, 4, 2}}));
}

} // namespace
} // namespace quorvel::test
