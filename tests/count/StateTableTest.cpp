// The store of the counting engine: the coder's round trips at every
// length and at the largest values, and the coded table's merges and
// rebuilds against a plain ordered map on random states, in both widths,
// with the limit, the shift modulo a scale, the drop, an unordered change
// and the overflow of a count.
#include "store/StateTable.h"
#include "store/StateCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace quorvel::detail::sequence {
namespace {

template <typename Int> void ExpectRoundTripsAtEveryLength() {
  std::vector<Int> Values{0, 1, std::numeric_limits<Int>::max()};
  // The edges of every length: 2^(7k) - 1 and 2^(7k).
  for (std::size_t Bits = 7; Bits < sizeof(Int) * 8; Bits += 7) {
    Values.push_back(static_cast<Int>((Int{1} << Bits) - 1));
    Values.push_back(static_cast<Int>(Int{1} << Bits));
  }
  std::vector<std::uint8_t> Bytes(Values.size() * MaxCodeBytes<Int>);
  std::uint8_t* End = Bytes.data();
  std::size_t Expected = 0;
  for (const Int V : Values) {
    std::uint8_t* Next = PutCode(End, V);
    EXPECT_EQ(static_cast<std::size_t>(Next - End), CodeBytes(V));
    EXPECT_LE(CodeBytes(V), MaxCodeBytes<Int>);
    Expected += CodeBytes(V);
    End = Next;
  }
  EXPECT_EQ(static_cast<std::size_t>(End - Bytes.data()), Expected);
  EXPECT_EQ(CodeBytes(std::numeric_limits<Int>::max()), MaxCodeBytes<Int>);
  const std::uint8_t* At = Bytes.data();
  for (const Int V : Values)
    EXPECT_TRUE(TakeCode<Int>(At) == V) << static_cast<std::uint64_t>(V);
  EXPECT_EQ(At, End);
}

TEST(StateCoder, EveryLengthAndTheLargestValuesComeBack) {
  ExpectRoundTripsAtEveryLength<std::uint8_t>();
  ExpectRoundTripsAtEveryLength<std::uint16_t>();
  ExpectRoundTripsAtEveryLength<std::uint32_t>();
  ExpectRoundTripsAtEveryLength<std::uint64_t>();
  ExpectRoundTripsAtEveryLength<UInt128>();
}

template <typename NumeratorInt, typename Count> using Reference = std::map<NumeratorInt, Count>;

template <typename NumeratorInt, typename Count>
Reference<NumeratorInt, Count> Held(const StateTable<NumeratorInt, Count>& Table, std::size_t Sum) {
  Reference<NumeratorInt, Count> States;
  bool Sorted = true;
  Table.ForEach(Sum, [&](NumeratorInt Numerator, Count Value) {
    Sorted &= States.empty() || States.rbegin()->first < Numerator;
    States[Numerator] = Value;
  });
  EXPECT_TRUE(Sorted);
  EXPECT_EQ(States.size(), Table.States(Sum));
  return States;
}

// Random states of two sums, numerators spread over Spread from a high
// Base (so that the largest numerators of the width occur), added state by
// state and in any order; then the part: sum 0 shifted into sum 1 with a
// limit, a rebuild that drops and rescales, and one that reverses the order.
template <typename NumeratorInt, typename Count>
void ExpectTheReferenceOnRandomStates(NumeratorInt Base, NumeratorInt Spread, Count MaxCount) {
  std::mt19937_64 Random(12345);
  for (std::int32_t Round = 0; Round < 20; ++Round) {
    StateTable<NumeratorInt, Count> Table(1);
    std::vector<Reference<NumeratorInt, Count>> Want(2);
    const auto States = static_cast<std::int32_t>(Random() % 400);
    for (std::int32_t I = 0; I < States; ++I) {
      const std::size_t Sum = Random() % 2;
      const auto Numerator = static_cast<NumeratorInt>(Base + Random() % Spread);
      // Small counts, so that the sums below never overflow.
      const auto Value = static_cast<Count>(1 + Random() % (MaxCount / 1024));
      Table.Add(Sum, Numerator, Value);
      Want[Sum][Numerator] += Value;
    }
    ASSERT_EQ(Held(Table, 0), Want[0]);
    ASSERT_EQ(Held(Table, 1), Want[1]);

    const auto Step = static_cast<NumeratorInt>(Random() % (Spread / 2 + 1));
    const auto Limit = static_cast<NumeratorInt>(Base + Random() % Spread);
    Table.AddShifted(0, 1, Step, Limit);
    for (const auto& [Numerator, Value] : Want[0])
      if (static_cast<NumeratorInt>(Numerator + Step) <= Limit)
        Want[1][static_cast<NumeratorInt>(Numerator + Step)] += Value;
    ASSERT_EQ(Held(Table, 1), Want[1]) << Round;
    ASSERT_EQ(Held(Table, 0), Want[0]) << Round;

    // Keeps the even numerators and halves them, which keeps the order.
    using Table_ = StateTable<NumeratorInt, Count>;
    Table.Rebuild(1, [](NumeratorInt N) { return (N & 1) != 0 ? Table_::Dropped : N / 2; });
    Reference<NumeratorInt, Count> Halved;
    for (const auto& [Numerator, Value] : Want[1])
      if ((Numerator & 1) == 0)
        Halved[Numerator / 2] += Value;
    ASSERT_EQ(Held(Table, 1), Halved) << Round;

    // Reverses the order and folds pairs together: the states are sorted
    // anew and those that meet are added up.
    const NumeratorInt Top = Base + Spread;
    Table.Rebuild(0, [Top](NumeratorInt N) { return static_cast<NumeratorInt>((Top - N) / 2); });
    Reference<NumeratorInt, Count> Folded;
    for (const auto& [Numerator, Value] : Want[0])
      Folded[static_cast<NumeratorInt>((Top - Numerator) / 2)] += Value;
    ASSERT_EQ(Held(Table, 0), Folded) << Round;
  }
}

TEST(StateTable, MergesAndRebuildsGiveTheStatesOfAnOrderedMap) {
  const std::uint64_t Top64 = std::numeric_limits<std::uint64_t>::max();
  ExpectTheReferenceOnRandomStates<std::uint64_t, std::uint64_t>(0, 5000, Top64);
  ExpectTheReferenceOnRandomStates<std::uint64_t, std::uint16_t>(0, 300, 65535);
  ExpectTheReferenceOnRandomStates<std::uint64_t, std::uint64_t>(Top64 / 2, Top64 / 4, Top64);
  const UInt128 Top128 = ~UInt128{0};
  ExpectTheReferenceOnRandomStates<UInt128, UInt128>(Top128 / 2, Top128 / 4, Top128);
  ExpectTheReferenceOnRandomStates<UInt128, UInt128>(0, 1000, Top128);
}

// Random states below Modulus in sums 0 and 1, and sum 0 shifted into sum
// 1 modulo Modulus: by steps that wrap none, some or all of them, so that
// either piece of the shifted states may be empty, and with states at 0 and
// at Modulus - 1.
template <typename NumeratorInt> void ExpectTheModuloShiftOfAnOrderedMap(NumeratorInt Modulus) {
  std::mt19937_64 Random(99);
  for (std::int32_t Round = 0; Round < 40; ++Round) {
    StateTable<NumeratorInt, std::uint64_t> Table(1);
    std::vector<Reference<NumeratorInt, std::uint64_t>> Want(2);
    // States near the ends and spread over the whole range.
    const NumeratorInt Spread = Round % 2 == 0 ? Modulus : std::min<NumeratorInt>(Modulus, 500);
    const auto States = static_cast<std::int32_t>(1 + Random() % 300);
    for (std::int32_t I = 0; I < States + 2; ++I) {
      const std::size_t Sum = Random() % 2;
      const NumeratorInt Numerator =
          I == 0   ? 0
          : I == 1 ? Modulus - 1
                   : static_cast<NumeratorInt>((Round % 4 < 2 ? 0 : Modulus - Spread) +
                                               static_cast<NumeratorInt>(Random()) % Spread);
      const std::uint64_t Value = 1 + Random() % 1000;
      Table.Add(Sum, Numerator, Value);
      Want[Sum][Numerator] += Value;
    }
    const NumeratorInt Step = Round % 5 == 0   ? 1
                              : Round % 5 == 1 ? Modulus - 1
                                               : 1 + static_cast<NumeratorInt>(Random()) %
                                                         static_cast<NumeratorInt>(Modulus - 1);
    Table.AddShiftedModulo(0, 1, Step, Modulus);
    for (const auto& [Numerator, Value] : Want[0])
      Want[1][Numerator >= Modulus - Step ? static_cast<NumeratorInt>(Numerator - (Modulus - Step))
                                          : static_cast<NumeratorInt>(Numerator + Step)] += Value;
    ASSERT_EQ(Held(Table, 1), Want[1]) << Round;
    ASSERT_EQ(Held(Table, 0), Want[0]) << Round;
  }
}

TEST(StateTable, AShiftModuloAScaleWrapsThePassingStatesToTheFront) {
  ExpectTheModuloShiftOfAnOrderedMap<std::uint64_t>(2);
  ExpectTheModuloShiftOfAnOrderedMap<std::uint64_t>(373248);
  ExpectTheModuloShiftOfAnOrderedMap<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
  ExpectTheModuloShiftOfAnOrderedMap<UInt128>(UInt128{1} << 100);
  ExpectTheModuloShiftOfAnOrderedMap<UInt128>(~UInt128{0});
}

TEST(StateTable, TheLargestNumeratorsAndCountsAreKept) {
  const UInt128 Largest = ~UInt128{0} - 1;
  StateTable<UInt128, UInt128> Table(2);
  Table.Add(2, Largest - 1, ~UInt128{0});
  Table.Add(2, 0, ~UInt128{0});
  Table.Add(2, Largest - 1, 0);
  const auto Held128 = Held(Table, 2);
  ASSERT_EQ(Held128.size(), 2u);
  EXPECT_TRUE(Held128.begin()->second == ~UInt128{0});
  EXPECT_TRUE(Held128.rbegin()->first == Largest - 1);
  EXPECT_TRUE(Held128.rbegin()->second == ~UInt128{0});
}

TEST(StateTable, ACountThatOutgrowsItsTypeRaisesAndLeavesTheTableWhole) {
  StateTable<std::uint64_t, std::uint8_t> Table(3);
  Table.Add(0, 7, 200);
  Table.Add(3, 17, 100);
  Table.Add(3, 9, 1);
  EXPECT_THROW(Table.AddShifted(0, 3, 10, 100), CountOverflow);
  EXPECT_EQ(Held(Table, 3), (Reference<std::uint64_t, std::uint8_t>{{9, 1}, {17, 100}}));
  EXPECT_THROW(Table.Add(3, 17, 156), CountOverflow);
  Table.Add(3, 17, 155);
  EXPECT_EQ(Held(Table, 3), (Reference<std::uint64_t, std::uint8_t>{{9, 1}, {17, 255}}));
}

TEST(StateTable, TheMeterCountsTheCodedBytes) {
  StateTable<std::uint64_t, std::uint64_t> Table(1);
  EXPECT_EQ(Table.Bytes().Bytes(), 0);
  // Gaps of 1 and counts of 1: two bytes a state, the first numerator 300
  // taking two.
  for (std::uint64_t N = 300; N < 400; ++N)
    Table.Add(1, N, 1);
  EXPECT_EQ(Table.CodedStates(1).Bytes, 201u);
  EXPECT_EQ(Table.Bytes().Bytes(), 201);
  Table.Rebuild(1, [](std::uint64_t) { return decltype(Table)::Dropped; });
  EXPECT_TRUE(Table.IsEmpty(1));
  EXPECT_EQ(Table.Bytes().Bytes(), 0);
  EXPECT_GE(Table.PeakBytes(), 201);
}

} // namespace
} // namespace quorvel::detail::sequence
