// The store's account of its bytes: what the tables of states of one run
// hold now and the most they held, from which the class batches are sized.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel::detail::sequence {

// The bytes that the tables of one run hold, and the most they held since
// the last Restart: the run chooses how many classes of sums it takes at
// once from what the first ones took. A sum's coded stream changes it only
// when it is written (room for the most it can take, given back once it is
// shrunk to its size) or freed, so the atomics cost nothing in the loop
// over the states.
class MemoryMeter {
public:
  void Add(std::int64_t Bytes) {
    const std::int64_t Now = Live.fetch_add(Bytes, std::memory_order_relaxed) + Bytes;
    RaiseTo(Peak, Now);
    RaiseTo(Highest, Now);
  }
  void Remove(std::int64_t Bytes) { Live.fetch_sub(Bytes, std::memory_order_relaxed); }
  std::int64_t Bytes() const { return Live.load(std::memory_order_relaxed); }
  std::int64_t PeakBytes() const { return Peak.load(std::memory_order_relaxed); }
  // The most ever held.
  std::int64_t HighestBytes() const { return Highest.load(std::memory_order_relaxed); }
  // The peak from now on starts at what is held now.
  void Restart() { Peak.store(Live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

private:
  static void RaiseTo(std::atomic<std::int64_t>& Mark, std::int64_t Now) {
    std::int64_t Seen = Mark.load(std::memory_order_relaxed);
    while (Now > Seen && !Mark.compare_exchange_weak(Seen, Now, std::memory_order_relaxed)) {
    }
  }

  std::atomic<std::int64_t> Live{0};
  std::atomic<std::int64_t> Peak{0};
  std::atomic<std::int64_t> Highest{0};
};

} // namespace quorvel::detail::sequence
