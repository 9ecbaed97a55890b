// The pruned search on several threads, with the window seeing exactly
// what the search on one thread shows.
//
// The run's work is cut, in the run's order, into tasks: a whole candidate
// while its remainder is small, and otherwise the subtrees below its first
// part (or first two parts), with the events between them (cut children,
// last parts) walked at once by a splitter thread. Workers take the tasks in
// that order and record each task's events, Advance counts and the parts of
// each decomposition, into chunks. The calling thread replays the chunks
// strictly in task order into the run's own Advance and Decomposition, so
// passes, progress texts, the check box, a stop and the limit all go
// through the one control flow of the run, on the thread that owns the
// window. The event stream is the one the walk on one thread reports, but
// for Advance counts that come merged: the run treats a merged count as the
// counts in turn, except that a paced pass, which takes the last multiple
// of a million a count reaches, may come at a later one.
//
// Memory for results that wait for their turn is bounded: a worker takes a
// task only within a window of tasks after the one being replayed, and a
// task holds at most ChunksPerTask chunks of at most ChunkEvents events that
// are not replayed yet; a worker that has filled them waits until the
// replay has taken one. Since workers take tasks in order, the task being
// replayed is either running or the next to be taken, so this wait always
// ends.
#pragma once

#include "PrunedWalk.h"

#include "quorvel/Partition.h"
#include "quorvel/SearchRun.h"
#include "quorvel/WideCount.h"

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

class TaskSchedule;

class ParallelWalker {
public:
  ParallelWalker(Unsigned128 Guard, std::int32_t Threads, const RunKnobs& TheKnobs);
  ~ParallelWalker();
  ParallelWalker(const ParallelWalker&) = delete;
  ParallelWalker& operator=(const ParallelWalker&) = delete;

  // Builds the tables and starts the splitter and the workers; raises
  // Error("Unable to start N worker threads") when the system refuses them.
  void Prepare(std::int32_t Target, std::int32_t LowerBound);

  // Replays the events of the candidate Largest (remainder M) into TheRun,
  // as PrunedWalker::Walk would report them, and ends when they are all
  // through or TheRun ends the walk. Must be called for the candidates in
  // the run's order.
  template <typename Run>
  void Walk(PartitionState& State, std::int32_t Largest, std::int32_t M, Run& TheRun) {
    if (!TheRun.KeepsWalking()) {
      // Past the limit every candidate is one partition: no worker needed.
      Finish();
      Search.Walk(State, Largest, M, TheRun);
      return;
    }
    while (const EventChunk* Chunk = NextChunk(Largest)) {
      for (const ReplayEvent& Event : Chunk->Events) {
        bool Goes = Event.Advanced == WideCount{} || TheRun.Advance(Event.Advanced);
        if (Goes && Event.PartCount > 0) {
          for (std::int32_t K = 0; K < Event.PartCount; ++K)
            State.Parts[static_cast<std::size_t>(K) + 1] =
                Chunk->Parts[Event.PartsAt + static_cast<std::size_t>(K)];
          Goes = TheRun.Decomposition(State, Event.PartCount);
        }
        if (!Goes) {
          // A stop or the limit: the rest of the workers' results is not
          // needed.
          Finish();
          return;
        }
      }
    }
  }

  // Cancels the splitter and the workers and joins them; idempotent.
  void Finish();

private:
  // The next chunk of the candidate Largest in the run's order, waiting for
  // it if need be; null once the candidate's tasks are all replayed. The
  // chunk stays valid until the next call. Rethrows a worker's error.
  const EventChunk* NextChunk(std::int32_t Largest);

  PrunedWalker Search;
  std::int32_t ThreadCount;
  RunKnobs Knobs;
  std::unique_ptr<TaskSchedule> Schedule;
};

} // namespace quorvel::detail
