// The pruned search on several threads, with the window seeing exactly
// what the search on one thread shows.
//
// The run's work is cut, in the run's order, into tasks: each candidate
// starts as one. A worker that enters a subtree within two parts below its
// task's own node hands the subtree over as a task of its own when another
// worker is idle, or when its task is the one being replayed, which all
// later work waits for, and fewer tasks than workers wait to be taken. The
// subtree is placed after what the task has done so far, and the worker
// goes on with the rest of its walk as a further task after that one; so a
// candidate that holds most of the work is spread over the workers as deep
// as it needs. Workers record each task's events, Advance counts and the
// parts of each decomposition, into chunks. The calling thread replays the
// chunks strictly in task order into the run's own Advance and
// Decomposition, so passes, progress texts, the check box, a stop and the
// limit all go through the one control flow of the run, on the thread that
// owns the window. The events are those the walk on one thread reports,
// except that Advance counts come merged; the run takes a merged count as
// the counts in turn, except that a paced pass, which takes the last
// multiple of a million a count reaches, may come at a later one.
//
// Memory for results that wait for their turn is bounded: new candidates
// are started only while fewer than a window of 8 tasks per thread and 16
// wait from the one being replayed on, subtrees are handed over only while
// fewer than twice as many do, and once BufferedChunks chunks of
// ChunkEvents events wait, a worker whose task is not the one being replayed
// waits with its next chunk until the replay has taken some; the worker
// of that one waits once 4 of its own chunks wait. The replay
// runs the first task itself, on the calling thread, when no worker is
// left to run it because all of them wait so.
#pragma once

#include "PrunedWalk.h"

#include "quorvel/Partition.h"
#include "quorvel/SearchRun.h"
#include "quorvel/WideCount.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel::detail {

// Advanced partitions, none a decomposition, then, when PartCount > 0, one
// more: the decomposition with the parts Parts[PartsAt ..].
struct ReplayEvent {
  WideCount Advanced;
  std::uint32_t PartsAt = 0;
  std::int32_t PartCount = 0;
};

struct EventChunk {
  std::vector<ReplayEvent> Events;
  std::vector<std::uint16_t> Parts;
};

// A subtree handed over as a task: the node below the parts Prefix[0 ..
// Depth - 2], which leaves S to fill with parts up to A and the reciprocal
// R; or, with Depth 0, the whole candidate.
struct SubtreeTask {
  static constexpr std::int32_t MostDepth = 24;
  std::int32_t Depth = 0;
  std::int32_t S = 0;
  std::int32_t A = 0;
  std::array<std::int32_t, MostDepth> Prefix{};
  Remainder<UInt128> R;
};

class TaskSchedule;

class ParallelWalker {
public:
  ParallelWalker(UInt128 Guard, std::int32_t Threads, const RunKnobs& TheKnobs);
  ~ParallelWalker();
  ParallelWalker(const ParallelWalker&) = delete;
  ParallelWalker& operator=(const ParallelWalker&) = delete;

  // Builds the tables and starts the workers; raises Error("Unable to
  // start N worker threads") when the system refuses them.
  void Prepare(std::int32_t Target, std::int32_t LowerBound);

  // Replays the events of the candidate Largest (remainder M) into Control,
  // as PrunedWalker::Walk would report them, and ends when they are all
  // through or Control ends the walk. Must be called for the candidates in
  // the run's order.
  template <typename Run>
  void Walk(PartitionState& State, std::int32_t Largest, std::int32_t M, Run& Control) {
    if (!Control.Continues()) {
      // Past the limit every candidate is one partition: no worker needed.
      Finish();
      Search.Walk(State, Largest, M, Control);
      return;
    }
    for (;;) {
      const Step Next = NextStep(Largest);
      if (Next.Chunk != nullptr) {
        if (!Replay(*Next.Chunk, State, Control))
          return Finish(); // a stop or the limit: the workers' results are not needed
      } else if (Next.Inline != nullptr) {
        const SubtreeTask& Node = *Next.Inline;
        if (Node.Depth == 0) {
          Search.Walk(State, Largest, M, Control);
        } else {
          for (std::int32_t K = 1; K < Node.Depth; ++K)
            State.Parts[static_cast<std::size_t>(K)] = Node.Prefix[static_cast<std::size_t>(K) - 1];
          Search.WalkSubtree(State, Node.Depth, Node.S, Node.A, Node.R, Control);
        }
        if (!Control.Continues())
          return Finish();
        if (InlineDone())
          return;
      } else {
        return;
      }
    }
  }

  // Cancels the workers and joins them; idempotent.
  void Finish();

private:
  // What the replay does next: replay a chunk, run a task itself, or, with
  // neither, end the candidate.
  struct Step {
    const EventChunk* Chunk = nullptr;
    const SubtreeTask* Inline = nullptr;
  };

  template <typename Run>
  static bool Replay(const EventChunk& Chunk, PartitionState& State, Run& Control) {
    for (const ReplayEvent& Event : Chunk.Events) {
      if (!(Event.Advanced == WideCount{}) && !Control.Advance(Event.Advanced))
        return false;
      if (Event.PartCount > 0) {
        for (std::int32_t K = 0; K < Event.PartCount; ++K)
          State.Parts[static_cast<std::size_t>(K) + 1] =
              Chunk.Parts[Event.PartsAt + static_cast<std::size_t>(K)];
        if (!Control.Decomposition(State, Event.PartCount))
          return false;
      }
    }
    return true;
  }

  // The next step for the candidate Largest in the run's order, waiting for
  // it if need be. A chunk stays valid until the next call. Rethrows a
  // worker's error.
  Step NextStep(std::int32_t Largest);
  // The task run by the replay itself has ended; whether it was the
  // candidate's last.
  bool InlineDone();

  PrunedWalker Search;
  std::int32_t ThreadCount;
  RunKnobs Knobs;
  std::unique_ptr<TaskSchedule> Schedule;
};

} // namespace quorvel::detail
