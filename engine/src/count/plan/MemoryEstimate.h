// What a count will hold, estimated before it starts: the rows of the
// table of completions that come into use, and what one class of sums adds
// to the tables of states where they are largest.
#pragma once

#include "plan/Plan.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::detail::sequence {

// What a run holds beside its tables and threads: the program, the plan.
constexpr std::int64_t FixedBytes = std::int64_t{64} << 20;
// The address space each worker thread takes, resident or not: its stack
// of 8 MB and the 64 MB that glibc reserves for the thread's malloc arena.
// Measured: the peak address space (VmPeak) of a count of n = 900 grew by
// 68 MB a thread from 4 to 15 threads, its resident memory by 4 MB.
constexpr std::int64_t ThreadBytes = std::int64_t{72} << 20;

std::int64_t SmoothTableBytes(const Plan& Source, std::size_t CellBytes);
std::int64_t ClassBytesEstimate(std::int32_t N, bool Strict);
std::int64_t OneClassRunBytes(const Plan& Source, std::size_t CellBytes, std::int32_t Threads);
// A size as the --memory option writes it: 575M, 2.7G.
std::string MemoryText(std::int64_t Bytes);

} // namespace quorvel::detail::sequence
