// The story file format, shared by the reader, storykit and yrnc.
//
// A story file is a sequence of 256-byte records numbered from 0. Only whole records count.
// Record 0 is the header: bytes 15 (low) and 16 (high) hold the read count, stored as they
// are; the reader rewrites the other 254 bytes unchanged. From record 1, byte 0 on, every byte
// is story text XOR kScrambleKey, running on across record ends. In the text a StoryPointer
// takes three bytes: record high (0-127), record low, offset.
#pragma once

#include <cstdint>
#include <string_view>

namespace storyfile {

constexpr int kRecordSize = 256;
constexpr int kReadCountLow = 15;
constexpr int kReadCountHigh = 16;
constexpr int32_t kMaxRecords = 32768;  // records 0 to 32767
constexpr uint8_t kScrambleKey = 0x5A;

constexpr uint8_t kLineEnd = 13;      // CR ends a text line
constexpr uint8_t kBranchStart = 27;  // ESC opens a branch block

struct StoryPointer {
  int16_t record = 0;
  uint8_t offset = 0;
  friend bool operator==(const StoryPointer&, const StoryPointer&) = default;
};

constexpr uint8_t Scramble(uint8_t b) {
  return b ^ kScrambleKey;
}

// The three text bytes of a pointer (unscrambled).
struct PointerBytes {
  uint8_t high, low, offset;
};
constexpr PointerBytes EncodePointer(StoryPointer p) {
  return {static_cast<uint8_t>((static_cast<uint16_t>(p.record) >> 8) & 0xFF),
          static_cast<uint8_t>(static_cast<uint16_t>(p.record) & 0xFF), p.offset};
}
// The record number the three bytes name, h * 256 + l (above 32767 when h is above 127).
constexpr int32_t PointerRecord(uint8_t high, uint8_t low) {
  return high * 256 + low;
}

// The position the reader goes to for the three bytes of a pointer. A high byte above 127
// names no record a story can have: the reader goes to record 0, offset 0, which is never
// story text (it reads as the end of the text, where the reader shows THE END).
constexpr StoryPointer DecodePointer(uint8_t high, uint8_t low, uint8_t offset) {
  if (high > 127) return {0, 0};
  return {static_cast<int16_t>(PointerRecord(high, low)), offset};
}

// The pointer to byte `index` of the story text (index 0 is record 1, offset 0).
constexpr StoryPointer PointerToTextByte(int64_t index) {
  return {static_cast<int16_t>(1 + index / kRecordSize), static_cast<uint8_t>(index % kRecordSize)};
}
// The index in the story text of a pointer's position (record 1, offset 0 is 0).
constexpr int64_t TextIndex(int32_t record, uint8_t offset) {
  return (static_cast<int64_t>(record) - 1) * kRecordSize + offset;
}
constexpr int64_t TextIndex(StoryPointer p) {
  return TextIndex(p.record, p.offset);
}

// a..z to A..Z, every other byte as it is: the case rule of commands and variable names.
constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// A page command as the reader recognises it on a line as written: '/' then E, '/', I or P.
constexpr bool IsPageCommandLine(std::string_view line) {
  if (line.size() < 2 || line[0] != '/') return false;
  const char c = UpperAscii(line[1]);
  return c == 'E' || c == '/' || c == 'I' || c == 'P';
}
// THE END: '/' then E.
constexpr bool IsEndCommandLine(std::string_view line) {
  return line.size() >= 2 && line[0] == '/' && UpperAscii(line[1]) == 'E';
}

}  // namespace storyfile
