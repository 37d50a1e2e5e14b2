// A story as a gamebook: every page the reader shows along every path from the start, read
// with the reader's own engine and taken from its page data, gathered into sections. A
// section is a page that a choice (or more than one way) leads to, with the pages that
// follow it after a pause, a jump or a typed answer and that nothing else leads to; its
// choices, or a jump to a section of its own, lead on. yrnc export --epub writes it out.
//
// The pages are read in the story variables' states that a reading reaches: a page whose
// text quotes a variable that was set one way on one path and another way on another is two
// sections. Typed answers ('/I', '/P') are the writer's, given beforehand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "yrnc/session.h"

namespace yrnc::book {

// One block of a page as the reader shows it (PageBlocks): a paragraph, a centred line, a
// rule, an empty line or a choice line, its text whole; a choice the page offers has its key.
using Block = PageBlock;

// A page of the story: what one screen of the reader shows.
struct Screen {
  int64_t at = 0;  // the text index where it begins
  std::vector<Block> blocks;
  // A typed answer after it ('/I', '/P'): the prompt and the answer the book gives.
  bool asks = false;
  std::string prompt, answer;  // code page 437; the answer as the reader stores it
};

constexpr int kNoKey = -1;  // Link::key of the way on that is no choice

struct Link {
  int key = kNoKey;  // the choice's key (a byte), or kNoKey
  int to = 0;        // the section it leads to (an index of Book::sections)
};

struct Section {
  std::vector<Screen> screens;  // one or more, in reading order
  enum class End : uint8_t {
    kChoices,  // the last screen's choices: one link for each key offered, in the page's order
    kNext,     // one link, to a section the story also reaches in other ways
    kTheEnd,   // THE END
  } end = End::kTheEnd;
  std::vector<Link> links;
  // What tells this section from others across editions: the edition trail's fingerprint of
  // its first page, and a hash of the values it is read with of the variables the text
  // quotes (0 when they are those a reading starts with).
  uint32_t fingerprint = 0;
  uint32_t state = 0;
};

struct Options {
  // The book's answer for each variable slot (0 a name that is not a letter, 1 to 26 A to
  // Z), in code page 437; `answered[slot]` false where the writer gave none.
  std::string answers[27];
  bool answered[27] = {};
  // A story whose states would make more sections than this is refused.
  size_t max_sections = 200000;
};

// A place where the story asks for a typed answer.
struct Prompt {
  int64_t at = 0;  // the text index of the line that asks ('/I' or '/P')
  uint8_t slot = 0;
  std::string prompt;  // code page 437
  std::string answer;  // what the book answers (empty when no answer was given)
};

struct Book {
  std::vector<Section> sections;   // sections[0] is the start of the story
  std::vector<Prompt> prompts;     // each place that asks, once, in the order met
  std::vector<Prompt> unanswered;  // those whose variable has no answer in Options
  std::string failure;             // why the story could not be read as a book
};

Book ReadBook(std::string_view file, const Options& options);

}  // namespace yrnc::book
