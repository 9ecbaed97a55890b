// One stage of a request in one set of widths: its blocks of n (Blocks.h),
// each one run of the groups (GroupSweep.h) for its largest n, which counts
// every n of the block at once; the team of threads works through the table
// of completions and the blocks while the calling thread hands out the
// terms and the progress and watches the stop request.
#pragma once

#include "Blocks.h"
#include "Completion.h"
#include "GroupSweep.h"
#include "SequenceMemory.h"
#include "SequencePlan.h"
#include "SmoothCompletions.h"
#include "ThreadTeam.h"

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
#include <vector>

namespace quorvel::detail::sequence {

template <typename NumeratorInt, typename Count, typename Cell> class StageCounter {
public:
  StageCounter(const SequenceRequest& TheRequest, const Plan& ThePrepared, std::int32_t TheFrom,
               const std::atomic<bool>& TheStop, std::size_t Threads, std::size_t ClassesAtOnce)
      : Request(TheRequest), Prepared(ThePrepared),
        Planned(MakePlanInWidth<NumeratorInt>(ThePrepared)), Stop(TheStop),
        Blocks(MakeBlocks(TheFrom, TheRequest.To)), States(Blocks.size()),
        Members(Threads, StopWorkers) {
    Budget.ClassesAtOnce = ClassesAtOnce;
    Budget.ClassEstimate = ClassBytesEstimate(Prepared.Top, Prepared.Strict);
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
          const std::vector<UInt128> Totals = std::move(States[Handed].Totals);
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
  std::int64_t PeakBytes() const { return PeakStateBytes; }

private:
  struct BlockState {
    bool Done = false;
    std::vector<UInt128> Totals;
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
      else if (I == Current && !Planned.Groups.empty())
        Share = static_cast<double>(CurrentGroups.load(std::memory_order_relaxed)) /
                static_cast<double>(Planned.Groups.size() + 1);
      Done += Share * BlockWeight(Blocks[I]);
    }
    // The table comes first; a fifth of the work is a rough guess at its
    // share.
    const double TableDone = Prepared.SmoothParts.empty()
                                 ? 1.0
                                 : static_cast<double>(TablePartsDone) /
                                       static_cast<double>(Prepared.SmoothParts.size());
    P.WorkDone = std::clamp(0.2 * TableDone + 0.8 * Done / TotalWeight, 0.0, 1.0);
    return P;
  }

  // One member of the team: the table, then every block in turn. A member
  // leaves only where EndPass says so, which it says to all at once.
  void Work(std::size_t Member) {
    const std::size_t Size = Members.Size;
    // Made here rather than by the caller, whose thread must stay free for
    // the progress report and the stop request.
    if (Member == 0)
      Members.Guard([&] { Table = std::make_unique<SmoothTable<Cell>>(Prepared); });
    if (!Members.EndPass())
      return Leave();
    for (std::size_t I = 0; I < Table->PartCount(); ++I) {
      if (!Members.Stopping() && !Table->TakePart(I, Member, Size, StopWorkers) &&
          !StopWorkers.load())
        Members.Fail(std::make_exception_ptr(CountOverflow{}));
      if (!Members.EndPass())
        return Leave();
      if (Member == 0) {
        std::lock_guard Lock(Mutex);
        ++TablePartsDone;
      }
    }
    // What the budget leaves for the states once the table is made; the
    // check before the start made sure that some is left.
    if (Member == 0 && Request.MemoryBudget > 0)
      Budget.StateBytes = std::max<std::int64_t>(
          static_cast<std::int64_t>(Request.MemoryBudget) - Table->ResidentBytes() - FixedBytes -
              ThreadBytes * static_cast<std::int64_t>(Size) - Budget.ClassEstimate,
          1);
    for (std::size_t Index = 0; Index < Blocks.size(); ++Index) {
      const Block B = Blocks[Index];
      if (Member == 0)
        Members.Guard([&] {
          CurrentGroups.store(0);
          Run = std::make_unique<GroupSweep<NumeratorInt, Count>>(
              Planned, Prepared.Strict, B.Highest, CurrentGroups, Budget, Request.Exchange);
          // The empty multiset, once among all processes.
          if (Request.Exchange == nullptr || Request.Exchange->Process() == 0)
            Run->Held().Add(0, 0, 1);
          std::lock_guard Lock(Mutex);
          Current = Index;
        });
      if (!Members.EndPass())
        return Leave();
      GroupSweep<NumeratorInt, Count>& Mine = *Run;
      if (!Mine.RunGroups(0, Planned.Groups.size(), Members, Member == 0))
        return Leave();
      // Shared with other processes, the survivors of the last group meet
      // on the first one, which completes them.
      if (Request.Exchange != nullptr) {
        if (Member == 0)
          Members.Guard([&] { MoveToOwners(Mine.Held(), *Request.Exchange, 1, true); });
        if (!Members.EndPass())
          return Leave();
      }
      std::vector<UInt128> Totals(static_cast<std::size_t>(B.Highest - B.Lowest + 1), 0);
      Complete(Mine.Held(), Planned.SmoothScale, *Table, B.Lowest, B.Highest, Totals, Members);
      {
        std::lock_guard Lock(Mutex);
        std::vector<UInt128>& Sum = States[Index].Totals;
        if (Sum.empty()) {
          Sum.assign(Totals.size(), 0);
          // The decomposition of 1 into the part 1 alone belongs to the
          // first process.
          if (B.Lowest == 1 && (Request.Exchange == nullptr || Request.Exchange->Process() == 0))
            Sum[0] = 1;
        }
        for (std::size_t I = 0; I < Totals.size(); ++I)
          if (__builtin_add_overflow(Sum[I], Totals[I], &Sum[I]))
            Members.Fail(std::make_exception_ptr(CountOverflow{}));
      }
      if (!Members.EndPass())
        return Leave();
      if (Member == 0) {
        PeakStateBytes = std::max(PeakStateBytes, Run->Held().PeakBytes());
        Run.reset();
        std::lock_guard Lock(Mutex);
        States[Index].Done = true;
        Progressed.notify_all();
      }
    }
    Leave();
  }

  void Leave() {
    std::lock_guard Lock(Mutex);
    ++MembersLeft;
    Progressed.notify_all();
  }

  const SequenceRequest& Request;
  const Plan& Prepared;
  PlanInWidth<NumeratorInt> Planned;
  const std::atomic<bool>& Stop;
  std::vector<Block> Blocks;
  std::vector<BlockState> States;
  double TotalWeight = 0;
  std::int32_t TermsDone = 0;
  std::unique_ptr<SmoothTable<Cell>> Table;
  ClassBudget Budget;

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
};

} // namespace quorvel::detail::sequence
