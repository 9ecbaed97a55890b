// Part of the store: the states on their way between processes. A state
// travels as words of 64 bits: its sum, its numerator and its count, the
// last two in as many words as their width takes.
#pragma once

#include "SequenceArithmetic.h"
#include "StateTable.h"

#include "quorvel/count/StateExchange.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

template <typename Int> constexpr std::size_t WordsOf = (sizeof(Int) + 7) / 8;

template <typename Int> void PutWords(std::vector<std::uint64_t>& Words, Int Value) {
  for (std::size_t I = 0; I < WordsOf<Int>; ++I) {
    Words.push_back(static_cast<std::uint64_t>(Value));
    if constexpr (sizeof(Int) > 8)
      Value >>= 64;
  }
}

template <typename Int> Int TakeWords(const std::vector<std::uint64_t>& Words, std::size_t& At) {
  Int Value = 0;
  for (std::size_t I = 0; I < WordsOf<Int>; ++I) {
    if (At >= Words.size())
      throw CountOverflow{};
    if constexpr (sizeof(Int) > 8)
      Value |= static_cast<Int>(Words[At]) << (64 * I);
    else
      Value = static_cast<Int>(Words[At]);
    ++At;
  }
  return Value;
}

// Sends every state of Table to the process that owns its class of the
// group of Prime, or with AllToFirst to process 0, and takes in the states
// sent here. Every process calls it at the same point, on one thread.
template <typename NumeratorInt, typename Count>
void MoveToOwners(StateTable<NumeratorInt, Count>& Table, StateExchange& Exchange,
                  std::int32_t Prime, bool AllToFirst) {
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
    Table.ForEach(S, [&](NumeratorInt Numerator, Count Value) {
      Words.push_back(S);
      PutWords(Words, Numerator);
      PutWords(Words, Value);
    });
    Table.Clear(S);
  }
  const std::vector<std::uint64_t> Incoming = Exchange.Exchange(Outgoing);
  for (std::size_t At = 0; At < Incoming.size();) {
    const auto Sum = static_cast<std::size_t>(Incoming[At++]);
    const auto Numerator = TakeWords<NumeratorInt>(Incoming, At);
    const auto Value = TakeWords<Count>(Incoming, At);
    if (Sum >= Table.Sums())
      throw CountOverflow{};
    Table.Add(Sum, Numerator, Value);
  }
}

} // namespace quorvel::detail::sequence
