// Counts every allocation through operator new in the test program that links
// allocation_counter.cpp, so that a test can tell that an operation allocates nothing.
#pragma once

namespace yarnspin::testing {

long AllocationCount();

}  // namespace yarnspin::testing
