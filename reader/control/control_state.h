// State of reader control: the loop flags, the chosen story and its read count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/bounded_string.h"
#include "storykit/story_format.h"

namespace yarnspin {

using storyfile::StoryPointer;

// Reader control's part of one reading (ResetReading assigns a fresh one).
struct ControlReading {
  bool LeaveStory = false;  // the current story is left after AwaitChoice returns
};

struct ControlState : ControlReading {
  bool QuitFlag = false;           // the user quits, or there is no story
  int16_t StoryCount = 0;          // story files found by the last ChooseStory
  bool SkipClosingScreen = false;  // no story file: the closing screen is not shown
  BoundedString<40> StoryName;     // base name of the chosen story, without extension
  int16_t ReadCount = 0;           // how often the story has been opened, this time included

  // The directory search.
  int16_t FoundCount = 0;
  BoundedString<255> LastStoryFound;

  // The file name of LastStoryFound as it is on disk.
  std::string LastStoryFile;

  // The bookmark file while it is open for reading: its name on disk and its bytes.
  struct BookmarkFile {
    bool Open = false;
    bool TooLarge = false;  // larger than any bookmark the reader can take back
    std::string Name;
    std::string Data;       // up to its first Ctrl-Z: the part the reading rules read
    bool HasTrail = false;  // there is a Ctrl-Z
    std::string Trail;      // after that Ctrl-Z: the edition trail, when there is one
    size_t Position = 0;    // the next byte of Data to be read
  } Bookmark;

  // How one step of a saved path was found again in a new edition of the story, or a page
  // of the new edition that the path found again passes over (yrnc bookmark shows them).
  struct FoundStep {
    enum How : uint8_t {
      kMatched,     // its page, where the path through the new edition leads
      kEdited,      // its page no longer matches: the step that leads on to the next match
      kRemoved,     // no page of the new edition's path stands for it: skipped
      kPassedOver,  // a page of the new edition between two saved ones (`saved` is 0)
      kBeyond,      // after the page the reading resumes at: not found again
    } how = kMatched;
    int16_t saved = 0;        // the saved step, 1 to Resumption::saved
    uint16_t saved_step = 0;  // how the saved path got to it (kStepChoice | key, ...)
    uint16_t step = 0;        // how the path through the new edition gets to its page
    StoryPointer at;          // where that page begins in the new edition
  };

  // How the last bookmark offered was taken up (yrnc and the tests read it).
  struct Resumption {
    enum Kind : uint8_t {
      kNone,     // no bookmark, or it was declined
      kProblem,  // a problem with the bookmark file: the story starts afresh
      kAsSaved,  // at the place saved (no trail that fits, or the story is as it was there)
      kFound,    // the story has changed; the place was found again
      kBack,     // the story has changed; the place was not found, but a page of the path
                 // before it was: the reading resumes there, `saved - place` pages back
      kLost,     // the story has changed; nothing of the path after its start was found:
                 // the reading starts at the beginning
      kStopped,  // a key stopped the search for the place: the reading starts at the
                 // beginning
    } kind = kNone;
    int16_t saved = 0;    // steps the bookmark holds
    int16_t place = 0;    // the saved step the reading resumes at (`saved` when found)
    int16_t entries = 0;  // history entries the reading resumes with (ChoicesPtr)
    bool trail = false;   // the bookmark has an edition trail that fits it
    // The story is not the edition the bookmark was saved in, so the place was looked for.
    bool changed = false;
    // The search reached its bound on work (EditionWork.Limit) before the end of the path.
    bool cut_short = false;
    int64_t work = 0;  // the work it took (edition::PageReader::Work)
    // Why the edition trail after the bookmark's Ctrl-Z does not fit it; empty when it fits
    // or when there is no Ctrl-Z.
    std::string trail_problem;
    // kFound, kBack, kLost: the path through the new edition, step by step, with the saved
    // steps it skipped or did not reach in their places.
    std::vector<FoundStep> steps;
  } Resumed;

  // The bound on the work of finding a place again in a new edition, or the steps of a
  // bookmark without a trail when it is saved (edition::PageReader), in bytes of story text
  // read (each page composed counts 256 more): the work stops at Limit; from Quiet on the
  // screen tells of it and any key stops it, looked for every Poll.
  struct WorkBound {
    int64_t Limit = int64_t{64} << 20;
    int64_t Quiet = int64_t{16} << 20;
    int64_t Poll = int64_t{256} << 10;
  } EditionWork;
};

}  // namespace yarnspin
