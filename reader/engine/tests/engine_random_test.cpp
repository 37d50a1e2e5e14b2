// Random story files and random keys through the whole engine: a damaged story must never
// crash the reader, hang it without waiting for a key, make it hold a record from outside the
// file, or make it write to the file.
#include <cstdint>

#include "reader/engine/tests/engine_fixture.h"
#include "storykit/splitmix.h"

namespace yarnspin::testing {
namespace {

class RandomStory {
 public:
  explicit RandomStory(uint32_t seed) : rng_{seed} {}

  // The story text, unscrambled.
  std::string Text() {
    const int records = Pick(1, 4);
    std::string text;
    const size_t target = static_cast<size_t>(records) * 256 - static_cast<size_t>(Pick(0, 200));
    while (text.size() < target) {
      const int kind = Pick(0, 99);
      if (kind < 35) {
        text += Words(Pick(0, 90));
        text += '\r';
      } else if (kind < 50) {
        static const char kLetters[] = "CRSUEIP/ceripsX";
        text += '/';
        text += kLetters[Pick(0, sizeof kLetters - 2)];
        if (Pick(0, 1) == 1) text += ' ';
        text += static_cast<char>(Pick(0, 3) == 0 ? '1' : 'A' + Pick(0, 25));
        text += Words(Pick(0, 30));
        text += '\r';
      } else if (kind < 62) {
        text += '[';
        text += static_cast<char>(Pick(0, 4) == 0 ? '1' : 'a' + Pick(0, 3));
        text += ']';
        text += Words(Pick(0, 20));
        text += '\r';
      } else if (kind < 80) {
        text += '\x1b';
        const int count = Pick(0, 9) < 4 ? 0 : Pick(1, 4);
        text += static_cast<char>(count);
        for (int i = 0; i < (count == 0 ? 1 : count); ++i) {
          // Mostly pointers into the text; some past it, into the header or beyond 32767.
          const int sort = Pick(0, 9);
          text += static_cast<char>(sort == 0 ? Pick(128, 255) : sort == 1 ? Pick(0, 127) : 0);
          text += static_cast<char>(sort < 7 ? Pick(0, records + 1) : Pick(0, 255));
          text += static_cast<char>(Pick(0, 255));
        }
      } else if (kind < 90) {
        for (int i = Pick(0, 20); i > 0; --i) text += static_cast<char>(Pick(0, 255));
      } else if (kind < 95) {
        text += std::string(static_cast<size_t>(Pick(250, 320)), 'L');
        text += '\r';
      } else {
        text += "\\a\\\\\\1 \\";
        text += '\r';
      }
    }
    text.resize(target);
    return text;
  }

  // The file: a random header, the scrambled text padded with random bytes to whole
  // records, sometimes a partial record after it.
  std::string File(const std::string& text) {
    std::string file;
    for (int i = 0; i < 256; ++i) file += static_cast<char>(Pick(0, 255));
    for (char ch : text) file += static_cast<char>(storyfile::Scramble(static_cast<uint8_t>(ch)));
    while (file.size() % 256 != 0) file += static_cast<char>(Pick(0, 255));
    if (Pick(0, 3) == 0) file += std::string(static_cast<size_t>(Pick(1, 255)), '\x57');
    return file;
  }

  void PushKeys(pc::HeadlessConsole& pc, int count) {
    static const int kHot[] = {pc::key::kAltD,  pc::key::kHome,  pc::key::kEnd,    pc::key::kPgUp,
                               pc::key::kAltF2, pc::key::kAltF6, pc::key::kAltF10, pc::key::kF1};
    static const int kOther[] = {pc::key::kUp, pc::key::kDown, pc::key::F(2), pc::key::kPgDn};
    for (int i = 0; i < count; ++i) {
      const int kind = Pick(0, 99);
      if (kind < 30) {
        static const char kKeys[] = "abcdABCD1xX";
        pc.PushKey(kKeys[Pick(0, sizeof kKeys - 2)]);
      } else if (kind < 48) {
        pc.PushKey(' ');
      } else if (kind < 60) {
        pc.PushKey('\r');
      } else if (kind < 65) {
        static const int kEdit[] = {27, 8, 24};
        pc.PushKey(kEdit[Pick(0, 2)]);
      } else if (kind < 85) {
        pc.PushExtended(kHot[Pick(0, 7)]);
      } else if (kind < 90) {
        pc.PushExtended(kOther[Pick(0, 3)]);
      } else {
        pc.PushKey(Pick(1, 255));
      }
    }
  }

 private:
  int Pick(int lo, int hi) { return rng_.Range(lo, hi); }
  std::string Words(int length) {
    static const char kChars[] = "abcdefgh   .,-\"():;!?/\\[]";
    std::string out;
    for (int i = 0; i < length; ++i) out += kChars[Pick(0, sizeof kChars - 2)];
    return out;
  }

  storykit::SplitMix64 rng_;
};

void Invariants(Reader& r, int32_t records) {
  const EngineState& e = r.engine;
  ASSERT_GE(e.ChoicesPtr, 1);
  ASSERT_LE(e.ChoicesPtr, e.MaxChoicesPtr);
  ASSERT_LE(e.MaxChoicesPtr, kHistorySize);
  ASSERT_GE(e.CurrentLine, 1);
  ASSERT_LE(e.CurrentLine, kPageLines);
  ASSERT_LE(e.CurrentColumn, 80);
  ASSERT_LE(e.WidestLine, 80);
  // A record held by the cursor is a record of the story text in the file.
  if (e.Cursor.BufferValid) {
    ASSERT_GE(e.Cursor.position.record, 1);
    ASSERT_LT(e.Cursor.position.record, records);
  }
}

TEST(EngineRandomTest, RandomStoriesAndKeysEndWithoutACrashOrAHang) {
  int pages = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomStory random(seed);
    const std::string text = random.Text();
    const std::string file = random.File(text);
    const int32_t records = static_cast<int32_t>(file.size() / 256);

    ReaderFixture f;
    f.folder.WriteFile("RANDOM.YRN", file);
    f.OpenExisting("RANDOM.YRN");
    Reader& r = f.r();
    DrawHelpBar(r);
    random.PushKeys(f.pc, 300);

    // Between two key reads the reader only reads on through the text, one line or block a
    // page at least, so it cannot compose more pages than the text has bytes.
    const size_t idle_limit = text.size() + 2;
    size_t idle = 0;
    try {
      for (int step = 0; step < 3000; ++step) {
        const int reads = f.pc.KeyReads();
        ComposePage(r);
        AwaitChoice(r);
        ++pages;
        Invariants(r, records);
        if (HasFatalFailure()) return;
        idle = f.pc.KeyReads() == reads ? idle + 1 : 0;
        ASSERT_LE(idle, idle_limit) << "pages composed without a key";
        if (r.control.LeaveStory) {
          // A new reading, as the story opening starts it.
          ResetReading(r);
          DrawHelpBar(r);
        }
      }
    } catch (const pc::KeysExhausted&) {
      // The script ran out: the reader was waiting for a key, as it should.
    } catch (const pc::ProgramEnded& end) {
      FAIL() << "the reader ended: " << end.message;
    }
    EXPECT_EQ(f.folder.ReadFile("RANDOM.YRN"), file) << "the story file was written";
  }
  EXPECT_GT(pages, 5000);
}

}  // namespace
}  // namespace yarnspin::testing
