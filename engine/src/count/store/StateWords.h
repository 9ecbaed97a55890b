// Part of the store: the states on their way between processes, in the
// coded form they have in the table. A sum's states travel as words of 64
// bits: the sum, the number of states, the number of bytes, and the bytes
// of the coded stream, packed eight to a word.
#pragma once

#include "Arithmetic.h"
#include "store/StateTable.h"

#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/StateExchange.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel::detail::sequence {

// Appends the states of Sum in Table to Words and clears them there.
template <typename NumeratorInt, typename Count>
void PackStates(StateTable<NumeratorInt, Count>& Table, std::size_t Sum,
                std::vector<std::uint64_t>& Words) {
  if (Table.IsEmpty(Sum))
    return;
  const typename StateTable<NumeratorInt, Count>::Coded States = Table.CodedStates(Sum);
  Words.push_back(Sum);
  Words.push_back(States.States);
  Words.push_back(States.Bytes);
  const std::size_t At = Words.size();
  Words.resize(At + (States.Bytes + 7) / 8, 0);
  std::memcpy(Words.data() + At, States.Data, States.Bytes);
  Table.Clear(Sum);
}

// The record that starts a share of its own in words that PackStates
// writes: no sum is that large.
inline constexpr std::uint64_t NextShare = ~std::uint64_t{0};

// Adds the states that PackStates wrote into Incoming to TableOf(share),
// share 0 until the first NextShare, then 0, 1, ... from each NextShare
// on.
template <typename NumeratorInt, typename Count, typename Tables>
void TakeShares(const std::vector<std::uint64_t>& Incoming, Tables&& TableOf) {
  using Table_ = StateTable<NumeratorInt, Count>;
  std::size_t Share = 0;
  bool Marked = false;
  for (std::size_t At = 0; At < Incoming.size();) {
    if (Incoming[At] == NextShare) {
      Share += Marked ? 1 : 0;
      Marked = true;
      ++At;
      continue;
    }
    // A record that does not fit what was received cannot come from a
    // process counting the same request.
    if (Incoming.size() - At < 3)
      throw CountOverflow{};
    Table_& Table = TableOf(Share);
    const auto Sum = static_cast<std::size_t>(Incoming[At]);
    const auto States = static_cast<std::size_t>(Incoming[At + 1]);
    const auto Bytes = static_cast<std::size_t>(Incoming[At + 2]);
    At += 3;
    const std::size_t Words = (Bytes + 7) / 8;
    if (Sum >= Table.Sums() || Incoming.size() - At < Words)
      throw CountOverflow{};
    Table.MergeArrived(
        Sum, {reinterpret_cast<const std::uint8_t*>(Incoming.data() + At), Bytes, States});
    At += Words;
  }
}

// Adds to Table every state that PackStates wrote into Incoming.
template <typename NumeratorInt, typename Count>
void TakeStates(StateTable<NumeratorInt, Count>& Table,
                const std::vector<std::uint64_t>& Incoming) {
  TakeShares<NumeratorInt, Count>(
      Incoming, [&](std::size_t) -> StateTable<NumeratorInt, Count>& { return Table; });
}

// Sends every state of Table to the process that owns its class of the
// group of Prime among Owners (the first processes of the crews), and
// takes in the states sent here. Every process calls it at the same point,
// on one thread.
template <typename NumeratorInt, typename Count>
void MoveToOwners(StateTable<NumeratorInt, Count>& Table, StateExchange& Exchange,
                  std::int32_t Prime, std::int32_t Owners) {
  const std::int32_t Own = Exchange.Process();
  std::vector<std::vector<std::uint64_t>> Outgoing(static_cast<std::size_t>(Exchange.Processes()));
  for (std::size_t S = 0; S < Table.Sums(); ++S) {
    const std::int32_t Owner =
        OwnerOfClass(static_cast<std::int32_t>(S % static_cast<std::size_t>(Prime)), Owners);
    if (Owner != Own)
      PackStates(Table, S, Outgoing[static_cast<std::size_t>(Owner)]);
  }
  TakeStates(Table, Exchange.Exchange(Outgoing));
}

// Whether any process says Mine; every process calls it at the same point.
inline bool AnyProcess(StateExchange& Exchange, bool Mine) {
  std::vector<std::vector<std::uint64_t>> Outgoing(static_cast<std::size_t>(Exchange.Processes()));
  for (std::size_t K = 0; K < Outgoing.size(); ++K)
    if (static_cast<std::int32_t>(K) != Exchange.Process())
      Outgoing[K].push_back(Mine ? 1 : 0);
  bool Any = Mine;
  for (const std::uint64_t Said : Exchange.Exchange(Outgoing))
    Any = Any || Said != 0;
  return Any;
}

// Adds the terms of every process to those of process 0, which sends
// none; the others' become 0. Each term travels as two words, low first.
// Every process calls it at the same point, with as many terms, on one
// thread.
inline void AddOnFirst(std::vector<TermCount>& Terms, StateExchange& Exchange) {
  std::vector<std::vector<std::uint64_t>> Outgoing(static_cast<std::size_t>(Exchange.Processes()));
  if (Exchange.Process() != 0) {
    std::vector<std::uint64_t>& Words = Outgoing[0];
    for (TermCount& Term : Terms) {
      Words.push_back(static_cast<std::uint64_t>(Term));
      Words.push_back(static_cast<std::uint64_t>(Term >> 64));
      Term = 0;
    }
  }
  const std::vector<std::uint64_t> Incoming = Exchange.Exchange(Outgoing);
  if (Exchange.Process() != 0)
    return;
  // As many terms from each of the others, or they count another request.
  if (Incoming.size() != 2 * Terms.size() * static_cast<std::size_t>(Exchange.Processes() - 1))
    throw CountOverflow{};
  for (std::size_t At = 0; At < Incoming.size(); At += 2) {
    const TermCount Term = (TermCount{Incoming[At + 1]} << 64) | Incoming[At];
    TermCount& Sum = Terms[At / 2 % Terms.size()];
    if (__builtin_add_overflow(Sum, Term, &Sum))
      throw CountOverflow{};
  }
}

} // namespace quorvel::detail::sequence
