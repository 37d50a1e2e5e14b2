// yrnc map and yrnc stats: the graph as Graphviz lays it out, and the counts of a story.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "reader/testing/reader_fixture.h"
#include "storykit/splitmix.h"
#include "yrnc/cli.h"
#include "yrnc/map.h"
#include "yrnc/stats.h"
#include "yrnc/story_map.h"

namespace yrnc {
namespace {

// Every way a page can go on: choices (one loops back), a typed answer, a pause, a jump;
// two endings, a page nobody reaches and a corner with no way out.
const char* const kStory =
    " The hall.\n"                   // 1
    "[A] Left -> left\n"             // 2
    "[B] Right \"door\" -> right\n"  // 3
    "[C] Stay -> hall2\n"            // 4
    "@:hall2\n"                      // 5
    "/I N Your name?\n"              // 6
    " Hello.\n"                      // 7
    "@goto hall\n"                   // 8
    "@:hall\n"                       // 9
    "[A] Again -> hall2\n"           // 10
    "[B] Out -> out\n"               // 11
    "@:left\n"                       // 12
    " Dark here.\n"                  // 13
    "//\n"                           // 14
    " Darker.\n"                     // 15
    "/E\n"                           // 16
    "@:right\n"                      // 17
    "[A] Round -> corner\n"          // 18
    "[B] Back -> out\n"              // 19
    "@:corner\n"                     // 20
    " Round and round.\n"            // 21
    "@goto corner\n"                 // 22
    "@:out\n"                        // 23
    " Out in the sun at last.\n"     // 24
    "/E\n"                           // 25
    "@:lost\n"                       // 26
    " Nobody comes here.\n"          // 27
    "/E\n";                          // 28

Places Compiled(const std::string& source, std::string& file) {
  storykit::CompileOptions options;
  options.record_origins = true;
  storykit::CompiledSource c = storykit::CompileSource(source, options);
  EXPECT_TRUE(c.ok()) << (c.findings.empty() ? "" : c.findings.front().message);
  file = c.file;
  return Places(std::move(c.origins), std::move(c.labels));
}

// The words of a line of dot's plain output; quoted words keep their text.
std::vector<std::string> PlainWords(const std::string& line) {
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          word += line[i] == 'n' ? '\n' : line[i];
          continue;
        }
        word += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

TEST(YrncMap, DotLaysOutEveryPageAndEveryWayOn) {
  std::string file;
  const Places places = Compiled(kStory, file);
  std::string failure;
  const std::string dot = StoryGraph(file, places, failure);
  ASSERT_EQ(failure, "");
  std::string plain, error;
  if (!RenderGraph(dot, "plain", plain, error)) GTEST_SKIP() << error;

  std::map<std::string, std::string> nodes;  // name -> label (the first line of it)
  std::map<std::string, std::string> marks;  // name -> the rest of the label, and the style
  std::multiset<std::string> edges;          // "tail -> head: label (style)"
  std::istringstream in(plain);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = PlainWords(line);
    if (w.empty()) continue;
    if (w[0] == "node") {
      ASSERT_GE(w.size(), 9u) << line;
      const std::string& label = w[6];
      const size_t nl = label.find('\n');
      nodes[w[1]] = label.substr(0, nl);
      marks[w[1]] = (nl == std::string::npos ? "" : label.substr(nl + 1)) + " " + w[7] + " " + w[9];
    } else if (w[0] == "edge") {
      const size_t points = std::stoul(w[3]);
      const size_t label_at = 4 + 2 * points;
      ASSERT_GE(w.size(), label_at + 3) << line;
      edges.insert(nodes[w[1]] + " -> " + nodes[w[2]] + ": " + w[label_at] + " (" +
                   w[label_at + 3] + ")");
    }
  }
  std::set<std::string> names;
  for (const auto& [name, label] : nodes) names.insert(label);
  EXPECT_EQ(names, (std::set<std::string>{"line 1", "hall2", "line 7, in 'hall2'", "hall", "left",
                                          "line 15, in 'left'", "right", "corner", "out", "lost"}))
      << plain;
  EXPECT_EQ(edges, (std::multiset<std::string>{
                       "line 1 -> left: A: Left (solid)",
                       "line 1 -> right: B: Right \"door\" (solid)",
                       "line 1 -> hall2: C: Stay (solid)",
                       "hall2 -> line 7, in 'hall2': (typed \\N) (dotted)",
                       "line 7, in 'hall2' -> hall: (jump) (dashed)",
                       "hall -> hall2: A: Again (solid)",
                       "hall -> out: B: Out (solid)",
                       "left -> line 15, in 'left': (pause) (dotted)",
                       "right -> corner: A: Round (solid)",
                       "right -> out: B: Back (solid)",
                       "corner -> corner: (jump) (dashed)",
                   }))
      << plain;
  // Endings, the start, the page nobody reaches and the one that never gets out are marked.
  auto mark = [&](const std::string& label) {
    for (const auto& [name, l] : nodes) {
      if (l == label) return marks[name];
    }
    return std::string("(none)");
  };
  EXPECT_NE(mark("line 1").find("START"), std::string::npos) << mark("line 1");
  EXPECT_NE(mark("out").find("THE END"), std::string::npos) << mark("out");
  EXPECT_NE(mark("line 15, in 'left'").find("THE END"), std::string::npos);
  EXPECT_NE(mark("lost").find("no path from the start"), std::string::npos) << mark("lost");
  EXPECT_NE(mark("lost").find("dashed"), std::string::npos) << mark("lost");
  EXPECT_NE(mark("corner").find("never reaches THE END"), std::string::npos) << mark("corner");
  EXPECT_NE(mark("corner").find("red"), std::string::npos) << mark("corner");
  EXPECT_EQ(mark("hall").find("THE END"), std::string::npos) << mark("hall");
}

// The page map takes its letters as the reader does: a '/S' whose value is a choice line
// offers that letter (unshown) ahead of the choice line after it, and takes the first
// pointer.
TEST(YrncMap, LettersAreTheReadersOwn) {
  const storykit::CompiledSource c =
      storykit::CompileSource("/S X [B] hidden\n[A] Walk -> w\n@:w\n/E\n");
  ASSERT_TRUE(c.ok());
  const StoryMap map = ReadStoryMap(c.file);
  ASSERT_EQ(map.failure, "");
  const StoryPage* start = map.Find(0);
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(start->exits.size(), 1u);
  EXPECT_EQ(start->exits[0].letter, 'B');
  EXPECT_EQ(start->exits[0].text, "[B] hidden");
  EXPECT_EQ(start->choice_lines.size(), 2u);
}

// What the map finds on a page, its positions taken from the page's start.
std::string Described(const StoryPage& p) {
  std::ostringstream os;
  const auto from = [&](int64_t at) { return at < 0 ? at : at - p.start; };
  os << "end " << int{p.end} << " lines " << p.lines << " words " << p.words << " stop "
     << from(p.stop) << " block " << int{p.block_count} << '@' << from(p.block_at) << " command "
     << from(p.command_at) << '/' << p.command_length << '/' << int{p.command_letter} << '/'
     << int{p.input_name} << " exits";
  for (const PageExit& x : p.exits) {
    os << " [" << int{x.letter} << ' ' << x.text << ' ' << from(x.target) << ']';
  }
  os << " choice lines";
  for (const StoryPage::ChoiceLine& l : p.choice_lines) os << ' ' << from(l.at) << l.letter;
  return os.str();
}

// A page reads the same whatever page was read before it on the map's reader: each page
// starts from a fresh reading (the variables at their starting values, no command, key or
// margin left over), as when it is the first page of a story.
TEST(YrncMap, APageReadsTheSameWhateverWasReadBeforeIt) {
  // Pages read before the page under test, each leaving some state behind: variables set
  // (the spare one too), line commands, a long page, a typed answer to a name that is not a
  // letter, a proper name, choices, a pause after a page that fills the screen.
  const std::string before =
      "/S A a value much longer than the name of the variable\n"
      "/S 1 the spare variable\n"
      "/C centred\n"
      "/R =\n"
      "[A] Onward -> b2\n"
      "[B] Also onward -> b2\n"
      "@:b2\n" +
      [] {
        std::string lines;
        for (int k = 0; k < 30; ++k) lines += " Line of a long page that runs on and on.\n";
        return lines;
      }() +
      "//\n"
      "/I 1 How old are you?\n"
      "/P N Your name?\n"
      "/U \\A\n"
      "[C] Last -> p\n";
  const std::vector<std::string> pages = {
      " Hello \\A and \\1 and \\N.\n/I B Your name?\n",
      "[A] One \\A -> done\n[B] Two -> done\n",
      " Short.\n//\n",
      "/C \\A\n/P N Who?\n",
      " Text \\1.\n@goto done\n",
      " A line.\n/E\n",
  };
  for (const std::string& page : pages) {
    const std::string tail = "@:done\n/E\n";
    const storykit::CompiledSource alone = storykit::CompileSource(page + tail);
    storykit::CompileOptions options;
    options.record_origins = true;
    const storykit::CompiledSource after =
        storykit::CompileSource(before + "@:p\n" + page + tail, options);
    ASSERT_TRUE(alone.ok()) << page;
    ASSERT_TRUE(after.ok()) << page << after.findings.front().message;
    int64_t p = -1;
    for (const storykit::SourceLabel& l : after.labels) p = l.name == "p" ? l.text_index : p;
    const StoryMap first = ReadStoryMap(alone.file);
    const StoryMap later = ReadStoryMap(after.file);
    ASSERT_EQ(first.failure, "");
    ASSERT_EQ(later.failure, "");
    ASSERT_NE(first.Find(0), nullptr);
    ASSERT_NE(later.Find(p), nullptr) << page;
    // The pages before it are all read first (the map reads them in the order of the text).
    EXPECT_GE(later.pages.size(), 5u);
    EXPECT_EQ(Described(*later.Find(p)), Described(*first.Find(0))) << page;
  }
}

// A story of `pages` labelled pages that go on in every way a page can: choices (some to
// pages before them), pauses, typed answers, jumps, endings; variables set and read; some
// pages that no path reaches.
std::string GeneratedStory(uint64_t seed, int pages) {
  storykit::SplitMix64 rng{seed};
  const auto letter = [&rng] { return static_cast<char>('A' + rng.Below(26)); };
  std::string s;
  const auto label = [&s](int k) { s.append("p").append(std::to_string(k)); };
  for (int k = 0; k < pages; ++k) {
    s += "@:";
    label(k);
    s += '\n';
    const int lines = rng.Range(1, 24);  // now and then a page that scrolls
    for (int l = 0; l < lines; ++l) {
      s.append(" Line ").append(std::to_string(l)).append(" of page ").append(std::to_string(k));
      if (rng.OneIn(9)) s.append(" reads \\").push_back(letter());
      s += ".\n";
    }
    if (rng.OneIn(7)) s.append("/S ").append(1, letter()).append(" set\n");
    const int next = std::min(k + 1, pages - 1);
    switch (rng.Below(6)) {
      case 0:
        s += "//\n";
        break;
      case 1:
        s.append("/I ").append(1, letter()).append(" Your answer?\n");
        break;
      case 2:
        s += "@goto ";
        label(rng.Below(pages));
        s += '\n';
        break;
      case 3:
        s += "/E\n";
        break;
      default:
        for (int c = 0, n = rng.Range(1, 4); c < n; ++c) {
          // Mostly onward, so that most pages are reached; some back, some far.
          const int to = rng.OneIn(3) ? rng.Below(pages) : std::min(next + c, pages - 1);
          s.append("[").append(1, static_cast<char>('A' + c)).append("] Way ");
          s.append(std::to_string(c)).append(" -> ");
          label(to);
          s += '\n';
        }
    }
  }
  return s;
}

// Pages are composed on several readers at once for a large story; the map they make is the
// one a single reader makes, page for page, with the same first reads of each variable.
TEST(YrncMap, ManyReadersMakeTheMapOfOne) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    std::string file;
    const Places places = Compiled(GeneratedStory(seed, 400), file);
    MapOptions options;
    for (const storykit::SourceLabel& l : places.Labels())
      options.also_from.push_back(l.text_index);
    const storykit::StoryFileParts parts = storykit::SplitStoryFile(file);
    options.threads = 1;
    const StoryMap one = ReadStoryMap(file, parts, options);
    ASSERT_EQ(one.failure, "");
    ASSERT_GT(one.pages.size(), 300u);
    size_t unreached = 0;
    for (const StoryPage& p : one.pages) unreached += p.reachable ? 0 : 1;
    EXPECT_GT(unreached, 0u) << "the story should have pages no path reaches";
    for (const int threads : {2, 5}) {
      options.threads = threads;
      const StoryMap many = ReadStoryMap(file, parts, options);
      ASSERT_EQ(many.failure, "");
      ASSERT_EQ(many.pages.size(), one.pages.size()) << threads;
      EXPECT_EQ(many.starts, one.starts);
      for (size_t k = 0; k < one.pages.size(); ++k) {
        EXPECT_EQ(Described(many.pages[k]), Described(one.pages[k])) << k;
        EXPECT_EQ(many.pages[k].reachable, one.pages[k].reachable) << k;
      }
      for (int slot = 0; slot < 27; ++slot) {
        EXPECT_EQ(many.first_read[slot], one.first_read[slot]) << slot;
        EXPECT_EQ(many.set[slot], one.set[slot]) << slot;
      }
    }
  }
}

// Words are counted 64 characters at a time: runs of non-blanks that hold a letter, a digit
// or a character above ASCII, also where a run crosses from one 64 to the next.
TEST(YrncMap, CountsWordsAsShown) {
  struct Case {
    std::string line;
    int64_t words;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"one two  three", 3},
      {"-- ... ?!", 0},                  // punctuation alone is no word
      {"well-known (yes)", 2},           // punctuation inside or around a word
      {"\rcentred\rline", 2},            // a CR stands for a blank
      {"caf\x82 \xB0\xB1", 2},           // characters above ASCII count as letters
      {std::string(63, ' ') + "ab", 1},  // a word across the first 64
      {std::string(62, '-') + "ab" + std::string(70, '-'), 1},
      {std::string(64, '-') + " x", 1},
      {std::string(200, 'x'), 1},
      {std::string(255, ' '), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CountWords(c.line), c.words) << c.line;
  // Against the rule applied a character at a time, on lines of every length of blanks,
  // letters, punctuation, CRs and NULs.
  const auto one_by_one = [](std::string_view line) {
    int64_t words = 0;
    bool counted = false;
    for (const char ch : line) {
      const auto c = static_cast<uint8_t>(ch);
      const bool blank = c == ' ' || c == '\r';
      const bool word = std::isalnum(c) != 0 || c >= 0x80;
      words += word && !counted;
      counted = !blank && (counted || word);
    }
    return words;
  };
  const std::string alphabet = std::string("  \r-.,a9Z\xC4") + '\0';
  uint64_t seed = 12345;
  for (int k = 0; k < 2000; ++k) {
    std::string line;
    const int length = k % 300;
    for (int i = 0; i < length; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      line += alphabet[(seed >> 33) % alphabet.size()];
    }
    ASSERT_EQ(CountWords(line), one_by_one(line)) << k;
  }
}

TEST(YrncMap, SvgIsWrittenWhenDotIsThere) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("s.spin", kStory);
  std::istringstream in;
  std::ostringstream out, err;
  const int code = yrnc::Run({"map", "s.spin", "--svg", "s.svg"}, in, out, err);
  std::string plain, error;
  if (!RenderGraph("digraph{}", "plain", plain, error)) {
    EXPECT_EQ(code, kExitFault);
    EXPECT_NE(err.str().find("dot"), std::string::npos) << err.str();
    EXPECT_FALSE(folder.Exists("s.svg"));
    return;
  }
  EXPECT_EQ(code, kExitOk) << err.str();
  EXPECT_EQ(out.str(), "");  // the picture alone was asked for
  EXPECT_NE(folder.ReadFile("s.svg").find("<svg"), std::string::npos);
  // Without --svg the graph goes to standard output.
  std::ostringstream dot;
  EXPECT_EQ(yrnc::Run({"map", "s.spin"}, in, dot, err), kExitOk);
  EXPECT_EQ(dot.str().rfind("digraph story {\n", 0), 0u) << dot.str();
  EXPECT_EQ(yrnc::Run({"stats", "s.spin", "--svg", "x.svg"}, in, out, err), kExitUsage);
}

TEST(YrncStats, CountsWordsPagesAndWays) {
  std::string file;
  const Places places = Compiled(kStory, file);
  const StoryStats stats = ComputeStats(file, places);
  ASSERT_EQ(stats.failure, "");
  // Pages: the start, hall2, after the name, hall, left, after the pause, right, corner,
  // out, and lost (no path leads there).
  EXPECT_EQ(stats.pages, 10);
  EXPECT_EQ(stats.choices, 7);
  EXPECT_EQ(stats.endings, 2);  // lost's THE END is no ending a reader reaches
  // Words as shown: the choices' keys are no words.
  EXPECT_EQ(stats.words, 6 + 2 + 1 + 2 + 2 + 1 + 2 + 3 + 6 + 3);
  std::map<std::string, int64_t> sections;
  for (const auto& s : stats.sections) sections[s.label] = s.words;
  EXPECT_EQ(sections[""], 6);        // The hall. Left Right "door" Stay
  EXPECT_EQ(sections["hall2"], 3);   // Your name? / Hello.
  EXPECT_EQ(sections["left"], 3);    // Dark here. // Darker.
  EXPECT_EQ(sections["corner"], 3);  // Round and round.
  ASSERT_EQ(stats.paths.size(), 2u);
  // To 'out': the start, right, out (3 pages) is the shortest; the longest goes round the
  // hall once: start, hall2, after the name, hall, out.
  const StoryStats::Path& out = stats.paths[1];
  EXPECT_EQ(out.min_pages, 3);
  EXPECT_EQ(out.max_pages, 5);
  EXPECT_EQ(out.min_words, 6 + 2 + 6);  // start, right ("Round Back"), out
  EXPECT_EQ(out.max_words, 6 + 2 + 1 + 2 + 6);
  const StoryStats::Path& left = stats.paths[0];
  EXPECT_EQ(left.min_pages, 3);
  EXPECT_EQ(left.max_pages, 3);
  EXPECT_EQ(left.max_words, 6 + 2 + 1);
  std::ostringstream printed;
  PrintStats(printed, "s.spin", stats, places);
  for (const char* text : {"s.spin: 10 pages, 7 choices, 2 endings, 28 words\n",
                           "    ending 'out' (line 23): shortest 3 pages, 14 words; longest 5 "
                           "pages, 17 words\n",
                           "    'lost' (line 26): 3 (no path from the start)\n"}) {
    EXPECT_NE(printed.str().find(text), std::string::npos) << text << printed.str();
  }
}

// A page that the reader passes over unseen (a choice block without choice lines) is no page
// of the story for stats: neither its page nor its words count, on the ways to the endings
// neither.
TEST(YrncStats, APagePassedOverUnseenIsNotCounted) {
  std::string file;
  const Places places = Compiled(
      " Two words.\n"
      "[A] Go -> passed\n"
      "@:passed\n"
      " Never shown to anyone.\n"
      "@choices end\n"
      "@:end\n"
      " The end.\n"
      "/E\n",
      file);
  const StoryStats stats = ComputeStats(file, places);
  ASSERT_EQ(stats.failure, "");
  EXPECT_EQ(stats.pages, 2);
  EXPECT_EQ(stats.words, 2 + 1 + 2);  // "Two words.", "Go" and "The end."
  ASSERT_EQ(stats.paths.size(), 1u);
  EXPECT_EQ(stats.paths[0].min_pages, 2);
  EXPECT_EQ(stats.paths[0].max_pages, 2);
  EXPECT_EQ(stats.paths[0].min_words, 5);
  EXPECT_EQ(stats.paths[0].max_words, 5);
}

}  // namespace
}  // namespace yrnc
