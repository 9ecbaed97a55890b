// The counting engine of the sequence mode, tied together: a request in
// stages whose tops double, each stage in the narrowest widths that hold
// it, recounted one width up after an overflow; the count texts and the
// checks of a request.
//
// It counts the multisets of parts whose reciprocals add up to the target
// of the request's question (Question.h), by sum, without listing them and
// without any order. Its folders are its parts:
// - plan/: the stage planner (StagePlan.h), the count's only reader of the
//   question, makes it a signed sum of plans: one for an exact target or a
//   whole sum, one for each 1/k for unit sums, and for coprime parts one
//   for the multiples of each squarefree d with the sign mu(d). A plan
//   (Plan.h) groups the parts by their largest prime, with the rules that
//   drop what cannot reach the goal; PlanInWidth.h has it in the integers
//   of one numerator width, MemoryEstimate.h what a count will hold.
// - store/: the table of states (StateTable.h), coded streams by sum, and
//   how many classes of sums modulo a group's prime it holds at once
//   (ClassBatches.h).
// - sweep/: one run of a plan's groups over the store (GroupSweep.h).
// - completion/: the table of completions by the parts whose largest prime
//   is 2 or 3 (SmoothTable.h), read for every state left at the end.
// - stage/: a stage's blocks of n and its team of threads (StageCounter.h).
// No combination of the question's options is refused: each has an exact
// count, and every target that ParseTarget accepts fits the widths (see
// MaxSequenceN). Every multiset is built exactly once, one group and part
// after the other, so the count is exact.
#include "quorvel/count/SequenceCount.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCountDetail.h"

#include "Arithmetic.h"
#include "plan/MemoryEstimate.h"
#include "plan/StagePlan.h"
#include "stage/StageCounter.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The window's largest number. The largest numerator bound of a plan for
// the target 1 takes 41 bits at n = 1000 and 57 at 2000, as measured; a
// target's terms, below 2^63, add at most their own bits (79 measured at
// 2000 for a denominator of 51 bits and 1999 above it), still below the 126
// bits checked when the plan is made.
const std::int32_t MaxSequenceN = 2000;

std::string TermCountText(TermCount Value) {
  return UInt128Text(Value);
}

TermCount ParseTermCount(std::string_view Text) {
  if (Text.empty())
    throw Error("'' is not a count");
  TermCount Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9')
      throw Error("'" + std::string(Text) + "' is not a count");
    if (__builtin_mul_overflow(Value, TermCount{10}, &Value) ||
        __builtin_add_overflow(Value, static_cast<TermCount>(C - '0'), &Value))
      throw Error("'" + std::string(Text) + "' is too large for a count");
  }
  return Value;
}

namespace detail {

void ValidateSequenceRequest(const SequenceRequest& Request) {
  const auto Text = [](std::int32_t X) { return std::to_string(X); };
  if (Request.From < 1)
    throw Error("The range must start at 1 or above, not at " + Text(Request.From));
  if (Request.From > Request.To)
    throw Error("The range " + Text(Request.From) + "-" + Text(Request.To) +
                " is reversed: its start is above its end");
  if (Request.To > MaxSequenceN)
    throw Error("The sequence mode counts n up to " + Text(MaxSequenceN) + ", not " +
                Text(Request.To));
  if (Request.Jobs < 1)
    throw Error("The number of jobs must be at least 1, not " + Text(Request.Jobs));
  if (Request.RanksPerClass < 1)
    throw Error("The ranks per class must be at least 1, not " + Text(Request.RanksPerClass));
}

namespace sequence {

// Where a run's team works: on Workers threads of its own while the
// calling thread hands out the terms and the progress and watches the stop,
// or on the calling thread alone, for a single count.
struct TeamThreads {
  std::size_t Workers = 1;
  bool OnCaller = false;
};

// The n that a stage from From to To names in its messages.
std::string RangeText(std::int32_t From, std::int32_t To) {
  return From == To ? std::to_string(To) : std::to_string(From) + " to " + std::to_string(To);
}

std::string RanOutText(std::int32_t From, std::int32_t To) {
  return "Memory ran out while counting n = " + std::to_string(From) + " to " + std::to_string(To) +
         "; a smaller memory budget, fewer jobs, a smaller range or more MPI ranks may help";
}

// Refuses, before the stage starts in these widths, a budget that cannot
// hold what the run holds before its first state (and, for the question
// the estimates were fitted to, one class of sums at a time).
void CheckBudget(const SequenceRequest& Request, const StagePlan& Stage, std::size_t CellBytes,
                 std::int32_t Threads) {
  const bool Fitted = Stage.Fitted;
  const std::int64_t Needed = Fitted ? OneClassRunBytes(Stage.Table, CellBytes, Threads)
                                     : BytesBeforeStates(Stage.Table, CellBytes, Threads);
  if (static_cast<std::uint64_t>(Needed) > Request.MemoryBudget)
    throw MemoryBudgetError("The count for n = " + std::to_string(Request.To) +
                            (Fitted ? " needs about " : " needs at least ") + MemoryText(Needed) +
                            " of memory even with one class of sums at a time, " +
                            "more than its budget of " + BudgetText(Request.MemoryBudget));
}

// Counts the stage from From on in one set of widths. After an overflow,
// From has moved past the terms already reported, and CountOverflow
// leaves.
template <typename NumeratorInt, typename Count, typename Cell>
void CountInWidths(const SequenceRequest& Request, const StagePlan& Stage, const CountKnobs& Knobs,
                   std::int32_t& From, const std::function<void(std::int32_t, TermCount)>& OnTerm,
                   const std::atomic<bool>& Stop,
                   const std::function<void(const SequenceProgress&)>& OnProgress,
                   const TeamThreads& Threads) {
  const std::size_t Team = Threads.OnCaller ? 1 : Threads.Workers;
  if (Request.MemoryBudget > 0 && Knobs.ClassesAtOnce == 0)
    CheckBudget(Request, Stage, sizeof(Cell), static_cast<std::int32_t>(Team));
  std::optional<StageCounter<NumeratorInt, Count, Cell>> Counter;
  const auto Delivered = [&] { return Counter ? Counter->Delivered() : 0; };
  const auto Report = [&] {
    if (Knobs.PeakStateBytes != nullptr && Counter)
      *Knobs.PeakStateBytes = std::max(*Knobs.PeakStateBytes, Counter->PeakBytes());
  };
  try {
    Counter.emplace(Request, Stage, From, Stop, Team, Knobs.ClassesAtOnce, !Knobs.NoCuts,
                    Knobs.LevelReport);
    if (Threads.OnCaller)
      Counter->ExecuteHere(OnTerm);
    else
      Counter->Execute(OnTerm, OnProgress);
  } catch (const CountOverflow&) {
    Report();
    From += Delivered();
    throw;
  } catch (const BudgetExceeded&) {
    Report();
    // A table held once on the node is charged by this process's share.
    const std::int32_t Sharers = Counter ? Counter->TableSharers() : 1;
    const std::int64_t Table = SmoothTableBytes(Stage.Table, sizeof(Cell)) / Sharers;
    throw MemoryBudgetError("The count for n = " + RangeText(From + Delivered(), Request.To) +
                            " needs more memory than its budget of " +
                            BudgetText(Request.MemoryBudget) + ": its states of sums outgrew the " +
                            BudgetText(static_cast<std::uint64_t>(std::max<std::int64_t>(
                                StatesRoom(Request.MemoryBudget, Table, Team), 0))) +
                            " that " +
                            (Sharers > 1 ? "its share of the table of completions on the node ("
                                         : "the table of completions (") +
                            MemoryText(Table) + ") and " + std::to_string(Team) +
                            (Team == 1 ? " thread" : " threads") +
                            " leave them; a larger budget, fewer jobs or more MPI ranks may help");
  } catch (const std::bad_alloc&) {
    throw MemoryBudgetError(RanOutText(From + Delivered(), Request.To));
  }
  Report();
}

// A rung of the width ladder: the counts of the states and the cells of
// the table of completions.
template <typename TheCount, typename TheCell> struct Widths {
  using Count = TheCount;
  using Cell = TheCell;
};

// Counts the stage on the first rung that is in use, and whatever
// overflows, the terms not yet reported on the next rung whose counts or
// cells, whichever overflowed, are wider; beyond the last rung, a count
// does not fit at all. Processes that share a count climb only when the
// table's cells overflow, which all of them see alike: their counts are
// 128-bit from the start.
template <typename NumeratorInt, typename... Rungs>
void ClimbWidths(const std::array<bool, sizeof...(Rungs)>& InUse, const SequenceRequest& Request,
                 const StagePlan& Stage, const CountKnobs& Knobs,
                 const std::function<void(std::int32_t, TermCount)>& OnTerm,
                 const std::atomic<bool>& Stop,
                 const std::function<void(const SequenceProgress&)>& OnProgress,
                 const TeamThreads& Threads) {
  std::int32_t From = Request.From;
  std::size_t Rung = 0;
  bool Done = false;
  bool Overflowed = false;
  std::size_t LeastCount = 0;
  std::size_t LeastCell = 0;
  const auto Try = [&]<typename Step>(Step) {
    using Count = typename Step::Count;
    using Cell = typename Step::Cell;
    if (Done || !InUse[Rung++] || sizeof(Count) < LeastCount || sizeof(Cell) < LeastCell)
      return;
    if (Overflowed && Knobs.Recounts != nullptr)
      ++*Knobs.Recounts;
    try {
      CountInWidths<NumeratorInt, Count, Cell>(Request, Stage, Knobs, From, OnTerm, Stop,
                                               OnProgress, Threads);
      Done = true;
    } catch (const CellOverflow&) {
      Overflowed = true;
      LeastCell = 2 * sizeof(Cell);
    } catch (const CountOverflow&) {
      if (Request.Exchange != nullptr)
        throw Error("A count outgrows 128 bits");
      Overflowed = true;
      LeastCount = 2 * sizeof(Count);
    }
  };
  (Try(Rungs{}), ...);
  if (!Done)
    throw Error("A count outgrows 128 bits");
}

// 64-bit counts over a table of 32-bit cells first, then 64-bit cells,
// then the same cells under 128-bit counts, then 128 bits for both. The
// table was most of what a process of several held while each made its
// own (at n = 1200 on four ranks, 183 MB of the 0.28-0.32 GB a rank held
// with 32-bit cells; 128-bit cells took 0.73 GB of its 0.82-0.85 GB), so
// cells widen only when they overflow. The tiny rungs, for the tests, come
// first: without other processes 16-bit counts over 8-bit cells, with them
// 128-bit counts over 8-bit cells, whose overflow the processes must
// agree on.
template <typename NumeratorInt>
void CountOnWidthLadder(const SequenceRequest& Request, const StagePlan& Stage,
                        const CountKnobs& Knobs,
                        const std::function<void(std::int32_t, TermCount)>& OnTerm,
                        const std::atomic<bool>& Stop,
                        const std::function<void(const SequenceProgress&)>& OnProgress,
                        const TeamThreads& Threads) {
  // a(n) passes 2^64 near n = 1850: such a range starts wide rather than
  // count a long block twice.
  const bool WideFromTheStart =
      Knobs.WideCounts || Request.Exchange != nullptr || Request.To >= 1800;
  const bool Shared = Request.Exchange != nullptr;
  ClimbWidths<NumeratorInt, Widths<std::uint16_t, std::uint8_t>, Widths<TermCount, std::uint8_t>,
              Widths<std::uint64_t, std::uint32_t>, Widths<std::uint64_t, std::uint64_t>,
              Widths<TermCount, std::uint32_t>, Widths<TermCount, std::uint64_t>,
              Widths<TermCount, TermCount>>(
      {Knobs.TinyCounts && !Shared, Knobs.TinyCounts && Shared,
       !WideFromTheStart && !Knobs.WideCells, !WideFromTheStart,
       !Knobs.WideCounts && !Knobs.WideCells, !Knobs.WideCounts, true},
      Request, Stage, Knobs, OnTerm, Stop, OnProgress, Threads);
}

// A stage: its plan, the check of its budget, its numerator width.
void CountStage(const SequenceRequest& Request, const CountKnobs& Knobs,
                const std::function<void(std::int32_t, TermCount)>& OnTerm,
                const std::atomic<bool>& Stop,
                const std::function<void(const SequenceProgress&)>& OnProgress,
                const TeamThreads& Threads) {
  const StagePlan Stage = [&] {
    try {
      return MakeStagePlan(Request.To, Request.Strict, !Knobs.NoCuts, Request.Asked, Request.Order);
    } catch (const std::bad_alloc&) {
      throw MemoryBudgetError(RanOutText(Request.From, Request.To));
    }
  }();
  // The light plans choose their own width.
  bool WideNumerators = Knobs.WideNumerators;
  for (const Plan& Shared : Stage.Shared)
    WideNumerators = WideNumerators || NeedsWideNumerators(Shared);
  if (WideNumerators)
    CountOnWidthLadder<UInt128>(Request, Stage, Knobs, OnTerm, Stop, OnProgress, Threads);
  else
    CountOnWidthLadder<std::uint64_t>(Request, Stage, Knobs, OnTerm, Stop, OnProgress, Threads);
}

} // namespace sequence

using sequence::BlockWeight;
using sequence::CountStage;
using sequence::TeamThreads;

void CountSequenceTuned(const SequenceRequest& Request,
                        const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                        const std::atomic<bool>& Stop,
                        const std::function<void(const SequenceProgress&)>& OnProgress,
                        const CountKnobs& Knobs) {
  ValidateSequenceRequest(Request);
  // Stages whose tops double up to To, each with the plan and the table of
  // its own top: the terms of a stage come out before the next one needs
  // more memory, so that a run that cannot hold its largest n still
  // delivers every term it can.
  std::vector<SequenceRequest> Stages;
  for (std::int32_t Top = Request.To; Top >= Request.From;) {
    SequenceRequest Stage = Request;
    Stage.To = Top;
    Stage.From = Top / 2 >= std::max(Request.From, 200) ? Top / 2 + 1 : Request.From;
    Stages.push_back(Stage);
    Top = Stage.From - 1;
  }
  std::reverse(Stages.begin(), Stages.end());
  double Total = 0;
  for (const SequenceRequest& Stage : Stages)
    Total += BlockWeight({Stage.From, Stage.To});
  double Before = 0;
  std::int32_t Delivered = 0;
  for (const SequenceRequest& Stage : Stages) {
    if (Stop.load())
      return;
    const double Weight = BlockWeight({Stage.From, Stage.To});
    const std::function<void(const SequenceProgress&)> Progress =
        [&](const SequenceProgress& Within) {
          if (!OnProgress)
            return;
          SequenceProgress P;
          P.TermsDone = Delivered + Within.TermsDone;
          P.TermsTotal = Request.To - Request.From + 1;
          P.WorkDone = (Before + Within.WorkDone * Weight) / Total;
          OnProgress(P);
        };
    std::int32_t Counted = 0;
    CountStage(
        Stage, Knobs,
        [&](std::int32_t N, TermCount Count) {
          ++Counted;
          OnTerm(N, Count);
        },
        Stop, Progress, TeamThreads{static_cast<std::size_t>(Request.Jobs), false});
    Delivered += Counted;
    Before += Weight;
    if (Counted != Stage.To - Stage.From + 1)
      return;
  }
}

TermCount CountDecompositionsTuned(std::int32_t N, bool Strict, const CountKnobs& Knobs) {
  SequenceRequest Request;
  Request.From = N;
  Request.To = N;
  Request.Strict = Strict;
  ValidateSequenceRequest(Request);
  const std::atomic<bool> Never{false};
  TermCount Result = 0;
  CountStage(
      Request, Knobs, [&Result](std::int32_t, TermCount Count) { Result = Count; }, Never,
      [](const SequenceProgress&) {}, TeamThreads{1, true});
  return Result;
}

} // namespace detail

void CountSequence(const SequenceRequest& Request,
                   const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                   const std::atomic<bool>& Stop,
                   const std::function<void(const SequenceProgress&)>& OnProgress) {
  detail::CountSequenceTuned(Request, OnTerm, Stop, OnProgress, {});
}

TermCount CountDecompositions(std::int32_t N, bool Strict) {
  return detail::CountDecompositionsTuned(N, Strict, {});
}

} // namespace quorvel
