// State of reader control: the loop flags, the chosen story and its read count.
#pragma once

#include <cstdint>
#include <string>

#include "reader/bounded_string.h"

namespace yarnspin {

struct ControlState {
  bool LeaveStory = false;         // the current story is left after AwaitChoice returns
  bool QuitFlag = false;           // the user quits, or there is no story
  int16_t StoryCount = 0;          // story files found by the last ChooseStory
  bool SkipClosingScreen = false;  // no story file: the closing screen is not shown
  BoundedString<40> StoryName;     // base name of the chosen story, without extension
  int16_t ReadCount = 0;           // how often the story has been opened, this time included

  // The directory search.
  int16_t FoundCount = 0;
  BoundedString<255> LastStoryFound;

  // The file name of the open story as it is on disk (base name and extension), which
  // names the story file in error reports and gives the bookmark its name.
  std::string StoryFileName;
};

}  // namespace yarnspin
