// The pages of a story as the reader composes them, read with the reader's own engine on a
// headless console: from the start of the text, every page that a page leads to, what ends
// it, where its choices go, how many lines and words it shows. check, walk, map and stats
// all work from this one reading.
//
// Each page is composed with the story variables at their starting values (a path that sets
// a variable to text that changes a page is seen by walk, not here); pauses are answered
// with the spacebar and typed answers left empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/disassembler.h"
#include "storykit/syntax.h"

namespace yrnc {

struct PageExit {
  char letter = 0;     // the choice's key; 0 for a jump, a pause, an input or a passed-over block
  std::string text;    // the choice line as the reader shows it (code page 437), brackets
                       // included; only when MapOptions::choice_text asks for it
  int64_t target = 0;  // the text index where the next page begins
};

struct StoryPage {
  enum End : uint8_t {
    kTheEnd,   // '/E'
    kPause,    // '//'
    kInput,    // '/I' or '/P'
    kJump,     // a continuation jump
    kChoices,  // a choice block with choice lines
    kPassed,   // a choice block without choice lines: the reader drops the page unseen
    kTextEnd,  // the text ran out: the reader shows THE END
    kOutside,  // a page outside the story text (a damaged pointer): THE END at once
  };
  int64_t start = 0;      // text index (record 1, offset 0 is 0); outside the text for kOutside
  bool reachable = true;  // a path from the start of the story leads here
  int64_t stop = 0;       // the first byte the page does not read
  End end = kTextEnd;
  std::vector<PageExit> exits;  // kChoices: one a letter that takes a branch, in block order
  // Lines on the screen, the answer line of a choice wait not counted (50 means 50 or more:
  // the reader's page holds 50 lines).
  int lines = 0;
  int64_t words = 0;  // words shown, the keys of choice lines not counted
  struct ChoiceLine {
    int64_t at;   // text index of the line
    char letter;  // upper-cased
  };
  std::vector<ChoiceLine> choice_lines;  // every choice line, also those beyond 50
  uint8_t block_count = 0;               // the count byte of the page's block
  int64_t block_at = -1;                 // the ESC of the page's block
  int64_t command_at = -1;               // the page command line ('/E', '//', '/I', '/P')
  int command_length = 0;                // its length as the reader takes it
  char command_letter = 0;               // 'E', '/', 'I' or 'P'
  char input_name = 0;                   // '/I', '/P': the variable's name, upper-cased

  bool Ending() const { return end == kTheEnd || end == kTextEnd || end == kOutside; }
};

struct StoryMap {
  std::string failure;  // why the story could not be read at all
  int64_t text_size = 0;
  std::vector<StoryPage> pages;  // every page reachable from the start, in order of start
  std::vector<int64_t> starts;   // their starts, for Find and IndexOf (a page is large)
  // The story variables on the pages read (slot 0: a name that is not a letter, 1-26: A-Z).
  int64_t first_read[27];  // text index of the first line that reads it, -1: none
  bool set[27] = {};       // a '/S', '/I' or '/P' on a page read sets it

  StoryMap() {
    for (int64_t& at : first_read) at = -1;
  }
  // The page that begins at `start`, or nullptr (through `starts` when it is filled).
  const StoryPage* Find(int64_t start) const;
  size_t IndexOf(int64_t start) const;  // pages.size() when there is none
};

StoryMap ReadStoryMap(std::string_view file);

struct MapOptions {
  // Positions in the text (such as labels no path reaches): the pages reachable only from
  // them are read as well, marked as not reachable.
  std::vector<int64_t> also_from;
  bool choice_text = true;  // fill PageExit::text
  // How many readers compose the pages at once (0: as many as the story's size and the
  // processors make worth it). The map is the same whatever their number.
  int threads = 0;
};
// The same, for a caller that has taken the file apart already.
StoryMap ReadStoryMap(std::string_view file, const storykit::StoryFileParts& parts,
                      const MapOptions& options = {});

// The words of a line as shown (the key of a choice line, '[A]', is left out by the caller).
using storykit::spin::CountWords;

}  // namespace yrnc
