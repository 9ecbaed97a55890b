// The partitions of a remainder m, handed out one at a time in reverse
// lexicographic order, from (m) down to m ones, changed in place.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

struct PartitionState {
  // Parts[1] .. Parts[PartCount], largest first; index 0 is never used and
  // entries above PartCount carry no meaning.
  std::array<std::int32_t, 2010> Parts{};
  std::int32_t PartCount = 0;
  // Index of the last part greater than 1; 0 when every part is 1.
  std::int32_t LastBigIndex = 0;
  // Set when the held partition must not be examined; never cleared here.
  bool SkipTest = false;
};

// Protocol: seed with Parts[1] = m (1 <= m < 2010), PartCount = 1 and
// Finished = true; clear SkipTest before each call; after each call the
// held partition is the next one, and Finished says it is the last.
//
// The successor lowers the last part greater than 1 by one, r = its new
// value, and lays the freed d + 1 units (d trailing ones plus the unit taken)
// out greedily behind it: copies of r while more than r units remain, then
// the rest. That is the largest partition below the held one in reverse
// lexicographic order, because the prefix before the lowered part is kept
// and every later part is as large as the order allows. Carrying
// LastBigIndex from call to call avoids any search: the new last big part
// is the final part, or the one before it when the final part is 1.
inline void NextPartition(PartitionState& State, bool& Finished) {
  auto& Parts = State.Parts;
  if (Finished) {
    Finished = false;
    if (Parts[1] != 1) {
      State.LastBigIndex = 1;
    } else {
      State.LastBigIndex = 0;
      State.SkipTest = true;
      Finished = true;
    }
    return;
  }
  const std::int32_t Lowered = State.LastBigIndex;
  const std::int32_t R = --Parts[static_cast<std::size_t>(Lowered)];
  if (R == 1) {
    // A 2 became 1: the freed units are all ones, and the ones behind the
    // lowered part are already in place, so only one more 1 is appended.
    // The most frequent step of all, done without rewriting the tail.
    Parts[static_cast<std::size_t>(++State.PartCount)] = 1;
    State.LastBigIndex = Lowered - 1;
    Finished = State.LastBigIndex == 0;
    return;
  }
  std::int32_t Free = State.PartCount - Lowered;
  std::int32_t Count = Lowered;
  while (Free >= R) {
    Free -= R;
    Parts[static_cast<std::size_t>(++Count)] = R;
  }
  Parts[static_cast<std::size_t>(++Count)] = Free + 1;
  State.PartCount = Count;
  // The final part is the last one above 1 unless it is 1 itself; then the
  // copy of R (or the lowered part) in front of it is.
  State.LastBigIndex = Free == 0 ? Count - 1 : Count;
}

// Every partition of M (1 <= M < 2010) in turn, by the protocol above:
// Visit(State) sees each one, SkipTest included, and returns whether to go
// on.
template <typename Visitor>
inline void WalkPartitions(PartitionState& State, std::int32_t M, Visitor&& Visit) {
  bool Finished = true;
  State.Parts[1] = M;
  State.PartCount = 1;
  do {
    State.SkipTest = false;
    NextPartition(State, Finished);
    if (!Visit(static_cast<const PartitionState&>(State)))
      return;
  } while (!Finished);
}

} // namespace quorvel
