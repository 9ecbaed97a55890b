// The estimates of what a count holds (see SequenceMemory.h), fitted to
// runs one class at a time.
#include "SequenceMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quorvel::detail::sequence {

// What a run will hold, estimated before it starts.

// The bytes of the rows of the 3-smooth table that come into use: each row
// from the least sum that reaches its reciprocal sum on, found as the table
// finds it but without the counts.
std::int64_t SmoothTableBytes(const Plan& Prepared, std::size_t CellBytes) {
  const auto Width = static_cast<std::size_t>(Prepared.Top) + 1;
  const auto Scale = static_cast<std::size_t>(Prepared.SmoothScale);
  std::vector<std::size_t> First(Scale + 1, Width);
  First[0] = 0;
  for (const std::int32_t TakenPart : Prepared.SmoothParts) {
    const auto Part = static_cast<std::size_t>(TakenPart);
    const std::size_t Step = Scale / Part;
    for (std::size_t Class = 0; Class < Step; ++Class) {
      const std::size_t Rows = (Scale - Class) / Step;
      for (std::size_t R = 1; R <= Rows; ++R) {
        const std::size_t J = Class + (Prepared.Strict ? Rows + 1 - R : R) * Step;
        First[J] = std::min(First[J], First[J - Step] + Part);
      }
    }
  }
  std::int64_t Cells = 0;
  for (const std::size_t Start : First)
    if (Start < Width)
      Cells += static_cast<std::int64_t>(Width - Start);
  return Cells * static_cast<std::int64_t>(CellBytes);
}

// The most the states of one class add to the tables, in the group where
// they are largest (11 up to n = 1000, 13 beyond). Fitted to runs one class
// at a time with 16-byte slots: 250 MB at n = 1000 (80 MB when strict),
// growing about 1.75 times per 100 n from 600 on.
std::int64_t ClassBytesEstimate(std::int32_t N, bool Strict, std::size_t SlotBytes) {
  const double AtThousand = Strict ? 80e6 : 250e6;
  const double Bytes =
      AtThousand * std::pow(1.75, (N - 1000) / 100.0) * static_cast<double>(SlotBytes) / 16.0;
  return static_cast<std::int64_t>(Bytes) + 1;
}

// A run holds, beside the table and the class it works on, the states of
// the other classes of the group, and the allocator keeps what the freed
// maps of the class before took: one class at a time, n = 1000 peaked at
// 0.87G (0.42G of it in states, 0.1G in the table) with 0.25G per class.
// So a run needs the table and about 3.5 classes; a budget leaves the room
// of one class to the allocator.
std::int64_t OneClassRunBytes(const Plan& Prepared, std::size_t SlotBytes, std::size_t CellBytes) {
  return FixedBytes + SmoothTableBytes(Prepared, CellBytes) +
         ClassBytesEstimate(Prepared.Top, Prepared.Strict, SlotBytes) * 7 / 2;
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

} // namespace quorvel::detail::sequence
