/*
 * Drives KeyDecoder with terminal bytes and made-up times and checks the PC key codes that come
 * out, so timing rules are tested without a real clock. Most tests go through Decode(), which
 * feeds timed bursts, polls long after the last one and lets Collect() flatten the decoded keys
 * into a list of ints. Tests of deadlines, of what is still held and of added sequences call
 * Feed(), Poll() and TakeKey() themselves, because Decode() shows only the final result. A table
 * covers single keys and sequences, and the tests after it cover splitting, pairing a lone Esc
 * with a function key, malformed input and the code lookup functions.
 */
#include "platform/terminal/key_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storykit/splitmix.h"
#include "tests/support/case_name.h"

namespace pc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Negative, so that these markers cannot be mistaken for a character, an extended code or the 0
// that introduces one.
constexpr int kInterrupt = -1;
constexpr int kSuspend = -2;

// The keys as ReadKey would return them: an extended key as 0 and its code.
void Collect(KeyDecoder& d, std::vector<int>& out) {
  // Appends to out without clearing it, so a test may collect after each Feed() and still see one
  // continuous list.
  while (d.HasKey()) {
    const DecodedKey k = d.TakeKey();
    switch (k.kind) {
      case DecodedKey::Kind::kChar:
        out.push_back(k.code);
        break;
      case DecodedKey::Kind::kExtended:
        out.push_back(0);
        out.push_back(k.code);
        break;
      case DecodedKey::Kind::kInterrupt:
        out.push_back(kInterrupt);
        break;
      case DecodedKey::Kind::kSuspend:
        out.push_back(kSuspend);
        break;
    }
  }
}

// Bursts are listed in time order: Decode() takes the time of the last one as the latest.
struct Burst {
  int64_t at_ms;
  std::string bytes;
};

// Feeds the bursts at their times, then lets a long time pass.
std::vector<int> Decode(const std::vector<Burst>& bursts, bool pairing = false) {
  KeyDecoder d({pairing});
  std::vector<int> out;
  int64_t last = 0;
  for (const Burst& b : bursts) {
    // No Poll() between bursts, so a timeout that ran out in a gap has to be noticed by Feed()
    // from the new time alone.
    d.Feed(b.bytes, b.at_ms);
    last = b.at_ms;
  }
  // Far beyond both the sequence timeout and the pairing time, so an Esc still held comes out and
  // an unfinished sequence is settled.
  d.Poll(last + 10000);
  Collect(d, out);
  return out;
}

// One burst at time 0 without pairing: an Esc and what follows it arrive together, as a terminal
// sends a sequence.
std::vector<int> Decode(const std::string& bytes) {
  return Decode({{0, bytes}});
}

std::vector<int> Ext(int code) {
  return {0, code};
}

// The bytes are a std::string because a NUL can be a key: a plain literal would end at it, hence
// std::string(1, '\0') for Ctrl-@.
struct NamedCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

class NamedKeys : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedKeys, DecodeToTheirPcCodes) {
  const NamedCase& c = GetParam();
  EXPECT_THAT(Decode(c.bytes), ElementsAreArray(c.keys)) << c.name;
}

// Literals are split after \x1b where the next character is a hex digit, since "\x1bd" would be
// read as one long escape. In the modified forms the parameter is 1 plus Shift 1, Alt 2, Ctrl 4:
// "1;3Q" is Alt-F2, code 105.
const NamedCase kNamedCases[] = {
    // The hot keys, in the forms xterm, tmux, rxvt, VTE and the Linux console send.
    {"Home CSI 1~", "\x1b[1~", Ext(71)},
    {"Home CSI 7~", "\x1b[7~", Ext(71)},
    {"Home CSI H", "\x1b[H", Ext(71)},
    {"Home SS3 H", "\x1bOH", Ext(71)},
    {"End CSI 4~", "\x1b[4~", Ext(79)},
    {"End CSI 8~", "\x1b[8~", Ext(79)},
    {"End CSI F", "\x1b[F", Ext(79)},
    {"End SS3 F", "\x1bOF", Ext(79)},
    {"PgUp", "\x1b[5~", Ext(73)},
    {"PgDn", "\x1b[6~", Ext(81)},
    {"F1 SS3", "\x1bOP", Ext(59)},
    {"F1 VT220", "\x1b[11~", Ext(59)},
    {"F1 Linux", "\x1b[[A", Ext(59)},
    {"Alt-D",
     "\x1b"
     "d",
     Ext(32)},
    {"Alt-Shift-D",
     "\x1b"
     "D",
     Ext(32)},
    {"Alt-F2 xterm", "\x1b[1;3Q", Ext(105)},
    {"Alt-F6 xterm", "\x1b[17;3~", Ext(109)},
    {"Alt-F10 xterm", "\x1b[21;3~", Ext(113)},
    {"Alt-F2 as Esc prefix", "\x1b\x1bOQ", Ext(105)},
    {"Alt-F6 as Esc prefix", "\x1b\x1b[17~", Ext(109)},
    {"Alt-F10 Linux Esc prefix", "\x1b\x1b[21~", Ext(113)},
    // The other named keys.
    {"Up", "\x1b[A", Ext(72)},
    {"Up application", "\x1bOA", Ext(72)},
    {"Down", "\x1b[B", Ext(80)},
    {"Right", "\x1b[C", Ext(77)},
    {"Left", "\x1bOD", Ext(75)},
    {"Ins", "\x1b[2~", Ext(82)},
    {"Del", "\x1b[3~", Ext(83)},
    {"F2", "\x1bOQ", Ext(60)},
    {"F4", "\x1bOS", Ext(62)},
    {"F5", "\x1b[15~", Ext(63)},
    {"F5 Linux", "\x1b[[E", Ext(63)},
    {"F6", "\x1b[17~", Ext(64)},
    {"F10", "\x1b[21~", Ext(68)},
    {"F11", "\x1b[23~", Ext(133)},
    {"F12", "\x1b[24~", Ext(134)},
    {"Shift-F1", "\x1b[1;2P", Ext(84)},
    {"Shift-F10", "\x1b[21;2~", Ext(93)},
    {"Shift-F3 Linux", "\x1b[25~", Ext(86)},
    {"Shift-F2 rxvt", "\x1b[12$", Ext(85)},
    {"Ctrl-F1", "\x1b[1;5P", Ext(94)},
    {"Ctrl-F10", "\x1b[21;5~", Ext(103)},
    {"Ctrl-F1 rxvt", "\x1b[11^", Ext(94)},
    {"Alt-F1", "\x1b[1;3P", Ext(104)},
    {"Alt-F12", "\x1b[24;3~", Ext(140)},
    {"Ctrl-Left", "\x1b[1;5D", Ext(115)},
    {"Ctrl-Right", "\x1b[1;5C", Ext(116)},
    {"Ctrl-Home", "\x1b[1;5H", Ext(119)},
    {"Ctrl-PgUp", "\x1b[5;5~", Ext(132)},
    {"Alt-Home", "\x1b[1;3H", Ext(151)},
    {"Shift-Home is Home", "\x1b[1;2H", Ext(71)},
    {"Shift-Tab", "\x1b[Z", Ext(15)},
    {"Alt-Q", "\x1bq", Ext(16)},
    {"Alt-P", "\x1bp", Ext(25)},
    {"Alt-A",
     "\x1b"
     "a",
     Ext(30)},
    {"Alt-L", "\x1bl", Ext(38)},
    {"Alt-Z", "\x1bz", Ext(44)},
    {"Alt-M", "\x1bm", Ext(50)},
    {"Alt-1",
     "\x1b"
     "1",
     Ext(120)},
    {"Alt-9",
     "\x1b"
     "9",
     Ext(128)},
    {"Alt-0",
     "\x1b"
     "0",
     Ext(129)},
    {"Alt-minus", "\x1b-", Ext(130)},
    {"Alt-Backspace", "\x1b\x7f", Ext(14)},
    {"Alt-d by CSI u", "\x1b[100;3u", Ext(32)},
    {"Alt-d by modifyOtherKeys", "\x1b[27;3;100~", Ext(32)},
    {"Alt-Up with Esc prefix", "\x1b\x1b[A", Ext(152)},
    {"Esc [ alone is Alt-[", "\x1b[", Ext(26)},
    {"Esc O alone is Alt-O", "\x1bO", Ext(24)},
    // Ordinary keys.
    {"Enter", "\r", {13}},
    {"Backspace as DEL", "\x7f", {8}},
    {"Backspace as ^H", "\b", {8}},
    {"Ctrl-X", "\x18", {24}},
    {"Tab", "\t", {9}},
    {"Ctrl-S and Ctrl-Q are keys", "\x13\x11", {19, 17}},
    {"Ctrl-@ is extended 3", std::string(1, '\0'), Ext(3)},
    {"keypad Enter", "\x1bOM", {13}},
    {"keypad 7", "\x1bOw", {'7'}},
    {"Ctrl-C", "\x03", {kInterrupt}},
    {"Ctrl-Z", "\x1a", {kSuspend}},
    // UTF-8: characters of code page 437 arrive as their code; others are dropped.
    {"e acute", "\xc3\xa9", {130}},
    {"box drawing", "\xe2\x95\x94", {201}},
    {"smiley", "\xe2\x98\xba", {1}},
    {"euro dropped",
     "\xe2\x82\xac"
     "a",
     {'a'}},
    {"emoji dropped",
     "\xf0\x9f\x98\x80"
     "b",
     {'b'}},
    {"cut-short character keeps the next key",
     "\xc3"
     "x",
     {'x'}},
    {"stray continuation dropped",
     "\x80\xbf"
     "y",
     {'y'}},
    {"overlong dropped",
     "\xe0\x80\xaf"
     "z",
     {'z'}},
    {"surrogate dropped",
     "\xed\xa0\x80"
     "z",
     {'z'}},
    {"8-bit meta byte dropped", "\xe4\x1d", {0x1d}},
    // Not keys, or keys the PC lacks.
    {"focus report swallowed",
     "\x1b[I\x1b[O"
     "a",
     {'a'}},
    {"device report swallowed",
     "\x1b[?62;c"
     "a",
     {'a'}},
    {"unknown CSI key", "\x1b[99~", Ext(KeyDecoder::kUnknownKey)},
    {"unknown SS3 key", "\x1bOz", Ext(KeyDecoder::kUnknownKey)},
    {"Esc with a character the PC has no Alt for", "\x1b\xc3\xa9", {27, 130}},
    {"Esc with Ctrl-A", "\x1b\x01", {27, 1}},
    {"Esc Esc Esc", "\x1b\x1b\x1b", {27, 27, 27}},
};

// gtest wants unique names of letters, digits and underscores, so the free-text case names pass
// through CaseName.
INSTANTIATE_TEST_SUITE_P(Table, NamedKeys, ::testing::ValuesIn(kNamedCases),
                         [](const auto& param_info) {
                           return testsupport::CaseName(param_info.param.name);
                         });

TEST(KeyDecoder, KeepsTheOrderOfMixedInput) {
  EXPECT_THAT(Decode("a\x1b[1~"
                     "b\x1b"
                     "dc\r"),
              ElementsAre('a', 0, 71, 'b', 0, 32, 'c', 13));
}

// The pieces join to Esc [1;3Q, Alt-F2. The 5 ms gaps have to stay below kSequenceMs for this to
// hold.
TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
  EXPECT_THAT(Decode({{0, "\x1b["}, {5, "1;"}, {10, "3Q"}}), ElementsAre(0, 105));
}

// The deadline itself counts as expired: nothing comes one millisecond before it, the Esc comes
// exactly on it. A Deadline() of -1 means that no timeout is pending.
TEST(KeyDecoder, LoneEscArrivesAfterTheTimeout) {
  KeyDecoder d;
  d.Feed(0x1b, 100);
  EXPECT_FALSE(d.HasKey());
  EXPECT_EQ(d.Deadline(), 100 + KeyDecoder::kSequenceMs);
  d.Poll(100 + KeyDecoder::kSequenceMs - 1);
  EXPECT_FALSE(d.HasKey());
  d.Poll(100 + KeyDecoder::kSequenceMs);
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), DecodedKey::Char(27));
  EXPECT_EQ(d.Deadline(), -1);
}

// After 200 ms the Esc is no longer a prefix, so this is not Alt-D (0, 32). With pairing on the
// Esc is still held, but a letter cannot pair with it.
TEST(KeyDecoder, EscThenLetterAtHumanSpeedIsEscAndTheLetter) {
  EXPECT_THAT(Decode({{0, "\x1b"}, {200, "d"}}), ElementsAre(27, 'd'));
  EXPECT_THAT(Decode({{0, "\x1b"}, {200, "d"}}, /*pairing=*/true), ElementsAre(27, 'd'));
}

TEST(KeyDecoder, EscThenFKeyWithinASecondIsAltFKeyWhenPairing) {
  for (const auto& [fkey, alt] : std::vector<std::pair<std::string, int>>{
           {"\x1bOP", 104}, {"\x1bOQ", 105}, {"\x1b[17~", 109}, {"\x1b[21~", 113}}) {
    EXPECT_THAT(Decode({{0, "\x1b"}, {300, fkey}}, true), ElementsAre(0, alt));
    EXPECT_THAT(Decode({{0, "\x1b"}, {999, fkey}}, true), ElementsAre(0, alt));
  }
}

// The window excludes its end: 999 ms still pairs in the test above, 1000 ms does not, and F2
// keeps its plain code 60.
TEST(KeyDecoder, EscThenFKeyAfterTheSecondIsEscAndTheFKey) {
  EXPECT_THAT(Decode({{0, "\x1b"}, {1000, "\x1bOQ"}}, true), ElementsAre(27, 0, 60));
  EXPECT_THAT(Decode({{0, "\x1b"}, {1500, "\x1bOQ"}}, true), ElementsAre(27, 0, 60));
}

TEST(KeyDecoder, EscThenFKeyIsEscAndTheFKeyWithoutPairing) {
  EXPECT_THAT(Decode({{0, "\x1b"}, {300, "\x1bOQ"}}, false), ElementsAre(27, 0, 60));
}

// The hold has two stages. After kSequenceMs the Esc is known to stand alone but is kept back, and
// the deadline moves to kEscPairMs, counted from the arrival of the Esc and not from the end of
// the first stage.
TEST(KeyDecoder, PairingHoldsTheEscUntilTheSecondHasPassed) {
  KeyDecoder d({true});
  d.Feed(0x1b, 0);
  d.Poll(KeyDecoder::kSequenceMs);
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.Holding());
  EXPECT_EQ(d.Deadline(), KeyDecoder::kEscPairMs);
  d.Poll(KeyDecoder::kEscPairMs - 1);
  EXPECT_FALSE(d.HasKey());
  d.Poll(KeyDecoder::kEscPairMs);
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), DecodedKey::Char(27));
  EXPECT_FALSE(d.Holding());
}

TEST(KeyDecoder, PairingReleasesTheEscWhenAnotherKeyComes) {
  KeyDecoder d({true});
  std::vector<int> out;
  d.Feed(0x1b, 0);
  d.Feed('x', 400);
  Collect(d, out);
  EXPECT_THAT(out, ElementsAre(27, 'x'));  // at once, without waiting for the second
}

// Up cannot pair, so the first Esc comes out before 0, 72. The Esc at 700 releases the one from
// 200 and opens its own window, in which F2 at 900 makes 0, 105. The last Esc expires before z. Up
// at 100 ms gives no Alt-Up, so kSequenceMs must not exceed 100.
TEST(KeyDecoder, PairingKeepsEveryKeyInOrder) {
  EXPECT_THAT(Decode({{0, "a\x1b"},
                      {100, "\x1b[A"},
                      {200, "\x1b"},
                      {700, "\x1b"},
                      {900, "\x1bOQ"},
                      {1000, "\x1b"},
                      {3000, "z"}},
                     true),
              ElementsAre('a', 27, 0, 72, 27, 0, 105, 27, 'z'));
}

// Shift-F2, F11 and Home each release the Esc and keep their own codes; an unmodified F11 does not
// count as a pairing key.
TEST(KeyDecoder, PairingOnlyPairsPlainFKeys) {
  EXPECT_THAT(Decode({{0, "\x1b"}, {300, "\x1b[1;2Q"}}, true), ElementsAre(27, 0, 85));
  EXPECT_THAT(Decode({{0, "\x1b"}, {300, "\x1b[23~"}}, true), ElementsAre(27, 0, 133));
  EXPECT_THAT(Decode({{0, "\x1b"}, {300, "\x1b[1~"}}, true), ElementsAre(27, 0, 71));
}

// The time of the first byte decides: the F2 sequence starts at 990 ms and ends at 1010, yet
// pairs. Judged by its last byte, it would give Esc and F2.
TEST(KeyDecoder, FKeyWhoseBytesStartedWithinTheSecondStillPairs) {
  EXPECT_THAT(Decode({{0, "\x1b"}, {990, "\x1b["}, {1010, "12~"}}, true), ElementsAre(0, 105));
}

// Ctrl-C takes its place in the queue instead of overtaking earlier keys, and it also releases an
// Esc held for pairing.
TEST(KeyDecoder, CtrlCIsReportedAfterTheKeysBeforeIt) {
  EXPECT_THAT(Decode({{0, "ab\x03"}}), ElementsAre('a', 'b', kInterrupt));
  EXPECT_THAT(Decode({{0, "\x1b"}, {300, "\x03"}}, true), ElementsAre(27, kInterrupt));
}

// Added sequences win over the built-in meanings: Esc [ H would be Home (71) and Esc h Alt-H (35).
// Sequences that were not added, such as Esc [1~, keep working.
TEST(KeyDecoder, TerminfoSequencesComeFirst) {
  KeyDecoder d;
  d.AddSequence("\x1b[H", NamedKey::kEnd);  // a made-up terminal where Esc [ H is End
  d.AddSequence("\x1bh", NamedKey::kHome);  // and Esc h is Home
  std::vector<int> out;
  d.Feed("\x1b[H\x1bh\x1b[1~", 0);
  d.Poll(1000);
  Collect(d, out);
  EXPECT_THAT(out, ElementsAre(0, 79, 0, 71, 0, 71));
}

// The excess digits and the closing ~ must be swallowed too, or they would appear as typed
// characters.
TEST(KeyDecoder, OverlongSequenceIsDroppedWhole) {
  std::string s = "\x1b[";
  s += std::string(200, '1');
  s += "~q";
  EXPECT_THAT(Decode(s), ElementsAre('q'));
}

// The x must not be taken as the final byte of the stale sequence, although it could end one.
TEST(KeyDecoder, IncompleteSequenceIsDroppedAfterTheTimeout) {
  EXPECT_THAT(Decode({{0, "\x1b[1;"}, {500, "x"}}), ElementsAre('x'));
}

TEST(KeyDecoder, ArbitraryBytesNeverBreakThePairProtocol) {
  // Whatever arrives, a 0 is always followed by a code and the decoder holds only a bounded
  // amount; after the timeouts it holds nothing.
  storykit::SplitMix64 rng{12345};
  // Even rounds pair, odd rounds do not; the fixed seed makes a failure repeatable.
  for (int round = 0; round < 200; ++round) {
    KeyDecoder d({round % 2 == 0});
    std::vector<int> out;
    int64_t now = 0;
    for (int i = 0; i < 400; ++i) {
      const auto r = static_cast<uint32_t>(rng.Next());
      uint8_t b = static_cast<uint8_t>(r);
      // About a quarter of the bytes come from the characters that build sequences, since
      // uniformly random bytes would seldom form one.
      if ((r >> 8) % 4 == 0) b = "\x1b[O;~123P"[(r >> 12) % 9];
      // About a third of the steps move the clock by 0 to 1199 ms, so that gaps fall on both sides
      // of the timeouts.
      now += (r >> 16) % 3 == 0 ? static_cast<int64_t>((r >> 20) % 1200) : 0;
      d.Feed(b, now);
      Collect(d, out);
    }
    d.Poll(now + 5000);
    Collect(d, out);
    EXPECT_FALSE(d.Holding());
    // The code after a 0 is stepped over, so it is not checked as an entry of its own; a 0 at the
    // very end fails for want of its code.
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_GE(out[i], kSuspend);
      ASSERT_LE(out[i], 255);
      if (out[i] == 0) {
        ASSERT_LT(i + 1, out.size());
        ++i;
      }
    }
  }
}

// Alt wins over Shift (104, not 84) and Ctrl wins over Shift (94).
TEST(PcKeyFor, ModifiersFollowThePcsPrecedence) {
  EXPECT_EQ(PcKeyFor(NamedKey::kF1, kModAlt | kModShift), DecodedKey::Extended(104));
  EXPECT_EQ(PcKeyFor(NamedKey::kF1, kModCtrl | kModShift), DecodedKey::Extended(94));
  EXPECT_EQ(PcKeyFor(NamedKey::kDel, kModCtrl), DecodedKey::Extended(147));
  EXPECT_EQ(PcKeyFor(NamedKey::kNone, 0), DecodedKey::Extended(KeyDecoder::kUnknownKey));
}

// The codes run along the keyboard rows: 16 to 25 from q, 30 to 38 from a, 44 to 50 from z. A
// shifted symbol shares the code of its digit, so ! gives 120 like 1. A result of -1 means there
// is no Alt code.
TEST(AltCodeFor, LettersDigitsAndShiftedSymbols) {
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(AltCodeFor(static_cast<uint8_t>(letters[i])), codes[i]) << letters[i];
  }
  EXPECT_EQ(AltCodeFor('!'), 120);
  EXPECT_EQ(AltCodeFor(')'), 129);
  EXPECT_EQ(AltCodeFor(' '), -1);
  EXPECT_THAT(Decode(""), IsEmpty());
}

}  // namespace
}  // namespace pc
