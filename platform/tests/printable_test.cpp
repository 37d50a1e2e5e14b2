// Text made printable for messages: every byte that could act on a terminal as \xNN, the rest
// as it was, also when the text arrives in pieces.
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pc {
namespace {

TEST(Printable, EveryByteThatCouldActOnATerminalIsEscaped) {
  struct Case {
    std::string_view text, shown;
  };
  const Case cases[] = {
      {"plain name.spin", "plain name.spin"},
      {"\x1B]2;pwned\x07", "\\x1B]2;pwned\\x07"},  // sets the window's title
      {"\x1B[2J", "\\x1B[2J"},                     // clears the screen
      {"a\x9B"
       "2J",
       "a\\x9B2J"},  // CSI of 8-bit terminals, not UTF-8
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},  // the same control written in UTF-8
      {"tab\there\nnext\r", "tab\\x09here\\x0Anext\\x0D"},
      {"del\x7F nul", std::string_view("del\\x7F nul")},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"Caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x99\x82", "Caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x99\x82"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},      // U+00A0, the first character kept past ASCII
      {"cut \xE2\x86", "cut \\xE2\\x86"},    // a character cut short by the end
      {"cut \xE2\x86x", "cut \\xE2\\x86x"},  // and by another byte, which is kept
      {"\xC0\xAF overlong, \xED\xA0\x80 surrogate",
       "\\xC0\\xAF overlong, \\xED\\xA0\\x80 surrogate"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.text;
}

TEST(Printable, AStreamKeepsLineEndsAndCharactersCutBetweenWrites) {
  std::ostringstream target;
  {
    PrintableStream messages(target);
    messages << "yrnc: Caf\xC3";
    messages << "\xA9\x1B[2J.spin: wrote\tit\n";
    messages.flush();
    // A character begun but not complete is held, not escaped, until the next write.
    EXPECT_EQ(target.str(), "yrnc: Caf\xC3\xA9\\x1B[2J.spin: wrote\tit\n");
    messages << "end \xE2\x86";
    messages.put('\x92');
    messages << "\r\n";
    WriteControl(messages, "\r");
    messages << "\xF0\x9F";  // never completed: escaped when the stream ends
  }
  EXPECT_EQ(target.str(),
            "yrnc: Caf\xC3\xA9\\x1B[2J.spin: wrote\tit\nend \xE2\x86\x92\\x0D\n\r\\xF0\\x9F");
  std::ostringstream plain;
  WriteControl(plain, "\r");
  EXPECT_EQ(plain.str(), "\r");
}

}  // namespace
}  // namespace pc
