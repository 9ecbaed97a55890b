// Part of the store: the coded form of the states of one sum. The states
// are sorted by numerator; each is written as the gap to the numerator
// before it (the first as the numerator itself) and its count, both as
// variable-length integers of 7 bits a byte, the high bit set on every byte
// but the last. Numerators of one sum lie close together and most counts
// are small, so a state takes about 3 bytes instead of the 16 to 32 of a
// slot in a hash table.
#pragma once

#include "quorvel/UInt128.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quorvel::detail::sequence {

// The most bytes a value of Int takes.
template <typename Int> constexpr std::size_t MaxCodeBytes = (sizeof(Int) * 8 + 6) / 7;

// Writes Value at At and returns the byte after it.
template <typename Int> inline std::uint8_t* PutCode(std::uint8_t* At, Int Value) {
  while (Value >= 0x80) {
    *At++ = static_cast<std::uint8_t>(static_cast<std::uint8_t>(Value) | 0x80);
    Value = static_cast<Int>(Value >> 7);
  }
  *At++ = static_cast<std::uint8_t>(Value);
  return At;
}

// Reads a value written by PutCode at At, and moves At past it.
template <typename Int> inline Int TakeCode(const std::uint8_t*& At) {
  using Wide = std::conditional_t<(sizeof(Int) > 8), UInt128, std::uint64_t>;
  std::uint8_t Byte = *At++;
  if (Byte < 0x80) [[likely]]
    return static_cast<Int>(Byte);
  Wide Value = Byte & 0x7F;
  for (std::int32_t Shift = 7;; Shift += 7) {
    Byte = *At++;
    Value |= static_cast<Wide>(Byte & 0x7F) << Shift;
    if (Byte < 0x80)
      return static_cast<Int>(Value);
  }
}

// The bytes PutCode writes for Value.
template <typename Int> constexpr std::size_t CodeBytes(Int Value) {
  std::size_t Bytes = 1;
  while (Value >= 0x80) {
    Value = static_cast<Int>(Value >> 7);
    ++Bytes;
  }
  return Bytes;
}

} // namespace quorvel::detail::sequence
