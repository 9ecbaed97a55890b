// Part of the store: the hash map from an exact reciprocal sum, held as a
// numerator over a fixed scale, to the number of ways of reaching it; the
// table of states keeps one for every sum of parts.
#pragma once

#include "MemoryMeter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace quorvel::detail::sequence {

template <typename Key, typename Count> class StateMap {
public:
  static constexpr Key Empty = ~Key{0};

  static constexpr std::int64_t BytesPerSlot = sizeof(Key) + sizeof(Count);

  explicit StateMap(MemoryMeter* TheMeter = nullptr) : Meter(TheMeter) {}
  StateMap(StateMap&& Other) noexcept
      : Keys(std::move(Other.Keys)), Counts(std::move(Other.Counts)),
        Capacity(std::exchange(Other.Capacity, 0)), Used(std::exchange(Other.Used, 0)),
        Meter(Other.Meter) {}
  StateMap& operator=(StateMap&& Other) noexcept {
    if (this != &Other) {
      Clear();
      Swap(Other);
      Meter = Other.Meter;
    }
    return *this;
  }
  StateMap(const StateMap&) = delete;
  StateMap& operator=(const StateMap&) = delete;
  ~StateMap() { Clear(); }

  std::size_t Size() const { return Used; }
  bool IsEmpty() const { return Used == 0; }

  // Adds Value to the count of Numerator; returns false when the count
  // would no longer fit its type.
  bool Add(Key Numerator, Count Value) {
    if (2 * (Used + 1) > Capacity) [[unlikely]]
      Grow();
    std::size_t At = Slot(Numerator);
    for (;;) {
      if (Keys[At] == Numerator)
        return !__builtin_add_overflow(Counts[At], Value, &Counts[At]);
      if (Keys[At] == Empty) {
        Keys[At] = Numerator;
        Counts[At] = Value;
        ++Used;
        return true;
      }
      At = (At + 1) & (Capacity - 1);
    }
  }

  template <typename Visitor> void ForEach(Visitor&& Visit) const {
    for (std::size_t At = 0; At < Capacity; ++At)
      if (Keys[At] != Empty)
        Visit(Keys[At], Counts[At]);
  }

  void Clear() {
    if (Meter != nullptr && Capacity != 0)
      Meter->Remove(static_cast<std::int64_t>(Capacity) * BytesPerSlot);
    Keys.reset();
    Counts.reset();
    Capacity = 0;
    Used = 0;
  }

  // Both maps must count on the same meter, or on none.
  void Swap(StateMap& Other) noexcept {
    Keys.swap(Other.Keys);
    Counts.swap(Other.Counts);
    std::swap(Capacity, Other.Capacity);
    std::swap(Used, Other.Used);
  }

private:
  std::size_t Slot(Key Numerator) const {
    // The numerators are multiples of structured numbers, so the low bits
    // alone would cluster; a multiplicative mix of both halves spreads them.
    std::uint64_t Mixed = static_cast<std::uint64_t>(Numerator);
    if constexpr (sizeof(Key) > sizeof(std::uint64_t))
      Mixed ^= static_cast<std::uint64_t>(Numerator >> 64) * 0xC2B2AE3D27D4EB4FULL;
    Mixed ^= Mixed >> 31;
    Mixed *= 0x9E3779B97F4A7C15ULL;
    Mixed ^= Mixed >> 29;
    return static_cast<std::size_t>(Mixed) & (Capacity - 1);
  }

  // Out of line: growing is rare, and keeping it apart leaves the probing
  // loop small.
  [[gnu::noinline]] void Grow() {
    const std::size_t NewCapacity = Capacity == 0 ? 16 : 2 * Capacity;
    std::unique_ptr<Key[]> OldKeys = std::move(Keys);
    std::unique_ptr<Count[]> OldCounts = std::move(Counts);
    const std::size_t OldCapacity = Capacity;
    Keys = std::make_unique_for_overwrite<Key[]>(NewCapacity);
    Counts = std::make_unique_for_overwrite<Count[]>(NewCapacity);
    if (Meter != nullptr)
      Meter->Add(static_cast<std::int64_t>(NewCapacity) * BytesPerSlot);
    for (std::size_t At = 0; At < NewCapacity; ++At)
      Keys[At] = Empty;
    Capacity = NewCapacity;
    for (std::size_t At = 0; At < OldCapacity; ++At) {
      if (OldKeys[At] == Empty)
        continue;
      std::size_t To = Slot(OldKeys[At]);
      while (Keys[To] != Empty)
        To = (To + 1) & (Capacity - 1);
      Keys[To] = OldKeys[At];
      Counts[To] = OldCounts[At];
    }
    if (Meter != nullptr && OldCapacity != 0)
      Meter->Remove(static_cast<std::int64_t>(OldCapacity) * BytesPerSlot);
  }

  std::unique_ptr<Key[]> Keys;
  std::unique_ptr<Count[]> Counts;
  std::size_t Capacity = 0;
  std::size_t Used = 0;
  MemoryMeter* Meter = nullptr;
};

} // namespace quorvel::detail::sequence
