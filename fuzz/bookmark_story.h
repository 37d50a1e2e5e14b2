// The story of the bookmark fuzz target, and the pages of it: the target holds every place
// the reader finds again to them, and the seed writer saves places in it.
#pragma once

#include <string>

#include "storykit/builder.h"
#include "storykit/story_format.h"

namespace yarnfuzz {

// Three records of text, so that restored pointers land in text, in padding, in the header
// and beyond the end of the file. Its pages begin at the labels start, second, after (the
// rest of second after its pause) and ask.
inline const storykit::StoryBuilder& BookmarkStoryBuilder() {
  static const storykit::StoryBuilder story = [] {
    storykit::StoryBuilder b;
    b.Label("start")
        .Line(" The first page, with \\A and \\Z in it.")
        .Line("[A] On")
        .Line("[B] Ask");
    b.Choices({"second", "ask"});
    b.Label("second");
    for (int i = 0; i < 12; ++i) b.Line(" A long page of text that runs on over the records.");
    b.Line("//").Label("after").Line(" After the pause.").Jump("start");
    b.Label("ask").Line("/I Q Your question?").Line(" You asked \\Q.").Line("/E");
    return b;
  }();
  return story;
}

inline const std::string& BookmarkStory() {
  static const std::string story = BookmarkStoryBuilder().BuildString();
  return story;
}

// Whether a page of the story begins at `p`.
inline bool StartsAPage(storyfile::StoryPointer p) {
  const storykit::StoryBuilder& b = BookmarkStoryBuilder();
  for (const char* label : {"start", "second", "after", "ask"}) {
    if (b.PositionOf(label) == p) return true;
  }
  return false;
}

}  // namespace yarnfuzz
