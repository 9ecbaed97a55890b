// ParallelWalker: the splitter that cuts the run into tasks, the workers
// that record each task's events, and the schedule between them and the
// replay on the calling thread.
#include "ParallelWalk.h"

#include "Candidates.h"

#include "quorvel/Error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace quorvel::detail {

namespace {

// Subtrees are cut below at most this many parts.
constexpr int MostSplitDepth = 2;

} // namespace

struct Task {
  enum class Kind { Whole, Subtree, Segment };
  Kind What = Kind::Segment;
  std::int32_t Largest = 0;
  // Whole: the candidate's remainder.
  std::int32_t M = 0;
  bool LastOfCandidate = false;
  // Subtree: the node below the parts Prefix[0 .. Depth - 2], which leaves
  // S to fill with parts up to A and the reciprocal R.
  std::int32_t Depth = 0;
  std::int32_t S = 0;
  std::int32_t A = 0;
  std::array<std::int32_t, MostSplitDepth> Prefix{};
  Remainder<Unsigned128> R;
  // Chunks recorded and not yet replayed, oldest first.
  std::deque<EventChunk*> Ready;
  // Where its worker waits while Ready is full.
  std::condition_variable Room;
  bool Done = false;
  std::exception_ptr Failure;
};

class TaskSchedule {
public:
  TaskSchedule(PrunedWalker& TheSearch, std::int32_t Threads, const RunKnobs& TheKnobs,
               std::int32_t TheTarget, std::int32_t TheLowerBound)
      : Search(TheSearch), Knobs(TheKnobs), Target(TheTarget), LowerBound(TheLowerBound),
        WorkerCount(Threads), Window(8 * static_cast<std::size_t>(Threads) + 16),
        SplitAhead(4 * Window),
        PartsCapacity(static_cast<std::size_t>(std::max(1, TheKnobs.ChunkEvents)) * 8 +
                      static_cast<std::size_t>(TheTarget) + 1) {}

  ~TaskSchedule() { Stop(); }
  TaskSchedule(const TaskSchedule&) = delete;
  TaskSchedule& operator=(const TaskSchedule&) = delete;

  void Start() {
    try {
      Running.emplace_back([this] { Split(); });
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
      for (const auto& Each : Tasks)
        Each->Room.notify_all();
    }
    WorkerWake.notify_all();
    ReplayWake.notify_all();
    SplitterWake.notify_all();
    for (std::thread& Thread : Running)
      if (Thread.joinable())
        Thread.join();
    Running.clear();
  }

  const EventChunk* NextChunk(std::int32_t Largest) {
    std::unique_lock Guard(Lock);
    if (Replaying != nullptr) {
      Recycle(Replaying);
      Replaying = nullptr;
    }
    for (;;) {
      if (Failure) {
        const std::exception_ptr Error = Failure;
        Guard.unlock();
        Stop();
        std::rethrow_exception(Error);
      }
      if (Tasks.empty()) {
        if (SplitterDone)
          throw std::logic_error("the splitter ended before the run's last candidate");
        ReplayWake.wait(Guard);
        continue;
      }
      Task& Front = *Tasks.front();
      if (Front.Largest != Largest)
        throw std::logic_error("the tasks and the run's candidates disagree");
      if (!Front.Ready.empty()) {
        Replaying = Front.Ready.front();
        Front.Ready.pop_front();
        Front.Room.notify_one();
        return Replaying;
      }
      if (!Front.Done) {
        ReplayWake.wait(Guard);
        continue;
      }
      if (Front.Failure) {
        const std::exception_ptr Error = Front.Failure;
        Guard.unlock();
        Stop();
        std::rethrow_exception(Error);
      }
      const bool Last = Front.LastOfCandidate;
      Tasks.pop_front();
      ++FirstIndex;
      WorkerWake.notify_all();
      SplitterWake.notify_one();
      if (Last)
        return nullptr;
    }
  }

  // For the recorders.
  bool IsCancelled() const { return Cancelled.load(std::memory_order_relaxed); }
  const RunKnobs& Settings() const { return Knobs; }
  std::size_t ChunkParts() const { return PartsCapacity; }

  EventChunk* NewChunk() {
    const std::lock_guard Guard(Lock);
    return TakeChunk();
  }

  // Hands Chunk to its task and, when Renew, a fresh one back through it,
  // after waiting while the task holds as many as it may; false once the
  // run no longer needs the task.
  bool Publish(Task& Owner, EventChunk*& Chunk, bool Renew) {
    std::unique_lock Guard(Lock);
    Owner.Ready.push_back(Chunk);
    Chunk = nullptr;
    if (&Owner == Tasks.front().get())
      ReplayWake.notify_one();
    const auto Most = static_cast<std::size_t>(std::max(1, Knobs.ChunksPerTask));
    Owner.Room.wait(Guard, [&] { return IsCancelled() || Owner.Ready.size() < Most; });
    if (Renew)
      Chunk = TakeChunk();
    return !IsCancelled();
  }

  // Unused, if not null, is a chunk its worker no longer needs.
  void Complete(Task& Owner, EventChunk* Unused, std::exception_ptr Error) {
    const std::lock_guard Guard(Lock);
    if (Unused != nullptr)
      Recycle(Unused);
    Owner.Failure = std::move(Error);
    Owner.Done = true;
    if (&Owner == Tasks.front().get())
      ReplayWake.notify_one();
  }

  // Appends a task in the run's order, waiting while the splitter is far
  // enough ahead of the replay; false once cancelled.
  bool Push(std::unique_ptr<Task> New) {
    std::unique_lock Guard(Lock);
    SplitterWake.wait(Guard, [&] { return IsCancelled() || Tasks.size() < SplitAhead; });
    if (IsCancelled())
      return false;
    const bool Runs = New->What != Task::Kind::Segment;
    Tasks.push_back(std::move(New));
    if (Tasks.size() == 1)
      ReplayWake.notify_one();
    if (Runs)
      WorkerWake.notify_one();
    return true;
  }

  PrunedWalker& Search;

private:
  void Split();
  void Work();

  // The next task for a worker in the run's order, within the window after
  // the task being replayed; null when there is none left or the run is
  // cancelled.
  Task* Take() {
    std::unique_lock Guard(Lock);
    for (;;) {
      if (IsCancelled() || Failure)
        return nullptr;
      NextToTake = std::max(NextToTake, FirstIndex);
      const std::uint64_t End = FirstIndex + Tasks.size();
      while (NextToTake < End &&
             Tasks[static_cast<std::size_t>(NextToTake - FirstIndex)]->What == Task::Kind::Segment)
        ++NextToTake;
      if (NextToTake < End && NextToTake < FirstIndex + Window)
        return Tasks[static_cast<std::size_t>(NextToTake++ - FirstIndex)].get();
      if (SplitterDone && NextToTake >= End)
        return nullptr;
      WorkerWake.wait(Guard);
    }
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

  void Recycle(EventChunk* Chunk) {
    Chunk->Events.clear();
    Chunk->Parts.clear();
    Pool.push_back(Chunk);
  }

  void Fail(std::exception_ptr Error) {
    {
      const std::lock_guard Guard(Lock);
      if (!Failure)
        Failure = std::move(Error);
    }
    ReplayWake.notify_all();
    WorkerWake.notify_all();
  }

  const RunKnobs Knobs;
  const std::int32_t Target;
  const std::int32_t LowerBound;
  const std::int32_t WorkerCount;
  // Tasks a worker may run ahead of the one being replayed, and tasks the
  // splitter may have cut ahead of it.
  const std::size_t Window;
  const std::size_t SplitAhead;
  const std::size_t PartsCapacity;

  std::atomic<bool> Cancelled{false};
  std::mutex Lock;
  std::condition_variable WorkerWake;
  std::condition_variable ReplayWake;
  std::condition_variable SplitterWake;
  // Every task from the one being replayed on, in the run's order; the
  // front one has the index FirstIndex.
  std::deque<std::unique_ptr<Task>> Tasks;
  std::uint64_t FirstIndex = 0;
  std::uint64_t NextToTake = 0;
  bool SplitterDone = false;
  // An error outside any task (the splitter's, or a worker's book-keeping).
  std::exception_ptr Failure;
  std::vector<std::unique_ptr<EventChunk>> AllChunks;
  std::vector<EventChunk*> Pool;
  EventChunk* Replaying = nullptr;
  std::vector<std::thread> Running;
};

namespace {

// Collects Advance counts between decompositions into one: the walk
// reports far more of them than there are decompositions.
class PendingCount {
public:
  void Add(const WideCount& Count) {
    std::uint64_t Sum = 0;
    if (Count.FitsIn64() && !__builtin_add_overflow(Small, Count.Low64(), &Sum)) [[likely]] {
      Small = Sum;
      return;
    }
    Wide += Small;
    Wide += Count;
    Small = 0;
  }
  WideCount Take() {
    const WideCount Total = Wide + Small;
    Wide = {};
    Small = 0;
    return Total;
  }
  bool Empty() const { return Small == 0 && Wide == WideCount{}; }

private:
  std::uint64_t Small = 0;
  WideCount Wide;
};

void Append(EventChunk& Chunk, const WideCount& Advanced, const PartitionState* Held,
            std::int32_t Count) {
  ReplayEvent Event;
  Event.Advanced = Advanced;
  Event.PartsAt = static_cast<std::uint32_t>(Chunk.Parts.size());
  Event.PartCount = Count;
  Chunk.Events.push_back(Event);
  for (std::int32_t K = 1; K <= Count; ++K)
    Chunk.Parts.push_back(static_cast<std::uint16_t>(Held->Parts[static_cast<std::size_t>(K)]));
}

// The run as a worker's task sees it: every event goes into the task's
// chunks, which are published as they fill, and at least every
// PublishEvery steps, so that the replay of a long task keeps moving.
class TaskRecorder {
public:
  explicit TaskRecorder(TaskSchedule& TheSchedule)
      : Schedule(TheSchedule),
        ChunkEvents(static_cast<std::size_t>(std::max(1, TheSchedule.Settings().ChunkEvents))),
        PublishEvery(std::max(1, TheSchedule.Settings().PublishEvery)) {}

  void Begin(Task& Owner) {
    Current = &Owner;
    Chunk = Schedule.NewChunk();
    Steps = 0;
  }

  bool Advance(const WideCount& Count) {
    Pending.Add(Count);
    if (++Steps >= PublishEvery) [[unlikely]]
      return PublishNow();
    return true;
  }

  bool Decomposition(PartitionState& Held, std::int32_t Count) {
    if (Chunk->Events.size() >= ChunkEvents ||
        Chunk->Parts.size() + static_cast<std::size_t>(Count) > Schedule.ChunkParts()) [[unlikely]]
      if (!PublishNow())
        return false;
    Append(*Chunk, Pending.Take(), &Held, Count);
    return true;
  }

  bool KeepsWalking() const { return true; }

  // The task's last events, and the task done; Error is what ended it, if
  // anything did.
  void End(std::exception_ptr Error) {
    if (!Pending.Empty())
      Append(*Chunk, Pending.Take(), nullptr, 0);
    if (!Chunk->Events.empty())
      Schedule.Publish(*Current, Chunk, false);
    Schedule.Complete(*Current, Chunk, std::move(Error));
    Chunk = nullptr;
  }

private:
  [[gnu::noinline]] bool PublishNow() {
    Steps = 0;
    if (!Pending.Empty())
      Append(*Chunk, Pending.Take(), nullptr, 0);
    return Schedule.Publish(*Current, Chunk, true);
  }

  TaskSchedule& Schedule;
  const std::size_t ChunkEvents;
  const std::int32_t PublishEvery;
  Task* Current = nullptr;
  EventChunk* Chunk = nullptr;
  PendingCount Pending;
  std::int32_t Steps = 0;
};

// The run as the splitter sees it: it walks the top of a candidate's tree,
// records the events there into segments, and turns each subtree below
// SplitDepth parts into a task in their place.
class SplitRecorder {
public:
  explicit SplitRecorder(TaskSchedule& TheSchedule)
      : Schedule(TheSchedule),
        ChunkEvents(static_cast<std::size_t>(std::max(1, TheSchedule.Settings().ChunkEvents))) {}

  void Begin(std::int32_t TheLargest, std::int32_t Depth) {
    Largest = TheLargest;
    SplitDepth = Depth;
    Open();
  }

  bool Advance(const WideCount& Count) {
    Pending.Add(Count);
    return !Schedule.IsCancelled();
  }

  bool Decomposition(PartitionState& Held, std::int32_t Count) {
    if (!Segment)
      return false;
    const EventChunk& Last = *Segment->Ready.back();
    if (Last.Events.size() >= ChunkEvents ||
        Last.Parts.size() + static_cast<std::size_t>(Count) > Schedule.ChunkParts())
      Segment->Ready.push_back(Schedule.NewChunk());
    Append(*Segment->Ready.back(), Pending.Take(), &Held, Count);
    return !Schedule.IsCancelled();
  }

  bool KeepsWalking() const { return true; }

  bool TakesSubtree(const PartitionState& Held, std::int32_t Depth, std::int32_t Rest,
                    std::int32_t Next, const Remainder<Unsigned128>& Child) {
    if (Depth != SplitDepth || Schedule.IsCancelled())
      return false;
    if (!Close(false))
      return false;
    auto Subtree = std::make_unique<Task>();
    Subtree->What = Task::Kind::Subtree;
    Subtree->Largest = Largest;
    Subtree->Depth = Depth + 1;
    Subtree->S = Rest;
    Subtree->A = Next;
    for (std::int32_t K = 1; K <= Depth; ++K)
      Subtree->Prefix[static_cast<std::size_t>(K) - 1] = Held.Parts[static_cast<std::size_t>(K)];
    Subtree->R = Child;
    if (!Schedule.Push(std::move(Subtree)))
      return false;
    if (!Segment)
      Open();
    return true;
  }

  // The candidate's last segment, which ends its tasks.
  bool End() { return Close(true); }

private:
  void Open() {
    Segment = std::make_unique<Task>();
    Segment->What = Task::Kind::Segment;
    Segment->Largest = Largest;
    Segment->Done = true;
    Segment->Ready.push_back(Schedule.NewChunk());
  }

  // Pushes the segment unless it is empty and not the candidate's last, in
  // which case it stays open for the events after the next subtree.
  bool Close(bool Last) {
    if (!Segment)
      return false;
    if (!Pending.Empty())
      Append(*Segment->Ready.back(), Pending.Take(), nullptr, 0);
    if (!Last && Segment->Ready.size() == 1 && Segment->Ready.back()->Events.empty())
      return true;
    Segment->LastOfCandidate = Last;
    return Schedule.Push(std::move(Segment));
  }

  TaskSchedule& Schedule;
  const std::size_t ChunkEvents;
  std::int32_t Largest = 0;
  std::int32_t SplitDepth = 0;
  std::unique_ptr<Task> Segment;
  PendingCount Pending;
};

} // namespace

void TaskSchedule::Split() {
  try {
    auto State = std::make_unique<PartitionState>();
    SplitRecorder Splitter(*this);
    std::int32_t Largest = Target - 1;
    for (;;) {
      Largest = SkipOddPrimes(Largest, Target);
      const std::int32_t M = Target - Largest;
      const std::int32_t Depth = M >= Knobs.DeepSplitFrom ? 2 : M >= Knobs.SplitFrom ? 1 : 0;
      if (Depth == 0) {
        auto Whole = std::make_unique<Task>();
        Whole->What = Task::Kind::Whole;
        Whole->Largest = Largest;
        Whole->M = M;
        Whole->LastOfCandidate = true;
        if (!Push(std::move(Whole)))
          break;
      } else {
        Splitter.Begin(Largest, Depth);
        Search.Walk(*State, Largest, M, Splitter);
        if (!Splitter.End())
          break;
      }
      --Largest;
      if (Largest < LowerBound)
        break;
    }
  } catch (...) {
    Fail(std::current_exception());
  }
  {
    const std::lock_guard Guard(Lock);
    SplitterDone = true;
  }
  WorkerWake.notify_all();
  ReplayWake.notify_all();
}

void TaskSchedule::Work() {
  try {
    auto State = std::make_unique<PartitionState>();
    TaskRecorder Recorder(*this);
    while (Task* Current = Take()) {
      Recorder.Begin(*Current);
      std::exception_ptr Error;
      try {
        if (Current->What == Task::Kind::Whole) {
          Search.Walk(*State, Current->Largest, Current->M, Recorder);
        } else {
          for (std::int32_t K = 1; K < Current->Depth; ++K)
            State->Parts[static_cast<std::size_t>(K)] =
                Current->Prefix[static_cast<std::size_t>(K) - 1];
          Search.WalkSubtree(*State, Current->Depth, Current->S, Current->A, Current->R,
                             Recorder);
        }
      } catch (...) {
        Error = std::current_exception();
      }
      Recorder.End(std::move(Error));
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

ParallelWalker::ParallelWalker(Unsigned128 Guard, std::int32_t Threads, const RunKnobs& TheKnobs)
    : Search(Guard), ThreadCount(std::clamp(Threads, 1, MaxRunThreads)), Knobs(TheKnobs) {}

ParallelWalker::~ParallelWalker() {
  Finish();
}

void ParallelWalker::Prepare(std::int32_t Target, std::int32_t LowerBound) {
  Search.Prepare(Target);
  Schedule = std::make_unique<TaskSchedule>(Search, ThreadCount, Knobs, Target, LowerBound);
  Schedule->Start();
}

void ParallelWalker::Finish() {
  if (Schedule)
    Schedule->Stop();
}

const EventChunk* ParallelWalker::NextChunk(std::int32_t Largest) {
  return Schedule->NextChunk(Largest);
}

} // namespace quorvel::detail
