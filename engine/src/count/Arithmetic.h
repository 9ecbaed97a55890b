// The counting engine's integer arithmetic: the helpers it shares with the
// pruned search (the 128-bit type, trailing zeros, the binary GCD, the
// inverse of an odd number modulo a power of two), and the overflow that
// sends a count one width up.
#pragma once

#include "quorvel/IntegerRoutines.h"
#include "quorvel/UInt128.h"

namespace quorvel::detail::sequence {

using quorvel::GcdOf;
using quorvel::OddInverse;
using quorvel::TrailingZeros;

struct CountOverflow {};
// A cell of the table of completions outgrew its type. Every process makes
// the same table, so every process sees this at the same point, before any
// exchange.
struct CellOverflow : CountOverflow {};

} // namespace quorvel::detail::sequence
