/*
 * Stands in for a real console under test: keys come from a scripted queue, sounds are recorded
 * and delays only added up. Polls and reads both work on the front of that queue, so a key held
 * back there also holds back those behind it. The screen is read back as text, which also goes
 * into the exception for a missing key.
 */
#include "platform/headless.h"

#include <cstdio>

#include "platform/cp437.h"

namespace pc {

HeadlessConsole::HeadlessConsole(Options options) {
  SetVideoMode(options.video_mode);
  SetStartAttribute(options.start_attribute);
}

void HeadlessConsole::PushKey(int ch) {
  keys_.push_back({ch & 0xFF, 0});
}

void HeadlessConsole::PushKeys(std::string_view text) {
  for (char c : text) PushKey(static_cast<uint8_t>(c));
}

// Queues two entries, so the program needs two reads: first 0, then the code.
void HeadlessConsole::PushExtended(int code) {
  PushKey(0);
  PushKey(code);
}

// With polls = 2, two DoKeyPressed calls give false and the third true. The countdown runs only
// while this key is at the front.
void HeadlessConsole::PushKeyAfterPolls(int polls, int ch) {
  keys_.push_back({ch & 0xFF, polls});
}

int HeadlessConsole::DoReadKey() {
  // A read does not count down hidden_polls, so a key still held back throws just as an empty
  // queue does.
  if (keys_.empty() || keys_.front().hidden_polls > 0) {
    throw KeysExhausted("the program waits for a key that the test did not script\n" + Dump());
  }
  const int ch = keys_.front().ch;
  keys_.pop_front();
  ++key_reads_;
  return ch;
}

bool HeadlessConsole::DoKeyPressed() {
  ++key_polls_;
  if (keys_.empty()) return false;
  ScriptedKey& next = keys_.front();
  if (next.hidden_polls > 0) {
    --next.hidden_polls;
    return false;
  }
  return true;
}

void HeadlessConsole::DoSound(int hz) {
  tones_.push_back({elapsed_ms_, hz});
}

void HeadlessConsole::DoDelay(int ms) {
  if (ms > 0) elapsed_ms_ += ms;
}

void HeadlessConsole::DoEnd(int code, std::string_view message, bool /*failed*/) {
  throw ProgramEnded{code, std::string(message)};
}

std::string HeadlessConsole::Row(int y) const {
  std::string out;
  for (int x = 1; x <= kColumns; ++x) AppendUtf8(out, kCp437ToUnicode[CharAt(x, y)]);
  return out;
}

std::string HeadlessConsole::RowBytes(int y) const {
  std::string out;
  for (int x = 1; x <= kColumns; ++x) out += static_cast<char>(CharAt(x, y));
  return out;
}

// 112 and 120 have a nonzero high nibble and must be tested before it: 7 gives '7', 15 gives 'F',
// 0x1F gives '*'.
char HeadlessConsole::AttrLetter(uint8_t attr) {
  if (attr == 112) return 'R';
  if (attr == 120) return 'S';
  if ((attr & 0xF0) == 0) return "0123456789ABCDEF"[attr & 0x0F];
  return '*';
}

std::string HeadlessConsole::AttrRow(int y) const {
  std::string out;
  for (int x = 1; x <= kColumns; ++x) out += AttrLetter(AttrAt(x, y));
  return out;
}

std::string HeadlessConsole::Dump() const {
  std::string out = "screen (cursor at column " + std::to_string(CursorColumn()) + ", row " +
                    std::to_string(CursorRow()) + "):\n";
  for (int y = 1; y <= kRows; ++y) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d |", y);
    out += label;
    out += Row(y);
    out += "|\n";
  }
  out += "attributes:\n";
  for (int y = 1; y <= kRows; ++y) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d |", y);
    out += label;
    out += AttrRow(y);
    out += "|\n";
  }
  return out;
}

}  // namespace pc
