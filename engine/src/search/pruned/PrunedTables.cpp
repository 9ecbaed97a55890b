// The tables of the pruned search, built once per run: see PrunedTables.h.
#include "PrunedTables.h"

#include "quorvel/IntegerRoutines.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel::detail {

namespace {

Factorisation Factorise(std::int32_t X) {
  Factorisation Result;
  ForEachPrimePower(X, [&Result](std::int32_t Prime, std::int32_t Exponent, std::int32_t Power) {
    Result.Item[static_cast<std::size_t>(Result.Count++)] = PrimePower{Prime, Exponent, Power};
  });
  return Result;
}

// How far rests are settled exactly. The table's partitions, and the time
// to build it, grow steeply with the bounds: from 3686 partitions for
// the smallest bounds to 683744 for the largest, which pay only where
// a run takes far longer than the table. (A slot holds a largest part in
// one byte, so the bounds stay below 256.)
std::int32_t ExactSumBoundFor(std::int32_t N) {
  return std::min(N, N < 150 ? 30 : N < 240 ? 50 : 60);
}
std::int32_t ExactPartBoundFor(std::int32_t N) {
  return std::min(N, N < 150 ? 10 : N < 240 ? 12 : 16);
}

} // namespace

PrunedTables::PrunedTables(const WalkGoal& Goal)
    : UnitKFirst(Goal.FirstUnitK), UnitKEvery(Goal.UnitKStep),
      PartFactors(static_cast<std::size_t>(Goal.N) + 1),
      InverseOffset(static_cast<std::size_t>(Goal.N) + 1),
      LeastSumOffset(static_cast<std::size_t>(Goal.N) + 1), PartitionsUpTo(Goal.N) {
  const std::int32_t N = Goal.N;
  const bool OddParts = Goal.OddParts;
  for (std::int32_t X = 2; X <= N; ++X)
    PartFactors[static_cast<std::size_t>(X)] = Factorise(X);
  for (std::int32_t P = 2; P <= N; ++P) {
    if (!IsPrime(static_cast<std::uint32_t>(P)))
      continue;
    const auto Up = static_cast<std::size_t>(P);
    InverseOffset[Up] = Inverses.size();
    Inverses.push_back(0);
    for (std::int32_t R = 1; R < P; ++R)
      Inverses.push_back(static_cast<std::uint16_t>(InverseModulo(R, P)));

    // Least sums for j <= 1 first (residue t costs t ones), then each j in
    // turn: adding copies of j steps around the single cycle t -> t + 1/j,
    // and one round from the residue 0, whose cost 0 is the least, relaxes
    // every residue.
    const std::int32_t MostJ = std::min(P - 1, N / P);
    LeastSumOffset[Up] = LeastSums.size();
    if (MostJ < 1)
      continue;
    // The fewest parts the same way, each j costing 1 instead of j.
    std::vector<std::uint16_t> Cost(Up);
    for (std::int32_t T = 0; T < P; ++T)
      Cost[static_cast<std::size_t>(T)] = static_cast<std::uint16_t>(T);
    std::vector<std::uint16_t> Fewest = Cost;
    LeastSums.insert(LeastSums.end(), Cost.begin(), Cost.end());
    LeastCounts.insert(LeastCounts.end(), Fewest.begin(), Fewest.end());
    for (std::int32_t J = 2; J <= MostJ; ++J) {
      // An odd part j p has j odd: an even j adds no choice to those
      // below it.
      if (OddParts && J % 2 == 0) {
        LeastSums.insert(LeastSums.end(), Cost.begin(), Cost.end());
        LeastCounts.insert(LeastCounts.end(), Fewest.begin(), Fewest.end());
        continue;
      }
      const std::int32_t Step = Inverse(P, J);
      std::int32_t T = 0;
      for (std::int32_t K = 0; K < P; ++K) {
        const std::int32_t Next = (T + Step) % P;
        const auto Via = static_cast<std::uint16_t>(Cost[static_cast<std::size_t>(T)] + J);
        auto& There = Cost[static_cast<std::size_t>(Next)];
        There = std::min(There, Via);
        const auto ViaOne = static_cast<std::uint16_t>(Fewest[static_cast<std::size_t>(T)] + 1);
        auto& FewestThere = Fewest[static_cast<std::size_t>(Next)];
        FewestThere = std::min(FewestThere, ViaOne);
        T = Next;
      }
      LeastSums.insert(LeastSums.end(), Cost.begin(), Cost.end());
      LeastCounts.insert(LeastCounts.end(), Fewest.begin(), Fewest.end());
    }
  }
  // L = 2^Twos * Odd; L/X = 2^(Twos - t) * (Odd / (X / 2^t)) for X with t
  // factors 2, the odd division done as a product with the inverse.
  std::int32_t Twos = 0;
  std::uint64_t Odd = 1;
  for (std::int32_t P = 2; P <= N; ++P) {
    if (!IsPrime(static_cast<std::uint32_t>(P)))
      continue;
    std::int32_t Power = P;
    std::int32_t Exponent = 1;
    while (Power <= N / P) {
      Power *= P;
      ++Exponent;
    }
    if (P == 2)
      Twos = Exponent;
    else
      Odd *= static_cast<std::uint64_t>(Power);
  }
  OneKey = Odd << Twos;
  OddOfL = Odd;
  TwosOfL = Twos;
  Logs.assign(static_cast<std::size_t>(N) + 1, 0.0);
  for (std::int32_t X = 1; X <= N; ++X)
    Logs[static_cast<std::size_t>(X)] = std::log(static_cast<double>(X));
  PartReciprocals.assign(static_cast<std::size_t>(N) + 1, 0.0);
  for (std::int32_t X = 1; X <= N; ++X)
    PartReciprocals[static_cast<std::size_t>(X)] = 1.0 / X;
  Keys.assign(static_cast<std::size_t>(N) + 1, 0);
  for (std::int32_t X = 1; X <= N; ++X) {
    const auto T = static_cast<std::int32_t>(__builtin_ctz(static_cast<unsigned>(X)));
    Keys[static_cast<std::size_t>(X)] = Odd * OddInverse(static_cast<std::uint64_t>(X) >> T)
                                        << (Twos - T);
  }
  // Odd parts a template argument, so that the window's question builds
  // its table with the loop it always had.
  if (OddParts)
    BuildExactSums<true>(ExactSumBoundFor(N), ExactPartBoundFor(N));
  else
    BuildExactSums<false>(ExactSumBoundFor(N), ExactPartBoundFor(N));
}

template <bool OddParts>
void PrunedTables::BuildExactSums(std::int32_t SumBound, std::int32_t PartBound) {
  const std::int32_t Bound = std::max(SumBound, PartBound);
  if (Bound < 2)
    return;
  ExactSumsUpTo = SumBound;
  ExactPartsUpTo = PartBound;
  const std::vector<std::uint64_t>& Share = Keys;
  std::vector<std::uint32_t> Noted;
  std::vector<std::uint32_t> FilterBits;

  // Every partition into parts of at least 2 whose reciprocals add up to
  // less than 1, with a sum up to SumBound or parts up to PartBound, as its
  // parts in descending order: each prefix is itself such a partition, with
  // the same largest part. For odd parts only odd parts of at least 3 are
  // taken, as only those can complete an odd rest. The sum is followed in
  // floating point only to stop early, with a margin that keeps every
  // partition whose exact sum is below 1. A partition whose largest part a
  // is within PartBound needs no bound on its sum: with reciprocals below 1
  // it has fewer than a parts, so its sum is below a^2.
  struct Level {
    std::int32_t Part;
    std::int32_t Sum;
    double Reciprocals;
    std::uint64_t Key;
  };
  std::vector<Level> Path;
  constexpr std::int32_t Step = OddParts ? 2 : 1;
  constexpr std::int32_t LeastPart = OddParts ? 3 : 2;
  const auto Fits = [](double Reciprocals, std::int32_t Part) {
    return Part >= LeastPart && Reciprocals + 1.0 / Part <= 1 + 1e-9;
  };
  for (std::int32_t First = LeastPart; First <= Bound; First += Step) {
    const std::int32_t MostSum = First <= PartBound ? First * First : SumBound;
    Path.assign(1, {First, First, 1.0 / First, Share[static_cast<std::size_t>(First)]});
    while (!Path.empty()) {
      const Level Top = Path.back();
      const std::uint64_t Hash = SlotHash(Top.Sum, Top.Key);
      Noted.push_back(TagOf(Hash) | static_cast<std::uint32_t>(First));
      FilterBits.push_back(static_cast<std::uint32_t>(Hash));
      // The next level starts at the largest part that fits; when none
      // does, the path steps back to the next smaller part of a level above.
      std::int32_t Next = std::min(Top.Part, MostSum - Top.Sum);
      if constexpr (OddParts)
        if (Next % 2 == 0)
          --Next;
      if (Fits(Top.Reciprocals, Next)) {
        Path.push_back({Next, Top.Sum + Next, Top.Reciprocals + 1.0 / Next,
                        Top.Key + Share[static_cast<std::size_t>(Next)]});
        continue;
      }
      while (!Path.empty()) {
        const std::int32_t Smaller = Path.back().Part - Step;
        Path.pop_back();
        if (Path.empty())
          break;
        const Level& Parent = Path.back();
        if (Fits(Parent.Reciprocals, Smaller)) {
          Path.push_back({Smaller, Parent.Sum + Smaller, Parent.Reciprocals + 1.0 / Smaller,
                          Parent.Key + Share[static_cast<std::size_t>(Smaller)]});
          break;
        }
      }
    }
  }
  FillExactSums(Noted, FilterBits);
}

// Open addressing at most two thirds full, in slots of 4 bytes (4 MB for
// the largest bounds). The entries go in in the order of their first slot,
// sorted by two passes of a radix sort, so that filling the table walks
// through it instead of jumping. The first slot is the tag's high bits, so
// the table has at most 2^24 slots; bounds that would need more go without
// it.
void PrunedTables::FillExactSums(std::vector<std::uint32_t>& Noted,
                                 std::vector<std::uint32_t>& FilterBits) {
  int Bits = 1;
  while ((std::size_t{1} << Bits) < Noted.size() + Noted.size() / 2)
    ++Bits;
  if (Bits > 24) {
    ExactSumsUpTo = 0;
    ExactPartsUpTo = 0;
    return;
  }
  // The filter has 4 bits for each slot of 32 bits, 2^(Bits + 2) bits, in
  // at least one word.
  FilterMask = (std::size_t{1} << (Bits + 2)) - 1;
  Filter.assign(std::max<std::size_t>(1, (FilterMask + 1) / 64), 0);
  for (const std::uint32_t Low : FilterBits)
    Filter[(Low & FilterMask) / 64] |= std::uint64_t{1} << (Low & FilterMask) % 64;
  // Released before the table and the sort need their room, for a lower
  // peak of memory.
  std::vector<std::uint32_t>().swap(FilterBits);
  ExactSums.assign(std::size_t{1} << Bits, 0);
  SlotShift = 32 - Bits;
  SlotMask = ExactSums.size() - 1;
  std::vector<std::uint32_t> Sorted(Noted.size());
  const int Low = Bits / 2;
  for (const int Shift : {SlotShift, SlotShift + Low}) {
    const int Width = Shift == SlotShift ? Low : Bits - Low;
    std::vector<std::size_t> Start((std::size_t{1} << Width) + 1, 0);
    const std::uint32_t Digit = (std::uint32_t{1} << Width) - 1;
    for (const std::uint32_t Entry : Noted)
      ++Start[static_cast<std::size_t>((Entry >> Shift) & Digit) + 1];
    for (std::size_t K = 1; K < Start.size(); ++K)
      Start[K] += Start[K - 1];
    for (const std::uint32_t Entry : Noted)
      Sorted[Start[static_cast<std::size_t>((Entry >> Shift) & Digit)]++] = Entry;
    Noted.swap(Sorted);
  }
  for (const std::uint32_t Noting : Noted) {
    const std::uint32_t Tag = Noting & ~0xFFu;
    for (std::size_t Slot = static_cast<std::size_t>(Tag >> SlotShift);;
         Slot = (Slot + 1) & SlotMask) {
      std::uint32_t& Entry = ExactSums[Slot];
      if (Entry == 0) {
        Entry = Noting;
        break;
      }
      if ((Entry & ~0xFFu) == Tag) {
        Entry = std::min(Entry, Noting);
        break;
      }
    }
  }
}

} // namespace quorvel::detail
