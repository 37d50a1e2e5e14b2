// yrnc import over real Twine stories written by others (../shared/corpus/twine beside the
// source folder, when it is there: Chapbook's demos, the Twee 3 language tools' tests,
// extwee's parser cases, Twine Cookbook recipes as Twee and as published HTML). Nothing of
// them is kept in the project; without them these tests say they were skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "storykit/source.h"
#include "yrnc/check.h"
#include "yrnc/import/twine.h"
#include "yrnc/walk.h"

namespace yrnc::twine {
namespace {

namespace fs = std::filesystem;

// Beside the source folder; YARN_TWINE_CORPUS names another place (a worktree, say).
fs::path Corpus() {
  if (const char* dir = std::getenv("YARN_TWINE_CORPUS"); dir != nullptr && *dir != 0) return dir;
  return fs::path(YRN_SOURCE_DIR) / ".." / "shared" / "corpus" / "twine";
}

// Has to be a macro and stand in the test body: GTEST_SKIP returns from the function it is written
// in, so inside a helper it would end only the helper, and the test would go on without its files.
#define SKIP_WITHOUT_CORPUS()      \
  if (!fs::is_directory(Corpus())) \
  GTEST_SKIP() << "the Twine stories are not there (" << Corpus().string() << "): skipped"

// Binary mode keeps the line ends as they are on disk. A file that does not open gives an empty
// string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One imported file with what was said about it. The reports of the reader and of ImportStory go
// into the same list, so Errors covers both steps.
struct Result {
  Story story;
  std::vector<Report> reports;
  ImportResult import;
  int Errors() const {
    int n = 0;
    for (const Report& r : reports) n += r.level == Report::kError;
    return n;
  }
  std::string Listing() const {
    std::string out;
    for (const Report& r : reports) out += FormatReport(r) + "\n";
    return out;
  }
};

Result ImportFile(const fs::path& path, Format format = Format::kUnknown) {
  Result r;
  r.story.files.push_back(std::make_unique<InputText>(path.string(), Read(path)));
  const InputText& file = *r.story.files.back();
  ReadStory(r.story, file, r.reports);
  ImportOptions options;
  options.format = format;
  r.import = ImportStory(r.story, options, r.reports);
  return r;
}

// The Twee sources of the corpus, with the story format each is written for.
std::vector<std::pair<fs::path, Format>> TweeFiles() {
  std::vector<std::pair<fs::path, Format>> out;
  for (const auto& e : fs::recursive_directory_iterator(Corpus())) {
    const std::string name = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file()) continue;
    if (ext != ".twee" && ext != ".tw" && name.find("_twee.txt") == std::string::npos) continue;
    Format f = Format::kUnknown;
    const std::string where = e.path().string();
    // The whole path is searched, folders included, and a later match replaces an earlier one: a
    // path with both chapbook and snowman in it ends as Snowman. A file that matches nothing keeps
    // kUnknown.
    if (where.find("chapbook") != std::string::npos) f = Format::kChapbook;
    if (where.find("harlowe") != std::string::npos || name == "Harlowe.tw") f = Format::kHarlowe;
    if (where.find("sugarcube") != std::string::npos || name.rfind("SugarCube", 0) == 0)
      f = Format::kSugarCube;
    if (where.find("snowman") != std::string::npos) f = Format::kSnowman;
    if (name == "Chapbook.tw") f = Format::kChapbook;
    out.emplace_back(e.path(), f);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every story of the corpus, also those written to show a parser's faults, imports to a
// draft (with warnings for what is to be finished) that builds, and in which yrnc check finds
// no error.
void ExpectBuildsAndChecks(const Result& r, const std::string& name) {
  ASSERT_EQ(r.Errors(), 0) << name << "\n" << r.Listing();
  const storykit::CompiledSource c = storykit::CompileSource(r.import.source);
  ASSERT_TRUE(c.ok()) << name << ": line " << c.findings[0].line << ": " << c.findings[0].message
                      << "\n"
                      << r.import.source;
  const CheckReport check = CheckStory(c.file);
  for (const Finding& f : check.findings) {
    EXPECT_NE(f.level, Finding::kError) << name << ": " << f.message;
  }
}

TEST(ImportCorpus, EveryTweeFileImportsToADraftThatBuildsAndChecks) {
  SKIP_WITHOUT_CORPUS();
  int files = 0, clean = 0;
  for (const auto& [path, format] : TweeFiles()) {
    SCOPED_TRACE(path.string());
    const Result r = ImportFile(path);
    ++files;
    EXPECT_FALSE(r.story.passages.empty()) << r.Listing();
    clean += r.Errors() == 0;
    ExpectBuildsAndChecks(r, path.string());
    // With the story format named, as `--format` does.
    if (format != Format::kUnknown) ExpectBuildsAndChecks(ImportFile(path, format), path.string());
  }
  EXPECT_GE(files, 150);
  EXPECT_EQ(clean, files);
}

TEST(ImportCorpus, PublishedHtmlImportsToADraftThatBuildsAndChecks) {
  SKIP_WITHOUT_CORPUS();
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(Corpus())) {
    if (e.path().extension() != ".html") continue;
    SCOPED_TRACE(e.path().string());
    const Result r = ImportFile(e.path());
    ExpectBuildsAndChecks(r, e.path().string());
    EXPECT_FALSE(r.story.passages.empty()) << r.Listing();
    // Twine 1's published files are read too.
    if (e.path().string().find("sugarcane") != std::string::npos) {
      EXPECT_NE(r.Listing().find("note: a story published by Twine 1"), std::string::npos);
    }
    ++files;
  }
  EXPECT_GE(files, 90);
}

// The passages of a story that make pages, name -> text.
std::map<std::string, std::string> StoryPassages(const Story& s) {
  // Keyed by name, so two stories compare equal whatever the order of their passages.
  std::map<std::string, std::string> out;
  for (const Passage& p : s.passages) {
    if (!p.HasTag("script") && !p.HasTag("stylesheet")) out[p.name] = p.text;
  }
  return out;
}

TEST(ImportCorpus, TheTweeAndTheHtmlOfEachRecipeGiveTheSameSource) {
  SKIP_WITHOUT_CORPUS();
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(Corpus() / "twine-cookbook")) {
    const std::string name = e.path().filename().string();
    const size_t at = name.find("_twee.txt");
    if (at == std::string::npos) continue;
    fs::path html = e.path();
    html.replace_filename(name.substr(0, at) + "_example.html");
    if (!fs::exists(html) || e.path().string().find("sugarcane") != std::string::npos) continue;
    SCOPED_TRACE(e.path().string());
    const Result from_html = ImportFile(html);
    // The Twee files of the cookbook name no format; the HTML does, and --format tells it.
    const Result from_twee = ImportFile(e.path(), from_html.import.summary.format);
    const auto a = StoryPassages(from_twee.story), b = StoryPassages(from_html.story);
    if (a != b) {
      // A few recipes were edited on one side only: their sources differ, not the import.
      std::cout << "not compared, the two sources hold different passages: " << e.path() << "\n";
      continue;
    }
    ++compared;
    // Some recipes carry another title in one of the two (the @title line).
    auto untitled = [](std::string spin) {
      spin.erase(0, spin.find('\n'));  // the mark of the text counts the title in
      const size_t title = spin.find("\n@title ");
      if (title != std::string::npos) spin.erase(title + 1, spin.find('\n', title + 1) - title);
      return spin;
    };
    EXPECT_EQ(untitled(from_twee.import.source), untitled(from_html.import.source));
    if (from_twee.story.title == from_html.story.title) {
      EXPECT_EQ(from_twee.import.source, from_html.import.source);
    }
  }
  EXPECT_GE(compared, 60);
}

TEST(ImportCorpus, CloakOfDarknessReachesEveryEndingInAWalk) {
  SKIP_WITHOUT_CORPUS();
  const Result r = ImportFile(Corpus() / "chapbook-demos" / "cloak-of-darkness.twee");
  ASSERT_EQ(r.Errors(), 0) << r.Listing();
  const storykit::CompiledSource c = storykit::CompileSource(r.import.source);
  ASSERT_TRUE(c.ok());
  // The game's endings: reading the message in the bar, and looking at the cloak (a page that
  // only offers to go back). The two passages that take the cloak off or put it on include
  // the cloakroom, whose links they then offer.
  EXPECT_EQ(r.import.summary.endings, 2);
  EXPECT_EQ(r.import.summary.passages, 13);
  EXPECT_EQ(r.import.summary.mapped.at("include"), 3);
  WalkOptions options;
  options.runs = 100;
  const WalkReport walk = WalkStory(c.file, options, nullptr);
  EXPECT_TRUE(walk.failure.empty()) << walk.failure;
  EXPECT_TRUE(walk.stuck.empty());
  EXPECT_EQ(walk.endings.size(), 2u);
  EXPECT_TRUE(walk.endings_missed.empty());
  EXPECT_EQ(walk.pages_seen, walk.pages_known);
}

// The constructs of a passage by a scan of our own: macros, inserts, modifiers, vars lines,
// code, and the HTML elements that carry media, code or input.
int Constructs(std::string_view s, Format f) {
  int n = 0;
  auto close = [&](size_t i, char open, char end) {
    int depth = 0;
    for (; i < s.size(); ++i) {
      // A quote after a letter is an apostrophe (it's, $bag's length), no string.
      const bool apostrophe =
          s[i] == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1]));
      if ((s[i] == '"' || s[i] == '\'') && !apostrophe) {
        const size_t q = s.find(s[i], i + 1);
        if (q == std::string_view::npos) return q;
        i = q;
        continue;
      }
      if (s[i] == open) ++depth;
      if (s[i] == end && --depth == 0) return i;
    }
    return std::string_view::npos;
  };
  size_t i = 0;
  if (f == Format::kChapbook) {
    const size_t sep = s.find("\n--\n");
    if (sep != std::string_view::npos && s.substr(0, sep).find("\n\n") == std::string_view::npos) {
      for (size_t k = 0; k <= sep; k = s.find('\n', k) + 1) {
        if (s[k] != '\n') ++n;
        // A line set under a condition, name (condition): value, holds two.
        const std::string_view line = s.substr(k, s.find('\n', k) - k);
        if (line.find('(') < line.find(':')) ++n;
        if (s.find('\n', k) >= sep) break;
      }
      i = sep + 4;
    }
  }
  std::vector<bool> braces;  // Snowman's: whether each open brace opened a condition
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (; i < s.size(); ++i) {
    const bool line_start = i == 0 || s[i - 1] == '\n';
    const std::string_view rest = s.substr(i);
    const std::string_view low = std::string_view(lower).substr(i);
    if (f == Format::kSugarCube) {
      // Verbatim text.
      bool skipped = false;
      for (const auto& [open, end] : std::vector<std::pair<std::string, std::string>>{
               {"{{{", "}}}"}, {"\"\"\"", "\"\"\""}, {"<nowiki>", "</nowiki>"}}) {
        if (low.substr(0, open.size()) != open) continue;
        const size_t e = lower.find(end, i + open.size());
        if (e == std::string::npos) continue;
        i = e + end.size() - 1;
        skipped = true;
        break;
      }
      if (skipped) continue;
    }
    for (const char* tag : {"<script", "<style", "<img", "<audio", "<video", "<iframe", "<source",
                            "<embed", "<object", "<canvas", "<svg", "<picture", "<input", "<button",
                            "<select", "<textarea", "<form"}) {
      const size_t len = std::strlen(tag);
      if (low.substr(0, len) == tag && rest.size() > len &&
          (rest[len] == ' ' || rest[len] == '>' || rest[len] == '/')) {
        ++n;
        // Code and style run to their end tag.
        if (tag == std::string_view("<script") || tag == std::string_view("<style")) {
          const size_t e = lower.find(std::string("</") + (tag + 1), i);
          if (e != std::string::npos) i = e;
        }
      }
    }
    if (rest.substr(0, 4) == "<!--") {
      i = s.find("-->", i);
      if (i == std::string_view::npos) break;
      continue;
    }
    switch (f) {
      case Format::kSugarCube:
        if (rest.substr(0, 2) == "/*" || rest.substr(0, 2) == "/%") {
          const size_t e = s.find(rest[1] == '*' ? "*/" : "%/", i + 2);
          if (e != std::string_view::npos) i = e + 1;
        } else if (rest.substr(0, 5) == "[img[") {
          const size_t e = s.find("]]", i);
          if (e != std::string_view::npos) {
            ++n;
            i = e + 1;
          }
        } else if (rest.substr(0, 2) == "<<" && rest.size() > 2 && rest[2] != '/') {
          const size_t e = s.find(">>", i);
          if (e == std::string_view::npos) break;
          ++n;
          i = e + 1;
          if (rest.substr(0, 8) == "<<script") {
            const size_t body = s.find("<</script>>", i);
            if (body != std::string_view::npos) i = body;
          }
        }
        break;
      case Format::kHarlowe:
        if (rest[0] == '`') {
          const size_t e = s.find('`', i + 1);
          if (e != std::string_view::npos) i = e;
        } else if (rest[0] == '(' && rest.size() > 1 &&
                   std::isalpha(static_cast<unsigned char>(rest[1]))) {
          size_t k = 1;
          while (k < rest.size() &&
                 (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '-'))
            ++k;
          if (k < rest.size() && rest[k] == ':') {
            const size_t e = close(i, '(', ')');
            if (e != std::string_view::npos) {
              ++n;
              i = e;
            }
          }
        }
        break;
      case Format::kChapbook:
        if (rest[0] == '`') {
          const size_t e = s.find('`', i + 1);
          if (e != std::string_view::npos) i = e;
        } else if (rest[0] == '{' && rest.size() > 1 &&
                   std::isalpha(static_cast<unsigned char>(rest[1]))) {
          const size_t e = close(i, '{', '}');
          if (e != std::string_view::npos &&
              s.substr(i, e - i).find('\n') == std::string_view::npos) {
            ++n;
            i = e;
          }
        } else if (line_start && rest[0] == '[' && rest.size() > 1 && rest[1] != '[') {
          size_t nl = rest.find('\n');
          std::string_view line = rest.substr(0, nl);
          while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.remove_suffix(1);
          if (line.size() > 2 && line.back() == ']') {
            // [continue] only ends the modifiers before it.
            std::string name(line.substr(1, line.find_first_of(" ]") - 1));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name != "continue" && name != "cont'd" && name != "cont" && name != "continued")
              ++n;
            i += line.size() - 1;
            // Code and notes run to the next modifier.
            if (name == "javascript" || name == "css" || name == "note") {
              for (size_t k = s.find('\n', i); k != std::string_view::npos;
                   k = s.find('\n', k + 1)) {
                if (k + 2 < s.size() && s[k + 1] == '[' && s[k + 2] != '[') break;
                i = k;
              }
              if (s.find('\n', i) == std::string_view::npos) i = s.size();
            }
          }
        }
        break;
      case Format::kSnowman:
        if (rest.substr(0, 2) == "<%") {
          const size_t e = s.find("%>", i);
          if (e == std::string_view::npos) break;
          // The brace that closes a condition is no construct of its own.
          std::string_view code = s.substr(i + 2, e - i - 2);
          while (!code.empty() && std::isspace(static_cast<unsigned char>(code.front())))
            code.remove_prefix(1);
          while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back())))
            code.remove_suffix(1);
          const bool closes = !code.empty() && code.front() == '}';
          const bool opens = !code.empty() && code.back() == '{';
          bool condition = false;
          if (closes && !braces.empty()) {
            condition = braces.back();
            braces.pop_back();
          }
          if (opens) {
            std::string_view c = code;
            if (closes) c.remove_prefix(1);
            while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
            braces.push_back(c.rfind("if", 0) == 0 || c.rfind("else", 0) == 0);
          }
          if (!(code == "}" && condition)) ++n;
          i = e + 1;
        }
        break;
      case Format::kUnknown:
        break;
    }
  }
  return n;
}

TEST(ImportCorpus, EveryConstructIsKeptOrReportedAsAScanOfOurOwnFindsThem) {
  SKIP_WITHOUT_CORPUS();
  // Passages with these names are left out of the expected count, as are those with one of the
  // tags listed below.
  static const std::set<std::string> kSpecial = {
      "StoryTitle",   "StoryData",     "PassageDone",    "PassageHeader", "PassageFooter",
      "PassageReady", "StoryAuthor",   "StoryBanner",    "StoryCaption",  "StoryDisplayTitle",
      "StoryMenu",    "StorySubtitle", "StoryInterface", "StoryShare"};
  int files = 0;
  for (const auto& [path, format] : TweeFiles()) {
    if (format == Format::kUnknown) continue;
    SCOPED_TRACE(path.string());
    const Result r = ImportFile(path, format);
    // The passages by the header lines alone.
    const std::string text = Read(path);
    int expected = 0;
    // at is the newline before a header, except when the text opens with one: then it is 0, and
    // head is 0 too.
    size_t at = text.rfind("::", 0) == 0 ? 0 : text.find("\n::");
    while (at != std::string::npos) {
      const size_t head = at == 0 ? 0 : at + 1;
      const size_t eol = text.find('\n', head);
      const std::string header = text.substr(head, eol - head);
      // The search starts at head, past the newline in front of this header, so the same header is
      // not found twice.
      size_t next = text.find("\n::", head);
      const std::string body =
          eol == std::string::npos
              ? ""
              : text.substr(eol + 1, next == std::string::npos ? std::string::npos : next - eol);
      // Without a bracket find_first_of gives npos, and npos - 2 is still longer than a header, so
      // substr takes everything after the colons.
      std::string name = header.substr(2, header.find_first_of("[{") - 2);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      const std::string tags =
          header.find('[') == std::string::npos ? "" : header.substr(header.find('['));
      bool skip = kSpecial.count(name) > 0;
      // Looked for anywhere in the tag text, so a part of a tag is enough: debug- stands for the
      // tags that begin with it.
      for (const char* t : {"script", "stylesheet", "widget", "header", "footer", "debug-"}) {
        if (tags.find(t) != std::string::npos) skip = true;
      }
      if (!skip) expected += Constructs(body, format);
      at = next;
    }
    const ImportSummary& s = r.import.summary;
    int counted = s.Dropped() + s.Mapped();
    // The import counts these two kinds, but the scan does not look at bare variables or setters,
    // so they come off the sum before it is compared.
    for (const char* not_a_construct : {"variable", "setter"}) {
      if (s.dropped.count(not_a_construct)) counted -= s.dropped.at(not_a_construct);
      if (s.mapped.count(not_a_construct)) counted -= s.mapped.at(not_a_construct);
    }
    EXPECT_EQ(counted, expected) << path.string() << "\n"
                                 << FormatSummary(s) << "\n"
                                 << r.Listing();
    // Every dropped construct has its own report line.
    int warnings = 0;
    for (const Report& rep : r.reports) {
      // A report adds at most one, since a kind is a key of the map only once. Notes and other
      // reports whose code is not among the dropped kinds add nothing.
      for (const auto& [kind, count] : s.dropped) warnings += rep.code == kind;
    }
    EXPECT_EQ(warnings, s.Dropped());
    ++files;
  }
  EXPECT_GE(files, 100);
}

TEST(ImportCorpus, ExtweesMalformedCasesAreReportedAtTheirLines) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    const char* report;  // LINE:COL: level: start of message
  } cases[] = {
      // The Twee 3 rules: warn about bad JSON, drop it, go on.
      {"pasagemetadataerror.twee", ":1:21: warning: the passage metadata is not valid JSON"},
      {"storydataerror.twee", ":9:14: warning: StoryData is not valid JSON"},
      {"missing.twee", ":1:1: note: the story does not name its story format"},
      {"noTitle.twee", ":1:1: note: the story does not name its story format"},
      {"scriptPassage.twee", ":7:1: note: a script passage (JavaScript) is left out"},
      {"stylePassage.twee", ":7:1: note: a stylesheet passage (CSS) is left out"},
      {"notes.twee", ":1:1: note: text before the first passage header is not part of the story"},
  };
  for (const Case& c : cases) {
    const Result r = ImportFile(Corpus() / "extwee" / c.file);
    EXPECT_NE(r.Listing().find(std::string(c.file) + c.report), std::string::npos) << c.file << "\n"
                                                                                   << r.Listing();
    EXPECT_EQ(r.Errors(), 0) << r.Listing();
  }
  // The StoryData of startMetadata.twee names the first passage.
  const Result start = ImportFile(Corpus() / "extwee" / "startMetadata.twee");
  EXPECT_EQ(start.story.start, "Untitled Passage");
  // Both searches have to stop at the same place: the first label in the source is that of the
  // start passage.
  EXPECT_EQ(start.import.source.find("@:Untitled_Passage"), start.import.source.find("@:"));
}

}  // namespace
}  // namespace yrnc::twine
