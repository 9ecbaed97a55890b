// What the library's sources share: the public header with its
// declarations exported (everything else in the library is hidden), and
// the conversions between the engine's types and the header's.
#pragma once

#pragma GCC visibility push(default)
#include "quorvel/Quorvel.h"
#pragma GCC visibility pop

#include "quorvel/Question.h"
#include "quorvel/UInt128.h"

#include <cstdint>
#include <string>

namespace quorvel {

BigCount ToBigCount(UInt128 Value);

// The engine's question for the header's, the target parsed as the
// command line parses it; raises Error for a target it refuses.
Question ToQuestion(const Query& Q);

// Raises Error unless 1 <= N <= MaxN().
void CheckN(std::int32_t N);

// Raises Error unless Jobs >= 0; 0 is one thread per core, up to Most.
std::int32_t ThreadsFor(std::int32_t Jobs, std::int32_t Most);

} // namespace quorvel
