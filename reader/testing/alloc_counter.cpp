// Kept in a file of its own, away from the code that allocates, so that the compiler cannot
// pair an inlined delete with a new it does not see as the replacement.
#include "reader/testing/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace yarnspin::testing {

namespace {
// Replaces the global allocation operators with versions over malloc and aligned_alloc that add to
// one shared count while counting is on. The forms of new go through Allocate or AllocateAligned,
// and the forms of delete only free, so releases never lower the count.
bool g_counting = false;
AllocationCount g_count;

void* Allocate(std::size_t size) {
  // Counted before the memory is obtained, so a request that then fails is included.
  if (g_counting) {
    ++g_count.allocations;
    g_count.bytes += static_cast<int64_t>(size);
  }
  // malloc may return null for zero bytes, which the next line would take for exhaustion, so at
  // least one byte is requested.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (g_counting) {
    ++g_count.allocations;
    g_count.bytes += static_cast<int64_t>(size);
  }
  const std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
  // 64 become 128. The count above keeps the 100 requested.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void StartCountingAllocations() {
  // Cleared on every start, so starting again before a stop discards what was counted until then.
  g_count = {};
  g_counting = true;
}

AllocationCount StopCountingAllocations() {
  g_counting = false;
  return g_count;
}

}  // namespace yarnspin::testing

void* operator new(std::size_t size) {
  return yarnspin::testing::Allocate(size);
}
void* operator new[](std::size_t size) {
  return yarnspin::testing::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return yarnspin::testing::Allocate(size);
  } catch (...) {
    // This form reports failure by null, so the bad_alloc from Allocate must not leave a noexcept
    // function, which would end the program.
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return yarnspin::testing::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return yarnspin::testing::AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return yarnspin::testing::AllocateAligned(size, align);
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
void operator delete(void* p, std::align_val_t) noexcept {
  // Memory from aligned_alloc is released by plain free, so the alignment is not needed here.
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
