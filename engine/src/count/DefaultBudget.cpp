// The budget a count gets when its user names none: the command line's and
// the library's alike.
#include "quorvel/count/SequenceCount.h"

#include <cstdio>

#include <sys/resource.h>

namespace quorvel {

// Three quarters of the memory the kernel says is available without
// swapping, or of this process's address-space or data limit where that is
// lower; 0 (no bound) when neither is known.
std::uint64_t DefaultMemoryBudget() {
  std::uint64_t Available = 0;
  if (std::FILE* Info = std::fopen("/proc/meminfo", "re")) {
    char Line[256];
    unsigned long long KiB = 0;
    while (std::fgets(Line, sizeof Line, Info) != nullptr)
      if (std::sscanf(Line, "MemAvailable: %llu kB", &KiB) == 1) {
        Available = static_cast<std::uint64_t>(KiB) * 1024;
        break;
      }
    std::fclose(Info);
  }
  for (const int Resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit Limit {};
    if (getrlimit(Resource, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
        (Available == 0 || Limit.rlim_cur < Available))
      Available = static_cast<std::uint64_t>(Limit.rlim_cur);
  }
  return Available / 4 * 3;
}

} // namespace quorvel
