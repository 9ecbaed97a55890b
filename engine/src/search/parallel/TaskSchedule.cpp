// The schedule's book-keeping under its lock: taking tasks, starting
// candidates, publishing chunks and waiting for room, splitting work off,
// the replay's next chunk, and the workers that run the tasks.
#include "TaskSchedule.h"

#include "../run/Candidates.h"
#include "TaskRecorder.h"

#include <iterator>
#include <stdexcept>

namespace quorvel::detail {

// Blocks a worker until it has a task, and returns null only after cancellation. A worker that
// finds nothing left stays asleep here rather than ending its thread, so that work split off later
// still reaches it. The list is in the run's order, so the first untaken task is the one the
// replay needs soonest.
Task* TaskSchedule::Take(EventChunk*& Chunk) {
  std::unique_lock Guard(Lock);
  for (;;) {
    if (IsCancelled())
      return nullptr;
    if (Untaken.load(std::memory_order_relaxed) > 0) {
      for (const auto& Each : Tasks)
        if (!Each->Taken) {
          MarkTaken(*Each);
          Chunk = TakeChunk();
          return Each.get();
        }
    }
    if (CandidatesUnderWay < MostCandidates && StartCandidate())
      continue;
    // ShouldSplit compares this count with Untaken: with one idle worker and no open task, 1 > 0
    // asks for a split, and once that task is listed 1 > 1 stops further ones.
    Idle.fetch_add(1, std::memory_order_relaxed);
    WorkerWake.wait(Guard);
    Idle.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Called with the lock held. The new task goes to the end of the list, where Take finds it on its
// next round.
bool TaskSchedule::StartCandidate() {
  if (!CandidatesLeft)
    return false;
  auto New = std::make_unique<Task>();
  New->What = Task::Kind::Whole;
  New->Largest = NextLargest;
  New->M = N - New->Largest;
  New->LastOfCandidate = true;
  NextLargest = Order.After(New->Largest);
  ++CandidatesUnderWay;
  CandidatesLeft = NextLargest != CandidateOrder::None;
  Insert(Tasks.end(), std::move(New));
  Untaken.fetch_add(1, std::memory_order_relaxed);
  // The replay may be waiting on an empty list.
  if (Tasks.size() == 1)
    ReplayWake.notify_one();
  return true;
}

// Hands over a filled chunk and replaces it with an empty one, waiting in between while there is
// no room. The chunk is queued before the wait, so the replay can take it meanwhile. False means
// cancelled, and the walk must end.
bool TaskSchedule::Publish(Task& Owner, EventChunk*& Chunk, WorkerLevels& Levels) {
  std::unique_lock Guard(Lock);
  ++Buffered;
  Owner.Ready.push_back(Chunk);
  NotifyIfFront(Owner);
  // The first task's chunks are being replayed, so its worker waits only
  // for the replay to take them, whatever the others hold; the few tasks
  // after it, which the replay reaches next, keep a few chunks each, so
  // that workers further on, which fill the rest, do not hold them up.
  const auto Roomy = [&] {
    if (IsCancelled())
      return true;
    if (&Owner == Tasks.front().get())
      return Owner.Ready.size() < ReplayedTaskChunks;
    return Buffered < MostBuffered ||
           (Owner.NearFront.load(std::memory_order_relaxed) &&
            Owner.Ready.size() < NearFrontChunks && Buffered < 2 * MostBuffered);
  };
  // Rather than wait, the worker runs earlier tasks that wait to be taken:
  // they come before its own, so their events are replayed sooner.
  while (!Roomy()) {
    EventChunk* FirstChunk = nullptr;
    Task* Earlier = Levels.CanNest() ? TakeEarlier(Owner, FirstChunk) : nullptr;
    if (Earlier != nullptr) {
      // The nested run takes the lock itself, so it must be free here. Owner is not done and
      // therefore stays listed, and room is tested afresh afterwards.
      Guard.unlock();
      RunNested(*Earlier, FirstChunk, Levels);
      Guard.lock();
      continue;
    }
    // With every worker waiting, the replay may have to run the front task itself (see NextChunk).
    if (++Waiting == WorkerCount)
      ReplayWake.notify_one();
    Owner.WaitsForRoom = true;
    Owner.Woken = false;
    Owner.WaiterMayNest = Levels.CanNest();
    RoomWaiters.push_back(&Owner);
    // No predicate here: a wake can mean room or an earlier task to run, and the loop tests for
    // both.
    Owner.Room.wait(Guard);
    RoomWaiters.erase(std::find(RoomWaiters.begin(), RoomWaiters.end(), &Owner));
    Owner.WaitsForRoom = false;
    --Waiting;
  }
  // A chunk is taken even after cancellation, because the recorder still needs one to close its
  // task.
  Chunk = TakeChunk();
  return !IsCancelled();
}

void TaskSchedule::Complete(Task& Owner, EventChunk* Chunk, std::exception_ptr Error) {
  const std::lock_guard Guard(Lock);
  Owner.Failure = std::move(Error);
  Close(Owner, Chunk);
}

// The list becomes Owner, Given, Continuation, which is the order in which one thread would report
// their events. Given's M stays 0, as WalkTask reads it only for Depth 0.
Task& TaskSchedule::InsertSplit(Task& Owner, const PartitionState& Held, std::int32_t Depth,
                                std::int32_t S, std::int32_t A, const ReciprocalRest<UInt128>& R) {
  auto Given = std::make_unique<Task>();
  Given->What = Task::Kind::Subtree;
  Given->Urgent = Owner.NearFront.load(std::memory_order_relaxed) ||
                  Owner.BeingReplayed.load(std::memory_order_relaxed);
  Given->Largest = Owner.Largest;
  Given->Node.Depth = Depth;
  Given->Node.S = S;
  Given->Node.A = A;
  // With Depth 3, Parts[1] and Parts[2] become Prefix[0] and Prefix[1]; WalkTask puts them back
  // the same way.
  for (std::int32_t K = 1; K < Depth; ++K)
    Given->Node.Prefix[static_cast<std::size_t>(K) - 1] = Held.Parts[static_cast<std::size_t>(K)];
  Given->Node.R = R;
  auto Continuation = std::make_unique<Task>();
  Continuation->What = Task::Kind::Continuation;
  Continuation->Largest = Owner.Largest;
  // The mark moves to the new last piece. Left on Owner, it would end the candidate in the replay
  // before the two new tasks had their turn.
  Continuation->LastOfCandidate = Owner.LastOfCandidate;
  // Never counted in Untaken, since Owner's worker goes on with it directly.
  Continuation->Taken = true;
  Owner.LastOfCandidate = false;
  const bool Urgent = Given->Urgent;
  const auto After = std::next(Owner.Place);
  Insert(After, std::move(Given));
  Task& Added = Insert(After, std::move(Continuation));
  Untaken.fetch_add(1, std::memory_order_relaxed);
  if (Urgent)
    UrgentUntaken.fetch_add(1, std::memory_order_relaxed);
  WorkerWake.notify_one();
  // A worker that waits for room may run it meanwhile.
  WakeOneToHelp(After);
  return Added;
}

Task* TaskSchedule::SplitOffChild(Task& Owner, EventChunk*& Chunk, const PartitionState& Held,
                                  std::int32_t Depth, std::int32_t Rest, std::int32_t Next,
                                  const ReciprocalRest<UInt128>& Child) {
  const std::lock_guard Guard(Lock);
  // The recorder asked without the lock, so another worker may have met the demand since.
  if (IsCancelled() || Tasks.size() >= MostTasks || !ShouldSplit(Owner))
    return nullptr;
  // The child's node lies one level deeper, so Held.Parts[Depth] belongs to its prefix as well.
  Task& Continuation = InsertSplit(Owner, Held, Depth + 1, Rest, Next, Child);
  // What the task recorded so far ends it.
  Close(Owner, Chunk);
  Chunk = TakeChunk();
  return &Continuation;
}

// Owner stays open here, as its worker is still inside an earlier child; End closes it when the
// walk returns to Depth. A deeper split made until then lands right after Owner and so before this
// one, as the order requires.
Task* TaskSchedule::SplitOffRest(Task& Owner, const PartitionState& Held, std::int32_t Depth,
                                 std::int32_t S, std::int32_t A, const ReciprocalRest<UInt128>& R) {
  const std::lock_guard Guard(Lock);
  if (IsCancelled() || Tasks.size() >= MostTasks || !ShouldSplit(Owner))
    return nullptr;
  return &InsertSplit(Owner, Held, Depth, S, A, R);
}

void TaskSchedule::End(Task& Owner, EventChunk*& Chunk) {
  const std::lock_guard Guard(Lock);
  Close(Owner, Chunk);
  Chunk = TakeChunk();
}

const EventChunk* TaskSchedule::NextChunk(std::int32_t Largest, const SubtreeTask*& Inline,
                                          bool& Waited) {
  Inline = nullptr;
  Waited = false;
  std::unique_lock Guard(Lock);
  // This must come before any Pop: a Tail chunk lives inside its task and would be gone with it.
  if (Replaying != nullptr) {
    Recycle(Replaying);
    Replaying = nullptr;
  }
  for (;;) {
    std::exception_ptr Error = Failure;
    // A task's own error surfaces only after its recorded chunks are replayed, whereas Failure
    // ends the run at once.
    if (!Error && !Tasks.empty() && Tasks.front()->Done && Tasks.front()->Ready.empty())
      Error = Tasks.front()->Failure;
    if (Error) {
      // Stop takes the lock and joins workers that may need it, so holding it here would deadlock.
      Guard.unlock();
      Stop();
      std::rethrow_exception(Error);
    }
    if (Tasks.empty()) {
      if (!CandidatesLeft)
        throw std::logic_error("the run asks for a candidate past its last");
      // An idle worker starts the candidate: with no task, none waits for
      // room.
      if (ReplayWake.wait_for(Guard, ReplayPatience) == std::cv_status::timeout) {
        Waited = true;
        return nullptr;
      }
      continue;
    }
    Task& Front = *Tasks.front();
    if (Front.Largest != Largest)
      throw std::logic_error("the tasks and the run's candidates disagree");
    Front.BeingReplayed.store(true, std::memory_order_relaxed);
    if (!Front.Ready.empty()) {
      Replaying = Front.Ready.front();
      Front.Ready.pop_front();
      if (Front.Ready.size() < ReplayedTaskChunks)
        WakeForRoom(Front);
      // Tail chunks were never counted in Buffered, so taking one frees no room under the bound.
      if (!Replaying->Tail && --Buffered < MostBuffered)
        WakeOneForRoom();
      return Replaying;
    }
    if (Front.Done) {
      const bool Last = Front.LastOfCandidate;
      Pop();
      // Null with neither Inline nor Waited set tells Walk that the candidate is through.
      if (Last)
        return nullptr;
      continue;
    }
    // No worker is free to take the front task, and those waiting may depend on the replay
    // advancing. Marking it taken keeps a worker that wakes later from running it too.
    if (!Front.Taken && Waiting == WorkerCount) {
      MarkTaken(Front);
      Inline = &Front.Node;
      return nullptr;
    }
    if (ReplayWake.wait_for(Guard, ReplayPatience) == std::cv_status::timeout) {
      Waited = true;
      return nullptr;
    }
  }
}

// The front is still the task run inline: only the replay removes tasks, and splits are inserted
// behind their owner.
bool TaskSchedule::InlineDone() {
  const std::lock_guard Guard(Lock);
  const bool Last = Tasks.front()->LastOfCandidate;
  Pop();
  return Last;
}

// Each level keeps its own recorder and partition, created on first use and then reused, because
// the walks on the levels above are suspended halfway through theirs.
void TaskSchedule::RunTask(Task& Current, EventChunk* FirstChunk, WorkerLevels& Levels) {
  const auto Level = static_cast<std::size_t>(Levels.Depth);
  if (!Levels.Recorders[Level]) {
    Levels.States[Level] = std::make_unique<PartitionState>();
    Levels.Recorders[Level] = std::make_unique<TaskRecorder>(*this, Levels);
  }
  TaskRecorder& Recorder = *Levels.Recorders[Level];
  PartitionState& State = *Levels.States[Level];
  Recorder.Begin(Current, FirstChunk, State);
  std::exception_ptr Error;
  try {
    WalkTask(Search, State, Current.Largest, Current.M, Current.Node, Recorder);
  } catch (...) {
    Error = std::current_exception();
  }
  // Current may no longer exist here, since a split can have ended it and the replay removed it.
  // The recorder closes whichever task it has moved on to.
  Recorder.End(std::move(Error));
}

// Catching everything keeps the level count right and stops the error from unwinding into the
// suspended outer walk, which would record it as its own task's failure.
void TaskSchedule::RunNested(Task& Current, EventChunk* FirstChunk, WorkerLevels& Levels) {
  ++Levels.Depth;
  try {
    RunTask(Current, FirstChunk, Levels);
  } catch (...) {
    // Not the walk's error, which ends its task, but the book-keeping's:
    // the task is left unfinished, so the whole run ends with it.
    Fail(std::current_exception());
  }
  --Levels.Depth;
}

// The lock is held only to pick a task, not to run it. Than is unfinished and thus still listed,
// which bounds the search to the tasks before it.
void TaskSchedule::HelpEarlier(const Task& Than, WorkerLevels& Levels) {
  while (Levels.CanNest()) {
    EventChunk* FirstChunk = nullptr;
    Task* Earlier = nullptr;
    {
      const std::lock_guard Guard(Lock);
      if (IsCancelled())
        return;
      Earlier = TakeEarlier(Than, FirstChunk);
    }
    if (Earlier == nullptr)
      return;
    RunNested(*Earlier, FirstChunk, Levels);
  }
}

// The body of each worker thread. An exception leaving it would terminate the process, so it is
// passed to the replay through Fail.
void TaskSchedule::Work() {
  try {
    if (Knobs.HoldWorkers != nullptr)
      while (Knobs.HoldWorkers->load() && !IsCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    WorkerLevels Levels;
    EventChunk* FirstChunk = nullptr;
    while (Task* Current = Take(FirstChunk))
      RunTask(*Current, FirstChunk, Levels);
  } catch (...) {
    Fail(std::current_exception());
  }
}

} // namespace quorvel::detail
