// yrnc's messages never act on the terminal: names from Twine stories, labels, file names
// and bookmark names that hold control sequences are shown with those bytes as \xNN, in
// every message of every command; and every message names its place (line and column) in a
// time that does not grow with the length of its line.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "reader/testing/reader_fixture.h"
#include "tests/support/watchdog.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/cli.h"
#include "yrnc/import/twine.h"

namespace yrnc {
namespace {

using yarnspin::testing::TempFolder;

using Result = testsupport::YrncResult;
using testsupport::Yrnc;

// The first byte of `text` that would act on a terminal (a control code but the line feed
// and the tab, DEL, the control codes U+0080 to U+009F, a byte that is not UTF-8), or npos.
size_t FirstControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = pc::DecodeUtf8(text, i, cp);
    if (n == 0) return i;
    if ((cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp < 0xA0)) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string Around(std::string_view text, size_t at) {
  const size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ": ..." + std::string(text.substr(from, 80)) + "...";
}

// A Twee story whose start passage is named (in its StoryData) with a title-setting
// sequence, and whose link names a passage with a screen clear and an 8-bit CSI.
const char* const kHostileTwee =
    ":: StoryData\n"
    "{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"start\":\"Go\\u001b]2;pwned\\u0007\"}\n"
    "\n"
    ":: Start\n"
    "Hello [[Next\x1B[2J\x9B]]\n";

TEST(YrncMessages, ControlBytesInNamesAreShownEscapedInEveryMessage) {
  TempFolder folder;
  folder.WriteFile("hostile.twee", kHostileTwee);
  folder.WriteFile("label.spin", "@:bad\x1B[2Jlabel\n Text.\n/E\n");
  // A story whose name holds a control sequence, with a bookmark of that name beside it:
  // build tells of the bookmark when it replaces the story.
  const std::string name = "t\x1B]2;x\x07";
  folder.WriteFile(name + ".spin", " One.\n//\n Two.\n//\n Three.\n/E\n");
  folder.WriteFile(name + ".sav", "a bookmark\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // a part of the messages, escaped
  };
  const Case cases[] = {
      {{"import", "hostile.twee"}, "Next\\x1B[2J\\x9B"},
      {{"import", "hostile.twee"}, "Go\\x1B]2;pwned\\x07"},
      {{"build", "label.spin"}, "bad\\x1B[2Jlabel"},
      {{"check", "label.spin"}, "bad\\x1B[2Jlabel"},
      {{"build", "label.spin", "--json"}, "bad\\u001b[2Jlabel"},
      {{"build", name + ".spin"}, ""},
      {{"build", name + ".spin"}, "bookmark t\\x1B]2;x\\x07.sav"},
      {{"dump", "T\x1B]2;X\x07.YRN", "-o", "T\x1B]2;X\x07.YRN"},
       "T\\x1B]2;X\\x07.YRN: is the input file itself"},
      {{"dump", "\x1B[2J.YRN"}, "yrnc: \\x1B[2J.YRN: No such file"},
      {{"walk",
        "\x9B"
        "2J.spin"},
       "\\x9B2J.spin"},
      {{"check", "\x1B[2J"}, "\\x1B[2J"},
      {{"stats", "--\x1B[2J"}, "unknown option '--\\x1B[2J'"},
      {{"bookmark", "T\x1B]2;X\x07.YRN", name + ".sav"}, "t\\x1B]2;x\\x07.sav: "},
  };
  for (const Case& c : cases) {
    const Result r = Yrnc(c.args);
    const std::string all = r.out + r.err;
    const std::string command = c.args[0] + " " + c.args[1];
    const size_t at = FirstControl(all);
    EXPECT_EQ(at, std::string::npos) << command << ": " << Around(all, at);
    EXPECT_NE(all.find(c.shown), std::string::npos) << command << ":\n" << all;
  }
}

// The quoted source line shows its control bytes escaped, and the caret still stands under the
// character that the finding is about.
TEST(YrncMessages, TheCaretStandsUnderItsCharacterAfterEscapedBytes) {
  TempFolder folder;
  folder.WriteFile("c.spin", "\x1B\x01[A] Go -> north\n");
  const Result r = Yrnc({"build", "c.spin"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find("c.spin:1:2: error: the control character U+0001"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("    1 | \\x1B\\x01[A] Go -> north\n"
                       "      |     ^\n"),
            std::string::npos)
      << r.err;
}

// A wait far longer than the work should take (placing reports by walking their line each
// time took minutes here) ends the test as failed.
using testsupport::Watchdog;

// 200,000 reports on one line of 3.2 MB, each at its own column.
TEST(YrncMessages, ManyReportsOnOneLongLineArePlacedAtTheirColumns) {
  Watchdog watchdog;
  TempFolder folder;
  std::string twee = ":: Start\n";
  constexpr int kReports = 200000;
  for (int k = 0; k < kReports; ++k) twee += "<<set $a to 1>> ";
  twee += "\n";
  folder.WriteFile("many.twee", twee);
  // Every report (as JSON: the text shows the first 200), each at its column.
  const Result r = Yrnc({"import", "many.twee", "-o", "many.spin", "--json"});
  EXPECT_EQ(r.code, kExitOk);
  const std::string last =
      "\"file\":\"many.twee\",\"line\":2,\"column\":" + std::to_string(16 * (kReports - 1) + 1) +
      ",\"level\":\"warning\"";
  EXPECT_NE(r.out.find(last), std::string::npos) << r.out.substr(r.out.size() - 500);
}

// The column counts characters, not bytes: 200,000 places on a line of 10 MB.
TEST(YrncMessages, PlacesCountCharactersOnALineOfMegabytes) {
  Watchdog watchdog;
  std::string line;
  while (line.size() < 10'000'000) line += "ab\xC3\xA9\xE2\x86\x92 ";  // 5 characters, 8 bytes
  const twine::InputText text("long.twee", "first line\n" + line + "\nlast\n");
  // Each piece "ab\xC3\xA9\xE2\x86\x92 " has characters that start at bytes 0, 1, 2, 4 and 7.
  constexpr size_t kStarts[] = {0, 1, 2, 4, 7};
  int checked = 0;
  for (size_t piece = 0; piece * 8 < line.size(); piece += 6, ++checked) {
    const size_t k = static_cast<size_t>(checked) % 5;
    int number = 0, column = 0;
    text.Place(11 + piece * 8 + kStarts[k], number, column);
    ASSERT_EQ(number, 2);
    ASSERT_EQ(column, static_cast<int>(piece * 5 + k) + 1) << piece;
  }
  EXPECT_GT(checked, 200000);
  int number = 0, column = 0;
  text.Place(11 + line.size() + 1 + 2, number, column);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(column, 3);
  text.Place(text.data.size() + 100, number, column);  // past the end: the end
  EXPECT_EQ(number, 4);
  EXPECT_EQ(column, 1);
}

}  // namespace
}  // namespace yrnc
