// The tables a pruned search for one n builds before it starts: the
// factorisation of every part, inverses modulo each prime, the least part
// sums of the large-prime cut, the keys of the reciprocals, the table of
// small rests settled exactly, and the counts P(s, k).
#pragma once

#include "PrunedFraction.h"

#include "../WalkGoal.h"

#include "quorvel/IntegerRoutines.h"
#include "quorvel/search/PartitionCounts.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel::detail {

// Everything a search for n looks up: the factorisation of every
// possible part, inverses modulo each prime, the least part sums for the
// large-prime cut, the keys of the reciprocals, the table of small rests
// settled exactly, and the counts P(s, k).
class PrunedTables {
public:
  // For the goal's n; with its odd rule every part of the search is odd,
  // and the tables that bound what later parts can do take odd parts alone.
  explicit PrunedTables(const WalkGoal& Goal);

  const Factorisation& FactorsOf(std::int32_t X) const {
    return PartFactors[static_cast<std::size_t>(X)];
  }
  std::int32_t Inverse(std::int32_t Prime, std::int32_t Residue) const {
    return Inverses[InverseOffset[static_cast<std::size_t>(Prime)] +
                    static_cast<std::size_t>(Residue)];
  }
  // The least sum of j (1 <= j <= MostJ < Prime, repeats allowed; odd j
  // only for odd parts) over a choice whose sum of inverses of j is Residue
  // modulo Prime.
  std::int32_t LeastSum(std::int32_t Prime, std::int32_t MostJ, std::int32_t Residue) const {
    return LeastSums[LeastSumOffset[static_cast<std::size_t>(Prime)] +
                     static_cast<std::size_t>(MostJ - 1) * static_cast<std::size_t>(Prime) +
                     static_cast<std::size_t>(Residue)];
  }
  // The fewest j over such a choice.
  std::int32_t LeastCount(std::int32_t Prime, std::int32_t MostJ, std::int32_t Residue) const {
    return LeastCounts[LeastSumOffset[static_cast<std::size_t>(Prime)] +
                       static_cast<std::size_t>(MostJ - 1) * static_cast<std::size_t>(Prime) +
                       static_cast<std::size_t>(Residue)];
  }
  const PartitionCounts& Counts() const { return PartitionsUpTo; }
  // The k a unit target 1/k can take: FirstUnitK, FirstUnitK + UnitKStep,
  // and so on; every k unless a rule of the question narrows them.
  std::int32_t FirstUnitK() const { return UnitKFirst; }
  std::int32_t UnitKStep() const { return UnitKEvery; }
  // ln X for 1 <= X <= n.
  double LogOf(std::int32_t X) const { return Logs[static_cast<std::size_t>(X)]; }
  // 1.0 / X for 1 <= X <= n, rounded as the division rounds it.
  double ReciprocalOf(std::int32_t X) const { return PartReciprocals[static_cast<std::size_t>(X)]; }

  // The keys of 1 and of 1/X (see ReciprocalRest).
  std::uint64_t KeyOfOne() const { return OneKey; }
  std::uint64_t KeyOf(std::int32_t X) const { return Keys[static_cast<std::size_t>(X)]; }
  // The key of 1/B for any B that divides L, such as a target's
  // denominator whose prime powers are all at most n.
  std::uint64_t KeyOfReciprocal(std::uint64_t B) const {
    const int T = __builtin_ctzll(B);
    return OddOfL * OddInverse(B >> T) << (TwosOfL - T);
  }

  // Rests of sum up to ExactSumsUpTo, and rests whose parts are at most
  // ExactPartsUpTo, are settled exactly, by the table of the reciprocal
  // sums their partitions reach (the bounds grow with n, and never exceed
  // it: see ExactSumBoundFor). The table holds every partition into parts
  // of at least 2 with reciprocal sum below 1 whose sum or largest part is
  // within those bounds (a largest part a leaves room for fewer than a
  // parts, so they are finitely many), as its sum and the key of its
  // reciprocal sum with the least largest part among the partitions that
  // share both. A completion of a rest R' < 1 is such a partition (it has
  // no part 1) of sum S', key that of R' and largest part at most A'; the
  // rest is cut only when the table has no entry for S' and that key, or
  // its part exceeds A'.
  bool SettledExactly(std::int32_t S, std::int32_t A) const {
    return S <= ExactSumsUpTo || A <= ExactPartsUpTo;
  }
  // Asks the memory for the entry LeastLargestPart(S, Scaled) will read, so
  // that the work before it hides the wait.
  void Prefetch(std::int32_t S, std::uint64_t Scaled) const {
    const std::uint64_t Hash = SlotHash(S, Scaled);
    __builtin_prefetch(&Filter[FilterBit(Hash) / 64]);
    __builtin_prefetch(&ExactSums[static_cast<std::size_t>(TagOf(Hash) >> SlotShift)]);
  }
  // The least largest part over the partitions of S into parts of at least
  // 2 whose reciprocal sum, below 1, has the key Scaled, for a rest that is
  // SettledExactly; above every part when there is none. Sums whose keys
  // meet in the table share the least of their parts, which can only let a
  // hopeless rest through, never cut one that has a completion.
  std::int32_t LeastLargestPart(std::int32_t S, std::uint64_t Scaled) const {
    const std::uint64_t Hash = SlotHash(S, Scaled);
    const std::size_t Bit = FilterBit(Hash);
    if ((Filter[Bit / 64] >> (Bit % 64) & 1) == 0)
      return std::numeric_limits<std::int32_t>::max();
    const std::uint32_t Tag = TagOf(Hash);
    for (std::size_t Slot = static_cast<std::size_t>(Tag >> SlotShift);;
         Slot = (Slot + 1) & SlotMask) {
      const std::uint32_t Entry = ExactSums[Slot];
      if (Entry == 0)
        return std::numeric_limits<std::int32_t>::max();
      if ((Entry & ~0xFFu) == Tag)
        return static_cast<std::int32_t>(Entry & 0xFF);
    }
  }

private:
  static std::uint64_t SlotHash(std::int32_t S, std::uint64_t Scaled) {
    std::uint64_t Z = Scaled + static_cast<std::uint64_t>(S) * 0x9E3779B97F4A7C15u;
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9u;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBu;
    return Z ^ (Z >> 31);
  }
  // The low byte of an entry holds its least largest part, the rest is the
  // tag, the hash's high bits; 0 marks a free slot, so a tag of 0 is moved
  // to 0x100. The first slot tried is the tag's high bits, so keys with
  // the same tag try the same slots and share one entry with the least of
  // their parts: a key that was noted finds an entry whose part is at most
  // its own.
  // A bit for each key noted, from the hash's low bits: most keys of
  // hopeless rests find theirs clear in this eighth of the table's size,
  // which stays in a core's cache, and go without reading the table.
  std::size_t FilterBit(std::uint64_t Hash) const {
    return static_cast<std::size_t>(Hash) & FilterMask;
  }
  static std::uint32_t TagOf(std::uint64_t Hash) {
    const std::uint32_t Tag = static_cast<std::uint32_t>(Hash >> 32) & ~0xFFu;
    return Tag == 0 ? 0x100 : Tag;
  }
  template <bool OddParts> void BuildExactSums(std::int32_t SumBound, std::int32_t PartBound);
  void FillExactSums(std::vector<std::uint32_t>& Noted, std::vector<std::uint32_t>& FilterBits);

  std::int32_t UnitKFirst = 1;
  std::int32_t UnitKEvery = 1;
  std::uint64_t OneKey = 0;
  // L = 2^TwosOfL * OddOfL, the odd part modulo 2^64.
  std::uint64_t OddOfL = 1;
  int TwosOfL = 0;
  std::vector<std::uint64_t> Keys;
  std::vector<double> Logs;
  std::vector<double> PartReciprocals;
  std::int32_t ExactSumsUpTo = 0;
  std::int32_t ExactPartsUpTo = 0;
  std::vector<std::uint32_t> ExactSums;
  int SlotShift = 31;
  std::size_t SlotMask = 0;
  std::vector<std::uint64_t> Filter;
  std::size_t FilterMask = 0;
  std::vector<Factorisation> PartFactors;
  std::vector<std::size_t> InverseOffset;
  std::vector<std::uint16_t> Inverses;
  std::vector<std::size_t> LeastSumOffset;
  std::vector<std::uint16_t> LeastSums;
  std::vector<std::uint16_t> LeastCounts;
  PartitionCounts PartitionsUpTo;
};

} // namespace quorvel::detail
