// The edition trail as text (see edition.h for its form): written after a bookmark's last
// pair, and read back, with what is wrong with one that does not fit.
#include <string>
#include <string_view>

#include "reader/control/edition_internal.h"

namespace yarnspin::edition {

namespace {

// Writing goes through AppendTrailHead and then AppendTrailEntry once for each saved step; reading
// goes through ReadTrail, which takes the text line by line and fills the caller's Trail as it
// checks. Entry lines carry no number, so their order alone ties each one to its history entry,
// and the head has to come first. A problem travels back as a phrase, with an empty string meaning
// that the trail fits. A Trail may be partly filled when a phrase comes back, so its contents
// count only after an empty one.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kStoryWord = "story ";
constexpr std::string_view kVariableWord = "variable ";
constexpr char kCtrlZ = 26;
constexpr char kCR = 13;

// Goes from the highest digit down and keeps leading zeros: 0x1a in 4 digits takes shifts 12, 8,
// 4, 0 and gives "001a". The readers depend on this fixed width.
void AppendHex(std::string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` as hexadecimal digits, all of it: false when it is empty, longer than 16 digits or
// holds anything else.
bool ParseHex(std::string_view text, uint64_t& value) {
  // Sixteen digits fill the 64 bits; one more would push the first digit out of the value
  // unnoticed.
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (const char c : text) {
    const int v = HexValue(c);
    if (v < 0) return false;
    value = value << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

void AppendStep(std::string& out, uint16_t step) {
  // The high byte tells the kind of step; for a choice the low byte is the key, so it is masked
  // off before the kinds are compared.
  switch (step & 0xFF00) {
    case kStepStart:
      out += "start";
      break;
    case kStepChoice:
      out += '[';
      out += static_cast<char>(step & 0xFF);
      out += ']';
      break;
    case kStepJump:
      out += "jump";
      break;
    case kStepPause:
      out += "pause";
      break;
    default:
      out += "unknown";
      break;
  }
}

bool ParseStep(std::string_view text, uint16_t& step) {
  // Testing the length and both ends lets the key itself be a bracket: "[]]" is the key ']'. The
  // cast to uint8_t keeps a key above 127 from spreading its sign into the byte that holds the
  // kind.
  if (text.size() == 3 && text[0] == '[' && text[2] == ']') {
    step = static_cast<uint16_t>(kStepChoice | static_cast<uint8_t>(text[1]));
  } else if (text == "start") {
    step = kStepStart;
  } else if (text == "jump") {
    step = kStepJump;
  } else if (text == "pause") {
    step = kStepPause;
  } else if (text == "unknown") {
    step = kStepUnknown;
  } else {
    return false;
  }
  return true;
}

// "variable NN HEX": the slot (0 to 26) and the bytes of its value (40 at most).
bool ParseVariable(std::string_view line, Trail& trail) {
  line.remove_prefix(kVariableWord.size());
  const size_t blank = line.find(' ');
  uint64_t slot = 0;
  if (blank == std::string_view::npos || blank == 0 || blank > 2) return false;
  for (const char c : line.substr(0, blank)) {
    if (c < '0' || c > '9') return false;
    slot = slot * 10 + static_cast<uint64_t>(c - '0');
  }
  const std::string_view bytes = line.substr(blank + 1);
  // Two digits can give up to 99, so the slot is checked before it indexes the array. Eighty
  // digits are the 40 bytes the value can hold; no digits at all give an empty value.
  if (slot >= kVariableSlots || bytes.size() % 2 != 0 || bytes.size() > 80) return false;
  BoundedString<40> value;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint64_t byte = 0;
    if (!ParseHex(bytes.substr(i, 2), byte)) return false;
    value.Append(static_cast<char>(byte));
  }
  trail.variables[slot] = {true, value};
  return true;
}

// One entry line: why it is not one, or nothing.
std::string ParseEntry(std::string_view line, int i, Trail& trail) {
  const std::string step_name = "the line of step " + std::to_string(i);
  uint64_t fingerprint = 0;
  // The length test comes first because line[8] is read next: eight digits, the blank and at least
  // one character of the step make ten.
  if (line.size() < 10 || line[8] != ' ' || !ParseHex(line.substr(0, 8), fingerprint)) {
    return step_name + " does not begin with a fingerprint (eight hexadecimal digits) and a blank";
  }
  uint16_t step = kStepUnknown;
  if (!ParseStep(line.substr(9), step)) {
    return step_name + " names no step (start, [key], jump, pause or unknown)";
  }
  // Refuses both mistakes at once: a first entry that is not the start, and a start on any later
  // entry.
  if ((step == kStepStart) != (i == 1)) {
    return i == 1 ? "its first step is not the start of the story"
                  : step_name + " is the start of the story, which only the first can be";
  }
  trail.entries[i] = {static_cast<uint32_t>(fingerprint), step};
  return {};
}

// The lines of a trail, one at a time.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    // Only CR LF ends a line, so a CR or LF alone stays inside it. A last piece without CR LF is
    // not handed out and the position stays before it, which is how AtEnd tells that the text was
    // cut off.
    const size_t end = text_.find(kLineEnd, at_);
    if (end == std::string_view::npos) return false;
    line = text_.substr(at_, end - at_);
    at_ = end + kLineEnd.size();
    return true;
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The title and, for version 2, the story line: why they are wrong, or nothing.
std::string ReadTrailTitle(Lines& lines, Trail& trail) {
  std::string_view line;
  if (!lines.Next(line)) return "it has no line ended by CR LF";
  if (line == kFirstTrailTitle) {
    trail.version = 1;
    return {};
  }
  if (line != kTrailTitle) {
    // Compares all but the title's last character, the version digit, so a title ending in "trail
    // 3" is reported as an unknown version and not as a foreign text.
    return line.starts_with(kTrailTitle.substr(0, kTrailTitle.size() - 1))
               ? "it is of a version this reader does not know"
               : "its first line is not a trail's title (\"" + std::string(kTrailTitle) + "\")";
  }
  trail.version = 2;
  // The exact length is needed because ParseHex would also accept fewer than sixteen digits.
  if (!lines.Next(line) || !line.starts_with(kStoryWord) || line.size() != kStoryWord.size() + 16 ||
      !ParseHex(line.substr(kStoryWord.size()), trail.story)) {
    return "its second line does not name the story (\"story\" and sixteen hexadecimal digits)";
  }
  return {};
}

}  // namespace

std::string ReadTrail(std::string_view text, int16_t count, Trail& trail) {
  if (text.empty()) return "nothing follows its Ctrl-Z";
  Lines lines(text);
  if (std::string title = ReadTrailTitle(lines, trail); !title.empty()) return title;
  int entries = 0;
  std::string problem;
  std::string_view line;
  while (lines.Next(line)) {
    // A variable line after the first entry, or in version 1, is taken as an entry line, and
    // ParseEntry refuses it since "variable" is not hexadecimal.
    if (trail.version == 2 && entries == 0 && line.starts_with(kVariableWord)) {
      if (problem.empty() && !ParseVariable(line, trail)) {
        problem =
            "a variable line does not give a slot from 0 to 26 and at most 40 bytes in "
            "hexadecimal";
      }
      continue;
    }
    // Numbered from 1 like the history. The test against count comes before ParseEntry, which
    // stores at this index without a check of its own; count itself must not exceed kHistorySize.
    const int i = ++entries;
    // Past the bookmark's steps or a problem the lines are only counted, for the message.
    if (i <= count && problem.empty()) problem = ParseEntry(line, i, trail);
  }
  if (!problem.empty()) return problem;
  // Tested before the number of entries, because an unfinished last line is not counted and would
  // otherwise be reported as a missing step.
  if (!lines.AtEnd()) return "its last line does not end with CR LF";
  if (entries != count) {
    return "it has " + std::to_string(entries) + " steps where the bookmark has " +
           std::to_string(count);
  }
  return {};
}

void AppendTrailHead(uint64_t story, const BoundedString<40> (&variables)[kVariableSlots],
                     std::string& out) {
  out += kTrailTitle;
  out += kLineEnd;
  out += kStoryWord;
  AppendHex(out, story, 16);
  out += kLineEnd;
  for (int slot = 0; slot < kVariableSlots; ++slot) {
    const std::string_view value = variables[slot].View();
    // A value that its ordinary line already holds unchanged needs no line here.
    if (VariableLine(value) == value) continue;
    out += kVariableWord;
    out += std::to_string(slot);
    out += ' ';
    // As hexadecimal, a CR LF inside the value cannot end the trail's line early.
    for (const char c : value) AppendHex(out, static_cast<uint8_t>(c), 2);
    out += kLineEnd;
  }
}

void AppendTrailEntry(uint32_t fingerprint, uint16_t step, std::string& out) {
  AppendHex(out, fingerprint, 8);
  out += ' ';
  AppendStep(out, step);
  out += kLineEnd;
}

// Replaces byte for byte, so the length stays the same: "Ann", Ctrl-Z, "Bo" becomes "Ann?Bo".
// AppendTrailHead compares the result with the value to see whether anything was lost; a '?' of
// the value's own makes no difference.
std::string VariableLine(std::string_view value) {
  std::string line(value);
  for (char& c : line) {
    if (c == kCR || c == kCtrlZ) c = '?';
  }
  return line;
}

}  // namespace yarnspin::edition
