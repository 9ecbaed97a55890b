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

// The successor lowers the last part greater than 1 by one, r = its new
// value, and lays the freed d + 1 units (d trailing ones plus the unit taken)
// out greedily behind it: copies of r while more than r units remain, then
// the rest. That is the largest partition below the held one in reverse
// lexicographic order, because the prefix before the lowered part is kept
// and every later part is as large as the order allows. Carrying
// LastBigIndex from call to call avoids any search: the new last big part
// is the final part, or the one before it when the final part is 1.
//
// The step is written on the parts and on the scalars of the state held
// apart, so that a walk can keep the scalars in registers: through the
// state they would be reloaded after every store into the parts.
namespace detail {
inline void Successor(std::int32_t* Parts, std::int32_t& PartCount, std::int32_t& LastBigIndex,
                      bool& SkipTest, bool& Finished) {
  if (Finished) {
    Finished = false;
    if (Parts[1] != 1) {
      LastBigIndex = 1;
    } else {
      LastBigIndex = 0;
      SkipTest = true;
      Finished = true;
    }
    return;
  }
  const std::int32_t Lowered = LastBigIndex;
  const std::int32_t R = --Parts[Lowered];
  if (R == 1) {
    // A 2 became 1: the freed units are all ones, and the ones behind the
    // lowered part are already in place, so only one more 1 is appended.
    // Three steps in four are of this kind; none rewrites the tail.
    Parts[++PartCount] = 1;
    LastBigIndex = Lowered - 1;
    Finished = LastBigIndex == 0;
    return;
  }
  std::int32_t Free = PartCount - Lowered;
  std::int32_t Count = Lowered;
  while (Free >= R) {
    Free -= R;
    Parts[++Count] = R;
  }
  Parts[++Count] = Free + 1;
  PartCount = Count;
  // The final part is the last one above 1 unless it is 1 itself; then the
  // copy of R (or the lowered part) in front of it is.
  LastBigIndex = Free == 0 ? Count - 1 : Count;
}
} // namespace detail

// Protocol: seed with Parts[1] = m (1 <= m < 2010), PartCount = 1 and
// Finished = true; clear SkipTest before each call; after each call the
// held partition is the next one, and Finished says it is the last.
inline void NextPartition(PartitionState& State, bool& Finished) {
  detail::Successor(State.Parts.data(), State.PartCount, State.LastBigIndex, State.SkipTest,
                    Finished);
}

// Every partition of M (1 <= M < 2010) in turn, by the protocol above:
// Visit(State) sees each one, SkipTest included, and returns whether to go
// on. The state's fields are all up to date whenever Visit runs.
template <typename Visitor>
inline void WalkPartitions(PartitionState& State, std::int32_t M, Visitor&& Visit) {
  std::int32_t* const Parts = State.Parts.data();
  std::int32_t PartCount = 1;
  std::int32_t LastBigIndex = 0;
  bool SkipTest = false;
  bool Finished = true;
  Parts[1] = M;
  do {
    SkipTest = false;
    detail::Successor(Parts, PartCount, LastBigIndex, SkipTest, Finished);
    State.PartCount = PartCount;
    State.LastBigIndex = LastBigIndex;
    State.SkipTest = SkipTest;
    if (!Visit(static_cast<const PartitionState&>(State)))
      return;
  } while (!Finished);
}

} // namespace quorvel
