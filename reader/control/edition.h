// New editions of a story: the edition trail that a bookmark carries after its Ctrl-Z, and
// finding a saved place again in a story that has changed since the save.
//
// The trail follows the bookmark's last pair, after a Ctrl-Z, so that a reader that takes
// bookmarks by the old rules never reads it. It is text with CR LF line ends: a title line
// that names the trail and its version, then one line for each saved history entry, in order:
// eight hexadecimal digits, the fingerprint of the page that starts at the entry in the story
// as it was at the save, a blank, and how the reading got there from the entry before:
//
//   yarnspin edition trail 1
//   3f6a0c2e start        entry 1, the start of the story
//   91b3d4e0 [A]          the choice A (any key the page offers, between brackets)
//   0c4d7a11 jump         the jump after a page's spacebar prompt
//   5e27a9b3 pause        the text after a '//' pause
//   77e0a0c4 unknown      no step of the page before leads there
//
// When the fingerprints at the saved positions all match the story, or there is no trail
// that fits, the place is taken as saved. Otherwise the story has changed: the saved path is
// followed through the story as it is now, from its start, step by step, and the reading
// resumes at the last step that could be followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/context.h"

namespace yarnspin::edition {

inline constexpr std::string_view kTrailTitle = "yarnspin edition trail 1";

// Where a step of a page leads: the step as the history keeps it (kStepChoice | key,
// kStepJump, kStepPause) and the position of the page it leads to.
struct Exit {
  uint16_t step = kStepUnknown;
  StoryPointer to;
};

// The most steps a page can offer: one for each key of its choice letters.
constexpr int kMaxExits = 50;

// Reads the pages of the story open in a reader without showing them: a reader of its own
// in memory, on a console that shows nothing and answers every wait (the spacebar at a
// prompt, Enter at a typed line), on a second handle of the same story file. The pages are
// composed by the reader's own interpreter, so a page and its steps are what reading shows.
class PageReader {
 public:
  // A failure to open the second handle ends the program as an unhandled file error.
  // `whole_file`: the story file is held in memory, for reading pages all over it.
  explicit PageReader(Reader& r, bool whole_file = false);
  ~PageReader();
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // The story variables the pages are composed with (the text may quote them in its choice
  // lines); each page starts from these values.
  void UseVariables(const BoundedString<40> (&variables)[kVariableSlots]);
  // The steps that lead on from the page that starts at `from`, up to kMaxExits, in the
  // order of the page's choice letters (the first of two equal letters only): a choice wait
  // gives one for each letter that has a pointer, a jump or a pause gives one, THE END none.
  // Typed lines and blocks passed over are read on as the reader reads on past them.
  int Exits(StoryPointer from, Exit* exits);
  // The fingerprint of the page that starts at `at`: a hash of its first text bytes, up to
  // its first branch block (whose pointers change whenever anything before them moves).
  uint32_t Fingerprint(StoryPointer at);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Writes the trail of history entries 1 to `count` of the reading in `r`, the title line
// first, to the end of `out`, from the steps the history recorded (a step it does not know,
// as after a bookmark without a trail, is looked for among the steps of the page before).
// The caller writes the Ctrl-Z before it.
void AppendTrail(Reader& r, int16_t count, std::string& out);

// Called once a bookmark's pairs have been restored into the history (ChoicesPtr entries,
// the cursor on the last one), with the bytes after its Ctrl-Z (`has_trail`: it has one, so
// what follows it is meant to be a trail). When the trail shows that
// the story has changed, follows the saved path in the story as it is now, leaves the history
// and cursor on the steps followed, and tells the user on a screen of its own (one key).
// The outcome is in r.control.Resumed.
void FindPlaceAgain(Reader& r, bool has_trail, std::string_view trail);

}  // namespace yarnspin::edition
