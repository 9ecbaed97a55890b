// Part of the plan applied to the store: the last parts of a level taken
// for one share of the states at a time, the states shared out by their
// numerators modulo Q, the gcd of the increments Scale/x of those parts.
//
// Why this is exact: each of those parts adds a multiple of Q to a
// numerator (for whole sums, whose numerators wrap, less the scale, which
// Q divides as well), so a state's numerator modulo Q never changes while
// they are added. Two states meet (and their counts are added) only when sum and
// numerator agree, hence only within one residue; the limit and the drop
// at the end of the level look at one state alone. So the states of each
// residue, taken through the parts and the drop on their own, end exactly
// as they would among all the others, and the union of what each residue
// leaves is what the whole level leaves. Any grouping of residues into
// shares is a function of the residue, so it is exact as well.
//
// What it saves: the states pile up most in a level's last parts (the
// smallest parts come last, and each adds the most copies: in the group of
// 13 at n = 1000, 13 MB of states before its last ten parts, 153 MB after
// them); with the shares taken one after the other, a batch holds the
// states the earlier parts left for every share, but the pile-up of one
// share only. The residues do not pile up alike (there, the largest share
// of 64 held 36 MB), so the shares are balanced by what the residues hold
// before, and the peak is that of the heaviest residue: the states of every
// class at once peaked at 75 MB instead of 185 MB at n = 1000, 181 MB at
// 1200 and 779 MB at 1500.
#pragma once

#include "plan/PlanInWidth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvel::detail::sequence {

template <typename NumeratorInt> class ResidueSplit {
public:
  // The gcd of the increments of the parts of Level from First on.
  static NumeratorInt ModulusFrom(const LevelInWidth<NumeratorInt>& Level, std::size_t First) {
    NumeratorInt Q = 0;
    for (std::size_t I = First; I < Level.Parts.size(); ++I)
      Q = GcdOf<NumeratorInt>(Q, Level.Increments[I]);
    return Q;
  }

  // Starts the count of the residues modulo Q.
  void Start(NumeratorInt TheModulus) {
    Modulus = TheModulus;
    Seen.clear();
    Keys.clear();
    Shares.clear();
    ShareCount = 1;
  }

  // The residue of Numerator, folded to 64 bits: any function of the
  // residue is as good as the residue itself for sharing out.
  std::uint64_t Folded(NumeratorInt Numerator) const {
    const NumeratorInt R = Numerator % Modulus;
    if constexpr (sizeof(NumeratorInt) > 8)
      return static_cast<std::uint64_t>(R) ^ static_cast<std::uint64_t>(R >> 64);
    else
      return static_cast<std::uint64_t>(R);
  }

  // What one member saw: how many states of each residue, from a sample.
  using Census = std::unordered_map<std::uint64_t, std::uint64_t>;
  void Add(const Census& Mine) {
    const std::lock_guard Lock(Mutex);
    for (const auto& [Residue, States] : Mine)
      Seen[Residue] += States;
  }

  // Shares the residues seen out among at most MaxShares shares, and at
  // most one for every PerShare states seen but at least a multiple of
  // Dealt (the processes the shares are dealt to in turn, 1 alone) where
  // enough residues were seen, the largest residue first into the share
  // that holds least; residues not seen go by their hash. Returns the
  // number of shares.
  std::size_t Assign(std::size_t MaxShares, std::uint64_t PerShare, std::size_t Dealt = 1) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> BySize(Seen.begin(), Seen.end());
    std::sort(BySize.begin(), BySize.end(),
              [](const auto& A, const auto& B) { return A.second > B.second; });
    std::uint64_t Total = 0;
    for (const auto& Entry : BySize)
      Total += Entry.second;
    std::size_t Room =
        std::clamp<std::size_t>(static_cast<std::size_t>(Total / PerShare), 1, MaxShares);
    // Shares as many times over as there are processes, so that the
    // balanced shares add up to balanced processes.
    if (Dealt > 1 && Dealt <= MaxShares)
      Room = std::min((Room + Dealt - 1) / Dealt * Dealt, MaxShares / Dealt * Dealt);
    ShareCount = std::min(BySize.size(), Room);
    if (ShareCount == 0)
      ShareCount = 1;
    if (ShareCount == 1)
      return 1;
    std::vector<std::uint64_t> Load(ShareCount, 0);
    std::size_t Slots = 16;
    while (Slots < 2 * BySize.size())
      Slots *= 2;
    Keys.assign(Slots, 0);
    Shares.assign(Slots, Empty);
    for (const auto& [Residue, States] : BySize) {
      const auto Least =
          static_cast<std::size_t>(std::min_element(Load.begin(), Load.end()) - Load.begin());
      Load[Least] += States;
      std::size_t At = Mix(Residue) & (Slots - 1);
      while (Shares[At] != Empty)
        At = (At + 1) & (Slots - 1);
      Keys[At] = Residue;
      Shares[At] = static_cast<std::uint8_t>(Least);
    }
    return ShareCount;
  }

  // The share of a state by its numerator.
  std::size_t ShareOf(NumeratorInt Numerator) const {
    const std::uint64_t Residue = Folded(Numerator);
    const std::uint64_t Hash = Mix(Residue);
    const std::size_t Mask = Keys.size() - 1;
    for (std::size_t At = Hash & Mask;; At = (At + 1) & Mask) {
      if (Shares[At] == Empty)
        return static_cast<std::size_t>((Hash >> 32) % ShareCount);
      if (Keys[At] == Residue)
        return Shares[At];
    }
  }

private:
  static constexpr std::uint8_t Empty = 0xFF;

  static std::uint64_t Mix(std::uint64_t X) {
    X ^= X >> 31;
    X *= 0x9E3779B97F4A7C15ULL;
    X ^= X >> 29;
    return X;
  }

  NumeratorInt Modulus = 1;
  std::mutex Mutex;
  Census Seen;
  std::vector<std::uint64_t> Keys;
  std::vector<std::uint8_t> Shares;
  std::size_t ShareCount = 1;
};

} // namespace quorvel::detail::sequence
