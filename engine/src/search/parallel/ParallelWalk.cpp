// ParallelWalker: the face of the run on several threads, which starts the
// schedule's workers and asks it for the replay's next step.
#include "ParallelWalk.h"

#include "TaskSchedule.h"

#include <algorithm>

namespace quorvel::detail {

ParallelWalker::ParallelWalker(UInt128 Guard, std::int32_t Threads, const SearchKnobs& TheKnobs)
    : Search(Guard), ThreadCount(std::clamp(Threads, 1, MaxRunThreads)), Knobs(TheKnobs) {}

ParallelWalker::~ParallelWalker() {
  Finish();
}

void ParallelWalker::Prepare(const WalkGoal& Goal) {
  Search.Prepare(Goal);
  Schedule = std::make_unique<TaskSchedule>(Search, ThreadCount, Knobs, Goal);
  Schedule->Start();
}

void ParallelWalker::Finish() {
  if (Schedule)
    Schedule->Stop();
}

ParallelWalker::Step ParallelWalker::NextStep(std::int32_t Largest) {
  Step Next;
  Next.Chunk = Schedule->NextChunk(Largest, Next.Inline, Next.Waited);
  return Next;
}

bool ParallelWalker::InlineDone() {
  return Schedule->InlineDone();
}

} // namespace quorvel::detail