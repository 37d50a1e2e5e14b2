// The pages of a story read without showing them, for finding a place again in a new
// edition and for the steps of a trail: each page composed once, the work bound.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/edition.h"
#include "reader/engine/engine.h"

namespace yarnspin::edition {

namespace {

// The text bytes a fingerprint covers: enough to tell pages apart, few enough that an edit
// further down a page leaves it recognisable.
constexpr int kFingerprintBytes = 64;
// What a page composed costs besides its text, in the units of the work (bytes of text).
constexpr int64_t kPageWork = 256;

// A console that shows nothing and answers every wait of a page being composed, as its
// reader marks it: the spacebar for a prompt and Enter for a typed line. Should a wait of
// another kind come, the spacebar and Enter take turns. An unhandled file error of the
// reader on it ends the program through the real console.
class QuietConsole : public pc::Console {
 public:
  explicit QuietConsole(pc::Console& real) : real_(real) {}
  // The waits of this reader are answered.
  void Answer(const Wait& await) { await_ = &await; }

 protected:
  int DoReadKey() override {
    const WaitKind kind = await_ != nullptr ? await_->Kind : WaitKind::kNone;
    if (kind == WaitKind::kSpacebar) return ' ';
    if (kind == WaitKind::kTyping) return '\r';
    last_ = last_ == ' ' ? '\r' : ' ';
    return last_;
  }
  bool DoKeyPressed() override { return false; }
  void DoSound(int) override {}
  void DoDelay(int) override {}
  void DoBell() override {}
  void DoCursorShape(int, int) override {}
  [[noreturn]] void DoEnd(int code, std::string_view message, bool failed) override {
    if (failed) real_.Fail(code, message);
    real_.Halt(code);
  }

 private:
  pc::Console& real_;
  const Wait* await_ = nullptr;
  int last_ = 0;
};

uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

struct PageReader::Parts {
  explicit Parts(Reader& r) : host(r), console(r.pc), reader(console) {
    console.Answer(reader.engine.Await);
  }
  Reader& host;
  QuietConsole console;
  Reader reader;
  BoundedString<40> variables[kVariableSlots];

  // What is known of the page composed from a place of the text, by its text index.
  struct Known {
    uint32_t fingerprint = 0;
    bool fingerprinted = false;
    enum Ending : uint8_t {
      kUnread,
      kSteps,    // its steps: `count` exits from exits[first]
      kReadsOn,  // no step (a typed line, a block passed over): the reading goes on at `next`
    } ending = kUnread;
    uint8_t count = 0;
    uint32_t first = 0;
    StoryPointer next;
  };
  std::unordered_map<int64_t, Known> known;
  std::vector<Exit> exits;

  // The work and who watches it.
  int64_t work = 0;
  int64_t next_poll = 0;
  bool stopped = false;
  bool by_key = false;
  bool watched = false;
  bool shown = false;
  std::string doing, key_does;
  int step = 0, of = 0;
};

PageReader::PageReader(Reader& r, bool whole_file) : parts_(std::make_unique<Parts>(r)) {
  Reader& s = parts_->reader;
  int err = s.engine.StoryFile.OpenSame(r.engine.StoryFile);
  if (err == 0 && whole_file) err = s.engine.StoryFile.HoldWholeFile();
  if (err != 0) FileError(r, r.engine.StoryFile.Path(), err);
  InitConsole(s);
  ResetStoryVariables(s);
  for (int slot = 0; slot < kVariableSlots; ++slot) {
    parts_->variables[slot] = s.engine.StoryVariables[slot];
  }
  parts_->next_poll = r.control.EditionWork.Quiet;
}

PageReader::~PageReader() = default;

void PageReader::UseVariables(const BoundedString<40> (&variables)[kVariableSlots]) {
  for (int slot = 0; slot < kVariableSlots; ++slot) parts_->variables[slot] = variables[slot];
}

void PageReader::ShowWork(std::string_view doing, std::string_view key_does) {
  parts_->watched = true;
  parts_->doing = doing;
  parts_->key_does = key_does;
}

void PageReader::AtStep(int step, int of) {
  parts_->step = step;
  parts_->of = of;
}

bool PageReader::Stopped() const {
  return parts_->stopped;
}

bool PageReader::StoppedByKey() const {
  return parts_->by_key;
}

int64_t PageReader::Work() const {
  return parts_->work;
}

// Counts `work` done; false once the work is to stop. A watched work tells of itself from
// the quiet time on and looks for a key now and then; the key is taken whole (an extended
// key with its code), so that it does nothing else.
bool PageReader::Spend(int64_t work) {
  Parts& p = *parts_;
  if (p.stopped) return false;
  const ControlState::WorkBound& bound = p.host.control.EditionWork;
  p.work += work;
  if (p.work >= bound.Limit) p.stopped = true;
  if (p.stopped || !p.watched || p.work < p.next_poll) return !p.stopped;
  p.next_poll = p.work + bound.Poll;
  Reader& r = p.host;
  if (!p.shown) {
    p.shown = true;
    ClearScreen(r);
    WriteOutLine(r, p.doing);
    WriteOutLine(r);
    WriteOutLine(r);
    WriteOutLine(r, p.key_does);
  }
  r.pc.GotoXY(1, 2);
  std::string where = "step ";
  where += NumberToText(static_cast<int16_t>(p.step)).View();
  where += " of ";
  where += NumberToText(static_cast<int16_t>(p.of)).View();
  where.resize(pc::kColumns - 1, ' ');
  WriteOut(r, where);
  if (r.pc.KeyPressed()) {
    ReadWholeKey(r);
    p.stopped = p.by_key = true;
  }
  return !p.stopped;
}

// Composes the page that begins at `at` and keeps what it leads to. False when the work had
// stopped already, and nothing was composed.
bool PageReader::ReadPage(StoryPointer at) {
  Parts& p = *parts_;
  if (p.stopped) return false;
  Reader& s = p.reader;
  EngineState& e = s.engine;
  StartReadingAt(s, at);
  for (int slot = 0; slot < kVariableSlots; ++slot) e.StoryVariables[slot] = p.variables[slot];
  ComposePage(s);
  Parts::Known page;
  StoryPointer end = e.Cursor.position;
  if (e.ChoicesPtr > 1) {
    // A jump after the spacebar prompt, or a '//' pause answered: one step, recorded. A jump
    // has moved the cursor; its page's text ended at its block.
    page.ending = Parts::Known::kSteps;
    page.count = 1;
    page.first = static_cast<uint32_t>(p.exits.size());
    p.exits.push_back({e.HistorySteps[2], e.ChoiceHistory[2]});
    if (e.HistorySteps[2] == kStepJump) end = e.LineStart;
  } else if (s.control.LeaveStory || !e.ChoicePending) {
    // THE END (or the end of the text) has no step; any other page that ends without one
    // reads on, further on in the text, unless it has not moved on at all.
    const bool on = !s.control.LeaveStory && storyfile::TextIndex(end) > storyfile::TextIndex(at);
    page.ending = on ? Parts::Known::kReadsOn : Parts::Known::kSteps;
    page.next = end;
  } else {
    // A choice wait: the cursor stands on the block's first pointer, and the k-th letter
    // takes the k-th pointer; a letter beyond the block's count is not offered.
    page.ending = Parts::Known::kSteps;
    page.first = static_cast<uint32_t>(p.exits.size());
    const int letters = e.ChoiceLetters.Length();
    const int offered = letters < e.BranchCount ? letters : e.BranchCount;
    for (int k = 0; k < offered; ++k) {
      const StoryPointer to = ReadPointer(s);
      const uint8_t key = e.ChoiceLetters.Byte(k);
      // The first of two equal letters is the one a key chooses.
      if (e.ChoiceLetters.View().find(static_cast<char>(key)) != static_cast<size_t>(k)) {
        continue;
      }
      p.exits.push_back({static_cast<uint16_t>(kStepChoice | key), to});
      ++page.count;
    }
  }
  Parts::Known& known = p.known[storyfile::TextIndex(at)];
  known.ending = page.ending;
  known.count = page.count;
  known.first = page.first;
  known.next = page.next;
  const int64_t read = storyfile::TextIndex(end) - storyfile::TextIndex(at);
  Spend(kPageWork + (read > 0 ? read : 0));
  return true;
}

int PageReader::Exits(StoryPointer from, Exit* exits) {
  Parts& p = *parts_;
  StoryPointer at = from;
  for (;;) {
    const auto it = p.known.find(storyfile::TextIndex(at));
    if (it == p.known.end() || it->second.ending == Parts::Known::kUnread) {
      if (!ReadPage(at)) return 0;
      continue;
    }
    const Parts::Known& known = it->second;
    if (known.ending == Parts::Known::kReadsOn) {
      at = known.next;
      continue;
    }
    std::copy_n(p.exits.begin() + known.first, known.count, exits);
    return known.count;
  }
}

uint32_t PageReader::Fingerprint(StoryPointer at) {
  Parts& p = *parts_;
  Parts::Known& known = p.known[storyfile::TextIndex(at)];
  if (known.fingerprinted) return known.fingerprint;
  Reader& s = p.reader;
  MoveCursor(s, at);
  uint32_t hash = 2166136261u;
  for (int i = 0; i < kFingerprintBytes; ++i) {
    const uint8_t b = NextStoryByte(s);
    if (b == storyfile::kBranchStart) break;
    hash = (hash ^ b) * 16777619u;
  }
  known.fingerprint = hash;
  known.fingerprinted = true;
  Spend(kFingerprintBytes);
  return hash;
}

uint64_t PageReader::StoryIdentity() {
  Reader& s = parts_->reader;
  pc::RecordFile& file = s.engine.StoryFile;
  int32_t records = 0;
  if (const int err = file.CountRecords(records); err != 0) FileError(s, file.Path(), err);
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(records);
  uint8_t record[storyfile::kRecordSize];
  for (int32_t n = 1; n < records; ++n) {
    bool whole = false;
    if (const int err = file.ReadRecord(n, record, whole); err != 0) FileError(s, file.Path(), err);
    if (!whole) break;
    for (int i = 0; i < storyfile::kRecordSize; i += 8) {
      hash = (hash ^ LoadLittle64(record + i)) * 0xFF51AFD7ED558CCDull;
      hash ^= hash >> 32;
    }
  }
  return hash;
}

}  // namespace yarnspin::edition
