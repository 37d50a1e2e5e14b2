// The parts of finding a place again in a new edition, shared by the files of edition.*:
// the trail as read and written, and the alignment of a saved path with the story as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/control/edition.h"

namespace yarnspin::edition {

// The trail as read: the edition and the variables it keeps, and a fingerprint and a step
// for each saved entry (1 to count).
struct Trail {
  int version = 0;
  uint64_t story = 0;  // version 2: the story's identity at the save
  struct Variable {
    bool kept = false;  // the trail holds this variable as it is
    BoundedString<40> value;
  } variables[kVariableSlots];
  struct Entry {
    uint32_t fingerprint = 0;
    uint16_t step = kStepUnknown;
  };
  Entry entries[kHistorySize + 1];
};

// A trail fits a bookmark of `count` pairs when it is a trail this reader writes (or wrote):
// its title, for version 2 its story line and any variable lines, exactly `count` entry
// lines, the first the start of the story, each line ended with CR LF, and nothing after
// them. Returns why it does not fit, or nothing when it does.
std::string ReadTrail(std::string_view text, int16_t count, Trail& trail);

// The lines of a trail of version 2, the title first: the head (the title, the story line
// and a line for each variable that VariableLine changes) and one entry line.
void AppendTrailHead(uint64_t story, const BoundedString<40> (&variables)[kVariableSlots],
                     std::string& out);
void AppendTrailEntry(uint32_t fingerprint, uint16_t step, std::string& out);

// A step of the path through the new edition that an alignment finds: the page where it
// begins, how the path gets there from the step before, and the saved step it stands for
// (0 for a page passed over), matched (the same fingerprint) or edited.
struct PathStep {
  StoryPointer at;
  uint16_t step = kStepUnknown;
  int16_t saved = 0;
  bool matched = false;
};

struct Alignment {
  std::vector<PathStep> path;  // from the start of the story
  bool stopped = false;        // a key stopped it
  bool cut_short = false;      // the bound on the work stopped it
};

// Aligns the saved path of `count` steps in `trail` with the story as `pages` reads it: the
// path from the story's start through the new edition, by its own choices, jumps and pauses,
// that matches as much of the saved path as it can, in order (see edition_align.cpp).
Alignment Align(PageReader& pages, const Trail& trail, int16_t count);

}  // namespace yarnspin::edition
