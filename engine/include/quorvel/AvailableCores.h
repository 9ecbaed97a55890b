// The cores this process may run on, shared by the search on every core and
// the sequence mode's default number of threads.
#pragma once

#include <cstdint>

namespace quorvel {

// sched_getaffinity's answer (taskset and a scheduler's CPU set count), at
// least 1.
std::int32_t AvailableCores();

} // namespace quorvel
