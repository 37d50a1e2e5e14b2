// yrnc bookmark, and yrnc build's word on the bookmarks beside a story it replaces: a place
// saved by the reader in one edition, and what the writer is told of it in the next.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/source.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/cli.h"

namespace yrnc {
namespace {

using yarnspin::testing::ReaderFixture;

using Result = testsupport::YrncResult;
using testsupport::Yrnc;

// Answering A three times leads from start through garden and well to shed; road is there only as
// the way not taken. The cases below cut and extend this text by exact match, so a change to "in
// the wind." or to the well's choice line must be made there too.
const char* const kFirst =
    "@:start\n"
    " The gate of the old garden stands open in the wind.\n"
    "[A] Go in -> garden\n"
    "[B] Walk on -> road\n"
    "@:road\n"
    " The road runs on to the sea.\n"
    "/E\n"
    "@:garden\n"
    " Roses run wild in the garden, over the paths and up the walls.\n"
    "[A] The well -> well\n"
    "[B] The shed -> shed\n"
    "@:well\n"
    " The well is deep and cold.\n"
    "[A] Climb down -> shed\n"
    "@:shed\n"
    " The shed is locked.\n"
    "/E\n";

// Changes the first match only. A text that is not found fails the test but does not stop it, and
// comes back unchanged, so a case cannot quietly run on an edition that was never altered.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The reader reads A, A, A (start, garden, well, shed), leaves and saves: the place is the
// well, three steps.
void ReadAndSave(ReaderFixture& f) {
  ASSERT_TRUE(f.ReadAndSave("TALE.YRN", "aaa"));
}

TEST(YrncBookmark, SaysWhereABookmarkResumesInThisEdition) {
  struct Case {
    const char* name;
    std::string second;  // the source of the new edition
    int code;
    const char* says;
    const char* page;
    std::vector<std::string> shows;  // the lines of the alignment, after the verdict
  };
  const std::string blackbird =
      Replaced(kFirst, "in the wind.\n", "in the wind.\n\n A blackbird sings.\n");
  const Case cases[] = {
      {"the same story",
       kFirst,
       kExitOk,
       "resumes where it was saved, step 3 of 3 (this is the edition it was saved in)",
       "The well is deep and cold.",
       {}},
      {"a page added after its path",
       std::string(kFirst) + "@:later\n Later.\n/E\n",
       kExitOk,
       "resumes where it was saved, step 3 of 3 (the story has changed, but not on its path)",
       "The well is deep and cold.",
       {}},
      {"a paragraph added at the start",
       blackbird,
       kExitOk,
       "the story has changed; the place was found again in this edition, step 3 of 3",
       "The well is deep and cold.",
       {"  found again: 2 of its 3 steps (2 by the step they were saved with)",
        "    step 1 (the start): its page no longer begins as it did; the path starts there all "
        "the same: \"The gate of the old garden stands open in the wind.\""}},
      {"the garden's choices swapped, a page inserted before the well",
       Replaced(Replaced(Replaced(kFirst, "[A] The well -> well\n[B] The shed -> shed",
                                  "[A] The shed -> shed\n[B] The well -> steps"),
                         "@:well\n", "@:steps\n Steps lead down.\n[A] Down -> well\n@:well\n"),
                "@:start\n", "@:start\n"),
       kExitOk,
       "the story has changed; the place was found again in this edition, step 3 of 3",
       "The well is deep and cold.",
       {"  found again: 3 of its 3 steps (2 by the step they were saved with)",
        "    a page of this edition on the path, by [B], that the bookmark's path did not have: "
        "passed over: \"Steps lead down.\"",
        "    step 3 ([A]): found again past the gap, by [A]"}},
      {"the garden's well taken away",
       Replaced(blackbird, "[A] The well -> well\n", ""),
       kExitFault,
       "the story has changed; the place itself was not found: the reader resumes 1 page back, "
       "at the last page of its path found, step 2 of 3",
       "Roses run wild in the garden, over the paths and up the walls.",
       {"  found again: 1 of its 3 steps (1 by the step they were saved with)",
        "    step 1 (the start): its page no longer begins as it did; the path starts there all "
        "the same: \"The gate of the old garden stands open in the wind.\"",
        "    step 3 ([A]): not found (after the page the reader resumes at)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture f;
    f.folder.WriteFile("tale.spin", kFirst);
    ASSERT_EQ(Yrnc({"build", "tale.spin"}).code, kExitOk);
    ReadAndSave(f);
    const std::string bookmark = f.folder.ReadFile("TALE.SAV");
    f.folder.WriteFile("tale.spin", c.second);
    const Result built = Yrnc({"build", "tale.spin"});
    EXPECT_EQ(built.code, kExitOk) << built.err;
    std::string says = std::string("TALE.SAV: ") + c.says + "\n  resumes at: " + c.page + "\n";
    for (const std::string& line : c.shows) says += line + "\n";
    EXPECT_NE(built.err.find("yrnc: bookmark " + says), std::string::npos) << built.err;
    const Result told = Yrnc({"bookmark", "TALE.YRN", "TALE.SAV"});
    EXPECT_EQ(told.code, c.code);
    EXPECT_EQ(told.out, says);
    EXPECT_EQ(f.folder.ReadFile("TALE.SAV"), bookmark) << "nothing writes the bookmark";
  }
}

TEST(YrncBookmark, ABookmarkWithoutATrailOrWithAProblemIsNotFollowed) {
  ReaderFixture f;
  f.folder.WriteFile("tale.spin", kFirst);
  ASSERT_EQ(Yrnc({"build", "tale.spin"}).code, kExitOk);
  ReadAndSave(f);
  const std::string saved = f.folder.ReadFile("TALE.SAV");
  f.folder.WriteFile("OLD.SAV", saved.substr(0, saved.find('\x1A')));
  Result r = Yrnc({"bookmark", "TALE.YRN", "OLD.SAV"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.out.find("OLD.SAV: no edition trail"), std::string::npos) << r.out;
  // A trail that is there but does not fit: what is wrong with it.
  const std::string held = saved.substr(0, saved.find('\x1A') + 1);
  f.folder.WriteFile("EDITED.SAV", held + saved.substr(held.size(), 66));
  r = Yrnc({"bookmark", "TALE.YRN", "EDITED.SAV"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.out.find("EDITED.SAV: its edition trail does not fit it (it has 1 steps where the "
                       "bookmark has 3): resumes at its saved position"),
            std::string::npos)
      << r.out;
  f.folder.WriteFile("BAD.SAV", "not a bookmark\r\n");
  r = Yrnc({"bookmark", "TALE.YRN", "BAD.SAV"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.out.find("the reader cannot take this bookmark"), std::string::npos) << r.out;
  r = Yrnc({"bookmark", "TALE.YRN", "MISSING.SAV"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find("MISSING.SAV"), std::string::npos) << r.err;
  EXPECT_EQ(Yrnc({"bookmark", "TALE.YRN"}).code, kExitUsage);
  // A first build, with nothing to replace, says nothing of bookmarks.
  f.folder.WriteFile("new.spin", kFirst);
  f.folder.WriteFile("NEW.SAV", saved);
  EXPECT_EQ(Yrnc({"build", "new.spin"}).err, "");
}

// A bookmark larger than any the reader can take back is a problem for the reader, and
// yrnc says so too, without reading it whole.
TEST(YrncBookmark, ABookmarkOverTheReadersLimitIsAProblemForBoth) {
  ReaderFixture f;
  f.folder.WriteFile("tale.spin", kFirst);
  ASSERT_EQ(Yrnc({"build", "tale.spin"}).code, kExitOk);
  ReadAndSave(f);
  const std::string saved = f.folder.ReadFile("TALE.SAV");
  // After the trail, where the reading rules never look: only the size is wrong.
  f.folder.WriteFile("TALE.SAV", saved + std::string(9u << 20, 'x'));
  yarnspin::Reader& r = f.r();
  ASSERT_EQ(yarnspin::OpenStoryFile(r, "TALE.YRN"), 0);
  f.pc.PushKeys("y ");
  yarnspin::BeginReading(r);
  EXPECT_EQ(r.control.Resumed.kind, yarnspin::ControlState::Resumption::kProblem);
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  r.engine.StoryFile.Close();
  const Result told = Yrnc({"bookmark", "TALE.YRN", "TALE.SAV"});
  EXPECT_EQ(told.code, kExitFault);
  EXPECT_NE(told.out.find("the reader cannot take this bookmark"), std::string::npos) << told.out;
  EXPECT_NE(Yrnc({"build", "tale.spin"}).err.find("the reader cannot take this bookmark"),
            std::string::npos);
}

// yrnc build tells of the bookmark the reader takes for the story, found as the reader finds
// it: TALE.SAV is TALE.YRN's, and a story tale.yrn beside it has none.
TEST(YrncBookmark, TheBookmarkBesideAStoryIsTheOneTheReaderTakes) {
  ReaderFixture f;
  f.folder.WriteFile("tale.spin", kFirst);
  ASSERT_EQ(Yrnc({"build", "tale.spin"}).code, kExitOk);
  ReadAndSave(f);
  ASSERT_EQ(Yrnc({"build", "tale.spin", "-o", "tale.yrn"}).code, kExitOk);
  EXPECT_EQ(Yrnc({"build", "tale.spin", "-o", "tale.yrn"}).err, "");
  EXPECT_NE(Yrnc({"build", "tale.spin"}).err.find("bookmark TALE.SAV"), std::string::npos);
  f.folder.WriteFile("tale.sav", f.folder.ReadFile("TALE.SAV"));
  const std::string told = Yrnc({"build", "tale.spin", "-o", "tale.yrn"}).err;
  EXPECT_NE(told.find("bookmark tale.sav"), std::string::npos) << told;
  EXPECT_EQ(told.find("TALE.SAV"), std::string::npos) << told;
}

}  // namespace
}  // namespace yrnc
