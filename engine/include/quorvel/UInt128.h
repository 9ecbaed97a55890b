// The one 128-bit unsigned integer of the engine (GCC's own type) and its
// decimal text: the counting engine's numerators, its counts under the
// name of their use (TermCount, SequenceCount.h), and the limbs of the
// search's 192-bit count (WideCount.h).
#pragma once

#include <algorithm>
#include <string>

namespace quorvel {

// __extension__ keeps -Wpedantic quiet about the compiler's own type.
__extension__ typedef unsigned __int128 UInt128;

// Decimal digits, without sign, grouping or leading zeros.
inline std::string UInt128Text(UInt128 Value) {
  std::string Digits;
  do {
    Digits.push_back(static_cast<char>('0' + static_cast<int>(Value % 10)));
    Value /= 10;
  } while (Value != 0);
  std::reverse(Digits.begin(), Digits.end());
  return Digits;
}

} // namespace quorvel
