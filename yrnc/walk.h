// yrnc walk: the story read many times through the real reader engine on the headless
// console, every choice taken at random (the same seed gives the same walk), to find what
// readers will see and where they would be stuck.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "yrnc/places.h"

namespace yrnc {

struct WalkOptions {
  uint64_t runs = 100;
  uint64_t seed = 1;
  uint64_t max_steps = 1000;  // keys per run before the run is given up
  // Positions the writer named (labels): one that no page begins at and no page seen reads
  // is a page never seen too.
  std::vector<int64_t> named;
};

constexpr int64_t kBeforeAnyPage = INT64_MIN;

struct WalkReport {
  uint64_t runs = 0, seed = 0, max_steps = 0;
  int64_t text_size = 0;    // bytes of story text (whole records after the header)
  int64_t pages_known = 0;  // pages reachable from the start, found by reading the text
  int64_t pages_seen = 0;
  int64_t lines_total = 0;  // story lines with something on them
  int64_t lines_seen = 0;
  // Page start of a THE END page -> runs that saw it. A page start is a text index, negative
  // in the header record and beyond text_size past the text (a damaged pointer's target).
  std::map<int64_t, uint64_t> endings;
  std::vector<int64_t> endings_missed;  // THE END pages no run saw
  std::vector<int64_t> pages_missed;    // pages in the text that no run saw (endings too)
  uint64_t unfinished = 0;              // runs that reached max_steps
  struct Stuck {
    int64_t at;  // the page's start in the story text (kBeforeAnyPage: before any page)
    std::string why;
    uint64_t run;
  };
  std::vector<Stuck> stuck;  // the first run that found each place
  std::string failure;       // the walk could not run at all
};

// `progress`: where to draw a progress bar when the walk takes long (nullptr: nowhere).
WalkReport WalkStory(std::string_view file, const WalkOptions& options, std::ostream* progress);

void PrintWalkReport(std::ostream& out, const std::string& name, const WalkReport& report,
                     const Places& places = {});

// The answers typed at '/I' and '/P' prompts.
extern const std::vector<std::string> kWalkAnswers;

}  // namespace yrnc
