// Story sources for the tests of the book export.
#pragma once

#include <string>
#include <string_view>

#include "storykit/splitmix.h"

namespace yrnc::testing {

// A variable set one way on one path and another way on another, and a page that quotes it:
// the same page is two sections of the book.
constexpr std::string_view kStatefulSpin = R"(@title Two ways
@:fork
 A fork in the road.
[A] Take the lantern -> lantern
[B] Take the rope -> rope
@:lantern
/S T lantern
 You take the lantern.
@goto cave
@:rope
/S T rope
 You take the rope.
@goto cave
@:cave
 In the cave you are glad of your \T.
[A] Go deeper -> deep
[B] Go back to the fork -> fork
@:deep
 It is very dark.
/E
)";

// State as the source language declares it, compiled into a page for each state: the hall
// with and without the lantern and with 0 to 3 coins, a choice offered only with the
// lantern, a page that tells whether it was seen before.
constexpr std::string_view kStateSpin = R"(@title The ferry
@flag lantern
@number coins = 0, 0 to 3

@:hall
 You stand in the hall with {coins} coins.
@if lantern
The lantern throws your shadow up the wall.
@end

@if not lantern
[A] Take the lantern -> hall
@set lantern
@end
[B] Pick up a coin -> hall
@set coins += 1
@if lantern
[C] Go down into the cellar -> cellar
@end

@:cellar
@if seen cellar
 The cellar again.
@end
@if coins >= 2
 You pay the ferryman, and he rows you across.
/E
@end
 The ferryman wants two coins.
@goto hall
)";

// A random story: pages of paragraphs, centred lines and rules, pauses, jumps, THE END and
// choices with keys of every kind (letters, digits, and characters that markup treats
// specially), a variable set on some paths and quoted on others, and typed answers (into N
// with /P and C with /I). The same seed gives the same source.
inline std::string RandomSpin(uint64_t seed, int pages) {
  storykit::SplitMix64 random{seed};
  static const char* const kWords[] = {
      "the",         "lamp",     "sea",   "door",  "stair",      "fog",   "keeper", "boat",  "rope",
      "dark",        "old",      "light", "bell",  "salt",       "tide",  "gull",   "night", "cold",
      "caf\xc3\xa9", "\xc2\xbd", "<b>",   "&amp;", "\"quoted\"", "well-", "known",  "end."};
  const auto word = [&] {
    return std::string(kWords[random.Below(sizeof kWords / sizeof *kWords)]);
  };
  const auto words = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? " " : "") + word();
    return s;
  };
  const auto label = [](int k) { return "p" + std::to_string(k); };
  // Keys: mostly letters in order, sometimes a digit or a character markup escapes.
  static const char kOddKeys[] = "1<&\">'";
  std::string out = "@title Random story " + std::to_string(seed) + "\n";
  for (int p = 0; p < pages; ++p) {
    out += "@:" + label(p) + "\n";
    // Each page says which it is first, so that the tests know it again.
    out += " Page " + label(p) + ".\n";
    const int blocks = random.Range(1, 4);
    for (int b = 0; b < blocks; ++b) {
      switch (random.Below(9)) {
        case 0:
          out += "/C " + words(random.Range(1, 4)) + "\n";
          break;
        case 1:
          out += "/R " + std::string(1, "-=*~"[random.Below(4)]) + "\n";
          break;
        case 2:
          out += "\n";
          break;
        case 3:
          out += "/S T " + words(1) + "\n";
          break;
        case 4:
          out += " You have the \\T and the name \\N.\n";
          break;
        case 5:
          if (p > 0) out += "//\n Page " + label(p) + " goes on.\n";
          break;
        default:
          out += " " + words(random.Range(3, 40)) + "\n" + words(random.Range(0, 12)) + "\n";
          break;
      }
    }
    if (random.OneIn(12)) out += "/P N Your name:\n Hello, \\N.\n";
    if (random.OneIn(15)) out += "/I C Your colour?\n \\C it is.\n";
    const int ending = p + 1 >= pages ? 0 : random.Below(10);
    if (ending == 0) {
      out += "/E\n";
    } else if (ending == 1) {
      out += "@goto " + label(random.Range(0, pages - 1)) + "\n";
    } else {
      const int choices = random.Range(1, 4);
      for (int c = 0; c < choices; ++c) {
        const char key = random.OneIn(6) ? kOddKeys[random.Below(sizeof kOddKeys - 1)]
                                         : static_cast<char>('A' + c);
        // Forward mostly, so that most pages are reached; back sometimes, for loops.
        const int to = random.OneIn(4) ? random.Range(0, pages - 1)
                                       : random.Range(p + 1, std::min(pages - 1, p + 6));
        out +=
            std::string("[") + key + "] " + words(random.Range(1, 8)) + " -> " + label(to) + "\n";
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace yrnc::testing
