/*
 * Drives the reader through a story without a person. OpenForReading prepares the session, then
 * each ReadOnePage composes a page and waits, and keys come from ReadingDriver::Refill, which
 * looks at the screen rows and engine state to pick them. The choices repeat for a given seed and
 * story.
 */
#include "bench/reading.h"

#include <cstdlib>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"

namespace bench {

namespace {
constexpr int kPgUp = 73;
constexpr int kHome = 71;
constexpr int kAltF10 = 113;
}  // namespace

uint64_t ReadingDriver::Next() {
  // Xorshift: a state of 0 would stay 0, so the seed must be nonzero.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return state_;
}

void ReadingDriver::Refill(BenchConsole& console) {
  ++decisions_;
  if (console.RowHolds(25, "PRESS SPACEBAR") || console.RowHolds(9, "Press a key") ||
      console.RowHolds(10, "Press a key")) {
    // Search is tested before backing up, so with search_every_ 101, decision 4040 searches
    // although 40 divides it too.
    if (decisions_ % search_every_ == 0 && !search_text_.empty()) {
      console.PushExtended(kAltF10);
      console.PushText(search_text_);
      console.Push('\r');
      ++counts_.searches;
    } else if (decisions_ % 40 == 0) {
      console.PushExtended(kPgUp);
      ++counts_.backups;
    } else {
      console.Push(' ');
      ++counts_.spaces;
    }
    return;
  }
  const yarnspin::EngineState& e = r_.engine;
  if (r_.control.LeaveStory || decisions_ % 997 == 0) {
    console.PushExtended(kHome);
    ++counts_.restarts;
    return;
  }
  if (e.ChoicePending && !e.ChoiceLetters.Empty()) {
    if (decisions_ % 40 == 0) {
      console.PushExtended(kPgUp);
      ++counts_.backups;
      return;
    }
    // The clamp keeps the divisor at least 1: five letters with BranchCount 3 give remainders 0 to
    // 2.
    int offered = e.ChoiceLetters.Length();
    if (offered > e.BranchCount) offered = e.BranchCount;
    if (offered < 1) offered = 1;
    console.Push(e.ChoiceLetters[static_cast<int>(Next() % static_cast<uint64_t>(offered))]);
    ++counts_.choices;
    return;
  }
  console.Push(' ');
  ++counts_.spaces;
}

void OpenForReading(yarnspin::Reader& r, const std::string& file_name) {
  yarnspin::InitConsole(r);
  if (yarnspin::OpenStoryFile(r, file_name) != 0) std::abort();
  yarnspin::BeginReading(r);
  yarnspin::DrawHelpBar(r);
}

void ReadOnePage(yarnspin::Reader& r, ReadingCounts& counts) {
  yarnspin::ComposePage(r);
  yarnspin::AwaitChoice(r);
  // Left set, this flag would make Refill press Home again at the next choice.
  r.control.LeaveStory = false;
  ++counts.pages;
}

}  // namespace bench
