// What a count will hold, estimated before it starts: the rows of the
// table of completions that come into use, and what one class of sums adds
// to the tables of states where they are largest.
#pragma once

#include "SequencePlan.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::detail::sequence {

// What a run holds beside its tables: the plan, the threads' stacks.
constexpr std::int64_t FixedBytes = std::int64_t{64} << 20;

std::int64_t SmoothTableBytes(const Plan& Prepared, std::size_t CellBytes);
std::int64_t ClassBytesEstimate(std::int32_t N, bool Strict, std::size_t SlotBytes);
std::int64_t OneClassRunBytes(const Plan& Prepared, std::size_t SlotBytes, std::size_t CellBytes);
// A size as the --memory option writes it: 575M, 2.7G.
std::string MemoryText(std::int64_t Bytes);

} // namespace quorvel::detail::sequence
