// ParallelWalker: the workers that record each task's events and hand
// subtrees over to idle ones, and the schedule of tasks between them and
// the replay on the calling thread.
#include "ParallelWalk.h"

#include "Candidates.h"

#include "quorvel/Error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace quorvel::detail {

struct Task {
  // Whole and Subtree are run from their description; a Continuation is
  // the rest of a task whose worker handed a subtree over, and is taken by
  // that worker from the start.
  enum class Kind { Whole, Subtree, Continuation };
  Kind What = Kind::Whole;
  std::int32_t Largest = 0;
  std::int32_t M = 0;
  bool LastOfCandidate = false;
  SubtreeTask Node;
  // Chunks recorded and not yet replayed, oldest first.
  std::deque<EventChunk*> Ready;
  bool Taken = false;
  bool Done = false;
  // Set once the replay has reached the task: only then is a chunk
  // published before it is full, for the replay to keep moving.
  std::atomic<bool> First{false};
  std::exception_ptr Failure;
  std::list<std::unique_ptr<Task>>::iterator Place;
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

} // namespace

class TaskSchedule {
public:
  TaskSchedule(PrunedWalker& TheSearch, std::int32_t Threads, const RunKnobs& TheKnobs,
               std::int32_t TheTarget, std::int32_t TheLowerBound)
      : Search(TheSearch), Knobs(TheKnobs), WorkerCount(Threads), Target(TheTarget),
        LowerBound(TheLowerBound), Window(8 * static_cast<std::size_t>(Threads) + 16),
        PartsCapacity(static_cast<std::size_t>(std::max(1, TheKnobs.ChunkEvents)) * 8 +
                      static_cast<std::size_t>(TheTarget) + 1),
        NextLargest(TheTarget - 1) {}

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
    }
    Room.notify_all();
    WorkerWake.notify_all();
    ReplayWake.notify_all();
    for (std::thread& Thread : Running)
      if (Thread.joinable())
        Thread.join();
    Running.clear();
  }

  // The replay's side.
  const EventChunk* NextChunk(std::int32_t Largest, const SubtreeTask*& Inline);
  bool InlineDone();

  // The recorders' side.
  bool IsCancelled() const { return Cancelled.load(std::memory_order_relaxed); }
  // Whether Owner should hand a subtree over: while a worker waits for a
  // task that no one has handed over yet, and, for the task being
  // replayed, which all later work waits for, while fewer than one task
  // per worker wait to be taken.
  bool Hungry(const Task& Owner) const {
    const std::int32_t Open = Untaken.load(std::memory_order_relaxed);
    return Knobs.SplitAlways || Idle.load(std::memory_order_relaxed) > Open ||
           (Owner.First.load(std::memory_order_relaxed) && Open < WorkerCount);
  }
  const RunKnobs& Settings() const { return Knobs; }
  std::size_t ChunkParts() const { return PartsCapacity; }
  bool Publish(Task& Owner, EventChunk*& Chunk);
  void Complete(Task& Owner, EventChunk* Chunk, std::exception_ptr Error);
  Task* HandOver(Task& Owner, EventChunk*& Chunk, const PartitionState& Held, std::int32_t Depth,
                 std::int32_t Rest, std::int32_t Next, const Remainder<UInt128>& Child);

private:
  void Work();
  Task* Take(EventChunk*& Chunk);
  // Appends the task of the next candidate, if there is one.
  bool StartCandidate();
  Task& Insert(std::list<std::unique_ptr<Task>>::iterator Before, std::unique_ptr<Task> New) {
    Task& Added = *New;
    Added.Place = Tasks.insert(Before, std::move(New));
    return Added;
  }
  // The replay is done with the first task; the next one's worker may be
  // waiting for room.
  void Pop() {
    Tasks.pop_front();
    WorkerWake.notify_all();
    if (Waiting > 0)
      Room.notify_all();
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

  // A task's last chunk; no worker waits for room after it.
  void Hand(Task& Owner, EventChunk* Chunk) {
    if (Chunk->Events.empty()) {
      Recycle(Chunk);
      return;
    }
    ++Buffered;
    Owner.Ready.push_back(Chunk);
  }

  void Recycle(EventChunk* Chunk) {
    Chunk->Events.clear();
    Chunk->Parts.clear();
    Pool.push_back(Chunk);
  }

  // The replay waits for the first task's chunks and its end.
  void NotifyIfFirst(const Task& Owner) {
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
  const RunKnobs Knobs;
  const std::int32_t WorkerCount;
  const std::int32_t Target;
  const std::int32_t LowerBound;
  const std::size_t Window;
  const std::size_t PartsCapacity;
  // The chunks the replay may leave waiting of the task it replays.
  static constexpr std::size_t FirstTaskChunks = 4;

  std::atomic<bool> Cancelled{false};
  std::atomic<std::int32_t> Idle{0};
  std::atomic<std::int32_t> Untaken{0};
  std::mutex Lock;
  std::condition_variable WorkerWake;
  std::condition_variable ReplayWake;
  // Where workers wait while the events waiting for the replay are too
  // many.
  std::condition_variable Room;
  // Every task from the one being replayed on, in the run's order.
  std::list<std::unique_ptr<Task>> Tasks;
  // The next candidate to start, until none is left.
  std::int32_t NextLargest;
  bool CandidatesLeft = true;
  // Chunks that wait for the replay, and the workers waiting for them to
  // become fewer.
  std::size_t Buffered = 0;
  std::int32_t Waiting = 0;
  // An error outside any task (a worker's book-keeping).
  std::exception_ptr Failure;
  std::vector<std::unique_ptr<EventChunk>> AllChunks;
  std::vector<EventChunk*> Pool;
  EventChunk* Replaying = nullptr;
  std::vector<std::thread> Running;
};

namespace {

// The run as a worker's task sees it: every event goes into the task's
// chunks, which are published as they fill, and, once the replay has
// reached the task, at least every PublishEvery steps, so that the replay
// of a long task keeps moving.
class TaskRecorder {
public:
  explicit TaskRecorder(TaskSchedule& TheSchedule)
      : Schedule(TheSchedule),
        ChunkEvents(static_cast<std::size_t>(std::max(1, TheSchedule.Settings().ChunkEvents))),
        PublishEvery(std::max(1, TheSchedule.Settings().PublishEvery)),
        SplitFrom(std::max(1, TheSchedule.Settings().SplitFrom)) {}

  void Begin(Task& Owner, EventChunk* First) {
    RootDepth = Owner.What == Task::Kind::Whole ? 1 : Owner.Node.Depth;
    Current = &Owner;
    Chunk = First;
    Steps = 0;
  }

  bool Advance(const WideCount& Count) {
    Pending.Add(Count);
    if (++Steps >= PublishEvery) [[unlikely]]
      return PublishIfFirst();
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

  bool Continues() const { return true; }

  // Hands the subtree over when the schedule is hungry for one (see
  // Hungry); the events after it go into the task that continues this one.
  bool TakesSubtree(const PartitionState& Held, std::int32_t Depth, std::int32_t Rest,
                    std::int32_t Next, const Remainder<UInt128>& Child) {
    if (Rest < SplitFrom || Depth > RootDepth + SplitDepths || Depth >= SubtreeTask::MostDepth ||
        !Schedule.Hungry(*Current)) [[likely]]
      return false;
    return HandOver(Held, Depth, Rest, Next, Child);
  }

  // The task's last events, and the task done; Error is what ended it, if
  // anything did.
  void End(std::exception_ptr Error) {
    if (!Pending.Empty())
      Append(*Chunk, Pending.Take(), nullptr, 0);
    Schedule.Complete(*Current, Chunk, std::move(Error));
    Chunk = nullptr;
  }

private:
  [[gnu::noinline]] bool PublishIfFirst() {
    Steps = 0;
    if (Schedule.IsCancelled())
      return false;
    return !Current->First.load(std::memory_order_relaxed) || PublishNow();
  }

  [[gnu::noinline]] bool PublishNow() {
    Steps = 0;
    if (!Pending.Empty())
      Append(*Chunk, Pending.Take(), nullptr, 0);
    return Schedule.Publish(*Current, Chunk);
  }

  [[gnu::noinline]] bool HandOver(const PartitionState& Held, std::int32_t Depth, std::int32_t Rest,
                                  std::int32_t Next, const Remainder<UInt128>& Child) {
    if (!Pending.Empty())
      Append(*Chunk, Pending.Take(), nullptr, 0);
    Task* Continuation = Schedule.HandOver(*Current, Chunk, Held, Depth, Rest, Next, Child);
    if (Continuation == nullptr)
      return false;
    Current = Continuation;
    Steps = 0;
    return true;
  }

  TaskSchedule& Schedule;
  const std::size_t ChunkEvents;
  const std::int32_t PublishEvery;
  const std::int32_t SplitFrom;
  // Subtrees are handed over only within SplitDepths parts below the
  // task's own node: they are the large ones, while a deep one is small
  // and leaves the bulk of the task with its worker.
  std::int32_t RootDepth = 1;
  static constexpr std::int32_t SplitDepths = 2;
  Task* Current = nullptr;
  EventChunk* Chunk = nullptr;
  PendingCount Pending;
  std::int32_t Steps = 0;
};

} // namespace

Task* TaskSchedule::Take(EventChunk*& Chunk) {
  std::unique_lock Guard(Lock);
  for (;;) {
    if (IsCancelled())
      return nullptr;
    if (Untaken.load(std::memory_order_relaxed) > 0) {
      for (const auto& Each : Tasks)
        if (!Each->Taken) {
          Each->Taken = true;
          Untaken.fetch_sub(1, std::memory_order_relaxed);
          Chunk = TakeChunk();
          return Each.get();
        }
    }
    if (Tasks.size() < Window && StartCandidate())
      continue;
    Idle.fetch_add(1, std::memory_order_relaxed);
    WorkerWake.wait(Guard);
    Idle.fetch_sub(1, std::memory_order_relaxed);
  }
}

bool TaskSchedule::StartCandidate() {
  if (!CandidatesLeft)
    return false;
  auto New = std::make_unique<Task>();
  New->What = Task::Kind::Whole;
  New->Largest = SkipOddPrimes(NextLargest, Target);
  New->M = Target - New->Largest;
  New->LastOfCandidate = true;
  NextLargest = New->Largest - 1;
  CandidatesLeft = NextLargest >= LowerBound;
  Insert(Tasks.end(), std::move(New));
  Untaken.fetch_add(1, std::memory_order_relaxed);
  if (Tasks.size() == 1)
    ReplayWake.notify_one();
  return true;
}

bool TaskSchedule::Publish(Task& Owner, EventChunk*& Chunk) {
  std::unique_lock Guard(Lock);
  ++Buffered;
  Owner.Ready.push_back(Chunk);
  NotifyIfFirst(Owner);
  const auto Most = static_cast<std::size_t>(std::max(1, Knobs.BufferedChunks));
  // The first task's chunks are being replayed, so its worker waits only
  // for the replay to take them, whatever the others hold.
  const auto Roomy = [&] {
    if (IsCancelled())
      return true;
    return &Owner == Tasks.front().get() ? Owner.Ready.size() < FirstTaskChunks : Buffered < Most;
  };
  if (!Roomy()) {
    if (++Waiting == WorkerCount)
      ReplayWake.notify_one();
    Room.wait(Guard, Roomy);
    --Waiting;
  }
  Chunk = TakeChunk();
  return !IsCancelled();
}

void TaskSchedule::Complete(Task& Owner, EventChunk* Chunk, std::exception_ptr Error) {
  const std::lock_guard Guard(Lock);
  Hand(Owner, Chunk);
  Owner.Failure = std::move(Error);
  Owner.Done = true;
  NotifyIfFirst(Owner);
}

Task* TaskSchedule::HandOver(Task& Owner, EventChunk*& Chunk, const PartitionState& Held,
                             std::int32_t Depth, std::int32_t Rest, std::int32_t Next,
                             const Remainder<UInt128>& Child) {
  const std::lock_guard Guard(Lock);
  if (IsCancelled() || Tasks.size() >= 2 * Window || !Hungry(Owner))
    return nullptr;
  auto Subtree = std::make_unique<Task>();
  Subtree->What = Task::Kind::Subtree;
  Subtree->Largest = Owner.Largest;
  Subtree->Node.Depth = Depth + 1;
  Subtree->Node.S = Rest;
  Subtree->Node.A = Next;
  for (std::int32_t K = 1; K <= Depth; ++K)
    Subtree->Node.Prefix[static_cast<std::size_t>(K) - 1] = Held.Parts[static_cast<std::size_t>(K)];
  Subtree->Node.R = Child;
  auto Rest2 = std::make_unique<Task>();
  Rest2->What = Task::Kind::Continuation;
  Rest2->Largest = Owner.Largest;
  Rest2->LastOfCandidate = Owner.LastOfCandidate;
  Rest2->Taken = true;
  const auto After = std::next(Owner.Place);
  Insert(After, std::move(Subtree));
  Task& Continuation = Insert(After, std::move(Rest2));
  Untaken.fetch_add(1, std::memory_order_relaxed);
  WorkerWake.notify_one();
  // What the task recorded so far ends it.
  Owner.LastOfCandidate = false;
  Hand(Owner, Chunk);
  Owner.Done = true;
  NotifyIfFirst(Owner);
  Chunk = TakeChunk();
  return &Continuation;
}

const EventChunk* TaskSchedule::NextChunk(std::int32_t Largest, const SubtreeTask*& Inline) {
  Inline = nullptr;
  std::unique_lock Guard(Lock);
  if (Replaying != nullptr) {
    Recycle(Replaying);
    Replaying = nullptr;
  }
  for (;;) {
    std::exception_ptr Error = Failure;
    if (!Error && !Tasks.empty() && Tasks.front()->Done && Tasks.front()->Ready.empty())
      Error = Tasks.front()->Failure;
    if (Error) {
      Guard.unlock();
      Stop();
      std::rethrow_exception(Error);
    }
    if (Tasks.empty()) {
      if (!CandidatesLeft)
        throw std::logic_error("the run asks for a candidate past its last");
      // An idle worker starts the candidate: with no task, none waits for
      // room.
      ReplayWake.wait(Guard);
      continue;
    }
    Task& Front = *Tasks.front();
    if (Front.Largest != Largest)
      throw std::logic_error("the tasks and the run's candidates disagree");
    Front.First.store(true, std::memory_order_relaxed);
    if (!Front.Ready.empty()) {
      Replaying = Front.Ready.front();
      Front.Ready.pop_front();
      --Buffered;
      if (Waiting > 0)
        Room.notify_all();
      return Replaying;
    }
    if (Front.Done) {
      const bool Last = Front.LastOfCandidate;
      Pop();
      if (Last)
        return nullptr;
      continue;
    }
    if (!Front.Taken && Waiting == WorkerCount) {
      Front.Taken = true;
      Untaken.fetch_sub(1, std::memory_order_relaxed);
      Inline = &Front.Node;
      return nullptr;
    }
    ReplayWake.wait(Guard);
  }
}

bool TaskSchedule::InlineDone() {
  const std::lock_guard Guard(Lock);
  const bool Last = Tasks.front()->LastOfCandidate;
  Pop();
  return Last;
}

void TaskSchedule::Work() {
  try {
    auto State = std::make_unique<PartitionState>();
    TaskRecorder Recorder(*this);
    EventChunk* First = nullptr;
    while (Task* Current = Take(First)) {
      Recorder.Begin(*Current, First);
      std::exception_ptr Error;
      try {
        // A copy: once the walk hands a subtree over, the task it started
        // with is done, and the replay may destroy it while the walk
        // still reads the node's remainder.
        const SubtreeTask Node = Current->Node;
        if (Current->What == Task::Kind::Whole) {
          Search.Walk(*State, Current->Largest, Current->M, Recorder);
        } else {
          for (std::int32_t K = 1; K < Node.Depth; ++K)
            State->Parts[static_cast<std::size_t>(K)] =
                Node.Prefix[static_cast<std::size_t>(K) - 1];
          Search.WalkSubtree(*State, Node.Depth, Node.S, Node.A, Node.R, Recorder);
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

ParallelWalker::ParallelWalker(UInt128 Guard, std::int32_t Threads, const RunKnobs& TheKnobs)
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

ParallelWalker::Step ParallelWalker::NextStep(std::int32_t Largest) {
  Step Next;
  Next.Chunk = Schedule->NextChunk(Largest, Next.Inline);
  return Next;
}

bool ParallelWalker::InlineDone() {
  return Schedule->InlineDone();
}

} // namespace quorvel::detail
