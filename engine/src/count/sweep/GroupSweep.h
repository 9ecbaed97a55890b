// The plan applied to the store: one run for a largest sum takes the table
// of states through the plan's groups, each class batch by class batch
// (ClassBatches.h), part by part and level by level, with the drop rule
// (DropRule.h) at the end of every level. A level's last parts are taken
// for one share of the batch's states at a time (ResidueSplit.h), after the
// early drop of what cannot pass the level's end (LevelCut.h).
//
// The members of a team share the units of each pass of a batch: adding a
// part x moves states from sum s to s + x only, so the sums of a class fall
// into x/p chains that never meet, and each chain is one unit; a drop works
// on each sum alone.
//
// Shared with other processes, each group's classes go to their owners at
// its start. Where processes form crews (CrewsOfGroup), a crew's first
// process chooses the batches of the crew's classes, and at the group's
// first level with shares it keeps some of a batch's shares and deals the
// others to the rest of the crew. Each process then takes what it holds
// through the rest of the group on its own: every part and drop acts on
// each state alone, so states split among processes in any way end as
// they would together, only that two processes may each hold a state that
// one would have held once (the next group's start brings them together
// again). The residue shares keep those few, since the states of one
// residue never meet those of another within the level's last parts
// (ResidueSplit.h). In crews, every process goes through every batch round
// of the group in step, for the one exchange of each.
#pragma once

#include "ThreadTeam.h"
#include "plan/DropRule.h"
#include "plan/LevelCut.h"
#include "plan/PlanInWidth.h"
#include "store/ClassBatches.h"
#include "store/StateTable.h"
#include "store/StateWords.h"
#include "sweep/ResidueSplit.h"

#include "quorvel/count/SequenceCountDetail.h"
#include "quorvel/count/StateExchange.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::detail::sequence {

// Every member of the team calls the same functions in the same order.
template <typename NumeratorInt, typename Count> class GroupSweep {
public:
  using Table = StateTable<NumeratorInt, Count>;

  // GroupsDone counts the groups done, for the progress report.
  GroupSweep(const PlanInWidth<NumeratorInt>& ThePlanned, bool TheStrict, std::int32_t TheHighest,
             std::atomic<std::size_t>& TheGroupsDone, const ClassBudget& Budget,
             StateExchange* TheExchange, std::int32_t TheRanksPerClass = 1)
      : Planned(ThePlanned), Strict(TheStrict), Highest(TheHighest), GroupsDone(TheGroupsDone),
        Exchange(TheExchange), RanksPerClass(TheRanksPerClass), States(TheHighest),
        Batches(Budget, States.Bytes()) {
    if (Budget.LimitBytes > 0)
      States.Bytes().SetLimit(Budget.LimitBytes);
    States.Bytes().ChargeTo(Budget.Account);
  }

  Table& Held() { return States; }
  const Table& Held() const { return States; }

  // From now on the states of every level are counted, at two passes more
  // for each drop (LevelStates); only a report of the states asks for it.
  void CountLevels() { Counting = true; }
  const std::vector<LevelStates>& Levels() const { return Counted; }

  // Runs the groups First .. Last - 1, each class by class; false when the
  // team stops. The leader, one member, chooses the classes of each batch.
  bool RunGroups(std::size_t First, std::size_t Last, ThreadTeam& Members, bool Leader) {
    for (std::size_t G = First; G < Last; ++G) {
      const GroupInWidth<NumeratorInt>& Group = Planned.Groups[G];
      if (Leader)
        Members.Guard([&] {
          StartCrew(Group);
          if (Exchange != nullptr)
            MoveToOwners(States, *Exchange, Group.Prime, Crews);
          Batches.StartGroup(Group.Prime, States.Sums(),
                             [&](std::size_t S) { return !States.IsEmpty(S); });
        });
      for (;;) {
        if (Leader)
          Members.Guard([&] {
            Batches.ChooseBatch(Group.Prime);
            Dealt.Modulus = Group.Prime;
            Dealt.Residues.clear();
            AnyBatch = !Batches.Current().Residues.empty();
            if (Crewed)
              AnyBatch = AnyProcess(*Exchange, AnyBatch);
          });
        if (!Members.EndPass())
          return false;
        const ClassSet& Own = Batches.Current();
        if (!AnyBatch) {
          // The leader changes the batch for the next group only once every
          // member has seen that this one is done.
          if (!Members.EndPass())
            return false;
          break;
        }
        const bool Owning = !Own.Residues.empty();
        for (std::size_t L = 0; L < Group.Levels.size(); ++L) {
          bool Going = true;
          if (L == DealAt)
            Going = Owning ? RunLevel(Group, L, Own, Members, Leader, true)
                           : TakeDealt(Group, L, Members, Leader);
          else if (Owning || (L > DealAt && !Dealt.Residues.empty()))
            Going = RunLevel(Group, L, Owning ? Own : Dealt, Members, Leader, false);
          if (!Going)
            return false;
        }
        // A round without a batch of its own may pass no end of a pass, and
        // the leader must not choose the next batch while the others may
        // still read this one.
        if (!Owning && !Members.EndPass())
          return false;
        if (Leader)
          Batches.LearnFromBatch();
      }
      GroupsDone.store(G + 1, std::memory_order_relaxed);
    }
    return true;
  }

private:
  // The parts of level L of Group and its drop, for the states of Batch:
  // the level's last parts, from the part the split names on, for one
  // share of the states at a time (ResidueSplit.h). With Deal, the crew's
  // other processes are dealt some of the shares.
  bool RunLevel(const GroupInWidth<NumeratorInt>& Group, std::size_t L, const ClassSet& Batch,
                ThreadTeam& Members, bool Leader, bool Deal) {
    const LevelInWidth<NumeratorInt>& Level = Group.Levels[L];
    const bool LastLevel = L + 1 == Group.Levels.size();
    const std::size_t First = SplitPoint(Level);
    if (!RunParts(States, Group, Level, 0, First, Batch, Members))
      return false;
    if (First < Level.Parts.size()) {
      if (Leader)
        Members.Guard([&] {
          Split.Start(ResidueSplit<NumeratorInt>::ModulusFrom(Level, First));
          Cut.reset();
          if (Planned.Cuts)
            Cut.emplace(Group, Level, First, Strict);
        });
      if (!Members.EndPass())
        return false;
      Members.Guard([&] { TakeCensus(Batch, Members); });
      if (!Members.EndPass())
        return false;
      if (Leader)
        Members.Guard([&] {
          // Dealt in turn, the shares come in whole rounds of the crew.
          PrepareShares(Split.Assign(Table::MaxBuckets, StatesPerShare / CensusStep,
                                     Deal ? static_cast<std::size_t>(InCrew) : 1));
        });
      if (!Members.EndPass())
        return false;
      if (ShareCount == 1 && Cut && Cut->IsActive()) {
        ForEachSum(Batch, Members, [&](std::size_t S) {
          const std::int64_t Free =
              static_cast<std::int64_t>(Highest) - static_cast<std::int64_t>(S);
          States.Rebuild(S, [&](NumeratorInt Numerator) {
            return Cut->Keeps(Numerator, Free) ? Numerator : Table::Dropped;
          });
        });
        if (!Members.EndPass())
          return false;
      }
    }
    if (First == Level.Parts.size() || ShareCount == 1) {
      // A crew's other processes have nothing to take this time.
      if (Deal) {
        if (Leader)
          Members.Guard([&] { TakeStates(States, Exchange->Exchange(NoMail())); });
        if (!Members.EndPass())
          return false;
      }
      if (!RunParts(States, Group, Level, First, Level.Parts.size(), Batch, Members))
        return false;
      return EndLevelPass(States, Group, Level.Exponent, LastLevel, Batch, Members, Leader);
    }
    const bool Cutting = Cut && Cut->IsActive();
    ForEachSum(Batch, Members, [&](std::size_t S) {
      const std::int64_t Free = static_cast<std::int64_t>(Highest) - static_cast<std::int64_t>(S);
      States.Distribute(S, ShareTables.data(), ShareCount, [&](NumeratorInt Numerator) {
        return Cutting && !Cut->Keeps(Numerator, Free) ? ShareCount : Split.ShareOf(Numerator);
      });
    });
    if (!Members.EndPass())
      return false;
    const std::size_t Kept = Deal ? static_cast<std::size_t>(InCrew) : 1;
    if (Deal) {
      if (Leader)
        Members.Guard([&] { DealShares(); });
      if (!Members.EndPass())
        return false;
    }
    for (std::size_t B = 0; B < ShareCount; B += Kept) {
      Table& Share = *ShareTables[B];
      if (!RunParts(Share, Group, Level, First, Level.Parts.size(), Batch, Members))
        return false;
      if (!EndLevelPass(Share, Group, Level.Exponent, LastLevel, Batch, Members, Leader))
        return false;
    }
    // The survivors of the shares meet pairwise, so that each is written
    // about log2(shares) times rather than once for every later share.
    ForEachSum(Batch, Members, [&](std::size_t S) {
      for (std::size_t Step = 1; Step < ShareCount; Step *= 2)
        for (std::size_t B = 0; B + Step < ShareCount; B += 2 * Step)
          ShareTables[B]->TakeFrom(S, *ShareTables[B + Step]);
      States.TakeFrom(S, *ShareTables[0]);
    });
    return Members.EndPass();
  }

  // The shares that the crew's first process dealt to this one at level L,
  // taken through the level's last parts and its drop one at a time, as
  // their first process would, and kept: this process holds them, and the
  // classes they belong to, through the rest of the round.
  bool TakeDealt(const GroupInWidth<NumeratorInt>& Group, std::size_t L, ThreadTeam& Members,
                 bool Leader) {
    const LevelInWidth<NumeratorInt>& Level = Group.Levels[L];
    const std::size_t First = SplitPoint(Level);
    if (Leader)
      Members.Guard([&] {
        ShareCount = 0;
        TakeShares<NumeratorInt, Count>(Exchange->Exchange(NoMail()),
                                        [&](std::size_t B) -> Table& { return ShareTable(B); });
        std::vector<char> Held(static_cast<std::size_t>(Group.Prime), 0);
        for (std::size_t B = 0; B < ShareCount; ++B)
          for (std::size_t S = 0; S < States.Sums(); ++S)
            if (!ShareTables[B]->IsEmpty(S))
              Held[S % static_cast<std::size_t>(Group.Prime)] = 1;
        for (std::int32_t C = 0; C < Group.Prime; ++C)
          if (Held[static_cast<std::size_t>(C)])
            Dealt.Residues.push_back(C);
      });
    if (!Members.EndPass())
      return false;
    if (Dealt.Residues.empty())
      return true;
    const bool LastLevel = L + 1 == Group.Levels.size();
    for (std::size_t B = 0; B < ShareCount; ++B) {
      Table& Share = *ShareTables[B];
      if (!RunParts(Share, Group, Level, First, Level.Parts.size(), Dealt, Members))
        return false;
      if (!EndLevelPass(Share, Group, Level.Exponent, LastLevel, Dealt, Members, Leader))
        return false;
    }
    ForEachSum(Dealt, Members, [&](std::size_t S) {
      for (std::size_t B = 0; B < ShareCount; ++B)
        States.TakeFrom(S, *ShareTables[B]);
    });
    return Members.EndPass();
  }

  // The crew of this process for Group, and the level where its batches
  // are dealt: the first with shares.
  void StartCrew(const GroupInWidth<NumeratorInt>& Group) {
    Crews = 1;
    InCrew = 1;
    Crewed = false;
    DealAt = Group.Levels.size();
    if (Exchange == nullptr)
      return;
    const std::int32_t Processes = Exchange->Processes();
    Crews = CrewsOfGroup(Group.Prime, Processes, RanksPerClass);
    Crewed = Crews < Processes;
    InCrew = CrewSize(Exchange->Process() % Crews, Crews, Processes);
    for (std::size_t L = 0; Crewed && L < Group.Levels.size() && DealAt == Group.Levels.size(); ++L)
      if (SplitPoint(Group.Levels[L]) < Group.Levels[L].Parts.size())
        DealAt = L;
  }

  // Sends the shares of the current level that the crew's other processes
  // take, dealt in turn, the first process keeping every InCrew-th.
  void DealShares() {
    std::vector<std::vector<std::uint64_t>> Outgoing = NoMail();
    for (std::size_t B = 0; B < ShareCount; ++B) {
      const std::size_t Mate = B % static_cast<std::size_t>(InCrew);
      if (Mate == 0)
        continue;
      std::vector<std::uint64_t>& Words = Outgoing[static_cast<std::size_t>(
          Exchange->Process() + static_cast<std::int32_t>(Mate) * Crews)];
      Words.push_back(NextShare);
      for (std::size_t S = 0; S < ShareTables[B]->Sums(); ++S)
        PackStates(*ShareTables[B], S, Words);
    }
    TakeStates(States, Exchange->Exchange(Outgoing));
  }

  // Nothing for any process.
  std::vector<std::vector<std::uint64_t>> NoMail() const {
    return std::vector<std::vector<std::uint64_t>>(static_cast<std::size_t>(Exchange->Processes()));
  }

  // Parts From .. To - 1 of Level into Into, one pass each.
  bool RunParts(Table& Into, const GroupInWidth<NumeratorInt>& Group,
                const LevelInWidth<NumeratorInt>& Level, std::size_t From, std::size_t To,
                const ClassSet& Batch, ThreadTeam& Members) {
    for (std::size_t I = From; I < To; ++I) {
      Members.Guard([&] {
        AddPart(Into, Group.Ceiling, Level.Parts[I], Level.Increments[I], Batch, Members);
      });
      if (!Members.EndPass())
        return false;
    }
    return true;
  }

  // Where a level's shares begin: SplitParts before its end, when it has
  // more parts than that.
  std::size_t SplitPoint(const LevelInWidth<NumeratorInt>& Level) const {
    return Level.Parts.size() > SplitParts ? Level.Parts.size() - SplitParts : Level.Parts.size();
  }

  // Work(sum) for every sum of Batch, the members taking turns.
  template <typename Body>
  void ForEachSum(const ClassSet& Batch, ThreadTeam& Members, Body&& Work) {
    Members.Guard([&] { ForEachTakenSum(Batch, Members, Work); });
  }

  // Work(sum) for the sums of Batch that this member takes in the current
  // pass; every table of the sweep has the same sums.
  template <typename Body>
  void ForEachTakenSum(const ClassSet& Batch, ThreadTeam& Members, Body&& Work) const {
    const std::size_t End = States.Sums();
    const std::size_t Rounds = (End + static_cast<std::size_t>(Batch.Modulus) - 1) /
                               static_cast<std::size_t>(Batch.Modulus);
    Batch.ForEachTaken(Members, Rounds, End, Work);
  }

  // The residues of a sample of the states of Batch, every CensusStep-th
  // state of each sum.
  void TakeCensus(const ClassSet& Batch, ThreadTeam& Members) {
    typename ResidueSplit<NumeratorInt>::Census Mine;
    ForEachTakenSum(Batch, Members, [&](std::size_t S) {
      std::size_t Index = 0;
      States.ForEach(S, [&](NumeratorInt Numerator, Count) {
        if (Index++ % CensusStep == 0)
          ++Mine[Split.Folded(Numerator)];
      });
    });
    Split.Add(Mine);
  }

  // Room for Shares shares, tables on the account of the store.
  void PrepareShares(std::size_t Shares) {
    ShareCount = Shares;
    while (Owned.size() < Shares) {
      Owned.push_back(std::make_unique<Table>(Highest, States.Bytes()));
      ShareTables.push_back(Owned.back().get());
    }
  }

  // Share B, with room for it and the shares before it.
  Table& ShareTable(std::size_t B) {
    PrepareShares(std::max(ShareCount, B + 1));
    return *ShareTables[B];
  }

  // One more kind of part, for the sums of Classes: any number of copies,
  // or at most one when strict; a numerator above Limit has passed the
  // goal, and for whole sums, whose limit is the scale, wraps modulo it.
  // Part is a multiple of Classes.Modulus.
  void AddPart(Table& Into, NumeratorInt Limit, std::int32_t Part, NumeratorInt Step,
               const ClassSet& Classes, ThreadTeam& Members) {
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
        if (Into.IsEmpty(static_cast<std::size_t>(S)))
          continue;
        if (Members.Stopping())
          return;
        if (Planned.Whole)
          Into.AddShiftedModulo(static_cast<std::size_t>(S), static_cast<std::size_t>(S + Part),
                                Step, Limit);
        else
          Into.AddShifted(static_cast<std::size_t>(S), static_cast<std::size_t>(S + Part), Step,
                          Limit);
      }
    });
  }

  // The drop at the end of a level, as a pass of the team, with the states
  // before and after it counted by the leader when they are asked for.
  bool EndLevelPass(Table& Into, const GroupInWidth<NumeratorInt>& Group, std::int32_t Exponent,
                    bool LastLevel, const ClassSet& Classes, ThreadTeam& Members, bool Leader) {
    if (Counting) {
      if (Leader)
        Members.Guard([&] {
          LevelStates& Level = CountedLevel(Group.Prime, Exponent);
          const std::uint64_t Here = StatesOf(Into, Classes);
          Level.Before += Here;
          Level.LargestBatch = std::max(Level.LargestBatch, Here);
        });
      if (!Members.EndPass())
        return false;
    }
    Members.Guard([&] { EndLevel(Into, Group, Exponent, LastLevel, Classes, Members); });
    if (!Members.EndPass())
      return false;
    if (!Counting)
      return true;
    if (Leader)
      Members.Guard([&] { CountedLevel(Group.Prime, Exponent).Kept += StatesOf(Into, Classes); });
    return Members.EndPass();
  }

  LevelStates& CountedLevel(std::int32_t Prime, std::int32_t Exponent) {
    for (LevelStates& Level : Counted)
      if (Level.Prime == Prime && Level.Exponent == Exponent)
        return Level;
    LevelStates Level;
    Level.Highest = Highest;
    Level.Prime = Prime;
    Level.Exponent = Exponent;
    return Counted.emplace_back(Level);
  }

  static std::uint64_t StatesOf(const Table& Into, const ClassSet& Classes) {
    std::uint64_t Held = 0;
    for (const std::int32_t Residue : Classes.Residues)
      for (auto S = static_cast<std::size_t>(Residue); S < Into.Sums();
           S += static_cast<std::size_t>(Classes.Modulus))
        Held += Into.States(S);
    return Held;
  }

  // The drop rule for every state of Classes in Into at the end of a level;
  // a function of its own, so that the merges inlined into RunGroups leave
  // the inliner room for this pass of its own.
  [[gnu::noinline]] void EndLevel(Table& Into, const GroupInWidth<NumeratorInt>& Group,
                                  std::int32_t Exponent, bool LastLevel, const ClassSet& Classes,
                                  ThreadTeam& Members) {
    WithGoalKind(Planned, [&](auto Kind) {
      ForEachTakenSum(Classes, Members, [&](std::size_t S) {
        const std::int64_t Free = static_cast<std::int64_t>(Highest) - static_cast<std::int64_t>(S);
        Into.Rebuild(S, [&](NumeratorInt Numerator) {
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
  std::int32_t RanksPerClass;
  // The crews of the current group (1 without an exchange), the processes
  // in this one's, and whether any crew has more than one.
  std::int32_t Crews = 1;
  std::int32_t InCrew = 1;
  bool Crewed = false;
  // The current group's level where a crew's batch is dealt, its number
  // of levels without crews.
  std::size_t DealAt = 0;
  // Whether any process of the crews has a batch this round.
  bool AnyBatch = false;
  // The classes of the shares this process was dealt this round.
  ClassSet Dealt;
  Table States;
  ClassBatches Batches;
  // The shares of the current level, on the account of States.
  ResidueSplit<NumeratorInt> Split;
  std::optional<LevelCut<NumeratorInt>> Cut;
  std::vector<std::unique_ptr<Table>> Owned;
  std::vector<Table*> ShareTables;
  std::size_t ShareCount = 1;
  bool Counting = false;
  std::vector<LevelStates> Counted;
  static constexpr std::size_t SplitParts = 10;
  static constexpr std::size_t CensusStep = 16;
  // At most one share for this many states before the shares: more shares
  // cost time (every sum of a share is merged on its own) and saved no
  // memory, since a few residues hold most of the pile-up (n = 1000: 254 MB
  // resident with one share for every 2^17 states or 2^19, 3.9-4.2 s
  // against 3.6 s, on a shared machine).
  static constexpr std::uint64_t StatesPerShare = std::uint64_t{1} << 19;
};

} // namespace quorvel::detail::sequence
