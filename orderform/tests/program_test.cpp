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
#include "tests/support/screen_golden.h"

namespace orderform {
namespace {

using testing::FakePrinter;

// PrinterReady compares the status with kReady for equality, so a single other value is enough to
// stand for a printer that is not ready.
constexpr uint8_t kNotReady = 0x10;  // busy

// `n` must not be negative: the cast would turn -1 into the largest size_t, and the string
// constructor would throw.
std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// A row of 80 bytes with `text` starting at `column`.
std::string RowWith(int column, std::string_view text) {
  // Columns count from 1, so column 1 puts no blanks in front. The text must end by column 80, or
  // the second Blanks call gets a negative count. "Printing..." (11 bytes) at column 35 gives 34 +
  // 11 = 45 bytes, and then 35 blanks.
  std::string row = Blanks(column - 1) + std::string(text);
  return row + Blanks(80 - static_cast<int>(row.size()));
}

// The advertising screen, waiting for its key.
constexpr std::string_view kAdvertScreen = R"(
screen (cursor at column 63, row 22):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |          Here are some of the programs you'll get in your grab-bag!            |
 5 |      ═══════════════════════════════════════════════════════════════════       |
 6 |                                                                                |
 7 |        YARNSPIN: the reader for branching stories, one page at a time          |
 8 |        YRNC: the writers' tool that turns your drafts into story files         |
 9 |        The Lamp at Saltmarrow: a lighthouse mystery with seven endings         |
10 |               A guided tour of the reader, in a few short pages                |
11 |      Bookmarks that keep your place in a story from one day to the next        |
12 |        Back up a page, start over, or leave a story whenever you like          |
13 |        Stories that ask for your name and remember it to the last page         |
14 |        Choices by letter: press A, B or C and the story goes your way          |
15 |             A help screen on F1, whichever story you are reading               |
16 |        Word-wrapped, centred pages in colour or on a monochrome screen         |
17 |             Sample story sources to learn from, change and share               |
18 |           A guide for writers: labels, jumps, choices and variables            |
19 |       ORDERFORM: prints this order form on the printer you already have        |
20 |                                                                                |
21 |                                                                                |
22 |                 And much more!   Press a key to continue...                    |
attributes (7 elsewhere):
 4 |7777777777EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE777777777777|
 5 |77777755555555555555555555555555555555555555555555555555555555555555555557777777|
 8 |77777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB777777777|
10 |777777777777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB7777777777777777|
12 |77777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB7777777777|
14 |77777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB7777777777|
16 |77777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB777777777|
18 |77777777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB777777777777|
22 |77777777777777777999999999999999999999999999999999999999999999777777777777777777|
)";

// The printer question, waiting for Y, N or Esc.
constexpr std::string_view kQuestionScreen = R"(
screen (cursor at column 56, row 13):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                        Do you have a printer?  (Y/N)                           |
attributes (7 elsewhere):
13 |77777777777777777777777722222222222222222222222222222227777777777777777777777777|
)";

// Waiting for the printer.
constexpr std::string_view kWaitScreen = R"(
screen (cursor at column 57, row 13):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                       Please make your printer ready...                        |
attributes (7 elsewhere):
13 |77777777777777777777777CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC777777777777777777777777|
)";

// While the form is printed.
constexpr std::string_view kPrintingScreen = R"(
screen (cursor at column 46, row 13):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                                  Printing...                                   |
attributes (7 elsewhere):
13 |7777777777777777777777777777777777DDDDDDDDDDD77777777777777777777777777777777777|
)";

// The last screen after printing: not centred, one more line end after it.
constexpr std::string_view kThankYouScreen = R"(
screen (cursor at column 1, row 3):
 1 |Thank-you for your order!                                                       |
attributes (7 elsewhere):
 1 |AAAAAAAAAAAAAAAAAAAAAAAAA7777777777777777777777777777777777777777777777777777777|
)";

// The last screen after the answer N.
constexpr std::string_view kNoPrinterScreen = R"(
screen (cursor at column 1, row 2):
 1 |        Sorry!  We may be clever, but we can't print without a printer!         |
attributes (7 elsewhere):
 1 |77777777AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA777777777|
)";

// The defaults are what Run returns when no ProgramEnded was caught. The code -1 is none of the
// program's own exit codes (0, 1, 2), so a run that did not end cannot pass for one that did.
struct Outcome {
  bool ended = false;  // false: the program waited for a key the test did not script
  int code = -1;
  std::string message;
};

// One run of the program with its own console and printer. A test scripts keys and printer
// behaviour on the members first, calls Run once, and then inspects the same members, which keep
// the final screen, the counters and the printed bytes.
struct Program {
  // Mode 3 is a text mode that InitScreen counts as colour; modes 0, 2 and 7 switch colours off.
  // The start attribute is the one ResetScreen clears with and RestoreOnExit puts back.
  explicit Program(int mode = 3, uint8_t start_attribute = 7)
      : pc(pc::HeadlessConsole::Options{.video_mode = mode, .start_attribute = start_attribute}),
        o(pc, printer) {}

  // Main leaves by an exception on this console: Halt and FailOnScreen come out as ProgramEnded,
  // and a key read with nothing scripted as KeysExhausted. In the second case the screen stays as
  // it was at that read, which is how a test looks at a screen in the middle of the program.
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
    // The count is captured by value because the function is called long after ReadyAfter has
    // returned. Calls are numbered from 0, so ReadyAfter(2) answers busy to calls 0 and 1 and
    // ready from call 2 on.
    printer.status = [calls](int call) {
      return call < calls ? kNotReady : pc::printer_status::kReady;
    };
  }
  void NeverReady() {
    printer.status = [](int) { return kNotReady; };
  }

  // Every row blank except the ones given.
  void ExpectOnlyRows(const std::vector<int>& rows) const {
    // Rows count from 1, as in RowBytes. A row that is listed is skipped, not checked, so the
    // caller must test its content separately; an empty list demands that the whole screen is
    // blank.
    for (int y = 1; y <= pc::kRows; ++y) {
      if (std::find(rows.begin(), rows.end(), y) != rows.end()) continue;
      EXPECT_EQ(pc.RowBytes(y), Blanks(80)) << "row " << y << "\n" << pc.Dump();
    }
  }

  // The order of these members matters: `o` is constructed from the console and the printer, so
  // both must be declared before it. They are then also destroyed after it.
  pc::HeadlessConsole pc;
  FakePrinter printer;
  OrderForm o;
};

// The block has 19 lines: heading, rule, blank, 13 descriptions, two blanks and the prompt. On 25
// rows CentreBlock moves down (25 - 19) / 2 = 3 rows, so the heading is in row 4 and the prompt in
// row 22. The descriptions alternate between colours 7 and 11; the rows in colour 7 are not listed
// among the golden's attributes because 7 is its default.
TEST(OrderformProgram, AdvertisingScreenRowsColumnsAndColours) {
  Program t;
  // No key scripted: the program stops at the advertising screen's key.
  ASSERT_FALSE(t.Run().ended);
  // The cursor waits after the prompt.
  EXPECT_TRUE(testsupport::ScreenIs(t.pc, kAdvertScreen));
  // The printer is asked only once the key has been read, so it must not have been touched yet.
  EXPECT_EQ(t.printer.status_calls, 0);
}

TEST(OrderformProgram, ReadyPrinterPrintsStraightAfterTheKeyAndThanks) {
  Program t;
  // The first write is the moment to look at the printing screen: the message has been drawn by
  // then, and the thank-you screen replaces it only after the whole job.
  t.printer.on_write = [&](int write) {
    if (write == 0) {
      EXPECT_TRUE(testsupport::ScreenIs(t.pc, kPrintingScreen));
    }
  };
  t.pc.PushKey(' ');
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.KeyReads(), 1);  // no question
  EXPECT_EQ(t.printer.jobs_begun, 1);
  EXPECT_TRUE(t.printer.ended);
  // PrintForm installs an exit procedure that cancels the job and takes it out again once
  // PrintLines returns. If it stayed in place, the normal end of the program would run it and
  // cancel a form that was already printed.
  EXPECT_FALSE(t.printer.cancelled);
  EXPECT_TRUE(testing::IsGoldenForm(t.printer.printed));
  EXPECT_TRUE(testsupport::ScreenIs(t.pc, kThankYouScreen));
}

// Checks the table itself, without running the program. The CR LF of each line is not in the
// table, as PrintLines adds it, so the widths count the text alone.
TEST(OrderformProgram, TheFormHasItsFixedLinesAndWidths) {
  // Width of each of the 56 lines; 0 for a blank line.
  const std::vector<int> widths = {
      44, 65, 0,  49, 56, 0, 65, 62, 0,  68, 0,  68, 68, 63, 0,  0,  68, 31, 0,
      68, 0,  0,  14, 0,  0, 0,  68, 68, 34, 0,  0,  0,  66, 0,  68, 0,  68, 0,
      68, 0,  68, 0,  69, 0, 0,  0,  68, 68, 41, 0,  68, 68, 68, 0,  0,  1,
  };
  // An ASSERT, not an EXPECT: the loop and the fixed indexes below would read past the end of a
  // shorter table.
  ASSERT_EQ(kFormLines.size(), 56u);
  for (size_t i = 0; i < widths.size(); ++i) {
    EXPECT_EQ(static_cast<int>(kFormLines[i].size()), widths[i])
        << "line " << i + 1 << ": " << kFormLines[i];
    for (char c : kFormLines[i]) {
      // Index 55 is the last line, the form feed, which is no printable character and would fail
      // the range check. Its content is compared on its own further down.
      if (i == 55) break;
      // Plain printable ASCII only, so neither tabs nor bytes from 128 up can get into the form.
      // Such a byte fails whether char is signed (it is below the blank) or unsigned (it is above
      // the tilde).
      EXPECT_TRUE(c >= ' ' && c <= '~') << "line " << i + 1;
    }
  }
  EXPECT_EQ(kFormLines[0], "                      MAIL  YOUR  ORDER  TO:");
  EXPECT_EQ(kFormLines[3], "                 CANADIAN ORDERS MAIL CDN $15 TO:");
  EXPECT_EQ(kFormLines[6], "    INTERNATIONAL ORDERS MAIL $15 U.S. (DRAWN ON A U.S. BANK) TO:");
  EXPECT_EQ(kFormLines[32], "  If you have any comments or suggestions, please write them below");
  // These are line numbers counted from 1, hence the - 1; the other checks here use the index
  // directly.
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
  // A letter that is no answer to the question: on the advertising screen it only moves the
  // program on, and the question then finds no key left.
  t.pc.PushKey('x');
  ASSERT_FALSE(t.Run().ended);
  // The question is 31 characters with its two trailing blanks, so it starts in column (81 - 31) /
  // 2 = 25 and the cursor waits in column 56. The blanks are coloured too, which is why the
  // attribute row runs past the visible text.
  EXPECT_TRUE(testsupport::ScreenIs(t.pc, kQuestionScreen));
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
    // Call 0 follows the advertising key and call 1 the yes; both answer busy. WaitForPrinter is
    // therefore entered, but its first question, call 2, finds the printer ready before any delay.
    // After a no, only call 0 is made.
    t.ReadyAfter(2);  // not ready before the question, ready when asked after a yes
    t.pc.PushKey('a');
    for (int key : c.keys) t.pc.PushKey(key);
    const Outcome end = t.Run();
    ASSERT_TRUE(end.ended) << c.name << "\n" << t.pc.Dump();
    EXPECT_EQ(end.code, 0) << c.name;
    // No key may be left over. If ReadKeyPress did not take the code after a 0, the 89 of the
    // extended case would count as 'Y', and the rest of the keys would still be waiting after a
    // wrong yes.
    EXPECT_EQ(t.pc.KeysLeft(), 0u) << c.name;
    if (c.yes) {
      EXPECT_TRUE(testing::IsGoldenForm(t.printer.printed)) << c.name;
      EXPECT_TRUE(testsupport::ScreenIs(t.pc, kThankYouScreen)) << c.name;
    } else {
      EXPECT_EQ(t.printer.jobs_begun, 0) << c.name;
      EXPECT_TRUE(testsupport::ScreenIs(t.pc, kNoPrinterScreen)) << c.name;
    }
  }
}

// Having no printer is an ordinary end with code 0, unlike giving up during the wait. Centring is
// still on here, so the 63-character message starts in column (81 - 63) / 2 = 9.
TEST(OrderformProgram, NoPrinterScreen) {
  Program t;
  t.NeverReady();
  t.pc.PushKeys("aN");
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.code, 0);
  EXPECT_TRUE(testsupport::ScreenIs(t.pc, kNoPrinterScreen));
  EXPECT_EQ(t.printer.jobs_begun, 0);
}

TEST(OrderformProgram, WaitsForThePrinterAndPrintsWithoutAKey) {
  Program t;
  // Calls 0 to 7 answer busy and call 8 is the first ready one, which makes nine questions in all.
  t.ReadyAfter(8);
  std::vector<int64_t> asked_at;
  // The function set by ReadyAfter is copied first, because the wrapper assigned next takes its
  // place and still needs it for the answer. The wrapper holds references to these locals, which
  // live until after Run.
  auto status = t.printer.status;
  t.printer.status = [&](int call) {
    asked_at.push_back(t.pc.ElapsedMs());
    if (call == 3) {
      EXPECT_TRUE(testsupport::ScreenIs(t.pc, kWaitScreen));
    }
    return status(call);
  };
  t.pc.PushKeys("aY");
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.KeyReads(), 2);
  EXPECT_TRUE(testing::IsGoldenForm(t.printer.printed));
  EXPECT_TRUE(testsupport::ScreenIs(t.pc, kThankYouScreen));
  // Calls 0 and 1 come before the wait; during it the printer is asked a few times a second,
  // and the keyboard is looked at far more often.
  ASSERT_EQ(asked_at.size(), 9u);
  // Starts at 3 because call 2 follows call 1 without a delay: the wait asks once on entering.
  // After that, five slices of 50 ms lie between two questions, so the expected gap is 250 ms and
  // the limits leave room to tune it.
  for (size_t i = 3; i < asked_at.size(); ++i) {
    const int64_t gap = asked_at[i] - asked_at[i - 1];
    EXPECT_GE(gap, 100) << "question " << i;
    EXPECT_LE(gap, 500) << "question " << i;
  }
  const int64_t waited = asked_at.back() - asked_at[1];
  // From call 1 to call 8 there are six rounds of 250 ms, 1500 ms in all, so at least 30 looks at
  // the keyboard are required. The wait makes 37: six in each round, one before the question and
  // five after the slices, and one more before the last question.
  EXPECT_GE(t.pc.KeyPolls(), waited / 50);
}

TEST(OrderformProgram, KeysOtherThanEscDoNothingDuringTheWait) {
  Program t;
  // Call 12 is the first ready one, so the wait runs for ten full rounds of six keyboard looks.
  // The poll counts given below add up to 14, so the scripted keys all arrive while it is still
  // waiting.
  t.ReadyAfter(12);
  t.pc.PushKeys("aY");
  t.pc.PushKeyAfterPolls(3, 'n');
  t.pc.PushKeyAfterPolls(4, 'N');
  t.pc.PushKeyAfterPolls(2, 0);  // Alt-]: 0, then 27
  // Pushed without a poll count, so that it is there when ReadKeyPress makes its second read.
  // Taken as a key of its own it would be Esc, and the program would end with code 1.
  t.pc.PushKey(27);
  t.pc.PushKeyAfterPolls(5, 'x');
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(t.pc.KeysLeft(), 0u);
  EXPECT_TRUE(testing::IsGoldenForm(t.printer.printed));
}

TEST(OrderformProgram, EscDuringTheWaitEndsWithCodeOneAndPrintsNothing) {
  Program t;
  t.NeverReady();
  t.pc.PushKeys("aY");
  // A key that means nothing comes before Esc, to show that the wait goes on after it and still
  // reacts to the later one.
  t.pc.PushKeyAfterPolls(7, 'q');
  t.pc.PushKeyAfterPolls(3, 27);
  const Outcome end = t.Run();
  ASSERT_TRUE(end.ended) << t.pc.Dump();
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(t.printer.jobs_begun, 0);
  t.ExpectOnlyRows({});
  // Row 13 held the light red waiting message. Blank text alone would not show colour left behind
  // in the cells, so the attributes are checked as well.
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
    const char* error_row;  // row 2 as the screen shows it
  };
  const std::vector<Case> cases = {
      {"a write midway", 20, false, false, "paper jam",
       "                                   paper jam"},
      {"the first write", 0, false, false, "paper jam",
       "                                   paper jam"},
      {"the job", -1, true, false, "the printer refused the job",
       "                          the printer refused the job"},
      {"the end of the job", -1, false, true, "the printer went off line",
       "                           the printer went off line"},
  };
  // The four cases cover each way PrintLines can return false: at BeginJob, at the first or a
  // later Write, and at EndJob. Each leads to NotPrinted, which takes the reason from the
  // printer's Error.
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
    // Only a failed write makes PrintLines call CancelJob itself; a job that did not begin, or
    // failed at its end, returns false without it. With fail_write 20 the writes numbered 0 to 20
    // are made, 21 in all, and none after them.
    if (c.fail_write >= 0) {
      EXPECT_EQ(t.printer.writes, c.fail_write + 1) << c.name;
      EXPECT_TRUE(t.printer.cancelled) << c.name;
      EXPECT_FALSE(t.printer.ended) << c.name;
    }
    if (c.fail_begin) {
      EXPECT_EQ(t.printer.writes, 0) << c.name;
    }
    // The message in row 1 and the printer's own words centred below it, nothing else.
    std::string golden(R"(
screen:
 1 |                 Sorry!  The order form could not be printed.                   |
 2 |                                   paper jam                                    |
attributes (7 elsewhere):
 1 |77777777777777777CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC7777777777777777777|
)");
    const size_t row2 = golden.find("\n 2 |");
    // Without this check a missing row would give npos, and npos + 5 wraps round to 4, so the
    // replacement would overwrite the start of the golden.
    ASSERT_NE(row2, std::string::npos);
    // The marker is 5 characters long (line end, blank, digit, blank, bar), so the row's 80 cells
    // start at row2 + 5. RowWith pads the shorter error text to exactly 80, which keeps the
    // closing bar in its place.
    golden.replace(row2 + 5, 80, RowWith(1, c.error_row));
    EXPECT_TRUE(testsupport::ScreenIs(t.pc, golden)) << c.name;
  }
}

TEST(OrderformProgram, WithoutColoursEveryTextIsInTheStartAttribute) {
  // 0x0F is a colour the program never asks for, so any colour that got through would show.
  for (int mode : {7, 0, 2}) {
    Program t(mode, 0x0F);
    // Calls 0 to 3 answer busy and call 4 is ready, so the program passes through the question and
    // the wait, and call 3 still finds the waiting screen.
    t.ReadyAfter(4);
    // The very screens of the colour display, with every cell in the start attribute.
    auto monochrome = [](std::string_view golden) {
      const size_t from = golden.find("\n 1 |");
      const size_t to = golden.find("attributes:\n");
      std::string out = "screen:" + std::string(golden.substr(from, to - from)) + "attributes:\n";
      for (int y = 1; y <= pc::kRows; ++y) {
        out += (y < 10 ? " " : "") + std::to_string(y) + " |" + std::string(80, 'F') + "|\n";
      }
      return out;
    };
    // In the order in which the program shows them, since snapshot picks the screen by the number
    // taken so far. The printer question is not among them, and no snapshot is taken while it is
    // up.
    const std::string_view colour[] = {kAdvertScreen, kWaitScreen, kPrintingScreen,
                                       kThankYouScreen};
    std::vector<std::string> screens;
    auto snapshot = [&] {
      // The limit keeps a surplus snapshot from indexing past `colour`. It is still added to
      // `screens`, so the count checked after the run fails.
      if (screens.size() < 4) {
        EXPECT_TRUE(testsupport::ScreenIs(t.pc, monochrome(colour[screens.size()])))
            << "mode " << mode << ", screen " << screens.size();
      }
      std::string text;
      for (int y = 1; y <= pc::kRows; ++y) {
        // Inside a lambda an ASSERT returns from the lambda only, not from the test. The screen is
        // then not added, and the check for four screens stops the test before it indexes into
        // them.
        ASSERT_EQ(t.pc.AttrRow(y), std::string(80, 'F')) << "mode " << mode << "\n" << t.pc.Dump();
        text += t.pc.RowBytes(y);
      }
      screens.push_back(text);
    };
    auto status = t.printer.status;
    t.printer.status = [&](int call) {
      // At call 0 the advertising screen is still up, because the question is drawn only after
      // this call has answered busy.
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
    // The run is over here. The exit procedures set the cursor shape and the current attribute but
    // draw nothing, so the thank-you screen is still complete.
    snapshot();
    ASSERT_EQ(screens.size(), 4u);
    // The rows are joined without separators, so row r starts at (r - 1) * 80: row 4 at 3 * 80.
    // The heading has 58 characters, and (81 - 58) / 2 rounds down to column 11, leaving the odd
    // blank on the right.
    EXPECT_EQ(screens[0].substr(3 * 80, 80), RowWith(11, kAdvertHeading));
    EXPECT_EQ(screens[0].substr(21 * 80, 80), RowWith(18, kAdvertPrompt));
    EXPECT_EQ(screens[1].substr(12 * 80, 80), RowWith(24, "Please make your printer ready..."));
    EXPECT_EQ(screens[2].substr(12 * 80, 80), RowWith(35, "Printing..."));
    EXPECT_EQ(screens[3].substr(0, 80), RowWith(1, "Thank-you for your order!"));
    EXPECT_TRUE(testing::IsGoldenForm(t.printer.printed));
  }
}

// Runs all four endings in a colour and in a monochrome mode. They share one way out: InitScreen
// hooks RestoreOnExit into the exit procedures, so it runs whichever code the program ends with.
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
      // 0x1E has a background and a colour of its own, so a missing restore shows: in mode 3 the
      // thank-you line is written with (0x1E & 0x70) | 0x0A = 0x1A, and without RestoreOnExit that
      // would remain.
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
  // Two reads for one key press, the 0 and the code after it. The printer is ready by default, so
  // no question follows that could have taken the second one.
  EXPECT_EQ(t.pc.KeyReads(), 2);
  EXPECT_TRUE(testing::IsGoldenForm(t.printer.printed));
}

}  // namespace
}  // namespace orderform
