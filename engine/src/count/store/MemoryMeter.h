// The store's account of its bytes: what the tables of states of one run
// hold now and the most they held, from which the class batches are sized,
// and the bound that a memory budget sets on them.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace quorvel::detail::sequence {

// What a meter raises when an Add would take its bytes, or those of the
// account it is charged to, past the limit: before the allocation, so that
// the budget holds. The stage that ran the count turns it into the message.
struct BudgetExceeded {};

// The bytes that the tables of one run hold, and the most they held since
// the last Restart: the run chooses how many classes of sums it takes at
// once from what the first ones took. A sum's coded stream changes it only
// when it is written (room for the most it can take, given back once it is
// shrunk to its size) or freed, so the atomics cost nothing in the loop
// over the states.
class MemoryMeter {
public:
  // Charges every change to Account as well, which runs at once share.
  void ChargeTo(MemoryMeter* Account) { Parent = Account; }
  // The most the meter may hold; an Add beyond raises BudgetExceeded.
  void SetLimit(std::int64_t Bytes) { Limit = Bytes; }

  void Add(std::int64_t Bytes) {
    if (Parent != nullptr)
      Parent->Add(Bytes);
    const std::int64_t Now = Live.fetch_add(Bytes, std::memory_order_relaxed) + Bytes;
    if (Now > Limit) [[unlikely]] {
      Live.fetch_sub(Bytes, std::memory_order_relaxed);
      if (Parent != nullptr)
        Parent->Remove(Bytes);
      throw BudgetExceeded{};
    }
    RaiseTo(Peak, Now);
    RaiseTo(Highest, Now);
  }
  void Remove(std::int64_t Bytes) {
    Live.fetch_sub(Bytes, std::memory_order_relaxed);
    if (Parent != nullptr)
      Parent->Remove(Bytes);
  }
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
  std::int64_t Limit = std::numeric_limits<std::int64_t>::max();
  MemoryMeter* Parent = nullptr;
};

} // namespace quorvel::detail::sequence
