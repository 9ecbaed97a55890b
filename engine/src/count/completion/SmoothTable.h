// The table of completions by the parts whose largest prime factor is 2 or
// 3, and the part 1 for a goal above 1 or whole: for every sum s and every
// reciprocal sum j / (2^a * 3^b), the number of multisets (sets, when
// strict) of such parts. It is made once per stage of a request, by residue
// classes of its rows on every thread, and each state left after the group
// of 5 reads its completions from it. For whole sums the reciprocal sums
// are taken modulo 1, so the rows wrap. Processes of one node that count
// together make one table in memory they share, each thread of each of
// them taking its share of the classes.
#pragma once

#include "plan/Plan.h"

#include "quorvel/count/StateExchange.h"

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

// For whole sums, whose rows wrap: the least sum of any multiset of the
// table's parts whose reciprocal sum is j / Scale modulo 1 (Top + 1 where
// none reaches it), a lower bound on each row's first sum when strict. A
// part x links row j to row j + Scale/x (mod Scale) at the cost x, so the
// least sums are the shortest paths from row 0 through a cyclic graph,
// taken in increasing sums, one bucket a sum. The part 1 adds a whole 1
// and keeps the row, so it lowers no first sum and is left out. The rows
// that a small sum reaches are few: a row whose denominator holds 2^a and
// 3^b needs parts divisible by 2^a and by 3^b, so most need more than Top
// (for whole sums at n = 1000, 59744 of the 373248 rows hold any cell:
// 25.4 million cells from their first sums on instead of 374 million, of
// 8 bytes each there).
inline std::vector<std::size_t> FirstSumsOfWrappingRows(const Plan& Source) {
  const auto Width = static_cast<std::size_t>(Source.Top) + 1;
  const auto Scale = static_cast<std::size_t>(Source.SmoothScale);
  std::vector<std::size_t> First(Scale, Width);
  std::vector<std::vector<std::size_t>> Bucket(Width);
  First[0] = 0;
  Bucket[0].push_back(0);
  for (std::size_t Sum = 0; Sum < Width; ++Sum)
    for (const std::size_t J : Bucket[Sum]) {
      if (First[J] != Sum)
        continue;
      for (const std::int32_t TakenPart : Source.SmoothParts) {
        const auto Part = static_cast<std::size_t>(TakenPart);
        if (Part == 1 || Sum + Part >= Width)
          continue;
        const std::size_t To = (J + Scale / Part) % Scale;
        if (Sum + Part < First[To]) {
          First[To] = Sum + Part;
          Bucket[Sum + Part].push_back(To);
        }
      }
    }
  return First;
}

// The least sum with a count in each row j of the table (Top + 1 for a row
// without any), found as the table finds it but without the counts.
inline std::vector<std::size_t> FirstSumsOfRows(const Plan& Source) {
  const auto Width = static_cast<std::size_t>(Source.Top) + 1;
  const auto Scale = static_cast<std::size_t>(Source.SmoothScale);
  const auto RowTop = static_cast<std::size_t>(Source.RowTop);
  if (Source.Goal.Whole)
    return FirstSumsOfWrappingRows(Source);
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
// found; it reads them there while it lives. With an Exchange whose node
// holds other processes, every process of the node makes it at the same
// point, and where the node offers a block they share it: the cells and
// the first sums so far, which a part's rows update and the processes
// taking the next part's rows must see.
template <typename Cell> class SmoothTable {
public:
  explicit SmoothTable(const Plan& TheSource, StateExchange* Exchange = nullptr)
      : Source(TheSource), Width(static_cast<std::size_t>(TheSource.Top) + 1),
        Scale(static_cast<std::size_t>(TheSource.SmoothScale)),
        RowTop(static_cast<std::size_t>(TheSource.RowTop)), Wraps(TheSource.Goal.Whole),
        Base(TheSource.RowFirstSums), Offset(RowTop + 2, 0) {
    for (std::size_t J = 0; J <= RowTop; ++J)
      Offset[J + 1] = Offset[J] + (Width - std::min(Base[J], Width));
    const std::size_t CellCount = Offset[RowTop + 1];
    // The first sums come first, padded to a cache line, so that the cells
    // keep their alignment.
    const std::size_t FirstBytes = ((RowTop + 1) * sizeof(std::size_t) + 63) / 64 * 64;
    if (Exchange != nullptr && Exchange->NodeProcesses() > 1) {
      Block = Exchange->ShareNodeBlock(FirstBytes + CellCount * sizeof(Cell));
      if (Block != nullptr) {
        Node = Exchange;
        First = static_cast<std::size_t*>(Block);
        Cells = reinterpret_cast<Cell*>(static_cast<unsigned char*>(Block) + FirstBytes);
        if (Exchange->NodeProcess() == 0)
          StartRows();
        Exchange->NodeBarrier(false);
      }
    }
    if (Block == nullptr) {
      OwnFirst.resize(RowTop + 1);
      OwnCells = ZeroCells(CellCount);
      First = OwnFirst.data();
      Cells = OwnCells.get();
      StartRows();
    }
  }

  SmoothTable(const SmoothTable&) = delete;
  SmoothTable& operator=(const SmoothTable&) = delete;
  ~SmoothTable() {
    if (Block != nullptr)
      Node->ReleaseNodeBlock(Block);
  }

  // Whether the table lies in a block of the node, made by all its
  // processes together.
  bool Shared() const { return Block != nullptr; }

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
  const Cell* Row(std::size_t Numerator) const { return Cells + Offset[Numerator]; }
  std::size_t FirstSum(std::size_t Numerator) const { return Base[Numerator]; }

  // The bytes of the rows in use, from their first sum on, which is all
  // the table allocates.
  std::int64_t ResidentBytes() const {
    return static_cast<std::int64_t>(Offset[RowTop + 1] * sizeof(Cell));
  }

private:
  // Only the empty multiset, of sum 0 in row 0, before the first part.
  void StartRows() {
    std::fill(First, First + RowTop + 1, Wraps ? 0 : Width);
    First[0] = 0;
    Cells[0] = 1;
  }

  // Rows modulo Scale, each from its first sum on: row j and row j + Step
  // (mod Scale) are linked, so the rows of a class form one cycle of Part
  // rows, which no order of rows takes in turn; the sums do: a cell of sum
  // s reads one of sum s - Part, which the sums upwards have already given
  // the new part (any number of copies) and downwards not yet (at most
  // one). A cell below its row's first sum, read or written, holds no
  // count: only the rows of the cycle that hold cells are visited, those
  // whose first sum a sum has reached, so that the work is that of the
  // cells in use.
  bool TakePartWrapping(std::size_t Part, std::size_t Step, std::size_t Worker, std::size_t Workers,
                        const std::atomic<bool>& Stop) {
    const std::size_t Top = Width - 1;
    Cell Carry = 0;
    // The rows of one cycle, by their index in it, the lowest first sum
    // first.
    std::vector<std::size_t> Cycle;
    Cycle.reserve(Part);
    for (std::size_t Class = Worker; Class < Step; Class += Workers) {
      if (Stop.load(std::memory_order_relaxed))
        return false;
      Cycle.clear();
      for (std::size_t R = 0; R < Part; ++R)
        if (Base[Class + R * Step] <= Top)
          Cycle.push_back(R);
      if (Cycle.empty())
        continue;
      const auto FirstOf = [&](std::size_t R) { return Base[Class + R * Step]; };
      std::sort(Cycle.begin(), Cycle.end(),
                [&](std::size_t X, std::size_t Y) { return FirstOf(X) < FirstOf(Y); });
      // Every row read is in the cycle, so no cell below the least first
      // sum plus the part gains anything.
      const std::size_t Lowest = FirstOf(Cycle.front()) + Part;
      if (Lowest > Top)
        continue;
      const bool Strict = Source.Strict;
      std::size_t Live = Strict ? Cycle.size() : 0;
      for (std::size_t I = Lowest; I <= Top; ++I) {
        const std::size_t S = Strict ? Top + Lowest - I : I;
        if (Strict)
          while (FirstOf(Cycle[Live - 1]) > S)
            --Live;
        else
          while (Live < Cycle.size() && FirstOf(Cycle[Live]) <= S)
            ++Live;
        for (std::size_t K = 0; K < Live; ++K) {
          const std::size_t R = Cycle[K];
          const std::size_t J = Class + R * Step;
          const std::size_t From = R == 0 ? Class + (Part - 1) * Step : J - Step;
          if (S - Part < Base[From])
            continue;
          Cell& To = Cells[Offset[J] + (S - Base[J])];
          const Cell Before = To;
          const Cell After =
              static_cast<Cell>(Before + Cells[Offset[From] + (S - Part - Base[From])]);
          Carry |= static_cast<Cell>(After < Before);
          To = After;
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
  // The node's block that holds First and Cells, or null when they are
  // this process's own.
  StateExchange* Node = nullptr;
  void* Block = nullptr;
  std::unique_ptr<Cell[], Release> OwnCells;
  std::vector<std::size_t> OwnFirst;
  Cell* Cells = nullptr;
  // The first sum with a count in each row so far.
  std::size_t* First = nullptr;
};

} // namespace quorvel::detail::sequence
