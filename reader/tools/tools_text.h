// Small text helpers shared by the tools' screens (code page 437 bytes, nothing allocated).
#pragma once

#include "reader/bounded_string.h"

namespace yarnspin {

// Box-drawing characters of code page 437.
inline constexpr char kBoxHorizontal = '\xC4';        // single horizontal line
inline constexpr char kBoxVertical = '\xB3';          // single vertical line
inline constexpr char kBoxDoubleHorizontal = '\xCD';  // double horizontal line

// A run of n copies of ch.
template <int N>
BoundedString<N> Run(char ch, int n = N) {
  BoundedString<N> run;
  for (int i = 0; i < n; ++i) run.Append(ch);
  return run;
}

}  // namespace yarnspin
