// The exact test whether the reciprocals of a candidate and its parts add up
// to 1, in its 64-bit path and in its arbitrary-precision continuation.
#include "quorvel/search/DecompositionCheck.h"
#include "quorvel/search/Partition.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace quorvel {
namespace {

using Parts = std::vector<std::int32_t>;
__extension__ using Int128 = __int128;

// 1/Largest + sum of 1/a == 1, summed in 128 bits with full reduction:
// exact for every case below, and sharing nothing with the code under test.
bool SumsToOne(std::int32_t Largest, const Parts& P) {
  Int128 Num = 1;
  Int128 Den = Largest;
  for (const std::int32_t A : P) {
    Num = Num * A + Den;
    Den = Den * A;
    Int128 X = Num, Y = Den;
    while (Y != 0) {
      const Int128 R = X % Y;
      X = Y;
      Y = R;
    }
    Num /= X;
    Den /= X;
  }
  return Num == Den;
}

// The held parts with index 0 unused, as the run hands them over.
bool Decide(DecompositionCheck& F, std::int32_t Largest, const Parts& P) {
  Parts Indexed{0};
  Indexed.insert(Indexed.end(), P.begin(), P.end());
  return F.IsDecomposition(Largest, Indexed.data(), static_cast<std::int32_t>(P.size()));
}

struct KnownCase {
  std::int32_t Largest;
  Parts P;
  bool Decomposition;
};

const KnownCase KnownCases[] = {
    {6, {3, 2}, true},
    {12, {6, 4, 2}, true},
    {4, {4, 4, 4}, true},
    {2, {2}, true},
    {28, {21, 15, 10, 4, 2}, true},
    {1806, {43, 7, 3, 2}, true},
    {33, {24, 22, 22, 22, 16, 16, 3, 3}, true},
    {7, {7, 7, 7, 7, 7, 7}, true},
    {6, {3, 3}, false},
    {6, {3, 1}, false},
    {5, {5, 5, 5}, false}, // short of 1
    {2, {1}, false},
    {1, {1}, false},
    // 22^7 wraps around in 32 bits; exactly it is 7/22, not 1.
    {22, {22, 22, 22, 22, 22, 22}, false},
};

TEST(DecompositionCheck, KnownPartitions) {
  DecompositionCheck F;
  for (const auto& Case : KnownCases)
    EXPECT_EQ(Decide(F, Case.Largest, Case.P), Case.Decomposition) << Case.Largest;
}

// With a guard of 1 every test leaves the fast path before its first part,
// so the arbitrary-precision path alone decides: it must say yes to real
// decompositions, short and long, and no to near misses.
TEST(DecompositionCheck, ArbitraryPrecisionAloneFindsDecompositions) {
  DecompositionCheck F;
  for (const auto& Case : KnownCases) {
    Parts Indexed{0};
    Indexed.insert(Indexed.end(), Case.P.begin(), Case.P.end());
    EXPECT_EQ(F.IsDecompositionBelow<1>(Case.Largest, Indexed.data(),
                                        static_cast<std::int32_t>(Case.P.size())),
              Case.Decomposition)
        << Case.Largest;
  }
}

// Decompositions of 161 whose products leave the 32-bit range: arithmetic
// that wraps around loses every one of them.
TEST(DecompositionCheck, FindsDecompositionsThatOverflowThirtyTwoBits) {
  const std::vector<Parts> Lost = {
      {33, 24, 22, 22, 22, 16, 16, 3, 3}, {33, 22, 22, 22, 21, 21, 14, 3, 3},
      {30, 30, 20, 20, 20, 20, 15, 3, 3}, {30, 28, 24, 21, 20, 16, 16, 3, 3},
      {30, 28, 21, 21, 21, 20, 14, 3, 3}, {27, 27, 27, 24, 18, 16, 16, 3, 3},
      {27, 27, 27, 21, 21, 18, 14, 3, 3}, {25, 25, 25, 25, 25, 15, 15, 3, 3}};
  DecompositionCheck F;
  for (const auto& D : Lost) {
    ASSERT_EQ(std::accumulate(D.begin(), D.end(), 0), 161);
    const Parts Rest(D.begin() + 1, D.end());
    EXPECT_TRUE(Decide(F, D[0], Rest)) << D[0];
  }
}

// Every partition of 30 with every candidate that may lead it: the fast path
// agrees with the reference, and so does the arbitrary-precision path when a
// tiny guard sends nearly every partition down it.
TEST(DecompositionCheck, AgreesWithExactSumsOnAllPartitions) {
  DecompositionCheck F;
  int Decompositions = 0;
  for (std::int32_t M = 1; M <= 30; ++M) {
    PartitionState State;
    WalkPartitions(State, M, [&](const PartitionState& Held) {
      if (Held.SkipTest)
        return true;
      const Parts P(Held.Parts.begin() + 1, Held.Parts.begin() + 1 + Held.PartCount);
      for (std::int32_t Largest = P[0]; Largest <= 40; ++Largest) {
        const bool Expected = SumsToOne(Largest, P);
        Decompositions += Expected;
        EXPECT_EQ(F.IsDecomposition(Largest, Held.Parts.data(), Held.PartCount), Expected);
        EXPECT_EQ(F.IsDecompositionBelow<64>(Largest, Held.Parts.data(), Held.PartCount), Expected);
      }
      return !::testing::Test::HasFailure();
    });
  }
  EXPECT_GT(Decompositions, 50) << "the sample must contain decompositions to mean anything";
}

// Long partitions of large, mostly coprime parts push the 64-bit path past
// its guard even after reduction; the continuation must decide them exactly.
TEST(DecompositionCheck, LongPartitionsOfLargePartsLeaveTheFastPathExactly) {
  std::mt19937 Random(161);
  DecompositionCheck F;
  int Checked = 0;
  for (int Round = 0; Round < 20000; ++Round) {
    const std::int32_t Largest = std::uniform_int_distribution<std::int32_t>(60, 400)(Random);
    Parts P;
    std::int32_t Sum = Largest;
    std::int32_t Next = Largest;
    while (Sum < 2000 && P.size() < 12) {
      Next = std::uniform_int_distribution<std::int32_t>(std::max(1, Next - 40), Next)(Random);
      if (Sum + Next > 2000)
        break;
      P.push_back(Next);
      Sum += Next;
    }
    if (P.empty())
      continue;
    ++Checked;
    ASSERT_EQ(Decide(F, Largest, P), SumsToOne(Largest, P));
  }
  EXPECT_GT(Checked, 10000);
}

} // namespace
} // namespace quorvel
