// Writes the story sources that the books of tests/epub are made of into a folder: the story
// with a variable set on two paths, one with state, and random stories of several sizes.
//   epub_sources DIR
#include <fstream>
#include <iostream>
#include <string>

#include "yrnc/tests/story_sources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: epub_sources DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  const auto write = [&](const std::string& name, std::string_view text) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
  };
  bool ok = write("stateful.spin", yrnc::testing::kStatefulSpin) &&
            write("state.spin", yrnc::testing::kStateSpin);
  const int pages[] = {5, 30, 60, 120, 400};
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    ok = write("random" + std::to_string(seed) + ".spin",
               yrnc::testing::RandomSpin(seed, pages[seed - 1])) &&
         ok;
  }
  return ok ? 0 : 1;
}
