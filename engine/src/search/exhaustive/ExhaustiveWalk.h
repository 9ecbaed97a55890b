// The exhaustive way of producing a run's partitions: every partition of a
// remainder, one by one, with the successor routine, handed to the run's
// Examine in reverse lexicographic order. The reference the pruned search
// is tested against.
#pragma once

#include "../WalkGoal.h"

#include "quorvel/search/Partition.h"

#include <cstdint>

namespace quorvel::detail {

struct ExhaustiveWalker {
  void Prepare(const WalkGoal&) {}
  template <typename Examiner>
  void Walk(PartitionState& State, std::int32_t, std::int32_t M, Examiner& Run) {
    WalkPartitions(State, M, [&Run](const PartitionState& Held) { return Run.Examine(Held); });
  }
};

} // namespace quorvel::detail
