// The schedule of the run on several threads: the tasks in the run's
// order from the one being replayed on, the workers that take them, the
// pool of chunks and the bounds on what waits for the replay, and the
// replay's side, which takes the front task's chunks in turn.
#pragma once

#include "../run/Candidates.h"
#include "SearchTask.h"

#include "quorvel/Error.h"
#include "quorvel/search/SearchRun.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel::detail {

class TaskRecorder;

// A worker's recorders and partitions, one of each per level of nesting: a
// worker leaves its task for an earlier one that waits to be taken (see
// TaskSchedule::HelpEarlier) and comes back to it afterwards.
struct WorkerLevels {
  static constexpr int MostLevels = 8;
  int Depth = 0;
  std::array<std::unique_ptr<PartitionState>, MostLevels> States;
  bool CanNest() const { return Depth + 1 < MostLevels; }
  std::array<std::unique_ptr<TaskRecorder>, MostLevels> Recorders;
};

class TaskSchedule {
public:
  TaskSchedule(PrunedWalker& TheSearch, std::int32_t Threads, const SearchKnobs& TheKnobs,
               const WalkGoal& Goal)
      : Search(TheSearch), Knobs(TheKnobs), WorkerCount(Threads), N(Goal.N), Order(Goal),
        MostCandidates(8 * static_cast<std::size_t>(Threads) + 16), MostTasks(32 * MostCandidates),
        MostBuffered(static_cast<std::size_t>(std::max(1, TheKnobs.BufferedChunks))),
        PartsCapacity(static_cast<std::size_t>(std::max(1, TheKnobs.ChunkEvents)) * 8 +
                      static_cast<std::size_t>(Goal.N) + 1),
        NextLargest(Order.First()), CandidatesLeft(NextLargest != CandidateOrder::None) {}

  ~TaskSchedule() { Stop(); }
  TaskSchedule(const TaskSchedule&) = delete;
  TaskSchedule& operator=(const TaskSchedule&) = delete;

  void Start() {
    try {
      for (std::int32_t K = 0; K < WorkerCount; ++K)
        Running.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      Stop();
      throw Error("Unable to start " + std::to_string(WorkerCount) + " worker threads");
    }
  }

  void Stop() {
    {
      const std::lock_guard Guard(Lock);
      Cancelled.store(true, std::memory_order_relaxed);
      WakeAllForRoom();
    }
    WorkerWake.notify_all();
    ReplayWake.notify_all();
    for (std::thread& Thread : Running)
      if (Thread.joinable())
        Thread.join();
    Running.clear();
  }

  // The replay's side: the front task's next chunk, or the front task to
  // run on the replay's own thread (Inline), or, after ReplayPatience
  // without either, nothing with Waited set.
  const EventChunk* NextChunk(std::int32_t Largest, const SubtreeTask*& Inline, bool& Waited);
  bool InlineDone();

  // The recorders' side.
  bool IsCancelled() const { return Cancelled.load(std::memory_order_relaxed); }
  // Whether Owner should split work off: while a worker waits for a task
  // that no one has split off yet, and, for the tasks near the front,
  // which all later work waits for, while fewer than one task per worker
  // wait to be taken.
  bool ShouldSplit(const Task& Owner) const {
    const std::int32_t Open = Untaken.load(std::memory_order_relaxed);
    return Knobs.SplitAlways || Idle.load(std::memory_order_relaxed) > Open ||
           ((Owner.BeingReplayed.load(std::memory_order_relaxed) ||
             Owner.NearFront.load(std::memory_order_relaxed)) &&
            Open < WorkerCount);
  }
  // Whether a task near the front waits to be taken, which a worker busy
  // further on should run first.
  bool UrgentWaits() const { return UrgentUntaken.load(std::memory_order_relaxed) > 0; }
  // Runs, on the worker's next level, tasks that wait to be taken before
  // Than in the run's order, while there are any and levels are left.
  void HelpEarlier(const Task& Than, WorkerLevels& Levels);
  // Runs Current with the recorder and partition of the worker's level.
  void RunTask(Task& Current, EventChunk* FirstChunk, WorkerLevels& Levels);
  const SearchKnobs& Settings() const { return Knobs; }
  std::size_t ChunkParts() const { return PartsCapacity; }
  bool Publish(Task& Owner, EventChunk*& Chunk, WorkerLevels& Levels);
  void Complete(Task& Owner, EventChunk* Chunk, std::exception_ptr Error);
  // Splits off the child the walk enters below its node at Depth (below
  // the parts of Held), which leaves Rest to fill with parts up to Next and
  // the reciprocal Child: a task right after Owner, which ends with what it
  // recorded so far, followed by the continuation of Owner's walk, which
  // its worker goes on with at once in a new Chunk. Returns the
  // continuation, or nothing when work is no longer to be split off.
  Task* SplitOffChild(Task& Owner, EventChunk*& Chunk, const PartitionState& Held,
                      std::int32_t Depth, std::int32_t Rest, std::int32_t Next,
                      const ReciprocalRest<UInt128>& Child);
  // Splits off the children up to A of the node at Depth (below the parts
  // of Held before it), which leaves S and R: a task right after Owner,
  // followed by the continuation that Owner's worker goes on with once
  // the child it is in is done (see End). Returns the continuation, or
  // nothing when work is no longer to be split off.
  Task* SplitOffRest(Task& Owner, const PartitionState& Held, std::int32_t Depth, std::int32_t S,
                     std::int32_t A, const ReciprocalRest<UInt128>& R);
  // Ends Owner with its last chunk, for the task the worker goes on with,
  // and gives the worker a chunk for that one.
  void End(Task& Owner, EventChunk*& Chunk);

private:
  void Work();
  Task* Take(EventChunk*& Chunk);
  // Appends the task of the next candidate, if there is one.
  bool StartCandidate();
  Task& Insert(std::list<std::unique_ptr<Task>>::iterator Before, std::unique_ptr<Task> New) {
    Task& Added = *New;
    Added.Place = Tasks.insert(Before, std::move(New));
    MarkNearFront();
    return Added;
  }
  // Every change of the list moves the tasks after it by one place at
  // most, so only the task just past the front can have left it. A task
  // that reaches the front, or comes near it, may find room.
  void MarkNearFront() {
    std::int32_t Left = WorkerCount;
    for (auto Each = Tasks.begin(); Each != Tasks.end(); ++Each, --Left) {
      Task& At = **Each;
      const bool Near = Left > 0;
      if ((Near && !At.NearFront.load(std::memory_order_relaxed)) || Each == Tasks.begin())
        WakeForRoom(At);
      At.NearFront.store(Near, std::memory_order_relaxed);
      if (!Near)
        break;
    }
  }
  void MarkTaken(Task& Taken) {
    Taken.Taken = true;
    Untaken.fetch_sub(1, std::memory_order_relaxed);
    if (Taken.Urgent)
      UrgentUntaken.fetch_sub(1, std::memory_order_relaxed);
  }
  // The first task before Than that waits to be taken, taken, with a chunk
  // for it; with the lock held.
  Task* TakeEarlier(const Task& Than, EventChunk*& Chunk) {
    if (Untaken.load(std::memory_order_relaxed) == 0)
      return nullptr;
    for (const auto& Each : Tasks) {
      if (Each.get() == &Than)
        return nullptr;
      if (!Each->Taken) {
        MarkTaken(*Each);
        Chunk = TakeChunk();
        return Each.get();
      }
    }
    return nullptr;
  }
  void RunNested(Task& Current, EventChunk* FirstChunk, WorkerLevels& Levels);
  // Owner is done with Chunk, its last; with the lock held.
  void Close(Task& Owner, EventChunk* Chunk) {
    KeepLastChunk(Owner, Chunk);
    Owner.Done = true;
    NotifyIfFront(Owner);
  }
  // Places after Owner the node at Depth below the parts of Held before
  // it, which leaves S to fill with parts up to A and R, as a task to be
  // taken, and after that the continuation of Owner's walk, which it
  // returns; with the lock held.
  Task& InsertSplit(Task& Owner, const PartitionState& Held, std::int32_t Depth, std::int32_t S,
                    std::int32_t A, const ReciprocalRest<UInt128>& R);
  // The replay is done with the first task; the next one's worker may be
  // waiting for room.
  void Pop() {
    const bool Ended = Tasks.front()->LastOfCandidate;
    Tasks.pop_front();
    MarkNearFront();
    // An idle worker may start a further candidate.
    if (Ended && --CandidatesUnderWay < MostCandidates && Idle.load(std::memory_order_relaxed) > 0)
      WorkerWake.notify_one();
  }

  // Workers wait for room each on their task's own condition, so that
  // the replay wakes just the one it has made room for.
  bool WakeForRoom(Task& Owner) {
    if (!Owner.WaitsForRoom || Owner.Woken)
      return false;
    Owner.Woken = true;
    Owner.Room.notify_one();
    return true;
  }
  void WakeAllForRoom() {
    for (Task* Each : RoomWaiters)
      WakeForRoom(*Each);
  }
  // One more chunk fits below the bound: the first worker that waits for
  // that may publish.
  void WakeOneForRoom() {
    for (Task* Each : RoomWaiters)
      if (WakeForRoom(*Each))
        return;
  }
  // A task that waits to be taken was added before Later: the first
  // worker after it that waits for room, and has a level left, may run it
  // meanwhile.
  void WakeOneToHelp(std::list<std::unique_ptr<Task>>::iterator Later) {
    if (RoomWaiters.empty())
      return;
    for (; Later != Tasks.end(); ++Later)
      if ((*Later)->WaiterMayNest && WakeForRoom(**Later))
        return;
  }

  EventChunk* TakeChunk() {
    if (!Pool.empty()) {
      EventChunk* Chunk = Pool.back();
      Pool.pop_back();
      return Chunk;
    }
    auto Chunk = std::make_unique<EventChunk>();
    Chunk->Events.reserve(static_cast<std::size_t>(std::max(1, Knobs.ChunkEvents)));
    Chunk->Parts.reserve(PartsCapacity);
    AllChunks.push_back(std::move(Chunk));
    return AllChunks.back().get();
  }

  // A task's last chunk; no worker waits for room after it. A task split
  // off near the front is often small, and many of them may wait behind
  // the one being replayed: a chunk little filled is moved into the task
  // itself, so that they hold what they recorded rather than a chunk each.
  void KeepLastChunk(Task& Owner, EventChunk* Chunk) {
    if (Chunk->Events.empty()) {
      Recycle(Chunk);
      return;
    }
    if (Chunk->Events.size() <= Chunk->Events.capacity() / 16) {
      Owner.Tail.Events = Chunk->Events;
      Owner.Tail.Parts = Chunk->Parts;
      Owner.Tail.Wide = Chunk->Wide;
      Owner.Tail.Tail = true;
      Recycle(Chunk);
      Owner.Ready.push_back(&Owner.Tail);
      return;
    }
    ++Buffered;
    Owner.Ready.push_back(Chunk);
  }

  void Recycle(EventChunk* Chunk) {
    if (Chunk->Tail)
      return;
    Chunk->Events.clear();
    Chunk->Parts.clear();
    Chunk->Wide.clear();
    Chunk->LastCount = 0;
    Pool.push_back(Chunk);
  }

  // The replay waits for the first task's chunks and its end.
  void NotifyIfFront(const Task& Owner) {
    if (&Owner == Tasks.front().get())
      ReplayWake.notify_one();
  }

  void Fail(std::exception_ptr Error) {
    {
      const std::lock_guard Guard(Lock);
      if (!Failure)
        Failure = std::move(Error);
    }
    ReplayWake.notify_all();
  }

public:
  PrunedWalker& Search;

private:
  const SearchKnobs Knobs;
  const std::int32_t WorkerCount;
  const std::int32_t N;
  // The run's candidates, the same the run walks.
  const CandidateOrder Order;
  const std::size_t MostCandidates;
  const std::size_t MostTasks;
  const std::size_t MostBuffered;
  const std::size_t PartsCapacity;
  // The chunks the replay may leave waiting of the task it replays.
  static constexpr std::size_t ReplayedTaskChunks = 4;
  static constexpr std::size_t NearFrontChunks = 8;
  // How long the replay waits for the workers before the run has a turn,
  // in which the window may answer.
  static constexpr std::chrono::milliseconds ReplayPatience{10};

  std::atomic<bool> Cancelled{false};
  std::atomic<std::int32_t> Idle{0};
  std::atomic<std::int32_t> Untaken{0};
  std::atomic<std::int32_t> UrgentUntaken{0};
  std::mutex Lock;
  std::condition_variable WorkerWake;
  std::condition_variable ReplayWake;
  // Every task from the one being replayed on, in the run's order.
  std::list<std::unique_ptr<Task>> Tasks;
  // The next candidate to start, until none is left.
  std::int32_t NextLargest;
  bool CandidatesLeft;
  // Chunks that wait for the replay, and the workers waiting for them to
  // become fewer.
  std::size_t Buffered = 0;
  std::vector<Task*> RoomWaiters;
  // The candidates started and not yet replayed to their end.
  std::size_t CandidatesUnderWay = 0;
  std::int32_t Waiting = 0;
  // An error outside any task (a worker's book-keeping).
  std::exception_ptr Failure;
  std::vector<std::unique_ptr<EventChunk>> AllChunks;
  std::vector<EventChunk*> Pool;
  EventChunk* Replaying = nullptr;
  std::vector<std::thread> Running;
};

} // namespace quorvel::detail
