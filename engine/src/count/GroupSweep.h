// The plan applied to the store: one run for a largest sum takes the table
// of states through the plan's groups, each class batch by class batch
// (ClassBatches.h), part by part and level by level, with the drop rule
// (DropRule.h) at the end of every level.
//
// The members of a team share the units of each pass of a batch: adding a
// part x moves states from sum s to s + x only, so the sums of a class fall
// into x/p chains that never meet, and each chain is one unit; a drop works
// on each sum alone.
#pragma once

#include "ClassBatches.h"
#include "DropRule.h"
#include "SequencePlan.h"
#include "StateTable.h"
#include "StateWords.h"
#include "ThreadTeam.h"

#include "quorvel/count/StateExchange.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvel::detail::sequence {

// Every member of the team calls the same functions in the same order.
template <typename NumeratorInt, typename Count> class GroupSweep {
public:
  using Table = StateTable<NumeratorInt, Count>;

  // GroupsDone counts the groups done, for the progress report.
  GroupSweep(const PlanInWidth<NumeratorInt>& ThePlanned, bool TheStrict, std::int32_t TheHighest,
             std::atomic<std::size_t>& TheGroupsDone, const ClassBudget& Budget,
             StateExchange* TheExchange)
      : Planned(ThePlanned), Strict(TheStrict), Highest(TheHighest), GroupsDone(TheGroupsDone),
        Exchange(TheExchange), States(TheHighest), Batches(Budget, States.Bytes()) {}

  Table& Held() { return States; }
  const Table& Held() const { return States; }

  // Runs the groups First .. Last - 1, each class by class; false when the
  // team stops. The leader, one member, chooses the classes of each batch.
  bool RunGroups(std::size_t First, std::size_t Last, ThreadTeam& Members, bool Leader) {
    for (std::size_t G = First; G < Last; ++G) {
      const GroupInWidth<NumeratorInt>& Group = Planned.Groups[G];
      if (Leader)
        Members.Guard([&] {
          if (Exchange != nullptr)
            MoveToOwners(States, *Exchange, Group.Prime, false);
          Batches.StartGroup(Group.Prime, States.Sums(),
                             [&](std::size_t S) { return !States.IsEmpty(S); });
        });
      for (;;) {
        if (Leader)
          Members.Guard([&] { Batches.ChooseBatch(Group.Prime); });
        if (!Members.EndPass())
          return false;
        const ClassSet& Batch = Batches.Current();
        if (Batch.Residues.empty()) {
          // The leader changes the batch for the next group only once every
          // member has seen that this one is done.
          if (!Members.EndPass())
            return false;
          break;
        }
        for (std::size_t L = 0; L < Group.Levels.size(); ++L) {
          const LevelInWidth<NumeratorInt>& Level = Group.Levels[L];
          for (std::size_t I = 0; I < Level.Parts.size(); ++I) {
            Members.Guard([&] {
              AddPart(Group.Ceiling, Level.Parts[I], Level.Increments[I], Batch, Members);
            });
            if (!Members.EndPass())
              return false;
          }
          const bool LastLevel = L + 1 == Group.Levels.size();
          Members.Guard([&] { EndLevel(Group, Level.Exponent, LastLevel, Batch, Members); });
          if (!Members.EndPass())
            return false;
        }
        if (Leader)
          Batches.LearnFromBatch();
      }
      GroupsDone.store(G + 1, std::memory_order_relaxed);
    }
    return true;
  }

private:
  // One more kind of part, for the sums of Classes: any number of copies,
  // or at most one when strict; a numerator above Limit has passed the
  // goal. Part is a multiple of Classes.Modulus.
  void AddPart(NumeratorInt Limit, std::int32_t Part, NumeratorInt Step, const ClassSet& Classes,
               ThreadTeam& Members) {
    const std::int32_t Last = Highest - Part;
    if (Last < 0)
      return;
    const auto Chains = static_cast<std::size_t>(std::min(Part, Last + 1));
    const auto Rounds = static_cast<std::size_t>(Part / Classes.Modulus);
    Classes.ForEachTaken(Members, Rounds, Chains, [&](std::size_t Chain) {
      const auto Start = static_cast<std::int32_t>(Chain);
      const std::int32_t Length = (Last - Start) / Part + 1;
      for (std::int32_t I = 0; I < Length; ++I) {
        // Upwards a state meets its own new copies again; downwards not.
        const std::int32_t S = Start + (Strict ? Length - 1 - I : I) * Part;
        if (States.IsEmpty(static_cast<std::size_t>(S)))
          continue;
        if (Members.Stopping())
          return;
        States.AddShifted(static_cast<std::size_t>(S), static_cast<std::size_t>(S + Part), Step,
                          Limit);
      }
    });
  }

  // The drop rule for every state of Classes at the end of a level; a
  // function of its own, so that the merges inlined into RunGroups leave
  // the inliner room for this pass of its own.
  [[gnu::noinline]] void EndLevel(const GroupInWidth<NumeratorInt>& Group, std::int32_t Exponent,
                                  bool LastLevel, const ClassSet& Classes, ThreadTeam& Members) {
    const std::size_t End = States.Sums();
    const std::size_t Rounds = (End + static_cast<std::size_t>(Classes.Modulus) - 1) /
                               static_cast<std::size_t>(Classes.Modulus);
    WithGoalKind(Planned, [&](auto Kind) {
      Classes.ForEachTaken(Members, Rounds, End, [&](std::size_t S) {
        const std::int64_t Free = static_cast<std::int64_t>(Highest) - static_cast<std::int64_t>(S);
        States.Rebuild(S, [&](NumeratorInt Numerator) {
          return AfterLevel<decltype(Kind)::value>(Planned, Group, Exponent, LastLevel, Numerator,
                                                   Free, Table::Dropped);
        });
      });
    });
  }

  const PlanInWidth<NumeratorInt>& Planned;
  bool Strict;
  std::int32_t Highest;
  std::atomic<std::size_t>& GroupsDone;
  StateExchange* Exchange;
  Table States;
  ClassBatches Batches;
};

} // namespace quorvel::detail::sequence
