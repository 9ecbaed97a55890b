// The table of completions by the parts whose largest prime factor is 2 or
// 3: for every sum s and every reciprocal sum j / (2^a * 3^b), the number
// of multisets (sets, when strict) of such parts. It is made once per
// stage of a request, by residue classes of its rows on every thread, and
// each state left after the group of 5 reads its completions from it.
#pragma once

#include "SequencePlan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace quorvel::detail::sequence {

// The 3-smooth table: Row(j)[s] = the number of multisets (sets, when
// strict) of 3-smooth parts with sum s and reciprocal sum j / SmoothScale.
// It is the one large allocation, (SmoothScale + 1) * (Top + 1) cells, so
// the cells are as narrow as the counts allow.

template <typename Cell> class SmoothTable {
public:
  explicit SmoothTable(const Plan& ThePrepared)
      : Prepared(ThePrepared), Width(static_cast<std::size_t>(ThePrepared.Top) + 1),
        Scale(static_cast<std::size_t>(ThePrepared.SmoothScale)),
        Cells(ZeroCells((Scale + 1) * Width)), First(Scale + 1, Width) {
    Cells[0] = 1;
    First[0] = 0;
  }

  std::size_t PartCount() const { return Prepared.SmoothParts.size(); }

  // Takes in part number Index for the rows of Worker's share; the parts
  // must be taken in order, each by every worker, one after the other.
  // Rows j and j - Scale/part are linked only within a residue class
  // modulo Scale/part, so each worker takes whole classes. False when the
  // counts outgrow the cells or Stop was seen.
  bool TakePart(std::size_t Index, std::size_t Worker, std::size_t Workers,
                const std::atomic<bool>& Stop) {
    const auto Part = static_cast<std::size_t>(Prepared.SmoothParts[Index]);
    const std::size_t Step = Scale / Part;
    const std::size_t Top = Width - 1;
    Cell Carry = 0;
    for (std::size_t Class = Worker; Class < Step; Class += Workers) {
      if (Stop.load(std::memory_order_relaxed))
        return false;
      // Rows upwards add the part again and again; downwards at most once.
      const std::size_t Rows = (Scale - Class) / Step;
      for (std::size_t R = 1; R <= Rows; ++R) {
        const std::size_t J = Class + (Prepared.Strict ? Rows + 1 - R : R) * Step;
        // Most rows are empty, and the others start late: a small
        // reciprocal sum needs a large sum of parts.
        const std::size_t Start = First[J - Step] + Part;
        if (Start > Top)
          continue;
        First[J] = std::min(First[J], Start);
        const Cell* __restrict From = &Cells[(J - Step) * Width];
        Cell* __restrict To = &Cells[J * Width];
        for (std::size_t S = Start; S <= Top; ++S) {
          const Cell Before = To[S];
          const Cell After = static_cast<Cell>(Before + From[S - Part]);
          Carry |= static_cast<Cell>(After < Before);
          To[S] = After;
        }
      }
    }
    return Carry == 0;
  }

  const Cell* Row(std::size_t Numerator) const { return &Cells[Numerator * Width]; }

  // The bytes of the rows in use, from their first sum on: the rest of the
  // allocation is never touched and takes no memory.
  std::int64_t ResidentBytes() const {
    std::int64_t Used = 0;
    for (const std::size_t Start : First)
      if (Start < Width)
        Used += static_cast<std::int64_t>(Width - Start);
    return Used * static_cast<std::int64_t>(sizeof(Cell));
  }

private:
  const Plan& Prepared;
  std::size_t Width;
  std::size_t Scale;
  // Zeroed by the system page by page as rows are first used, not all at
  // once before the first part: the table reaches gigabytes.
  struct Release {
    void operator()(Cell* Cells) const { std::free(Cells); }
  };
  static std::unique_ptr<Cell[], Release> ZeroCells(std::size_t Count) {
    void* Memory = std::calloc(Count, sizeof(Cell));
    if (Memory == nullptr)
      throw std::bad_alloc();
    return std::unique_ptr<Cell[], Release>(static_cast<Cell*>(Memory));
  }

  std::unique_ptr<Cell[], Release> Cells;
  // The first sum with a count in each row; Width when it has none.
  std::vector<std::size_t> First;
};

} // namespace quorvel::detail::sequence
