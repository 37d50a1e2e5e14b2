// Benchmark inputs made from fixed seeds: the same seed always gives the same bytes, so every
// run of the benchmarks measures the same stories.
//
// A story model is a list of pages. A page is paragraphs of story lines, perhaps a pause in
// the middle, and one ending: lettered choices, a continuation jump or THE END. The model is
// written out as a story file (through storykit::StoryBuilder), as a .spin source for yrnc,
// and as an ink source of the same text and branches for inkjs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchgen {

struct Choice {
  std::string text;
  int target = 0;  // page index
};

struct Page {
  std::vector<std::string> lines;  // story lines as the reader takes them ("//" a pause)
  enum class Ending { kChoices, kJump, kEnd } ending = Ending::kEnd;
  std::vector<Choice> choices;  // for kChoices
  int jump = 0;                 // for kJump
};

struct Model {
  std::vector<Page> pages;
};

enum class Format { kStory, kSpin, kInk };

// The bytes a page takes in a format (in a story file: its text bytes with the block).
int64_t PageSize(const Page& page, Format format);

// A model whose output in `format` takes at most `budget` bytes and no fewer than
// budget - 150. A word that the text never holds: kAbsentWord.
Model MakeModel(uint64_t seed, int64_t budget, Format format);
constexpr const char* kAbsentWord = "xyzzy";

// The outputs. The story file is a whole file: header record and text records.
std::string StoryFile(const Model& model, const std::string& title);
std::string SpinSource(const Model& model, const std::string& title);
std::string InkSource(const Model& model);

// The story text of a story file, descrambled, with each CR made a line feed (what grep and
// less are given to compare with the reader).
std::string DescrambledText(const std::string& story_file);

// A story for page turns: `pages` pages of `lines_per_page` short lines each, every page
// ended by a pause, the last by THE END. `page_text` receives the text the reader shows,
// line by line, as a plain text file.
std::string PageTurnStory(uint64_t seed, int pages, int lines_per_page, std::string& page_text);

// The name of page i as a label ("p000123").
std::string PageLabel(int index);

// A story with state for yrnc build: `pages` pages in chapters of 20, with 10 flags and 2
// counters used the way stories use them. Each of eight flags is found in one chapter (a
// choice sets it) and matters in the next (a line and a choice shown only with it); two are
// found halfway and matter in the last chapter. Coins (0 to 3, shown on some pages) are found
// and spent in the first half; trust grows with kind choices and is tested in the last
// chapter. Each chapter's
// pages go forward and meet again; its last page leads into the next chapter, and the last
// chapter's last pages end the story.
std::string StatefulSource(uint64_t seed, int pages);

}  // namespace benchgen
