// Taking a story file apart: the header, the descrambled story text, the bytes after the last
// whole record, and the text as the items StoryBuilder takes (lines, labels at every pointer
// target, branch blocks, pointers and raw bytes), such that assembling the items gives back
// the very same file, damaged files included.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/story_format.h"

namespace storykit {

struct StoryFileParts {
  bool has_header = false;  // false: the file holds no whole record at all
  std::array<uint8_t, storyfile::kRecordSize> header{};
  std::string text;         // records 1 onward, descrambled
  std::string_view stored;  // records 1 onward as stored (scrambled), in the file itself
  std::string tail;         // the bytes after the last whole record, as stored
  int64_t records = 0;      // whole records, the header included
};
// `stored` is a view into `file`. A reader of the stored bytes alone passes descramble false
// and gets no `text` (8 MiB fewer to make for the largest story).
StoryFileParts SplitStoryFile(std::string_view file, bool descramble = true);

// The story text read straight through: lines (ended by CR), branch blocks (ESC, count, and
// one pointer for a count of 0 or `count` pointers), and stray bytes (text cut off by an ESC
// or by the end, a block cut off by the end).
struct Token {
  enum Kind : uint8_t { kLine, kBlock, kBytes } kind;
  int64_t at;    // text index of the first byte
  int64_t size;  // bytes, the CR of a line included
};
// The text as stored XOR `key`: 0 for the descrambled text, storyfile::kScrambleKey for the
// stored bytes.
std::vector<Token> Tokenize(std::string_view text, uint8_t key = 0);
constexpr int PointerCount(uint8_t count) {
  return count == 0 ? 1 : count;
}

// A pointer as stored, and the label of its target when the target lies in the text.
struct PointerTarget {
  uint8_t high = 0, low = 0, offset = 0;
  std::string label;
};

struct Item {
  enum Kind : uint8_t { kLine, kLabel, kBlock, kPointer, kRaw } kind;
  int64_t at = 0;     // text index where the item's bytes (or the label's position) begin
  std::string text;   // kLine: the line without its CR; kRaw: the bytes; kLabel: the name
  uint8_t count = 0;  // kBlock
  std::vector<PointerTarget> targets;  // kBlock: its pointers; kPointer: one
};

struct Disassembly {
  StoryFileParts parts;
  std::vector<Item> items;
  // How much of parts.text the items cover: the text without the filling of its last record
  // (spin::LastRecordFilling, which compiling the dump writes again).
  int64_t text_size = 0;
};

// Labels are named after their position: r<record>_<offset>.
Disassembly Disassemble(std::string_view file);

// The text index a pointer names, or -1 when it names no byte of a text of `text_size`
// bytes (high byte above 127, record 0, or past the end; the end itself counts).
int64_t PointerIndex(uint8_t high, uint8_t low, uint8_t offset, int64_t text_size);

// The file again, assembled with StoryBuilder.
std::string Reassemble(const Disassembly& d);

}  // namespace storykit
