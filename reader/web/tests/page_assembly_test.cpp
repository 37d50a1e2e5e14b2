// The web page's assembly: the policy's hashes, the bundle of the page's modules, the parts
// put inline and the page as a C++ source.
#include "reader/web/page_assembly.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace webpage {
namespace {

TEST(PageAssembly, HashesAreSha256InBase64) {
  // FIPS 180-4's examples: the empty text, one block, and a text whose padding takes a
  // second block.
  EXPECT_EQ(Sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(Sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // These 56 bytes need a 0x80 byte and an eight-byte length after them, 65 in all, one more than
  // a 64-byte block holds.
  EXPECT_EQ(Sha256Base64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
  // A million bytes are exactly 15625 blocks of 64, so the hash runs over many blocks and the
  // padding fills one of its own.
  EXPECT_EQ(Sha256Base64(std::string(1000000, 'a')),
            "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=");
}

TEST(PageAssembly, ModulesComeAfterWhatTheyImportAndKeepToTheirScope) {
  // main.js stands first although it needs the other two, and both main.js and view.js import
  // util.js, so the order has to come from the imports and not from the list.
  const std::vector<Module> modules = {
      {"main.js",
       "import {twice, kName as name} from './util.js';\n"
       "import {\n  show,\n} from \"./view.js\";\nshow(twice(name));\n"},
      {"util.js",
       "const hidden = 2;\nexport const kName = 'x';\n"
       "export function twice(v) {\n  return v + v;\n}\n"},
      {"view.js",
       "import {twice} from './util.js';\nexport async function show(v) {}\n"
       "function helper() {}\nexport {helper};\n"},
      {"unused.js", "export const nothing = 0;\n"},
  };
  const std::string bundle = BundleModules(modules, {"main.js"});
  // Each module in the bundle has a heading with its file name, so the places of the headings show
  // the order.
  const size_t util = bundle.find("// ---- util.js");
  const size_t view = bundle.find("// ---- view.js");
  const size_t main = bundle.find("// ---- main.js");
  ASSERT_NE(util, std::string::npos) << bundle;
  EXPECT_LT(util, view);
  EXPECT_LT(view, main);
  // No entry reaches unused.js, so not even its heading may appear.
  EXPECT_EQ(bundle.find("unused"), std::string::npos) << bundle;
  EXPECT_EQ(bundle.find("export "), std::string::npos) << bundle;
  EXPECT_EQ(bundle.find("import "), std::string::npos) << bundle;
  // An import turns into a destructuring of the other module's result: "kName as name" becomes
  // "kName: name", since the exported name comes first in both.
  EXPECT_NE(bundle.find("const {twice, kName: name} = module_util_js;"), std::string::npos)
      << bundle;
  // The import spread over three lines, with a trailing comma and double quotes, gives the same
  // form as a plain one.
  EXPECT_NE(bundle.find("const {show} = module_view_js;"), std::string::npos) << bundle;
  // The exports are returned in the order of the text. The constant `hidden` is not among them, so
  // it stays inside the module's function.
  EXPECT_NE(bundle.find("return {kName, twice};"), std::string::npos) << bundle;
  // Names exported at their declaration and names in an export list end up in one return.
  EXPECT_NE(bundle.find("return {show, helper};"), std::string::npos) << bundle;
  EXPECT_NE(bundle.find("async function show(v) {}"), std::string::npos) << bundle;
}

TEST(PageAssembly, ABundleThatCannotWorkIsRefused) {
  const struct {
    std::vector<Module> modules;
    const char* says;
  } cases[] = {
      {{{"main.js", "import {a} from './gone.js';\n"}}, "gone.js, which is not given"},
      {{{"main.js", "import {a} from './b.js';\n"}, {"b.js", "export const b = 1;\n"}},
       "imports a, which b.js does not export"},
      {{{"main.js", "import {b} from './b.js';\nexport const a = 1;\n"},
        {"b.js", "import {a} from './main.js';\nexport const b = 1;\n"}},
       "cycle"},
      {{{"main.js", "import {a} from 'https://example.org/x.js';\n"}}, "only modules of the page"},
      {{{"main.js", "import {a,\n"}}, "unfinished"},
  };
  // A case passes only if the error's text holds `says`, so that a bundle refused for another
  // reason is not counted as right.
  for (const auto& c : cases) {
    try {
      BundleModules(c.modules, {"main.js"});
      ADD_FAILURE() << "no error for: " << c.says;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A small set of parts that AssemblePage accepts. The tests below change one part of it at a time,
// so a refusal can be put down to that change.
PageParts Parts() {
  PageParts p;
  p.html =
      "<meta content=\"@CSP@\"><style>@STYLE@</style><script>@PAGE_SCRIPT@</script>"
      "<script>@READER_SCRIPT@</script>";
  p.style = "body{}";
  // The @CSP@ in the script is plain text and must survive: marks count in page.html, not in what
  // is put into it.
  p.script = "const font = '@FONT@'; // @CSP@ stays";
  // Only glyph 1 is all f, so a font put in with its glyphs out of order shows.
  for (int g = 0; g < 256; ++g) p.font += std::string(32, g == 1 ? 'f' : '0') + "\n";
  p.reader = "var Module;";
  return p;
}

TEST(PageAssembly, ThePageCarriesItsPartsUnderAPolicyOfTheirHashes) {
  const PageParts parts = Parts();
  const std::string page = AssemblePage(parts);
  std::string script = parts.script;
  // The glyphs go in without their line ends: 256 times 32 digits, 8192 in one string.
  script.replace(script.find("@FONT@"), 6,
                 std::string(32, '0') + std::string(32, 'f') + std::string(254 * 32, '0'));
  EXPECT_NE(page.find("<script>" + script + "</script>"), std::string::npos);
  // A browser hashes the inline text as it stands, so the policy needs the hash of the script with
  // the font already in it.
  EXPECT_NE(page.find("'sha256-" + Sha256Base64(script) + "'"), std::string::npos);
  EXPECT_NE(page.find("'sha256-" + Sha256Base64(parts.reader) + "'"), std::string::npos);
  EXPECT_NE(page.find("style-src 'sha256-" + Sha256Base64(parts.style) + "'"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(page.find("connect-src 'none'"), std::string::npos);
}

TEST(PageAssembly, PartsThatCannotGoInlineAreRefused) {
  PageParts closing = Parts();
  closing.reader = "x = '</script>';";
  PageParts comment = Parts();
  comment.script += " <!-- ";
  PageParts glyphs = Parts();
  // A line is 32 digits and a line end, so cutting 33 characters leaves 255 glyphs.
  glyphs.font = glyphs.font.substr(33);
  PageParts mark = Parts();
  mark.html = "<script>@PAGE_SCRIPT@</script>";
  for (const PageParts* p : {&closing, &comment, &glyphs, &mark}) {
    EXPECT_THROW(AssemblePage(*p), std::runtime_error);
  }
}

TEST(PageAssembly, ThePageAsCppHoldsItInRawStrings) {
  const std::string page(40000, 'p');
  const std::string cpp = PageAsCpp(page, "WebPageTemplate");
  EXPECT_NE(cpp.find("std::string_view yarnspin::WebPageTemplate()"), std::string::npos);
  size_t chunks = 0;
  for (size_t at = cpp.find("R\"yarnpage("); at != std::string::npos;
       at = cpp.find("R\"yarnpage(", at + 1)) {
    ++chunks;
  }
  // The 40000 characters are split over three literals, because compilers limit the length of one.
  EXPECT_EQ(chunks, 3u);
  // This text holds the very characters that close the raw string, which would end the literal
  // early.
  EXPECT_THROW(PageAsCpp("x)yarnpage\"", "F"), std::runtime_error);
}

}  // namespace
}  // namespace webpage
