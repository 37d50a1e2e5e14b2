// State of the reader's tools: the writer's search. All of it belongs to one reading
// (ResetReading assigns a fresh one).
#pragma once

#include "reader/bounded_string.h"
#include "storykit/story_format.h"

namespace yarnspin {

struct ToolsState {
  BoundedString<80> SearchString;  // upper-cased; empty until a text is given in this reading
  bool SearchUsed = false;         // the search was entered in this reading
  bool SearchHit = false;          // the search scanned; ends the hot-key dispatch
  // Where the last hit left the story cursor (just after the line that held the text), for
  // the next search of the same text; cleared by a search that found nothing.
  bool SearchHasResume = false;
  storyfile::StoryPointer SearchResume;
};

}  // namespace yarnspin
