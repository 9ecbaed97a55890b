// The wide count of examined partitions and the table of restricted
// partition numbers that the pruned search counts with.
#include "quorvel/search/WideCount.h"
#include "quorvel/search/PartitionCounts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

// 2^Exponent as a wide count.
WideCount PowerOfTwo(int Exponent) {
  WideCount Value = 1;
  for (int K = 0; K < Exponent; ++K)
    Value = Value.Times(2);
  return Value;
}

TEST(WideCount, CarriesBorrowsAndDividesAcrossLimbs) {
  const WideCount Big = PowerOfTwo(128) + 1;
  EXPECT_EQ(Big.ToText(), "340282366920938463463374607431768211457");
  EXPECT_EQ((Big - 2).ToText(), "340282366920938463463374607431768211455");
  std::uint64_t Rest = 0;
  const WideCount Millions = PowerOfTwo(190).DividedBy(1'000'000, Rest);
  EXPECT_EQ(Millions.Times(1'000'000) + Rest, PowerOfTwo(190));
  EXPECT_EQ(Rest, 628224u); // 2^190 mod 10^6
  EXPECT_TRUE(WideCount{5} < PowerOfTwo(64));
  EXPECT_FALSE(PowerOfTwo(64).FitsIn64());
}

TEST(WideCount, ConvertsToTheNearestDouble) {
  EXPECT_EQ(WideCount{30124616}.ToDouble(), 30124616.0);
  EXPECT_EQ(PowerOfTwo(150).ToDouble(), std::ldexp(1.0, 150));
  // Half a unit in the last place above 2^130 ties to the even 2^130;
  // anything more, even far below the top 128 bits, rounds up.
  EXPECT_EQ((PowerOfTwo(130) + PowerOfTwo(77)).ToDouble(), std::ldexp(1.0, 130));
  EXPECT_EQ((PowerOfTwo(130) + PowerOfTwo(77) + 1).ToDouble(),
            std::ldexp(1.0, 130) + std::ldexp(1.0, 78));
}

TEST(PartitionCounts, KnownValues) {
  const PartitionCounts P(400);
  EXPECT_EQ(P(0, 0), WideCount{1});
  EXPECT_EQ(P(5, 0), WideCount{0});
  EXPECT_EQ(P(10, 3), WideCount{14});
  EXPECT_EQ(P(10, 50), WideCount{42}); // p(10)
  EXPECT_EQ(P(200, 200).ToText(), "3972999029388");
  EXPECT_EQ(P(400, 400).ToText(), "6727090051741041926"); // above 2^62
}

} // namespace
} // namespace quorvel
