/*
 * Counts processors from the Linux affinity mask, falling back on the standard library's hint when
 * that call fails.
 */
#include "platform/threads.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace pc {

int UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  // The hint is 0 when unknown, which becomes 1.
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace pc
