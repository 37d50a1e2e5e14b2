// New editions of a story: a place saved in one edition of a story, and where it resumes
// once the writer has rebuilt the story in another.
#include "reader/control/edition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/tests/control_test_util.h"
#include "reader/engine/engine.h"
#include "storykit/source.h"
#include "tests/support/screen_golden.h"

namespace yarnspin {
namespace {

using Kind = ControlState::Resumption::Kind;
using testing::BeforeTrail;

// The first edition. Read A, A, the pause, the jump, then A, and left on the last page, the
// place is the cellar: five saved steps (start, garden, well, the rest of the well after its
// pause, cellar), two of them not choices.
const char* const kFirst = R"(@:start
 The gate of the old garden stands open in the wind.
[A] Go in -> garden
[B] Walk on -> road

@:road
 The road runs on to the sea.
/E

@:garden
 Roses run wild in the garden, over the paths and up the walls.
[A] The well -> well
[B] The shed -> shed

@:well
 The well is deep and cold.
//
 Something glints at the bottom of it.
@goto cellar

@:cellar
 A stair leads down into a cellar that smells of apples.
[A] Down -> down
[B] Back -> start

@:down
 At the bottom of the stair, a lamp is burning.
/E

@:shed
 The shed is locked.
/E
)";
const char* const kPath = "aa  a";
// A paragraph added to the first page: every page after it moves.
const std::pair<std::string, std::string> kBlackbird = {
    "open in the wind.\n", "open in the wind.\n\n A blackbird sings on the wall.\n"};
const char* const kCellar = "A stair leads down into a cellar that smells of apples.";
const char* const kGarden = "Roses run wild in the garden, over the paths and up the walls.";

// The first edition with `from` replaced by `to` (each must be there).
std::string Edited(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string source = kFirst;
  for (const auto& [from, to] : edits) {
    const size_t at = source.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    if (at != std::string::npos) source.replace(at, from.size(), to);
  }
  return source;
}

std::string Compiled(const std::string& source) {
  const storykit::CompiledSource c = storykit::CompileSource(source);
  EXPECT_TRUE(c.ok()) << (c.findings.empty() ? "" : c.findings[0].message);
  return c.file;
}

class Edition : public ::testing::Test {
 protected:
  Reader& r() { return f.r(); }
  EngineState& e() { return f.r().engine; }

  // Reads the story from its start with `keys`, leaves it with End and saves the place.
  void ReadAndSave(const std::string& story, const std::string& keys) {
    std::filesystem::remove(f.folder.Path() / "tale.SAV");
    f.folder.WriteFile("tale.YRN", story);
    ASSERT_EQ(OpenStoryFile(r(), "tale.YRN"), 0);
    InitConsole(r());
    BeginReading(r());
    // A key pressed before a spacebar prompt shows is dropped: the spacebar comes once the
    // prompt has looked for keys.
    for (const char key : keys) {
      if (key == ' ') {
        f.pc.PushKeyAfterPolls(1, ' ');
      } else {
        f.pc.PushKey(key);
      }
    }
    f.pc.PushExtended(pc::key::kEnd);
    do {
      ComposePage(r());
      AwaitChoice(r());
    } while (!r().control.LeaveStory);
    ASSERT_EQ(f.pc.KeysLeft(), 0u);
    f.pc.PushKeys("y");
    SavePlace(r());
  }
  // Opens the story (rebuilt in the meantime) and answers Y to the bookmark offer, and a key
  // to the screen that tells of a new edition when there is one.
  void Reopen(const std::string& story) {
    f.folder.WriteFile("tale.YRN", story);
    ASSERT_EQ(OpenStoryFile(r(), "tale.YRN"), 0);
    f.pc.PushKeys("y");
    f.pc.PushKeys("q");
    BeginReading(r());
  }
  // The page the reading resumes at, as it is shown.
  std::string ResumedPage() {
    f.pc.PushExtended(pc::key::kEnd);
    try {
      ComposePage(r());
    } catch (const pc::KeysExhausted&) {
      // A page that ends in a spacebar prompt waits for a key; it is on the screen by then.
    }
    std::string rows;
    for (int y = 4; y <= 24; ++y) rows += f.pc.Row(y) + "\n";
    return rows;
  }

  testing::ReaderFixture f;
};

TEST_F(Edition, WhereASavedPlaceResumesInANewEdition) {
  struct Case {
    const char* name;
    std::string after;
    Kind kind;
    int followed;  // of the 5 saved steps
    const char* resumes;
  };
  const std::string first = kFirst;
  // Edits that keep every saved page where it was and its first bytes as they were leave the
  // place as saved; the others move the pages (a paragraph added at the start, kBlackbird), so
  // that the path is followed.
  const Case cases[] = {
      {"the same story", first, Kind::kAsSaved, 5, kCellar},
      {"a letter changed in place", Edited({{"[A] The well -> well", "[W] The well -> well"}}),
       Kind::kAsSaved, 5, kCellar},
      {"a paragraph added before the saved page", Edited({kBlackbird}), Kind::kFound, 5, kCellar},
      {"a page added after the saved ones", first + "\n@:later\n A page nobody reaches.\n/E\n",
       Kind::kAsSaved, 5, kCellar},
      {"a page removed before the saved ones",
       Edited({{"[B] Walk on -> road\n", ""}, {"@:road\n The road runs on to the sea.\n/E\n", ""}}),
       Kind::kFound, 5, kCellar},
      {"the saved page's text edited",
       Edited({{"into a cellar that smells", "into a dark cellar that smells"}}), Kind::kFound, 5,
       "A stair leads down into a dark cellar that smells of apples."},
      {"the letters of the choices swapped",
       Edited({kBlackbird,
               {"[A] The well -> well\n[B] The shed -> shed",
                "[A] The shed -> shed\n[B] The well -> well"}}),
       Kind::kFound, 5, kCellar},
      {"a letter changed", Edited({kBlackbird, {"[A] The well -> well", "[W] The well -> well"}}),
       Kind::kFound, 5, kCellar},
      {"a letter changed where its page changed too",
       Edited({kBlackbird,
               {"[A] The well -> well", "[W] The well -> well"},
               {"The well is deep and cold.", "The well is dry."}}),
       Kind::kPartly, 2, kGarden},
      {"the chosen page removed",
       Edited({{"[A] The well -> well\n", ""},
               {"@:well\n The well is deep and cold.\n//\n Something glints at the bottom of "
                "it.\n@goto cellar\n",
                ""}}),
       Kind::kPartly, 2, kGarden},
      {"the jump now leads elsewhere: it is taken, as to an edited page",
       Edited({kBlackbird, {"@goto cellar", "@goto shed"}}), Kind::kFound, 5,
       "The shed is locked."},
      {"the story cut short before the saved pages",
       " The gate of the old garden stands open in the wind.\n/E\n", Kind::kPartly, 1,
       "The gate of the old garden stands open in the wind."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAndSave(Compiled(kFirst), kPath);
    const std::string bookmark = f.folder.ReadFile("tale.SAV");
    Reopen(Compiled(c.after));
    const ControlState::Resumption& resumed = r().control.Resumed;
    EXPECT_EQ(resumed.kind, c.kind);
    EXPECT_EQ(resumed.followed, c.followed);
    EXPECT_EQ(resumed.saved, 5);
    EXPECT_EQ(e().ChoicesPtr, c.followed);
    EXPECT_EQ(e().MaxChoicesPtr, c.followed);
    EXPECT_EQ(f.pc.KeysLeft(), c.kind == Kind::kAsSaved ? 1u : 0u)
        << "the screen about a new edition takes one key, and only then";
    EXPECT_EQ(f.folder.ReadFile("tale.SAV"), bookmark) << "opening never changes the bookmark";
    const std::string page = ResumedPage();
    EXPECT_NE(page.find(c.resumes), std::string::npos) << page;
    while (f.pc.KeysLeft() > 0) f.pc.ReadKey();
  }
}

TEST_F(Edition, TheScreenSaysWhetherThePlaceWasFound) {
  ReadAndSave(Compiled(kFirst), kPath);
  Reopen(Compiled(Edited({{"open in the wind.\n", "open in the wind, as always.\n"}})));
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
 1 |This story has changed since your place in it was saved.                        |
 2 |Your place was found again in the new edition.                                  |
 3 |                                                                                |
 4 |Press a key to continue...                                                      |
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
25 |                                                                                |
attributes:
 1 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 2 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 3 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 4 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 5 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 6 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 7 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 8 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 9 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
10 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
11 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
12 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
13 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
14 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
15 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
16 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
17 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
18 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
19 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
20 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
21 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
22 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
23 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
24 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
25 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|)"));
  EXPECT_EQ(r().console.LastKey, 'q');

  Reopen(Compiled(Edited({{"[A] The well -> well", "[W] The well -> well"},
                          {"The well is deep and cold.", "The well is dry."}})));
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
 1 |This story has changed since your place in it was saved.                        |
 2 |The path you had read could be followed for 2 of its 5 steps;                   |
 3 |reading goes on from the last of them.                                          |
 4 |                                                                                |
 5 |Press a key to continue...                                                      |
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
25 |                                                                                |
attributes:
 1 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 2 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 3 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 4 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 5 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 6 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 7 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 8 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 9 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
10 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
11 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
12 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
13 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
14 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
15 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
16 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
17 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
18 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
19 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
20 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
21 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
22 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
23 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
24 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
25 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|)"));

  Reopen(Compiled("@:start\n Another story altogether.\n/E\n"));
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
 1 |This story has changed since your place in it was saved.                        |
 2 |Your place could not be found in it: reading starts at the beginning.           |
 3 |                                                                                |
 4 |Press a key to continue...                                                      |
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
25 |                                                                                |
attributes:
 1 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 2 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 3 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 4 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 5 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 6 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 7 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 8 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
 9 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
10 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
11 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
12 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
13 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
14 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
15 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
16 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
17 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
18 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
19 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
20 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
21 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
22 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
23 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
24 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|
25 |77777777777777777777777777777777777777777777777777777777777777777777777777777777|)"));
}

// The place found again is saved in the new edition's positions, with a new trail: the next
// opening resumes there as saved.
TEST_F(Edition, TheNextSaveHoldsTheNewEditionsPlace) {
  const std::string second = Compiled(
      Edited({{"[B] Walk on -> road\n", ""}, {"@:road\n The road runs on to the sea.\n/E\n", ""}}));
  ReadAndSave(Compiled(kFirst), kPath);
  Reopen(second);
  ASSERT_EQ(r().control.Resumed.kind, Kind::kFound);
  // On from the cellar, down the stair, and left there.
  f.pc.PushKeys("a");
  f.pc.PushExtended(pc::key::kEnd);
  do {
    ComposePage(r());
    AwaitChoice(r());
  } while (!r().control.LeaveStory);
  f.pc.PushKeys("y");
  SavePlace(r());
  Reopen(second);
  EXPECT_EQ(r().control.Resumed.kind, Kind::kAsSaved);
  EXPECT_EQ(e().ChoicesPtr, 5);
  EXPECT_NE(ResumedPage().find(kCellar), std::string::npos);
}

// A bookmark saved by an older reader (no trail) gets one at its next save: the steps of its
// path are found among the steps of its pages, so that a later edition finds the place.
TEST_F(Edition, ABookmarkWithoutATrailGetsOneAtTheNextSave) {
  ReadAndSave(Compiled(kFirst), kPath);
  const std::string saved = f.folder.ReadFile("tale.SAV");
  f.folder.WriteFile("tale.SAV", BeforeTrail(saved));
  Reopen(Compiled(kFirst));
  ASSERT_EQ(r().control.Resumed.kind, Kind::kAsSaved);
  ASSERT_FALSE(r().control.Resumed.trail);
  f.pc.PushExtended(pc::key::kEnd);
  do {
    ComposePage(r());
    AwaitChoice(r());
  } while (!r().control.LeaveStory);
  f.pc.PushKeys("y");
  SavePlace(r());
  // One step short of the first save (the place, not the page after it, is the furthest
  // step now), and its trail the same as far as it goes.
  const std::string again = f.folder.ReadFile("tale.SAV");
  const std::string trail = again.substr(again.find('\x1A'));
  EXPECT_TRUE(saved.substr(saved.find('\x1A')).starts_with(trail.substr(0, trail.size() - 2)))
      << trail;
  Reopen(Compiled(Edited({kBlackbird})));
  EXPECT_EQ(r().control.Resumed.kind, Kind::kFound);
  EXPECT_EQ(r().control.Resumed.followed, 4);
  EXPECT_NE(ResumedPage().find("Something glints at the bottom of it."), std::string::npos);
}

// A bookmark without a trail, or with one that does not fit, is taken as it always was: at
// its positions, even where the story has changed under them.
TEST_F(Edition, WithoutATrailThatFitsThePlaceIsTakenAsSaved) {
  ReadAndSave(Compiled(kFirst), kPath);
  const std::string saved = f.folder.ReadFile("tale.SAV");
  const std::string held = BeforeTrail(saved);
  const std::string trail = saved.substr(held.size() + 1);
  const std::string title = std::string(edition::kTrailTitle) + "\r\n";
  ASSERT_TRUE(trail.starts_with(title));
  const std::string entries = trail.substr(title.size());
  const size_t last_line = entries.rfind("\r\n", entries.size() - 3) + 2;
  const std::string second =
      Compiled(Edited({{"open in the wind.\n", "open in the wind.\n\n A blackbird sings.\n"}}));
  const struct {
    std::string bookmark;
    const char* problem;  // as the reader tells yrnc; empty without a Ctrl-Z
  } unfit[] = {
      {held, ""},
      {held + "\x1A", "nothing follows its Ctrl-Z"},
      {held + "\x1A" + "yarnspin edition trail 2\r\n" + entries,
       "it is of a version this reader does not know"},
      {held + "\x1A" + "a trail\r\n" + entries,
       "its first line is not \"yarnspin edition trail 1\""},
      {held + "\x1A" + title + entries.substr(0, last_line),
       "it has 4 steps where the bookmark has 5"},
      {held + "\x1A" + title + entries + entries.substr(last_line),
       "it has 6 steps where the bookmark has 5"},
      {held + "\x1A" + title + entries + "\r\n", "it has 6 steps where the bookmark has 5"},
      {held + "\x1A" + title + entries + "3f", "its last line does not end with CR LF"},
      {held + "\x1A" + title + "zz" + entries.substr(2),
       "the line of step 1 does not begin with a fingerprint (eight hexadecimal digits) and a "
       "blank"},
      {held + "\x1A" + title + entries.substr(0, 9) + "jump" + entries.substr(14),
       "its first step is not the start of the story"},
      {held + "\x1A" + title + entries.substr(0, 25) + "start" + entries.substr(28),
       "the line of step 2 is the start of the story, which only the first can be"},
      {held + "\x1A" + title + entries.substr(0, 25) + "[AB]" + entries.substr(28),
       "the line of step 2 names no step (start, [key], jump, pause or unknown)"},
      {held + "\x1A" + "no line end", "it has no line ended by CR LF"},
  };
  for (const auto& [bookmark, problem] : unfit) {
    SCOPED_TRACE(bookmark.substr(held.size()));
    f.folder.WriteFile("tale.SAV", bookmark);
    Reopen(second);
    EXPECT_EQ(r().control.Resumed.kind, Kind::kAsSaved);
    EXPECT_FALSE(r().control.Resumed.trail);
    EXPECT_EQ(r().control.Resumed.trail_problem, problem);
    EXPECT_EQ(e().ChoicesPtr, 5);
    EXPECT_EQ(f.pc.KeysLeft(), 1u);
    f.pc.ReadKey();
  }
}

}  // namespace
}  // namespace yarnspin
