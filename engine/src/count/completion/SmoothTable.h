// The table of completions by the parts whose largest prime factor is 2 or
// 3, and the part 1 for a goal above 1 or whole: for every sum s and every
// reciprocal sum j / (2^a * 3^b), the number of multisets (sets, when
// strict) of such parts. It is made once per stage of a request, by residue
// classes of its rows on every thread, and each state left after the group
// of 5 reads its completions from it. For whole sums the reciprocal sums
// are taken modulo 1, so the rows wrap.
#pragma once

#include "plan/Plan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace quorvel::detail::sequence {

// The 3-smooth table: Row(j)[s] = the number of multisets (sets, when
// strict) of 3-smooth parts with sum s and reciprocal sum j / SmoothScale
// (modulo 1 for whole sums). It is the one large allocation, up to (RowTop
// + 1) * (Top + 1) cells, so the cells are as narrow as the counts allow.

// The least sum with a count in each row j of the table (Top + 1 for a row
// without any), found as the table finds it but without the counts; for
// whole sums, whose rows wrap, 0 for every row.
inline std::vector<std::size_t> FirstSumsOfRows(const Plan& Source) {
  const auto Width = static_cast<std::size_t>(Source.Top) + 1;
  const auto Scale = static_cast<std::size_t>(Source.SmoothScale);
  const auto RowTop = static_cast<std::size_t>(Source.RowTop);
  if (Source.Goal.Whole)
    return std::vector<std::size_t>(RowTop + 1, 0);
  std::vector<std::size_t> First(RowTop + 1, Width);
  First[0] = 0;
  const bool Strict = Source.Strict;
  for (const std::int32_t TakenPart : Source.SmoothParts) {
    const auto Part = static_cast<std::size_t>(TakenPart);
    const std::size_t Step = Scale / Part;
    const std::size_t Classes = std::min(Step, RowTop + 1);
    for (std::size_t Class = 0; Class < Classes; ++Class) {
      const std::size_t Rows = (RowTop - Class) / Step;
      for (std::size_t R = 1; R <= Rows; ++R) {
        const std::size_t J = Class + (Strict ? Rows + 1 - R : R) * Step;
        First[J] = std::min(First[J], First[J - Step] + Part);
      }
    }
  }
  return First;
}

// Made for a stage's table, whose first sums of rows MakeStagePlan has
// found; it reads them there while it lives.
template <typename Cell> class SmoothTable {
public:
  explicit SmoothTable(const Plan& TheSource)
      : Source(TheSource), Width(static_cast<std::size_t>(TheSource.Top) + 1),
        Scale(static_cast<std::size_t>(TheSource.SmoothScale)),
        RowTop(static_cast<std::size_t>(TheSource.RowTop)), Wraps(TheSource.Goal.Whole),
        Base(TheSource.RowFirstSums), Offset(RowTop + 2, 0), First(RowTop + 1, Wraps ? 0 : Width) {
    for (std::size_t J = 0; J <= RowTop; ++J)
      Offset[J + 1] = Offset[J] + (Width - std::min(Base[J], Width));
    Cells = ZeroCells(Offset[RowTop + 1]);
    Cells[0] = 1;
    First[0] = 0;
  }

  std::size_t PartCount() const { return Source.SmoothParts.size(); }

  // Takes in part number Index for the rows of Worker's share; the parts
  // must be taken in order, each by every worker, one after the other.
  // Rows j and j - Scale/part are linked only within a residue class
  // modulo Scale/part, so each worker takes whole classes. False when the
  // counts outgrow the cells or Stop was seen.
  bool TakePart(std::size_t Index, std::size_t Worker, std::size_t Workers,
                const std::atomic<bool>& Stop) {
    const auto Part = static_cast<std::size_t>(Source.SmoothParts[Index]);
    const std::size_t Step = Scale / Part;
    if (Wraps)
      return TakePartWrapping(Part, Step, Worker, Workers, Stop);
    const std::size_t Top = Width - 1;
    const std::size_t Classes = std::min(Step, RowTop + 1);
    const bool Strict = Source.Strict;
    Cell Carry = 0;
    for (std::size_t Class = Worker; Class < Classes; Class += Workers) {
      if (Stop.load(std::memory_order_relaxed))
        return false;
      // Rows upwards add the part again and again; downwards at most once.
      const std::size_t Rows = (RowTop - Class) / Step;
      for (std::size_t R = 1; R <= Rows; ++R) {
        const std::size_t J = Class + (Strict ? Rows + 1 - R : R) * Step;
        // Most rows are empty, and the others start late: a small
        // reciprocal sum needs a large sum of parts.
        const std::size_t Start = First[J - Step] + Part;
        if (Start > Top)
          continue;
        First[J] = std::min(First[J], Start);
        // Both rows from their first sum on: Start - Part is row J - Step's
        // first sum now, and no sum of row J below Base[J] ever gets a
        // count.
        const Cell* __restrict From = &Cells[Offset[J - Step] + (Start - Part - Base[J - Step])];
        Cell* __restrict To = &Cells[Offset[J] + (Start - Base[J])];
        for (std::size_t K = 0; K <= Top - Start; ++K) {
          const Cell Before = To[K];
          const Cell After = static_cast<Cell>(Before + From[K]);
          Carry |= static_cast<Cell>(After < Before);
          To[K] = After;
        }
      }
    }
    return Carry == 0;
  }

  // Row(j)[s - FirstSum(j)] is the count of row j for the sum s, for s
  // from FirstSum(j) to Top; the sums below it have none.
  const Cell* Row(std::size_t Numerator) const { return Cells.get() + Offset[Numerator]; }
  std::size_t FirstSum(std::size_t Numerator) const { return Base[Numerator]; }

  // The bytes of the rows in use, from their first sum on, which is all
  // the table allocates.
  std::int64_t ResidentBytes() const {
    return static_cast<std::int64_t>(Offset[RowTop + 1] * sizeof(Cell));
  }

private:
  // Rows modulo Scale, each of every sum: row j and row j + Step (mod
  // Scale) are linked, so the rows of a class form one cycle of Part rows,
  // which no order of rows takes in turn; the sums do: a cell of sum s
  // reads one of sum s - Part, which the sums upwards have already given
  // the new part (any number of copies) and downwards not yet (at most
  // one).
  bool TakePartWrapping(std::size_t Part, std::size_t Step, std::size_t Worker, std::size_t Workers,
                        const std::atomic<bool>& Stop) {
    const std::size_t Top = Width - 1;
    Cell Carry = 0;
    for (std::size_t Class = Worker; Class < Step; Class += Workers) {
      if (Stop.load(std::memory_order_relaxed))
        return false;
      for (std::size_t I = Part; I <= Top; ++I) {
        const std::size_t S = Source.Strict ? Top + Part - I : I;
        for (std::size_t R = 0; R < Part; ++R) {
          const std::size_t J = Class + R * Step;
          const std::size_t From = R == 0 ? Class + (Part - 1) * Step : J - Step;
          const Cell Before = Cells[Offset[J] + S];
          const Cell After = static_cast<Cell>(Before + Cells[Offset[From] + S - Part]);
          Carry |= static_cast<Cell>(After < Before);
          Cells[Offset[J] + S] = After;
        }
      }
    }
    return Carry == 0;
  }

  const Plan& Source;
  std::size_t Width;
  std::size_t Scale;
  std::size_t RowTop;
  bool Wraps;
  // Only the rows' cells from their first sums on, which a table of every
  // cell would exceed many times over (3.1 GB of address space against
  // about 0.1 GB of rows in use at n = 1100); zeroed by the system page by
  // page as they are first used, not all at once before the first part.
  struct Release {
    void operator()(Cell* Cells) const { std::free(Cells); }
  };
  static std::unique_ptr<Cell[], Release> ZeroCells(std::size_t Count) {
    void* Memory = std::calloc(Count, sizeof(Cell));
    if (Memory == nullptr)
      throw std::bad_alloc();
    return std::unique_ptr<Cell[], Release>(static_cast<Cell*>(Memory));
  }

  // The first sum with a count in each row once every part is taken
  // (Width when it has none), the plan's, and where each row starts in
  // Cells.
  const std::vector<std::size_t>& Base;
  std::vector<std::size_t> Offset;
  std::unique_ptr<Cell[], Release> Cells;
  // The first sum with a count in each row so far.
  std::vector<std::size_t> First;
};

} // namespace quorvel::detail::sequence
