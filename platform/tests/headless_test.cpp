// The headless backend's key script and screen read-back.
#include "platform/headless.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

TEST(PlatformHeadless, KeysComeInScriptOrderWithExtendedKeysAsZeroThenCode) {
  HeadlessConsole pc;
  pc.PushKeys("a\r");
  pc.PushExtended(key::kF1);
  pc.PushKey(0x1B);
  pc.PushKey(0x182);  // only the low byte is a key
  EXPECT_EQ(pc.KeysLeft(), 6u);
  EXPECT_EQ(pc.ReadKey(), 'a');
  EXPECT_EQ(pc.ReadKey(), 13);
  EXPECT_TRUE(pc.KeyPressed());
  EXPECT_EQ(pc.ReadKey(), 0);
  EXPECT_TRUE(pc.KeyPressed());  // the extended code waits behind its 0
  EXPECT_EQ(pc.ReadKey(), 59);
  EXPECT_EQ(pc.ReadKey(), 27);
  EXPECT_EQ(pc.ReadKey(), 0x82);
  EXPECT_FALSE(pc.KeyPressed());
  EXPECT_EQ(pc.KeyReads(), 6);
  EXPECT_EQ(pc.KeyPolls(), 3);
}

TEST(PlatformHeadless, ReadingPastTheScriptThrowsWithADump) {
  HeadlessConsole pc;
  pc.Write("visible text");
  pc.PushKey('x');
  EXPECT_EQ(pc.ReadKey(), 'x');
  try {
    pc.ReadKey();
    FAIL() << "a read past the script returned";
  } catch (const KeysExhausted& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("did not script"), std::string::npos) << what;
    EXPECT_NE(what.find("cursor at column 13, row 1"), std::string::npos) << what;
    EXPECT_NE(what.find(" 1 |visible text"), std::string::npos) << what;
    EXPECT_NE(what.find("attributes:"), std::string::npos) << what;
  }
  // It keeps failing rather than making keys up.
  EXPECT_THROW(pc.ReadKey(), KeysExhausted);
}

TEST(PlatformHeadless, AKeyAfterPollsStaysHiddenUntilPolledThatOften) {
  HeadlessConsole pc;
  pc.PushKey('a');
  pc.PushKeyAfterPolls(3, 'b');
  // Polls while an earlier key waits do not count.
  EXPECT_TRUE(pc.KeyPressed());
  EXPECT_TRUE(pc.KeyPressed());
  EXPECT_EQ(pc.ReadKey(), 'a');
  EXPECT_FALSE(pc.KeyPressed());
  EXPECT_FALSE(pc.KeyPressed());
  // Reading while it is hidden is a wait the script cannot end.
  EXPECT_THROW(pc.ReadKey(), KeysExhausted);
  EXPECT_FALSE(pc.KeyPressed());
  EXPECT_TRUE(pc.KeyPressed());
  EXPECT_EQ(pc.ReadKey(), 'b');
  EXPECT_EQ(pc.KeysLeft(), 0u);
}

TEST(PlatformHeadless, RowsAttributesAndDump) {
  HeadlessConsole pc;
  pc.Video()[CellOffset(1, 2)] = 0xB2;  // dark shade
  pc.Video()[CellOffset(2, 2)] = 0x01;  // smiley
  pc.Video()[CellOffset(3, 2)] = 0x00;  // shows blank
  pc.Video()[CellOffset(1, 2) + 1] = 112;
  pc.Video()[CellOffset(2, 2) + 1] = 120;
  pc.Video()[CellOffset(3, 2) + 1] = 15;
  pc.Video()[CellOffset(4, 2) + 1] = 0x1F;
  pc.Video()[CellOffset(5, 2) + 1] = 0x00;
  EXPECT_EQ(pc.Row(2), "▓☺" + std::string(78, ' '));
  EXPECT_EQ(pc.RowBytes(2).substr(0, 4), std::string("\xB2\x01\0 ", 4));
  EXPECT_EQ(pc.AttrRow(2), "RSF*0" + std::string(75, '7'));
  const std::string dump = pc.Dump();
  EXPECT_NE(dump.find(" 2 |▓☺"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" 2 |RSF*0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("25 |"), std::string::npos) << dump;
}

}  // namespace
}  // namespace pc
