// Knobs of the sequence mode's counting engine that only tests and
// benchmarks turn: the wide arithmetic that normal runs reach only for large
// n, and where the work is split into shards and thread chunks.
#pragma once

#include "quorvel/SequenceCount.h"

#include <cstdint>

namespace quorvel::detail {

struct SequenceTuning {
  // Counts in TermCount from the start instead of 64 bits with a fallback.
  bool WideCounts = false;
  // Numerators in 128 bits even where 64 bits hold every scale.
  bool WideNumerators = false;
  // Keeps every part and every state whose denominator can still cancel,
  // for checking that the cuts lose nothing.
  bool NoCuts = false;
};

// Raises the error CountSequence raises for an invalid request.
void ValidateSequenceRequest(const SequenceRequest& Request);

void CountSequenceTuned(const SequenceRequest& Request,
                        const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                        const std::atomic<bool>& Stop,
                        const std::function<void(const SequenceProgress&)>& OnProgress,
                        const SequenceTuning& Tuning);

// CountDecompositions with the knobs.
TermCount CountHere(std::int32_t N, bool Strict, const SequenceTuning& Tuning);

} // namespace quorvel::detail
