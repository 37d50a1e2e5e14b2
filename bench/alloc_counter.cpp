/*
 * Replaces the global operator new and delete so that heap requests made between
 * StartCountingAllocations and StopCountingAllocations are tallied by number and requested bytes.
 * The new operators go through two helpers that update shared totals before taking memory from the
 * C heap. Deletes leave the totals alone, so these measure requests made, not memory still held.
 */
#include "bench/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace bench {

namespace {
bool g_counting = false;
AllocationCount g_count;

void* Allocate(std::size_t size) {
  if (g_counting) {
    ++g_count.allocations;
    g_count.bytes += static_cast<int64_t>(size);
  }
  // malloc(0) may return null, which the next line would take for exhaustion, so one byte is asked
  // for instead.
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
  // 64 become 163 / 64 * 64 = 128.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void StartCountingAllocations() {
  g_count = {};
  g_counting = true;
}

AllocationCount StopCountingAllocations() {
  g_counting = false;
  return g_count;
}

}  // namespace bench

void* operator new(std::size_t size) {
  return bench::Allocate(size);
}
void* operator new[](std::size_t size) {
  return bench::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // An escaping bad_alloc would terminate this noexcept function, so it becomes null.
    return bench::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return bench::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return bench::AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return bench::AllocateAligned(size, align);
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
