// The text formatter: variable substitution, the line commands '/C', '/R', '/S' and '/U', and
// the pouring of text into the page buffer with the joints between source lines and the word
// wrap at 80 columns.
#include <cstring>

#include "reader/console/console.h"
#include "reader/engine/engine.h"

namespace yarnspin {

namespace {

constexpr std::string_view kSentenceEnds = ".:!?";
constexpr int kLineWidth = 80;
constexpr int kMinBreakColumn = 40;

bool IsIn(std::string_view set, char ch) {
  // The sets are a few characters long: a plain loop is quicker than a library search.
  for (const char c : set) {
    if (c == ch) return true;
  }
  return false;
}

// The characters a line may end with, wherever they stand: . , ? ! - : ; (all below 64, so
// that bit c of one word stands for the character c, and the test needs no branch).
constexpr bool IsBreakAfterChar(char ch) {
  constexpr uint64_t kBreakAfter = 1ull << '.' | 1ull << ',' | 1ull << '?' | 1ull << '!' |
                                   1ull << '-' | 1ull << ':' | 1ull << ';';
  const auto c = static_cast<uint8_t>(ch);
  return ((kBreakAfter >> (c & 63)) & (c < 64 ? 1 : 0)) != 0;
}

// Copies `n` characters from `from` to `to` (which do not overlap) in blocks of fixed size,
// the last block overlapping the one before: a copy of a length known only at run time is
// slow for texts as short as a page line's.
void CopyChars(char* to, const char* from, int n) {
  if (n >= 16) {
    int i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (int i = 0; i < n; ++i) to[i] = from[i];
  }
}

// The character at column `column` (from 1) of the line being composed.
char& CharAt(EngineState& e, int column) {
  return e.PageBuffer[e.CurrentLine][column - 1];
}

}  // namespace

void ResetStoryVariables(Reader& r) {
  EngineState& e = r.engine;
  e.StoryVariables[0] = "Invalid Variable Name";
  // Every other variable starts as its own name: \A for A, and so on.
  for (int k = 1; k < kVariableSlots; ++k) {
    BoundedString<40>& value = e.StoryVariables[k];
    value[0] = '\\';
    value[1] = VariableLetters[static_cast<size_t>(k - 1)];
    value.SetLength(2);
  }
}

void SubstituteVariables(Reader& r) {
  EngineState& e = r.engine;
  const BoundedString<255>& in = e.SourceLine;
  // Most lines name no variable and stay as they are.
  const void* first = std::memchr(in.View().data(), '\\', in.View().size());
  if (first == nullptr) return;
  // Values are not examined again, so a backslash inside a value stays as it is. A line that
  // outgrows 255 characters keeps its first 255.
  const int length = in.Length();
  int i = static_cast<int>(static_cast<const char*>(first) - in.View().data());
  BoundedString<255> out = in.View().substr(0, static_cast<size_t>(i));
  for (; i < length; ++i) {
    const char ch = in[i];
    if (ch != '\\') {
      out.Append(ch);
    } else if (i + 1 < length) {
      ++i;
      const char name = in[i];
      if (name == '\\') {
        out.Append('\\');
      } else {
        e.VariableIndex = VariableSlot(static_cast<uint8_t>(name));
        out.Append(e.StoryVariables[e.VariableIndex].View());
      }
    }
    // A backslash that ends the line is dropped.
  }
  e.SourceLine = out;
}

void HandleCentre(Reader& r) {
  EngineState& e = r.engine;
  const std::string_view text = CommandText(e.SourceLine);
  const int length = static_cast<int>(text.size());
  if (length <= kLineWidth - 2) {
    BoundedString<255> centred = Blanks80.substr(0, static_cast<size_t>(kLineWidth - length) / 2);
    centred.Append(text);
    e.SourceLine = centred;
  } else {
    e.SourceLine = text;
  }
  // A CR in place of the first blank marks the line for the page display, which writes it
  // from column 1 without the page margin.
  if (!e.SourceLine.Empty() && e.SourceLine[0] == ' ') e.SourceLine[0] = static_cast<char>(13);
  e.ContinuesParagraph = false;
}

void HandleRule(Reader& r) {
  EngineState& e = r.engine;
  TakeCommandArg(r, CommandText(e.SourceLine));
  e.SourceLine.Clear();
  if (e.CommandArg != ' ') {
    for (int i = 0; i < kLineWidth; ++i) e.SourceLine.Append(static_cast<char>(e.CommandArg));
  }
  e.ContinuesParagraph = false;
}

void HandleLineBreak(Reader& r) {
  EngineState& e = r.engine;
  // The line keeps its own text after the command (the copy may overlap).
  e.SourceLine = CommandText(e.SourceLine);
  e.ContinuesParagraph = false;
}

void HandleSetVariable(Reader& r) {
  EngineState& e = r.engine;
  e.SourceLine = TakeCommandArg(r, CommandText(e.SourceLine)).View();
  e.VariableIndex = VariableSlot(e.CommandArg);
  e.StoryVariables[e.VariableIndex] = e.SourceLine.View();
  e.ShowLine = false;
}

void AppendChar(Reader& r, char ch) {
  EngineState& e = r.engine;
  ++e.CurrentColumn;
  CharAt(e, e.CurrentColumn) = ch;
}

void CloseLine(Reader& r) {
  EngineState& e = r.engine;
  if (e.CurrentColumn > e.WidestLine) e.WidestLine = e.CurrentColumn;
  e.PageBuffer[e.CurrentLine].SetLength(e.CurrentColumn);
}

void StartNewLine(Reader& r) {
  EngineState& e = r.engine;
  e.CurrentColumn = 0;
  // Beyond 50 lines the page keeps rewriting line 50.
  if (e.CurrentLine < kPageLines) ++e.CurrentLine;
}

void FlushLine(Reader& r) {
  if (r.engine.CurrentColumn != 0) StartNewLine(r);
}

void AddTextToPage(Reader& r) {
  EngineState& e = r.engine;
  const BoundedString<255>& line = e.SourceLine;
  if (line.Empty()) {
    FlushLine(r);
    e.CurrentColumn = 0;
    e.Page.Kind[e.CurrentLine] = LineKind::kEmpty;
    CloseLine(r);
    StartNewLine(r);
    return;
  }
  // Text that begins a fresh line gives the line its kind; text joined to a line keeps it.
  if (e.CurrentColumn == 0) e.Page.Kind[e.CurrentLine] = e.NextLineKind;
  AddJoinSpacing(r);
  e.SourcePos = 0;
  do {
    if (e.CurrentColumn == kLineWidth) WrapLine(r);
    if (e.SourcePos < line.Length()) {
      // As much of the line as the page line has room for, at once.
      const int room = kLineWidth - e.CurrentColumn;
      const int left = line.Length() - e.SourcePos;
      const int n = left < room ? left : room;
      CopyChars(&CharAt(e, e.CurrentColumn + 1), line.View().data() + e.SourcePos, n);
      e.CurrentColumn = static_cast<uint8_t>(e.CurrentColumn + n);
      e.SourcePos = static_cast<uint8_t>(e.SourcePos + n);
    }
  } while (e.SourcePos != line.Length());
  if (e.CurrentColumn > 0) CloseLine(r);
}

void AddJoinSpacing(Reader& r) {
  EngineState& e = r.engine;
  if (e.CurrentColumn == 0 || e.CurrentColumn == kLineWidth) return;
  AppendChar(r, ' ');
  // 'well-' and 'known' join as 'well-known'; a line ending in '--' keeps its blank.
  if (e.CurrentColumn > 2 && CharAt(e, e.CurrentColumn - 1) == '-' &&
      CharAt(e, e.CurrentColumn - 2) != '-') {
    --e.CurrentColumn;
  }
  if (e.CurrentColumn < kLineWidth && IsIn(kSentenceEnds, CharAt(e, e.CurrentColumn - 1))) {
    AppendChar(r, ' ');
  }
}

void WrapLine(Reader& r) {
  EngineState& e = r.engine;
  const BoundedString<255>& line = e.SourceLine;
  char next = line[e.SourcePos];  // the character that does not fit
  bool seen_blank = false;
  // Scan back over what this source line has placed, never below column 41, for the last
  // word end or the last character a line may end with. The tests are combined without
  // branches: the characters decide them too unpredictably for branches to pay.
  const char* placed = &CharAt(e, 1);
  int column = e.CurrentColumn;
  int pos = e.SourcePos;
  while (pos > 0 && column > kMinBreakColumn) {
    const char last = placed[column - 1];
    const bool blank = last == ' ';
    const bool word_end = IsBreakAfterChar(last) | (!blank & seen_blank);
    // Never break before '"' or ')', nor inside '..' or '--'.
    const bool held =
        (next == '"') | (next == ')') | ((next == last) & ((next == '.') | (next == '-')));
    if (word_end & !held) break;
    seen_blank |= blank;
    --column;
    --pos;
    next = last;
  }
  e.CurrentColumn = static_cast<uint8_t>(column);
  e.SourcePos = static_cast<uint8_t>(pos);
  // The text goes on after a blank where the break took blanks (or came between two source
  // lines), and straight on after a hyphen or inside a word too long for the line.
  const bool at_blank = pos == 0 || line[pos] == ' ' || placed[column - 1] == ' ';
  CloseLine(r);
  StartNewLine(r);
  e.Page.Kind[e.CurrentLine] = at_blank ? LineKind::kWrapped : LineKind::kWrappedInWord;
  // A new line never begins with the blanks of the break.
  while (e.SourcePos < line.Length() && line[e.SourcePos] == ' ') ++e.SourcePos;
}

}  // namespace yarnspin
