// yrnc export --epub: the book read back as its readers read it. From section 1 its links
// reach every section and land on one; along random paths, the reader's own pages (its page
// data) and the book's sections say the same, page by page, choice by choice; numbers stay
// across editions; and the command line says what is wrong with what it is given. That the
// books are valid EPUB is for epubcheck (tests/epub).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/cp437.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/source.h"
#include "storykit/splitmix.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/book.h"
#include "yrnc/cli.h"
#include "yrnc/epub.h"
#include "yrnc/session.h"
#include "yrnc/tests/epub_reading.h"
#include "yrnc/tests/story_sources.h"

#ifndef YRN_SOURCE_DIR
#error "YRN_SOURCE_DIR names the source tree"
#endif

namespace yrnc {
namespace {

using testing::BookItem;
using testing::BookScreen;
using testing::BookSection;
using testing::ReadBack;

using testsupport::Yrnc;
using Result = testsupport::YrncResult;

std::string Compiled(std::string_view source) {
  const storykit::CompiledSource c = storykit::CompileSource(source);
  EXPECT_TRUE(c.ok()) << (c.findings.empty() ? "" : c.findings.front().message);
  return c.file;
}

std::string SampleSource(const std::string& name) {
  std::ifstream in(std::string(YRN_SOURCE_DIR) + "/stories/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr char kName[] = "Robin";
constexpr char kColour[] = "green";

book::Options Answers() {
  book::Options o;
  o.answers[yarnspin::VariableSlot('N')] = kName;
  o.answered[yarnspin::VariableSlot('N')] = true;
  o.answers[yarnspin::VariableSlot('C')] = kColour;
  o.answered[yarnspin::VariableSlot('C')] = true;
  return o;
}

std::string MakeBook(const std::string& file, const book::Edition* previous = nullptr,
                     book::Book* out = nullptr) {
  book::Book b = book::ReadBook(file, Answers());
  EXPECT_EQ(b.failure, "");
  const std::vector<int> numbers = book::NumberSections(b, previous, 7);
  const std::string epub = MakeEpub(b, numbers, {"T", "", "en", "urn:uuid:x", 0, "yrnc"});
  if (out != nullptr) *out = std::move(b);
  return epub;
}

std::string Utf8(std::string_view cp437) {
  return pc::Cp437ToUtf8(cp437);
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The section a link goes to.
int Target(const ReadBack& book, const BookItem& link) {
  return testing::LinkTarget(book, link.href);
}

// From section 1, by links alone: every section reached, every link landing on one, the
// contents page leading to section 1.
void Crawl(const ReadBack& book, const std::string& what) {
  ASSERT_EQ(book.error, "") << what;
  ASSERT_TRUE(book.sections.count(1)) << what;
  EXPECT_EQ(book.order.front(), "mimetype");
  const std::string& nav = book.files.at("EPUB/nav.xhtml");
  EXPECT_NE(nav.find("href=\"" + book.sections.at(1).file + "#s1\""), std::string::npos);
  std::set<int> reached = {1};
  std::vector<int> queue = {1};
  while (!queue.empty()) {
    const BookSection& s = book.sections.at(queue.back());
    queue.pop_back();
    EXPECT_EQ(s.heading, std::to_string(s.number)) << what;
    ASSERT_FALSE(s.end.empty()) << what << ": section " << s.number << " has no end";
    for (const BookItem& link : s.links) {
      const int to = Target(book, link);
      ASSERT_NE(to, 0) << what << ": section " << s.number << " links to " << link.href;
      // The link says where it goes: "[A] Go on, turn to 12." or "Turn to 12."
      const std::string& says = link.cls == "next" ? link.text : link.turn;
      EXPECT_TRUE(says.ends_with("urn to " + std::to_string(to) + ".")) << what << ": " << says;
      if (reached.insert(to).second) queue.push_back(to);
    }
  }
  EXPECT_EQ(reached.size(), book.sections.size()) << what;
}

struct Done {};

// Reads the story on the real reader along random paths and the book beside it: at each
// page, the book's section (and its screen, after pauses) says what the reader's page data
// says, and the key the reader takes leads the book to where the reader goes.
void Paths(const std::string& file, const ReadBack& book, int runs, uint64_t seed,
           const std::string& what, std::set<int>* visited = nullptr) {
  storykit::SplitMix64 random{seed};
  for (int run = 0; run < runs; ++run) {
    CallbackConsole pc;
    auto reader = std::make_unique<yarnspin::Reader>(pc);
    yarnspin::Reader& r = *reader;
    int section = 1;
    size_t screen = 0;
    uint32_t compared = 0, typing_wait = 0;
    std::string typing;
    size_t typed = 0;
    int steps = 0;
    const auto here = [&]() -> const BookSection& { return book.sections.at(section); };
    const auto on = [&]() -> std::string {
      return what + ", run " + std::to_string(run) + ", section " + std::to_string(section) +
             " screen " + std::to_string(screen);
    };
    const auto advance = [&] {
      if (screen + 1 < here().screens.size()) {
        ++screen;
        return;
      }
      ASSERT_EQ(here().end, "next") << on();
      ASSERT_EQ(here().links.size(), 1u) << on();
      section = Target(book, here().links[0]);
      screen = 0;
    };
    const auto compare = [&] {
      if (visited != nullptr) visited->insert(section);
      ASSERT_LT(screen, here().screens.size()) << on();
      std::vector<BookItem> items;
      for (const BookItem& item : here().screens[screen].items) {
        if (item.cls != "prompt" && item.cls != "next" && item.cls != "the-end")
          items.push_back(item);
      }
      size_t k = 0;
      for (const PageBlock& b : PageBlocks(r)) {
        if (b.kind == yarnspin::LineKind::kEmpty) continue;
        ASSERT_LT(k, items.size()) << on() << ": the book lacks " << Utf8(b.text);
        const BookItem& item = items[k++];
        const char* cls = b.kind == yarnspin::LineKind::kCentred ? "centre"
                          : b.kind == yarnspin::LineKind::kRule  ? "rule"
                          : b.kind == yarnspin::LineKind::kChoice
                              ? (b.letter != 0 ? "choice" : "choice-line")
                              : "";
        EXPECT_EQ(item.cls, cls) << on() << ": " << item.text;
        EXPECT_EQ(item.text, Utf8(b.text)) << on();
      }
      EXPECT_EQ(k, items.size()) << on() << ": the book has more";
    };
    pc.next_key = [&]() -> int {
      const yarnspin::Wait& w = r.engine.Await;
      if (typed < typing.size() && w.Serial == typing_wait)
        return static_cast<uint8_t>(typing[typed++]);
      if (++steps > 300) throw Done{};
      EXPECT_EQ(w.Screen, yarnspin::ScreenKind::kPage) << on();
      if (r.engine.Page.Serial != compared) {
        compared = r.engine.Page.Serial;
        compare();
      }
      const BookScreen& s = here().screens.at(screen);
      const BookItem* prompt = nullptr;
      for (const BookItem& item : s.items) {
        if (item.cls == "prompt") prompt = &item;
      }
      const bool asks = prompt != nullptr;
      switch (w.Kind) {
        case yarnspin::WaitKind::kChoice: {
          EXPECT_EQ(screen + 1, here().screens.size()) << on();
          const char letter =
              w.Letters.View()[random.Below(static_cast<size_t>(w.Letters.Length()))];
          std::string step = "00";
          step[0] = "0123456789abcdef"[static_cast<uint8_t>(letter) >> 4];
          step[1] = "0123456789abcdef"[static_cast<uint8_t>(letter) & 15];
          int to = 0;
          for (const BookItem& link : here().links) {
            if (link.step == step) to = Target(book, link);
          }
          EXPECT_NE(to, 0) << on() << ": no link for " << letter;
          if (to == 0) throw Done{};
          section = to;
          screen = 0;
          return static_cast<uint8_t>(letter);
        }
        case yarnspin::WaitKind::kSpacebar:
          if (!asks) advance();
          return ' ';
        case yarnspin::WaitKind::kTyping: {
          EXPECT_TRUE(asks) << on();
          if (!asks) throw Done{};
          EXPECT_EQ(Trim(prompt->text), Utf8(w.Prompt.View())) << on();
          const char name = static_cast<char>('A' + w.Variable - 1);
          typing = std::string(name == 'N' ? kName : kColour);
          // What the reader keeps of it (a proper name with capitals) is what the book says.
          EXPECT_EQ(prompt->answer, typing) << on();
          typing += '\r';
          typed = 0;
          typing_wait = w.Serial;
          advance();
          return static_cast<uint8_t>(typing[typed++]);
        }
        case yarnspin::WaitKind::kTheEnd:
          EXPECT_EQ(here().end, "the-end") << on();
          throw Done{};
        default:
          ADD_FAILURE() << on() << ": the reader waits for something else";
          throw Done{};
      }
    };
    try {
      StartReadingBytes(r, file, "T");
      while (!r.control.LeaveStory) {
        yarnspin::ComposePage(r);
        yarnspin::AwaitChoice(r);
      }
    } catch (const Done&) {
    }
    if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
  }
}

struct Story {
  std::string name, file;
};

std::vector<Story> Stories() {
  std::vector<Story> stories = {
      {"TOUR", Compiled(SampleSource("tour.spin"))},
      {"LAMP", Compiled(SampleSource("lamp.spin"))},
      {"stateful", Compiled(testing::kStatefulSpin)},
      {"state", Compiled(testing::kStateSpin)},
  };
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    stories.push_back({"random " + std::to_string(seed), Compiled(testing::RandomSpin(seed, 30))});
  }
  return stories;
}

TEST(YrncEpub, TheBookIsTheStoryAsTheReaderShowsIt) {
  for (const Story& story : Stories()) {
    const ReadBack book = testing::ReadBook(MakeBook(story.file));
    Crawl(book, story.name);
    std::set<int> visited;
    Paths(story.file, book, 100, 11, story.name, &visited);
    if (HasFailure()) return;
    // The random paths see much of the book.
    EXPECT_GT(visited.size() * 3, book.sections.size()) << story.name;
  }
}

TEST(YrncEpub, APageReadInTwoStatesIsTwoSections) {
  const ReadBack book = testing::ReadBook(MakeBook(Compiled(testing::kStatefulSpin)));
  std::vector<std::string> caves;
  for (const auto& [number, s] : book.sections) {
    for (const BookScreen& screen : s.screens) {
      for (const BookItem& item : screen.items) {
        if (item.text.find("In the cave") != std::string::npos) caves.push_back(item.text);
      }
    }
  }
  std::sort(caves.begin(), caves.end());
  EXPECT_EQ(caves, (std::vector<std::string>{" In the cave you are glad of your lantern.",
                                             " In the cave you are glad of your rope."}));
}

TEST(YrncEpub, AStoryWithStateIsABookOfItsStates) {
  const ReadBack book = testing::ReadBook(MakeBook(Compiled(testing::kStateSpin)));
  // The hall in every state a reading comes to it in, each a section of its own (with the
  // lantern, twice: before the cellar was seen and after).
  std::multiset<std::string> halls;
  for (const auto& [number, s] : book.sections) {
    std::string hall;
    for (const BookItem& item : s.screens.front().items) {
      if (item.cls == "choice") continue;
      if (item.text.find("the hall") != std::string::npos ||
          item.text.find("lantern") != std::string::npos) {
        hall += item.text;
      }
    }
    if (!hall.empty()) halls.insert(hall);
  }
  EXPECT_EQ(halls.size(), 12u) << halls.size();
  EXPECT_EQ(halls.count(" You stand in the hall with 0 coins."), 1u);
  EXPECT_EQ(halls.count(" You stand in the hall with 3 coins.  The lantern throws your shadow up "
                        "the wall."),
            2u);
}

TEST(YrncEpub, AStoryWhoseValuesWouldMakeTooManySectionsIsRefusedNamingThem) {
  // Each choice appends a letter to T, which the page quotes: a section for every word.
  const std::string file = Compiled(
      "@:top\n You have \\T.\n[A] Add a -> a\n[B] Add b -> b\n@:a\n/S T \\Ta\n@goto top\n"
      "@:b\n/S T \\Tb\n@goto top\n");
  book::Options options;
  options.max_sections = 500;
  const book::Book b = book::ReadBook(file, options);
  EXPECT_TRUE(
      b.failure.starts_with("the values that the story's variables take along its paths "
                            "would make more than 500 sections (T takes "))
      << b.failure;
}

// The numbers of the sections that hold each page of a random story ("Page p12." or
// "Page p12, ..." begins it): more than one where the page is read in several states.
std::map<std::string, std::set<int>> NumbersByPage(const ReadBack& book) {
  std::map<std::string, std::set<int>> numbers;
  for (const auto& [number, s] : book.sections) {
    for (const BookScreen& screen : s.screens) {
      if (screen.items.empty()) continue;
      const std::string& text = screen.items.front().text;
      if (!text.starts_with(" Page p")) continue;
      const size_t end = text.find_first_not_of("0123456789", 7);
      if (end == 7 || end == std::string::npos || (text[end] != '.' && text[end] != ',')) continue;
      numbers[text.substr(1, end - 1)].insert(number);
    }
  }
  return numbers;
}

TEST(YrncEpub, NumbersDoNotFollowTheStory) {
  const std::string file = Compiled(testing::RandomSpin(3, 60));
  book::Book b;
  const ReadBack book = testing::ReadBook(MakeBook(file, nullptr, &b));
  // No section leads to the number right after its own, and the pages of the story do not
  // stand in the order of the source.
  for (const auto& [number, s] : book.sections) {
    for (const BookItem& link : s.links) EXPECT_NE(Target(book, link), number + 1) << number;
  }
  const std::map<std::string, std::set<int>> numbers = NumbersByPage(book);
  EXPECT_EQ(*numbers.at("Page p0").begin(), 1);
  int in_order = 0;
  for (int p = 1; p < 60; ++p) {
    const auto a = numbers.find("Page p" + std::to_string(p - 1));
    const auto b2 = numbers.find("Page p" + std::to_string(p));
    if (a != numbers.end() && b2 != numbers.end() && b2->second.count(*a->second.begin() + 1)) {
      ++in_order;
    }
  }
  EXPECT_LT(in_order, 5);
}

TEST(YrncEpub, ANewEditionKeepsTheNumbersOfThePagesItKeeps) {
  const std::string source = testing::RandomSpin(5, 40);
  const std::string first = MakeBook(Compiled(source));
  book::Edition edition;
  std::string error;
  ASSERT_TRUE(ReadEdition(first, edition, error)) << error;
  EXPECT_EQ(edition.identifier, "urn:uuid:x");
  const std::map<std::string, std::set<int>> before = NumbersByPage(testing::ReadBook(first));

  // A paragraph added to one page (after its first line), a new page put in before the
  // target of a choice of another, and a page whose first line is rewritten.
  struct Edit {
    const char* what;
    std::string from, to;
  };
  const std::vector<Edit> edits = {
      {"a paragraph added", " Page p7.\n", " Page p7.\n A new paragraph, long enough to notice.\n"},
      {"a page inserted", "@:p12\n", "@:p12\n Page inserted.\n//\n"},
      {"the first line rewritten", " Page p20.\n", " Page p20, rewritten.\n"},
  };
  for (const Edit& e : edits) {
    std::string changed = source;
    const size_t at = changed.find(e.from);
    ASSERT_NE(at, std::string::npos) << e.what;
    changed.replace(at, e.from.size(), e.to);
    const std::string second = MakeBook(Compiled(changed), &edition);
    const ReadBack book = testing::ReadBook(second);
    Crawl(book, e.what);
    const std::map<std::string, std::set<int>> after = NumbersByPage(book);
    std::set<int> numbers;
    for (const auto& [number, s] : book.sections) numbers.insert(number);
    // Every page keeps its numbers, the ones edited too.
    EXPECT_EQ(after, before) << e.what;
    EXPECT_EQ(numbers.size(), book.sections.size());
    EXPECT_EQ(*numbers.begin(), 1);
  }
}

TEST(YrncEpub, TheCommandLine) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("tour.spin", SampleSource("tour.spin"));
  folder.WriteFile("plain.spin", " Hello.\n/E\n");
  // A file far larger than a book, and empty on the disk: it is never read.
  folder.WriteFile("huge.epub", "");
  std::filesystem::resize_file(folder.Path() / "huge.epub", uintmax_t{1} << 30);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"export", "--epub", "tour.spin"}, 1, "asks the reader to type 'Your name:' (into N)"},
      {{"export", "--epub", "tour.spin", "--answer", "N=Robin"}, 1, "--answer C=TEXT"},
      {{"export", "--epub", "plain.spin", "--answer", "N"}, 2, "--answer takes"},
      {{"export", "--epub", "plain.spin", "--answer", "N=\xe2\x82\xac"}, 2, "code page 437"},
      {{"export", "--epub", "plain.spin", "--answer", "N=" + std::string(41, 'x')}, 2, "40"},
      {{"export", "--epub", "plain.spin", "--language", "english!"}, 2, "no language tag"},
      {{"export", "--epub", "plain.spin", "--bogus"}, 2, "unknown option"},
      {{"export", "--epub"}, 2, "needs a story file"},
      {{"export", "--epub", "a.spin", "b.spin"}, 2, "one story"},
      {{"export", "--epub", "missing.spin"}, 1, "missing.spin"},
      {{"export", "--epub", "plain.spin", "--previous", "plain.spin"}, 1, "not a zip"},
      {{"export", "--epub", "plain.spin", "--previous", "huge.epub"}, 1, "larger than any book"},
      {{"export", "--epub", "plain.spin", "--previous", "none.epub"}, 1, "none.epub: No such file"},
  };
  for (const Case& c : cases) {
    const Result r = Yrnc(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << ": " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "tour.epub"));

  // The book goes beside the story, and says where it answered for the reader.
  Result r = Yrnc({"export", "--epub", "tour.spin", "--answer", "N=Robin", "--answer=c=green"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("line 24, in 'welcome' asks 'Your name:'; the book answers 'Robin'"),
            std::string::npos)
      << r.err;
  std::string epub;
  {
    std::ifstream in(folder.Path() / "tour.epub", std::ios::binary);
    epub = std::string(std::istreambuf_iterator<char>(in), {});
  }
  const ReadBack book = testing::ReadBook(epub);
  Crawl(book, "tour.epub");
  const std::string& package = book.files.at("EPUB/package.opf");
  const std::string identifier = BookIdentifier("TOUR", "A guided tour of YARNSPIN");
  EXPECT_NE(package.find(">" + identifier + "<"), std::string::npos) << package;
  EXPECT_NE(book.files.at("EPUB/howto.xhtml").find("Robin"), std::string::npos);

  // Exported again over it, it is the next edition of that book: the same numbers.
  const std::vector<std::string> again = {"export",  "--epub",   "tour.spin", "--answer",
                                          "N=Robin", "--answer", "C=green"};
  const std::string kept = "tour.epub: " + std::to_string(book.sections.size()) + " sections; " +
                           std::to_string(book.sections.size()) +
                           " keep their numbers from the edition in ";
  r = Yrnc(again);
  EXPECT_NE(r.err.find(kept + "tour.epub, 0 are new"), std::string::npos) << r.err;
  // A new title makes a new identifier, so the book there is another book: said, and
  // numbered afresh; named with --previous, it is the last edition, identifier and numbers.
  std::filesystem::copy_file(folder.Path() / "tour.epub", folder.Path() / "old.epub");
  std::vector<std::string> retitled = again;
  retitled.insert(retitled.end(), {"--title", "A tour, again"});
  r = Yrnc(retitled);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("tour.epub: the book there is another book (" + identifier +
                       ", this one is urn:uuid:"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("keep their numbers"), std::string::npos) << r.err;
  retitled.insert(retitled.end(), {"--previous", "old.epub"});
  r = Yrnc(retitled);
  EXPECT_NE(r.err.find(kept + "old.epub, 0 are new"), std::string::npos) << r.err;
  book::Edition edition;
  std::string error;
  ASSERT_TRUE(ReadEditionFile((folder.Path() / "tour.epub").string(), edition, error)) << error;
  EXPECT_EQ(edition.identifier, identifier);
  r = Yrnc({"export", "--epub", "plain.spin", "-o", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(30, 28), "mimetypeapplication/epub+zip");

  // The book's language is the story's own (@language) unless --language names another.
  folder.WriteFile("hallo.spin", "@title Hallo\n@language de\n Guten Tag.\n/E\n");
  for (const auto& [args, language] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"export", "--epub", "hallo.spin", "-o", "-"}, "de"},
           {{"export", "--epub", "hallo.spin", "--language", "de-AT", "-o", "-"}, "de-AT"},
           {{"export", "--epub", "plain.spin", "-o", "-"}, "en"}}) {
    r = Yrnc(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string opf = testing::ReadBook(r.out).files.at("EPUB/package.opf");
    EXPECT_NE(opf.find("<dc:language>" + language + "</dc:language>"), std::string::npos) << opf;
  }
}

}  // namespace
}  // namespace yrnc
