// Compiling .spin sources: what each construct writes, byte for byte, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "storykit/builder.h"
#include "storykit/source.h"

namespace storykit {
namespace {

std::string Compile(std::string_view source) {
  const CompiledSource c = CompileSource(source);
  std::string errors;
  for (const auto& e : c.errors) {
    errors += std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message + "\n";
  }
  EXPECT_TRUE(c.ok()) << errors;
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
}

TEST(StorykitSource, HeaderTailAndNoHeader) {
  const std::string file =
      Compile("@title The Lamp\n@header 0 \"LH\" 01\n@readcount 513\n/E\n@tail 00 ff\n");
  StoryBuilder b;
  b.HeaderBytes(17, "The Lamp").HeaderBytes(0, "LH\x01").ReadCount(513).Line("/E");
  b.Tail(std::string("\x00\xff", 2));
  EXPECT_EQ(file, b.BuildString());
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

struct ErrorCase {
  const char* name;
  std::string source;
  int line, column;
  const char* says;
};

class StorykitSourceErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StorykitSourceErrors, NameLineColumnAndWhatIsWrong) {
  const ErrorCase& c = GetParam();
  const CompiledSource out = CompileSource(c.source);
  ASSERT_FALSE(out.ok()) << c.name;
  EXPECT_TRUE(out.file.empty()) << "nothing is written when there is an error";
  const SourceError& e = out.errors.front();
  EXPECT_EQ(e.line, c.line) << e.message;
  EXPECT_EQ(e.column, c.column) << e.message;
  EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
}

const ErrorCase kErrors[] = {
    {"undefined", "[A] Go -> nowhere\n", 1, 11, "undefined label 'nowhere'; define it"},
    {"misspelt", "@:north\n/E\n@goto nrth\n", 3, 7, "(did you mean 'north'?)"},
    {"duplicate", "@:a\n/E\n@label a\n/E\n", 3, 8, "already defined at line 1"},
    {"no cp437", "Price: 5 \xE2\x82\xAC\n", 1, 10, "'\xE2\x82\xAC' (U+20AC) has no form"},
    {"curly quote", "\xE2\x80\x9CHi\n", 1, 1, "write \" instead"},
    {"carriage return", "abc\rdef\n", 1, 4, "carriage return"},
    {"escape", "a\x1b b\n", 1, 2, "escape character"},
    {"note glyph is CR", "la \xE2\x99\xAA\n", 1, 4, "byte 13"},
    {"arrow glyph is ESC", "\xE2\x86\x90 back\n", 1, 1, "byte 27"},
    {"tab", "a\tb\n", 1, 2, "tab"},
    {"not utf-8", "ok\n\xFF\n", 2, 1, "not UTF-8"},
    {"long line", std::string(256, 'x') + "\n", 1, 256, "256 characters"},
    {"long line escaped", "@|" + std::string(300, 'x') + "\n", 1, 258, "300 characters"},
    {"choice without target after one with", "[A] a -> x\n[B] b\n@:x\n/E\n", 2, 1, "has no target"},
    {"choice without target before one with", "[A] a\n[B] b -> x\n@:x\n/E\n", 1, 1,
     "has no target"},
    {"verbatim choice among targets", "[A] a -> x\n@|[B] b\n@:x\n/E\n", 2, 3, "has no target"},
    {"text after the last choice", "[A] a -> x\n\nWhat now?\n@:x\n/E\n", 3, 1,
     "after the last choice line"},
    {"pause between choices", "[A] a -> x\n//\n[B] b -> x\n@:x\n/E\n", 2, 1, "page command"},
    {"arrow without target", "[A] go ->\n", 1, 10, "must be followed by the choice's target"},
    {"bad position", "@goto 70000:0\n", 1, 7, "neither a label nor a position"},
    {"bad label name", "@:9lives\n", 1, 3, "not a label name"},
    {"unknown directive", "@lable x\n", 1, 1, "unknown directive '@lable'"},
    {"goto after targets", "[A] a -> x\n@goto x\n@:x\n/E\n", 2, 1, "after choice lines"},
    {"goto two targets", "@goto a b\n", 1, 1, "one target"},
    {"choices none", "@choices\n", 1, 1, "@goto"},
    {"odd hex", "@raw 1B0\n", 1, 6, "odd number of hex digits"},
    {"open quote", "@raw \"abc\n", 1, 6, "no closing"},
    {"read count bytes", "@header 14 01 02\n", 1, 9, "bytes 15 and 16"},
    {"header overflow", "@header 250 \"12345678\"\n", 1, 9, "past the end of the header"},
    {"noheader with text", "@noheader\nhello\n", 1, 1, "cannot hold story text"},
    {"tail too long", "@tail " + std::string(512, 'A') + "\n", 1, 1, "whole record"},
};

INSTANTIATE_TEST_SUITE_P(Table, StorykitSourceErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& param_info) {
                           std::string n = param_info.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(StorykitSource, AChoiceLineWithoutTargetAmongTargetsIsOneError) {
  // It is a choice line of the page, not text after its last choice line.
  for (const char* source : {"[A] a -> x\n[B] b\n@:x\n/E\n", "[A] a -> x\n@|[B] b\n@:x\n/E\n",
                             "[A] a -> x\nText.\n[B] b\n[C] c -> x\n@:x\n/E\n"}) {
    const CompiledSource out = CompileSource(source);
    ASSERT_EQ(out.errors.size(), 1u) << source << out.errors.back().message;
    EXPECT_NE(out.errors.front().message.find("has no target"), std::string::npos);
  }
}

TEST(StorykitSource, ErrorsComeInTheOrderOfTheSource) {
  // Undefined labels are only known at the end, but are reported at their lines.
  const CompiledSource out = CompileSource("@goto nowhere\n@:a\n@:a\n\t\n");
  ASSERT_EQ(out.errors.size(), 3u);
  EXPECT_EQ(out.errors[0].line, 1);
  EXPECT_EQ(out.errors[1].line, 3);
  EXPECT_EQ(out.errors[2].line, 4);
}

TEST(StorykitSource, TooLargeForRecord32767) {
  std::string source;
  const std::string line(254, 'x');
  source.reserve(33000 * 256);
  for (int i = 0; i < 33000; ++i) source += line + "\n";
  const CompiledSource out = CompileSource(source);
  ASSERT_FALSE(out.ok());
  // 32767 records of 256 bytes hold 32767 * 256 / 255 = 32895.4 lines of 255 bytes.
  EXPECT_EQ(out.errors.front().line, 32896);
  EXPECT_NE(out.errors.front().message.find("passes record 32767"), std::string::npos);
}

TEST(StorykitSource, ReportsEveryErrorUpToTheLimit) {
  std::string source;
  for (int i = 0; i < 80; ++i) source += "@goto missing" + std::to_string(i) + "\n";
  const CompiledSource out = CompileSource(source);
  EXPECT_EQ(out.errors.size(), 50u);
  EXPECT_EQ(out.more_errors, 30u);
}

}  // namespace
}  // namespace storykit
