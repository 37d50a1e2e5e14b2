// New editions of a story: the edition trail that a bookmark carries after its Ctrl-Z, and
// finding a saved place again in a story that has changed since the save.
//
// The trail follows the bookmark's last pair, after a Ctrl-Z, so that a reader that takes
// bookmarks by the old rules never reads it. It is text with CR LF line ends: a title line
// that names the trail and its version, a line that names the edition of the story it was
// saved in, a line for each story variable that the variable lines above could not hold as
// it is, then one line for each saved history entry, in order: eight hexadecimal digits, the
// fingerprint of the page that starts at the entry in the story as it was at the save, a
// blank, and how the reading got there from the entry before:
//
//   yarnspin edition trail 2
//   story 5be3a8d06c9e41f7    the story's text, as a 64-bit hash: the edition
//   variable 23 416e6e1a426f  slot 23 (W) holds "Ann", Ctrl-Z, "Bo" (hexadecimal bytes)
//   3f6a0c2e start            entry 1, the start of the story
//   91b3d4e0 [A]              the choice A (any key the page offers, between brackets)
//   0c4d7a11 jump             the jump after a page's spacebar prompt
//   5e27a9b3 pause            the text after a '//' pause
//   77e0a0c4 unknown          no step of the page before leads there
//
// The trail of version 1, written before, has neither the story line nor variable lines; it
// is still read.
//
// When the bookmark was saved in this very edition (or, for a trail of version 1, the pages at
// the saved positions all have their fingerprints), or there is no trail that fits, the place
// is taken as saved. Otherwise the saved path is aligned with the story as it is now (see
// edition.cpp), and the reading resumes at the saved place where it is found again, else at
// the last page of the path before it that is, else at the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/context.h"

namespace yarnspin::edition {

inline constexpr std::string_view kTrailTitle = "yarnspin edition trail 2";
inline constexpr std::string_view kFirstTrailTitle = "yarnspin edition trail 1";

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
//
// Each page is composed once: what it leads to is kept for every place it was composed
// from. The work has a bound (ControlState::EditionWork): once it is reached, or a key has
// stopped it, Exits gives nothing more and Stopped() says so.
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
  // Once the work has gone on for a while (EditionWork.Quiet), the reader's screen tells
  // what it is (`doing`, then "step N of M" as AtStep gives them) and what a key does
  // (`key_does`), and any key stops it (Ctrl-C ends the program, as always). Without this
  // the work is bound all the same, but not shown, and keys are left alone.
  void ShowWork(std::string_view doing, std::string_view key_does);
  void AtStep(int step, int of);
  // The steps that lead on from the page that starts at `from`, up to kMaxExits, in the
  // order of the page's choice letters (the first of two equal letters only): a choice wait
  // gives one for each letter that has a pointer, a jump or a pause gives one, THE END none.
  // Typed lines and blocks passed over are read on as the reader reads on past them.
  int Exits(StoryPointer from, Exit* exits);
  // The fingerprint of the page that starts at `at`: a hash of its first text bytes, up to
  // its first branch block (whose pointers change whenever anything before them moves).
  uint32_t Fingerprint(StoryPointer at);
  // The edition of the story: a hash of its whole text (the header, which counts the
  // openings, left out).
  uint64_t StoryIdentity();
  // The work is over: its bound was reached, or a key stopped it (StoppedByKey).
  bool Stopped() const;
  bool StoppedByKey() const;
  // The work done: bytes of story text read, and more for each page composed.
  int64_t Work() const;

 private:
  struct Parts;
  bool ReadPage(StoryPointer at);
  bool Spend(int64_t work);
  std::unique_ptr<Parts> parts_;
};

// A story variable as its line in the bookmark holds it: a CR or a Ctrl-Z, which would end
// the line or the whole file for the reading rules, stands as '?'. The trail keeps such a
// variable as it is, and the place found again gets it back.
std::string VariableLine(std::string_view value);

// Writes the trail of history entries 1 to `count` of the reading in `r`, the title line
// first, to the end of `out`, from the steps the history recorded (a step it does not know,
// as after a bookmark without a trail, is looked for among the steps of the page before,
// within the bound on such work; past it, or when a key stopped it, the step stays
// unknown). The caller writes the Ctrl-Z before it. Returns the work done (PageReader).
int64_t AppendTrail(Reader& r, int16_t count, std::string& out);

// Called once a bookmark's pairs have been restored into the history (ChoicesPtr entries,
// the cursor on the last one), with the bytes after its Ctrl-Z (`has_trail`: it has one, so
// what follows it is meant to be a trail). When the trail shows that the story has changed,
// aligns the saved path with the story as it is now, leaves the history and cursor on the
// path it resumes with, and tells the user on a screen of its own (one key). The outcome is
// in r.control.Resumed.
void FindPlaceAgain(Reader& r, bool has_trail, std::string_view trail);

}  // namespace yarnspin::edition
