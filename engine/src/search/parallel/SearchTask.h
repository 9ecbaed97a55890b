// A task of the run on several threads: a piece of the run's work in the
// run's order, what it has recorded for the replay, and the one way a
// task's walk is run, by a worker or by the replay itself.
#pragma once

#include "../pruned/PrunedWalk.h"
#include "EventChunk.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <memory>

namespace quorvel::detail {

// A subtree split off as a task: the node below the parts Prefix[0 ..
// Depth - 2], which leaves S to fill with parts up to A and the reciprocal
// R; or, with Depth 0, the whole candidate.
struct SubtreeTask {
  static constexpr std::int32_t MostDepth = 24;
  std::int32_t Depth = 0;
  std::int32_t S = 0;
  std::int32_t A = 0;
  std::array<std::int32_t, MostDepth> Prefix{};
  ReciprocalRest<UInt128> R;
};

// Walks Node of the candidate Largest (remainder M) into Control. Node is
// a copy: once a worker's walk splits a subtree off, the task it started
// with is done, and the replay may destroy it while the walk still reads
// the node's remainder.
template <typename Run>
void WalkTask(PrunedWalker& Search, PartitionState& State, std::int32_t Largest, std::int32_t M,
              const SubtreeTask Node, Run& Control) {
  if (Node.Depth == 0) {
    Search.Walk(State, Largest, M, Control);
    return;
  }
  for (std::int32_t K = 1; K < Node.Depth; ++K)
    State.Parts[static_cast<std::size_t>(K)] = Node.Prefix[static_cast<std::size_t>(K) - 1];
  Search.WalkSubtree(State, Node.Depth, Node.S, Node.A, Node.R, Control);
}

struct Task {
  // Whole and Subtree are run from their description; a Continuation is
  // the rest of a task whose worker split work off, and is taken by that
  // worker from the start.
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
  std::atomic<bool> BeingReplayed{false};
  // Whether the task is among the first of the run's order, as many as
  // there are workers: such a task splits work off while fewer than one
  // task per worker waits, as all workers are to end up on the front of
  // the run.
  std::atomic<bool> NearFront{false};
  // Split off by a task near the front: a worker busy further on leaves
  // its own task for it.
  bool Urgent = false;
  std::exception_ptr Failure;
  std::list<std::unique_ptr<Task>>::iterator Place;
};

} // namespace quorvel::detail
