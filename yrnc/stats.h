// yrnc stats: how long a story is and how long its ways are. Words are counted as the
// reader shows them, page by page (yrnc/story_map.h); paths run from the start of the story
// to each ending.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "yrnc/places.h"

namespace yrnc {

struct StoryStats {
  std::string failure;  // the story could not be read
  int64_t text_size = 0;
  int64_t pages = 0, choices = 0, endings = 0, words = 0;
  struct Page {
    int64_t at, words;
    bool reachable;
  };
  std::vector<Page> page_words;  // every page, in the order of the text
  struct Section {
    std::string label;  // empty: the text before the first label
    int64_t at;
    int32_t line;
    int64_t pages, words;
  };
  std::vector<Section> sections;  // for a source: one a label, in the order of the text
  struct Path {
    int64_t ending;  // the ending page's start
    // Pages and words of the shortest and the longest way from the start (a way that goes
    // round no loop); each figure is the extreme on its own.
    int64_t min_pages, max_pages, min_words, max_words;
  };
  std::vector<Path> paths;  // the endings that a path reaches, in the order of the text
};

StoryStats ComputeStats(std::string_view file, const Places& places);
void PrintStats(std::ostream& out, const std::string& name, const StoryStats& stats,
                const Places& places);

int StatsCommand(const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace yrnc
