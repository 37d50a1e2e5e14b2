// The story interpreter: reads the story text as source lines and branch blocks, sorts the
// lines into flowing text, paragraph starts, line commands, choice lines and page commands,
// and ends the page at a page command or a branch block.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/engine/engine_internal.h"

namespace yarnspin {

namespace {

constexpr uint8_t kCR = storyfile::kLineEnd;
constexpr uint8_t kESC = storyfile::kBranchStart;
constexpr std::string_view kLineCommands = "SCUR";
constexpr std::string_view kPageCommands = "E/IP";

// The number of bytes before the first stored (scrambled) CR or ESC among the `count` bytes
// at `bytes`, or `count` when there is none. Sixteen or eight bytes are tested at a time.
int FindScrambledTerminator(const uint8_t* bytes, int count) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  constexpr uint64_t kStoredCR = kOnes * storyfile::Scramble(kCR);
  constexpr uint64_t kStoredESC = kOnes * storyfile::Scramble(kESC);
  int i = 0;
#if defined(__SSE2__)
  const __m128i stored_cr = _mm_set1_epi8(static_cast<char>(storyfile::Scramble(kCR)));
  const __m128i stored_esc = _mm_set1_epi8(static_cast<char>(storyfile::Scramble(kESC)));
  for (; i + 16 <= count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, stored_cr), _mm_cmpeq_epi8(block, stored_esc)));
    if (found != 0) return i + std::countr_zero(static_cast<unsigned>(found));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= count; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      const uint64_t cr = word ^ kStoredCR;
      const uint64_t esc = word ^ kStoredESC;
      // A zero byte in cr or esc is a terminator; the lowest flagged byte is always a true one.
      const uint64_t found = ((cr - kOnes) & ~cr & kHighs) | ((esc - kOnes) & ~esc & kHighs);
      if (found != 0) return i + std::countr_zero(found) / 8;
    }
  }
  for (; i < count; ++i) {
    if (bytes[i] == storyfile::Scramble(kCR) || bytes[i] == storyfile::Scramble(kESC)) return i;
  }
  return count;
}

// TakeStoredRun: FindScrambledTerminator that also descrambles the bytes before the terminator
// into `out`, as far as its `room` characters go. Sixteen bytes are searched and descrambled
// in one step, so a block may leave descrambled bytes after the terminator in `out`; they lie
// inside its room, beyond the text taken.
int TakeStoredRun(const uint8_t* bytes, int count, char* out, int room) {
  constexpr uint8_t kStoredCR = storyfile::Scramble(kCR);
  constexpr uint8_t kStoredESC = storyfile::Scramble(kESC);
  const int copy_end = count < room ? count : room;
  int i = 0;
#if defined(__SSE2__)
  const __m128i stored_cr = _mm_set1_epi8(static_cast<char>(kStoredCR));
  const __m128i stored_esc = _mm_set1_epi8(static_cast<char>(kStoredESC));
  const __m128i key = _mm_set1_epi8(static_cast<char>(storyfile::kScrambleKey));
  // The terminators among the sixteen bytes at `at`, as bits; the bytes go into `out`.
  const auto take16 = [&](int at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(block, key));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, stored_cr), _mm_cmpeq_epi8(block, stored_esc))));
  };
  for (; i + 16 <= copy_end; i += 16) {
    const unsigned found = take16(i);
    if (found != 0) return i + std::countr_zero(found);
  }
  if (i < count && copy_end == count && count >= 16) {
    // The rest as the run's last sixteen bytes. Those of them already taken hold no
    // terminator and go into `out` again alike.
    const unsigned found = take16(count - 16);
    return found != 0 ? count - 16 + std::countr_zero(found) : count;
  }
#endif
  for (; i < copy_end; ++i) {
    if (bytes[i] == kStoredCR || bytes[i] == kStoredESC) return i;
    out[i] = static_cast<char>(bytes[i] ^ storyfile::kScrambleKey);
  }
  // The bytes beyond the room are only searched.
  return i + FindScrambledTerminator(bytes + i, count - i);
}

// The text ran out before a branch block or a '/E' line. The page ends as '/E' ends it, so
// that the THE END banner offers Home, PgUp and End instead of empty lines without end. A
// last line without its CR is still taken as a line.
void EndOfText(Reader& r) {
  EngineState& e = r.engine;
  if (!e.SourceLine.Empty()) {
    HandleTextLine(r);
    if (e.PageDone || r.control.LeaveStory) return;
  }
  e.SourceLine = "/E";
  HandleTextLine(r);
}

// The spacebar prompt before a continuation jump. Unlike SpacebarPrompt it always waits, also
// with the cursor on row 4: a page long enough to wrap the cursor round to row 4 would
// otherwise jump without a key, and a jump back to it would repeat for ever.
void ContinuationPrompt(Reader& r) {
  if (r.pc.WhereY() == 4) {
    WaitForSpacebar(r);
  } else {
    SpacebarPrompt(r);
  }
}

}  // namespace

void ComposePage(Reader& r) {
  EngineState& e = r.engine;
  e.ChoicePending = true;
  e.PageDone = false;
  e.ChoiceLetters.Clear();
  // A page that does not end at a choice block offers no pointer to follow.
  e.BranchCount = 0;
  e.WidestLine = 0;
  e.CurrentColumn = 0;
  e.CurrentLine = 1;
  do {
    ReadSourceLine(r);
    if (e.LineTerminator == kESC) {
      HandleBranchBlock(r);
    } else if (e.Cursor.Ended) {
      EndOfText(r);
    } else {
      HandleTextLine(r);
    }
  } while (!r.control.LeaveStory && !e.PageDone);
}

void ReadSourceLine(Reader& r) {
  EngineState& e = r.engine;
  StoryCursor& c = e.Cursor;
  BoundedString<255>& line = e.SourceLine;
  line.Clear();
  e.LineStart = c.position;
  // The bytes of the record held are taken a run at a time, up to the terminator or the
  // record's end: the same bytes, in the same order, as NextStoryByte would give one by one
  // (the writer's search reads a whole story this way).
  for (;;) {
    if (c.Ended || (!c.BufferValid && !LoadCursorRecord(r))) {
      // The end of the text reads as CR.
      e.LineTerminator = kCR;
      return;
    }
    const uint8_t* run = c.RecordBuffer + c.position.offset;
    const int available = storyfile::kRecordSize - c.position.offset;
    // Beyond 255 characters the rest of the line is dropped up to its terminator.
    const int at = line.Length();
    const int room = BoundedString<255>::kMax - at;
    char* const out = room > 0 ? &line[at] : nullptr;
    const int length = TakeStoredRun(run, available, out, room);
    line.SetLength(at + (length < room ? length : room));
    const bool terminated = length < available;
    const int consumed = terminated ? length + 1 : length;
    const uint8_t terminator = terminated ? run[length] ^ storyfile::kScrambleKey : 0;
    if (consumed == available) {
      // Past the record's last byte: on to byte 0 of the next record, as NextStoryByte goes.
      c.position.offset = 255;
      uint8_t last;
      FetchStoryByte(r, last);
    } else {
      c.position.offset = static_cast<uint8_t>(c.position.offset + consumed);
    }
    if (terminated) {
      e.LineTerminator = terminator;
      if (terminator == kESC) e.PageDone = true;
      return;
    }
  }
}

void HandleTextLine(Reader& r) {
  EngineState& e = r.engine;
  SubstituteVariables(r);
  e.ShowLine = true;
  e.ContinuesParagraph = true;
  e.NextLineKind = LineKind::kText;
  if (IsCommand(r, e.SourceLine, kLineCommands)) {
    switch (e.CommandLetter) {
      case 'C':
        HandleCentre(r);
        e.NextLineKind = LineKind::kCentred;
        break;
      case 'R':
        HandleRule(r);
        e.NextLineKind = LineKind::kRule;
        break;
      case 'S':
        HandleSetVariable(r);
        break;
      case 'U':
        HandleLineBreak(r);
        break;
      default:
        break;
    }
  }
  const BoundedString<255>& line = e.SourceLine;
  if (line.Length() >= 1 && line[0] == ' ') e.ContinuesParagraph = false;
  if (line.Length() >= 2 && line[0] == '/') e.ContinuesParagraph = false;
  int choice = -1;  // the place of the letter this line adds to ChoiceLetters
  if (line.Length() >= 3 && line[0] == '[' && line[2] == ']') {
    if (e.ChoiceLetters.Length() < kPageDataChoices) choice = e.ChoiceLetters.Length();
    e.NextLineKind = LineKind::kChoice;
    e.ChoiceLetters.Append(static_cast<char>(UpperCase(line.Byte(1))));
    e.ContinuesParagraph = false;
  }
  const bool page_command = IsCommand(r, line, kPageCommands);
  if (page_command) e.NextLineKind = LineKind::kCommand;
  if (e.LineSorted) e.LineSorted(e.LineSortedContext);
  if (!e.ContinuesParagraph) FlushLine(r);
  // A choice line is never joined: its text begins the line the page is at now.
  if (choice >= 0) e.Page.ChoiceLine[choice] = e.ShowLine ? static_cast<uint8_t>(e.CurrentLine) : 0;
  if (e.ShowLine) AddTextToPage(r);
  if (page_command) ShowPage(r);
}

void HandleBranchBlock(Reader& r) {
  EngineState& e = r.engine;
  e.BranchCount = NextStoryByte(r);
  if (e.BranchCount == 0) {
    ShowPage(r);
    ContinuationPrompt(r);
    e.ChoicePending = false;
    e.NextStep = kStepJump;
    FollowPointer(r);
  } else if (e.ChoiceLetters.Empty()) {
    for (int i = 0; i < e.BranchCount; ++i) SkipPointer(r);
    e.ChoicePending = false;
  } else {
    ShowPage(r);
    // The answer is echoed one column right of the page margin, below the page.
    BoundedString<80> lead = e.PageMargin;
    lead.Append(' ');
    WriteOut(r, lead);
  }
}

bool IsCommand(Reader& r, std::string_view line, std::string_view letters) {
  if (line.size() < 2 || line[0] != '/') return false;
  const char letter = static_cast<char>(UpperCase(static_cast<uint8_t>(line[1])));
  if (letters.find(letter) == std::string_view::npos) return false;
  r.engine.CommandLetter = static_cast<uint8_t>(letter);
  return true;
}

std::string_view CommandText(std::string_view line) {
  if (line.size() <= 2) return {};
  return line.substr(line[2] == ' ' ? 3 : 2);
}

BoundedString<255> StripCommand(std::string_view line) {
  return CommandText(line);
}

BoundedString<80> TakeCommandArg(Reader& r, std::string_view text) {
  BoundedString<80> rest = text;
  r.engine.CommandArg = ' ';
  if (rest.Empty()) return rest;
  r.engine.CommandArg = UpperCase(rest.Byte(0));
  const std::string_view view = rest.View();
  return view.substr(view.size() >= 2 && view[1] == ' ' ? 2 : 1);
}

}  // namespace yarnspin
