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

// Sends every state of Table to the process that owns its class of the
// group of Prime, or with AllToFirst to process 0, and takes in the states
// sent here. Every process calls it at the same point, on one thread.
template <typename NumeratorInt, typename Count>
void MoveToOwners(StateTable<NumeratorInt, Count>& Table, StateExchange& Exchange,
                  std::int32_t Prime, bool AllToFirst) {
  using Table_ = StateTable<NumeratorInt, Count>;
  const std::int32_t Processes = Exchange.Processes();
  const std::int32_t Own = Exchange.Process();
  std::vector<std::vector<std::uint64_t>> Outgoing(static_cast<std::size_t>(Processes));
  for (std::size_t S = 0; S < Table.Sums(); ++S) {
    const std::int32_t Owner =
        AllToFirst ? 0
                   : OwnerOfClass(static_cast<std::int32_t>(S % static_cast<std::size_t>(Prime)),
                                  Processes);
    if (Owner == Own || Table.IsEmpty(S))
      continue;
    std::vector<std::uint64_t>& Words = Outgoing[static_cast<std::size_t>(Owner)];
    const typename Table_::Coded States = Table.CodedStates(S);
    Words.push_back(S);
    Words.push_back(States.States);
    Words.push_back(States.Bytes);
    const std::size_t At = Words.size();
    Words.resize(At + (States.Bytes + 7) / 8, 0);
    std::memcpy(Words.data() + At, States.Data, States.Bytes);
    Table.Clear(S);
  }
  const std::vector<std::uint64_t> Incoming = Exchange.Exchange(Outgoing);
  for (std::size_t At = 0; At < Incoming.size();) {
    // A record that does not fit what was received cannot come from a
    // process counting the same request.
    if (Incoming.size() - At < 3)
      throw CountOverflow{};
    const auto Sum = static_cast<std::size_t>(Incoming[At]);
    const auto States = static_cast<std::size_t>(Incoming[At + 1]);
    const auto Bytes = static_cast<std::size_t>(Incoming[At + 2]);
    At += 3;
    const std::size_t Words = (Bytes + 7) / 8;
    if (Sum >= Table.Sums() || Incoming.size() - At < Words)
      throw CountOverflow{};
    Table.MergeCoded(Sum,
                     {reinterpret_cast<const std::uint8_t*>(Incoming.data() + At), Bytes, States},
                     0, Table_::Dropped - 1);
    At += Words;
  }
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
