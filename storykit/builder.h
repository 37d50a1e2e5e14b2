// Assembling story files from items: text lines, labels, branch blocks, raw bytes and header
// bytes. Pointers to labels are resolved in a second pass, so a block may jump forward.
//
//   auto bytes = storykit::StoryBuilder()
//                    .Line(" The forest is dark.")
//                    .Line("[A] Go north")
//                    .Line("[B] Go south")
//                    .Choices({"north", "south"})
//                    .Label("north").Line("/E")
//                    .Label("south").Line("/E")
//                    .Build();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/story_format.h"

namespace storykit {

using storyfile::StoryPointer;

// A story that cannot be assembled: an undefined or duplicate label, or too large a text.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StoryBuilder {
 public:
  StoryBuilder();

  // Text bytes (code page 437, unscrambled), each line followed by a CR.
  StoryBuilder& Line(std::string_view text);
  StoryBuilder& Lines(std::initializer_list<std::string_view> lines);
  // Names the position of the next text byte.
  StoryBuilder& Label(std::string_view name);
  // A continuation jump: ESC, 0, one pointer.
  StoryBuilder& Jump(std::string_view target);
  // A choice block: ESC, N, then the N pointers in order.
  StoryBuilder& Choices(std::vector<std::string> targets);
  // A block with any count byte and any targets (for damaged or unusual stories).
  StoryBuilder& Block(uint8_t count, std::vector<std::string> targets);
  // Three pointer bytes: to a label, or to a fixed position (any record, even above 32767).
  StoryBuilder& PointerTo(std::string_view target);
  StoryBuilder& Pointer(uint8_t high, uint8_t low, uint8_t offset);
  // Text bytes as they are, no CR added.
  StoryBuilder& Raw(std::string_view bytes);

  // Header bytes (record 0, not scrambled); index 0 to 255.
  StoryBuilder& HeaderByte(int index, uint8_t value);
  StoryBuilder& HeaderBytes(int index, std::string_view bytes);
  StoryBuilder& ReadCount(uint16_t count);
  // The stored (scrambled) value of the bytes that fill the last text record; by default a
  // scrambled CR, so the padding reads as empty lines. (The compiler writes a /E line before
  // them when the text does not end with one: spin::LastRecordFilling. The builder writes
  // only what it is given.)
  StoryBuilder& Padding(uint8_t stored_byte);
  // Bytes after the last whole record, stored as they are (a damaged, partial record).
  StoryBuilder& Tail(std::string_view bytes);

  // The position a label names (valid once the label has been placed).
  StoryPointer PositionOf(std::string_view name) const;
  // The number of text bytes so far.
  int64_t TextSize() const { return static_cast<int64_t>(text_.size()); }

  // The file: the header record, the scrambled text padded to whole records, the tail.
  // Throws BuildError for an undefined or duplicate label or a text beyond record 32767.
  std::vector<uint8_t> Build() const;
  std::string BuildString() const;

 private:
  struct Fixup {
    size_t at;  // index in text_ of the pointer's first byte
    std::string target;
  };
  std::string text_;
  std::map<std::string, int64_t, std::less<>> labels_;
  std::vector<std::string> duplicates_;
  std::vector<Fixup> fixups_;
  uint8_t header_[storyfile::kRecordSize] = {};
  uint8_t padding_;
  std::string tail_;
};

}  // namespace storykit
