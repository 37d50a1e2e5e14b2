// yrnc export --html: the command line, the checks on the story files, and how the stories go
// into the page. What the page does with them is tested in a browser (tests/web).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "reader/testing/reader_fixture.h"
#include "reader/web/web_page.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/cli.h"
#include "yrnc/export.h"

namespace yrnc {
namespace {

using yarnspin::testing::TempFolder;

using Result = testsupport::YrncResult;
using testsupport::Yrnc;

// 512 bytes of one letter are enough for the export's checks, which look at the name and the size
// here, not at compiled text. A different letter for each file lets a test see whose bytes went
// where.
std::string Story(char fill) {
  return std::string(512, fill);
}

// Each letter adds six bits, and a byte goes out once eight are waiting. "QQ==" gives 16 and 16,
// so bits is 1040 with count 12; shifted right by 4 that is 65, "A", and the "=" ends the loop
// with four bits left over. Decoding stops quietly at a foreign character, so the caller checks
// the alphabet first.
std::string Unbase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = std::strchr(alphabet, c);
    if (c == '=' || p == nullptr) break;
    bits = bits << 6 | static_cast<uint32_t>(p - alphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // Bits already written stay above the waiting ones; the mask cuts them off, and the unsigned
      // shift lets them fall out at the top.
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST(YrncExport, StoriesGoIntoThePageAsBase64Only) {
  // Markup in a name or in the bytes must not reach the page as markup.
  const std::vector<std::pair<std::string, std::string>> stories = {
      {"<script>.YRN", "</script><img src=x onerror=alert(1)>" + std::string(300, '\0')},
      {"B.YRN", std::string("\xff\x01\"'&", 5)},
      {"C.YRN", ""},
  };
  const std::string page = MakeStoryPage("<head>@STORIES@<tail>", stories);
  ASSERT_EQ(page.rfind("<head>", 0), 0u);
  ASSERT_TRUE(page.ends_with("<tail>"));
  // The search for each story starts where the last one ended, so the stories must stand in the
  // page in the order given.
  size_t at = 0;
  for (const auto& [name, bytes] : stories) {
    const std::string open = "<script type=\"application/x-yarnspin-story\" data-file=\"";
    at = page.find(open, at);
    ASSERT_NE(at, std::string::npos) << name;
    const size_t name_end = page.find("\">", at + open.size());
    // The element ends at the first end tag, as in a browser. If the first story's bytes went in
    // raw, their own end tag would cut the data short here.
    const size_t data_end = page.find("</script>", name_end);
    const std::string name64 = page.substr(at + open.size(), name_end - at - open.size());
    // The 2 steps over the quote and the bracket. For the empty C.YRN both ends meet and the data
    // is an empty string, which passes the alphabet check and decodes to nothing.
    const std::string data64 = page.substr(name_end + 2, data_end - name_end - 2);
    for (const std::string& b64 : {name64, data64}) {
      EXPECT_EQ(b64.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                std::string::npos);
    }
    EXPECT_EQ(Unbase64(name64), name);
    EXPECT_EQ(Unbase64(data64), bytes);
    at = data_end;
  }
}

TEST(YrncExport, CommandLine) {
  TempFolder folder;
  folder.WriteFile("A.YRN", Story('a'));
  folder.WriteFile("b.yrn", Story('b'));
  folder.WriteFile("short.YRN", std::string(255, 's'));
  folder.WriteFile("story.txt", Story('t'));
  // The same file name in another folder: stories clash by file name, not by path.
  folder.WriteFile("sub/A.YRN", Story('c'));
  // Without the reader the template is empty. Usage errors read the same in both builds, but each
  // fault case then reports the missing reader, whatever is wrong with its story.
  const bool web = !yarnspin::WebPageTemplate().empty();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // a part of the message
  };
  const Case cases[] = {
      {{"export", "A.YRN"}, kExitUsage, "export needs --html"},
      {{"build", "--html", "x.spin"}, kExitUsage, "--html is for export only"},
      {{"export", "--html"}, kExitUsage, "needs a story file"},
      {{"export", "--html", "A.YRN", "b.yrn"}, kExitUsage, "several stories needs -o"},
      {{"export", "--html", "A.YRN", "--runs", "3"}, kExitUsage, "for walk only"},
      {{"export", "--html", "story.txt", "-o", "p.html"},
       kExitFault,
       web ? "not a story file" : "without the web reader"},
      {{"export", "--html", "short.YRN", "-o", "p.html"},
       kExitFault,
       web ? "too short" : "without the web reader"},
      {{"export", "--html", "A.YRN", "sub/A.YRN", "-o", "p.html"},
       kExitFault,
       web ? "two stories named A.YRN" : "without the web reader"},
      {{"export", "--html", "missing.YRN", "-o", "p.html"},
       kExitFault,
       web ? "missing.YRN" : "without the web reader"},
  };
  for (const Case& c : cases) {
    const Result r = Yrnc(c.args);
    std::string line = c.args[0];
    for (size_t i = 1; i < c.args.size(); ++i) line += " " + c.args[i];
    EXPECT_EQ(r.code, c.code) << line;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << line << ": " << r.err;
    // A usage error takes two lines on stderr, a fault just one.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.code == kExitUsage ? 2 : 1)
        << line << ": " << r.err;
    // A refused export leaves no page behind, not even an empty one. The cases share the folder,
    // so a page left by one would fail the later ones too.
    EXPECT_FALSE(folder.Exists("p.html")) << line;
  }
}

TEST(YrncExport, WritesThePage) {
  if (yarnspin::WebPageTemplate().empty()) GTEST_SKIP() << "built without the web reader";
  TempFolder folder;
  folder.WriteFile("A.YRN", Story('a'));
  folder.WriteFile("b.yrn", Story('b'));
  // One story: its page beside it, named after it.
  Result r = Yrnc({"export", "--html", "A.YRN"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string one = folder.ReadFile("A.html");
  EXPECT_NE(one.find("Content-Security-Policy"), std::string::npos);
  EXPECT_EQ(one.find("@STORIES@"), std::string::npos);
  // The page holds the file's name and its bytes unchanged, put into the same template.
  EXPECT_EQ(one, MakeStoryPage(yarnspin::WebPageTemplate(), {{"A.YRN", Story('a')}}));
  r = Yrnc({"export", "--html", "A.YRN", "b.yrn", "-o", "two.html"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(
      folder.ReadFile("two.html"),
      MakeStoryPage(yarnspin::WebPageTemplate(), {{"A.YRN", Story('a')}, {"b.yrn", Story('b')}}));
  // With "-" the page goes to stdout. It must equal the file written before byte for byte, so no
  // message may be mixed into it.
  r = Yrnc({"export", "--html", "A.YRN", "-o", "-"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, one);
}

// Binary mode keeps the line ends as they are. A file that can't be opened gives an empty string,
// which then fails the caller's first check on it.
std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(YRN_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The licence of the reader travels with it: in every page written (a comment with the whole
// MIT notice and the font's licence) and in the package's copyright file (the same notice in
// Debian's form, the font's glyphs in a paragraph of their own).
TEST(YrncExport, ThePageAndThePackageSayUnderWhatLicenceTheReaderIs) {
  const std::string licence = SourceFile("LICENSE");
  ASSERT_EQ(licence.rfind("MIT License\n\nCopyright (c) ", 0), 0u) << licence;
  const std::string notice = licence.substr(licence.find("Permission is hereby granted"));
  // In Debian's form: each line indented by a blank, an empty line as " .".
  std::string debian;
  std::istringstream lines(notice);
  for (std::string line; std::getline(lines, line);)
    debian += line.empty() ? " .\n" : " " + line + "\n";
  const std::string copyright = SourceFile("packaging/copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the yarnspin developers\nLicense: Expat\n"),
            std::string::npos);
  // Searched as one piece, so the notice must follow its heading directly, with no line changed or
  // missing.
  EXPECT_NE(copyright.find("\nLicense: Expat\n" + debian), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nFiles: platform/web/page/unifont-cp437.hex\n"), std::string::npos);
  for (const char* name : {"OFL-1.1", "GPL-2+ with Font exception"}) {
    // The newline and blank at the end ask for an indented line after the name, so a heading
    // without its text fails.
    EXPECT_NE(copyright.find(std::string("\nLicense: ") + name + "\n "), std::string::npos) << name;
  }
  const std::string page_html = SourceFile("platform/web/page/page.html");
  const size_t comment = page_html.find("<!--");
  ASSERT_NE(comment, std::string::npos);
  // The last character, the newline at the end of the file, is left out so that the comment may
  // close right after the notice.
  EXPECT_NE(page_html.find(licence.substr(0, licence.size() - 1), comment), std::string::npos);
  EXPECT_NE(page_html.find("GNU Unifont", comment), std::string::npos);
  // The checks on the source files above run in every build; only those on a finished page need
  // the reader.
  if (yarnspin::WebPageTemplate().empty()) GTEST_SKIP() << "built without the web reader";
  const std::string page = MakeStoryPage(yarnspin::WebPageTemplate(), {{"A.YRN", Story('a')}});
  // A missing notice gives npos, the largest size_t, so this fails for an absent notice as well as
  // for one that comes after the first script.
  EXPECT_LT(page.find(notice.substr(0, notice.size() - 1)), page.find("<script"));
  EXPECT_NE(page.find("Open Font License version 1.1"), std::string::npos);
}

}  // namespace
}  // namespace yrnc
