// Processors for work split over threads.
#pragma once

namespace pc {

// How many processors this process may run on (its affinity, as `taskset` or a container
// sets it), at least 1.
int UsableProcessors();

}  // namespace pc
