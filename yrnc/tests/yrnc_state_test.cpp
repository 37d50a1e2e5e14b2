// The tools on a story with state: check, walk, map and stats name the copies of a label by
// the state that tells them apart, stats tells the expanded size, and a bookmark resumes in
// the copy of the state it was saved in, also in a new edition.
#include <gtest/gtest.h>

#include <string>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/cli.h"

namespace yrnc {
namespace {

using testsupport::Yrnc;
using yarnspin::testing::ReaderFixture;

// A crossroads: with the curse, the road goes round for ever.
const char* const kTrap =
    "@flag cursed\n"
    " A crossroads.\n"
    "[A] Touch the idol -> road\n"
    "@set cursed\n"
    "[B] Walk on -> road\n"
    "@:road\n"
    "@if cursed\n"
    " The road loops back on itself.\n"
    "[A] Walk -> road\n"
    "@else\n"
    " The road leads home.\n"
    "/E\n"
    "@end\n";

TEST(YrncState, TheToolsNameEachCopyByItsState) {
  ReaderFixture f;
  f.folder.WriteFile("trap.spin", kTrap);
  const auto check = Yrnc({"check", "trap.spin"});
  EXPECT_EQ(check.code, kExitOk);
  EXPECT_NE(check.out.find("trap.spin:8: warning: no path from the page 'road [cursed]' reaches "
                           "THE END"),
            std::string::npos)
      << check.out;
  const auto walk = Yrnc({"walk", "trap.spin"});
  EXPECT_NE(walk.out.find("ending 'road [not cursed]' (line 6)"), std::string::npos) << walk.out;
  const auto map = Yrnc({"map", "trap.spin"});
  EXPECT_NE(map.out.find("[label=\"road [cursed]\\n(never reaches THE END)\""), std::string::npos)
      << map.out;
  const auto stats = Yrnc({"stats", "trap.spin"});
  EXPECT_NE(stats.out.find("  with state: 2 labels of the source became 3 pages (3 label and "
                           "state pairs reached, then merged; every label in every state would "
                           "make 4)\n    values: cursed 2\n"),
            std::string::npos)
      << stats.out;
  // A story file says nothing of state: it has none.
  ASSERT_EQ(Yrnc({"build", "trap.spin"}).code, kExitOk);
  EXPECT_EQ(Yrnc({"stats", "TRAP.YRN"}).out.find("with state"), std::string::npos);
}

// The cellar's two copies begin alike for longer than a bookmark's fingerprint of a page (64
// bytes): only the way there tells them apart.
const char* const kCellar =
    "@flag lantern\n"
    "@:start\n"
    " A lantern hangs by the door of the cellar.\n"
    "[A] Take the lantern -> door\n"
    "@set lantern\n"
    "[B] Leave it -> door\n"
    "@:door\n"
    " The cellar door.\n"
    "[A] Go down -> cellar\n"
    "@:cellar\n"
    " The cellar is low and cold, and it smells of apples and of old wet stone.\n"
    "@if lantern\n"
    "By the lantern's light you see a barrel.\n"
    "@else\n"
    "It is pitch dark.\n"
    "@end\n"
    "[A] Back up -> door\n";

TEST(YrncState, ABookmarkResumesInTheCopyOfItsStateInANewEdition) {
  ReaderFixture f;
  f.folder.WriteFile("tale.spin", kCellar);
  ASSERT_EQ(Yrnc({"build", "tale.spin"}).code, kExitOk);
  // Take the lantern, go down, back up: the place saved is the cellar, step 3.
  ASSERT_TRUE(f.ReadAndSave("TALE.YRN", "aaa"));

  // A new edition: a paragraph at the start moves every page.
  std::string second = kCellar;
  second.replace(second.find("@:start\n") + 8, 0, " It is late.\n\n");
  f.folder.WriteFile("tale.spin", second);
  ASSERT_EQ(Yrnc({"build", "tale.spin"}).code, kExitOk);
  const auto told = Yrnc({"bookmark", "TALE.YRN", "TALE.SAV"});
  EXPECT_EQ(told.code, kExitOk) << told.out;
  EXPECT_NE(told.out.find("the place was found again in this edition, step 3 of 3"),
            std::string::npos)
      << told.out;

  yarnspin::Reader& r = f.r();
  ASSERT_EQ(yarnspin::OpenStoryFile(r, "TALE.YRN"), 0);
  f.pc.PushKeys("yq");
  yarnspin::BeginReading(r);
  f.pc.PushExtended(pc::key::kEnd);
  yarnspin::ComposePage(r);
  std::string page;
  for (int y = 4; y <= 24; ++y) page += f.pc.Row(y) + "\n";
  EXPECT_NE(page.find("you see a barrel."), std::string::npos) << page;
  EXPECT_EQ(page.find("pitch dark"), std::string::npos) << page;
  r.engine.StoryFile.Close();
}

}  // namespace
}  // namespace yrnc
