// The round trip as a property: for every story file, well-formed, damaged or random,
// dumping it to source and compiling that source gives back the very same bytes, and so does
// taking it apart into items and assembling them again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "storykit/builder.h"
#include "storykit/disassembler.h"
#include "storykit/source.h"
#include "storykit/splitmix.h"

namespace storykit {
namespace {

using Rng = SplitMix64;

// A byte, often one the grammar cares about.
char StoryByte(Rng& rng) {
  static const char kSpecial[] = {'\r', '\x1b', '[',  ']', '@', ' ', '-',  '>', '/',    '|',
                                  '#',  ':',    '\\', 'E', 'e', 'A', '\0', '"', '\xff', '1'};
  if (rng.OneIn(3)) return kSpecial[rng.Below(sizeof kSpecial)];
  return static_cast<char>(rng.Below(256));
}

std::string LineText(Rng& rng) {
  std::string text;
  switch (rng.Below(8)) {
    case 0:
      text = "[" + std::string(1, static_cast<char>('A' + rng.Below(26))) + "] go";
      if (rng.OneIn(3)) text += " -> x";
      if (rng.OneIn(4)) text += " ";
      break;
    case 1:
      text = rng.OneIn(2) ? "/E" : "//";
      break;
    case 2:
      text = "";
      break;
    case 3:
      text = "@" + std::string(1, "#:|@"[rng.Below(4)]) + "x";
      break;
    default:
      for (int n = rng.Below(rng.OneIn(20) ? 300 : 30); n > 0; --n) {
        char c = StoryByte(rng);
        if (c == '\r' || c == '\x1b') c = 'x';
        text += c;
      }
  }
  return text;
}

// A story assembled from random items: lines, labels anywhere, blocks with pointers to
// labels or anywhere at all, raw bytes, header bytes, padding and a tail.
std::string GeneratedStory(Rng& rng) {
  StoryBuilder b;
  std::vector<std::string> labels;
  const int items = rng.Below(40);
  int next_label = 0;
  auto target = [&]() -> std::string {
    if (labels.empty() || rng.OneIn(4)) return "L" + std::to_string(next_label + rng.Below(3));
    return labels[rng.Below(static_cast<int>(labels.size()))];
  };
  std::vector<std::string> wanted;
  for (int i = 0; i < items; ++i) {
    switch (rng.Below(10)) {
      case 0:
      case 1: {
        labels.push_back("L" + std::to_string(next_label++));
        b.Label(labels.back());
        break;
      }
      case 2: {
        const int count = rng.OneIn(5) ? rng.Below(256) : rng.Below(4);
        std::vector<std::string> targets;
        for (int k = 0; k < (count == 0 ? 1 : count) && k < 6; ++k) targets.push_back(target());
        if (static_cast<int>(targets.size()) == (count == 0 ? 1 : count)) {
          b.Block(static_cast<uint8_t>(count), targets);
        } else {
          b.Raw(std::string{'\x1b', static_cast<char>(count)});
        }
        break;
      }
      case 3:
        if (rng.OneIn(2)) {
          b.Pointer(static_cast<uint8_t>(rng.Below(256)), static_cast<uint8_t>(rng.Below(256)),
                    static_cast<uint8_t>(rng.Below(256)));
        } else {
          b.Pointer(0, static_cast<uint8_t>(1 + rng.Below(3)),
                    static_cast<uint8_t>(rng.Below(256)));
        }
        break;
      case 4: {
        std::string raw;
        for (int n = rng.Below(6); n > 0; --n) raw += StoryByte(rng);
        b.Raw(raw);
        break;
      }
      default:
        b.Line(LineText(rng));
    }
  }
  // Every label a pointer names must exist.
  for (int k = 0; k < next_label + 3; ++k) {
    const std::string name = "L" + std::to_string(k);
    if (std::find(labels.begin(), labels.end(), name) == labels.end()) {
      labels.push_back(name);
      b.Label(name);
    }
  }
  for (int n = rng.Below(4); n > 0; --n) {
    const int at = rng.Below(256);
    if (at != 15 && at != 16) b.HeaderByte(at, static_cast<uint8_t>(rng.Below(256)));
  }
  if (rng.OneIn(3)) b.HeaderBytes(17, "A title");
  if (rng.OneIn(3)) b.HeaderBytes(25, "pt-BR");  // a language after the title's NUL
  if (rng.OneIn(3)) b.ReadCount(static_cast<uint16_t>(rng.Next()));
  if (rng.OneIn(4)) b.Padding(static_cast<uint8_t>(rng.Below(256)));
  if (rng.OneIn(3)) {
    std::string tail;
    for (int n = rng.Below(256); n > 0; --n) tail += static_cast<char>(rng.Below(256));
    b.Tail(tail);
  }
  return b.BuildString();
}

std::string RandomFile(Rng& rng) {
  std::string file;
  const int size = rng.OneIn(6) ? rng.Below(300) : rng.Below(3000);
  for (int i = 0; i < size; ++i)
    file += i < 256 ? static_cast<char>(rng.Below(256)) : StoryByte(rng);
  return file;
}

// Scrambled files look like noise; flip a few bytes of a real one instead.
std::string Damaged(Rng& rng) {
  std::string file = GeneratedStory(rng);
  for (int n = 1 + rng.Below(6); n > 0 && !file.empty(); --n) {
    file[static_cast<size_t>(rng.Below(static_cast<int>(file.size())))] =
        static_cast<char>(rng.Below(256));
  }
  if (rng.OneIn(3)) file.resize(static_cast<size_t>(rng.Below(static_cast<int>(file.size()) + 1)));
  return file;
}

// How often each form of the language came out of the dumps, so that the generators are
// seen to reach every one of them.
std::map<std::string, int> forms;

void ExpectRoundTrip(const std::string& file, const char* kind, int i) {
  const std::string source = DumpSource(file, "T.YRN").source;
  for (const char* form :
       {" -> ", "\n@|", "\n@@", "\n@raw", "\n@pointer", "\n@choices", "\n@goto", "\n@tail",
        "\n@header", "\n@title", "\n@readcount", "\n@noheader", ":"}) {
    if (source.find(form) != std::string::npos) ++forms[form];
  }
  const CompiledSource again = CompileSource(source);
  ASSERT_TRUE(again.ok()) << kind << " " << i << ": line " << again.findings.front().line << ": "
                          << again.findings.front().message << "\n"
                          << source;
  ASSERT_EQ(again.file, file) << kind << " " << i << "\n" << source;
  ASSERT_EQ(Reassemble(Disassemble(file)), file) << kind << " " << i;
  // The stored bytes give the tokens of the descrambled text, damaged blocks and all.
  const StoryFileParts parts = SplitStoryFile(file);
  const StoryFileParts stored = SplitStoryFile(file, false);
  EXPECT_EQ(stored.text, "");
  EXPECT_EQ(stored.stored.size(), parts.text.size());
  const auto spelt = [](const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) {
      s += std::to_string(t.kind) + ":" + std::to_string(t.at) + "+" + std::to_string(t.size) + " ";
    }
    return s;
  };
  EXPECT_EQ(spelt(Tokenize(stored.stored, storyfile::kScrambleKey)), spelt(Tokenize(parts.text)))
      << kind << " " << i;
}

TEST(StorykitRoundTrip, GeneratedStories) {
  Rng rng{1};
  for (int i = 0; i < 400; ++i) ExpectRoundTrip(GeneratedStory(rng), "generated", i);
}

TEST(StorykitRoundTrip, RandomFiles) {
  Rng rng{2};
  for (int i = 0; i < 400; ++i) ExpectRoundTrip(RandomFile(rng), "random", i);
}

TEST(StorykitRoundTrip, DamagedStories) {
  Rng rng{3};
  for (int i = 0; i < 400; ++i) ExpectRoundTrip(Damaged(rng), "damaged", i);
}

TEST(StorykitRoundTrip, EdgeFiles) {
  ExpectRoundTrip("", "empty", 0);
  ExpectRoundTrip(std::string(255, 'x'), "short", 0);
  ExpectRoundTrip(std::string(256, '\0'), "header only", 0);
  // A whole record of text that reads as nothing but line ends, and one of other padding.
  ExpectRoundTrip(std::string(256, '\0') + std::string(256, '\x57'), "all CR", 0);
  ExpectRoundTrip(std::string(256, '\0') + std::string(512, '\x00'), "all scrambled zero", 0);
  // A story without /E as the compiler writes it (with one in the last record), and as a
  // story file may have it (the last record's line ends after its last line).
  const CompiledSource no_end = CompileSource("Hello.\n");
  ASSERT_TRUE(no_end.ok());
  ExpectRoundTrip(no_end.file, "compiled without /E", 0);
  EXPECT_EQ(DumpSource(no_end.file, "T.YRN").source,
            "@# T.YRN, written back as source by yrnc dump\nHello.\n/E\n");
  ExpectRoundTrip(StoryBuilder().Line("Hello.").BuildString(), "line ends after the text", 0);
  ExpectRoundTrip(StoryBuilder().Line("Hello.").Line("/E").Line("/E").BuildString(), "/E twice", 0);
  // A pointer to the first byte after the text, and one into the padding.
  ExpectRoundTrip(
      StoryBuilder().Line("x").Raw("\x1b").Raw(std::string(1, '\0')).Pointer(0, 1, 6).BuildString(),
      "pointer to the end", 0);
  ExpectRoundTrip(StoryBuilder()
                      .Line("x")
                      .Raw("\x1b")
                      .Raw(std::string(1, '\0'))
                      .Pointer(0, 1, 200)
                      .BuildString(),
                  "pointer into padding", 0);
}

TEST(StorykitRoundTrip, GeneratorsReachEveryForm) {
  forms.clear();
  Rng rng{4};
  for (int i = 0; i < 300; ++i) {
    ExpectRoundTrip(GeneratedStory(rng), "generated", i);
    ExpectRoundTrip(Damaged(rng), "damaged", i);
    ExpectRoundTrip(RandomFile(rng), "random", i);
  }
  for (const auto& [form, count] : forms) EXPECT_GE(count, 5) << form;
  EXPECT_EQ(forms.size(), 13u);
}

TEST(StorykitDump, ReadableSourceWithLabelsAtEveryTarget) {
  const std::string file = StoryBuilder()
                               .Line(" The forest is dark.")
                               .Line("[A] Go north")
                               .Line("[B] Go south")
                               .Choices({"north", "south"})
                               .Label("north")
                               .Line("@ the gate")
                               .Jump("south")
                               .Label("south")
                               .Line("/E")
                               .HeaderBytes(17, "Forest")
                               .HeaderBytes(24, "de")
                               .BuildString();
  const std::string source = DumpSource(file, "FOREST.YRN").source;
  EXPECT_EQ(source,
            "@# FOREST.YRN, written back as source by yrnc dump\n"
            "@title Forest\n"
            "@language de\n"
            " The forest is dark.\n"
            "[A] Go north -> r1_55\n"
            "[B] Go south -> r1_71\n"
            "\n"
            "@:r1_55\n"
            "@@ the gate\n"
            "@goto r1_71\n"
            "\n"
            "@:r1_71\n"
            "/E\n");
}

TEST(StorykitDump, PointerIntoALineSplitsIt) {
  StoryBuilder b;
  b.Line("Hello").Jump("mid");
  const std::string file =
      StoryBuilder().Raw("Hel").Label("mid").Line("lo").Jump("mid").BuildString();
  const std::string source = DumpSource(file).source;
  EXPECT_NE(source.find("@raw \"Hel\"\n@:r1_3\nlo\n@goto r1_3\n"), std::string::npos) << source;
}

TEST(StorykitDump, EmptyLinesAfterAPassedOverBlockAreStory) {
  // A choice block on a page without choice lines is passed over, and the reader shows the
  // empty lines after it: the compiler writes them and dump writes them as plain empty lines.
  // After a jump they are layout (no reader reads them), and not written.
  const std::string source = "@:top\n Text.\n@choices top\n\n\nMore.\n@goto top\n\n\n";
  const std::string file = StoryBuilder()
                               .Label("top")
                               .Line(" Text.")
                               .Choices({"top"})
                               .Line("")
                               .Line("")
                               .Line("More.")
                               .Jump("top")
                               .BuildString();
  const CompiledSource c = CompileSource(source);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.file, file);
  EXPECT_EQ(DumpSource(file, "P.YRN").source,
            "@# P.YRN, written back as source by yrnc dump\n"
            "@:r1_0\n"
            " Text.\n"
            "@choices r1_0\n"
            "\n"
            "\n"
            "More.\n"
            "@goto r1_0\n");
}

TEST(StorykitDump, RefusesFilesBeyondRecord32767) {
  const DumpedSource d = DumpSource(std::string(256 * 32769, '\x57'));
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.source, "");
  ASSERT_EQ(d.findings.size(), 1u);
  EXPECT_EQ(d.findings[0].level, Level::kError);
  EXPECT_EQ(d.findings[0].code, "too-many-records");
}

}  // namespace
}  // namespace storykit
