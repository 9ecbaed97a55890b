// One stage of a request in one set of widths: its blocks of n (Blocks.h),
// each one run of the groups (GroupSweep.h) for its largest n and each of
// the stage's shared plans, which counts every n of the block at once; the
// team of threads works through the table of completions, the light plans
// (each member one at a time, for the whole stage) and the blocks while the
// calling thread hands out the terms and the progress and watches the stop
// request.
#pragma once

#include "ThreadTeam.h"
#include "completion/Completion.h"
#include "completion/SmoothTable.h"
#include "plan/MemoryEstimate.h"
#include "plan/PlanInWidth.h"
#include "plan/StagePlan.h"
#include "stage/Blocks.h"
#include "store/StateWords.h"
#include "sweep/GroupSweep.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCount.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorvel::detail::sequence {

// Whether a plan's numerators need 128 bits: they reach at most its
// largest ceiling plus half a scale.
inline bool NeedsWideNumerators(const Plan& Source) {
  return Source.LargestCeiling >= (UInt128{1} << 63);
}

template <typename NumeratorInt, typename Count, typename Cell> class StageCounter {
public:
  StageCounter(const SequenceRequest& TheRequest, const StagePlan& TheStage, std::int32_t TheFrom,
               const std::atomic<bool>& TheStop, std::size_t Threads, std::size_t ClassesAtOnce,
               bool TheCuts, std::vector<LevelStates>* TheLevelReport = nullptr)
      : Request(TheRequest), Stage(TheStage), Stop(TheStop), From(TheFrom), Cuts(TheCuts),
        LevelReport(TheLevelReport), Blocks(MakeBlocks(TheFrom, TheRequest.To)),
        States(Blocks.size()), Members(Threads, StopWorkers),
        SoloPlus(static_cast<std::size_t>(TheRequest.To - TheFrom + 1), 0),
        SoloMinus(SoloPlus.size(), 0) {
    for (const Plan& Shared : Stage.Shared)
      Planned.push_back(MakePlanInWidth<NumeratorInt>(Shared));
    Budget.ClassesAtOnce = ClassesAtOnce;
    Budget.ClassEstimate =
        Stage.Fitted ? ClassBytesEstimate(Stage.Table.Top, Stage.Table.Strict) : 0;
    for (const Block& B : Blocks)
      TotalWeight += BlockWeight(B);
  }

  // The team on Jobs threads, while the calling thread hands out the terms
  // and the progress and watches Stop.
  void Execute(const std::function<void(std::int32_t, TermCount)>& OnTerm,
               const std::function<void(const SequenceProgress&)>& OnProgress) {
    using Clock = std::chrono::steady_clock;
    const auto ProgressInterval = std::chrono::milliseconds(200);
    auto LastProgress = Clock::now();
    {
      std::vector<std::jthread> Workers;
      // Whatever leaves this scope, the workers stop and are joined first.
      struct Joiner {
        std::atomic<bool>& StopWorkers;
        ThreadTeam& Members;
        std::vector<std::jthread>& Threads;
        ~Joiner() {
          StopWorkers.store(true);
          // Also frees the members that wait for one that never started.
          Members.Release();
          for (std::jthread& T : Threads)
            T.join();
        }
      } JoinAll{StopWorkers, Members, Workers};
      try {
        for (std::size_t W = 0; W < Members.Size; ++W)
          Workers.emplace_back([this, W] { Work(W); });
      } catch (const std::system_error&) {
        throw Error("Unable to start " + std::to_string(Members.Size) + " worker threads");
      }
      std::size_t Handed = 0;
      std::unique_lock Lock(Mutex);
      while (!Stop.load()) {
        while (Handed < Blocks.size() && States[Handed].Done && !Stop.load()) {
          const Block B = Blocks[Handed];
          const std::vector<TermCount> Totals = std::move(States[Handed].Totals);
          ++Handed;
          Lock.unlock();
          for (std::int32_t N = B.Lowest; N <= B.Highest && !Stop.load(); ++N) {
            OnTerm(N, Totals[static_cast<std::size_t>(N - B.Lowest)]);
            ++TermsDone;
          }
          Lock.lock();
        }
        // A team that finished before the last block has failed or seen
        // the stop.
        if (Handed == Blocks.size() || MembersLeft == Members.Size)
          break;
        if (Clock::now() - LastProgress >= ProgressInterval) {
          const SequenceProgress P = Progress();
          Lock.unlock();
          OnProgress(P);
          LastProgress = Clock::now();
          Lock.lock();
        }
        Progressed.wait_for(Lock, std::chrono::milliseconds(20));
      }
    }
    if (const std::exception_ptr Failure = Members.TakeFailure())
      std::rethrow_exception(Failure);
  }

  // The team of one on the calling thread, for a single count.
  void ExecuteHere(const std::function<void(std::int32_t, TermCount)>& OnTerm) {
    Work(0);
    if (const std::exception_ptr Failure = Members.TakeFailure())
      std::rethrow_exception(Failure);
    for (std::size_t I = 0; I < Blocks.size(); ++I)
      for (std::int32_t N = Blocks[I].Lowest; N <= Blocks[I].Highest; ++N) {
        OnTerm(N, States[I].Totals[static_cast<std::size_t>(N - Blocks[I].Lowest)]);
        ++TermsDone;
      }
  }

  std::int32_t Delivered() const { return TermsDone; }
  // How many processes share the table of completions, whose bytes each
  // is charged its share of: 1 until a table held on the node is made.
  std::int32_t TableSharers() const {
    return Table && Table->Shared() ? Request.Exchange->NodeProcesses() : 1;
  }
  // The most the tables of states held at once: those of the shared plans,
  // also of one that failed, or of the light plans together.
  std::int64_t PeakBytes() const {
    const std::int64_t Shared =
        Run ? std::max(PeakStateBytes, Run->Held().PeakBytes()) : PeakStateBytes;
    return std::max(Shared, SoloAccount.HighestBytes());
  }

private:
  struct BlockState {
    bool Done = false;
    std::vector<TermCount> Totals;
  };

  SequenceProgress Progress() const {
    SequenceProgress P;
    P.TermsDone = TermsDone;
    P.TermsTotal = Request.To - Request.From + 1;
    double Done = 0;
    for (std::size_t I = 0; I < Blocks.size(); ++I) {
      double Share = 0;
      if (States[I].Done)
        Share = 1;
      else if (I == Current && !Planned.empty() && !Planned.front().Groups.empty())
        Share = static_cast<double>(CurrentGroups.load(std::memory_order_relaxed)) /
                static_cast<double>(Planned.front().Groups.size() + 1);
      Done += Share * BlockWeight(Blocks[I]);
    }
    // The table and the light plans come first; a fifth of the work is a
    // rough guess at their share.
    const std::size_t FirstSteps = Stage.Table.SmoothParts.size() + Stage.Solo.size();
    const double TableDone =
        FirstSteps == 0
            ? 1.0
            : static_cast<double>(TablePartsDone + SoloDone.load(std::memory_order_relaxed)) /
                  static_cast<double>(FirstSteps);
    P.WorkDone = std::clamp(0.2 * TableDone + 0.8 * Done / TotalWeight, 0.0, 1.0);
    return P;
  }

  // One member of the team: the table, the light plans, then every block in
  // turn. A member leaves only where EndPass says so, which it says to all
  // at once; each phase returns false there.
  void Work(std::size_t Member) {
    if (!BuildTable(Member) || !RunLightPlans())
      return Leave();
    for (std::size_t Index = 0; Index < Blocks.size(); ++Index)
      if (!CountBlock(Index, Member))
        return Leave();
    Leave();
  }

  // The table of completions, part by part on every member, and what the
  // budget leaves for the states once it is made. A table shared by the
  // processes of a node is made by all their members at once, the member
  // of each process among NodeProcesses * Size workers; a part's rows are
  // read by the next part's workers on every process, so each part ends
  // with the team's pass and then the node's barrier, which also tells
  // every process whether any one's cells overflowed: all of them then
  // climb the width ladder alike.
  bool BuildTable(std::size_t Member) {
    const std::size_t Size = Members.Size;
    // Made here rather than by the caller, whose thread must stay free for
    // the progress report and the stop request.
    if (Member == 0)
      Members.Guard(
          [&] { Table = std::make_unique<SmoothTable<Cell>>(Stage.Table, Request.Exchange); });
    if (!Members.EndPass())
      return false;
    const bool Shared = Table->Shared();
    const std::size_t Worker =
        Shared ? static_cast<std::size_t>(Request.Exchange->NodeProcess()) * Size + Member : Member;
    const std::size_t Workers =
        Shared ? static_cast<std::size_t>(Request.Exchange->NodeProcesses()) * Size : Size;
    for (std::size_t I = 0; I < Table->PartCount(); ++I) {
      if (!Members.Stopping() && !Table->TakePart(I, Worker, Workers, StopWorkers) &&
          !StopWorkers.load()) {
        if (Shared)
          TableOverflow.store(true);
        else
          Members.Fail(std::make_exception_ptr(CellOverflow{}));
      }
      if (!Members.EndPass())
        return false;
      if (Shared) {
        if (Member == 0)
          Members.Guard([&] {
            if (Request.Exchange->NodeBarrier(TableOverflow.load()))
              throw CellOverflow{};
          });
        if (!Members.EndPass())
          return false;
      }
      if (Member == 0) {
        std::lock_guard Lock(Mutex);
        ++TablePartsDone;
      }
    }
    // What the budget leaves for the states once the table is made, in
    // the bytes of their rows: the bound of every table of states, and the
    // room that the batches of classes are sized to, which keeps an
    // estimated class free where there is an estimate. The light plans run
    // side by side, each sized to its share of the room, and all of them
    // charged to one account under the same bound. A table held once on
    // the node is charged to each of its processes by its share, the
    // table's bytes over the node's processes.
    if (Member == 0 && Request.MemoryBudget > 0) {
      const std::int64_t Charged = Table->ResidentBytes() / TableSharers();
      const std::int64_t Room =
          std::max<std::int64_t>(MeteredRoom(StatesRoom(Request.MemoryBudget, Charged, Size)), 1);
      Budget.LimitBytes = Room;
      Budget.StateBytes = std::max<std::int64_t>(Room - Budget.ClassEstimate, 1);
      SoloAccount.SetLimit(Room);
      SoloBudget.StateBytes = std::max<std::int64_t>(Room / static_cast<std::int64_t>(Size), 1);
      SoloBudget.Account = &SoloAccount;
    }
    return Members.EndPass();
  }

  // The light plans, once for the stage; with other processes, on the
  // first one alone.
  bool RunLightPlans() {
    if (Request.Exchange == nullptr || Request.Exchange->Process() == 0)
      RunSolo();
    return Members.EndPass();
  }

  // Every shared plan for the block Index, then the light plans' terms.
  bool CountBlock(std::size_t Index, std::size_t Member) {
    const Block B = Blocks[Index];
    if (Member == 0) {
      std::lock_guard Lock(Mutex);
      Current = Index;
      States[Index].Totals.assign(static_cast<std::size_t>(B.Highest - B.Lowest + 1), 0);
    }
    for (const PlanInWidth<NumeratorInt>& Shared : Planned)
      if (!RunShared(Shared, Index, Member))
        return false;
    if (Member == 0)
      Members.Guard([&] {
        if (Request.Exchange != nullptr)
          SumOnFirst(Index);
        AddLightTerms(Index);
      });
    return Members.EndPass();
  }

  // The block's terms of every process added up on the first, in one
  // exchange that every process makes; the others keep none. On the leader
  // alone, and without the lock, which the thread that hands out the terms
  // needs meanwhile.
  void SumOnFirst(std::size_t Index) {
    std::vector<TermCount> Mine;
    {
      std::lock_guard Lock(Mutex);
      Mine = States[Index].Totals;
    }
    AddOnFirst(Mine, *Request.Exchange);
    std::lock_guard Lock(Mutex);
    States[Index].Totals = std::move(Mine);
  }

  // One shared plan for the block Index: its sweep of the groups, the
  // completion of the survivors, and their terms added to the block's.
  bool RunShared(const PlanInWidth<NumeratorInt>& Shared, std::size_t Index, std::size_t Member) {
    const Block B = Blocks[Index];
    if (Member == 0)
      Members.Guard([&] {
        CurrentGroups.store(0);
        Run = std::make_unique<GroupSweep<NumeratorInt, Count>>(
            Shared, Stage.Table.Strict, B.Highest, CurrentGroups, Budget, Request.Exchange,
            Request.RanksPerClass);
        if (LevelReport != nullptr)
          Run->CountLevels();
        // The empty multiset, once among all processes.
        if (Request.Exchange == nullptr || Request.Exchange->Process() == 0)
          Run->Held().Add(0, Shared.Start, 1);
      });
    if (!Members.EndPass())
      return false;
    GroupSweep<NumeratorInt, Count>& Mine = *Run;
    if (!Mine.RunGroups(0, Shared.Groups.size(), Members, Member == 0))
      return false;
    // Shared with other processes, each completes the survivors it owns,
    // and the block's terms are summed on the first one (CountBlock).
    std::vector<TermCount> Totals(static_cast<std::size_t>(B.Highest - B.Lowest + 1), 0);
    Complete(Mine.Held(), Shared, Shared.UsesTable ? Table.get() : nullptr, B.Lowest, B.Highest,
             Totals, Members);
    // The partition 1 = 1, which the plan leaves out, once among all
    // members and processes.
    if (Shared.LoneOne && B.Lowest == 1 && Member == 0 &&
        (Request.Exchange == nullptr || Request.Exchange->Process() == 0))
      ++Totals[0];
    {
      std::lock_guard Lock(Mutex);
      std::vector<TermCount>& Sum = States[Index].Totals;
      for (std::size_t I = 0; I < Totals.size(); ++I)
        if (__builtin_add_overflow(Sum[I], Totals[I], &Sum[I]))
          Members.Fail(std::make_exception_ptr(CountOverflow{}));
    }
    if (!Members.EndPass())
      return false;
    if (Member == 0) {
      PeakStateBytes = std::max(PeakStateBytes, Run->Held().PeakBytes());
      if (LevelReport != nullptr)
        LevelReport->insert(LevelReport->end(), Run->Levels().begin(), Run->Levels().end());
      Run.reset();
    }
    return true;
  }

  // The light plans' signed terms added to the block Index, which is then
  // done; on the leader alone.
  void AddLightTerms(std::size_t Index) {
    const Block B = Blocks[Index];
    std::lock_guard Lock(Mutex);
    std::vector<TermCount>& Sum = States[Index].Totals;
    for (std::int32_t N = B.Lowest; N <= B.Highest; ++N) {
      TermCount& Term = Sum[static_cast<std::size_t>(N - B.Lowest)];
      const auto At = static_cast<std::size_t>(N - From);
      if (__builtin_add_overflow(Term, SoloPlus[At], &Term))
        throw CountOverflow{};
      if (Term < SoloMinus[At])
        throw Error("The count for n = " + std::to_string(N) +
                    " came out negative, a fault of the counting engine");
      Term -= SoloMinus[At];
    }
    States[Index].Done = true;
    Progressed.notify_all();
  }

  // Takes the light plans one at a time, each on this member alone, and
  // adds their signed terms for the whole stage.
  void RunSolo() {
    std::vector<TermCount> Plus(SoloPlus.size(), 0);
    std::vector<TermCount> Minus(SoloPlus.size(), 0);
    for (std::size_t I = SoloNext.fetch_add(1); I < Stage.Solo.size() && !Members.Stopping();
         I = SoloNext.fetch_add(1)) {
      Members.Guard([&] {
        const Piece& Light = Stage.Solo[I];
        const Plan Made = MakePlan(Request.To, Stage.Table.Strict, Cuts, Light.Goal, Request.Order);
        if (!Made.Impossible && Made.LeastPart <= Request.To) {
          std::vector<TermCount>& Into = Light.Sign > 0 ? Plus : Minus;
          if constexpr (!std::is_same_v<NumeratorInt, UInt128>)
            if (NeedsWideNumerators(Made))
              return RunAlone<UInt128>(Made, Into);
          RunAlone<NumeratorInt>(Made, Into);
        }
      });
      SoloDone.fetch_add(1, std::memory_order_relaxed);
    }
    std::lock_guard Lock(Mutex);
    for (std::size_t I = 0; I < Plus.size(); ++I)
      if (__builtin_add_overflow(SoloPlus[I], Plus[I], &SoloPlus[I]) ||
          __builtin_add_overflow(SoloMinus[I], Minus[I], &SoloMinus[I]))
        Members.Fail(std::make_exception_ptr(CountOverflow{}));
  }

  // One plan for the whole stage on the calling member, as a team of one
  // that stops with the team.
  template <typename Width> void RunAlone(const Plan& Made, std::vector<TermCount>& Into) {
    const PlanInWidth<Width> Light = MakePlanInWidth<Width>(Made);
    ThreadTeam Alone(1, StopWorkers);
    std::atomic<std::size_t> GroupsDone{0};
    GroupSweep<Width, Count> Sweep(Light, Made.Strict, Request.To, GroupsDone, SoloBudget, nullptr);
    Sweep.Held().Add(0, Light.Start, 1);
    if (Sweep.RunGroups(0, Light.Groups.size(), Alone, true)) {
      std::vector<TermCount> Totals(Into.size(), 0);
      Complete(Sweep.Held(), Light, Light.UsesTable ? Table.get() : nullptr, From, Request.To,
               Totals, Alone);
      for (std::size_t I = 0; I < Totals.size(); ++I)
        if (__builtin_add_overflow(Into[I], Totals[I], &Into[I]))
          throw CountOverflow{};
    }
    if (const std::exception_ptr Failure = Alone.TakeFailure())
      std::rethrow_exception(Failure);
  }

  void Leave() {
    std::lock_guard Lock(Mutex);
    ++MembersLeft;
    Progressed.notify_all();
  }

  const SequenceRequest& Request;
  const StagePlan& Stage;
  std::vector<PlanInWidth<NumeratorInt>> Planned;
  const std::atomic<bool>& Stop;
  std::int32_t From;
  bool Cuts;
  std::vector<LevelStates>* LevelReport;
  std::vector<Block> Blocks;
  std::vector<BlockState> States;
  double TotalWeight = 0;
  std::int32_t TermsDone = 0;
  std::unique_ptr<SmoothTable<Cell>> Table;
  // Whether this process's cells of a shared table overflowed.
  std::atomic<bool> TableOverflow{false};
  ClassBudget Budget;
  ClassBudget SoloBudget;
  MemoryMeter SoloAccount;

  std::mutex Mutex;
  std::condition_variable Progressed;
  std::atomic<bool> StopWorkers{false};
  ThreadTeam Members;
  std::unique_ptr<GroupSweep<NumeratorInt, Count>> Run;
  std::size_t Current = 0;
  std::atomic<std::size_t> CurrentGroups{0};
  std::size_t TablePartsDone = 0;
  std::int64_t PeakStateBytes = 0;
  // Members that have left Work.
  std::size_t MembersLeft = 0;
  // The light plans' terms for n = From .. To, added and taken away.
  std::vector<TermCount> SoloPlus;
  std::vector<TermCount> SoloMinus;
  std::atomic<std::size_t> SoloNext{0};
  std::atomic<std::size_t> SoloDone{0};
};

} // namespace quorvel::detail::sequence
