// Knobs of the sequence mode's counting engine that only tests turn: the
// wide arithmetic that normal runs reach only for large n or never, and the
// cuts that only save time.
#pragma once

#include "quorvel/count/SequenceCount.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::detail {

// The states of one level of a group in the run of one block, every batch
// of classes and every share of residues added up: where a question's
// states pile up, for measuring a change of the plan's cuts.
struct LevelStates {
  // The block's largest n.
  std::int32_t Highest = 0;
  std::int32_t Prime = 0;
  std::int32_t Exponent = 0;
  // The states before the drop at the level's end; the most of them that
  // one pass of the drop found, which takes one batch of classes, or one
  // share of its residues where the level's last parts go share by share
  // (GroupSweep.h); and the states the drop kept.
  std::uint64_t Before = 0;
  std::uint64_t LargestBatch = 0;
  std::uint64_t Kept = 0;
};

struct CountKnobs {
  // Counts and table cells in TermCount from the start, instead of 64 and
  // 32 bits with wider ones only after an overflow.
  bool WideCounts = false;
  // Numerators in 128 bits even where 64 bits hold every scale.
  bool WideNumerators = false;
  // Keeps every part and every state whose denominator can still cancel,
  // for checking that the cuts lose nothing.
  bool NoCuts = false;
  // Table cells of 64 bits from the start, as after a 32-bit overflow.
  bool WideCells = false;
  // Classes of sums held at once, 0 for as many as the budget allows.
  std::size_t ClassesAtOnce = 0;
  // When set, receives the most bytes the tables of states held at once.
  std::int64_t* PeakStateBytes = nullptr;
  // Counts of 16 and cells of 8 bits first, which overflow from small n on,
  // so that the hand-over of the terms not yet reported to the next width
  // runs; with an Exchange, whose counts are 128-bit from the start, cells
  // of 8 bits under them.
  bool TinyCounts = false;
  // When set, counts the recounts one width up.
  std::int32_t* Recounts = nullptr;
  // When set, receives the states of every level of the shared plans, block
  // by block in the order they are run (a block counted again one width up
  // comes again).
  std::vector<LevelStates>* LevelReport = nullptr;
};

// Raises the error CountSequence raises for an invalid request.
void ValidateSequenceRequest(const SequenceRequest& Request);

void CountSequenceTuned(const SequenceRequest& Request,
                        const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                        const std::atomic<bool>& Stop,
                        const std::function<void(const SequenceProgress&)>& OnProgress,
                        const CountKnobs& Knobs);

// CountDecompositions with the knobs.
TermCount CountDecompositionsTuned(std::int32_t N, bool Strict, const CountKnobs& Knobs);

} // namespace quorvel::detail
