// The table of states of one run for a largest sum: a map per sum from the
// exact reciprocal sum to the number of ways of reaching it, taken through
// the groups of the plan class by class.
//
// Every part of the group of p is a multiple of p, so while that group is
// processed a state's sum never changes modulo p: the states split into p
// classes (sum = c mod p) that never meet inside the group, and since a
// class keeps its sums, the survivors of a class after the group's drop
// stay where they are, apart from the other classes. A run takes the
// classes of a group one batch at a time, as many at once as its budget
// leaves room for: the peak of a group, the states that still have p in
// their denominator before the drop, is then that of a batch instead of the
// whole group. The threads share the units of each pass of a batch: adding
// a part x moves states from sum s to s + x only, so the sums of a class
// fall into x/p chains that never meet, and a drop works on each sum alone.
#pragma once

#include "SequenceArithmetic.h"
#include "SequencePlan.h"
#include "SequenceStateMap.h"
#include "SmoothCompletions.h"
#include "ThreadTeam.h"

#include "quorvel/count/StateExchange.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <malloc.h>

namespace quorvel::detail::sequence {

// How many classes of sums a run holds at once: ClassesAtOnce when it is
// set (for tests), else as many as StateBytes leaves room for, else all.
struct ClassBudget {
  std::int64_t StateBytes = 0;
  std::size_t ClassesAtOnce = 0;
  // What one class is expected to add, until a class of the group shows it.
  std::int64_t ClassEstimate = 0;
};

// The table of states of one run, a map per sum, worked on by a team: every
// member calls the same functions in the same order. Adding a part x moves
// states from sum s to s + x only, so the sums fall into x chains (s mod x)
// that never meet, and each chain is one unit of work; a drop works on one
// sum at a time.
template <typename NumeratorInt, typename Count> class StateRun {
public:
  using Map = StateMap<NumeratorInt, Count>;

  // GroupsDone counts the groups done, for the progress report.
  StateRun(const PlanInWidth<NumeratorInt>& ThePlanned, bool TheStrict, std::int32_t TheHighest,
           std::atomic<std::size_t>& TheGroupsDone, const ClassBudget& TheBudget,
           StateExchange* TheExchange)
      : Planned(ThePlanned), Strict(TheStrict), Highest(TheHighest), GroupsDone(TheGroupsDone),
        Budget(TheBudget), Exchange(TheExchange), Everything{1, {0}} {
    Buckets.reserve(static_cast<std::size_t>(TheHighest) + 1);
    for (std::int32_t S = 0; S <= TheHighest; ++S)
      Buckets.emplace_back(&Meter);
  }

  // The most the tables held at once during the run.
  std::int64_t PeakBytes() const { return Meter.HighestBytes(); }
  // Sends every state to the process that owns its class of the group of
  // Prime, or with AllToFirst to process 0, and takes in the states sent
  // here. Only the leader calls it, between two passes, and every process
  // at the same point.
  void MoveToOwners(std::int32_t Prime, bool AllToFirst) {
    const std::int32_t Processes = Exchange->Processes();
    const std::int32_t Own = Exchange->Process();
    std::vector<std::vector<std::uint64_t>> Outgoing(static_cast<std::size_t>(Processes));
    for (std::size_t S = 0; S < Buckets.size(); ++S) {
      const std::int32_t Owner =
          AllToFirst ? 0
                     : OwnerOfClass(static_cast<std::int32_t>(S % static_cast<std::size_t>(Prime)),
                                    Processes);
      if (Owner == Own || Buckets[S].IsEmpty())
        continue;
      std::vector<std::uint64_t>& Words = Outgoing[static_cast<std::size_t>(Owner)];
      Buckets[S].ForEach([&](NumeratorInt Numerator, Count Value) {
        Words.push_back(S);
        PutWords(Words, Numerator);
        PutWords(Words, Value);
      });
      Buckets[S].Clear();
    }
    const std::vector<std::uint64_t> Incoming = Exchange->Exchange(Outgoing);
    for (std::size_t At = 0; At < Incoming.size();) {
      const auto Sum = static_cast<std::size_t>(Incoming[At++]);
      const auto Numerator = TakeWords<NumeratorInt>(Incoming, At);
      const auto Value = TakeWords<Count>(Incoming, At);
      if (Sum >= Buckets.size() || !Buckets[Sum].Add(Numerator, Value))
        throw CountOverflow{};
    }
  }

  // The most that the states of one class added to the tables.
  std::int64_t ClassBytes() const { return LargestClassBytes; }

  void AddState(std::int32_t Sum, NumeratorInt Numerator, Count Value) {
    if (!Buckets[static_cast<std::size_t>(Sum)].Add(Numerator, Value))
      throw CountOverflow{};
  }

  // Runs the groups First .. Last - 1, each class by class; false when the
  // team stops. The leader, one member, chooses the classes of each batch.
  bool RunGroups(std::size_t First, std::size_t Last, ThreadTeam& Members, bool Leader) {
    for (std::size_t G = First; G < Last; ++G) {
      const GroupInWidth<NumeratorInt>& Group = Planned.Groups[G];
      if (Leader)
        Guarded(Members, [&] {
          if (Exchange != nullptr)
            MoveToOwners(Group.Prime, false);
          PlanClasses(Group.Prime);
        });
      for (;;) {
        if (Leader)
          Guarded(Members, [&] { ChooseBatch(Group.Prime); });
        if (!Members.EndPass())
          return false;
        if (Batch.Residues.empty()) {
          // The leader changes Batch for the next group only once every
          // member has seen that this one is done.
          if (!Members.EndPass())
            return false;
          break;
        }
        for (std::size_t L = 0; L < Group.Levels.size(); ++L) {
          const LevelInWidth<NumeratorInt>& Level = Group.Levels[L];
          for (std::size_t I = 0; I < Level.Parts.size(); ++I) {
            Guarded(Members, [&] {
              AddPart(Group.Scale, Level.Parts[I], Level.Increments[I], Batch, Members);
            });
            if (!Members.EndPass())
              return false;
          }
          const bool LastLevel = L + 1 == Group.Levels.size();
          Guarded(Members, [&] {
            Rebuild(Batch, Members, [&](std::int64_t Free, NumeratorInt Numerator) {
              if (!Viable(Group, Level.Exponent, Numerator, Free))
                return Map::Empty;
              return LastLevel ? Numerator / Group.NextDivisor * Group.NextMultiplier : Numerator;
            });
          });
          if (!Members.EndPass())
            return false;
        }
        if (Leader)
          LearnFromBatch();
      }
      GroupsDone.store(G + 1, std::memory_order_relaxed);
    }
    return true;
  }

  // Adds every state's completions from the 3-smooth table to Totals[n -
  // Lowest] for n = Lowest .. Highest, this member's share of the states.
  template <typename Cell>
  void Complete(const SmoothTable<Cell>& Table, std::int32_t Lowest, std::vector<UInt128>& Totals,
                ThreadTeam& Members) {
    const NumeratorInt Scale = Planned.SmoothScale;
    Guarded(Members, [&] {
      for (std::size_t S = Members.Take(); S < Buckets.size() && !Members.Stopping();
           S = Members.Take()) {
        const auto Sum = static_cast<std::int32_t>(S);
        const std::int32_t From = std::max(Lowest, Sum);
        bool Overflow = false;
        Buckets[S].ForEach([&](NumeratorInt Numerator, Count Value) {
          const Cell* Row = Table.Row(static_cast<std::size_t>(Scale - Numerator));
          for (std::int32_t N = From; N <= Highest; ++N) {
            const Cell Ways = Row[N - Sum];
            if (Ways == 0)
              continue;
            UInt128 Product = 0;
            Overflow |= __builtin_mul_overflow(static_cast<UInt128>(Value),
                                               static_cast<UInt128>(Ways), &Product);
            Overflow |=
                __builtin_add_overflow(Totals[static_cast<std::size_t>(N - Lowest)], Product,
                                       &Totals[static_cast<std::size_t>(N - Lowest)]);
          }
        });
        if (Overflow)
          throw CountOverflow{};
      }
    });
  }

private:
  template <typename Int> static constexpr std::size_t WordsOf = (sizeof(Int) + 7) / 8;

  template <typename Int> static void PutWords(std::vector<std::uint64_t>& Words, Int Value) {
    for (std::size_t I = 0; I < WordsOf<Int>; ++I) {
      Words.push_back(static_cast<std::uint64_t>(Value));
      if constexpr (sizeof(Int) > 8)
        Value >>= 64;
    }
  }

  template <typename Int>
  static Int TakeWords(const std::vector<std::uint64_t>& Words, std::size_t& At) {
    Int Value = 0;
    for (std::size_t I = 0; I < WordsOf<Int>; ++I) {
      if (At >= Words.size())
        throw CountOverflow{};
      if constexpr (sizeof(Int) > 8)
        Value |= static_cast<Int>(Words[At]) << (64 * I);
      else
        Value = static_cast<Int>(Words[At]);
      ++At;
    }
    return Value;
  }

  // Runs Work, handing whatever it throws to the team instead of leaving
  // the pass: every member must reach the end of every pass.
  template <typename Body> static void Guarded(ThreadTeam& Members, Body&& Work) {
    try {
      Work();
    } catch (...) {
      Members.Fail(std::current_exception());
    }
  }

  // Sums modulo Modulus in Residues: the classes of one batch.
  struct ClassSet {
    std::int32_t Modulus = 1;
    std::vector<std::int32_t> Residues;

    // The Unit-th of the sums below End that lie in these classes, in
    // steps of Modulus, the classes taking turns; End when there is none.
    std::size_t Member(std::size_t Unit, std::size_t Rounds, std::size_t End) const {
      const std::size_t K = Residues.size();
      if (Unit >= K * Rounds)
        return End;
      const std::size_t At = static_cast<std::size_t>(Residues[Unit % K]) +
                             Unit / K * static_cast<std::size_t>(Modulus);
      return std::min(At, End);
    }
  };

  // The classes of the group's prime that hold states, largest sums first
  // (the heaviest classes go first, while the least is known about them).
  void PlanClasses(std::int32_t Prime) {
    Pending.clear();
    PerClassBytes = 0;
    std::vector<char> Held(static_cast<std::size_t>(Prime), 0);
    for (std::size_t S = 0; S < Buckets.size(); ++S)
      if (!Buckets[S].IsEmpty())
        Held[S % static_cast<std::size_t>(Prime)] = 1;
    for (std::int32_t C = 0; C < Prime; ++C)
      if (Held[static_cast<std::size_t>(C)])
        Pending.push_back(C);
  }

  // Every pending class at once without a budget; with one, a single class
  // first, then as many as the most that one class of this group took
  // leaves room for.
  void ChooseBatch(std::int32_t Prime) {
    Batch.Modulus = Prime;
    Batch.Residues.clear();
    std::size_t Take = Pending.size();
    if (Budget.ClassesAtOnce > 0) {
      Take = std::min(Take, Budget.ClassesAtOnce);
    } else if (Budget.StateBytes > 0 && Take > 0) {
      const std::int64_t Room = Budget.StateBytes - Meter.Bytes();
      // A map doubles as it grows, and the next classes may be larger.
      const std::int64_t Known = PerClassBytes > 0 ? PerClassBytes : Budget.ClassEstimate;
      const std::int64_t Each = Known + Known / 4;
      const std::int64_t Fits = Each > 0 ? Room / Each : 1;
      Take = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(Fits, 1)), 1,
                                     Take);
    }
    for (std::size_t I = 0; I < Take; ++I) {
      Batch.Residues.push_back(Pending.back());
      Pending.pop_back();
    }
    BatchStartBytes = Meter.Bytes();
    Meter.Restart();
  }

  void LearnFromBatch() {
    if (Batch.Residues.empty())
      return;
    // The allocator keeps the freed tables of the batch in its arenas
    // (about 1 GB more at n = 1000) unless told to give them back.
    malloc_trim(0);
    const std::int64_t Grown = Meter.PeakBytes() - BatchStartBytes;
    PerClassBytes =
        std::max(PerClassBytes, Grown / static_cast<std::int64_t>(Batch.Residues.size()));
    LargestClassBytes = std::max(LargestClassBytes, PerClassBytes);
  }

  // One more kind of part, for the sums of Classes: any number of copies,
  // or at most one when strict. Part is a multiple of Classes.Modulus.
  void AddPart(NumeratorInt Scale, std::int32_t Part, NumeratorInt Step, const ClassSet& Classes,
               ThreadTeam& Members) {
    const std::int32_t Last = Highest - Part;
    if (Last < 0)
      return;
    const auto Chains = static_cast<std::size_t>(std::min(Part, Last + 1));
    const auto Rounds = static_cast<std::size_t>(Part / Classes.Modulus);
    for (std::size_t Unit = Members.Take(); !Members.Stopping(); Unit = Members.Take()) {
      const std::size_t Chain = Classes.Member(Unit, Rounds, Chains);
      if (Chain >= Chains) {
        if (Unit >= Classes.Residues.size() * Rounds)
          break;
        continue;
      }
      const auto Start = static_cast<std::int32_t>(Chain);
      const std::int32_t Length = (Last - Start) / Part + 1;
      for (std::int32_t I = 0; I < Length; ++I) {
        // Upwards a state meets its own new copies again; downwards not.
        const std::int32_t S = Start + (Strict ? Length - 1 - I : I) * Part;
        const Map& From = Buckets[static_cast<std::size_t>(S)];
        if (From.IsEmpty())
          continue;
        if (Members.Stopping())
          return;
        Map& To = Buckets[static_cast<std::size_t>(S + Part)];
        bool Fits = true;
        From.ForEach([&](NumeratorInt Numerator, Count Value) {
          const NumeratorInt Next = Numerator + Step;
          if (Next <= Scale)
            Fits &= To.Add(Next, Value);
        });
        if (!Fits)
          throw CountOverflow{};
      }
    }
  }

  // Replaces the numerator of every state of Classes by Change(free sum,
  // numerator), and drops the states for which it gives Map::Empty.
  template <typename Changer>
  void Rebuild(const ClassSet& Classes, ThreadTeam& Members, Changer&& Change) {
    RebuildWithSum(Classes, Members, [&](std::int32_t Sum, NumeratorInt Numerator) {
      return Change(static_cast<std::int64_t>(Highest) - Sum, Numerator);
    });
  }

  template <typename Changer>
  void RebuildWithSum(const ClassSet& Classes, ThreadTeam& Members, Changer&& Change) {
    Map Kept(&Meter);
    const std::size_t End = Buckets.size();
    const std::size_t Rounds = (End + static_cast<std::size_t>(Classes.Modulus) - 1) /
                               static_cast<std::size_t>(Classes.Modulus);
    for (std::size_t Unit = Members.Take(); !Members.Stopping(); Unit = Members.Take()) {
      const std::size_t S = Classes.Member(Unit, Rounds, End);
      if (S >= End) {
        if (Unit >= Classes.Residues.size() * Rounds)
          break;
        continue;
      }
      Map& Bucket = Buckets[S];
      if (Bucket.IsEmpty())
        continue;
      bool Fits = true;
      Bucket.ForEach([&](NumeratorInt Numerator, Count Value) {
        const NumeratorInt Changed = Change(static_cast<std::int32_t>(S), Numerator);
        if (Changed != Map::Empty)
          Fits &= Kept.Add(Changed, Value);
      });
      if (!Fits)
        throw CountOverflow{};
      Bucket.Swap(Kept);
      Kept.Clear();
    }
  }

  bool Viable(const GroupInWidth<NumeratorInt>& Group, std::int32_t Exponent,
              NumeratorInt Numerator, std::int64_t Free) const {
    if (Numerator == Group.Scale)
      return true;
    std::int64_t Needed = 0;
    for (std::size_t I = 0; I < Group.Primes.size(); ++I) {
      const PrimeTest<NumeratorInt>& T = Group.Primes[I];
      const std::int32_t Left = T.Exponent - T.CappedValuation(Numerator);
      if (I == Group.OwnPrime && Left >= Exponent)
        return false;
      if (Left > 0)
        Needed += T.Powers[static_cast<std::size_t>(Left)];
    }
    if (!Planned.Cuts)
      return true;
    if (Needed > Free || Free < 2)
      return false;
    const NumeratorInt Rest = Group.Scale - Numerator;
    const auto B = static_cast<std::size_t>(Free);
    return Rest >= Group.MinimalRest[B] && static_cast<double>(Rest) <= Group.MaximalRest[B];
  }

  const PlanInWidth<NumeratorInt>& Planned;
  bool Strict;
  std::int32_t Highest;
  std::atomic<std::size_t>& GroupsDone;
  const ClassBudget& Budget;
  StateExchange* Exchange;
  MemoryMeter Meter;
  std::vector<Map> Buckets;
  // Every sum, for the passes that do not go class by class.
  const ClassSet Everything;
  // The leader's choice, read by every member after the next EndPass.
  ClassSet Batch;
  std::vector<std::int32_t> Pending;
  std::int64_t PerClassBytes = 0;
  std::int64_t LargestClassBytes = 0;
  std::int64_t BatchStartBytes = 0;
};

} // namespace quorvel::detail::sequence
