// What a worker's walk reports into: the recorder of a task's events, which
// also splits work off for other workers and publishes the chunks it fills.
// Only the schedule's own file, which runs the walks, includes it: the walk
// and these hooks are compiled together, so the hooks inline into it.
#pragma once

#include "EventChunk.h"
#include "SearchTask.h"
#include "TaskSchedule.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <vector>

namespace quorvel::detail {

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

  void Begin(Task& Owner, EventChunk* FirstChunk, const PartitionState& TheWalked) {
    RootDepth = Owner.What == Task::Kind::Whole ? 1 : Owner.Node.Depth;
    Active = RootDepth;
    Walked = &TheWalked;
    Current = &Owner;
    Chunk = FirstChunk;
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
                const ReciprocalRest<Number>& R) {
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
  // children were split off, which ends it.
  bool Returned(std::int32_t Depth) {
    Active = Depth;
    if (Depth != SplitDepth) [[likely]]
      return false;
    SwitchToContinuation(Depth);
    return true;
  }

  // Splits the subtree off when the schedule wants work split off (see
  // ShouldSplit); the events after it go into the task that continues
  // this one.
  bool TakesSubtree(const PartitionState& Held, std::int32_t Depth, std::int32_t Rest,
                    std::int32_t Next, const ReciprocalRest<UInt128>& Child) {
    if (Rest < SplitFrom || Depth > RootDepth + SplitDepths || Depth >= SubtreeTask::MostDepth ||
        !Schedule.ShouldSplit(*Current)) [[likely]]
      return false;
    return SplitOffChild(Held, Depth, Rest, Next, Child);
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
    if (Schedule.ShouldSplit(*Current))
      SplitOffRest();
    if (SincePublished < PublishEvery)
      return true;
    SincePublished = 0;
    return !Current->BeingReplayed.load(std::memory_order_relaxed) || PublishNow();
  }

  // The walk is too deep to split off the child it enters, but a level
  // above it has children left: the shallowest such level, which holds the
  // most, is split off from its next child on. Levels split off nest: a
  // deeper one ends before a shallower one, and its rest comes first in
  // the run's order, so only levels below the deepest one split off so
  // far qualify.
  void SplitOffRest() {
    const std::int32_t Deepest = std::min(Active, SubtreeTask::MostDepth);
    for (std::int32_t Depth = std::max(RootDepth, SplitDepth + 1); Depth < Deepest; ++Depth) {
      Level& At = Frame[static_cast<std::size_t>(Depth)];
      if (At.R == nullptr)
        return;
      if (At.X - 1 < At.Lowest || At.S < SplitFrom)
        continue;
      At.Continuation = Schedule.SplitOffRest(*Current, *Walked, Depth, At.S, At.X - 1, *At.R);
      if (At.Continuation != nullptr)
        SplitDepth = Depth;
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
    // The next level split off, if any, is a shallower one.
    std::int32_t Above = Depth - 1;
    while (Above >= RootDepth && Frame[static_cast<std::size_t>(Above)].Continuation == nullptr)
      --Above;
    SplitDepth = Above >= RootDepth ? Above : 0;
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

  [[gnu::noinline]] bool SplitOffChild(const PartitionState& Held, std::int32_t Depth,
                                       std::int32_t Rest, std::int32_t Next,
                                       const ReciprocalRest<UInt128>& Child) {
    if (!Pending.Empty())
      AppendEvent(*Chunk, Pending.Take(), nullptr, 0, LastParts);
    Task* Continuation = Schedule.SplitOffChild(*Current, Chunk, Held, Depth, Rest, Next, Child);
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
  // A child is split off only within SplitDepths parts below the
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
    const ReciprocalRest<UInt128>* R = nullptr;
    // Set while the children after X are split off: the task that goes
    // on once X is done.
    Task* Continuation = nullptr;
  };
  std::array<Level, SubtreeTask::MostDepth> Frame{};
  std::int32_t Active = 1;
  // The deepest level whose children after the current one were split
  // off, 0 for none.
  std::int32_t SplitDepth = 0;
  PendingCount Pending;
  // The parts of the last decomposition in Chunk (see AppendEvent).
  std::vector<std::uint16_t> LastParts;
  std::int32_t Steps = 0;
  std::int32_t SincePublished = 0;
};

} // namespace quorvel::detail
