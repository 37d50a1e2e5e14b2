// Shared helpers of the reader control tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/builder.h"

namespace yarnspin::testing {

// An ASCII text padded with blanks to a screen row of 80.
inline std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

// A story of `pages` pages, each answered with A, the last one ending the story. Page k says
// "Page k." and reading it through leaves MaxChoicesPtr at `pages`.
inline storykit::StoryBuilder ChainStory(int pages) {
  storykit::StoryBuilder story;
  for (int k = 1; k <= pages; ++k) {
    story.Label("p" + std::to_string(k));
    story.Line("Page " + std::to_string(k) + ".");
    if (k < pages) {
      story.Line("[A] On");
      story.Block(1, {"p" + std::to_string(k + 1)});
    } else {
      story.Line("/E");
    }
  }
  return story;
}

// The bytes of a bookmark file: the notice, an empty line, the 27 variables and the pairs,
// every line ended with CR LF.
inline std::string BookmarkBytes(const std::vector<std::string>& variables,
                                 const std::vector<std::pair<int, int>>& pairs) {
  std::string out =
      "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.\r\n\r\n";
  for (int slot = 0; slot < 27; ++slot) {
    out += slot < static_cast<int>(variables.size()) ? variables[static_cast<size_t>(slot)]
                                                     : "v" + std::to_string(slot);
    out += "\r\n";
  }
  for (const auto& [record, offset] : pairs) {
    out += std::to_string(record) + "\r\n" + std::to_string(offset) + "\r\n";
  }
  return out;
}

// The part of a bookmark file that the reading rules read: its bytes up to the Ctrl-Z
// before the edition trail.
inline std::string BeforeTrail(const std::string& bytes) {
  return bytes.substr(0, bytes.find('\x1A'));
}

}  // namespace yarnspin::testing
