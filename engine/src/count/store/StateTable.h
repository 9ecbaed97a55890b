// The store: the table of states of one run for a largest sum. For every
// sum of parts it holds the states of that sum, each an exact reciprocal
// sum (a numerator over the current group's scale) with the number of ways
// of reaching it, sorted by numerator in the coded form of StateCoder.h.
// The plan decides which parts go in and which states are dropped; this
// table only keeps the states, and reports a count that outgrows its type
// as CountOverflow, which sends the run one width up.
//
// Adding a part is a merge of two sorted streams: the states of sum s with
// the part's increment added to every numerator (which keeps their order)
// into those of sum s + x. A drop or a change of scale is one pass over a
// sum, in order, as long as the change keeps the order (a division by an
// exact divisor and a multiplication do); one that does not is sorted.
//
// Every operation works on one sum (or one pair of sums) at a time, so the
// members of a team may work on different sums at once. A sum's bytes are
// one allocation of exactly their size: a new stream is written into room
// for the most it can take and then shrunk in place, so the table holds
// little beside the coded states themselves.
#pragma once

#include "Arithmetic.h"
#include "store/MemoryMeter.h"
#include "store/StateCoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel::detail::sequence {

template <typename NumeratorInt, typename Count> class StateTable {
public:
  // What a change of numerators returns for a state to drop; no numerator
  // comes near it.
  static constexpr NumeratorInt Dropped = std::numeric_limits<NumeratorInt>::max();
  // The most bytes one state takes in the coded form.
  static constexpr std::size_t MaxStateBytes = MaxCodeBytes<NumeratorInt> + MaxCodeBytes<Count>;

  explicit StateTable(std::int32_t Highest)
      : Meter(OwnMeter), Rows(static_cast<std::size_t>(Highest) + 1) {}
  // A table whose bytes go on Shared's account, so that states may move
  // between it and the other tables of that account by their rows alone.
  StateTable(std::int32_t Highest, MemoryMeter& Shared)
      : Meter(Shared), Rows(static_cast<std::size_t>(Highest) + 1) {}
  StateTable(const StateTable&) = delete;
  StateTable& operator=(const StateTable&) = delete;
  ~StateTable() {
    for (std::size_t S = 0; S < Rows.size(); ++S)
      Clear(S);
  }

  // The number of sums, 0 .. the largest.
  std::size_t Sums() const { return Rows.size(); }
  bool IsEmpty(std::size_t Sum) const { return Rows[Sum].States == 0; }
  std::size_t States(std::size_t Sum) const { return Rows[Sum].States; }

  // The coded states of Sum, as MergeCoded takes them.
  struct Coded {
    const std::uint8_t* Data = nullptr;
    std::size_t Bytes = 0;
    std::size_t States = 0;
  };
  Coded CodedStates(std::size_t Sum) const {
    return {Rows[Sum].Data, Rows[Sum].Bytes, Rows[Sum].States};
  }

  void Add(std::size_t Sum, NumeratorInt Numerator, Count Value) {
    std::uint8_t One[MaxStateBytes];
    std::uint8_t* End = PutCode(PutCode(One, Numerator), Value);
    MergeCoded(Sum, {One, static_cast<std::size_t>(End - One), 1}, 0, Dropped - 1);
  }

  // Visit(numerator, count) for every state of Sum, in increasing numerator.
  template <typename Visitor> void ForEach(std::size_t Sum, Visitor&& Visit) const {
    const Row& R = Rows[Sum];
    const std::uint8_t* At = R.Data;
    NumeratorInt Numerator = 0;
    for (std::size_t I = 0; I < R.States; ++I) {
      Numerator += TakeCode<NumeratorInt>(At);
      const Count Value = TakeCode<Count>(At);
      Visit(Numerator, Value);
    }
  }

  void Clear(std::size_t Sum) {
    Row& R = Rows[Sum];
    if (R.Data != nullptr) {
      std::free(R.Data);
      Meter.Remove(static_cast<std::int64_t>(R.Bytes));
    }
    R = Row{};
  }

  // Adds to the states of To every state of From with Step added to its
  // numerator, leaving out those that pass Limit.
  void AddShifted(std::size_t From, std::size_t To, NumeratorInt Step, NumeratorInt Limit) {
    MergeCoded(To, CodedStates(From), Step, Limit);
  }

  // Adds to the states of Sum the coded states Other as they are, for
  // states that arrive from another process. Out of line, so that the
  // merge where parts are added keeps the callers the inliner takes it in
  // for (measured: a(300) took 5 % more instructions with one more).
  [[gnu::noinline]] void MergeArrived(std::size_t Sum, const Coded& Other) {
    MergeCoded(Sum, Other, 0, Dropped - 1);
  }

  // Adds to the states of Sum the coded states Other, with Step added to
  // every numerator, leaving out those that pass Limit (below Dropped).
  void MergeCoded(std::size_t Sum, const Coded& Other, NumeratorInt Step, NumeratorInt Limit) {
    if (Other.States == 0)
      return;
    const std::uint8_t* B = Other.Data;
    std::size_t LeftB = Other.States;
    NumeratorInt RawB = 0;
    MergeWith(Sum, Other.Bytes, [&](NumeratorInt& Numerator, Count& Value) {
      if (LeftB == 0)
        return false;
      --LeftB;
      RawB += TakeCode<NumeratorInt>(B);
      Value = TakeCode<Count>(B);
      // Sorted: once one passes the limit, all that follow do.
      Numerator = RawB + Step;
      if (Numerator > Limit) {
        LeftB = 0;
        return false;
      }
      return true;
    });
  }

  // Adds to the states of To every state of From with Step (below Modulus)
  // added to its numerator modulo Modulus, which every numerator of From
  // lies below: for whole sums, where a numerator is the reciprocal sum
  // modulo 1 over the scale. The states from the first whose numerator
  // reaches Modulus - Step on wrap to the numerators below Step, and the
  // ones before them stay at Step and above, so the shifted states in order
  // are From's last ones, from the first that wraps, and then its first
  // ones: one pass finds where they wrap, and the two pieces are merged in
  // that order.
  void AddShiftedModulo(std::size_t From, std::size_t To, NumeratorInt Step, NumeratorInt Modulus) {
    const Coded Other = CodedStates(From);
    if (Other.States == 0)
      return;
    const NumeratorInt Wraps = Modulus - Step;
    const std::uint8_t* Split = Other.Data;
    NumeratorInt BeforeSplit = 0;
    std::size_t Staying = 0;
    for (const std::uint8_t* At = Split; Staying < Other.States; Split = At, ++Staying) {
      const NumeratorInt Next = BeforeSplit + TakeCode<NumeratorInt>(At);
      if (Next >= Wraps)
        break;
      BeforeSplit = Next;
      TakeCode<Count>(At);
    }
    const std::uint8_t* B = Split;
    std::size_t LeftB = Other.States - Staying;
    NumeratorInt RawB = BeforeSplit;
    bool Wrapping = true;
    MergeWith(To, Other.Bytes, [&](NumeratorInt& Numerator, Count& Value) {
      if (LeftB == 0) {
        if (!Wrapping || Staying == 0)
          return false;
        Wrapping = false;
        B = Other.Data;
        LeftB = Staying;
        RawB = 0;
      }
      --LeftB;
      RawB += TakeCode<NumeratorInt>(B);
      Value = TakeCode<Count>(B);
      Numerator = Wrapping ? static_cast<NumeratorInt>(RawB - Wraps) : RawB + Step;
      return true;
    });
  }

  // Replaces the numerator of every state of Sum by Change(numerator), and
  // drops the states for which it gives Dropped.
  template <typename Changer> void Rebuild(std::size_t Sum, Changer&& Change) {
    const Row& Old = Rows[Sum];
    if (Old.States == 0)
      return;
    Writer Out(Meter, Old.Bytes + 2 * MaxStateBytes);
    bool InOrder = true;
    ForEach(Sum, [&](NumeratorInt Numerator, Count Value) {
      const NumeratorInt Changed = Change(Numerator);
      if (Changed == Dropped || !InOrder)
        return;
      if (Out.States > 0 && Changed <= Out.Last)
        InOrder = false;
      else
        Out.Put(Changed, Value);
    });
    if (!InOrder)
      return RebuildUnordered(Sum, Change);
    Replace(Sum, Out);
  }

  // Moves every state of Sum to the same sum of Into[Bucket(numerator)],
  // keeping their order, and drops those for which Bucket gives Buckets or
  // more; the tables of Into share this table's account and hold nothing at
  // Sum, and Buckets is at most MaxBuckets.
  static constexpr std::size_t MaxBuckets = 64;
  template <typename Picker>
  void Distribute(std::size_t Sum, StateTable* const* Into, std::size_t Buckets, Picker&& Bucket) {
    const Row& Old = Rows[Sum];
    if (Old.States == 0)
      return;
    std::optional<Writer> Out[MaxBuckets];
    const std::size_t Room = Old.Bytes / Buckets + 2 * MaxStateBytes;
    ForEach(Sum, [&](NumeratorInt Numerator, Count Value) {
      const std::size_t B = Bucket(Numerator);
      if (B >= Buckets)
        return;
      std::optional<Writer>& To = Out[B];
      if (!To)
        To.emplace(Meter, Room);
      To->Put(Numerator, Value);
    });
    for (std::size_t B = 0; B < Buckets; ++B)
      if (Out[B])
        Into[B]->Replace(Sum, *Out[B]);
    Clear(Sum);
  }

  // Adds the states of Other at Sum to those of this table, which shares
  // Other's account, and leaves Other empty there.
  void TakeFrom(std::size_t Sum, StateTable& Other) {
    Row& Theirs = Other.Rows[Sum];
    if (Theirs.States == 0)
      return;
    if (Rows[Sum].States == 0) {
      Rows[Sum] = Theirs;
      Theirs = Row{};
      return;
    }
    MergeCoded(Sum, Other.CodedStates(Sum), 0, Dropped - 1);
    Other.Clear(Sum);
  }

  MemoryMeter& Bytes() { return Meter; }
  // The most the table held at once.
  std::int64_t PeakBytes() const { return Meter.HighestBytes(); }

private:
  struct Row {
    std::uint8_t* Data = nullptr;
    std::size_t Bytes = 0;
    std::size_t States = 0;
  };

  // A stream being written, in room that grows when a state might not fit;
  // what it holds until it is taken is counted on the meter.
  class Writer {
  public:
    Writer(MemoryMeter& TheMeter, std::size_t Room) : Meter(TheMeter) { Grow(Room); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
      if (Data != nullptr) {
        std::free(Data);
        Meter.Remove(static_cast<std::int64_t>(Capacity));
      }
    }

    void Put(NumeratorInt Numerator, Count Value) {
      if (Capacity - Used < MaxStateBytes) [[unlikely]]
        Grow(Capacity + Capacity / 2 + MaxStateBytes);
      std::uint8_t* At = PutCode(Data + Used, static_cast<NumeratorInt>(Numerator - Last));
      At = PutCode(At, Value);
      Used = static_cast<std::size_t>(At - Data);
      Last = Numerator;
      ++States;
    }

    // The stream, in an allocation of its own size; the writer is empty
    // after it.
    std::pair<std::uint8_t*, std::size_t> Take() {
      std::uint8_t* Kept = Data;
      if (Used == 0) {
        std::free(Data);
        Kept = nullptr;
      } else if (void* Shrunk = std::realloc(Data, Used)) {
        Kept = static_cast<std::uint8_t*>(Shrunk);
      }
      // Should shrinking fail, the stream keeps its larger allocation, of
      // which the meter counts the bytes used.
      Meter.Remove(static_cast<std::int64_t>(Capacity - Used));
      Data = nullptr;
      Capacity = 0;
      return {Kept, Used};
    }

    std::size_t States = 0;
    NumeratorInt Last = 0;

  private:
    // Counted before it is allocated, so that a meter's limit holds.
    [[gnu::noinline]] void Grow(std::size_t Room) {
      Meter.Add(static_cast<std::int64_t>(Room - Capacity));
      void* Larger = std::realloc(Data, Room);
      if (Larger == nullptr) {
        Meter.Remove(static_cast<std::int64_t>(Room - Capacity));
        throw std::bad_alloc();
      }
      Data = static_cast<std::uint8_t*>(Larger);
      Capacity = Room;
    }

    MemoryMeter& Meter;
    std::uint8_t* Data = nullptr;
    std::size_t Capacity = 0;
    std::size_t Used = 0;
  };

  // Merges into the states of Sum the states that NextB(numerator, count)
  // gives, in increasing numerator, until it returns false; OtherBytes
  // bounds their coded bytes.
  template <typename Source>
  void MergeWith(std::size_t Sum, std::size_t OtherBytes, Source&& NextB) {
    Row& Mine = Rows[Sum];
    Writer Out(Meter, Mine.Bytes + OtherBytes + 2 * MaxStateBytes);
    const std::uint8_t* A = Mine.Data;
    std::size_t LeftA = Mine.States;
    NumeratorInt NumeratorA = 0;
    NumeratorInt NumeratorB = 0;
    Count CountA = 0;
    Count CountB = 0;
    // A numerator of Dropped marks a stream that is done, and sorts last.
    const auto NextA = [&] {
      if (LeftA == 0) {
        NumeratorA = Dropped;
        return;
      }
      --LeftA;
      NumeratorA += TakeCode<NumeratorInt>(A);
      CountA = TakeCode<Count>(A);
    };
    const auto TakeB = [&] {
      if (!NextB(NumeratorB, CountB))
        NumeratorB = Dropped;
    };
    NextA();
    TakeB();
    while (NumeratorA != Dropped || NumeratorB != Dropped) {
      if (NumeratorA < NumeratorB) {
        Out.Put(NumeratorA, CountA);
        NextA();
      } else if (NumeratorB < NumeratorA) {
        Out.Put(NumeratorB, CountB);
        TakeB();
      } else {
        Count Both = 0;
        if (__builtin_add_overflow(CountA, CountB, &Both))
          throw CountOverflow{};
        Out.Put(NumeratorA, Both);
        NextA();
        TakeB();
      }
    }
    Replace(Sum, Out);
  }

  void Replace(std::size_t Sum, Writer& Out) {
    const std::size_t States = Out.States;
    const auto [Data, Bytes] = Out.Take();
    Clear(Sum);
    Rows[Sum] = Row{Data, Bytes, States};
  }

  // A change that does not keep the order: the states are sorted anew, and
  // those that meet are added up.
  template <typename Changer> void RebuildUnordered(std::size_t Sum, Changer&& Change) {
    // The pairs take several times the coded states' bytes, so they are on
    // the account.
    const auto PairBytes =
        static_cast<std::int64_t>(Rows[Sum].States * sizeof(std::pair<NumeratorInt, Count>));
    Meter.Add(PairBytes);
    struct Refund {
      MemoryMeter& Meter;
      std::int64_t Bytes;
      ~Refund() { Meter.Remove(Bytes); }
    } Refunded{Meter, PairBytes};
    std::vector<std::pair<NumeratorInt, Count>> Changed;
    Changed.reserve(Rows[Sum].States);
    ForEach(Sum, [&](NumeratorInt Numerator, Count Value) {
      const NumeratorInt To = Change(Numerator);
      if (To != Dropped)
        Changed.emplace_back(To, Value);
    });
    std::sort(Changed.begin(), Changed.end(),
              [](const auto& X, const auto& Y) { return X.first < Y.first; });
    Writer Out(Meter, Changed.size() * MaxStateBytes + 1);
    for (std::size_t I = 0; I < Changed.size();) {
      const NumeratorInt Numerator = Changed[I].first;
      Count Value = Changed[I].second;
      for (++I; I < Changed.size() && Changed[I].first == Numerator; ++I)
        if (__builtin_add_overflow(Value, Changed[I].second, &Value))
          throw CountOverflow{};
      Out.Put(Numerator, Value);
    }
    Replace(Sum, Out);
  }

  MemoryMeter OwnMeter;
  MemoryMeter& Meter;
  std::vector<Row> Rows;
};

} // namespace quorvel::detail::sequence
