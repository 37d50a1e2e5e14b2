// Replaces the global operator new and delete of the test program with counting ones. Kept in
// a file of its own, away from the code that allocates, so that the compiler cannot pair an
// inlined delete with a new it does not see as the replacement.
#include "reader/tools/tests/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace yarnspin::testing {

long AllocationCount() {
  return g_allocations.load();
}

}  // namespace yarnspin::testing
