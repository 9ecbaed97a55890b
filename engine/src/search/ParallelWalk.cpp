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
  EventChunk Tail;
  // Where the task's worker waits while its chunks may not grow in number;
  // each waits on its own, so that the replay wakes just the one it has
  // made room for.
  std::condition_variable Room;
  bool WaitsForRoom = false;
  // Woken and not yet running: not to be woken again for the next room.
  bool Woken = false;
  // Whether its waiting worker has a level left to run an earlier task on.
  bool WaiterMayNest = false;
  bool Taken = false;
  bool Done = false;
  // Set once the replay has reached the task: only then is a chunk
  // published before it is full, for the replay to keep moving.
  std::atomic<bool> First{false};
  // Whether the task is among the first of the run's order, as many as
  // there are workers: such a task splits work off while fewer than one
  // task per worker waits, as all workers are to end up on the front of
  // the run.
  std::atomic<bool> NearFront{false};
  // Handed over by a task near the front: a worker busy further on leaves
  // its own task for it.
  bool Urgent = false;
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

} // namespace

void AppendEvent(EventChunk& Chunk, const WideCount& Advanced, const PartitionState* Held,
                 std::int32_t Count, std::vector<std::uint16_t>& Last) {
  ReplayEvent Event;
  if (Advanced.FitsIn64()) {
    Event.Advanced = Advanced.Low64();
  } else {
    Event.InWide = true;
    Event.Advanced = Chunk.Wide.size();
    Chunk.Wide.push_back(Advanced);
  }
  Event.PartCount = static_cast<std::uint16_t>(Count);
  if (Count > 0) {
    const auto* Parts = Held->Parts.data();
    std::int32_t Shared = 0;
    const std::int32_t Common = std::min(Count, Chunk.LastCount);
    while (Shared < Common && Last[static_cast<std::size_t>(Shared)] == Parts[Shared + 1])
      ++Shared;
    Event.Shared = static_cast<std::uint16_t>(Shared);
    for (std::int32_t K = Shared; K < Count; ++K) {
      const auto Part = static_cast<std::uint16_t>(Parts[K + 1]);
      Last[static_cast<std::size_t>(K)] = Part;
      Chunk.Parts.push_back(Part);
    }
    Chunk.LastCount = Count;
  }
  Chunk.Events.push_back(Event);
}

class TaskSchedule {
public:
  TaskSchedule(PrunedWalker& TheSearch, std::int32_t Threads, const RunKnobs& TheKnobs,
               std::int32_t TheTarget, std::int32_t TheLowerBound)
      : Search(TheSearch), Knobs(TheKnobs), WorkerCount(Threads), Target(TheTarget),
        LowerBound(TheLowerBound), Window(8 * static_cast<std::size_t>(Threads) + 16),
        MostTasks(32 * Window),
        MostBuffered(static_cast<std::size_t>(std::max(1, TheKnobs.BufferedChunks))),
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
      WakeAllForRoom();
    }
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
  // Whether Owner should split work off: while a worker waits for a task
  // that no one has split off yet, and, for the tasks near the front,
  // which all later work waits for, while fewer than one task per worker
  // wait to be taken.
  bool Hungry(const Task& Owner) const {
    const std::int32_t Open = Untaken.load(std::memory_order_relaxed);
    return Knobs.SplitAlways || Idle.load(std::memory_order_relaxed) > Open ||
           ((Owner.First.load(std::memory_order_relaxed) ||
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
  void RunTask(Task& Current, EventChunk* First, WorkerLevels& Levels);
  const RunKnobs& Settings() const { return Knobs; }
  std::size_t ChunkParts() const { return PartsCapacity; }
  bool Publish(Task& Owner, EventChunk*& Chunk, WorkerLevels& Levels);
  void Complete(Task& Owner, EventChunk* Chunk, std::exception_ptr Error);
  Task* HandOver(Task& Owner, EventChunk*& Chunk, const PartitionState& Held, std::int32_t Depth,
                 std::int32_t Rest, std::int32_t Next, const Remainder<UInt128>& Child);
  // Gives away the children up to A of the node at Depth (below the parts
  // of Held before it), which leaves S and R: a task right after Owner,
  // followed by the continuation that Owner's worker goes on with once
  // the child it is in is done (see End). Returns the continuation, or
  // nothing when the schedule is no longer hungry.
  Task* Cede(Task& Owner, const PartitionState& Held, std::int32_t Depth, std::int32_t S,
             std::int32_t A, const Remainder<UInt128>& R);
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
  void RunNested(Task& Current, EventChunk* First, WorkerLevels& Levels);
  // Owner is done with Chunk, its last; with the lock held.
  void Close(Task& Owner, EventChunk* Chunk) {
    Hand(Owner, Chunk);
    Owner.Done = true;
    NotifyIfFirst(Owner);
  }
  // Places after Owner the node at Depth below the parts of Held before
  // it, which leaves S to fill with parts up to A and R, as a task to be
  // taken, and after that the continuation of Owner's walk, which it
  // returns; with the lock held.
  Task& SplitOff(Task& Owner, const PartitionState& Held, std::int32_t Depth, std::int32_t S,
                 std::int32_t A, const Remainder<UInt128>& R);
  // The replay is done with the first task; the next one's worker may be
  // waiting for room.
  void Pop() {
    const bool Ended = Tasks.front()->LastOfCandidate;
    Tasks.pop_front();
    MarkNearFront();
    // An idle worker may start a further candidate.
    if (Ended && --Candidates < Window && Idle.load(std::memory_order_relaxed) > 0)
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
  void Hand(Task& Owner, EventChunk* Chunk) {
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
  const std::size_t MostTasks;
  const std::size_t MostBuffered;
  const std::size_t PartsCapacity;
  // The chunks the replay may leave waiting of the task it replays.
  static constexpr std::size_t FirstTaskChunks = 4;
  static constexpr std::size_t NearFrontChunks = 8;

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
  bool CandidatesLeft = true;
  // Chunks that wait for the replay, and the workers waiting for them to
  // become fewer.
  std::size_t Buffered = 0;
  std::vector<Task*> RoomWaiters;
  // The candidates started and not yet replayed to their end.
  std::size_t Candidates = 0;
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
// of a long task keeps moving. Every CheckEvery steps the worker looks
// whether a task near the front waits to be taken, and runs it first.
class TaskRecorder {
public:
  TaskRecorder(TaskSchedule& TheSchedule, WorkerLevels& TheLevels)
      : Schedule(TheSchedule), Levels(TheLevels),
        ChunkEvents(static_cast<std::size_t>(std::max(1, TheSchedule.Settings().ChunkEvents))),
        PublishEvery(std::max(1, TheSchedule.Settings().PublishEvery)),
        CheckEvery(std::min(PublishEvery, MostCheckEvery)),
        SplitFrom(std::max(1, TheSchedule.Settings().SplitFrom)),
        LastParts(TheSchedule.ChunkParts()) {}

  void Begin(Task& Owner, EventChunk* First, const PartitionState& TheWalked) {
    RootDepth = Owner.What == Task::Kind::Whole ? 1 : Owner.Node.Depth;
    Active = RootDepth;
    Walked = &TheWalked;
    Current = &Owner;
    Chunk = First;
    Steps = 0;
    SincePublished = 0;
  }

  bool Advance(const WideCount& Count) {
    Pending.Add(Count);
    if (++Steps >= CheckEvery) [[unlikely]]
      return Check();
    return true;
  }

  bool Decomposition(PartitionState& Held, std::int32_t Count) {
    if (Chunk->Events.size() >= ChunkEvents ||
        Chunk->Parts.size() + static_cast<std::size_t>(Count) > Schedule.ChunkParts()) [[unlikely]]
      if (!PublishNow())
        return false;
    AppendEvent(*Chunk, Pending.Take(), &Held, Count, LastParts);
    return true;
  }

  bool Continues() const { return true; }

  // The walk enters the child X of its node at Depth, which leaves S; the
  // node's children go down to Lowest.
  template <typename Number>
  void Entering(std::int32_t Depth, std::int32_t S, std::int32_t X, std::int32_t Lowest,
                const Remainder<Number>& R) {
    Active = Depth + 1;
    if (Depth < SubtreeTask::MostDepth) {
      Level& At = Frame[static_cast<std::size_t>(Depth)];
      At.S = S;
      At.X = X;
      At.Lowest = Lowest;
      // A task holds a 128-bit remainder: a level in arbitrary precision,
      // and every one below it, stays with the walk.
      if constexpr (std::is_same_v<Number, UInt128>)
        At.R = &R;
      else
        At.R = nullptr;
    }
  }

  // The walk is back in its node at Depth; whether the node's remaining
  // children were given away, which ends it.
  bool Returned(std::int32_t Depth) {
    Active = Depth;
    if (Depth != CedeDepth) [[likely]]
      return false;
    SwitchToContinuation(Depth);
    return true;
  }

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
      AppendEvent(*Chunk, Pending.Take(), nullptr, 0, LastParts);
    Schedule.Complete(*Current, Chunk, std::move(Error));
    Chunk = nullptr;
  }

private:
  [[gnu::noinline]] bool Check() {
    SincePublished += Steps;
    Steps = 0;
    if (Schedule.IsCancelled())
      return false;
    if (Schedule.UrgentWaits())
      Schedule.HelpEarlier(*Current, Levels);
    if (Schedule.Hungry(*Current))
      TryCede();
    if (SincePublished < PublishEvery)
      return true;
    SincePublished = 0;
    return !Current->First.load(std::memory_order_relaxed) || PublishNow();
  }

  // The walk is too deep to hand over the child it enters, but a level
  // above it has children left: the shallowest such level, which holds the
  // most, is given away from its next child on. Levels given away nest:
  // a deeper one ends before a shallower one, and its rest comes first in
  // the run's order, so only levels below the deepest one given away so
  // far qualify.
  void TryCede() {
    const std::int32_t Deepest = std::min(Active, SubtreeTask::MostDepth);
    for (std::int32_t Depth = std::max(RootDepth, CedeDepth + 1); Depth < Deepest; ++Depth) {
      Level& At = Frame[static_cast<std::size_t>(Depth)];
      if (At.R == nullptr)
        return;
      if (At.X - 1 < At.Lowest || At.S < SplitFrom)
        continue;
      At.Continuation = Schedule.Cede(*Current, *Walked, Depth, At.S, At.X - 1, *At.R);
      if (At.Continuation != nullptr)
        CedeDepth = Depth;
      return;
    }
  }

  void SwitchToContinuation(std::int32_t Depth) {
    Level& At = Frame[static_cast<std::size_t>(Depth)];
    if (!Pending.Empty())
      AppendEvent(*Chunk, Pending.Take(), nullptr, 0, LastParts);
    Schedule.End(*Current, Chunk);
    Current = At.Continuation;
    At.Continuation = nullptr;
    // The next level given away, if any, is a shallower one.
    std::int32_t Above = Depth - 1;
    while (Above >= RootDepth && Frame[static_cast<std::size_t>(Above)].Continuation == nullptr)
      --Above;
    CedeDepth = Above >= RootDepth ? Above : 0;
    Steps = 0;
    SincePublished = 0;
  }

  [[gnu::noinline]] bool PublishNow() {
    Steps = 0;
    SincePublished = 0;
    if (!Pending.Empty())
      AppendEvent(*Chunk, Pending.Take(), nullptr, 0, LastParts);
    return Schedule.Publish(*Current, Chunk, Levels);
  }

  [[gnu::noinline]] bool HandOver(const PartitionState& Held, std::int32_t Depth, std::int32_t Rest,
                                  std::int32_t Next, const Remainder<UInt128>& Child) {
    if (!Pending.Empty())
      AppendEvent(*Chunk, Pending.Take(), nullptr, 0, LastParts);
    Task* Continuation = Schedule.HandOver(*Current, Chunk, Held, Depth, Rest, Next, Child);
    if (Continuation == nullptr)
      return false;
    Current = Continuation;
    Steps = 0;
    SincePublished = 0;
    return true;
  }

  TaskSchedule& Schedule;
  WorkerLevels& Levels;
  const std::size_t ChunkEvents;
  const std::int32_t PublishEvery;
  // Often enough that a worker far ahead comes back within a fraction of a
  // millisecond, rarely enough to cost nothing measurable.
  static constexpr std::int32_t MostCheckEvery = 1024;
  const std::int32_t CheckEvery;
  const std::int32_t SplitFrom;
  // Subtrees are handed over only within SplitDepths parts below the
  // task's own node: they are the large ones, while a deep one is small
  // and leaves the bulk of the task with its worker.
  std::int32_t RootDepth = 1;
  static constexpr std::int32_t SplitDepths = 2;
  Task* Current = nullptr;
  EventChunk* Chunk = nullptr;
  // The partition the walk fills in, whose parts lead to each level.
  const PartitionState* Walked = nullptr;
  // The child each level of the walk is in, for the levels above Active,
  // the depth of the node the walk is in.
  struct Level {
    std::int32_t S = 0;
    std::int32_t X = 0;
    std::int32_t Lowest = 0;
    const Remainder<UInt128>* R = nullptr;
    // Set while the children after X are given away: the task that goes
    // on once X is done.
    Task* Continuation = nullptr;
  };
  std::array<Level, SubtreeTask::MostDepth> Frame{};
  std::int32_t Active = 1;
  // The deepest level whose children after the current one were given
  // away, 0 for none.
  std::int32_t CedeDepth = 0;
  PendingCount Pending;
  // The parts of the last decomposition in Chunk (see AppendEvent).
  std::vector<std::uint16_t> LastParts;
  std::int32_t Steps = 0;
  std::int32_t SincePublished = 0;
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
          MarkTaken(*Each);
          Chunk = TakeChunk();
          return Each.get();
        }
    }
    if (Candidates < Window && StartCandidate())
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
  ++Candidates;
  CandidatesLeft = NextLargest >= LowerBound;
  Insert(Tasks.end(), std::move(New));
  Untaken.fetch_add(1, std::memory_order_relaxed);
  if (Tasks.size() == 1)
    ReplayWake.notify_one();
  return true;
}

bool TaskSchedule::Publish(Task& Owner, EventChunk*& Chunk, WorkerLevels& Levels) {
  std::unique_lock Guard(Lock);
  ++Buffered;
  Owner.Ready.push_back(Chunk);
  NotifyIfFirst(Owner);
  // The first task's chunks are being replayed, so its worker waits only
  // for the replay to take them, whatever the others hold; the few tasks
  // after it, which the replay reaches next, keep a few chunks each, so
  // that workers further on, which fill the rest, do not hold them up.
  const auto Roomy = [&] {
    if (IsCancelled())
      return true;
    if (&Owner == Tasks.front().get())
      return Owner.Ready.size() < FirstTaskChunks;
    return Buffered < MostBuffered ||
           (Owner.NearFront.load(std::memory_order_relaxed) &&
            Owner.Ready.size() < NearFrontChunks && Buffered < 2 * MostBuffered);
  };
  // Rather than wait, the worker runs earlier tasks that wait to be taken:
  // they come before its own, so their events are replayed sooner.
  while (!Roomy()) {
    EventChunk* First = nullptr;
    Task* Earlier = Levels.CanNest() ? TakeEarlier(Owner, First) : nullptr;
    if (Earlier != nullptr) {
      Guard.unlock();
      RunNested(*Earlier, First, Levels);
      Guard.lock();
      continue;
    }
    if (++Waiting == WorkerCount)
      ReplayWake.notify_one();
    Owner.WaitsForRoom = true;
    Owner.Woken = false;
    Owner.WaiterMayNest = Levels.CanNest();
    RoomWaiters.push_back(&Owner);
    Owner.Room.wait(Guard);
    RoomWaiters.erase(std::find(RoomWaiters.begin(), RoomWaiters.end(), &Owner));
    Owner.WaitsForRoom = false;
    --Waiting;
  }
  Chunk = TakeChunk();
  return !IsCancelled();
}

void TaskSchedule::Complete(Task& Owner, EventChunk* Chunk, std::exception_ptr Error) {
  const std::lock_guard Guard(Lock);
  Owner.Failure = std::move(Error);
  Close(Owner, Chunk);
}

Task& TaskSchedule::SplitOff(Task& Owner, const PartitionState& Held, std::int32_t Depth,
                             std::int32_t S, std::int32_t A, const Remainder<UInt128>& R) {
  auto Given = std::make_unique<Task>();
  Given->What = Task::Kind::Subtree;
  Given->Urgent = Owner.NearFront.load(std::memory_order_relaxed) ||
                  Owner.First.load(std::memory_order_relaxed);
  Given->Largest = Owner.Largest;
  Given->Node.Depth = Depth;
  Given->Node.S = S;
  Given->Node.A = A;
  for (std::int32_t K = 1; K < Depth; ++K)
    Given->Node.Prefix[static_cast<std::size_t>(K) - 1] = Held.Parts[static_cast<std::size_t>(K)];
  Given->Node.R = R;
  auto Continuation = std::make_unique<Task>();
  Continuation->What = Task::Kind::Continuation;
  Continuation->Largest = Owner.Largest;
  Continuation->LastOfCandidate = Owner.LastOfCandidate;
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

Task* TaskSchedule::HandOver(Task& Owner, EventChunk*& Chunk, const PartitionState& Held,
                             std::int32_t Depth, std::int32_t Rest, std::int32_t Next,
                             const Remainder<UInt128>& Child) {
  const std::lock_guard Guard(Lock);
  if (IsCancelled() || Tasks.size() >= MostTasks || !Hungry(Owner))
    return nullptr;
  Task& Continuation = SplitOff(Owner, Held, Depth + 1, Rest, Next, Child);
  // What the task recorded so far ends it.
  Close(Owner, Chunk);
  Chunk = TakeChunk();
  return &Continuation;
}

Task* TaskSchedule::Cede(Task& Owner, const PartitionState& Held, std::int32_t Depth,
                         std::int32_t S, std::int32_t A, const Remainder<UInt128>& R) {
  const std::lock_guard Guard(Lock);
  if (IsCancelled() || Tasks.size() >= MostTasks || !Hungry(Owner))
    return nullptr;
  return &SplitOff(Owner, Held, Depth, S, A, R);
}

void TaskSchedule::End(Task& Owner, EventChunk*& Chunk) {
  const std::lock_guard Guard(Lock);
  Close(Owner, Chunk);
  Chunk = TakeChunk();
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
      if (Front.Ready.size() < FirstTaskChunks)
        WakeForRoom(Front);
      if (!Replaying->Tail && --Buffered < MostBuffered)
        WakeOneForRoom();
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
      MarkTaken(Front);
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

void TaskSchedule::RunTask(Task& Current, EventChunk* First, WorkerLevels& Levels) {
  const auto Level = static_cast<std::size_t>(Levels.Depth);
  if (!Levels.Recorders[Level]) {
    Levels.States[Level] = std::make_unique<PartitionState>();
    Levels.Recorders[Level] = std::make_unique<TaskRecorder>(*this, Levels);
  }
  TaskRecorder& Recorder = *Levels.Recorders[Level];
  PartitionState& State = *Levels.States[Level];
  Recorder.Begin(Current, First, State);
  std::exception_ptr Error;
  try {
    // A copy: once the walk hands a subtree over, the task it started
    // with is done, and the replay may destroy it while the walk
    // still reads the node's remainder.
    const SubtreeTask Node = Current.Node;
    if (Current.What == Task::Kind::Whole) {
      Search.Walk(State, Current.Largest, Current.M, Recorder);
    } else {
      for (std::int32_t K = 1; K < Node.Depth; ++K)
        State.Parts[static_cast<std::size_t>(K)] = Node.Prefix[static_cast<std::size_t>(K) - 1];
      Search.WalkSubtree(State, Node.Depth, Node.S, Node.A, Node.R, Recorder);
    }
  } catch (...) {
    Error = std::current_exception();
  }
  Recorder.End(std::move(Error));
}

void TaskSchedule::RunNested(Task& Current, EventChunk* First, WorkerLevels& Levels) {
  ++Levels.Depth;
  try {
    RunTask(Current, First, Levels);
  } catch (...) {
    // Not the walk's error, which ends its task, but the book-keeping's:
    // the task is left unfinished, so the whole run ends with it.
    Fail(std::current_exception());
  }
  --Levels.Depth;
}

void TaskSchedule::HelpEarlier(const Task& Than, WorkerLevels& Levels) {
  while (Levels.CanNest()) {
    EventChunk* First = nullptr;
    Task* Earlier = nullptr;
    {
      const std::lock_guard Guard(Lock);
      if (IsCancelled())
        return;
      Earlier = TakeEarlier(Than, First);
    }
    if (Earlier == nullptr)
      return;
    RunNested(*Earlier, First, Levels);
  }
}

void TaskSchedule::Work() {
  try {
    WorkerLevels Levels;
    EventChunk* First = nullptr;
    while (Task* Current = Take(First))
      RunTask(*Current, First, Levels);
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
