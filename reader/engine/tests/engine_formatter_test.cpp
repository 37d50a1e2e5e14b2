// The text formatter and the interpreter's sorting of text lines: what a run of source lines
// leaves in the page buffer.
#include <cstdint>

#include "reader/engine/tests/engine_fixture.h"
#include "storykit/splitmix.h"

namespace yarnspin::testing {
namespace {

// Feeds source lines to the engine one at a time and checks the page they build up. Compose
// restarts the page, hands each line to HandleTextLine through SourceLine and returns the lines
// then standing in the page buffer. Story variables are not reset between calls, so a test can set
// one in a first Compose and use it in a second. The layout table runs through this path, while
// the reading and command tests call ReadSourceLine, IsCommand and their neighbours directly.
class FormatterTest : public EngineTest {
 protected:
  void SetUp() override { Open(storykit::StoryBuilder().Line("unused")); }

  // Composes the lines as one page (without showing it) and returns the page's lines.
  std::vector<std::string> Compose(const std::vector<std::string>& lines) {
    // A second Compose in the same test would otherwise go on from where the first page stopped,
    // with its width and its choices still counted.
    e().CurrentLine = 1;
    e().CurrentColumn = 0;
    e().WidestLine = 0;
    e().ChoiceLetters.Clear();
    for (const std::string& line : lines) {
      e().SourceLine = line;
      HandleTextLine(r());
    }
    // No end-of-page step runs, so a fresh line left open by the last source line comes back as an
    // empty last entry: "text" and an empty line give three page lines.
    return PageLines();
  }
};

struct Layout {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> source;
  std::vector<std::string> page;
};

// Stands above the table because kLayouts copies it while being initialised, and that happens in
// order of definition. Seventy letters, a blank, eight letters and a full stop make exactly 80
// columns, which puts the break under test at the row's end.
const std::string k70 = Repeat('a', 70);
// Leads a centred page line and takes one column: ten letters stand after (80 - 10) / 2 = 35
// columns, this byte and 34 blanks.
const std::string kCR = "\r";

// A long word without a break point is cut after 40 columns, so 100 letters give 40 and 60. At a
// break, the blank that a joint put in stays at the line's end (77 letters become 78), whereas a
// blank from inside a source line is dropped. Substitution comes before the sorting into text and
// commands, which is why a variable holding '/U' breaks the line.
const Layout kLayouts[] = {
    {"JoinWithOneBlank", {"The", "villagers"}, {"The villagers"}},
    {"JoinAfterSentenceWithTwoBlanks", {"dark forest.", "The"}, {"dark forest.  The"}},
    {"JoinAfterQuestion", {"Why?", "No"}, {"Why?  No"}},
    {"HyphenJoin", {"a well-", "known lot"}, {"a well-known lot"}},
    {"DoubleHyphenKeepsItsBlank", {"old --", "knew"}, {"old -- knew"}},
    {"SpacingInsideALineStays", {"a   b.  c", "d"}, {"a   b.  c d"}},
    {"SeventySevenThenAWord",
     {Repeat('b', 77), "villagers were"},
     {Repeat('b', 77) + " ", "villagers were"}},
    {"HundredLetterWord", {Repeat('w', 100)}, {Repeat('w', 40), Repeat('w', 60)}},
    {"BreakAfterWordEnd", {k70 + " bbbbbbbb. end"}, {k70 + " bbbbbbbb.", "end"}},
    {"NoBreakInsideDoubleDot", {k70 + " bbbbbbbb.. end"}, {k70, "bbbbbbbb.. end"}},
    {"NoBreakInsideDoubleHyphen", {k70 + " bbbbbbbb-- end"}, {k70, "bbbbbbbb-- end"}},
    {"NoBreakBeforeQuote", {k70 + " bbbbbbbb.\" end"}, {k70, "bbbbbbbb.\" end"}},
    {"NoBreakBeforeParenthesis", {k70 + " bbbbbbbb.) end"}, {k70, "bbbbbbbb.) end"}},
    {"EtcParenthesis", {k70 + " etc.) and more words"}, {k70 + " etc.)", "and more words"}},
    {"BreakAfterComma",
     {Repeat('c', 60) + " dd,eeeeeeeeeeeeeeeeeeeee"},
     {Repeat('c', 60) + " dd,", "eeeeeeeeeeeeeeeeeeeee"}},
    {"ExactlyEightyThenANewLine", {Repeat('e', 80), "next"}, {Repeat('e', 80), "next"}},
    {"OneEmptyLine", {"text", "", "more"}, {"text", "", "more"}},
    {"TwoEmptyLines", {"text", "", "", "more"}, {"text", "", "", "more"}},
    {"EmptyLineLeavesAFreshLine", {"text", ""}, {"text", "", ""}},
    {"ParagraphStart", {"text", " para"}, {"text", " para"}},
    {"SlashAloneIsFlowing", {"text", "/"}, {"text /"}},
    {"UnknownCommandOnItsOwnLine", {"text", "/X hello", "more"}, {"text", "/X hello more"}},
    {"ChoiceLineOnItsOwnLine", {"text", "[A]", "more"}, {"text", "[A] more"}},
    {"OpenBracketIsFlowing", {"text", "[A"}, {"text [A"}},
    {"CentredTen", {"/C abcdefghij"}, {kCR + Repeat(' ', 34) + "abcdefghij"}},
    {"CentredEleven", {"/c abcdefghijk"}, {kCR + Repeat(' ', 33) + "abcdefghijk"}},
    {"CentredKeepsSecondBlank", {"/C  ab"}, {kCR + Repeat(' ', 37) + " ab"}},
    {"CentredSeventyNineGetsNoBlanks", {"/C " + Repeat('z', 79)}, {Repeat('z', 79)}},
    {"CentredEmpty", {"/C"}, {kCR + Repeat(' ', 39)}},
    {"TextJoinsTheCentredLine",
     {"before", "/C Title", "after"},
     {"before", kCR + Repeat(' ', 36) + "Title after"}},
    {"RuleOfDashes", {"text", "/R -", "more"}, {"text", Repeat('-', 80), "more"}},
    {"RuleUpperCased", {"/r x"}, {Repeat('X', 80)}},
    {"RuleDropsTheRest", {"/R *abc"}, {Repeat('*', 80)}},
    {"RuleAloneIsAnEmptyLine", {"text", "/R", "more"}, {"text", "", "more"}},
    {"LineBreak", {"text", "/U new", "more"}, {"text", "new more"}},
    {"LineBreakAlone", {"text", "/U", "more"}, {"text", "", "more"}},
    {"SetShowsNothingAndJoins", {"The", "/S A Jones", "end"}, {"The end"}},
    {"SetWithLeadingBlankEndsTheLine", {"text", "/S A  Fred", "more"}, {"text", "more"}},
    {"SetThenSubstitute", {"/S A Fred", "Hello \\a."}, {"Hello Fred."}},
    {"UnsetVariableShowsItsReference", {"\\a \\A \\q"}, {"\\A \\A \\Q"}},
    {"DoubleBackslash", {"a\\\\b"}, {"a\\b"}},
    {"NonLetterReadsSlotZero", {"x\\1y"}, {"xInvalid Variable Namey"}},
    {"TrailingBackslashDropped", {"ab\\"}, {"ab"}},
    {"SubstitutedCommand", {"/S A /U", "x", "\\a y"}, {"x", "y"}},
};

class LayoutTest : public FormatterTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(LayoutTest, PageLines) {
  EXPECT_EQ(Compose(GetParam().source), GetParam().page);
}

INSTANTIATE_TEST_SUITE_P(Formatter, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FormatterTest, WidestLineCountsTrailingBlanks) {
  Compose({Repeat('b', 77), "villagers were"});
  // 77 letters and the blank of the joint, although that blank shows nothing.
  EXPECT_EQ(e().WidestLine, 78);
}

// Slots 1 to 26 stand for A to Z, so q is slot 17; a digit or a missing name falls to slot 0.
TEST_F(FormatterTest, SetStoresAtMostFortyAndNamesAreNotCaseSensitive) {
  Compose({"/s q " + Repeat('v', 50), "/S 7 seven", "/S", "/S B"});
  EXPECT_EQ(e().StoryVariables[17], Repeat('v', 40));
  EXPECT_EQ(e().StoryVariables[0], "");  // '/S 7' set it, '/S' alone emptied it
  EXPECT_EQ(e().StoryVariables[2], "");
}

TEST_F(FormatterTest, ValuesAreNotSubstitutedAgain) {
  // The story line has two backslashes before the b; substitution makes them one before the value
  // is stored. If the stored text were scanned again on use, B's value would stand between the
  // brackets.
  Compose({"/S A \\\\b", "[\\a]"});
  EXPECT_EQ(e().StoryVariables[1], "\\b");
  EXPECT_EQ(PageLines(), std::vector<std::string>{"[\\b]"});
}

TEST_F(FormatterTest, SubstitutedLineKeepsItsFirst255Characters) {
  // Set directly to the longest value '/S' stores, so that seven references grow to 280 characters
  // and pass the limit of 255.
  e().StoryVariables[1] = Repeat('v', 40);
  Compose({"/S B " + std::string("\\a\\a\\a\\a\\a\\a\\a")});  // 280 characters
  // The value was cut to 40; what reached the formatter was at most 255 characters.
  EXPECT_EQ(e().StoryVariables[2], Repeat('v', 40));
  Compose({"\\a\\a\\a\\a\\a\\a\\a"});
  const auto lines = PageLines();
  // With no blanks or punctuation in the text, no character is lost at a break, and the sum is the
  // length that got through.
  size_t total = 0;
  for (const auto& line : lines) total += line.size();
  EXPECT_EQ(total, 255u);
}

TEST_F(FormatterTest, ChoiceLetters) {
  // A choice needs '[' in the first column and its ']' right after the letter, so the unclosed
  // bracket and those behind an 'x' or a blank add nothing.
  Compose({"[b] Take the boat", "[1] One", "[A", "x[C]", " [D]", "[e]"});
  EXPECT_EQ(e().ChoiceLetters, "B1E");
}

TEST_F(FormatterTest, FiftyFirstChoiceLetterIsDropped) {
  std::vector<std::string> lines;
  // The characters run from '!' to 'S', short of the lower-case letters, so upper-casing cannot
  // change what is compared.
  for (int i = 0; i < 51; ++i)
    lines.push_back("[" + std::string(1, static_cast<char>('!' + i)) + "]");
  Compose(lines);
  ASSERT_EQ(e().ChoiceLetters.Length(), 50);
  EXPECT_EQ(e().ChoiceLetters[49], static_cast<char>('!' + 49));
}

TEST_F(FormatterTest, PageOfMoreThanFiftyLinesKeepsWritingLineFifty) {
  std::vector<std::string> lines;
  // The leading blank makes each one a paragraph start and so a page line of its own; without it
  // they would flow together.
  for (int i = 1; i <= 60; ++i) lines.push_back(" line " + std::to_string(i));
  Compose(lines);
  EXPECT_EQ(e().CurrentLine, 50);
  EXPECT_EQ(e().PageBuffer[49], " line 49");
  EXPECT_EQ(e().PageBuffer[50], " line 60");
}

TEST_F(FormatterTest, LongSourceLineKeeps255AndTheNextLineStartsAfterItsEnd) {
  f.OpenStory("LONG.YRN", storykit::StoryBuilder().Line(Repeat('q', 300)).Line("next"));
  MoveCursor(r(), {1, 0});
  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, Repeat('q', 255));
  // The first read also consumed the 45 characters beyond the limit; otherwise they would come
  // back here as a line.
  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, "next");
}

TEST_F(FormatterTest, EscInTheMiddleOfALineDropsItsText) {
  f.OpenStory("ESC.YRN", storykit::StoryBuilder().Raw("text\x1b"));
  MoveCursor(r(), {1, 0});
  // Cleared first, so that the true value below can only come from the read.
  e().PageDone = false;
  ReadSourceLine(r());
  EXPECT_EQ(e().LineTerminator, 27);
  EXPECT_TRUE(e().PageDone);
}

struct CommandCase {
  const char* line;
  bool is_command;
  // Compared only when is_command is true; the zeros are fillers.
  char letter;
  // Does not depend on is_command: StripCommand takes off two characters and at most one blank
  // after them, whatever they are, so "x/E" gives "E".
  const char* stripped;
};

TEST_F(FormatterTest, CommandHelpers) {
  const CommandCase cases[] = {
      {"/e", true, 'E', ""},
      {"//", true, '/', ""},
      {"/I A Name?", true, 'I', "A Name?"},
      {"/pX Who", true, 'P', "X Who"},
      {"/", false, 0, ""},
      {"/Q", false, 0, ""},
      {"x/E", false, 0, "E"},
      {"/E  two", true, 'E', " two"},
  };
  for (const CommandCase& c : cases) {
    // A marker that no row has as its letter; it shows that a failed match leaves CommandLetter as
    // it was.
    e().CommandLetter = '?';
    EXPECT_EQ(IsCommand(r(), c.line, "E/IP"), c.is_command) << c.line;
    EXPECT_EQ(e().CommandLetter, c.is_command ? c.letter : '?') << c.line;
    EXPECT_EQ(StripCommand(c.line), c.stripped) << c.line;
  }
  // The first character becomes CommandArg in upper case, and one blank after it is dropped if
  // there is one. An empty text gives a blank as the argument, and the rest is kept to 79
  // characters.
  EXPECT_EQ(TakeCommandArg(r(), "a Name?"), "Name?");
  EXPECT_EQ(e().CommandArg, 'A');
  EXPECT_EQ(TakeCommandArg(r(), "bc"), "c");
  EXPECT_EQ(e().CommandArg, 'B');
  EXPECT_EQ(TakeCommandArg(r(), ""), "");
  EXPECT_EQ(e().CommandArg, ' ');
  EXPECT_EQ(TakeCommandArg(r(), "x" + Repeat('y', 100)).Length(), 79);
}

// Flowing text and paragraph starts of random words and punctuation, poured line after line:
// whatever the joints and the breaks do with blanks, every other character arrives once and
// in order, and only a source line's own leading blank begins an output line.
TEST_F(FormatterTest, PouringKeepsEveryCharacterInOrder) {
  // The fixed seed repeats the same texts on each run, so a failing round can be reproduced.
  storykit::SplitMix64 rng{7};
  auto pick = [&rng](int lo, int hi) { return rng.Range(lo, hi); };
  // Five blanks keep the words short. There is no slash, square bracket or backslash, so no line
  // turns into a command, a choice or a variable reference.
  static const char kChars[] = "abcdefghijklmnop     .,?!-:;\"()";
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> source;
    std::string want;
    int paragraphs = 0;
    for (int n = pick(1, 6); n > 0; --n) {
      std::string line;
      // sizeof counts the terminating zero too, so minus 2 is the index of the last real
      // character.
      for (int i = pick(0, 200); i > 0; --i) line += kChars[pick(0, sizeof kChars - 2)];
      if (!line.empty() && line[0] == ' ') ++paragraphs;
      source.push_back(line);
      for (char ch : line) {
        if (ch != ' ') want += ch;
      }
    }
    std::string got;
    int blank_starts = 0;
    for (const std::string& line : Compose(source)) {
      // A break that carried its blank over to the next line would raise this count above the
      // paragraphs.
      if (!line.empty() && line[0] == ' ') ++blank_starts;
      for (char ch : line) {
        if (ch != ' ') got += ch;
      }
    }
    ASSERT_EQ(got, want) << "round " << round;
    ASSERT_EQ(blank_starts, paragraphs) << "round " << round;
  }
}

}  // namespace
}  // namespace yarnspin::testing
