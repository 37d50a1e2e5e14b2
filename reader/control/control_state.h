// State of reader control: the loop flags, the chosen story and its read count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/bounded_string.h"

namespace yarnspin {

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

  // How the last bookmark offered was taken up (yrnc and the tests read it).
  struct Resumption {
    enum Kind : uint8_t {
      kNone,     // no bookmark, or it was declined
      kProblem,  // a problem with the bookmark file: the story starts afresh
      kAsSaved,  // at the place saved (no trail that fits, or the story is as it was)
      kFound,    // the story has changed; the whole path was followed
      kPartly,   // the story has changed; the path was followed for `followed` steps only
    } kind = kNone;
    int16_t followed = 0;  // steps of the saved path the reading resumes with
    int16_t saved = 0;     // steps the bookmark holds
    bool trail = false;    // the bookmark has an edition trail that fits it
    // Why the edition trail after the bookmark's Ctrl-Z does not fit it; empty when it fits
    // or when there is no Ctrl-Z.
    std::string trail_problem;
  } Resumed;
};

}  // namespace yarnspin
