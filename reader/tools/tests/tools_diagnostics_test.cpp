// The diagnostics screen (Alt-F2) and the read count (Alt-F6).
#include <string>
#include <string_view>

#include "reader/tools/tests/tools_fixture.h"
#include "reader/tools/tools.h"

namespace yarnspin::testing {
namespace {

// Runs the two screens against a scripted keyboard and compares the whole 25-row display
// afterwards, or at the very moment a prompt waits. Each test opens the story, plants a choice
// history and its pointers straight in the engine, queues keys and then calls the screen function.
// A test that wants the display as it stands at a prompt queues one key too few: the read that
// finds none throws, and the screen stays as it was. Tests that run to the end also check the keys
// left over, the special key flag and the story cursor, which has to return to the current history
// entry.
class DiagnosticsTest : public ToolsTest {};

// A history of one entry is the smallest listing there is: it fits the first screen, so a single
// closing prompt is answered and the function returns.
TEST_F(DiagnosticsTest, JustAfterOpeningTheListingHoldsTheStartingPoint) {
  Open();
  // Moves the cursor away from entry 1, which is 1/0, so that the position check at the end can
  // tell a cursor that was put back from one that was never touched.
  MoveCursor(r, {1, 9});
  PressLater(' ');
  DiagnosticsScreen(r);
  // The listing reads index, then record/offset: entry 1 at record 1, offset 0 gives "1" between
  // the bars and 1/0 after the arrow. After the answered prompt a one-screen listing stays in rows
  // 3 to 7, while the heading in row 2 is gone and row 1 holds the help bar again.
  ExpectScreen(R"(
screen (cursor at column 1, row 1):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |─────────────────────────────────                                               |
 4 |                                                                                |
 5 |MaxChoicesPtr = 1   ChoicesPtr = 1                                              |
 6 |                                                                                |
 7 |═1═> 1/0                                                                        |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
  // The space bar is an ordinary answer to the prompt, so no hot key may be left for the caller to
  // act on.
  EXPECT_FALSE(r.console.SpecialKey);
  // An empty queue proves that the prompt did wait and took the key; a screen that returned
  // without asking would leave one.
  EXPECT_EQ(pc.KeysLeft(), 0u);
  // The cursor went from 1/9 back to entry 1, the one ChoicesPtr names.
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

// Separates the two pointers: the listing has to run to MaxChoicesPtr, while the cursor returns to
// the entry at ChoicesPtr. With both at the same value, as in the test before, a mix-up of the two
// would go unnoticed.
TEST_F(DiagnosticsTest, AfterBackingUpTheAbandonedEntriesAreStillListed) {
  Open();
  // The history counts from 1 and entry 1 is already there after opening, so the added choices
  // start at index 2.
  r.engine.ChoiceHistory[2] = {1, 17};
  r.engine.ChoiceHistory[3] = {2, 200};
  r.engine.ChoicesPtr = 3;
  r.engine.MaxChoicesPtr = 3;
  // Backing up lowers ChoicesPtr from 3 to 2 and leaves MaxChoicesPtr at 3, so entry 3 lies beyond
  // the current one but is still stored.
  BackUp(r);
  // Offset 30 belongs to none of the three entries, so ending at 1/17 can only come from entry 2.
  MoveCursor(r, {1, 30});
  PressLater(' ');
  DiagnosticsScreen(r);
  // Row 7 shows entry 3 as 2/200 although ChoicesPtr is 2. A loop bounded by ChoicesPtr would stop
  // after 1/17.
  ExpectScreen(R"(
screen (cursor at column 1, row 1):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |─────────────────────────────────                                               |
 4 |                                                                                |
 5 |MaxChoicesPtr = 3   ChoicesPtr = 2                                              |
 6 |                                                                                |
 7 |═1═> 1/0   ═2═> 1/17   ═3═> 2/200                                               |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
  // Entry 2 is the current one after backing up; 2/200 here would mean that the cursor followed
  // MaxChoicesPtr.
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 17}));
  // Showing the listing must not move the reader within the history.
  EXPECT_EQ(r.engine.ChoicesPtr, 2);
}

// A long history whose entries are all 15 characters wide, so that five of them fill a row
// (columns 1 to 75) before the listing ends the row: 85 entries on the first screen (rows 7 to
// 23), 115 on each continuation screen (rows 1 to 23).
class LongListingTest : public ToolsTest {
 protected:
  // Gives entry i a position whose printed form has the same width for every i up to 899. The row
  // and screen totals in these tests rest on that width, so a changed formula or a changed entry
  // layout shifts every expected screen.
  static StoryPointer EntryAt(int i) {
    // The record gets one digit fewer each time the index gets one more, so the two together make
    // six digits: 9 gives 10009, 10 gives 1010, 99 gives 1099 and 100 gives 200. With three bar
    // and arrow characters, the space, the slash, one offset digit and three trailing blanks that
    // is 15 columns.
    const int record = i < 10 ? 10000 + i : i < 100 ? 1000 + i : 100 + i;
    // The remainder keeps the offset to one digit, and it makes the offset 0 for each multiple of
    // ten.
    return {static_cast<int16_t>(record), static_cast<uint8_t>(i % 10)};
  }
  // Fills entries 1 to max, writing over the starting point that opening stored in entry 1. The
  // value of max must be at least 10, because entry 10 becomes the current one, and the history
  // must have room for it.
  void SetUpHistory(int max) {
    Open();
    for (int i = 1; i <= max; ++i) r.engine.ChoiceHistory[i] = EntryAt(i);
    r.engine.MaxChoicesPtr = static_cast<int16_t>(max);
    // Entry 10 has offset 0, so putting the cursor back there reads nothing.
    r.engine.ChoicesPtr = 10;
  }
};

// With 210 entries the listing takes three screens: 85 entries, then 115, then the last 10. No key
// is queued here, so the run stops at the first of the three prompts.
TEST_F(LongListingTest, TheFirstScreenPausesOnceRow23IsFull) {
  SetUpHistory(210);
  // The exception leaves DiagnosticsScreen at its first wait, before anything is cleared or put
  // back, so the comparison sees what a user would see while the prompt is up.
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  // Rows 7 to 23 are 17 rows of five entries, which ends at entry 85. Row 24 stays empty between
  // the listing and the prompt. This is also where the heading in row 2 can be seen, since it is
  // gone once the screen has been answered.
  ExpectScreen(R"(
screen (cursor at column 59, row 25):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |Amazing Secret Diagnostics Screen                                               |
 3 |─────────────────────────────────                                               |
 4 |                                                                                |
 5 |MaxChoicesPtr = 210   ChoicesPtr = 10                                           |
 6 |                                                                                |
 7 |═1═> 10001/1   ═2═> 10002/2   ═3═> 10003/3   ═4═> 10004/4   ═5═> 10005/5        |
 8 |═6═> 10006/6   ═7═> 10007/7   ═8═> 10008/8   ═9═> 10009/9   ═10═> 1010/0        |
 9 |═11═> 1011/1   ═12═> 1012/2   ═13═> 1013/3   ═14═> 1014/4   ═15═> 1015/5        |
10 |═16═> 1016/6   ═17═> 1017/7   ═18═> 1018/8   ═19═> 1019/9   ═20═> 1020/0        |
11 |═21═> 1021/1   ═22═> 1022/2   ═23═> 1023/3   ═24═> 1024/4   ═25═> 1025/5        |
12 |═26═> 1026/6   ═27═> 1027/7   ═28═> 1028/8   ═29═> 1029/9   ═30═> 1030/0        |
13 |═31═> 1031/1   ═32═> 1032/2   ═33═> 1033/3   ═34═> 1034/4   ═35═> 1035/5        |
14 |═36═> 1036/6   ═37═> 1037/7   ═38═> 1038/8   ═39═> 1039/9   ═40═> 1040/0        |
15 |═41═> 1041/1   ═42═> 1042/2   ═43═> 1043/3   ═44═> 1044/4   ═45═> 1045/5        |
16 |═46═> 1046/6   ═47═> 1047/7   ═48═> 1048/8   ═49═> 1049/9   ═50═> 1050/0        |
17 |═51═> 1051/1   ═52═> 1052/2   ═53═> 1053/3   ═54═> 1054/4   ═55═> 1055/5        |
18 |═56═> 1056/6   ═57═> 1057/7   ═58═> 1058/8   ═59═> 1059/9   ═60═> 1060/0        |
19 |═61═> 1061/1   ═62═> 1062/2   ═63═> 1063/3   ═64═> 1064/4   ═65═> 1065/5        |
20 |═66═> 1066/6   ═67═> 1067/7   ═68═> 1068/8   ═69═> 1069/9   ═70═> 1070/0        |
21 |═71═> 1071/1   ═72═> 1072/2   ═73═> 1073/3   ═74═> 1074/4   ═75═> 1075/5        |
22 |═76═> 1076/6   ═77═> 1077/7   ═78═> 1078/8   ═79═> 1079/9   ═80═> 1080/0        |
23 |═81═> 1081/1   ═82═> 1082/2   ═83═> 1083/3   ═84═> 1084/4   ═85═> 1085/5        |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
}

// One key answers the first pause and the second pause finds none, so the display is caught with
// entries 86 to 200 on it.
TEST_F(LongListingTest, AContinuationScreenStartsOnRow1OverTheHelpBar) {
  SetUpHistory(210);
  PressLater(' ');
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  // Entry 86 must be the first one here: 85 would mean that the entry at the pause was repeated,
  // 87 that it was lost. Rows 1 to 23 hold 23 times 5, or 115 entries, so the screen ends at 200.
  // The attributes of row 1 change up to column 75, which shows that the trailing blanks of the
  // fifth entry are written too.
  ExpectScreen(R"(
screen (cursor at column 59, row 25):
 1 |═86═> 1086/6   ═87═> 1087/7   ═88═> 1088/8   ═89═> 1089/9   ═90═> 1090/0   ░░▒▒▓|
 2 |═91═> 1091/1   ═92═> 1092/2   ═93═> 1093/3   ═94═> 1094/4   ═95═> 1095/5        |
 3 |═96═> 1096/6   ═97═> 1097/7   ═98═> 1098/8   ═99═> 1099/9   ═100═> 200/0        |
 4 |═101═> 201/1   ═102═> 202/2   ═103═> 203/3   ═104═> 204/4   ═105═> 205/5        |
 5 |═106═> 206/6   ═107═> 207/7   ═108═> 208/8   ═109═> 209/9   ═110═> 210/0        |
 6 |═111═> 211/1   ═112═> 212/2   ═113═> 213/3   ═114═> 214/4   ═115═> 215/5        |
 7 |═116═> 216/6   ═117═> 217/7   ═118═> 218/8   ═119═> 219/9   ═120═> 220/0        |
 8 |═121═> 221/1   ═122═> 222/2   ═123═> 223/3   ═124═> 224/4   ═125═> 225/5        |
 9 |═126═> 226/6   ═127═> 227/7   ═128═> 228/8   ═129═> 229/9   ═130═> 230/0        |
10 |═131═> 231/1   ═132═> 232/2   ═133═> 233/3   ═134═> 234/4   ═135═> 235/5        |
11 |═136═> 236/6   ═137═> 237/7   ═138═> 238/8   ═139═> 239/9   ═140═> 240/0        |
12 |═141═> 241/1   ═142═> 242/2   ═143═> 243/3   ═144═> 244/4   ═145═> 245/5        |
13 |═146═> 246/6   ═147═> 247/7   ═148═> 248/8   ═149═> 249/9   ═150═> 250/0        |
14 |═151═> 251/1   ═152═> 252/2   ═153═> 253/3   ═154═> 254/4   ═155═> 255/5        |
15 |═156═> 256/6   ═157═> 257/7   ═158═> 258/8   ═159═> 259/9   ═160═> 260/0        |
16 |═161═> 261/1   ═162═> 262/2   ═163═> 263/3   ═164═> 264/4   ═165═> 265/5        |
17 |═166═> 266/6   ═167═> 267/7   ═168═> 268/8   ═169═> 269/9   ═170═> 270/0        |
18 |═171═> 271/1   ═172═> 272/2   ═173═> 273/3   ═174═> 274/4   ═175═> 275/5        |
19 |═176═> 276/6   ═177═> 277/7   ═178═> 278/8   ═179═> 279/9   ═180═> 280/0        |
20 |═181═> 281/1   ═182═> 282/2   ═183═> 283/3   ═184═> 284/4   ═185═> 285/5        |
21 |═186═> 286/6   ═187═> 287/7   ═188═> 288/8   ═189═> 289/9   ═190═> 290/0        |
22 |═191═> 291/1   ═192═> 292/2   ═193═> 293/3   ═194═> 294/4   ═195═> 295/5        |
23 |═196═> 296/6   ═197═> 297/7   ═198═> 298/8   ═199═> 299/9   ═200═> 300/0        |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |777777777777777777777777777777777777777777777777777777777777777777777777777RRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
  // The end of the help bar is still there beyond the entries.
  EXPECT_EQ(pc.AttrRow(1).substr(75), "RRRRR");
}

// Two keys answer the pauses after entries 85 and 200, and the third wait is the one that closes
// the listing.
TEST_F(LongListingTest, TheLastScreenEndsWithItsOwnPrompt) {
  SetUpHistory(210);
  PressLater(' ');
  PressLater(' ');
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  // The ten entries left fill rows 1 and 2. Rows 3 to 23 must be empty, which shows that the
  // entries of the screen before were cleared and not merely written over.
  ExpectScreen(R"(
screen (cursor at column 59, row 25):
 1 |═201═> 301/1   ═202═> 302/2   ═203═> 303/3   ═204═> 304/4   ═205═> 305/5   ░░▒▒▓|
 2 |═206═> 306/6   ═207═> 307/7   ═208═> 308/8   ═209═> 309/9   ═210═> 310/0        |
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
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |777777777777777777777777777777777777777777777777777777777777777777777777777RRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
}

// The complete run through all three screens: one key for each pause and one for the closing
// prompt, with a normal return and no exception.
TEST_F(LongListingTest, ThreePromptsAnsweredEndTheListing) {
  SetUpHistory(210);
  PressLater(' ');
  PressLater(' ');
  PressLater(' ');
  DiagnosticsScreen(r);
  EXPECT_FALSE(r.console.SpecialKey);
  // Three keys for three prompts: one left over would mean a prompt was missing, and one prompt
  // too many would have thrown.
  EXPECT_EQ(pc.KeysLeft(), 0u);
  // Entry 10 is 1010/0, the current entry set up for this history, not the last one listed.
  EXPECT_EQ(r.engine.Cursor.position, EntryAt(10));
  // The heading and the continuation screens wrote over rows 1 and 2, which no page clears:
  // the help bar and the empty row are back, so nothing of the listing stays on the pages.
  ExpectScreen(R"(
screen (cursor at column 1, row 1):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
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
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
}

// The hot key arrives at the second pause, after entry 200, with ten entries still to come. A
// further prompt would find the queue empty and throw, so the plain return is itself part of the
// check.
TEST_F(LongListingTest, AHotKeyAtAPauseEndsTheListingWithoutAFurtherPrompt) {
  SetUpHistory(210);
  PressLater(' ');
  PressExtendedLater(pc::key::kEnd);
  DiagnosticsScreen(r);
  // The flag and the code stay set after the return, so that the caller can carry out the hot key.
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, pc::key::kEnd);
  EXPECT_EQ(pc.KeysLeft(), 0u);
  // Leaving early puts the cursor back just as a listing read to its end does.
  EXPECT_EQ(r.engine.Cursor.position, EntryAt(10));
  // The pause was followed by its clearing; nothing was listed or asked after it.
  ExpectScreen(R"(
screen (cursor at column 1, row 1):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)");
}

// The entries of the last continuation screen fill exactly its first three rows and leave the
// cursor on row 4: the closing prompt still waits, so that screen is seen.
TEST_F(LongListingTest, AListingEndingOnRow4StillWaitsAtItsClosingPrompt) {
  // 85 entries fill the first screen and the other 15 make three full rows. The row break after
  // entry 100 has already moved the cursor down when the listing ends.
  SetUpHistory(100);
  PressLater(' ');
  // The one queued key is spent on the pause after entry 85. If the closing prompt were left out,
  // the function would return and this expectation would fail.
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  ExpectScreen(R"(
screen (cursor at column 59, row 25):
 1 |═86═> 1086/6   ═87═> 1087/7   ═88═> 1088/8   ═89═> 1089/9   ═90═> 1090/0   ░░▒▒▓|
 2 |═91═> 1091/1   ═92═> 1092/2   ═93═> 1093/3   ═94═> 1094/4   ═95═> 1095/5        |
 3 |═96═> 1096/6   ═97═> 1097/7   ═98═> 1098/8   ═99═> 1099/9   ═100═> 200/0        |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |777777777777777777777777777777777777777777777777777777777777777777777777777RRRRR|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)");
}

// Covers the other screen, which shows one line and takes one key, with no paging.
class ReadCountTest : public ToolsTest {};

// Runs the screen at 1 and at the largest 16-bit count. The wording stays "1 times", with no
// singular form, and the number is printed without padding.
TEST_F(ReadCountTest, ShowsTheCountInOneWording) {
  struct Case {
    int16_t count;
    std::string_view message;
    // First column of the centred message, which is (80 - length) / 2 rounded down: 33 characters
    // give 23, and 37 characters give 21.
    int column;
  };
  for (const Case& c : {Case{1, "This story has been read 1 times.", 23},
                        Case{32767, "This story has been read 32767 times.", 21}}) {
    SCOPED_TRACE(c.count);
    // Opening again for each count keeps the second pass from starting on the screen and history
    // left by the first.
    Open();
    r.control.ReadCount = c.count;
    r.engine.ChoiceHistory[2] = {1, 5};
    r.engine.ChoicesPtr = 2;
    r.engine.MaxChoicesPtr = 2;
    // Offset 12 differs from the 5 of entry 2, so the final position shows that the cursor was put
    // back.
    MoveCursor(r, {1, 12});
    // Taken before the call, so that the rows the read count must leave alone are compared with
    // what was really there.
    const ExpectedScreen before = Now();
    pc.PushKey('q');  // any key continues
    ReadCountScreen(r);
    // Builds the expected display from the earlier one. The clearing has to come first, since the
    // two texts lie in the cleared rows 3 to 25. The prompt has 27 characters with its trailing
    // blank, which puts it at column 26 by the same centring.
    ExpectScreen(ExpectedScreen(before)
                     .Clear(3, 25)
                     .Put(c.column, 12, c.message, kBright)
                     .Put(26, 14, "Press spacebar to continue ", kBright));
    EXPECT_EQ(pc.KeysLeft(), 0u);
    EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 5}));
    EXPECT_FALSE(r.console.SpecialKey);
  }
}

// An extended key comes as two reads, a zero and then its code. This screen makes a single read,
// so the code stays in the queue, unlike at the diagnostics prompt, which takes the key whole and
// reports it as a hot key.
TEST_F(ReadCountTest, AnExtendedKeyLeavesItsCodeForTheNextRead) {
  Open();
  r.control.ReadCount = 3;
  pc.PushExtended(pc::key::kHome);
  ReadCountScreen(r);
  // The zero alone counts as the key that continues, so no hot key is reported.
  EXPECT_FALSE(r.console.SpecialKey);
  // Stops the test here if nothing is left, since the read on the next line would then throw
  // instead of giving a clear failure.
  ASSERT_EQ(pc.KeysLeft(), 1u);
  EXPECT_EQ(pc.ReadKey(), pc::key::kHome);
  // No choices were added, so the current entry is still the starting point.
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

}  // namespace
}  // namespace yarnspin::testing
