// A story made to be slow to follow through a new edition, and a bookmark for it, for the
// tests and the benchmark that show the follow is bound: a start page of `text_bytes` of
// lines that quote variables, with a typed line every 18 lines and a choice back to itself,
// so that every step of a path through it composes the whole page; and a bookmark of many
// steps, all on that page, whose trail's first fingerprint is off by one, so that the story
// looks changed and the path is looked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "reader/control/edition.h"
#include "storykit/builder.h"

namespace yarnspin::testing {

inline std::string SlowStory(int64_t text_bytes) {
  storykit::StoryBuilder b;
  b.Label("start");
  const std::string quotes = " \\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O\\P\\Q\\R\\S\\T\\U\\V";
  const int64_t piece = 18 * static_cast<int64_t>(quotes.size() + 1) + 12;
  while (b.TextSize() + piece + 64 < text_bytes) {
    for (int line = 0; line < 18; ++line) b.Line(quotes);
    b.Line("/I Q Again?");
  }
  b.Line("[A] Again");
  b.Choices({"start"});
  return b.BuildString();
}

// `steps` pairs at the start of the story (whose page has the fingerprint `start`); with a
// trail of version 1 when `trail`.
inline std::string SlowBookmark(int steps, uint32_t start, bool trail) {
  std::string bytes =
      "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.\r\n\r\n";
  for (int slot = 0; slot < kVariableSlots; ++slot) bytes += "quoted\r\n";
  for (int i = 0; i < steps; ++i) bytes += "1\r\n0\r\n";
  if (!trail) return bytes;
  bytes += "\x1A" + std::string(edition::kFirstTrailTitle) + "\r\n";
  for (int i = 1; i <= steps; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%08x %s\r\n",
                  static_cast<unsigned>(i == 1 ? start + 1 : start), i == 1 ? "start" : "[A]");
    bytes += line;
  }
  return bytes;
}

}  // namespace yarnspin::testing
