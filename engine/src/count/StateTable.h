// The store: the table of states of one run for a largest sum, one map per
// sum of parts from an exact reciprocal sum (a numerator over the current
// group's scale) to the number of ways of reaching it. The plan decides
// which parts go in and which states are dropped; this table only keeps
// the states and reports an overflow of their counts as CountOverflow.
//
// Every operation works on one sum (or one pair of sums) at a time, so that
// the members of a team may work on different sums at once.
#pragma once

#include "MemoryMeter.h"
#include "SequenceArithmetic.h"
#include "StateMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

template <typename NumeratorInt, typename Count> class StateTable {
public:
  using Map = StateMap<NumeratorInt, Count>;

  // What a change of numerators returns for a state to drop.
  static constexpr NumeratorInt Dropped = Map::Empty;

  explicit StateTable(std::int32_t Highest) {
    Maps.reserve(static_cast<std::size_t>(Highest) + 1);
    for (std::int32_t S = 0; S <= Highest; ++S)
      Maps.emplace_back(&Meter);
  }

  // The number of sums, 0 .. the largest.
  std::size_t Sums() const { return Maps.size(); }
  bool IsEmpty(std::size_t Sum) const { return Maps[Sum].IsEmpty(); }

  void Add(std::size_t Sum, NumeratorInt Numerator, Count Value) {
    if (!Maps[Sum].Add(Numerator, Value))
      throw CountOverflow{};
  }

  // Visit(numerator, count) for every state of Sum, in no particular order.
  template <typename Visitor> void ForEach(std::size_t Sum, Visitor&& Visit) const {
    Maps[Sum].ForEach(Visit);
  }

  void Clear(std::size_t Sum) { Maps[Sum].Clear(); }

  // Adds to the states of To every state of From with Step added to its
  // numerator, leaving out those that pass Limit.
  void AddShifted(std::size_t From, std::size_t To, NumeratorInt Step, NumeratorInt Limit) {
    const Map& Source = Maps[From];
    Map& Target = Maps[To];
    bool Fits = true;
    Source.ForEach([&](NumeratorInt Numerator, Count Value) {
      const NumeratorInt Next = Numerator + Step;
      if (Next <= Limit)
        Fits &= Target.Add(Next, Value);
    });
    if (!Fits)
      throw CountOverflow{};
  }

  // Replaces the numerator of every state of Sum by Change(numerator), and
  // drops the states for which it gives Dropped.
  template <typename Changer> void Rebuild(std::size_t Sum, Changer&& Change) {
    Map& Old = Maps[Sum];
    if (Old.IsEmpty())
      return;
    Map Kept(&Meter);
    bool Fits = true;
    Old.ForEach([&](NumeratorInt Numerator, Count Value) {
      const NumeratorInt Changed = Change(Numerator);
      if (Changed != Dropped)
        Fits &= Kept.Add(Changed, Value);
    });
    if (!Fits)
      throw CountOverflow{};
    Old.Swap(Kept);
  }

  MemoryMeter& Bytes() { return Meter; }
  // The most the table held at once.
  std::int64_t PeakBytes() const { return Meter.HighestBytes(); }

private:
  MemoryMeter Meter;
  std::vector<Map> Maps;
};

} // namespace quorvel::detail::sequence
