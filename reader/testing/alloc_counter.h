// Counts the heap allocations made while counting is switched on. A program that links the
// alloc_counter library has its global operator new and delete replaced by counting ones, so
// that a test or a benchmark can tell that an operation allocates nothing.
#pragma once

#include <cstdint>

namespace yarnspin::testing {

struct AllocationCount {
  int64_t allocations = 0;
  int64_t bytes = 0;
};

// Starts counting from zero; Stop() returns what was counted since.
void StartCountingAllocations();
AllocationCount StopCountingAllocations();

// While alive, counts into `out` (added to what it holds).
class CountAllocations {
 public:
  explicit CountAllocations(AllocationCount& out) : out_(out) { StartCountingAllocations(); }
  ~CountAllocations() {
    const AllocationCount c = StopCountingAllocations();
    out_.allocations += c.allocations;
    out_.bytes += c.bytes;
  }
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;

 private:
  AllocationCount& out_;
};

}  // namespace yarnspin::testing
