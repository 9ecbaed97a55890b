// The estimates of what a count holds (see MemoryEstimate.h), fitted to
// runs one class at a time.
#include "plan/MemoryEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quorvel::detail::sequence {

// What a run will hold, estimated before it starts.

// The bytes of the rows of the 3-smooth table, each from the least sum that
// reaches its reciprocal sum on: all that the table allocates.
std::int64_t SmoothTableBytes(const Plan& Source, std::size_t CellBytes) {
  const auto Width = static_cast<std::size_t>(Source.Top) + 1;
  std::int64_t Cells = 0;
  for (const std::size_t Start : Source.RowFirstSums)
    if (Start < Width)
      Cells += static_cast<std::int64_t>(Width - Start);
  return Cells * static_cast<std::int64_t>(CellBytes);
}

// The most the states of one class add to the table of states, in the
// group where they are largest. Fitted to runs of the coded table on 15
// threads: one class at a time, n = 1000 held at most 32.6 MB of states
// (7.8 MB when strict), about 1.8 classes, since one class's levels rarely
// hold enough states for more than one share (GroupSweep.h); every class
// at once, 185 MB at 1000 and 611 MB at 1200 before the shares, 1.8 times
// per 100 n. With the shares the states at most grew 1.6 times per 100 n
// from 1000 to 1500 (74.5 MB, 181 MB, 779 MB at 1000, 1200, 1500), and the
// whole run's peak 1.29 to 1.46 times up to 1800 (4.04 GB), so above 1000
// the states grow by 1.6: at 1.8, a(2000) asked 22.6 GB for one class at a
// time and was refused by a budget of 17 GB, and strict a(2000) asked
// 6.8 GB, where every class at once peaked at 1.88 GB (0.15, 0.57 and
// 1.32 GB at 1000, 1500 and 1800; the peak grew 1.2 to 1.3 times).
std::int64_t ClassBytesEstimate(std::int32_t N, bool Strict) {
  const double AtThousand = Strict ? 5e6 : 18e6;
  const double Growth = N > 1000 ? 1.6 : 1.8;
  const double Bytes = AtThousand * std::pow(Growth, (N - 1000) / 100.0);
  return static_cast<std::int64_t>(Bytes) + 1;
}

// A run holds, beside the table and the class it works on, the states of
// the other classes of the group, and while a part is merged into a sum,
// that sum's old and new states at once: so a run needs the table and
// about 3.5 classes, the room of one of them left to the allocator, and
// each worker thread's address space. With that, n = 1000 on 4 threads
// under a budget of 510M peaked at 0.60 GB of address space (180-186 MB
// resident), and on 15 threads under 1300M at 1.21-1.42 GB (207-208 MB
// resident; glibc's arenas reserve more or less as the threads meet), and
// both run under the address-space limits whose default budgets are 512M
// and 1.4G (ulimit -v 700000 and 2000000).
std::int64_t OneClassRunBytes(const Plan& Source, std::size_t CellBytes, std::int32_t Threads) {
  return FixedBytes + ThreadBytes * Threads + SmoothTableBytes(Source, CellBytes) +
         ClassBytesEstimate(Source.Top, Source.Strict) * 7 / 2;
}

std::int64_t BytesBeforeStates(const Plan& Source, std::size_t CellBytes, std::int32_t Threads) {
  return FixedBytes + ThreadBytes * Threads + SmoothTableBytes(Source, CellBytes);
}

std::int64_t StatesRoom(std::uint64_t Budget, std::int64_t TableBytes, std::size_t Threads) {
  return static_cast<std::int64_t>(Budget) - TableBytes - FixedBytes -
         ThreadBytes * static_cast<std::int64_t>(Threads);
}

std::int64_t MeteredRoom(std::int64_t Room) {
  return Room / 8 * 5;
}

std::string MemoryText(std::int64_t Bytes) {
  const double Giga = static_cast<double>(Bytes) / static_cast<double>(std::int64_t{1} << 30);
  char Text[32];
  if (Giga >= 1)
    std::snprintf(Text, sizeof Text, "%.1fG", Giga);
  else
    std::snprintf(Text, sizeof Text, "%.0fM", std::max(1.0, Giga * 1024));
  return Text;
}

std::string BudgetText(std::uint64_t Bytes) {
  constexpr std::uint64_t Kilo = 1024;
  if (Bytes >= Kilo * Kilo)
    return MemoryText(static_cast<std::int64_t>(Bytes));
  if (Bytes % Kilo == 0)
    return std::to_string(Bytes / Kilo) + "K";
  return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
}

} // namespace quorvel::detail::sequence
