// Part of the store: how many classes of sums of a group the table of
// states holds at once. Every part of the group of p is a multiple of p, so
// while that group is processed a state's sum never changes modulo p: the
// states split into p classes (sum = c mod p) that never meet inside the
// group, and since a class keeps its sums, the survivors of a class after
// the group's drop stay where they are, apart from the other classes. A run
// takes the classes of a group one batch at a time, as many at once as its
// budget leaves room for: the peak of a group, the states that still have p
// in their denominator before the drop, is then that of a batch instead of
// the whole group.
#pragma once

#include "ThreadTeam.h"
#include "store/MemoryMeter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <malloc.h>

namespace quorvel::detail::sequence {

// How many classes of sums a run holds at once: ClassesAtOnce when it is
// set (for tests), else as many as StateBytes leaves room for, else all.
struct ClassBudget {
  std::int64_t StateBytes = 0;
  std::size_t ClassesAtOnce = 0;
  // What one class is expected to add, until a class of the group shows it.
  // Without an estimate, the first batch of a group is one class, and each
  // later one keeps the room of the largest class seen free beside it.
  std::int64_t ClassEstimate = 0;
  // The most the run's tables may hold at once, 0 for no bound; past it the
  // run ends (BudgetExceeded) rather than allocate.
  std::int64_t LimitBytes = 0;
  // The account that the run's bytes are charged to as well, when several
  // runs at once share one limit.
  MemoryMeter* Account = nullptr;
};

// Sums modulo Modulus in Residues: the classes of one batch.
struct ClassSet {
  std::int32_t Modulus = 1;
  std::vector<std::int32_t> Residues;

  // The Unit-th of the sums below End that lie in these classes, in steps
  // of Modulus, the classes taking turns; End when there is none.
  std::size_t Member(std::size_t Unit, std::size_t Rounds, std::size_t End) const {
    const std::size_t K = Residues.size();
    if (Unit >= K * Rounds)
      return End;
    const std::size_t At =
        static_cast<std::size_t>(Residues[Unit % K]) + Unit / K * static_cast<std::size_t>(Modulus);
    return std::min(At, End);
  }

  // Work(sum) for the sums of these classes below End, Rounds of them per
  // class at most, that this member of the team takes in the current pass.
  template <typename Body>
  void ForEachTaken(ThreadTeam& Members, std::size_t Rounds, std::size_t End, Body&& Work) const {
    for (std::size_t Unit = Members.Take(); !Members.Stopping(); Unit = Members.Take()) {
      const std::size_t Sum = Member(Unit, Rounds, End);
      if (Sum < End)
        Work(Sum);
      else if (Unit >= Residues.size() * Rounds)
        break;
    }
  }
};

// The leader's choice of classes, batch by batch, sized from what the
// classes before took.
class ClassBatches {
public:
  ClassBatches(const ClassBudget& TheBudget, MemoryMeter& TheMeter)
      : Budget(TheBudget), Meter(TheMeter) {}

  // The classes of the group's prime that hold states (HoldsStates(sum)),
  // to be taken largest sums first: the heaviest classes go first, while
  // the least is known about them.
  template <typename Holds>
  void StartGroup(std::int32_t Prime, std::size_t Sums, Holds&& HoldsStates) {
    Pending.clear();
    PerClassBytes = 0;
    std::vector<char> Held(static_cast<std::size_t>(Prime), 0);
    for (std::size_t S = 0; S < Sums; ++S)
      if (HoldsStates(S))
        Held[S % static_cast<std::size_t>(Prime)] = 1;
    for (std::int32_t C = 0; C < Prime; ++C)
      if (Held[static_cast<std::size_t>(C)])
        Pending.push_back(C);
  }

  // Every pending class at once without a budget; with one, as many as fit
  // into the room left, each counted at the most that one class of this
  // group took so far, or at the estimate before the first batch.
  void ChooseBatch(std::int32_t Prime) {
    Batch.Modulus = Prime;
    Batch.Residues.clear();
    std::size_t Take = Pending.size();
    if (Budget.ClassesAtOnce > 0) {
      Take = std::min(Take, Budget.ClassesAtOnce);
    } else if (Budget.StateBytes > 0 && Take > 0) {
      // A quarter more: the next classes may be larger, and a stream holds
      // room for the most it can take while it is written.
      const std::int64_t Known = PerClassBytes > 0 ? PerClassBytes : Budget.ClassEstimate;
      const std::int64_t Each = Known + Known / 4;
      const std::int64_t Room =
          Budget.StateBytes - Meter.Bytes() - (Budget.ClassEstimate > 0 ? 0 : Each);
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

  // After a batch: what one of its classes took at most.
  void LearnFromBatch() {
    if (Batch.Residues.empty())
      return;
    // The allocator keeps the freed streams of the batch in its arenas
    // unless told to give them back. One trim at a time: runs of several
    // sweeps at once trim together, and under AddressSanitizer, whose
    // allocator leaves glibc's unused, the first trims would race to set
    // that up.
    {
      static std::mutex Trimming;
      const std::lock_guard Lock(Trimming);
      malloc_trim(0);
    }
    const std::int64_t Grown = Meter.PeakBytes() - BatchStartBytes;
    PerClassBytes =
        std::max(PerClassBytes, Grown / static_cast<std::int64_t>(Batch.Residues.size()));
  }

  // The batch chosen last, read by every member after the next EndPass;
  // empty once the group is done.
  const ClassSet& Current() const { return Batch; }

private:
  const ClassBudget& Budget;
  MemoryMeter& Meter;
  ClassSet Batch;
  std::vector<std::int32_t> Pending;
  std::int64_t PerClassBytes = 0;
  std::int64_t BatchStartBytes = 0;
};

} // namespace quorvel::detail::sequence
