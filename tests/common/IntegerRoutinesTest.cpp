// Tests of IsPrime, BinaryGcd and Gcd: known hard cases, and cross-checks
// against a sieve, plain trial division and std::gcd; and of the shared
// helpers: the 128-bit GCD, the integer square root, the two inverses,
// prime powers and the 128-bit decimal text.
#include "PlainArithmetic.h"

#include "quorvel/IntegerRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// Primality (1 or 0) of every number in [Low, Low + Count) by a sieve of
// that window.
std::vector<std::uint8_t> SievePrimes(std::uint64_t Low, std::uint64_t Count) {
  std::vector<std::uint8_t> Prime(Count, 1);
  for (std::uint64_t N = Low; N < Low + Count && N < 2; ++N)
    Prime[N - Low] = 0;
  for (const std::uint64_t P : test::SmallPrimes()) {
    if (P * P >= Low + Count)
      break;
    const std::uint64_t First = std::max(P * P, (Low + P - 1) / P * P);
    for (std::uint64_t M = First; M < Low + Count; M += P)
      Prime[M - Low] = 0;
  }
  return Prime;
}

struct PrimeCase {
  std::uint32_t N;
  bool Prime;
};

TEST(IsPrimeTest, KnownCases) {
  // Small arguments, squares at the trial-division limit, the first
  // arguments of the strong test, and strong pseudoprimes to some of the
  // bases used (79003 to 31, 9080191 to 31 and 73, 15188557 to 2 and 7,
  // 25326001 to 2, 3 and 5, 3215031751 to 2, 3, 5 and 7).
  const PrimeCase Cases[] = {
      {0, false},         {1, false},          {2, true},           {3, true},
      {4, false},         {5, true},           {7, true},           {9, false},
      {11, true},         {121, false},        {1997, true},        {1999, true},
      {2047, false},      {18767, false},      {18769, false},      {18773, true},
      {18779, false},     {65537, true},       {79003, false},      {9080191, false},
      {15188557, false},  {25326001, false},   {3215031751, false}, {2147483647, true},
      {4294967291, true}, {4294967295, false},
  };
  for (const PrimeCase& Case : Cases)
    EXPECT_EQ(IsPrime(Case.N), Case.Prime) << Case.N;
}

TEST(IsPrimeTest, MatchesSieveAtBothEndsOfTheRange) {
  constexpr std::uint64_t Count = 1U << 22;
  struct Window {
    std::uint64_t Low;
    std::uint64_t PrimeCount;
  };
  // The counts check the reference sieve itself.
  const Window Windows[] = {{0, 295947}, {(1ULL << 32) - Count, 189023}};
  for (const Window& W : Windows) {
    const std::vector<std::uint8_t> Prime = SievePrimes(W.Low, Count);
    std::uint64_t Primes = 0;
    for (std::uint64_t Offset = 0; Offset < Count; ++Offset) {
      const auto N = static_cast<std::uint32_t>(W.Low + Offset);
      const bool Expected = Prime[Offset] != 0;
      Primes += Expected ? 1U : 0U;
      // A plain comparison: an assertion per value is slow in sanitized builds.
      if (IsPrime(N) != Expected)
        FAIL() << N << " should be " << (Expected ? "prime" : "composite");
    }
    EXPECT_EQ(Primes, W.PrimeCount) << W.Low;
  }
}

TEST(IsPrimeTest, MatchesTrialDivisionOnRandomArguments) {
  std::mt19937 Random(20240613);
  int Primes = 0;
  for (int I = 0; I < 200000; ++I) {
    // Odd arguments: even ones never reach the interesting stages.
    const std::uint32_t N = static_cast<std::uint32_t>(Random()) | 1U;
    const bool Expected = test::IsPrimeByTrialDivision(N);
    Primes += Expected ? 1 : 0;
    if (IsPrime(N) != Expected)
      FAIL() << N << " should be " << (Expected ? "prime" : "composite");
  }
  // About 2/ln(2^31) of odd 32-bit numbers are prime; make sure many were.
  EXPECT_GT(Primes, 5000);
}

struct UnsignedGcdCase {
  std::uint32_t A;
  std::uint32_t B;
  std::uint32_t Expected;
};

TEST(BinaryGcdTest, KnownCases) {
  const UnsignedGcdCase Cases[] = {
      {0, 0, 0},
      {0, 12, 12},
      {12, 0, 12},
      {7, 7, 7},
      {12, 18, 6},
      {48, 36, 12},
      {4294967294, 6, 2},
      {4294967295, 4294967295, 4294967295},
      {1U << 31, 1U << 31, 1U << 31},
      {1U << 31, 3U << 20, 1U << 20},
      {4294967291, 4294967279, 1},
  };
  for (const UnsignedGcdCase& Case : Cases) {
    EXPECT_EQ(BinaryGcd(Case.A, Case.B), Case.Expected) << Case.A << ", " << Case.B;
    EXPECT_EQ(BinaryGcd(Case.B, Case.A), Case.Expected) << Case.B << ", " << Case.A;
    EXPECT_EQ(BinaryGcd(std::uint64_t{Case.A} << 32, std::uint64_t{Case.B} << 32),
              std::uint64_t{Case.Expected} << 32)
        << Case.A << ", " << Case.B << " shifted";
  }
  static_assert(BinaryGcd(std::uint32_t{84}, std::uint32_t{120}) == 12);
}

TEST(BinaryGcdTest, MatchesStdGcdOnRandomPairs) {
  std::mt19937_64 Random(77);
  // A random number of Bits bits (0 for none).
  const auto Draw = [&Random](std::uint64_t Bits) {
    return Bits == 0 ? 0 : Random() >> (64 - Bits);
  };
  // A shared odd factor and random powers of two make large results and
  // unequal trailing-zero counts common; the sizes keep W bits.
  const auto Pair = [&](std::uint64_t W) {
    const std::uint64_t CommonBits = Random() % (W / 2);
    const std::uint64_t Common = Draw(CommonBits) | 1U;
    const std::uint64_t A = Draw(Random() % (W - 7 - CommonBits)) * Common << (Random() % 8);
    const std::uint64_t B = Draw(Random() % (W - 7 - CommonBits)) * Common << (Random() % 8);
    return std::pair{A, B};
  };
  for (int I = 0; I < 100000; ++I) {
    const auto [A, B] = Pair(64);
    ASSERT_EQ(BinaryGcd(A, B), std::gcd(A, B)) << A << ", " << B;
    const auto [Wide32A, Wide32B] = Pair(32);
    const auto A32 = static_cast<std::uint32_t>(Wide32A);
    const auto B32 = static_cast<std::uint32_t>(Wide32B);
    ASSERT_EQ(Wide32A, A32);
    ASSERT_EQ(BinaryGcd(A32, B32), std::gcd(A32, B32)) << A32 << ", " << B32;
  }
}

template <typename Signed> struct SignedGcdCase {
  Signed A;
  Signed B;
  Signed Expected;
};

TEST(GcdTest, KnownCases32) {
  constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
  const SignedGcdCase<std::int32_t> Cases[] = {
      {-12, 18, 6},
      {12, -18, 6},
      {0, -5, 5},
      {-7, -7, 7},
      {Min, 6, 2},
      {Min, 0, Min},
      {Min, Min, Min},
      {0, 0, 0},
      {Min, -(1 << 30), 1 << 30},
      {std::numeric_limits<std::int32_t>::max(), Min, 1},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(Gcd(Case.A, Case.B), Case.Expected) << Case.A << ", " << Case.B;
    EXPECT_EQ(Gcd(Case.B, Case.A), Case.Expected) << Case.B << ", " << Case.A;
  }
  // The one result above 2^31 - 1 keeps the bit pattern of 2^31.
  EXPECT_EQ(static_cast<std::uint32_t>(Gcd(Min, 0)), 0x80000000U);
}

TEST(GcdTest, KnownCases64) {
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  const SignedGcdCase<std::int64_t> Cases[] = {
      {-12, 18, 6},
      {0, -5, 5},
      {0, 0, 0},
      {Min, 6, 2},
      {Min, 0, Min},
      {Min, Min, Min},
      {-(std::int64_t{3} << 40), std::int64_t{9} << 35, std::int64_t{3} << 35},
      {std::int64_t{4294967291} * 2147483647, -std::int64_t{4294967291} * 65537, 4294967291},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(Gcd(Case.A, Case.B), Case.Expected) << Case.A << ", " << Case.B;
    EXPECT_EQ(Gcd(Case.B, Case.A), Case.Expected) << Case.B << ", " << Case.A;
  }
  EXPECT_EQ(static_cast<std::uint64_t>(Gcd(Min, std::int64_t{0})), 0x8000000000000000U);
}

using test::EuclidGcd;

TEST(GcdOfTest, MatchesEuclidAt128Bits) {
  std::mt19937_64 Random(5);
  const auto Draw = [&Random] { return static_cast<UInt128>(Random()) << 64 | Random(); };
  for (int I = 0; I < 20000; ++I) {
    // A common factor of up to 64 bits and unequal powers of two, so that
    // both halves of the trailing-zero count and large results are met.
    const UInt128 Common = (Random() >> (Random() % 64)) | 1U;
    const UInt128 A = (Draw() >> (64 + Random() % 64)) * Common << (Random() % 70);
    const UInt128 B = (Draw() >> (64 + Random() % 64)) * Common << (Random() % 70);
    ASSERT_EQ(GcdOf(A, B), EuclidGcd(A, B)) << UInt128Text(A) << ", " << UInt128Text(B);
  }
  EXPECT_EQ(GcdOf(UInt128{0}, UInt128{0}), 0U);
  EXPECT_EQ(GcdOf(UInt128{1} << 100, UInt128{0}), UInt128{1} << 100);
  EXPECT_EQ(GcdOf(UInt128{3} << 90, UInt128{9} << 70), UInt128{3} << 70);
}

TEST(InverseTest, OddInverseAtEveryWidth) {
  std::mt19937_64 Random(11);
  for (int I = 0; I < 1000; ++I) {
    const std::uint64_t D = Random() | 1U;
    const auto D32 = static_cast<std::uint32_t>(D);
    EXPECT_EQ(static_cast<std::uint32_t>(D32 * OddInverse(D32)), 1U) << D32;
    EXPECT_EQ(D * OddInverse(D), 1U) << D;
    const UInt128 Wide = static_cast<UInt128>(Random()) << 64 | D;
    EXPECT_TRUE(Wide * OddInverse(Wide) == 1U) << UInt128Text(Wide);
  }
}

// The root of R^2 - 1, R^2 and R^2 + 2R at every width, up to the largest
// square the width holds and the largest value, and in constant evaluation.
template <typename Unsigned> void ExpectRootsAroundSquare(Unsigned Root) {
  const auto Square = static_cast<Unsigned>(Root * Root);
  EXPECT_TRUE(IntegerSquareRoot(Square) == Root) << UInt128Text(Root);
  EXPECT_TRUE(IntegerSquareRoot(static_cast<Unsigned>(Square + 2 * Root)) == Root)
      << UInt128Text(Root);
  if (Root > 0) {
    EXPECT_TRUE(IntegerSquareRoot(static_cast<Unsigned>(Square - 1)) == Root - 1)
        << UInt128Text(Root);
  }
}

TEST(IntegerSquareRootTest, ExactAroundSquaresAtEveryWidth) {
  static_assert(IntegerSquareRoot(std::uint32_t{99}) == 9);
  static_assert(IntegerSquareRoot(std::uint64_t{100}) == 10);
  static_assert(IntegerSquareRoot(~std::uint64_t{0}) == 0xFFFFFFFFu);
  for (std::uint32_t Root = 0; Root <= 0xFFFFu; ++Root)
    ExpectRootsAroundSquare(Root);
  EXPECT_EQ(IntegerSquareRoot(~std::uint32_t{0}), 0xFFFFu);
  EXPECT_EQ(IntegerSquareRoot(~std::uint64_t{0}), 0xFFFFFFFFu);
  EXPECT_TRUE(IntegerSquareRoot(~UInt128{0}) == ~std::uint64_t{0});
  std::mt19937_64 Random(13);
  for (int I = 0; I < 10000; ++I) {
    const std::uint64_t Draw = Random();
    // Roots of every size, the largest included.
    ExpectRootsAroundSquare(static_cast<std::uint64_t>(Draw >> (32 + I % 32)));
    ExpectRootsAroundSquare(static_cast<UInt128>(Draw >> (I % 64)));
  }
  ExpectRootsAroundSquare(std::uint64_t{0xFFFFFFFFu});
  ExpectRootsAroundSquare(static_cast<UInt128>(~std::uint64_t{0}));
}

TEST(InverseTest, InverseModuloEveryResidueOfSmallPrimes) {
  for (const std::int32_t P : {2, 3, 5, 7, 11, 101, 1999}) {
    for (std::int32_t A = 1; A < P; ++A) {
      const std::int32_t Inverse = InverseModulo(A, P);
      ASSERT_GE(Inverse, 0);
      ASSERT_LT(Inverse, P);
      ASSERT_EQ(std::int64_t{A} * Inverse % P, 1) << A << " mod " << P;
    }
  }
  // A composite modulus, for coprime residues.
  EXPECT_EQ(InverseModulo(7, 360), 103);
}

TEST(ForEachPrimePowerTest, RebuildsEveryNumberFromIncreasingPrimePowers) {
  for (std::int32_t X = 1; X <= 5000; ++X) {
    std::int32_t Product = 1;
    std::int32_t LastPrime = 1;
    ForEachPrimePower(X, [&](std::int32_t Prime, std::int32_t Exponent, std::int32_t Power) {
      EXPECT_TRUE(IsPrime(static_cast<std::uint32_t>(Prime))) << Prime;
      EXPECT_GT(Prime, LastPrime);
      std::int32_t Expected = 1;
      for (std::int32_t E = 0; E < Exponent; ++E)
        Expected *= Prime;
      EXPECT_EQ(Power, Expected);
      EXPECT_NE(X / Power % Prime, 0) << "the power is not exact";
      LastPrime = Prime;
      Product *= Power;
    });
    ASSERT_EQ(Product, X);
  }
}

TEST(UInt128TextTest, BoundaryValues) {
  const UInt128 Max = ~UInt128{0};
  const struct {
    UInt128 Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "10"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {UInt128{1} << 64, "18446744073709551616"},       // 2^64
      {Max, "340282366920938463463374607431768211455"}, // 2^128 - 1
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(UInt128Text(Case.Value), Case.Text);
}

} // namespace
} // namespace quorvel
