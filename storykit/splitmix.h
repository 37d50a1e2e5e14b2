// splitmix64: a small, fast generator that gives the same sequence on every platform (unlike
// the standard distributions), so a seed names one walk, one generated input or one test case
// everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace storykit {

struct SplitMix64 {
  uint64_t state = 0;

  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool OneIn(int n) { return Below(n) == 0; }
  // A number from lo to hi, both included.
  int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Range(1, 100) <= percent; }
};

}  // namespace storykit
