// yrnc check: what a writer should know about a story file before shipping it. The story is
// read page by page by the reader's own engine (yrnc/story_map.h), following every branch
// from the start; the branch blocks are also read straight through the text, reached or not.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"
#include "yrnc/places.h"
#include "yrnc/story_map.h"

namespace yrnc {

struct Finding {
  enum Level { kError, kWarning } level;
  int64_t at;  // index in the story text (record 1, offset 0 is 0); -1 for the whole file
  std::string message;
  std::string code;  // a short stable name, as storykit::Finding has: "unreachable"
};

struct CheckReport {
  std::vector<Finding> findings;  // in the order of their places
  int errors = 0;
  int warnings = 0;
  // What the walk through the pages found.
  int64_t pages = 0;    // page starts reachable from the start
  int64_t endings = 0;  // of which end in THE END
  struct PageExtent {
    int64_t start, stop;  // the text the page reads
    bool ending;          // it ends in THE END (or at the end of the text)
  };
  std::vector<PageExtent> extents;  // every reachable page, in the order of their starts
};

// `places` names labels in the findings that concern a whole page or a stretch of text.
CheckReport CheckStory(std::string_view file, const Places* places = nullptr);

// What the reader does with a page of `lines` lines on the screen (50: 50 or more), told
// for the writer ("a page of 23 lines: ... the screen scrolls 2 rows: ..."); empty for a page
// that fits. check's finding and the editor's hover say it in these words.
std::string LongPageEffect(int lines);

// For each page of the map, whether a path from it reaches THE END (one more entry, false,
// for a start that is no page).
std::vector<bool> ReachTheEnd(const StoryMap& map);

}  // namespace yrnc
