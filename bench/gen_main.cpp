// bench_gen: writes the benchmark inputs, always the same bytes for the same arguments.
//
//   bench_gen story OUT.YRN TEXT.txt        the largest story (32767 text records) and its
//                                           descrambled text, CR made LF
//   bench_gen source BYTES OUT.spin OUT.ink a story source of about BYTES bytes for yrnc and
//                                           the same story in ink for inkjs
//   bench_gen pages OUT.YRN OUT.txt         the page-turn story and the text it shows
//   bench_gen folder DIR                    ten small stories in DIR
//   bench_gen stateful OUT.spin             a source with state: 200 pages, 10 flags, 2
//                                           counters
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/storygen.h"
#include "storykit/story_format.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "bench_gen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_gen story OUT.YRN TEXT.txt | source BYTES OUT.spin OUT.ink |\n"
               "       pages OUT.YRN OUT.txt | folder DIR | stateful OUT.spin\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  if (what == "story" && argc == 4) {
    const int64_t budget = int64_t{storyfile::kMaxRecords - 1} * storyfile::kRecordSize;
    const std::string file = benchgen::StoryFile(
        benchgen::MakeModel(1, budget, benchgen::Format::kStory), "The Largest Story");
    return Write(argv[2], file) && Write(argv[3], benchgen::DescrambledText(file)) ? 0 : 1;
  }
  if (what == "source" && argc == 5) {
    const int64_t bytes = std::atoll(argv[2]);
    const benchgen::Model model = benchgen::MakeModel(3, bytes, benchgen::Format::kSpin);
    return Write(argv[3], benchgen::SpinSource(model, "A Generated Story")) &&
                   Write(argv[4], benchgen::InkSource(model))
               ? 0
               : 1;
  }
  if (what == "stateful" && argc == 3) {
    return Write(argv[2], benchgen::StatefulSource(4, 200)) ? 0 : 1;
  }
  if (what == "pages" && argc == 4) {
    std::string text;
    const std::string file = benchgen::PageTurnStory(2, 400, 18, text);
    return Write(argv[2], file) && Write(argv[3], text) ? 0 : 1;
  }
  if (what == "folder" && argc == 3) {
    static const char* const kNames[] = {"HARBOUR", "LAMP",  "TOWER",   "FOG",   "TIDE",
                                         "LEDGER",  "STAIR", "LANTERN", "SHORE", "BRIDGE"};
    uint64_t seed = 11;
    for (const char* name : kNames) {
      const std::string file =
          benchgen::StoryFile(benchgen::MakeModel(seed++, 40000, benchgen::Format::kStory), name);
      if (!Write(std::string(argv[2]) + "/" + name + ".YRN", file)) return 1;
    }
    return 0;
  }
  return Usage();
}
