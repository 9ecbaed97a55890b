// The chunks a worker of the run on several threads records its task's
// events in, and their replay into the run: Advance counts merged between
// decompositions, each decomposition stored after the parts it shares with
// the one before.
#pragma once

#include "quorvel/search/Partition.h"
#include "quorvel/search/WideCount.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvel::detail {

// Advanced partitions, none a decomposition, then, when PartCount > 0, one
// more: the decomposition of PartCount parts whose first Shared parts are
// those of the chunk's decomposition before it, followed by the next
// PartCount - Shared of the chunk's parts. A count of 2^64 or more is kept
// in the chunk's Wide counts, Advanced its index there. Events are kept
// this small because the buffered ones bound how far the workers may run
// ahead of the replay.
struct ReplayEvent {
  std::uint64_t Advanced = 0;
  std::uint16_t PartCount = 0;
  std::uint16_t Shared = 0;
  bool InWide = false;
};

struct EventChunk {
  std::vector<ReplayEvent> Events;
  std::vector<std::uint16_t> Parts;
  std::vector<WideCount> Wide;
  // The parts of the chunk's last decomposition so far, 0 for none.
  std::int32_t LastCount = 0;
  // A task's last few events, held by the task in vectors of their own
  // size rather than in a chunk of the pool.
  bool Tail = false;
};

// Appends an event: Advanced partitions and, with a Count, the
// decomposition Held.Parts[1 .. Count], stored after the parts it shares
// with the chunk's last one, which Last holds (at least Count entries).
// Inline, as the recorder calls it for every decomposition.
inline void AppendEvent(EventChunk& Chunk, const WideCount& Advanced, const PartitionState* Held,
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

// Replays the chunk's events into Control through State's parts; false
// once Control ends the walk.
template <typename Run>
bool ReplayChunk(const EventChunk& Chunk, PartitionState& State, Run& Control) {
  // The shared parts are still in State from the event before: nothing
  // between two events of a chunk writes them.
  std::size_t At = 0;
  for (const ReplayEvent& Event : Chunk.Events) {
    if (Event.InWide) {
      if (!Control.Advance(Chunk.Wide[Event.Advanced]))
        return false;
    } else if (Event.Advanced != 0 && !Control.Advance(WideCount{Event.Advanced})) {
      return false;
    }
    if (Event.PartCount > 0) {
      for (std::int32_t K = Event.Shared; K < Event.PartCount; ++K)
        State.Parts[static_cast<std::size_t>(K) + 1] = Chunk.Parts[At++];
      if (!Control.Decomposition(State, Event.PartCount))
        return false;
    }
  }
  return true;
}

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

} // namespace quorvel::detail
