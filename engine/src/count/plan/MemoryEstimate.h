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
// What a run holds before its first state: the program, the threads and
// the table; all that is known of a question without a fitted estimate.
std::int64_t BytesBeforeStates(const Plan& Source, std::size_t CellBytes, std::int32_t Threads);
// What a budget leaves for the tables of states beside a table of
// completions of TableBytes and Threads worker threads (negative when
// nothing is left).
std::int64_t StatesRoom(std::uint64_t Budget, std::int64_t TableBytes, std::size_t Threads);
// The bytes of coded states that fit into Room of the heap: the rows are
// allocated and freed in every size as they grow, so the heap holds about
// 1.6 times the bytes of the rows in use. Measured for the target 2 at
// n = 1100: 272 MB resident beside the table for a peak of 167.5 MB of
// rows on 1 thread, 1.62 times; 1.65 to 1.7 times on 4 threads for the
// sums 1, 2 and 1/2 at 1200 and 1300.
std::int64_t MeteredRoom(std::int64_t Room);
// A size as the --memory option writes it: 575M, 2.7G.
std::string MemoryText(std::int64_t Bytes);
// A size as it was given where it is below 1M, so that a message names
// the budget the user set (1 byte, 1000 bytes, 1K) and a small room as it
// is; from 1M on as MemoryText.
std::string BudgetText(std::uint64_t Bytes);

} // namespace quorvel::detail::sequence
