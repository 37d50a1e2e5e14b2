// The pages of a compiled story as the reader's grammar reads them, from the start, each
// page numbered in the order a breadth-first reading finds it:
//
//   #0: The hall. | [A] Take it | [B] Leave it => A:#1 B:#2
//   #1: ... => pause #3
//   #2: ... => END
//
// Where each page begins in the file does not matter, only what it shows and where it leads:
// a way to state what a source must compile to, whatever order its pages are written in.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "storykit/disassembler.h"
#include "storykit/story_format.h"

namespace storykit::testing {

struct ReadPage {
  std::vector<std::string> lines;
  // What ends it: "END", "pause", "input", "goto", or the choice letters (one per exit).
  std::string end;
  std::vector<int64_t> exits;  // text indices where the next pages begin
};

// The page that begins at `start` of the descrambled text.
inline ReadPage ReadPageAt(const std::string& text, int64_t start) {
  ReadPage page;
  std::string letters;
  const auto size = static_cast<int64_t>(text.size());
  int64_t pos = start;
  const auto pointer = [&](int64_t at) {
    const auto h = static_cast<uint8_t>(text[static_cast<size_t>(at)]);
    const auto l = static_cast<uint8_t>(text[static_cast<size_t>(at + 1)]);
    const auto o = static_cast<uint8_t>(text[static_cast<size_t>(at + 2)]);
    return storyfile::TextIndex(storyfile::PointerRecord(h, l), o);
  };
  while (pos < size) {
    std::string line;
    while (pos < size && text[static_cast<size_t>(pos)] != '\r' &&
           text[static_cast<size_t>(pos)] != '\x1b') {
      line += text[static_cast<size_t>(pos++)];
    }
    if (pos < size && text[static_cast<size_t>(pos)] == '\x1b') {
      const auto count = static_cast<uint8_t>(text[static_cast<size_t>(pos + 1)]);
      if (count == 0) {
        page.end = "goto";
        page.exits.push_back(pointer(pos + 2));
        return page;
      }
      if (!letters.empty()) {
        page.end = letters;
        for (int k = 0; k < count; ++k) page.exits.push_back(pointer(pos + 2 + 3 * k));
        return page;
      }
      // Passed over: the page so far is dropped.
      page.lines.clear();
      pos += 2 + 3 * count;
      continue;
    }
    ++pos;
    if (storyfile::IsEndCommandLine(line)) {
      page.end = "END";
      return page;
    }
    if (storyfile::IsPageCommandLine(line)) {
      page.end = line[1] == '/' ? "pause" : "input";
      page.exits.push_back(pos);
      if (page.end == "input") page.lines.push_back(line);
      return page;
    }
    if (line.size() >= 3 && line[0] == '[' && line[2] == ']') {
      letters += storyfile::UpperAscii(line[1]);
    }
    page.lines.push_back(line);
  }
  page.end = "END";
  return page;
}

inline std::string ReadPages(const std::string& file) {
  const StoryFileParts parts = SplitStoryFile(file);
  std::map<int64_t, int> number;
  std::vector<int64_t> order = {0};
  number[0] = 0;
  std::string out;
  for (size_t k = 0; k < order.size(); ++k) {
    const ReadPage page = ReadPageAt(parts.text, order[k]);
    std::vector<int> exits;
    for (const int64_t at : page.exits) {
      auto [it, added] = number.emplace(at, static_cast<int>(order.size()));
      if (added) order.push_back(at);
      exits.push_back(it->second);
    }
    out += "#" + std::to_string(k) + ":";
    for (size_t l = 0; l < page.lines.size(); ++l) out += (l ? " | " : " ") + page.lines[l];
    out += " =>";
    if (page.end == "END") {
      out += " END";
    } else if (page.end == "pause" || page.end == "input" || page.end == "goto") {
      out += " " + page.end + " #" + std::to_string(exits[0]);
    } else {
      for (size_t e = 0; e < exits.size(); ++e) {
        out += " ";
        out += page.end[e];
        out += ":#" + std::to_string(exits[e]);
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace storykit::testing
