// New editions of a story: a place saved in one edition of a story, and where it resumes
// once the writer has rebuilt the story in another.
#include "reader/control/edition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/tests/control_test_util.h"
#include "reader/engine/engine.h"
#include "reader/testing/slow_story.h"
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
const char* const kGlints = "Something glints at the bottom of it.";

// A second story, a house, for pages inserted, removed and swapped on the path. Read A five
// times and left on the cellar's THE END, the place is the larder: five saved steps (start,
// hall, kitchen, pantry, larder). Read A, C, then A five times, the path loops through the
// hall twice, by the study: seven saved steps.
const char* const kHouse = R"(@:start
 The front door of the old house creaks open.
[A] Go in -> hall
[B] Walk away -> away

@:away
 You walk away.
/E

@:hall
 The hall is dark and smells of dust.
[A] The kitchen -> kitchen
[B] The bedroom -> bedroom
[C] The study -> study

@:bedroom
 A bed with a torn canopy stands against the wall.
/E

@:study
 Books lie everywhere in the study.
[A] Back to the hall -> hall

@:kitchen
 Copper pans hang over a cold stove in the kitchen.
[A] The pantry -> pantry

@:pantry
 The pantry shelves are bare but for one jar.
[A] The larder -> larder

@:larder
 Hams hang from hooks in the larder, and a trapdoor leads down.
[A] Down -> cellar

@:cellar
 The cellar is cold.
/E
)";
const char* const kHousePath = "aaaaa";
const char* const kLoopPath = "acaaaaa";
const std::pair<std::string, std::string> kCat = {
    "creaks open.\n", "creaks open.\n\n A cat watches from the steps.\n"};
const char* const kHall = "The hall is dark and smells of dust.";
const char* const kKitchen = "Copper pans hang over a cold stove in the kitchen.";
const char* const kPantry = "The pantry shelves are bare but for one jar.";
const char* const kLarder = "Hams hang from hooks in the larder, and a trapdoor leads down.";
const char* const kFrontDoor = "The front door of the old house creaks open.";

using Edits = std::vector<std::pair<std::string, std::string>>;

// `base` with each `from` replaced by its `to` (each must be there).
std::string EditedFrom(std::string source, const Edits& edits) {
  for (const auto& [from, to] : edits) {
    const size_t at = source.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    if (at != std::string::npos) source.replace(at, from.size(), to);
  }
  return source;
}

// The first edition with edits.
std::string Edited(const Edits& edits) {
  return EditedFrom(kFirst, edits);
}

std::string House(const Edits& edits) {
  return EditedFrom(kHouse, edits);
}

// A page added right after the first page's text (so that every page after it moves).
std::pair<std::string, std::string> NewPage(const std::string& label, const std::string& text,
                                            const std::string& to) {
  return {"@:away\n", "@:" + label + "\n " + text + "\n[A] On -> " + to + "\n\n@:away\n"};
}

// Compiles a source to the bytes of a story file. A source with findings fails the test through
// EXPECT, which allows a value to be returned, and the message shown is that of the first finding,
// or nothing when the list is empty.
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
    ASSERT_EQ(f.LeaveAndSave(), 0u);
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
  // The rows of the screen that tells of a new edition, up to its last line of text.
  std::vector<std::string> Notice() const {
    std::vector<std::string> rows;
    for (int y = 1; y <= 25; ++y) rows.push_back(f.pc.Row(y));
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) {
      rows.pop_back();
    }
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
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

  // Each test gets a fresh fixture, but the rounds of a loop inside one test share it: files in
  // the folder and unread keys carry over from one round to the next.
  testing::ReaderFixture f;
};

// Each case saves a place in the first edition of a story and opens the bookmark in a second
// one: the kind of resumption, the saved step resumed at, and the page shown after the screen
// that tells of it (its second line says how the place was found).
TEST_F(Edition, WhereASavedPlaceResumesInANewEdition) {
  struct Case {
    const char* name;
    const char* first;  // the first edition and the path read in it
    const char* path;
    std::string second;
    Kind kind;
    int place;  // the saved step resumed at
    const char* resumes;
    const char* notice;  // the screen's second line; none when nothing is told
  };
  const int saved_of[] = {5, 5, 7};  // kFirst, kHouse with kHousePath, with kLoopPath
  const char* const kFoundAgain = "Your place was found again in the new edition.";
  const char* const kNotFound =
      "Your place itself was not found in the new edition: reading goes on from the";
  const char* const kLost = "Your place could not be found in it: reading starts at the beginning.";
  const Case cases[] = {
      // The garden: edits on a path of choices, a pause and a jump.
      {"the same story", kFirst, kPath, kFirst, Kind::kAsSaved, 5, kCellar, nullptr},
      {"a letter changed in place, nothing moved", kFirst, kPath,
       Edited({{"[A] The well -> well", "[W] The well -> well"}}), Kind::kAsSaved, 5, kCellar,
       nullptr},
      {"a paragraph added before the saved page", kFirst, kPath, Edited({kBlackbird}), Kind::kFound,
       5, kCellar, kFoundAgain},
      {"a page added after the saved ones", kFirst, kPath,
       std::string(kFirst) + "\n@:later\n A page nobody reaches.\n/E\n", Kind::kAsSaved, 5, kCellar,
       nullptr},
      {"a page removed before the saved ones", kFirst, kPath,
       Edited({{"[B] Walk on -> road\n", ""}, {"@:road\n The road runs on to the sea.\n/E\n", ""}}),
       Kind::kFound, 5, kCellar, kFoundAgain},
      {"the letters of the choices swapped", kFirst, kPath,
       Edited({kBlackbird,
               {"[A] The well -> well\n[B] The shed -> shed",
                "[A] The shed -> shed\n[B] The well -> well"}}),
       Kind::kFound, 5, kCellar, kFoundAgain},
      {"a letter changed", kFirst, kPath,
       Edited({kBlackbird, {"[A] The well -> well", "[W] The well -> well"}}), Kind::kFound, 5,
       kCellar, kFoundAgain},
      {"a letter changed where its page changed too: taken by the page after it", kFirst, kPath,
       Edited({kBlackbird,
               {"[A] The well -> well", "[W] The well -> well"},
               {"The well is deep and cold.", "The well is dry."}}),
       Kind::kFound, 5, kCellar, kFoundAgain},
      {"the saved page's text edited: the page before it", kFirst, kPath,
       Edited({{"into a cellar that smells", "into a dark cellar that smells"}}), Kind::kBack, 4,
       kGlints, kNotFound},
      {"the chosen page removed: the last page found", kFirst, kPath,
       Edited({{"[A] The well -> well\n", ""},
               {"@:well\n The well is deep and cold.\n//\n Something glints at the bottom of "
                "it.\n@goto cellar\n",
                ""}}),
       Kind::kBack, 2, kGarden, kNotFound},
      {"the jump now leads elsewhere: the page before it, not a page never read", kFirst, kPath,
       Edited({kBlackbird, {"@goto cellar", "@goto shed"}}), Kind::kBack, 4, kGlints, kNotFound},
      {"the story cut short before the saved pages", kFirst, kPath,
       " The gate of the old garden stands open in the wind.\n/E\n", Kind::kLost, 1,
       "The gate of the old garden stands open in the wind.", kLost},
      {"another story altogether", kFirst, kPath, "@:start\n Another story altogether.\n/E\n",
       Kind::kLost, 1, "Another story altogether.", kLost},
      // The house: pages inserted, removed and swapped on the path.
      {"every page moved", kHouse, kHousePath, House({kCat}), Kind::kFound, 5, kLarder,
       kFoundAgain},
      {"a page inserted on the path before the place", kHouse, kHousePath,
       House({{"[A] The kitchen -> kitchen", "[A] The kitchen -> scullery"},
              NewPage("scullery", "A scullery, wet and grey.", "kitchen")}),
       Kind::kFound, 5, kLarder, kFoundAgain},
      {"a page inserted on the path right before the place", kHouse, kHousePath,
       House({{"[A] The larder -> larder", "[A] The larder -> stillroom"},
              NewPage("stillroom", "A stillroom, smelling of herbs.", "larder")}),
       Kind::kFound, 5, kLarder, kFoundAgain},
      {"a page inserted on the path after the place", kHouse, kHousePath,
       House({{"[A] Down -> cellar", "[A] Down -> stair"}}) +
           "\n@:stair\n A narrow stair.\n[A] On -> cellar\n",
       Kind::kAsSaved, 5, kLarder, nullptr},
      {"pages inserted before and at the place, every page moved", kHouse, kHousePath,
       House({kCat,
              {"[A] The pantry -> pantry", "[A] The pantry -> scullery"},
              NewPage("scullery", "A scullery, wet and grey.", "yard"),
              NewPage("yard", "A yard with a pump.", "pantry"),
              {"[A] The larder -> larder", "[A] The larder -> stillroom"},
              NewPage("stillroom", "A stillroom, smelling of herbs.", "larder")}),
       Kind::kFound, 5, kLarder, kFoundAgain},
      {"a page removed from the path", kHouse, kHousePath,
       House({{"[A] The pantry -> pantry", "[A] The larder -> larder"},
              {"@:pantry\n The pantry shelves are bare but for one jar.\n[A] The larder -> "
               "larder\n",
               ""}}),
       Kind::kFound, 5, kLarder, kFoundAgain},
      {"two pages swapped on the path", kHouse, kHousePath,
       House({{"[A] The kitchen -> kitchen", "[A] The kitchen -> pantry"},
              {"[A] The pantry -> pantry", "[A] The pantry -> larder"},
              {"[A] The larder -> larder", "[A] The larder -> kitchen"}}),
       Kind::kFound, 5, kLarder, kFoundAgain},
      {"the choices reordered and the page behind one rewritten", kHouse, kHousePath,
       House({kCat,
              {"[A] The kitchen -> kitchen\n[B] The bedroom -> bedroom\n[C] The study -> study",
               "[A] The bedroom -> bedroom\n[B] The study -> study\n[C] The kitchen -> kitchen"},
              {kKitchen, "The kitchen is warm, and bread is baking."}}),
       Kind::kFound, 5, kLarder, kFoundAgain},
      {"the saved page rewritten: the page before it", kHouse, kHousePath,
       House({{kLarder, "Hams hang in the larder."}}), Kind::kBack, 4, kPantry, kNotFound},
      {"the story shortened past the place", kHouse, kHousePath,
       House({{"[A] The larder -> larder", "[A] The larder -> shut"},
              {"@:larder\n Hams hang from hooks in the larder, and a trapdoor leads down.\n[A] "
               "Down -> cellar\n",
               "@:shut\n The larder is nailed shut.\n/E\n"}}),
       Kind::kBack, 4, kPantry, kNotFound},
      {"a loop on the path, every page moved", kHouse, kLoopPath, House({kCat}), Kind::kFound, 7,
       kLarder, kFoundAgain},
      {"a loop on the path, the study rewritten", kHouse, kLoopPath,
       House({kCat, {"Books lie everywhere", "Dust lies everywhere"}}), Kind::kFound, 7, kLarder,
       kFoundAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int saved = saved_of[c.first == kFirst ? 0 : c.path == kHousePath ? 1 : 2];
    ReadAndSave(Compiled(c.first), c.path);
    const std::string bookmark = f.folder.ReadFile("tale.SAV");
    Reopen(Compiled(c.second));
    const ControlState::Resumption& resumed = r().control.Resumed;
    EXPECT_EQ(resumed.kind, c.kind);
    EXPECT_EQ(resumed.place, c.place);
    EXPECT_EQ(resumed.saved, saved);
    EXPECT_EQ(e().ChoicesPtr, resumed.entries);
    EXPECT_EQ(e().MaxChoicesPtr, resumed.entries);
    EXPECT_EQ(f.pc.KeysLeft(), c.notice == nullptr ? 1u : 0u)
        << "the screen about a new edition takes one key, and only then";
    const std::vector<std::string> notice = Notice();
    if (c.notice != nullptr) {
      ASSERT_GE(notice.size(), 2u);
      EXPECT_EQ(notice[0], "This story has changed since your place in it was saved.");
      EXPECT_EQ(notice[1], c.notice);
    } else {
      EXPECT_EQ(notice[0], "There is a bookmark file for this story.");
    }
    EXPECT_EQ(f.folder.ReadFile("tale.SAV"), bookmark) << "opening never changes the bookmark";
    const std::string page = ResumedPage();
    EXPECT_NE(page.find(c.resumes), std::string::npos) << page;
    while (f.pc.KeysLeft() > 0) f.pc.ReadKey();
  }
}

TEST_F(Edition, TheScreenSaysHowThePlaceWasFound) {
  ReadAndSave(Compiled(kFirst), kPath);
  Reopen(Compiled(Edited({{"open in the wind.\n", "open in the wind, as always.\n"}})));
  EXPECT_EQ(Notice(), (std::vector<std::string>{
                          "This story has changed since your place in it was saved.",
                          "Your place was found again in the new edition.",
                          "",
                          "Press a key to continue...",
                      }));
  EXPECT_EQ(r().console.LastKey, 'q');
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(f.pc.AttrRow(y), std::string(80, '7'));

  Reopen(Compiled(Edited({{"[A] The well -> well", "[A] The well -> shed"}})));
  EXPECT_EQ(Notice(), (std::vector<std::string>{
                          "This story has changed since your place in it was saved.",
                          "Your place itself was not found in the new edition: reading goes on "
                          "from the",
                          "last page of your path before it that was: 3 pages back.",
                          "",
                          "Press a key to continue...",
                      }));
  Reopen(Compiled(Edited({{"into a cellar that smells", "into a dark cellar that smells"}})));
  EXPECT_EQ(Notice()[2], "last page of your path before it that was: 1 page back.");

  Reopen(Compiled("@:start\n Another story altogether.\n/E\n"));
  EXPECT_EQ(Notice(), (std::vector<std::string>{
                          "This story has changed since your place in it was saved.",
                          "Your place could not be found in it: reading starts at the "
                          "beginning.",
                          "",
                          "Press a key to continue...",
                      }));
}

// A story with state: its pages are written once for each state a reading comes to them in,
// and the copies of one page share their first text, so their fingerprints. Which copy the
// reader was on is told by the path: the copy whose path goes on matching the saved one.
// Read: the lantern taken, the hall, the cellar, the vault (only with the lantern), the
// cellar again, left in the vault: the place is the cellar with the lantern.
const char* const kLanternHouse = R"(@flag lantern

@:start
 The front door of the old house creaks open on its hinges, and the wind follows you in.
[A] Take the lantern from its hook -> hall
@set lantern
[B] Go in without it -> hall

@:hall
 The hall is long and dark, with portraits of old men along both of its walls, watching.
@if lantern
 Your lantern lights their faces.
@end
[A] Down the stairs -> cellar
[B] Back out -> start

@:cellar
 The cellar smells of apples and damp earth, and the stair behind you creaks as you go.
@if lantern
 Your lantern shows a door in the far wall.
[A] Through the door -> vault
@end
[B] Back up -> hall

@:vault
 The vault is full of old bottles.
[A] Back -> cellar
)";

TEST_F(Edition, PagesOfOneTextInSeveralStatesAreToldApartByThePath) {
  const std::string first = Compiled(kLanternHouse);
  struct Case {
    const char* name;
    Edits edits;
  };
  const Case cases[] = {
      {"every page moved", {{"follows you in.\n", "follows you in.\n\n It is a cold night.\n"}}},
      // [A] now goes in without the lantern: the saved letter leads to the other copy.
      {"the first choices swapped",
       {{"follows you in.\n", "follows you in.\n\n It is a cold night.\n"},
        {"[A] Take the lantern from its hook -> hall\n@set lantern\n[B] Go in without it -> hall",
         "[A] Go in without it -> hall\n[B] Take the lantern from its hook -> hall\n@set "
         "lantern"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAndSave(first, "aaaaa");
    Reopen(Compiled(EditedFrom(kLanternHouse, c.edits)));
    EXPECT_EQ(r().control.Resumed.kind, Kind::kFound);
    EXPECT_EQ(r().control.Resumed.place, 5);
    const std::string page = ResumedPage();
    EXPECT_NE(page.find("Your lantern shows a door in the far wall."), std::string::npos) << page;
    // Back through the copies read: the hall with the lantern.
    while (f.pc.KeysLeft() > 0) f.pc.ReadKey();
    for (int k = 0; k < 3; ++k) f.pc.PushExtended(pc::key::kPgUp);
    for (int k = 0; k < 3; ++k) {
      AwaitChoice(r());
      ComposePage(r());
    }
    EXPECT_NE(f.pc.Dump().find("Your lantern lights their faces."), std::string::npos)
        << f.pc.Dump();
  }
}

// The history the reading resumes with holds the pages read, found again: PgUp goes back
// through them, past a page inserted on the path (which the reader never read), and the
// next save keeps them.
TEST_F(Edition, PgUpGoesBackThroughThePagesRead) {
  ReadAndSave(Compiled(kHouse), kHousePath);
  Reopen(Compiled(House({kCat,
                         {"[A] The larder -> larder", "[A] The larder -> stillroom"},
                         NewPage("stillroom", "A stillroom, smelling of herbs.", "larder")})));
  ASSERT_EQ(r().control.Resumed.kind, Kind::kFound);
  ASSERT_EQ(e().ChoicesPtr, 5);
  for (const char* const page : {kLarder, kPantry, kKitchen, kHall, kFrontDoor}) {
    f.pc.PushExtended(pc::key::kPgUp);
    ComposePage(r());
    EXPECT_NE(f.pc.Dump().find(page), std::string::npos) << f.pc.Dump();
    AwaitChoice(r());
  }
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
  f.LeaveAndSave();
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
  f.LeaveAndSave();
  // One step short of the first save (the place, not the page after it, is the furthest
  // step now), and its trail the same as far as it goes.
  const std::string again = f.folder.ReadFile("tale.SAV");
  const std::string trail = again.substr(again.find('\x1A'));
  EXPECT_TRUE(saved.substr(saved.find('\x1A')).starts_with(trail.substr(0, trail.size() - 2)))
      << trail;
  Reopen(Compiled(Edited({kBlackbird})));
  EXPECT_EQ(r().control.Resumed.kind, Kind::kFound);
  EXPECT_EQ(r().control.Resumed.place, 4);
  EXPECT_NE(ResumedPage().find(kGlints), std::string::npos);
}

// The parts of a bookmark this reader saves: the part the reading rules read, the head of
// its trail (the title and the story line) and the trail's entry lines.
struct SavedParts {
  explicit SavedParts(const std::string& saved) {
    held = testing::BeforeTrail(saved);
    const std::string trail = saved.substr(held.size() + 1);
    const size_t story_end = trail.find("\r\n", trail.find("\r\n") + 2) + 2;
    head = trail.substr(0, story_end);
    entries = trail.substr(story_end);
  }
  std::string held, head, entries;
};

// A bookmark without a trail, or with one that does not fit, is taken as it always was: at
// its positions, even where the story has changed under them.
TEST_F(Edition, WithoutATrailThatFitsThePlaceIsTakenAsSaved) {
  ReadAndSave(Compiled(kFirst), kPath);
  const SavedParts p(f.folder.ReadFile("tale.SAV"));
  const std::string& held = p.held;
  const std::string& head = p.head;
  const std::string& entries = p.entries;
  const std::string title = std::string(edition::kTrailTitle) + "\r\n";
  ASSERT_TRUE(head.starts_with(title + "story ")) << head;
  const size_t last_line = entries.rfind("\r\n", entries.size() - 3) + 2;
  const std::string second =
      Compiled(Edited({{"open in the wind.\n", "open in the wind.\n\n A blackbird sings.\n"}}));
  const std::string z = "\x1A";
  const struct {
    std::string bookmark;
    const char* problem;  // as the reader tells yrnc; empty without a Ctrl-Z
  } unfit[] = {
      {held, ""},
      {held + z, "nothing follows its Ctrl-Z"},
      {held + z + "yarnspin edition trail 3\r\n" + head.substr(title.size()) + entries,
       "it is of a version this reader does not know"},
      {held + z + "a trail\r\n" + entries,
       "its first line is not a trail's title (\"yarnspin edition trail 2\")"},
      {held + z + title + entries,
       "its second line does not name the story (\"story\" and sixteen hexadecimal digits)"},
      {held + z + title + "story 12\r\n" + entries,
       "its second line does not name the story (\"story\" and sixteen hexadecimal digits)"},
      {held + z + head + "variable 27 41\r\n" + entries,
       "a variable line does not give a slot from 0 to 26 and at most 40 bytes in hexadecimal"},
      {held + z + head + "variable 3 4\r\n" + entries,
       "a variable line does not give a slot from 0 to 26 and at most 40 bytes in hexadecimal"},
      {held + z + head + entries.substr(0, last_line), "it has 4 steps where the bookmark has 5"},
      {held + z + head + entries + entries.substr(last_line),
       "it has 6 steps where the bookmark has 5"},
      {held + z + head + entries + "\r\n", "it has 6 steps where the bookmark has 5"},
      {held + z + head + entries + "3f", "its last line does not end with CR LF"},
      {held + z + head + "zz" + entries.substr(2),
       "the line of step 1 does not begin with a fingerprint (eight hexadecimal digits) and a "
       "blank"},
      {held + z + head + entries.substr(0, 9) + "jump" + entries.substr(14),
       "its first step is not the start of the story"},
      {held + z + head + entries.substr(0, 25) + "start" + entries.substr(28),
       "the line of step 2 is the start of the story, which only the first can be"},
      {held + z + head + entries.substr(0, 25) + "[AB]" + entries.substr(28),
       "the line of step 2 names no step (start, [key], jump, pause or unknown)"},
      {held + z + "no line end", "it has no line ended by CR LF"},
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

// Whether the story has changed is told by the story itself, not by the bookmark's positions:
// in the edition it was saved in, a bookmark edited by hand (its trail left as it was) is
// taken as the reading rules give it, without a word of a new edition. A trail of version 1
// (without the story line) still finds the place in a new edition.
TEST_F(Edition, TheEditionIsToldByTheStoryItself) {
  ReadAndSave(Compiled(kFirst), kPath);
  const std::string saved = f.folder.ReadFile("tale.SAV");
  const SavedParts p(saved);
  // The last pair moved by hand, two bytes into the cellar's page.
  const size_t last_pair = p.held.rfind("\r\n", p.held.rfind("\r\n", p.held.size() - 3) - 1) + 2;
  const std::string offset = p.held.substr(p.held.rfind("\r\n", p.held.size() - 3) + 2);
  const int moved = std::stoi(offset) + 2;
  const std::string edited = p.held.substr(0, p.held.rfind("\r\n", p.held.size() - 3) + 2) +
                             std::to_string(moved) + "\r\n" + saved.substr(p.held.size());
  ASSERT_LT(last_pair, p.held.size());
  f.folder.WriteFile("tale.SAV", edited);
  Reopen(Compiled(kFirst));
  EXPECT_EQ(r().control.Resumed.kind, Kind::kAsSaved);
  EXPECT_FALSE(r().control.Resumed.changed);
  EXPECT_EQ(e().ChoiceHistory[5].offset, static_cast<uint8_t>(moved));
  EXPECT_EQ(f.pc.KeysLeft(), 1u) << "no screen about a new edition";
  f.pc.ReadKey();

  f.folder.WriteFile("tale.SAV",
                     p.held + "\x1A" + std::string(edition::kFirstTrailTitle) + "\r\n" + p.entries);
  Reopen(Compiled(kFirst));
  EXPECT_EQ(r().control.Resumed.kind, Kind::kAsSaved) << "the pages at its positions match";
  EXPECT_TRUE(r().control.Resumed.trail);
  f.pc.ReadKey();
  Reopen(Compiled(Edited({kBlackbird})));
  EXPECT_EQ(r().control.Resumed.kind, Kind::kFound);
  EXPECT_NE(ResumedPage().find(kCellar), std::string::npos);
}

// A story variable that holds a Ctrl-Z (the glyph of an arrow), set by the story or typed by
// the reader, would end the bookmark for the reading rules. It is saved with '?' in its line,
// which the rules read, and kept as it is in the trail: the place resumes with it whole.
TEST_F(Edition, AVariableWithACtrlZIsSavedSoThatItReadsBack) {
  const std::string story = Compiled(
      "@:start\n"
      "/S W north \xE2\x86\x92 east\n"
      " The signpost points \\W.\n"
      "/I N Your name?\n"
      " Hello, \\N.\n"
      "[A] On -> next\n"
      "@:next\n"
      " The road goes on.\n"
      "[A] On -> last\n"
      "@:last\n"
      " The road ends.\n"
      "[A] On -> end\n"
      "@:end\n"
      " Here.\n"
      "/E\n");
  ASSERT_NE(story.find(static_cast<char>(storyfile::Scramble(26))), std::string::npos)
      << "the arrow is byte 26 in the story";
  ReadAndSave(story,
              "Ann\x1A"
              "Bo\raaa");
  const std::string saved = f.folder.ReadFile("tale.SAV");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    const std::string held = testing::BeforeTrail(saved);
    for (size_t at = 0; at < held.size();) {
      const size_t end = held.find("\r\n", at);
      out.push_back(held.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 2u + 27u + 2u * 3u) << "the reading rules read every line";
  EXPECT_EQ(lines[2 + 23], "north ? east");
  EXPECT_EQ(lines[2 + 14], "Ann?Bo");
  Reopen(story);
  EXPECT_EQ(r().control.Resumed.kind, Kind::kAsSaved);
  EXPECT_EQ(e().StoryVariables[23], "north \x1A east");
  EXPECT_EQ(e().StoryVariables[14],
            "Ann\x1A"
            "Bo");
  EXPECT_EQ(e().ChoicesPtr, 3);
  f.pc.ReadKey();
  // A line edited since the save is taken as it reads.
  const size_t line = saved.find("Ann?Bo");
  f.folder.WriteFile("tale.SAV", saved.substr(0, line) + "Ann" + saved.substr(line + 6));
  Reopen(story);
  EXPECT_EQ(e().StoryVariables[14], "Ann");
  EXPECT_EQ(e().StoryVariables[23], "north \x1A east");
}

// The work of finding a place again has a bound: a story made to be slow to follow (a start
// page of thousands of lines that quote variables, with a typed line every 18 lines and a
// choice back to itself, under a long bookmark whose first fingerprint is off by one) is
// composed once, not once a step; a bookmark without a trail is saved at the same cost. Once
// the work is long the screen says so and any key stops it; past its bound it stops itself.
class HostileEdition : public Edition {
 protected:
  void SetUp() override {
    story_ = testing::SlowStory(200 * 1024);
    f.folder.WriteFile("tale.YRN", story_);
    ASSERT_EQ(OpenStoryFile(r(), "tale.YRN"), 0);
    InitConsole(r());
    ResetReading(r());
    start_ = edition::PageReader(r()).Fingerprint(kStoryTextStart);
  }
  std::string Bookmark(int steps, bool trail) const {
    return testing::SlowBookmark(steps, start_, trail);
  }

  std::string story_;
  uint32_t start_ = 0;
};

TEST_F(HostileEdition, APageIsComposedOncePerPlace) {
  f.folder.WriteFile("tale.SAV", Bookmark(3000, true));
  Reopen(story_);
  const ControlState::Resumption& resumed = r().control.Resumed;
  EXPECT_EQ(resumed.kind, Kind::kFound);
  EXPECT_EQ(resumed.place, 3000);
  EXPECT_LT(resumed.work, static_cast<int64_t>(2 * story_.size()))
      << "the start page is composed once, not 3000 times";
}

TEST_F(HostileEdition, ABookmarkWithoutATrailIsSavedAtTheSameCost) {
  f.folder.WriteFile("tale.SAV", Bookmark(200, false));
  Reopen(story_);
  ASSERT_EQ(r().control.Resumed.kind, Kind::kAsSaved);
  std::string trail;
  const int64_t work = edition::AppendTrail(r(), 200, trail);
  EXPECT_LT(work, static_cast<int64_t>(2 * story_.size()));
  EXPECT_NE(trail.find(" [A]\r\n"), std::string::npos) << "the steps were found";
  EXPECT_EQ(trail.find(" unknown\r\n"), std::string::npos) << trail.substr(0, 200);
}

TEST_F(HostileEdition, AKeyStopsTheSearchAndReadingStartsAtTheBeginning) {
  f.folder.WriteFile("tale.SAV", Bookmark(3000, true));
  r().control.EditionWork.Quiet = 0;
  f.folder.WriteFile("tale.YRN", story_);
  ASSERT_EQ(OpenStoryFile(r(), "tale.YRN"), 0);
  f.pc.PushKeys("y");
  f.pc.PushExtended(pc::key::kF1);  // an extended key stops it, and is taken whole
  f.pc.PushKeys("q");
  BeginReading(r());
  const ControlState::Resumption& resumed = r().control.Resumed;
  EXPECT_EQ(resumed.kind, Kind::kStopped);
  EXPECT_EQ(e().ChoicesPtr, 1);
  EXPECT_EQ(e().ChoiceHistory[1], kStoryTextStart);
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_EQ(r().console.LastKey, 'q');
  EXPECT_EQ(Notice()[1], "The search for your place was stopped: reading starts at the beginning.");
}

// A console that keeps the screen as it was when the reader first looked for a key.
class WatchedConsole : public pc::HeadlessConsole {
 public:
  std::vector<std::string> first_look;

 protected:
  bool DoKeyPressed() override {
    if (first_look.empty()) {
      for (int y = 1; y <= 4; ++y) first_look.push_back(Row(y));
    }
    return pc::HeadlessConsole::DoKeyPressed();
  }
};

TEST_F(HostileEdition, TheSearchTellsOfItselfOnceItIsLong) {
  f.folder.WriteFile("tale.SAV", Bookmark(3000, true));
  WatchedConsole console;
  auto reader = std::make_unique<Reader>(console);
  reader->control.EditionWork.Quiet = 0;
  reader->control.EditionWork.Poll = reader->control.EditionWork.Limit;  // one look only
  InitConsole(*reader);
  ASSERT_EQ(OpenStoryFile(*reader, "tale.YRN"), 0);
  console.PushKeys("y");
  // Pressed after the search has looked for a key once: for the screen after it.
  console.PushKeyAfterPolls(1, 'q');
  BeginReading(*reader);
  EXPECT_EQ(reader->control.Resumed.kind, Kind::kFound);
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_EQ(console.first_look,
            (std::vector<std::string>{
                testing::Padded("Looking for your place in the new edition of this story..."),
                testing::Padded("step 1 of 3000"), testing::Padded(""),
                testing::Padded("Press any key to stop looking and start at the beginning.")}));
}

TEST_F(HostileEdition, PastItsBoundTheSearchStopsItself) {
  f.folder.WriteFile("tale.SAV", Bookmark(3000, true));
  r().control.EditionWork.Limit = static_cast<int64_t>(story_.size()) / 2;
  Reopen(story_);
  const ControlState::Resumption& resumed = r().control.Resumed;
  EXPECT_TRUE(resumed.cut_short);
  EXPECT_EQ(resumed.kind, Kind::kLost);
  EXPECT_LT(resumed.work, static_cast<int64_t>(story_.size()));
  EXPECT_EQ(Notice()[2],
            "(The search for it was given up after reading a great deal of the story.)");
}

}  // namespace
}  // namespace yarnspin
