// The pruned search on several threads, with the window seeing exactly
// what the search on one thread shows.
//
// The run's work is cut, in the run's order, into tasks (SearchTask.h):
// each candidate starts as one. Work is split off where other workers can
// take it: while a worker is idle, or, for the tasks nearest the front of
// the run (the first as many as there are workers, the one being replayed
// among them), while fewer tasks than workers wait to be taken. A worker
// that enters a subtree within two parts below its task's own node splits
// the child off as a task of its own, placed after what the task has done
// so far, and goes on with the rest of its walk as a further task after
// that one. A worker deeper down splits off instead the children still to
// come of the shallowest level above it that has some: the node with its
// largest part lowered below the child it is in, placed after that child,
// again with a further task for the rest after it. So a candidate that
// holds most of the work is spread over the workers as deep as it needs.
//
// The run's order decides who runs what: a worker takes the first task
// that waits, one busy further on leaves its walk for such a task near the
// front (it looks every 1024 steps) and comes back to it afterwards, and
// one that must wait for room runs an earlier task meanwhile; all of them
// on further levels of the worker's own stack, at most 8 (TaskSchedule.h).
// Workers record each task's events, Advance counts and the parts of each
// decomposition, into chunks (TaskRecorder.h, EventChunk.h). The calling
// thread replays the chunks strictly in task order into the run's own
// Advance and Decomposition, so passes, progress texts, the check box, a
// stop and the limit all go through the one control flow of the run, on
// the thread that owns the window. The events
// are those the walk on one thread reports, except that Advance counts
// come merged; the run takes a merged count as the counts in turn, except
// that a paced pass, which takes the last multiple of a million a count
// reaches, may come at a later one.
//
// Memory for results that wait for their turn is bounded: new candidates
// are started only while fewer than 8 per thread and 16 are under way,
// tasks are split only while fewer than 32 times as many tasks are listed
// from the one being replayed on, and once BufferedChunks chunks of
// ChunkEvents events wait, a worker whose task is not the one being
// replayed waits with its next chunk until the replay has taken some; the
// worker of that one waits once 4 of its own chunks wait, and those of the
// tasks near the front once 8 of theirs wait, or twice BufferedChunks in
// all. A task's last chunk, when little filled, moves into the task in
// vectors of its own size. The replay runs the first task itself, on the
// calling thread, when no worker is left to run it because all of them
// wait so.
#pragma once

#include "../pruned/PrunedWalk.h"
#include "../run/Candidates.h"
#include "EventChunk.h"
#include "SearchTask.h"

#include "quorvel/search/Partition.h"
#include "quorvel/search/SearchRun.h"

#include <cstdint>
#include <memory>

namespace quorvel::detail {

class TaskSchedule;

class ParallelWalker {
public:
  ParallelWalker(UInt128 Guard, std::int32_t Threads, const SearchKnobs& TheKnobs);
  ~ParallelWalker();
  ParallelWalker(const ParallelWalker&) = delete;
  ParallelWalker& operator=(const ParallelWalker&) = delete;

  // Builds the tables for the question and starts the workers on the
  // run's candidates; raises Error("Unable to start N worker threads")
  // when the system refuses them.
  void Prepare(const WalkGoal& Goal);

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
        if (!ReplayChunk(*Next.Chunk, State, Control))
          return Finish(); // a stop or the limit: the workers' results are not needed
      } else if (Next.Inline != nullptr) {
        WalkTask(Search, State, Largest, M, *Next.Inline, Control);
        if (!Control.Continues())
          return Finish();
        if (InlineDone())
          return;
      } else if (Next.Waited) {
        Control.Waiting();
      } else {
        return;
      }
    }
  }

  // Cancels the workers and joins them; idempotent.
  void Finish();

private:
  // What the replay does next: replay a chunk, run a task itself, let the
  // run have a turn while the workers have nothing for it yet, or, with
  // none of these, end the candidate.
  struct Step {
    const EventChunk* Chunk = nullptr;
    const SubtreeTask* Inline = nullptr;
    bool Waited = false;
  };

  // The next step for the candidate Largest in the run's order, waiting for
  // it a few milliseconds at most. A chunk stays valid until the next call.
  // Rethrows a worker's error.
  Step NextStep(std::int32_t Largest);
  // The task run by the replay itself has ended; whether it was the
  // candidate's last.
  bool InlineDone();

  PrunedWalker Search;
  std::int32_t ThreadCount;
  SearchKnobs Knobs;
  std::unique_ptr<TaskSchedule> Schedule;
};

} // namespace quorvel::detail
