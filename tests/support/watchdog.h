// A test that waits on something that never comes (the open of a pipe that no program
// reads), or whose work takes far longer than it should, ends the test program as failed
// instead of hanging it: the alarm goes off 60 seconds after the watchdog is made, unless
// the watchdog is gone by then.
#pragma once

#include <unistd.h>

namespace testsupport {

class Watchdog {
 public:
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace testsupport
