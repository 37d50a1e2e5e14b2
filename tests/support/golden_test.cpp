// The golden text form of a screen: its short form checks every cell, as the whole form does,
// and a golden kept in a file is written anew only when YARN_UPDATE_GOLDENS=1 asks for it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "tests/support/screen_golden.h"

namespace testsupport {
namespace {

// Draws text on rows 1 and 3, a reverse bar on row 1 and one bright blank on row 25.
void Draw(pc::HeadlessConsole& pc) {
  pc.ClrScr();
  pc.PutCells(1, 1, std::string(80, ' '), 0x70);
  pc.PutCells(3, 1, "Title", 0x70);
  pc.PutCells(5, 3, "Some text.", 0x07);
  pc.PutCells(80, 25, " ", 0x0F);
}

TEST(Golden, TheShortFormLeavesOutTrailingBlankRowsAndUniformAttributeRows) {
  pc::HeadlessConsole pc;
  Draw(pc);
  const std::string golden = GoldenOf(pc);
  EXPECT_EQ(golden.find("\n 4 |"), std::string::npos) << golden;  // no blank rows after row 3
  EXPECT_NE(golden.find("\nattributes (7 elsewhere):\n 1 |R"), std::string::npos) << golden;
  EXPECT_EQ(golden.find("\n 3 |777"), std::string::npos) << golden;  // a row of the default
  EXPECT_NE(golden.find("\n25 |7777"), std::string::npos) << golden;
  EXPECT_TRUE(ScreenIs(pc, golden));
  EXPECT_TRUE(ScreenIs(pc, pc.Dump()));  // the whole form still reads
  // The cells left out are checked all the same: text on a row after the last one given, an
  // attribute on a row not given.
  pc::HeadlessConsole other;
  Draw(other);
  other.PutCells(1, 10, "!", 0x07);
  EXPECT_FALSE(ScreenIs(other, golden));
  pc::HeadlessConsole bright;
  Draw(bright);
  bright.PutCells(1, 12, " ", 0x0F);
  const ::testing::AssertionResult differs = ScreenIs(bright, golden);
  EXPECT_FALSE(differs);
  EXPECT_NE(std::string(differs.message()).find("attributes of row 12"), std::string::npos);
}

TEST(Golden, AGoldenFileIsRewrittenOnlyWhenAskedTo) {
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("golden." + std::to_string(getpid()));
  { std::ofstream(file) << "old"; }
  unsetenv("YARN_UPDATE_GOLDENS");
  EXPECT_TRUE(GoldenFileIs(file, "old"));
  const ::testing::AssertionResult differs = GoldenFileIs(file, "new");
  EXPECT_FALSE(differs);
  EXPECT_NE(std::string(differs.message()).find("YARN_UPDATE_GOLDENS=1"), std::string::npos);
  setenv("YARN_UPDATE_GOLDENS", "1", 1);
  EXPECT_TRUE(GoldenFileIs(file, "new"));
  unsetenv("YARN_UPDATE_GOLDENS");
  EXPECT_TRUE(GoldenFileIs(file, "new"));
  std::filesystem::remove(file);
  EXPECT_FALSE(GoldenFileIs(file, "new"));
}

}  // namespace
}  // namespace testsupport
