#include "yrnc/play.h"

#include <algorithm>
#include <istream>
#include <memory>
#include <ostream>

#include "platform/cp437.h"
#include "platform/text.h"
#include "reader/engine/engine.h"
#include "yrnc/session.h"

namespace yrnc {

namespace {

struct InputEnded {};

constexpr const char* kHint =
    "(answer with a letter, an empty line for the spacebar, or back, restart, leave or help)";

// The code page 437 bytes of a UTF-8 line, each character as one key of the reader would
// give it (its own byte, or a letter and its combining mark as the precomposed letter); what
// no key gives (a plain spelling of several characters, a character without a form, a control
// code, a byte that is not UTF-8) is left out.
std::string ToCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const pc::Cp437Char c = pc::Cp437At(utf8, i);
    i += c.length;
    if (c.kind == pc::Cp437Char::kKept || c.kind == pc::Cp437Char::kComposed) {
      out += static_cast<char>(c.byte);
    }
  }
  return out;
}

// Text of code page 437 as plain UTF-8: the PC's drawing characters (shades, lines, blocks)
// taken out, blanks at both ends trimmed.
std::string PlainText(std::string_view cp437) {
  std::string line;
  for (const char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if ((b >= 0xB0 && b <= 0xDF) || b == 0) {
      line += ' ';
    } else {
      pc::AppendUtf8(line, pc::kCp437ToUnicode[b]);
    }
  }
  return pc::Trim(line);
}

}  // namespace

std::string PlainRow(const uint8_t* cells, int count) {
  std::string bytes;
  for (int x = 0; x < count; ++x) bytes += static_cast<char>(cells[x * 2]);
  return PlainText(bytes);
}

namespace {

// Prints what the reader shows while it waits: a new page of the story whole, block by
// block (each paragraph and each choice once, on a line of its own), then what the wait asks
// for; any other screen of the reader's (help, search, diagnostics) as its rows.
class Printer {
 public:
  Printer(const CallbackConsole& pc, const yarnspin::Reader& r, std::ostream& out)
      : pc_(pc), r_(r), out_(out) {}

  // Prints the wait unless it was printed already; false when it was (the key given last
  // was not one the reader takes here).
  bool Print() {
    const yarnspin::Wait& wait = r_.engine.Await;
    if (wait.Serial == printed_wait_) return false;
    printed_wait_ = wait.Serial;
    if (wait.Screen == yarnspin::ScreenKind::kPage) {
      if (r_.engine.Page.Serial != printed_page_) {
        printed_page_ = r_.engine.Page.Serial;
        Start();
        for (const PageBlock& block : PageBlocks(r_)) Line(PlainText(block.text));
      }
      PrintWait(wait);
    } else {
      Start();
      for (int y = 2; y <= pc::kRows; ++y) Line(PlainRow(pc_.Video() + pc::CellOffset(1, y), 80));
    }
    out_.flush();
    return true;
  }

 private:
  // A new screen: an empty line stands between it and the one before.
  void Start() {
    blank_ = any_;
    any_ = false;
  }
  // A line of text; empty lines are kept between lines only, one for several.
  void Line(const std::string& text) {
    if (text.empty()) {
      blank_ = blank_ || any_;
      return;
    }
    if (blank_) out_ << '\n';
    blank_ = false;
    any_ = true;
    out_ << text << '\n';
  }

  void PrintWait(const yarnspin::Wait& wait) {
    using yarnspin::WaitKind;
    switch (wait.Kind) {
      case WaitKind::kSpacebar:
        Line(PlainText(yarnspin::SpacebarPromptText));
        break;
      case WaitKind::kTyping:
        Line(PlainText(wait.Prompt.View()));
        break;
      case WaitKind::kTheEnd:
        // The banner, drawn in box and block characters over rows 24 and 25, as words.
        Line("THE END");
        Line("(restart, back, or an empty line to leave)");
        break;
      default:
        break;
    }
  }

  const CallbackConsole& pc_;
  const yarnspin::Reader& r_;
  std::ostream& out_;
  uint32_t printed_wait_ = 0, printed_page_ = 0;
  bool any_ = false, blank_ = false;
};

}  // namespace

int PlayStory(std::string_view file, const std::string& name, std::istream& in, std::ostream& out,
              std::ostream& err) {
  TempStory temp(file);
  if (!temp.ok()) {
    err << "yrnc: " << temp.Error() << '\n';
    return 1;
  }
  CallbackConsole pc;
  auto reader = std::make_unique<yarnspin::Reader>(pc);
  yarnspin::Reader& r = *reader;
  Printer printer(pc, r, out);

  auto read_line = [&]() {
    std::string line;
    if (!std::getline(in, line)) throw InputEnded{};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };

  std::string typing;
  size_t typed = 0;
  bool answered = false;
  pc.next_key = [&]() -> int {
    if (typed < typing.size()) return static_cast<uint8_t>(typing[typed++]);
    // An answer after which the reader waits on as before was not one it takes here.
    if (!printer.Print() && answered) out << kHint << '\n';
    answered = true;
    if (r.engine.Await.Kind == yarnspin::WaitKind::kTyping) {
      // The line as typed: the bytes that the line editor takes as Backspace, Enter and
      // Ctrl-X (the glyphs of code page 437 bytes 8, 13 and 24) cannot be typed into it, and
      // would erase the answer or end it early, the rest going to the next waits.
      typing = ToCp437(read_line());
      std::erase_if(typing, [](char c) { return c == 8 || c == 13 || c == 24; });
      typing = typing.substr(0, 80) + '\r';
      typed = 0;
      return static_cast<uint8_t>(typing[typed++]);
    }
    for (;;) {
      const std::string line = pc::Trim(read_line());
      const std::string word = pc::Lower(line);
      if (word.empty()) return ' ';
      if (word == "back") return CallbackConsole::Extended(pc::key::kPgUp);
      if (word == "restart") return CallbackConsole::Extended(pc::key::kHome);
      if (word == "leave") return CallbackConsole::Extended(pc::key::kEnd);
      if (word == "help") return CallbackConsole::Extended(pc::key::kF1);
      const std::string key = ToCp437(line);
      if (key.size() == 1) return static_cast<uint8_t>(key[0]);
      out << kHint << '\n';
      out.flush();
    }
  };

  try {
    StartReading(r, temp.Path(), name);
    while (!r.control.LeaveStory) {
      yarnspin::ComposePage(r);
      yarnspin::AwaitChoice(r);
    }
  } catch (const InputEnded&) {
    out.flush();
  } catch (const pc::ProgramEnded& e) {
    err << e.message << '\n';
    return e.code == 0 ? 1 : e.code;
  }
  return 0;
}

}  // namespace yrnc
