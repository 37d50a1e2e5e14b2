// The order-form program run whole on the headless console with a scripted printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orderform/orderform.h"
#include "orderform/tests/fake_printer.h"
#include "orderform/tests/golden_form.h"
#include "orderform/texts.h"
#include "platform/headless.h"

namespace orderform {
namespace {

using testing::FakePrinter;

constexpr uint8_t kNotReady = 0x10;  // busy

std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// A row of 80 bytes with `text` starting at `column`.
std::string RowWith(int column, std::string_view text) {
  std::string row = Blanks(column - 1) + std::string(text);
  return row + Blanks(80 - static_cast<int>(row.size()));
}

// The attribute letters of such a row.
std::string AttrsWith(int column, size_t length, char text, char rest = '7') {
  std::string row(80, rest);
  row.replace(static_cast<size_t>(column - 1), length, length, text);
  return row;
}

struct Outcome {
  bool ended = false;  // false: the program waited for a key the test did not script
  int code = -1;
  std::string message;
};

struct Program {
  explicit Program(int mode = 3, uint8_t start_attribute = 7)
      : pc(pc::HeadlessConsole::Options{.video_mode = mode, .start_attribute = start_attribute}),
        o(pc, printer) {}

  Outcome Run() {
    try {
      Main(o);
    } catch (const pc::ProgramEnded& end) {
      return {true, end.code, end.message};
    } catch (const pc::KeysExhausted&) {
      return {};
    }
    return {};
  }

  // Not ready for the first `calls` questions, ready afterwards.
  void ReadyAfter(int calls) {
    printer.status = [calls](int call) {
      return call < calls ? kNotReady : pc::printer_status::kReady;
    };
  }
  void NeverReady() {
    printer.status = [](int) { return kNotReady; };
  }

  // Every row blank except the ones given.
  void ExpectOnlyRows(const std::vector<int>& rows) const {
    for (int y = 1; y <= pc::kRows; ++y) {
      if (std::find(rows.begin(), rows.end(), y) != rows.end()) continue;
      EXPECT_EQ(pc.RowBytes(y), Blanks(80)) << "row " << y << "\n" << pc.Dump();
    }
  }

  pc::HeadlessConsole pc;
  FakePrinter printer;
  OrderForm o;
};

TEST(OrderformProgram, AdvertisingScreenRowsColumnsAndColours) {
  Program t;
  // No key scripted: the program stops at the advertising screen's key.
  ASSERT_FALSE(t.Run().ended);
  const pc::HeadlessConsole& s = t.pc;
  EXPECT_EQ(s.RowBytes(4), RowWith(11, kAdvertHeading)) << s.Dump();
  EXPECT_EQ(s.AttrRow(4), AttrsWith(11, 58, 'E'));
  EXPECT_EQ(s.RowBytes(5), RowWith(7, std::string(67, '\xCD')));
  EXPECT_EQ(s.AttrRow(5), AttrsWith(7, 67, '5'));
  ASSERT_EQ(kAdvertDescriptions.size(), 13u);
  for (size_t i = 0; i < kAdvertDescriptions.size(); ++i) {
    const std::string_view d = kAdvertDescriptions[i];
    ASSERT_FALSE(d.empty());
    ASSERT_LE(d.size(), 67u) << d;
    const int row = 7 + static_cast<int>(i);
    const int column = (81 - static_cast<int>(d.size())) / 2;
    EXPECT_EQ(s.RowBytes(row), RowWith(column, d)) << "row " << row << "\n" << s.Dump();
    EXPECT_EQ(s.AttrRow(row), AttrsWith(column, d.size(), i % 2 == 0 ? '7' : 'B')) << "row " << row;
  }
  EXPECT_EQ(s.RowBytes(22), RowWith(18, "And much more!   Press a key to continue...  "));
  EXPECT_EQ(s.AttrRow(22), AttrsWith(18, 45, '9'));
  t.ExpectOnlyRows({4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22});
  // The cursor waits after the prompt.
  EXPECT_EQ(s.CursorColumn(), 63);
  EXPECT_EQ(s.CursorRow(), 22);
  EXPECT_EQ(t.printer.status_calls, 0);
}

TEST(OrderformProgram, ReadyPrinterPrintsStraightAfterTheKeyAndThanks) {
  Program t;
  std::string printing_screen;
  t.printer.on_write = [&](int write) {
    if (write == 0) printing_screen = t.pc.RowBytes(13) + "|" + t.pc.AttrRow(13);
  };
  t.pc.PushKey(' ');
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.KeyReads(), 1);  // no question
  EXPECT_EQ(t.printer.jobs_begun, 1);
  EXPECT_TRUE(t.printer.ended);
  EXPECT_FALSE(t.printer.cancelled);
  EXPECT_EQ(t.printer.printed, testing::GoldenForm());
  EXPECT_EQ(printing_screen, RowWith(35, "Printing...") + "|" + AttrsWith(35, 11, 'D'));
  // The thank-you line is not centred, and one more line end follows it.
  EXPECT_EQ(t.pc.RowBytes(1), RowWith(1, "Thank-you for your order!")) << t.pc.Dump();
  EXPECT_EQ(t.pc.AttrRow(1), AttrsWith(1, 25, 'A'));
  t.ExpectOnlyRows({1});
  EXPECT_EQ(t.pc.CursorColumn(), 1);
  EXPECT_EQ(t.pc.CursorRow(), 3);
}

TEST(OrderformProgram, TheFormHasItsFixedLinesAndWidths) {
  // Width of each of the 56 lines; 0 for a blank line.
  const std::vector<int> widths = {
      44, 65, 0,  49, 56, 0, 65, 62, 0,  68, 0,  68, 68, 63, 0,  0,  68, 31, 0,
      68, 0,  0,  14, 0,  0, 0,  68, 68, 34, 0,  0,  0,  66, 0,  68, 0,  68, 0,
      68, 0,  68, 0,  69, 0, 0,  0,  68, 68, 41, 0,  68, 68, 68, 0,  0,  1,
  };
  ASSERT_EQ(kFormLines.size(), 56u);
  for (size_t i = 0; i < widths.size(); ++i) {
    EXPECT_EQ(static_cast<int>(kFormLines[i].size()), widths[i])
        << "line " << i + 1 << ": " << kFormLines[i];
    for (char c : kFormLines[i]) {
      if (i == 55) break;
      EXPECT_TRUE(c >= ' ' && c <= '~') << "line " << i + 1;
    }
  }
  EXPECT_EQ(kFormLines[0], "                      MAIL  YOUR  ORDER  TO:");
  EXPECT_EQ(kFormLines[3], "                 CANADIAN ORDERS MAIL CDN $15 TO:");
  EXPECT_EQ(kFormLines[6], "    INTERNATIONAL ORDERS MAIL $15 U.S. (DRAWN ON A U.S. BANK) TO:");
  EXPECT_EQ(kFormLines[32], "  If you have any comments or suggestions, please write them below");
  for (size_t line : {10u, 20u}) EXPECT_EQ(kFormLines[line - 1], std::string(68, '-'));
  for (size_t line : {35u, 37u, 39u, 41u}) EXPECT_EQ(kFormLines[line - 1], std::string(68, '_'));
  EXPECT_EQ(kFormLines[42], std::string(69, '_'));
  EXPECT_EQ(kFormLines[55], "\f");
  // Leading blanks fixed by the layout.
  EXPECT_EQ(kFormLines[1].find_first_not_of(' '), 2u);
  EXPECT_EQ(kFormLines[4].find_first_not_of(' '), 12u);
  EXPECT_EQ(kFormLines[7].find_first_not_of(' '), 6u);
  EXPECT_EQ(kFormLines[27].find_first_not_of(' '), 6u);
  EXPECT_EQ(kFormLines[28].find_first_not_of(' '), 6u);
  EXPECT_EQ(kFormLines[16].substr(0, 3), "( )");
  EXPECT_EQ(kFormLines[22].back(), ',');
}

TEST(OrderformProgram, QuestionWhenThePrinterIsNotReady) {
  Program t;
  t.NeverReady();
  t.pc.PushKey('x');
  ASSERT_FALSE(t.Run().ended);
  EXPECT_EQ(t.pc.RowBytes(13), RowWith(25, "Do you have a printer?  (Y/N)  ")) << t.pc.Dump();
  EXPECT_EQ(t.pc.AttrRow(13), AttrsWith(25, 31, '2'));
  t.ExpectOnlyRows({13});
  EXPECT_EQ(t.pc.CursorColumn(), 56);
  EXPECT_EQ(t.pc.CursorRow(), 13);
}

TEST(OrderformProgram, AnswersToThePrinterQuestion) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // after the advertising screen's key
    bool yes;
  };
  const std::vector<Case> cases = {
      {"y", {'y'}, true},
      {"Y", {'Y'}, true},
      {"n", {'n'}, false},
      {"N", {'N'}, false},
      {"Esc", {27}, false},
      {"other keys first", {'x', '1', ' ', 13, 'z', 'Y'}, true},
      // Extended keys are one key each: Shift-F6 (code 89, 'Y'), Alt-] (27) and keypad +
      // (78, 'N') answer nothing.
      {"extended codes", {0, 89, 0, 27, 0, 78, 'n'}, false},
  };
  for (const Case& c : cases) {
    Program t;
    t.ReadyAfter(2);  // not ready before the question, ready when asked after a yes
    t.pc.PushKey('a');
    for (int key : c.keys) t.pc.PushKey(key);
    const Outcome end = t.Run();
    ASSERT_TRUE(end.ended) << c.name << "\n" << t.pc.Dump();
    EXPECT_EQ(end.code, 0) << c.name;
    EXPECT_EQ(t.pc.KeysLeft(), 0u) << c.name;
    if (c.yes) {
      EXPECT_EQ(t.printer.printed, testing::GoldenForm()) << c.name;
      EXPECT_EQ(t.pc.RowBytes(1), RowWith(1, "Thank-you for your order!")) << c.name;
    } else {
      EXPECT_EQ(t.printer.jobs_begun, 0) << c.name;
      EXPECT_EQ(t.pc.RowBytes(1),
                RowWith(9, "Sorry!  We may be clever, but we can't print without a printer!"))
          << c.name;
    }
  }
}

TEST(OrderformProgram, NoPrinterScreen) {
  Program t;
  t.NeverReady();
  t.pc.PushKeys("aN");
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.RowBytes(1),
            RowWith(9, "Sorry!  We may be clever, but we can't print without a printer!"));
  EXPECT_EQ(t.pc.AttrRow(1), AttrsWith(9, 63, 'A'));
  t.ExpectOnlyRows({1});
  EXPECT_EQ(t.pc.CursorColumn(), 1);
  EXPECT_EQ(t.pc.CursorRow(), 2);
  EXPECT_EQ(t.printer.jobs_begun, 0);
}

TEST(OrderformProgram, WaitsForThePrinterAndPrintsWithoutAKey) {
  Program t;
  t.ReadyAfter(8);
  std::vector<int64_t> asked_at;
  std::string wait_screen;
  auto status = t.printer.status;
  t.printer.status = [&](int call) {
    asked_at.push_back(t.pc.ElapsedMs());
    if (call == 3) wait_screen = t.pc.RowBytes(13) + "|" + t.pc.AttrRow(13);
    return status(call);
  };
  t.pc.PushKeys("aY");
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(wait_screen,
            RowWith(24, "Please make your printer ready...") + "|" + AttrsWith(24, 33, 'C'));
  EXPECT_EQ(t.pc.KeyReads(), 2);
  EXPECT_EQ(t.printer.printed, testing::GoldenForm());
  EXPECT_EQ(t.pc.RowBytes(1), RowWith(1, "Thank-you for your order!"));
  // Calls 0 and 1 come before the wait; during it the printer is asked a few times a second,
  // and the keyboard is looked at far more often.
  ASSERT_EQ(asked_at.size(), 9u);
  for (size_t i = 3; i < asked_at.size(); ++i) {
    const int64_t gap = asked_at[i] - asked_at[i - 1];
    EXPECT_GE(gap, 100) << "question " << i;
    EXPECT_LE(gap, 500) << "question " << i;
  }
  const int64_t waited = asked_at.back() - asked_at[1];
  EXPECT_GE(t.pc.KeyPolls(), waited / 50);
}

TEST(OrderformProgram, KeysOtherThanEscDoNothingDuringTheWait) {
  Program t;
  t.ReadyAfter(12);
  t.pc.PushKeys("aY");
  t.pc.PushKeyAfterPolls(3, 'n');
  t.pc.PushKeyAfterPolls(4, 'N');
  t.pc.PushKeyAfterPolls(2, 0);  // Alt-]: 0, then 27
  t.pc.PushKey(27);
  t.pc.PushKeyAfterPolls(5, 'x');
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.KeysLeft(), 0u);
  EXPECT_EQ(t.printer.printed, testing::GoldenForm());
}

TEST(OrderformProgram, EscDuringTheWaitEndsWithCodeOneAndPrintsNothing) {
  Program t;
  t.NeverReady();
  t.pc.PushKeys("aY");
  t.pc.PushKeyAfterPolls(7, 'q');
  t.pc.PushKeyAfterPolls(3, 27);
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(t.printer.jobs_begun, 0);
  t.ExpectOnlyRows({});
  EXPECT_EQ(t.pc.AttrRow(13), std::string(80, '7'));
  EXPECT_EQ(t.pc.CursorColumn(), 1);
  EXPECT_EQ(t.pc.CursorRow(), 1);
}

TEST(OrderformProgram, AFormThatCannotBePrintedIsBrokenOffAndEndsWithCodeTwo) {
  struct Case {
    const char* name;
    int fail_write;
    bool fail_begin;
    bool fail_end;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a write midway", 20, false, false, "paper jam"},
      {"the first write", 0, false, false, "paper jam"},
      {"the job", -1, true, false, "the printer refused the job"},
      {"the end of the job", -1, false, true, "the printer went off line"},
  };
  for (const Case& c : cases) {
    Program t;
    t.printer.fail_write = c.fail_write;
    t.printer.fail_begin = c.fail_begin;
    t.printer.fail_end = c.fail_end;
    t.pc.PushKey(' ');
    const Outcome end = t.Run();
    ASSERT_TRUE(end.ended) << c.name << "\n" << t.pc.Dump();
    EXPECT_EQ(end.code, 2) << c.name;
    EXPECT_NE(end.message.find(c.error), std::string::npos) << c.name << ": " << end.message;
    EXPECT_EQ(t.printer.writes_after_failure, 0) << c.name;
    if (c.fail_write >= 0) {
      EXPECT_EQ(t.printer.writes, c.fail_write + 1) << c.name;
      EXPECT_TRUE(t.printer.cancelled) << c.name;
      EXPECT_FALSE(t.printer.ended) << c.name;
    }
    if (c.fail_begin) {
      EXPECT_EQ(t.printer.writes, 0) << c.name;
    }
    const std::string_view sorry = "Sorry!  The order form could not be printed.";
    EXPECT_EQ(t.pc.RowBytes(1), RowWith((81 - 44) / 2, sorry)) << c.name << "\n" << t.pc.Dump();
    EXPECT_EQ(t.pc.AttrRow(1), AttrsWith(18, sorry.size(), 'C')) << c.name;
    const int error_length = static_cast<int>(std::string_view(c.error).size());
    EXPECT_EQ(t.pc.RowBytes(2), RowWith((81 - error_length) / 2, c.error)) << c.name;
    t.ExpectOnlyRows({1, 2});
  }
}

TEST(OrderformProgram, WithoutColoursEveryTextIsInTheStartAttribute) {
  // 0x0F is a colour the program never asks for, so any colour that got through would show.
  for (int mode : {7, 0, 2}) {
    Program t(mode, 0x0F);
    t.ReadyAfter(4);
    std::vector<std::string> screens;
    auto snapshot = [&] {
      std::string text;
      for (int y = 1; y <= pc::kRows; ++y) {
        ASSERT_EQ(t.pc.AttrRow(y), std::string(80, 'F')) << "mode " << mode << "\n" << t.pc.Dump();
        text += t.pc.RowBytes(y);
      }
      screens.push_back(text);
    };
    auto status = t.printer.status;
    t.printer.status = [&](int call) {
      if (call == 0 || call == 3) snapshot();  // advertising screen, then the wait
      return status(call);
    };
    t.printer.on_write = [&](int write) {
      if (write == 0) snapshot();
    };
    t.pc.PushKeys("aY");
    const Outcome end = t.Run();
    ASSERT_TRUE(end.ended) << t.pc.Dump();
    EXPECT_EQ(end.code, 0);
    snapshot();
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[0].substr(3 * 80, 80), RowWith(11, kAdvertHeading));
    EXPECT_EQ(screens[0].substr(21 * 80, 80), RowWith(18, kAdvertPrompt));
    EXPECT_EQ(screens[1].substr(12 * 80, 80), RowWith(24, "Please make your printer ready..."));
    EXPECT_EQ(screens[2].substr(12 * 80, 80), RowWith(35, "Printing..."));
    EXPECT_EQ(screens[3].substr(0, 80), RowWith(1, "Thank-you for your order!"));
    EXPECT_EQ(t.printer.printed, testing::GoldenForm());
  }
}

TEST(OrderformProgram, CursorAndAttributeAreRestoredHoweverTheProgramEnds) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool ready;
    int fail_write;
    int code;
  };
  const std::vector<Case> cases = {
      {"printed", {' '}, true, -1, 0},
      {"no printer", {' ', 'n'}, false, -1, 0},
      {"gave up", {' ', 'y', 27}, false, -1, 1},
      {"not printed", {' '}, true, 3, 2},
  };
  for (int mode : {3, 7}) {
    for (const Case& c : cases) {
      Program t(mode, 0x1E);
      t.printer.fail_write = c.fail_write;
      if (!c.ready) t.NeverReady();
      for (int key : c.keys) t.pc.PushKey(key);
      t.pc.SetCursorShape(0x20, 0);  // hidden when the program starts
      const Outcome end = t.Run();
      ASSERT_TRUE(end.ended) << c.name << "\n" << t.pc.Dump();
      EXPECT_EQ(end.code, c.code) << c.name;
      EXPECT_EQ(t.pc.CursorFirstLine(), mode == 7 ? 12 : 6) << c.name << ", mode " << mode;
      EXPECT_EQ(t.pc.CursorLastLine(), mode == 7 ? 13 : 7) << c.name << ", mode " << mode;
      EXPECT_EQ(t.pc.TextAttr(), 0x1E) << c.name << ", mode " << mode;
    }
  }
}

TEST(OrderformProgram, AnExtendedKeyOnTheAdvertisingScreenIsOneKey) {
  Program t;
  t.pc.PushExtended(pc::key::kF1);
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.KeyReads(), 2);
  EXPECT_EQ(t.printer.printed, testing::GoldenForm());
}

}  // namespace
}  // namespace orderform
