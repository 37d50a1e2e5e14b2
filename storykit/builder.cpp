/*
 * Assembles a story file in memory from chained calls that append plain bytes to one text buffer.
 * Labels record the buffer's current size, and pointers to labels are left as three zero bytes
 * plus a fixup, so a branch may name a label defined later. Building patches the fixups in a copy
 * of the text, scrambles it and puts the header record before it. Duplicate and undefined labels
 * therefore surface as BuildError only when the file is built.
 */
#include "storykit/builder.h"

namespace storykit {

StoryBuilder::StoryBuilder() : padding_(storyfile::Scramble(storyfile::kLineEnd)) {}

StoryBuilder& StoryBuilder::Line(std::string_view text) {
  text_.append(text);
  text_.push_back(static_cast<char>(storyfile::kLineEnd));
  return *this;
}

StoryBuilder& StoryBuilder::Lines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) Line(line);
  return *this;
}

// A repeated name keeps its first position, because emplace doesn't overwrite; the repeat is noted
// for BuildString to reject.
StoryBuilder& StoryBuilder::Label(std::string_view name) {
  if (!labels_.emplace(std::string(name), TextSize()).second) duplicates_.emplace_back(name);
  return *this;
}

// A jump is a branch block with count 0 that still carries one pointer.
StoryBuilder& StoryBuilder::Jump(std::string_view target) {
  return Block(0, {std::string(target)});
}

StoryBuilder& StoryBuilder::Choices(std::vector<std::string> targets) {
  // The count is taken before the call: the order in which arguments are evaluated is
  // unspecified, and moving the targets first would count none.
  const auto count = static_cast<uint8_t>(targets.size());
  return Block(count, std::move(targets));
}

StoryBuilder& StoryBuilder::Block(uint8_t count, std::vector<std::string> targets) {
  text_.push_back(static_cast<char>(storyfile::kBranchStart));
  text_.push_back(static_cast<char>(count));
  for (const std::string& target : targets) PointerTo(target);
  return *this;
}

StoryBuilder& StoryBuilder::PointerTo(std::string_view target) {
  fixups_.push_back({text_.size(), std::string(target)});
  text_.append(3, '\0');
  return *this;
}

// Writes the three bytes as given, with no fixup, so the build doesn't resolve or check them.
StoryBuilder& StoryBuilder::Pointer(uint8_t high, uint8_t low, uint8_t offset) {
  text_.push_back(static_cast<char>(high));
  text_.push_back(static_cast<char>(low));
  text_.push_back(static_cast<char>(offset));
  return *this;
}

StoryBuilder& StoryBuilder::Raw(std::string_view bytes) {
  text_.append(bytes);
  return *this;
}

StoryBuilder& StoryBuilder::HeaderByte(int index, uint8_t value) {
  if (index < 0 || index >= storyfile::kRecordSize) throw BuildError("header byte out of range");
  header_[index] = value;
  return *this;
}

// Bytes before the first out-of-range index are already stored when HeaderByte throws.
StoryBuilder& StoryBuilder::HeaderBytes(int index, std::string_view bytes) {
  for (char b : bytes) HeaderByte(index++, static_cast<uint8_t>(b));
  return *this;
}

// Stored as two bytes: 300 (0x012C) gives low 0x2C and high 0x01.
StoryBuilder& StoryBuilder::ReadCount(uint16_t count) {
  header_[storyfile::kReadCountLow] = static_cast<uint8_t>(count & 0xFF);
  header_[storyfile::kReadCountHigh] = static_cast<uint8_t>(count >> 8);
  return *this;
}

// Takes the byte as it will stand in the file; BuildString doesn't scramble it.
StoryBuilder& StoryBuilder::Padding(uint8_t stored_byte) {
  padding_ = stored_byte;
  return *this;
}

StoryBuilder& StoryBuilder::Tail(std::string_view bytes) {
  tail_.assign(bytes);
  return *this;
}

StoryPointer StoryBuilder::PositionOf(std::string_view name) const {
  auto it = labels_.find(name);
  if (it == labels_.end()) throw BuildError("undefined label: " + std::string(name));
  return storyfile::PointerToTextByte(it->second);
}

std::string StoryBuilder::BuildString() const {
  if (!duplicates_.empty()) throw BuildError("duplicate label: " + duplicates_.front());
  const int64_t max_text = (storyfile::kMaxRecords - 1) * int64_t{storyfile::kRecordSize};
  if (TextSize() > max_text) throw BuildError("story text too large for 32767 records");

  // Patching a copy leaves the builder unchanged, so it can be extended and built again.
  std::string text = text_;
  for (const Fixup& fixup : fixups_) {
    const auto bytes = storyfile::EncodePointer(PositionOf(fixup.target));
    text[fixup.at] = static_cast<char>(bytes.high);
    text[fixup.at + 1] = static_cast<char>(bytes.low);
    text[fixup.at + 2] = static_cast<char>(bytes.offset);
  }

  std::string file(reinterpret_cast<const char*>(header_), storyfile::kRecordSize);
  file.reserve(file.size() + text.size() + storyfile::kRecordSize + tail_.size());
  // Scrambling must follow the patching, since pointers are scrambled with the text; the header
  // stays plain.
  for (char b : text)
    file.push_back(static_cast<char>(storyfile::Scramble(static_cast<uint8_t>(b))));
  while (file.size() % storyfile::kRecordSize != 0) file.push_back(static_cast<char>(padding_));
  // Added after the padding, so the tail starts on a record boundary and may leave a partial last
  // record.
  file += tail_;
  return file;
}

std::vector<uint8_t> StoryBuilder::Build() const {
  const std::string file = BuildString();
  return std::vector<uint8_t>(file.begin(), file.end());
}

}  // namespace storykit
