// Processors, and work done on a thread of its own beside other work.
#pragma once

#include <system_error>
#include <thread>

namespace pc {

// How many processors this process may run on (its affinity, as `taskset` or a container
// sets it), at least 1.
int UsableProcessors();

#if defined(__cpp_lib_jthread)  // (the web page's library has none, and needs none)
// Starts `work` on a thread of its own; where no thread can be started (a process limit),
// does it here and now instead. Either way it is done once the thread given back has been
// joined (as it is when it goes).
template <class Work>
std::jthread Beside(Work work) {
  try {
    return std::jthread(work);
  } catch (const std::system_error&) {
    work();
    return {};
  }
}
#endif

}  // namespace pc
