// Hostile bytes on the way to the terminal: story text, story variables, typed answers, file
// names and bookmark contents that hold every byte from 0 to 255, ESC and the C1 range
// included. The real yarnspin runs on a pseudo-terminal of the test's own and every byte it
// writes there is checked: only the control sequences of the terminal's description, and UTF-8 text
// made of code page 437 glyphs, may reach the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "storykit/builder.h"
#include "tests/robustness/robust_support.h"

// From the terminal information library (its header's macros would clash with ordinary
// names).
extern "C" {
struct term;
int setupterm(const char* term, int fd, int* error);
char* tigetstr(const char* name);
struct term* set_curterm(struct term* terminal);
int del_curterm(struct term* terminal);
extern const char* const strnames[];
}

namespace {

namespace fs = std::filesystem;
using storykit::StoryBuilder;

bool IsGlyph(char32_t cp) {
  static const std::set<char32_t> glyphs = [] {
    std::set<char32_t> g;
    for (int b = 0; b < 256; ++b) g.insert(pc::kCp437ToUnicode[b]);
    return g;
  }();
  return glyphs.count(cp) != 0;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += buf;
  }
  return out;
}

// The control sequences the console writes for a screen like ours: cursor movement and
// addressing, erasing, scrolling regions, insert/delete, attributes and colours, modes set
// and reset (the alternate screen, the cursor, keypad and meta modes), character sets. Not
// allowed, because nothing the reader does needs them and text smuggled through would use
// them: operating system commands (titles, clipboard), device control strings, reports and
// queries (which make the terminal type an answer), soft resets and the like.
constexpr std::string_view kCsiFinals = "@ABCDEFGHJKLMPSTXZdfhlmrs";
constexpr std::string_view kEscSingles = "78=>MED";

// The first place in `out` where the program wrote something that is neither; empty when
// there is none.
// `shifts`: the terminal description switches character sets with SO and SI (the Linux
// console and vt100 do, in their attribute resets).
std::string FirstForeignBytes(const std::string& out, bool shifts = false) {
  size_t i = 0;
  auto report = [&](size_t from, size_t to) {
    const size_t start = from >= 24 ? from - 24 : 0;
    return "at byte " + std::to_string(from) + ": " + Hex(out.substr(from, to - from)) +
           " (after " + Hex(out.substr(start, from - start)) + ")";
  };
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      if (i + 1 >= out.size()) return report(i, i + 1);
      const auto k = static_cast<unsigned char>(out[i + 1]);
      if (k == '[') {
        size_t j = i + 2;
        while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3F) ++j;
        while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2F) ++j;
        if (j >= out.size()) return report(i, j);
        const char final = out[j];
        const bool intermediate = out[j - 1] >= 0x20 && out[j - 1] <= 0x2F;
        // The cursor's shape (CSI n SP q) is the one sequence with an intermediate byte.
        const bool shape = final == 'q' && intermediate && out[j - 1] == ' ';
        // xterm's title stack (push at start, pop at the end), as its description has it.
        const std::string_view params(out.data() + i + 2, j - i - 2);
        const bool title_stack = final == 't' && (params == "22;0;0" || params == "23;0;0");
        // The Linux console's cursor size (CSI ? n c), not a device attributes query.
        const bool linux_cursor = final == 'c' && params.size() >= 2 && params[0] == '?';
        if (!shape && !title_stack && !linux_cursor &&
            (intermediate || kCsiFinals.find(final) == std::string_view::npos)) {
          return report(i, j + 1);
        }
        i = j + 1;
      } else if (k == '(' || k == ')') {
        if (i + 2 >= out.size()) return report(i, out.size());
        i += 3;
      } else if (kEscSingles.find(static_cast<char>(k)) != std::string_view::npos) {
        i += 2;
      } else {
        return report(i, i + 2);
      }
    } else if (b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == 0x07) {
      ++i;  // the console's own cursor motions, and the bell
    } else if (shifts && (b == 0x0E || b == 0x0F)) {
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      return report(i, i + 1);
    } else if (b < 0x80) {
      ++i;
    } else {
      // One UTF-8 character, and it must be a glyph of a cell.
      char32_t cp = 0;
      const size_t n = pc::DecodeUtf8(out, i, cp);
      if (n == 0) return report(i, i + 1);
      if (!IsGlyph(cp) || cp < 0xA0) return report(i, i + n);
      i += n;
    }
  }
  return {};
}

// The terminal description's own output sequences (every string capability but the keys'),
// as patterns: a parameter printed as a number matches any digits, a printed character any
// byte, and each branch of a conditional may stand or be left out.
class Description {
 public:
  explicit Description(const std::string& term) {
    int error = 0;
    if (setupterm(term.c_str(), -1, &error) != 0) return;
    for (size_t i = 0; strnames[i] != nullptr; ++i) {
      if (strnames[i][0] == 'k') continue;  // what keys send, never written
      const char* cap = tigetstr(strnames[i]);
      if (cap == nullptr || cap == reinterpret_cast<char*>(-1) || cap[0] == '\0') continue;
      std::string_view text(cap);
      size_t at = 0;
      patterns_.push_back(Parse(text, at, nullptr));
    }
    del_curterm(set_curterm(nullptr));
    // xterm's Alt-sends-Esc mode, saved, set and restored: not in any description, and only
    // sent to xterm.
    if (term.starts_with("xterm")) {
      for (const char* seq : {"\x1b[?1036s", "\x1b[?1036h", "\x1b[?1036r"}) {
        Seq literal;
        for (const char* c = seq; *c != '\0'; ++c) literal.push_back({Node::kLiteral, *c, {}});
        patterns_.push_back(literal);
      }
    }
  }
  bool Loaded() const { return !patterns_.empty(); }

  // The end of the longest capability that the output holds at `at`; `at` when none does.
  size_t LongestAt(std::string_view out, size_t at) const {
    size_t best = at;
    std::vector<size_t> ends;
    for (const Seq& p : patterns_) {
      ends.clear();
      Match(p, 0, at, out, ends);
      for (size_t e : ends) best = std::max(best, e);
    }
    return best;
  }

 private:
  struct Node;
  using Seq = std::vector<Node>;
  struct Node {
    enum Kind { kLiteral, kNumber, kAnyByte, kChoice } kind;
    char c;
    std::vector<Seq> branches;  // kChoice: one of them, or none
  };

  // Reads up to the %t, %e or %; that ends this part (its letter in *end, if asked for).
  static Seq Parse(std::string_view s, size_t& at, char* end) {
    Seq seq;
    while (at < s.size()) {
      const char c = s[at++];
      if (c == '$' && at < s.size() && s[at] == '<') {  // padding
        while (at < s.size() && s[at] != '>') ++at;
        ++at;
        continue;
      }
      if (c != '%' || at >= s.size()) {
        seq.push_back({Node::kLiteral, c, {}});
        continue;
      }
      char op = s[at++];
      if (std::strchr(":# .0123456789", op) != nullptr) {
        // A printf-like format (flags, width, precision), then what it prints.
        while (at < s.size() && std::strchr(":-+# .0123456789", op) != nullptr) op = s[at++];
      }
      switch (op) {
        case '%':
          seq.push_back({Node::kLiteral, '%', {}});
          break;
        case 'd':
        case 'o':
        case 'x':
        case 'X':
          seq.push_back({Node::kNumber, 0, {}});
          break;
        case 'c':
        case 's':
          seq.push_back({Node::kAnyByte, 0, {}});
          break;
        case 'p':
        case 'P':
        case 'g':
          ++at;
          break;
        case '\'':
          at += 2;
          break;
        case '{':
          while (at < s.size() && s[at++] != '}') {
          }
          break;
        case 't':
        case 'e':
        case ';':
          if (end != nullptr) *end = op;
          return seq;
        case '?': {
          Node choice{Node::kChoice, 0, {}};
          char stop = 0;
          Parse(s, at, &stop);  // the condition prints nothing
          while (stop == 't') {
            choice.branches.push_back(Parse(s, at, &stop));
            if (stop != 'e') break;
            Seq next = Parse(s, at, &stop);
            if (stop != 't') {  // not a condition: the last branch
              choice.branches.push_back(next);
              break;
            }
          }
          seq.push_back(choice);
          break;
        }
        default:
          break;  // arithmetic and the like print nothing
      }
    }
    if (end != nullptr) *end = 0;
    return seq;
  }

  static void Match(const Seq& seq, size_t k, size_t pos, std::string_view out,
                    std::vector<size_t>& ends) {
    if (k == seq.size()) {
      ends.push_back(pos);
      return;
    }
    const Node& n = seq[k];
    switch (n.kind) {
      case Node::kLiteral:
        if (pos < out.size() && out[pos] == n.c) Match(seq, k + 1, pos + 1, out, ends);
        break;
      case Node::kNumber:
        for (size_t e = pos; e < out.size() && std::isxdigit(static_cast<unsigned char>(out[e]));) {
          ++e;
          Match(seq, k + 1, e, out, ends);
        }
        break;
      case Node::kAnyByte:
        if (pos < out.size()) Match(seq, k + 1, pos + 1, out, ends);
        break;
      case Node::kChoice: {
        Match(seq, k + 1, pos, out, ends);
        for (const Seq& b : n.branches) {
          std::vector<size_t> mid;
          Match(b, 0, pos, out, mid);
          for (size_t m : mid) Match(seq, k + 1, m, out, ends);
        }
        break;
      }
    }
  }

  std::vector<Seq> patterns_;
};

// The first escape sequence in `out` that is none of the description's; empty when there is
// none.
std::string FirstSequenceNotInDescription(const std::string& out, const Description& d) {
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '\x1b') {
      ++i;
      continue;
    }
    const size_t end = d.LongestAt(out, i);
    if (end == i) {
      const size_t start = i >= 24 ? i - 24 : 0;
      return "at byte " + std::to_string(i) + ": " + Hex(out.substr(i, 12)) + " (after " +
             Hex(out.substr(start, i - start)) + ")";
    }
    i = end;
  }
  return {};
}

// Every byte from `from` to `to` but the given ones.
std::string BytesExcept(int from, int to, std::string_view except) {
  std::string out;
  for (int b = from; b <= to; ++b) {
    if (except.find(static_cast<char>(b)) == std::string_view::npos) out += static_cast<char>(b);
  }
  return out;
}

// The story: every byte but the two that shape the text (CR ends a line, ESC opens a branch
// block) in its lines; variables set to every byte (ESC included); the bookmark's variables
// quoted; a typed answer quoted.
std::string HostileStory() {
  StoryBuilder s;
  const std::string text = BytesExcept(0, 255, std::string("\r\x1b", 2));
  s.Label("start");
  s.Line("/C \\A\\B\\C\\D\\E\\F\\G\\H");  // from the bookmark
  for (size_t at = 0; at < text.size(); at += 60) s.Line(text.substr(at, 60));
  s.Line("/I Y Type:");
  s.Line(" You typed \\Y.");
  const std::string all = BytesExcept(0, 255, "\r");
  for (size_t at = 0, v = 0; at < all.size(); at += 40, ++v) {
    s.Line("/S " + std::string(1, static_cast<char>('K' + v)) + " " + all.substr(at, 40));
  }
  s.Line(" \\K\\L\\M\\N\\O\\P\\Q");
  s.Line("[A] " + text.substr(100, 60)).Choices({"start"});
  return s.BuildString();
}

// A bookmark whose variables hold every byte (CR only as the line end, Ctrl-Z after the end).
std::string HostileBookmark() {
  std::string b = BytesExcept(0, 255, std::string("\r\x1a", 2)) + "\r\n\r\n";
  const std::string all = BytesExcept(0, 255, std::string("\r\x1a", 2));
  for (int slot = 0; slot < 27; ++slot) {
    b += all.substr(static_cast<size_t>(slot) * 40 % all.size(), 40) + "\r\n";
  }
  b += "1\r\n0\r\n\x1a\x1b]0;after the end\x07";
  return b;
}

struct TermCase {
  const char* name;
  const char* term;
  bool shifts;
};

class HostileBytes : public ::testing::TestWithParam<TermCase> {};

TEST_P(HostileBytes, OnlyTheLibrarysSequencesAndCp437GlyphsReachTheTerminal) {
  robust::Scratch scratch("pty");
  const fs::path folder = scratch / "stories";
  fs::create_directories(folder);
  robust::WriteFile(folder / "PLAIN.YRN", HostileStory());
  robust::WriteFile(folder / "PLAIN.SAV", HostileBookmark());
  // File names hold any byte but '/' and NUL.
  const std::string story = StoryBuilder().Line(" x").Line("/E").BuildString();
  robust::WriteFile(folder /
                        "E\x1b[2J\x1b]0;title\x07\x9b"
                        "6n.YRN",
                    story);
  robust::WriteFile(folder / (BytesExcept(1, 46, "") + ".YRN"), story);
  robust::WriteFile(folder / (BytesExcept(48, 127, "/.") + ".YRN"), story);
  robust::WriteFile(folder / (BytesExcept(128, 255, "") + ".YRN"), story);

  if (const char* dump = std::getenv("ROBUST_PTY_DUMP")) {
    fs::copy(folder, std::string(dump) + ".dir", fs::copy_options::recursive);
  }
  robust::PtyReader reader(folder, YARNSPIN_PATH, GetParam().term);
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(reader.UntilWaitingForKey());
  // A typed name with every byte a user can type (Ctrl-C ends the program and Ctrl-Z stops
  // it; both are tested elsewhere), UTF-8 and broken UTF-8, then Enter.
  reader.Send(BytesExcept(1, 255, std::string("\x03\x1a\r", 3)));
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("\r");
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send(" ");  // "That story is not available."
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("PLAIN\r");
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("y");  // resume from the bookmark
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send(BytesExcept(1, 127, std::string("\x03\x1a\r", 3)) + "\xc3\xa9\xe2\x96\x91\x9b\x85");
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("\r");
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("a");  // back to the start
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("\x1b[F");  // End: leave the story (two steps read: no offer to save)
  ASSERT_TRUE(reader.UntilWaitingForKey());
  reader.Send("\r");  // quit at the list
  const int status = reader.Wait();
  EXPECT_EQ(status, 0);

  const std::string& out = reader.Output();
  if (const char* dump = std::getenv("ROBUST_PTY_DUMP")) robust::WriteFile(dump, out);
  EXPECT_EQ(FirstForeignBytes(out, GetParam().shifts), "");
  // Every sequence is one this terminal's description has: nothing of another terminal's.
  const Description description(GetParam().term);
  ASSERT_TRUE(description.Loaded()) << GetParam().term;
  EXPECT_EQ(FirstSequenceNotInDescription(out, description), "");
  // The hostile bytes were shown, as glyphs: ESC as its arrow, 0x9B as the cent sign, the
  // bell as its bullet.
  EXPECT_NE(out.find("\u2190"), std::string::npos);
  EXPECT_NE(out.find("\u00a2"), std::string::npos);
  EXPECT_NE(out.find("\u2022"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, HostileBytes,
                         ::testing::Values(TermCase{"Xterm", "xterm-256color", false},
                                           TermCase{"Tmux", "tmux-256color", true},
                                           TermCase{"Screen", "screen", true},
                                           TermCase{"LinuxConsole", "linux", true},
                                           TermCase{"Vt100", "vt100", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The checker itself: what it lets through and what it catches.
TEST(ForeignBytes, CheckerCatchesWhatTextCouldSmuggle) {
  EXPECT_EQ(FirstForeignBytes("\x1b[?1049h\x1b[1;1H\x1b[0;1;7m\x1b[39;49m\x1b(B\x1b[2 qab\r\n"
                              "\xe2\x96\x91\xc3\xa9\x07"),
            "");
  for (const std::string bad :
       {"\x1b]0;title\x07", "\x1b[6n", "\x1bP+q\x1b\\",
        "\x1b"
        "c",
        "\x9b"
        "31m",
        "\xc2\x9b", "\x01", "\x7f", "\x1b[>c", "\xe2\x82\xac", "\xc3", "\x1b[1 p"}) {
    EXPECT_NE(FirstForeignBytes("ok" + bad), "") << Hex(bad);
  }
}

// The description check itself: another terminal's sequences are caught, this one's pass.
TEST(DescriptionCheck, CatchesSequencesOfOtherTerminals) {
  const struct {
    const char* term;
    const char* out;
    bool ok;
  } cases[] = {
      {"vt100",
       "\x1b[5;10H\x1b[K\x1b[0;7m\x0f"
       "ab\x1b[H\x1b[J",
       true},
      {"vt100", "\x1b[2J", false},    // its clear is another
      {"vt100", "\x1b[31m", false},   // no colours
      {"vt100", "\x1b[?25l", false},  // no way to hide the cursor
      {"linux", "\x1b[?25l\x1b[?1c\x1b[12;1H", true},
      {"linux", "\x1b[?1049h", false},  // no alternate screen
      {"screen", "\x1b[34m\x1b[?1049h", true},
      {"screen", "\x1b[94m", false},  // eight colours only
      {"tmux-256color", "\x1b[?1036h", false},
      {"xterm-256color", "\x1b[?1036s\x1b[?1036h\x1b[38;5;196m\x1b[3;5H\x1b[12X", true},
      {"xterm-256color", "\x1b[?1034l", true},   // in the description (rmm)
      {"xterm-256color", "\x1b[?1000h", false},  // mouse reports
  };
  for (const auto& c : cases) {
    const Description d(c.term);
    ASSERT_TRUE(d.Loaded()) << c.term;
    EXPECT_EQ(FirstSequenceNotInDescription(c.out, d).empty(), c.ok) << c.term << " " << Hex(c.out);
  }
}

}  // namespace
