// Compiling .spin sources: what each construct writes, byte for byte, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "storykit/builder.h"
#include "storykit/source.h"

namespace storykit {
namespace {

std::string Compile(std::string_view source) {
  const CompiledSource c = CompileSource(source);
  std::string findings;
  for (const auto& f : c.findings) {
    findings += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + "\n";
  }
  EXPECT_TRUE(c.ok()) << findings;
  return c.file;
}

TEST(StorykitSource, ChoiceTargetsMakeTheBlockAfterTheLastChoiceLine) {
  // The targets come off the lines, the block follows the last choice line, text and empty
  // lines between choice lines stay, and the empty lines after the block are layout.
  const std::string source =
      "@:forest\n"
      " The forest is dark.\n"
      "\n"
      "[A] Go north -> north\n"
      " (a path)\n"
      "\n"
      "[b] Go south   ->   south  \n"
      "\n"
      "\n"
      "@label north\n"
      "/E\n"
      "\n"
      "@:south\n"
      "/e\n";
  const std::string expected = StoryBuilder()
                                   .Label("forest")
                                   .Line(" The forest is dark.")
                                   .Line("")
                                   .Line("[A] Go north")
                                   .Line(" (a path)")
                                   .Line("")
                                   .Line("[b] Go south")
                                   .Choices({"north", "south"})
                                   .Label("north")
                                   .Line("/E")
                                   .Label("south")
                                   .Line("/e")
                                   .BuildString();
  EXPECT_EQ(Compile(source), expected);
}

TEST(StorykitSource, ExplicitBlocksEscapesAndComments) {
  const std::string source =
      "@# a comment is not written\n"
      "[A] One\n"
      "[B] Two -> three words\n"
      "@|[C] Three -> c\n"
      "@choices a b c\n"
      "\n"
      "@|\n"
      "@@home\n"
      "@:a\n"
      "@goto 2:17\n"
      "@:b\n"
      "@block 3 a\n"
      "@:c\n"
      "@raw 41 42\"C D\" 0d1B\n"
      "@pointer c 300:255\n";
  const std::string expected = StoryBuilder()
                                   .Line("[A] One")
                                   .Line("[B] Two -> three words")
                                   .Line("[C] Three -> c")
                                   .Choices({"a", "b", "c"})
                                   .Line("")
                                   .Line("@home")
                                   .Label("a")
                                   .Raw(std::string("\x1b\x00", 2))
                                   .Pointer(0, 2, 17)
                                   .Label("b")
                                   .Raw("\x1b\x03")
                                   .PointerTo("a")
                                   .Label("c")
                                   .Raw("ABC D\r\x1b")
                                   .PointerTo("c")
                                   .Pointer(1, 44, 255)
                                   .BuildString();
  EXPECT_EQ(Compile(source), expected);
}

TEST(StorykitSource, CodePage437AndLineEnds) {
  // UTF-8 in, code page 437 out; CR LF line ends and a byte-order mark are accepted.
  const std::string source =
      "\xEF\xBB\xBF"
      "caf\xC3\xA9 \xE2\x98\xBA\r\n\xE2\x97\x99\xC2\xA0\r\n";
  const std::string expected =
      StoryBuilder().Line("caf\x82 \x01").Line("\x0A\xFF").Line("/E").BuildString();
  EXPECT_EQ(Compile(source), expected);
}

TEST(StorykitSource, ACharacterOtherThanPrintableAsciiIsFoundWhereverItStands) {
  // Lines are scanned eight bytes at a time: a character at any place of that stride, and
  // at a line's end with and without its line end, is converted or reported all the same.
  for (size_t k = 0; k < 20; ++k) {
    const std::string before(k, 'a'), after(k % 9, 'b');
    EXPECT_EQ(Compile(before + "\xC3\xA9" + after + "\r\n/E\n"),
              StoryBuilder().Line(before + "\x82" + after).Line("/E").BuildString())
        << k;
    // (The last record's filling ends the story with THE END.)
    EXPECT_EQ(Compile("/E\n" + before + "\xC3\xA9"),
              StoryBuilder().Line("/E").Line(before + "\x82").Line("/E").BuildString())
        << k;
    for (const char* c : {"\x7F", "\x1F", "\x01"}) {
      const CompiledSource out = CompileSource("/E\n" + before + c + after + "\n");
      ASSERT_EQ(out.findings.size(), 1u) << k;
      EXPECT_EQ(out.findings[0].code, "control-character");
      EXPECT_EQ(out.findings[0].line, 2);
      EXPECT_EQ(out.findings[0].column, static_cast<int>(k) + 1);
    }
  }
}

TEST(StorykitSource, LabelsThatDifferOnlyAfterTheirSeventhCharacterStayApart) {
  // Many names of one length that share their first seven characters (and enough of them
  // that the table of names grows several times), each page jumping to the one before.
  std::string source = "@:chapter_000\n/E\n";
  StoryBuilder expected;
  expected.Label("chapter_000").Line("/E");
  for (int i = 1; i < 1500; ++i) {
    std::string name = std::to_string(i);
    name = "chapter_" + std::string(3 - std::min<size_t>(3, name.size()), '0') + name;
    std::string before = std::to_string(i - 1);
    before = "chapter_" + std::string(3 - std::min<size_t>(3, before.size()), '0') + before;
    source += "@:" + name + "\n" + name + "\n@goto " + before + "\n";
    expected.Label(name).Line(name).Jump(before);
  }
  EXPECT_EQ(Compile(source), expected.BuildString());
}

TEST(StorykitSource, AStoryThatEndsWithoutTheEndGetsItInTheLastRecord) {
  // The last record is filled with line ends, which the reader reads as empty lines: without
  // a /E before them they would scroll the last page away before THE END.
  EXPECT_EQ(Compile("Hello.\n"), StoryBuilder().Line("Hello.").Line("/E").BuildString());
  EXPECT_EQ(Compile("Hello.\n/e\n"), StoryBuilder().Line("Hello.").Line("/e").BuildString());
  // A /E line after a branch block is the story's last line (the block's pointer bytes are
  // no line end).
  EXPECT_EQ(Compile("@goto x\n@:x\n/E\n"),
            StoryBuilder().Jump("x").Label("x").Line("/E").BuildString());
  EXPECT_EQ(Compile("[A] a -> x\n@:x\n/E\n"),
            StoryBuilder().Line("[A] a").Choices({"x"}).Label("x").Line("/E").BuildString());
  // A story that ends with a pause gets its THE END on a page of its own.
  EXPECT_EQ(Compile("Hi.\n//\n"), StoryBuilder().Line("Hi.").Line("//").Line("/E").BuildString());
  // No room for it: two line ends are two empty lines, and the text's end is THE END.
  const std::string line(253, 'x');
  EXPECT_EQ(Compile(line + "\n"), StoryBuilder().Line(line).BuildString());
  // Text that does not end with a line, a branch block at the end, a full record: as they are.
  EXPECT_EQ(Compile("@raw \"abc\"\n"), StoryBuilder().Raw("abc").BuildString());
  EXPECT_EQ(Compile("Go.\n@goto 9:0\n"),
            StoryBuilder().Line("Go.").Raw(std::string("\x1b\0\0\x09\0", 5)).BuildString());
  EXPECT_EQ(Compile(std::string(255, 'y') + "\n").size(), 512u);
  // Bytes that the reader reads otherwise than they were written: the last line is the one
  // it finds. Raw bytes that end a line after /E; pointer bytes 00 0D 0D, which are two
  // lines; a block whose count calls for one pointer of two, the second read as text.
  EXPECT_EQ(Compile("/E\n@raw \"x\" 0D\n"),
            StoryBuilder().Line("/E").Line("x").Line("/E").BuildString());
  EXPECT_EQ(Compile("/E\n@pointer 13:13\n"),
            StoryBuilder().Line("/E").Raw(std::string("\0\r\r", 3)).Line("/E").BuildString());
  EXPECT_EQ(Compile("@block 1 1:0 1:0\n/E\n"), StoryBuilder()
                                                   .Raw(std::string("\x1b\x01\0\x01\0\0\x01\0", 8))
                                                   .Line("/E")
                                                   .Line("/E")
                                                   .BuildString());
}

TEST(StorykitSource, HeaderTailAndNoHeader) {
  const std::string file =
      Compile("@title The Lamp\n@header 0 \"LH\" 01\n@readcount 513\n/E\n@tail 00 ff\n");
  StoryBuilder b;
  b.HeaderBytes(17, "The Lamp").HeaderBytes(0, "LH\x01").ReadCount(513).Line("/E");
  b.Tail(std::string("\x00\xff", 2));
  EXPECT_EQ(file, b.BuildString());
  // The language stands after the title's NUL, whichever of the two comes first.
  StoryBuilder both;
  both.HeaderBytes(17, "The Lamp").HeaderBytes(26, "pt-BR").Line("/E");
  EXPECT_EQ(Compile("@title The Lamp\n@language pt-BR\n/E\n"), both.BuildString());
  EXPECT_EQ(Compile("@language pt-BR\n@title The Lamp\n/E\n"), both.BuildString());
  EXPECT_EQ(Compile("@language de\n/E\n"),
            StoryBuilder().HeaderBytes(18, "de").Line("/E").BuildString());
  EXPECT_EQ(Compile("@noheader\n@tail \"abc\"\n"), "abc");
  EXPECT_EQ(Compile("@noheader\n"), "");
}

TEST(StorykitSource, OriginsNameTheSourceLineOfEveryStoryLine) {
  CompileOptions options;
  options.record_origins = true;
  const CompiledSource c = CompileSource("@# x\nfirst\n\nsecond\n[A] a -> a\n@:a\n/E\n", options);
  ASSERT_TRUE(c.ok());
  // "first\r" at 0 (line 2), "\r" at 6 (line 3), "second\r" at 7 (line 4), "[A] a\r" at 14
  // (line 5), the block at 20 (line 5 as well), "/E\r" at 25 (line 7).
  std::vector<std::pair<int64_t, int>> got;
  for (const auto& o : c.origins) got.push_back({o.text_index, o.line});
  const std::vector<std::pair<int64_t, int>> want = {{0, 2}, {6, 3}, {7, 4}, {14, 5}, {25, 7}};
  EXPECT_EQ(got, want);
}

// One finding of a source: its level, place, code and the words that matter in its message
// and its fix.
struct FindingCase {
  const char* name;
  std::string source;
  Level level;
  int line, column;
  const char* code;
  const char* says;
  const char* fix = "";
};

class StorykitSourceFindings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(StorykitSourceFindings, LevelPlaceMessageAndFix) {
  const FindingCase& c = GetParam();
  const CompiledSource out = CompileSource(c.source, {}, "s.spin");
  ASSERT_EQ(out.findings.size(), 1u)
      << "one finding, no second one caused by the first: " << out.findings.back().message;
  const Finding& f = out.findings.front();
  EXPECT_EQ(f.level, c.level) << f.message;
  EXPECT_EQ(f.file, "s.spin");
  EXPECT_EQ(f.line, c.line) << f.message;
  EXPECT_EQ(f.column, c.column) << f.message;
  EXPECT_EQ(f.code, c.code) << f.message;
  EXPECT_NE(f.message.find(c.says), std::string::npos) << f.message;
  EXPECT_NE(f.fix.find(c.fix), std::string::npos) << f.fix;
  // An error writes nothing; a warning writes the story.
  EXPECT_EQ(out.ok(), c.level == Level::kWarning);
  EXPECT_EQ(out.file.empty(), c.level == Level::kError);
}

constexpr Level kE = Level::kError;
constexpr Level kW = Level::kWarning;

const FindingCase kFindings[] = {
    {"undefined", "[A] Go -> nowhere\n", kE, 1, 11, "undefined-label", "undefined label 'nowhere'",
     "define it with '@:nowhere'"},
    // The column counts characters, not bytes: 'é' is one.
    {"undefined after a letter of two bytes", "/E\n[A] Caf\xC3\xA9 -> nowhere\n", kE, 2, 13,
     "undefined-label", "undefined label 'nowhere'"},
    {"misspelt", "@:north\n/E\n@goto nrth\n", kE, 3, 7, "undefined-label", "'nrth'",
     "did you mean 'north'?"},
    {"duplicate", "@:a\n/E\n@label a\n/E\n", kE, 3, 8, "duplicate-label",
     "already defined at line 1"},
    {"no cp437", "Price: 5 \xE2\x82\xAC and \xF0\x9F\x98\x80\n", kE, 1, 10, "no-cp437",
     "'\xE2\x82\xAC' (U+20AC) and '\xF0\x9F\x98\x80' (U+1F600) have no form",
     "write 'EUR' for '\xE2\x82\xAC'; take out '\xF0\x9F\x98\x80'"},
    // Five typographic characters on one line: one finding, and the replacements written.
    {"curly quotes and dashes",
     "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x94 she said \xE2\x80\x98so\xE2\x80\x99\n/E\n", kW, 1, 1,
     "no-cp437", "'\xE2\x80\x9C' (U+201C), '\xE2\x80\x9D' (U+201D), '\xE2\x80\x94' (U+2014)",
     "write '\"' for '\xE2\x80\x9C', '\"' for '\xE2\x80\x9D', '--' for '\xE2\x80\x94', "
     "''' for '\xE2\x80\x98' and ''' for '\xE2\x80\x99'"},
    {"carriage return", "abc\rdef\n", kE, 1, 4, "carriage-return", "carriage return"},
    {"escape", "a\x1b b\n", kE, 1, 2, "escape", "escape character"},
    {"note glyph is CR", "la \xE2\x99\xAA\n", kE, 1, 4, "line-end-glyph", "byte 13"},
    {"arrow glyph is ESC", "\xE2\x86\x90 back\n", kE, 1, 1, "branch-glyph", "byte 27"},
    {"tab", "a\tb\n", kE, 1, 2, "tab", "tab", "write blanks"},
    // A tab after the arrow is one fault, not a second one about the target.
    {"tab after arrow", "[A] Go ->\tnorth\n@:north\n/E\n", kE, 1, 10, "tab", "tab"},
    {"not utf-8", "ok\n\xFF\n", kE, 2, 1, "not-utf8", "not UTF-8", "save the source as UTF-8"},
    {"cr line ends", "one\rtwo\r/E\r", kE, 0, 0, "cr-line-ends", "carriage return alone"},
    {"long line", std::string(256, 'x') + "\n", kE, 1, 256, "line-too-long", "256 characters"},
    {"long line escaped", "@|" + std::string(300, 'x') + "\n", kE, 1, 258, "line-too-long",
     "300 characters"},
    {"choice without target after one with", "[A] a -> x\n[B] b\n@:x\n/E\n", kE, 2, 1,
     "choice-without-target", "has no target", "add ' -> label'"},
    {"choice without target before one with", "[A] a\n[B] b -> x\n@:x\n/E\n", kE, 1, 1,
     "choice-without-target", "has no target"},
    {"verbatim choice among targets", "[A] a -> x\n@|[B] b\n@:x\n/E\n", kE, 2, 3,
     "choice-without-target", "has no target"},
    {"text after the last choice", "[A] a -> x\n\nWhat now?\n@:x\n/E\n", kE, 3, 1,
     "text-after-choices", "after the last choice line", "move it above the choice lines"},
    // The advice for a choice line that went wrong is the choice line, not "move it".
    {"broken choice after choices", "[A] Go on -> x\n[C Go back -> x\n@:x\n/E\n", kE, 2, 1,
     "text-after-choices", "after the last choice line", "write '[C] Go back -> x'"},
    {"pause between choices", "[A] a -> x\n//\n[B] b -> x\n@:x\n/E\n", kE, 2, 1,
     "command-after-choices", "page command"},
    {"arrow without target", "[A] go ->\n", kE, 1, 10, "bad-target",
     "must be followed by the choice's target"},
    {"bad position", "@goto 70000:0\n", kE, 1, 7, "bad-position", "neither a label nor a position"},
    {"bad label name", "@:9lives\n/E\n", kE, 1, 3, "bad-label-name", "not a label name"},
    {"blank in a label", "@:the cave\n/E\n", kE, 1, 6, "bad-label", "no blanks",
     "write @:the_cave"},
    {"blank after the colon", "@: cave\n/E\n", kE, 1, 3, "bad-label", "a blank between",
     "write the name right after the colon: @:cave"},
    // No second finding for the label the misspelt directive meant to define.
    {"unknown directive", "@goto north\n@lable north\n/E\n", kE, 2, 1, "unknown-directive",
     "unknown directive '@lable'", "did you mean '@label'?"},
    {"goto after targets", "[A] a -> x\n@goto x\n@:x\n/E\n", kE, 2, 1, "block-after-choices",
     "after choice lines"},
    {"goto two targets", "@goto a b\n", kE, 1, 1, "bad-directive", "one target"},
    {"choices none", "@choices\n", kE, 1, 1, "bad-directive", "@goto"},
    {"odd hex", "@raw 1B0\n", kE, 1, 6, "odd-hex", "odd number of hex digits"},
    {"open quote", "@raw \"abc\n", kE, 1, 6, "open-quote", "no closing"},
    {"read count bytes", "@header 14 01 02\n/E\n", kE, 1, 9, "read-count-bytes", "bytes 15 and 16"},
    {"header overflow", "@header 250 \"12345678\"\n/E\n", kE, 1, 9, "header-overflow",
     "past the end of the header"},
    {"noheader with text", "@noheader\nhello\n", kE, 1, 1, "noheader-with-text",
     "cannot hold story text"},
    {"bad language", "@language english!\n/E\n", kE, 1, 11, "bad-language", "one language tag",
     "@language en"},
    {"language without a tag", "@language\n/E\n", kE, 1, 1, "bad-language", "one language tag"},
    {"title and language too long", "@title " + std::string(237, 't') + "\n@language de\n/E\n", kE,
     2, 11, "title-too-long", "238 characters together"},
    {"tail too long", "@tail " + std::string(512, 'A') + "\n/E\n", kE, 1, 1, "tail-too-long",
     "whole record"},
    {"empty source", "", kE, 0, 0, "no-text", "no text"},
    {"comments only", "@# a story\n@title T\n\n", kE, 0, 0, "no-text", "no text"},

    // Slips: the story is written, and reads otherwise than the source suggests.
    {"runs on into a label", "@:a\n Text.\n@:b\n More.\n/E\n", kW, 3, 1, "runs-on",
     "the page of line 2 has no end", "with // (a pause), @goto b"},
    {"arrow in text", "@:start\n Go back -> start\n/E\n", kW, 2, 10, "arrow-in-text",
     "only a choice line has a target", "'[A] Go back -> start'"},
    {"choice without closing bracket", "@:start\n[C Go back -> start\n/E\n", kW, 2, 1,
     "malformed-choice", "looks like a choice", "write '[C] Go back -> start'"},
    {"two keys", "@:left\n[AB] Both -> left\n/E\n", kW, 2, 1, "malformed-choice", "one character",
     "write '[A] Both -> left'"},
    {"unknown command", "/X marks the spot\n/E\n", kW, 1, 1, "unknown-command",
     "'/X' is no command", "write @| before it"},
    {"text after the end", "/E and some text\n", kW, 1, 4, "text-after-end",
     "'and some text' is not shown", "write '/E' alone"},
    {"text after a pause", "Hi.\n// more\n/E\n", kW, 2, 4, "text-after-pause",
     "'more' is not shown"},
    {"value over 40", "/S A " + std::string(45, 'v') + "\n/E\n", kW, 1, 46, "value-cut",
     "a value of 45 characters", "shorten the value to 40"},
    {"value with Ctrl-Z", "/S W north \xE2\x86\x92 east\n/E\n", kW, 1, 12, "value-ctrl-z",
     "ends a bookmark file", "'->' say"},
    {"centred over 80", "/C " + std::string(85, 'c') + "\n/E\n", kW, 1, 84, "centre-too-long",
     "a centred text of 85 characters", "at most 80"},
    {"rule of two characters", "/R =-\n/E\n", kW, 1, 5, "rule-extra", "ignores '-'",
     "write '/R ='"},
};

INSTANTIATE_TEST_SUITE_P(Table, StorykitSourceFindings, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<FindingCase>& param_info) {
                           std::string n = param_info.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(StorykitSource, WhatIsNoSlip) {
  // Each of these reads as it is written: no finding.
  for (const char* source : {
           "@:a\n Text.\n//\n@:b\n More.\n/E\n",                     // a pause ends the page
           "@:a\n/S A Fred\n@:b\n Hi \\A.\n/E\n",                    // /S shows nothing
           "@|/X as text\n/E\n",                                     // written as it stands
           "@|Go back -> start\n/E\n",                               // the same
           "/S A \\B and forty-one more characters, as many\n/E\n",  // a reference: unknown
           "/R =\n/R = \n/R\n/E\n",                                  // one character, a blank, none
           "/E\n\n@:b\n/E\n",                                        // THE END, then a label
           "[A] a -> b\n@:b\n/E\n",                                  // choices end a page
           "/e   \n",                                                // blanks after /E
       }) {
    const CompiledSource out = CompileSource(source);
    EXPECT_TRUE(out.findings.empty()) << source << out.findings.front().message;
  }
}

TEST(StorykitSource, CharactersWithAReplacementAreWrittenAsIt) {
  const CompiledSource out = CompileSource("\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\xA6\n/E\n");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.file, StoryBuilder().Line("\"Hi\" ...").Line("/E").BuildString());
  // A letter and a combining mark are the precomposed letter of code page 437.
  EXPECT_EQ(Compile("Cafe\xCC\x81\n/E\n"), StoryBuilder().Line("Caf\x82").Line("/E").BuildString());
}

TEST(StorykitSource, AChoiceLineWithoutTargetAmongTargetsIsOneError) {
  // It is a choice line of the page, not text after its last choice line.
  for (const char* source : {"[A] a -> x\n[B] b\n@:x\n/E\n", "[A] a -> x\n@|[B] b\n@:x\n/E\n",
                             "[A] a -> x\nText.\n[B] b\n[C] c -> x\n@:x\n/E\n"}) {
    const CompiledSource out = CompileSource(source);
    ASSERT_EQ(out.findings.size(), 1u) << source << out.findings.back().message;
    EXPECT_NE(out.findings.front().message.find("has no target"), std::string::npos);
  }
}

TEST(StorykitSource, FindingsComeInTheOrderOfTheSource) {
  // Undefined labels are only known at the end, but are reported at their lines; every
  // fault of a line is reported in the one pass.
  const CompiledSource out = CompileSource("@goto nowhere\n@:a\n@:a\n\tx\x01 \xE2\x82\xAC\n");
  ASSERT_EQ(out.findings.size(), 5u);
  EXPECT_EQ(out.findings[0].line, 1);
  EXPECT_EQ(out.findings[1].line, 3);
  const std::vector<std::string> codes = {out.findings[2].code, out.findings[3].code,
                                          out.findings[4].code};
  EXPECT_EQ(codes, (std::vector<std::string>{"tab", "control-character", "no-cp437"}));
  EXPECT_EQ(out.errors, 4u);  // the euro sign has a replacement: a warning
  EXPECT_EQ(out.warnings, 1u);
}

TEST(StorykitSource, TooLargeForRecord32767) {
  std::string source;
  const std::string line(254, 'x');
  source.reserve(33000 * 256);
  for (int i = 0; i < 33000; ++i) source += line + "\n";
  const CompiledSource out = CompileSource(source);
  ASSERT_FALSE(out.ok());
  // 32767 records of 256 bytes hold 32767 * 256 / 255 = 32895.4 lines of 255 bytes.
  EXPECT_EQ(out.findings.front().line, 32896);
  EXPECT_NE(out.findings.front().message.find("passes record 32767"), std::string::npos);
}

TEST(StorykitSource, ListsFindingsUpToTheLimitAndCountsThemAll) {
  std::string source;
  for (int i = 0; i < 80; ++i) source += "@goto missing" + std::to_string(i) + "\n";
  CompileOptions options;
  options.max_findings = 50;
  const CompiledSource out = CompileSource(source, options);
  EXPECT_EQ(out.findings.size(), 50u);
  EXPECT_EQ(out.errors, 80u);
  EXPECT_EQ(out.more_findings(), 30u);
  EXPECT_EQ(CheckSource(source, "s.spin").size(), 80u);
}

}  // namespace
}  // namespace storykit

namespace storykit {
namespace {

std::string MentionsOf(std::string_view source) {
  CompileOptions options;
  options.record_outline = true;
  const CompiledSource c = CompileSource(source, options);
  static const char* const kKinds[] = {"def", "choice", "goto", "choices", "block", "pointer"};
  std::string out;
  for (const LabelMention& m : c.outline.labels) {
    EXPECT_EQ(source.substr(m.at, m.name.size()), m.name);
    out += std::to_string(m.line) + ":" + std::to_string(m.at) + " " + kKinds[m.kind] + " " +
           std::string(m.name) + "\n";
  }
  return out;
}

TEST(StorykitOutline, EveryLabelMentionAtItsPlaceAlsoWithErrors) {
  const std::string source =
      "@:start\n"
      "[A] North -> north\n"
      "[B] \xC3\xA9t\xC3\xA9 -> summer\n"
      "@label north\n"
      "@goto nowhere\n"  // undefined: still a use
      "@:summer\n"
      "@choices a b\n"
      "[A] a\n[B] b\n"
      "@block 1 a 12:0\n"
      "@pointer b\n"
      "@:north\n"   // a duplicate: still a definition
      "@frob zz\n"  // an unknown directive: its words are no labels
      "@:a\n@:b\n/E\n";
  EXPECT_EQ(MentionsOf(source),
            "1:2 def start\n"
            "2:21 choice north\n"
            "3:40 choice summer\n"
            "4:54 def north\n"
            "5:66 goto nowhere\n"
            "6:76 def summer\n"
            "7:92 choices a\n"
            "7:94 choices b\n"
            "10:117 block a\n"
            "11:133 pointer b\n"
            "12:137 def north\n"
            "14:154 def a\n"
            "15:158 def b\n");
}

TEST(StorykitOutline, PagesFromTheirFirstTextToWhatEndsThem) {
  const std::string source =
      "@:start\n"                               // 1
      " The storm has blown for three days.\n"  // 2: 7 words
      "/S N nobody sees this\n"                 // 3
      "//\n"                                    // 4
      "\n"                                      // 5
      "/C THE LIGHTHOUSE\n"                     // 6: 2
      "/R =\n"                                  // 7
      "/P N What is your name?\n"               // 8: 4
      "[A] Go in -> stairs\n"                   // 9: 2
      " a line between\n"                       // 10: 3
      "[B] Wait -> stairs\n"                    // 11: 1
      "\n"                                      // 12
      "@:stairs\n"                              // 13
      "/U Two hundred steps.\n"                 // 14: 3
      "@goto lamp\n"                            // 15
      "@:lamp\n"                                // 16
      "@# a comment\n"                          // 17
      " You light it.\n"                        // 18: 3
      "/E\n"                                    // 19
      "@:after\n"                               // 20
      " No end here\n";                         // 21: 3
  CompileOptions options;
  options.record_outline = true;
  const CompiledSource c = CompileSource(source, options);
  ASSERT_TRUE(c.ok());
  std::string pages;
  for (const SourcePage& p : c.outline.pages) {
    pages += std::to_string(p.first_line) + "-" + std::to_string(p.end_line) + " end " +
             std::to_string(p.end) + " words " + std::to_string(p.words) + "\n";
  }
  EXPECT_EQ(pages,
            "2-4 end 1 words 7\n"
            "6-8 end 2 words 6\n"
            "9-11 end 4 words 6\n"
            "14-15 end 3 words 3\n"
            "18-19 end 0 words 3\n"
            "21-21 end 6 words 3\n");
  EXPECT_EQ(c.outline.words, 28);
  // Without the option the compiler records none of it.
  EXPECT_TRUE(CompileSource(source).outline.labels.empty());
  EXPECT_TRUE(CompileSource(source).outline.pages.empty());
}

}  // namespace
}  // namespace storykit
