// The cores this process may run on, for the runs that use every one.
#include "quorvel/AvailableCores.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace quorvel {

// sched_getaffinity sees taskset and a scheduler's CPU set, which can give
// fewer cores than the machine has.
std::int32_t AvailableCores() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_COUNT(&Set) > 0)
    return CPU_COUNT(&Set);
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace quorvel
