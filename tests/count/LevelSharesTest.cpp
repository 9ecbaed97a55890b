// A level's last parts share by share: the store's moves of states into
// shares and back against a plain ordered map, the sharing out by residue
// (a function of the residue alone, and balanced), and the early drop
// against a search of every multiset of the parts still to come.
#include "plan/LevelCut.h"
#include "store/StateTable.h"
#include "sweep/ResidueSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace quorvel::detail::sequence {
namespace {

template <typename NumeratorInt, typename Count>
std::map<NumeratorInt, Count> Held(const StateTable<NumeratorInt, Count>& Table, std::size_t Sum) {
  std::map<NumeratorInt, Count> States;
  Table.ForEach(Sum, [&](NumeratorInt Numerator, Count Value) {
    EXPECT_TRUE(States.empty() || States.rbegin()->first < Numerator);
    States[Numerator] = Value;
  });
  EXPECT_EQ(States.size(), Table.States(Sum));
  return States;
}

template <typename NumeratorInt> void ExpectSharesAndTheWayBack(NumeratorInt Base) {
  using Table = StateTable<NumeratorInt, std::uint64_t>;
  std::mt19937_64 Random(7);
  Table Main(2);
  std::vector<std::unique_ptr<Table>> Shares;
  std::vector<Table*> Into;
  for (std::size_t B = 0; B < 4; ++B) {
    Shares.push_back(std::make_unique<Table>(2, Main.Bytes()));
    Into.push_back(Shares.back().get());
  }
  std::map<NumeratorInt, std::uint64_t> Want;
  for (std::int32_t I = 0; I < 3000; ++I) {
    const auto Numerator = static_cast<NumeratorInt>(Base + Random() % 100000);
    const std::uint64_t Value = 1 + Random() % 1000;
    Main.Add(2, Numerator, Value);
    Want[Numerator] += Value;
  }
  Main.Add(1, Base, 5);
  // Residue 4 of 5 is dropped, the others go to their shares.
  const auto ShareOf = [](NumeratorInt N) { return static_cast<std::size_t>(N % 5); };
  Main.Distribute(2, Into.data(), 4, ShareOf);
  EXPECT_TRUE(Main.IsEmpty(2));
  std::int64_t Bytes = static_cast<std::int64_t>(Main.CodedStates(1).Bytes);
  for (std::size_t B = 0; B < 4; ++B) {
    std::map<NumeratorInt, std::uint64_t> Mine;
    for (const auto& [Numerator, Value] : Want)
      if (ShareOf(Numerator) == B)
        Mine[Numerator] = Value;
    EXPECT_EQ(Held(*Shares[B], 2), Mine) << B;
    Bytes += static_cast<std::int64_t>(Shares[B]->CodedStates(2).Bytes);
  }
  EXPECT_EQ(Main.Bytes().Bytes(), Bytes);

  // Back into the main table, where a state of share 0 meets one that is
  // already there.
  const NumeratorInt Meets = Held(*Shares[0], 2).begin()->first;
  Main.Add(2, Meets, 1);
  for (std::size_t B = 0; B < 4; ++B) {
    Main.TakeFrom(2, *Shares[B]);
    EXPECT_TRUE(Shares[B]->IsEmpty(2));
  }
  std::map<NumeratorInt, std::uint64_t> Kept;
  for (const auto& [Numerator, Value] : Want)
    if (ShareOf(Numerator) != 4)
      Kept[Numerator] = Value;
  Kept[Meets] += 1;
  EXPECT_EQ(Held(Main, 2), Kept);
  EXPECT_EQ(Main.Bytes().Bytes(),
            static_cast<std::int64_t>(Main.CodedStates(1).Bytes + Main.CodedStates(2).Bytes));
}

TEST(LevelShares, StatesGoToTheirSharesAndComeBackWhole) {
  ExpectSharesAndTheWayBack<std::uint64_t>(0);
  ExpectSharesAndTheWayBack<std::uint64_t>(~std::uint64_t{0} - 200000);
  ExpectSharesAndTheWayBack<UInt128>(~UInt128{0} - 200000);
}

template <typename NumeratorInt> void ExpectSharesByResidue(NumeratorInt Modulus) {
  std::mt19937_64 Random(11);
  ResidueSplit<NumeratorInt> Split;
  Split.Start(Modulus);
  // Residues 0 .. 39 of the modulus, residue r held by r + 1 states.
  std::map<std::uint64_t, std::uint64_t> Weights;
  typename ResidueSplit<NumeratorInt>::Census Seen;
  for (std::uint64_t R = 0; R < 40; ++R)
    for (std::uint64_t K = 0; K <= R; ++K) {
      const NumeratorInt N = static_cast<NumeratorInt>(Modulus * (Random() % 1000) + R);
      ++Seen[Split.Folded(N)];
      ++Weights[R];
    }
  Split.Add(Seen);
  // 820 states seen: at most 8 shares, and one for every 100.
  EXPECT_EQ(Split.Assign(8, 400), 2u);
  const std::size_t Shares = Split.Assign(8, 100);
  ASSERT_EQ(Shares, 8u);
  std::vector<std::uint64_t> Load(Shares, 0);
  for (const auto& [R, Weight] : Weights)
    Load[Split.ShareOf(static_cast<NumeratorInt>(R))] += Weight;
  // The largest first into the least: no share exceeds another by more
  // than the largest residue.
  const auto [Least, Most] = std::minmax_element(Load.begin(), Load.end());
  EXPECT_LE(*Most - *Least, 40u);
  // Seen or not, a numerator's share is its residue's.
  for (std::int32_t I = 0; I < 2000; ++I) {
    const auto N = static_cast<NumeratorInt>(Random());
    const std::size_t Share = Split.ShareOf(N);
    EXPECT_LT(Share, Shares);
    EXPECT_EQ(Split.ShareOf(static_cast<NumeratorInt>(N % Modulus + Modulus * (Random() % 99))),
              Share);
  }
}

TEST(LevelShares, AShareIsAFunctionOfTheResidueAndTheSharesAreBalanced) {
  ExpectSharesByResidue<std::uint64_t>(9240);
  ExpectSharesByResidue<UInt128>(static_cast<UInt128>(9240) << 70);
}

// Whether some multiset (set, when strict) of Parts[First..] with sum at
// most Free brings Numerator to a multiple of Power.
bool SomeSetCancels(const LevelInWidth<std::uint64_t>& Level, std::size_t J, std::uint64_t Residue,
                    std::int64_t Free, std::uint64_t Power, bool Strict) {
  if (Residue % Power == 0)
    return true;
  if (J == Level.Parts.size())
    return false;
  const std::int64_t Part = Level.Parts[J];
  for (std::int64_t Copies = 0; Copies * Part <= Free && (!Strict || Copies <= 1); ++Copies)
    if (SomeSetCancels(Level, J + 1,
                       (Residue + static_cast<std::uint64_t>(Copies) * Level.Increments[J]) % Power,
                       Free - Copies * Part, Power, Strict))
      return true;
  return false;
}

// A group of Prime over the scale Prime^2 * Cofactor, its level of Prime^E
// with the parts Prime^E * u for the given u.
void ExpectTheCutOfASearch(std::int32_t Prime, std::uint64_t Cofactor, std::int32_t Exponent,
                           const std::vector<std::int32_t>& Cofactors) {
  GroupInWidth<std::uint64_t> Group;
  Group.Prime = Prime;
  const auto P = static_cast<std::uint64_t>(Prime);
  Group.Scale = P * P * Cofactor;
  PrimeTest<std::uint64_t> Own;
  Own.Prime = Prime;
  Own.Exponent = 2;
  Group.Primes.push_back(Own);
  Group.OwnPrime = 0;
  LevelInWidth<std::uint64_t> Level;
  Level.Exponent = Exponent;
  const std::int32_t PowerOfLevel = Exponent == 2 ? Prime * Prime : Prime;
  for (const std::int32_t U : Cofactors) {
    Level.Parts.push_back(PowerOfLevel * U);
    Level.Increments.push_back(Group.Scale / static_cast<std::uint64_t>(PowerOfLevel * U));
  }
  // Kept at the level's end: p^(2 - e + 1) divides the numerator.
  const std::uint64_t Kept = Exponent == 2 ? P : P * P;
  std::mt19937_64 Random(static_cast<std::uint64_t>(Prime));
  std::int32_t Cut = 0;
  std::int32_t Left = 0;
  for (const bool Strict : {false, true})
    for (std::size_t First = 0; First < Level.Parts.size(); First += 2) {
      const LevelCut<std::uint64_t> Early(Group, Level, First, Strict);
      ASSERT_TRUE(Early.IsActive());
      for (std::int32_t I = 0; I < 300; ++I) {
        // Numerators of every valuation up to the scale's.
        const std::uint64_t N = (Random() % 100000) * (I % 3 == 0 ? 1 : I % 3 == 1 ? P : P * P);
        const auto Free = static_cast<std::int64_t>(Random() % 120);
        const bool Expected = SomeSetCancels(Level, First, N % Kept, Free, Kept, Strict);
        ASSERT_EQ(Early.Keeps(N, Free), Expected)
            << "p " << Prime << " e " << Exponent << " first " << First << " numerator " << N
            << " free " << Free << (Strict ? " strict" : "");
        (Expected ? Left : Cut) += 1;
      }
    }
  // Both answers occur, so neither is given for every state.
  EXPECT_GT(Cut, 100);
  EXPECT_GT(Left, 100);
}

TEST(LevelShares, TheEarlyDropKeepsExactlyTheStatesThatSomePartsCanStillCancel) {
  ExpectTheCutOfASearch(5, 72, 1, {12, 9, 8, 6, 4, 3, 2, 1});
  ExpectTheCutOfASearch(5, 72, 2, {4, 3, 2, 1});
  ExpectTheCutOfASearch(7, 60, 1, {12, 10, 6, 5, 4, 3, 2, 1});
  ExpectTheCutOfASearch(13, 12, 1, {6, 4, 3, 2, 1});
}

} // namespace
} // namespace quorvel::detail::sequence
