// The story lines of the .spin compiler: UTF-8 to code page 437, choice lines with their
// targets, the choice block written after a page's last choice line, and the slips of a
// line that the reader would take otherwise than the writer meant.
#include <algorithm>

#include "platform/cp437.h"
#include "storykit/compiler.h"
#include "storykit/syntax.h"

namespace storykit {

namespace {

using spin::ListOf;

std::string Glyph(char32_t cp) {
  std::string s;
  pc::AppendUtf8(s, cp);
  return s;
}

bool HasBackslash(std::string_view s) {
  return s.find('\\') != std::string_view::npos;
}

}  // namespace

namespace compiler {

// Converts the UTF-8 text at byte `at` of the current source line to code page 437, into
// out (pc::Cp437At: a letter followed by a combining mark is its precomposed form). In a raw
// text (@raw, @title, @header) the glyphs of bytes 13 and 27 go in as those bytes; in a story
// line they are errors (the line end and the start of a branch block).
// Every fault of the text is reported, each kind once: the characters code page 437 lacks
// all in one finding, with the replacement of each that has one (a warning when all have
// one: the replacements are written; an error otherwise). Whatever cannot be written
// becomes a stand-in ('?', a blank for a tab or a line end) so that the rest of the line can
// still be read. Records the source byte of every byte written when src_at_ is in use.
// Returns false when there was an error.
bool Compiler::ToCp437(std::string_view text, size_t at, bool raw, std::string& out) {
  const bool map = mapped_;
  struct Missing {
    char32_t cp;
    size_t at;
  };
  std::vector<Missing> missing;
  size_t tab = std::string_view::npos, cr = tab, esc = tab, control = tab, bad = tab, note = tab,
         arrow = tab;
  char32_t control_cp = 0;
  uint8_t bad_byte = 0;
  auto put = [&](char c, size_t from) {
    out.push_back(c);
    if (map) src_at_.push_back(from);
  };
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII stands for itself: copy a whole run at once (but for its last
    // character when a combining mark may follow it).
    size_t run = i;
    while (run < text.size() && static_cast<uint8_t>(text[run]) - 0x20u < 0x5Fu) ++run;
    if (run > i && run < text.size() && static_cast<uint8_t>(text[run]) >= 0x80) --run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      if (map) {
        for (size_t k = i; k < run; ++k) src_at_.push_back(at + k);
      }
      i = run;
      continue;
    }
    const size_t here = at + i;
    const pc::Cp437Char c = pc::Cp437At(text, i);
    i += c.length;
    switch (c.kind) {
      case pc::Cp437Char::kKept:
      case pc::Cp437Char::kComposed:
        if (!raw && c.byte == storyfile::kLineEnd) {
          if (note == std::string_view::npos) note = here;
          put('?', here);
        } else if (!raw && c.byte == storyfile::kBranchStart) {
          if (arrow == std::string_view::npos) arrow = here;
          put('?', here);
        } else {
          put(static_cast<char>(c.byte), here);
        }
        break;
      case pc::Cp437Char::kReplaced:
        missing.push_back({c.cp, here});
        for (char r : c.replacement) put(r, here);
        break;
      case pc::Cp437Char::kMissing:
        missing.push_back({c.cp, here});
        put('?', here);
        break;
      case pc::Cp437Char::kControl:
        if (c.cp == '\t') {
          if (tab == std::string_view::npos) tab = here;
          put(' ', here);
        } else if (c.cp == '\r') {
          if (cr == std::string_view::npos) cr = here;
          put(' ', here);
        } else if (c.cp == 0x1B) {
          if (esc == std::string_view::npos) esc = here;
          put(' ', here);
        } else {
          if (control == std::string_view::npos) control = here, control_cp = c.cp;
          put('?', here);
        }
        break;
      case pc::Cp437Char::kNotUtf8:
        if (bad == std::string_view::npos) {
          bad = here;
          bad_byte = static_cast<uint8_t>(c.cp);
        }
        put('?', here);
        break;
    }
  }
  bool ok = true;
  if (bad != std::string_view::npos) {
    ok = false;
    ErrorAt(bad, "not-utf8",
            "this line is not UTF-8 (byte " + spin::CodePointName(bad_byte).substr(4) +
                "): the source must be UTF-8",
            "save the source as UTF-8 (in most editors: Save As, encoding UTF-8)");
  }
  if (tab != std::string_view::npos) {
    ok = false;
    ErrorAt(tab, "tab", "a tab: the reader shows a tab as the symbol \xE2\x97\x8B, not as space",
            "write blanks instead");
  }
  if (cr != std::string_view::npos) {
    ok = false;
    ErrorAt(cr, "carriage-return",
            "a carriage return inside a line: it would end the story line here",
            "break the line there, or take the character out");
  }
  if (esc != std::string_view::npos) {
    ok = false;
    ErrorAt(esc, "escape", "an escape character: in a story line it would start a branch block",
            "take it out (blocks are written with @goto, @choices or a choice line's -> "
            "target)");
  }
  if (control != std::string_view::npos) {
    ok = false;
    ErrorAt(control, "control-character",
            "the control character " + spin::CodePointName(control_cp) +
                " has no form in code page 437",
            "take it out (the PC's picture characters are written as their glyphs, such as "
            "\xE2\x98\xBA)");
  }
  if (note != std::string_view::npos) {
    ok = false;
    ErrorAt(note, "line-end-glyph",
            "'\xE2\x99\xAA' is byte 13 in code page 437, the reader's line end, so no story "
            "line can hold it",
            "write @raw 0D for the byte itself");
  }
  if (arrow != std::string_view::npos) {
    ok = false;
    ErrorAt(arrow, "branch-glyph",
            "'\xE2\x86\x90' is byte 27 in code page 437, which starts a branch block, so no "
            "story line can hold it",
            "write @raw 1B for the byte itself");
  }
  if (!missing.empty()) {
    // One finding for all of them: "'“' (U+201C) and '”' (U+201D)"; the replacements in
    // the order of the characters, each named once.
    std::vector<std::string> names, replaced, lacking;
    std::vector<char32_t> seen;
    bool all_replaced = true;
    for (const Missing& m : missing) {
      if (std::find(seen.begin(), seen.end(), m.cp) != seen.end()) continue;
      seen.push_back(m.cp);
      const std::string name = "'" + Glyph(m.cp) + "' (" + spin::CodePointName(m.cp) + ")";
      names.push_back(name);
      const std::string_view r = pc::Cp437Replacement(m.cp);
      if (r.empty()) {
        all_replaced = false;
        lacking.push_back("'" + Glyph(m.cp) + "'");
      } else {
        replaced.push_back("'" + std::string(r) + "' for '" + Glyph(m.cp) + "'");
      }
    }
    const size_t count = missing.size();
    std::string message = (names.size() == 1 ? names[0] + " has" : ListOf(names) + " have") +
                          " no form in code page 437, the reader's character set";
    if (count > names.size()) message += " (" + std::to_string(count) + " characters in all)";
    std::string fix;
    if (!replaced.empty()) fix = "write " + ListOf(replaced);
    if (!lacking.empty()) {
      fix += (fix.empty() ? "" : "; ") + std::string("take out ") + ListOf(lacking) + " or write " +
             (lacking.size() == 1 ? "it" : "them") + " with characters that code page 437 has";
    }
    if (all_replaced) {
      message += ": the story gets the replacements";
      Report(Level::kWarning, line_no_, spin::ColumnOf(raw_, missing.front().at), "no-cp437",
             std::move(message), std::move(fix));
    } else {
      ok = false;
      ErrorAt(missing.front().at, "no-cp437", std::move(message), std::move(fix));
    }
  }
  return ok;
}

void Compiler::Line(std::string_view line, size_t ascii, bool may_arrow) {
  may_arrow_ = true;
  if (!line.empty() && line[0] == '@') {
    Directive(line, ascii);
    return;
  }
  // Most lines are printable ASCII, which is its own code page 437 form: no copy then.
  if (ascii == line.size()) {
    may_arrow_ = may_arrow;
    StoryLine(line, false, 0);
    return;
  }
  ConvertedLine(0, ascii);
}

// A story line with characters other than printable ASCII, from byte `from` of the source
// line on (`ascii` bytes of printable ASCII first), after `prefix` bytes of code page 437
// that stand for the bytes before it ("@" for "@@").
void Compiler::ConvertedLine(size_t from, size_t ascii, std::string_view prefix, bool verbatim) {
  line_.assign(prefix);
  src_at_.clear();
  mapped_ = true;
  for (size_t k = 0; k < prefix.size(); ++k) src_at_.push_back(from - prefix.size() + k);
  // The last ASCII character is converted with the rest: a combining mark may follow it.
  const size_t plain = ascii > 0 ? ascii - 1 : 0;
  line_.append(raw_.substr(from, plain));
  for (size_t k = 0; k < plain; ++k) src_at_.push_back(from + k);
  const bool ok = ToCp437(raw_.substr(from + plain), from + plain, false, line_);
  // A line with an error goes no further: what the rest would say follows from the stand-ins.
  if (ok) StoryLine(line_, verbatim, static_cast<int>(from - prefix.size()));
  mapped_ = false;
}

size_t Compiler::SourceAt(size_t k) const {
  if (!mapped_) return k + static_cast<size_t>(shift_);
  if (src_at_.empty()) return 0;
  if (k < src_at_.size()) return src_at_[k];
  return src_at_.back() + 1 + (k - src_at_.size());
}

int Compiler::ColumnAt(size_t k) const {
  return spin::ColumnOf(raw_, SourceAt(k));
}

// What a line that looks like a choice but is none should be: "[C] Go back -> start" for
// "[C Go back -> start" and for "[CD] Go back -> start"; empty when it does not look like one.
std::string Compiler::ChoiceFor(std::string_view line) {
  if (line.size() < 3 || line[0] != '[' || spin::IsChoiceLine(line)) return {};
  if (spin::FindArrow(line).kind != spin::Arrow::kTarget) return {};
  const size_t close = line.find(']');
  const size_t rest = close != std::string_view::npos && close < 8 ? close + 1 : 2;
  std::string fixed = "[";
  fixed += line[1];
  fixed += ']';
  std::string_view tail = line.substr(rest);
  if (!tail.empty() && tail[0] != ' ') fixed += ' ';
  fixed += tail;
  return pc::Cp437ToUtf8(fixed);
}

// The slips of a story line that the reader takes otherwise than it reads in the source:
// each a warning with the line as it should be.
void Compiler::Slips(std::string_view line) {
  if (line.empty()) return;
  if (line[0] == '[' && !spin::IsChoiceLine(line)) {
    const std::string choice = ChoiceFor(line);
    if (!choice.empty()) {
      Report(Level::kWarning, line_no_, ColumnAt(0), "malformed-choice",
             "this line looks like a choice, but a choice line begins with '[', one character "
             "and ']': the reader shows it as text, with its '->' and target",
             "write '" + choice + "'");
      return;
    }
  }
  if (may_arrow_ && !spin::IsChoiceLine(line)) {
    const spin::Arrow arrow = spin::FindArrow(line);
    if (arrow.kind == spin::Arrow::kTarget && spin::IsLabelName(arrow.target)) {
      const size_t arrow_at = line.rfind("->", arrow.target_at);
      Report(Level::kWarning, line_no_, ColumnAt(arrow_at), "arrow-in-text",
             "this line ends in '-> " + std::string(arrow.target) +
                 "', but only a choice line has a target: the reader shows the arrow and the "
                 "name as text",
             "to make it a choice, begin it with its key: '[A] " +
                 pc::Cp437ToUtf8(line.substr(line[0] == ' ' ? 1 : 0)) +
                 "'; to keep it as text, write @| before it");
      return;
    }
  }
  if (line.size() < 2 || line[0] != '/') return;
  const char letter = storyfile::UpperAscii(line[1]);
  // The text of a command: after its two characters and the one blank that may follow.
  const size_t text_at = line.size() >= 3 && line[2] == ' ' ? 3 : 2;
  const std::string_view text = line.size() > text_at ? line.substr(text_at) : std::string_view();
  const std::string command = "/" + std::string(1, line[1]);
  if (spin::IsAlpha(line[1]) &&
      std::string_view("CRSUEIP").find(letter) == std::string_view::npos) {
    Report(Level::kWarning, line_no_, ColumnAt(0), "unknown-command",
           "'" + command + "' is no command of the reader: it shows the line as written, '" +
               command + "' included",
           "the commands are /C, /R, /S, /U, //, /E, /I and /P; to show the line as text, write "
           "@| before it");
    return;
  }
  if (letter == 'E' || letter == '/') {
    const size_t word = line.find_first_not_of(' ', 2);
    if (word == std::string_view::npos) return;
    const std::string what = letter == 'E' ? "THE END" : "the pause";
    Report(Level::kWarning, line_no_, ColumnAt(word),
           letter == 'E' ? "text-after-end" : "text-after-pause",
           "the reader ignores what follows '" + command + "' on its line: '" +
               pc::Cp437ToUtf8(line.substr(word)) + "' is not shown",
           "put the text on a line of its own above '" + command + "', and write '" + command +
               "' alone");
    return;
  }
  if (letter == 'S') {
    // The variable's letter, one blank, then the value (references are filled in first, so
    // a value that quotes a variable is left alone).
    if (text.empty()) return;
    const size_t value_at = text.size() >= 2 && text[1] == ' ' ? 2 : 1;
    const std::string_view value = text.substr(std::min(value_at, text.size()));
    if (const size_t arrow = value.find('\x1A'); arrow != std::string_view::npos) {
      // Byte 26 is the glyph of an arrow, and Ctrl-Z ends a bookmark file for the reading
      // rules: a bookmark holds such a variable with '?' there (yarnspin keeps it whole in
      // the edition trail after the Ctrl-Z, which older readers do not read).
      Report(Level::kWarning, line_no_, ColumnAt(line.size() - value.size() + arrow),
             "value-ctrl-z",
             "this value holds '\xE2\x86\x92', the reader's Ctrl-Z, which ends a bookmark file: a "
             "bookmark holds the variable with '?' there, and readers older than this one "
             "resume with '?' in its place",
             "write another character, '->' say");
    }
    if (value.size() <= 40 || HasBackslash(value)) return;
    const size_t cut = line.size() - value.size() + 40;
    Report(Level::kWarning, line_no_, ColumnAt(cut), "value-cut",
           "a value of " + std::to_string(value.size()) +
               " characters: a variable holds 40, so the reader keeps '" +
               pc::Cp437ToUtf8(value.substr(0, 40)) + "'",
           "shorten the value to 40 characters");
    return;
  }
  if (letter == 'C') {
    if (text.size() <= 80 || HasBackslash(text)) return;
    Report(Level::kWarning, line_no_, ColumnAt(text_at + 80), "centre-too-long",
           "a centred text of " + std::to_string(text.size()) +
               " characters: a line holds 80, so the reader wraps it like any text and "
               "centres none of it",
           "break it into /C lines of at most 80 characters");
    return;
  }
  if (letter == 'R') {
    if (text.empty()) return;
    const size_t extra =
        line.find_first_not_of(' ', text_at + (text.size() >= 2 && text[1] == ' ' ? 2 : 1));
    if (extra == std::string_view::npos) return;
    const std::string rule = pc::Cp437ToUtf8(text.substr(0, 1));
    Report(Level::kWarning, line_no_, ColumnAt(extra), "rule-extra",
           "a rule is 80 copies of one character: the reader draws it with '" + rule +
               "' and ignores '" + pc::Cp437ToUtf8(line.substr(extra)) + "'",
           "write '/R " + rule + "'");
  }
}

namespace {

// The words readers see of a story line, as the reader sorts it: the text of '/C' and '/U',
// the prompt of '/I' and '/P', nothing of '/R', '/S', '/E' and '//', a choice line without
// its key; any other line as written.
int64_t ShownWords(std::string_view line) {
  if (line.size() >= 2 && line[0] == '/') {
    std::string_view text = line.substr(line.size() >= 3 && line[2] == ' ' ? 3 : 2);
    switch (storyfile::UpperAscii(line[1])) {
      case 'C':
      case 'U':
        return spin::CountWords(text);
      case 'I':
      case 'P':
        // The variable's name, the blank after it, then the prompt.
        text.remove_prefix(
            std::min<size_t>(text.size(), text.size() >= 2 && text[1] == ' ' ? 2 : 1));
        return spin::CountWords(text);
      case 'R':
      case 'S':
      case 'E':
      case '/':
        return 0;
      default:
        break;
    }
  }
  return spin::CountWords(spin::IsChoiceLine(line) ? line.substr(3) : line);
}

}  // namespace

void Compiler::PageText(std::string_view line, size_t shown) {
  const bool sets = line.size() >= 2 && line[0] == '/' && storyfile::UpperAscii(line[1]) == 'S';
  if (line.empty() || sets) return;
  if (page_first_ == 0) page_first_ = line_no_;
  page_last_ = line_no_;
  page_words_ += ShownWords(line.substr(0, shown));
}

void Compiler::PageEnd(int line, SourcePage::End end) {
  if (!options_.record_outline) return;
  result_.outline.pages.push_back({page_first_ != 0 ? page_first_ : line, line, end, page_words_});
  result_.outline.words += page_words_;
  page_first_ = page_last_ = 0;
  page_words_ = 0;
}

// A story line (code page 437). `shift` is how many more source bytes stand before it than
// its own characters (1 for "@@", 2 for "@|"), for a line whose bytes are not mapped one by
// one (src_at_).
void Compiler::StoryLine(std::string_view line, bool verbatim, int shift) {
  shift_ = shift;
  const bool choice = spin::IsChoiceLine(line);
  const spin::Arrow arrow = choice && !verbatim ? spin::FindArrow(line) : spin::Arrow{};
  // The limit is on the story line as written: a choice's " -> target" is not part of it.
  const size_t length = arrow.kind == spin::Arrow::kTarget ? arrow.text_end : line.size();
  if (options_.record_outline) PageText(line, length);
  if (length > 255) {
    Report(Level::kError, line_no_, ColumnAt(255), "line-too-long",
           "a story line of " + std::to_string(length) +
               " characters: the reader keeps only the first 255",
           "break it into shorter lines (the lines of a paragraph are joined)");
  }
  if (choice && !verbatim) {
    if (arrow.kind == spin::Arrow::kBadTarget) {
      Report(Level::kError, line_no_, ColumnAt(arrow.target_at), "bad-target",
             "'->' must be followed by the choice's target: a label name (such as north) or "
             "a position RECORD:OFFSET",
             {});
      return;
    }
    if (arrow.kind == spin::Arrow::kTarget) {
      // The target's name must outlive this line's buffer: take it from the source itself,
      // where the same ASCII target stands.
      const std::string_view name = raw_.substr(SourceAt(arrow.target_at), arrow.target.size());
      mention_kind_ = LabelMention::kChoice;
      Target t;
      if (ParseTarget(name, t)) {
        ArrowedChoice(line.substr(0, arrow.text_end), t);
      }
      return;
    }
  }
  if (choice) {
    if (!arrows_.empty()) {
      Report(Level::kError, line_no_, ColumnAt(0), "choice-without-target",
             "this choice line has no target, but the other choice lines of its page have",
             "add ' -> label' at its end (or give none of them a target and end the page "
             "with @choices)");
      // Still a choice line of the page: what stands before it is between choices, and it
      // is no text after the page's last choice line.
      FlushHeld(true);
      EmitLine(line, line_no_);
      return;
    } else if (plain_choice_line_ == 0) {
      plain_choice_line_ = line_no_;
    }
  }
  const bool page_command = storyfile::IsPageCommandLine(line);
  if (!arrows_.empty()) {
    if (page_command) {
      Report(Level::kError, line_no_, ColumnAt(0), "command-after-choices",
             "a page command after choice lines with targets: the page's choice block comes "
             "right after its last choice line, so no reader would come here",
             "move the command above the choices, or give what follows a label of its own");
      FinishSegment();
      EmitLine(line, line_no_);
      return;
    }
    Hold(line.empty() && !verbatim ? Held::kEmpty : verbatim ? Held::kVerbatim : Held::kText, line);
    return;
  }
  if (!verbatim) Slips(line);
  if (line.empty() && !verbatim && dropping_) return;
  EmitLine(line, line_no_);
  if (page_command) {
    plain_choice_line_ = 0;
    open_page_line_ = 0;
    dropping_ = storyfile::IsEndCommandLine(line);
    const char letter = storyfile::UpperAscii(line[1]);
    PageEnd(line_no_, letter == 'E'   ? SourcePage::kTheEnd
                      : letter == '/' ? SourcePage::kPause
                                      : SourcePage::kInput);
  } else if (!line.empty()) {
    dropping_ = false;
    // A /S line shows nothing: it leaves a page as open or as closed as it was.
    if (open_page_line_ == 0 &&
        !(line.size() >= 2 && line[0] == '/' && storyfile::UpperAscii(line[1]) == 'S')) {
      open_page_line_ = line_no_;
    }
  }
}

void Compiler::ArrowedChoice(std::string_view text, const Target& target) {
  if (plain_choice_line_ != 0) {
    Report(Level::kError, plain_choice_line_, 1, "choice-without-target",
           "this choice line has no target, but the other choice lines of its page have",
           "add ' -> label' at its end (or give none of them a target and end the page with "
           "@choices)");
    plain_choice_line_ = 0;
  }
  FlushHeld(true);
  EmitLine(text, line_no_);
  arrows_.push_back(target);
  if (arrows_.size() == 256) {
    Report(Level::kError, line_no_, 1, "too-many-choices",
           "a page with more than 255 choices: the choice block's count holds at most 255 "
           "(and the reader offers at most 50)",
           "split the page");
  }
  dropping_ = false;
}

void Compiler::Hold(Held::Kind kind, std::string_view line) {
  held_.push_back({kind, held_bytes_.size(), line.size(), line_no_});
  held_bytes_.append(line);
}

// Writes the lines held back after a page's last choice line: all of them when another
// choice line follows (they stand between choice lines), or, at the end of the page, only
// the verbatim ones (empty lines there are layout; text there is an error).
void Compiler::FlushHeld(bool between_choices) {
  bool reported = false;
  for (const Held& h : held_) {
    const std::string_view bytes(held_bytes_.data() + h.at, h.size);
    if (between_choices || h.kind == Held::kVerbatim) {
      EmitLine(bytes, h.line);
    } else if (h.kind == Held::kText && !reported) {
      reported = true;
      // A choice line that went wrong is the usual cause: then the fix is the choice line.
      const std::string choice = ChoiceFor(bytes);
      const spin::Arrow arrow = spin::FindArrow(bytes);
      std::string fix;
      if (!choice.empty()) {
        fix = "a choice line begins with '[', one character and ']': write '" + choice + "'";
      } else if (arrow.kind == spin::Arrow::kTarget) {
        fix = "to make it a choice, begin it with its key: '[A] " + pc::Cp437ToUtf8(bytes) + "'";
      } else {
        fix = "move it above the choice lines, or start a new page with a label before it";
      }
      Report(Level::kError, h.line, 1, "text-after-choices",
             "text after the last choice line of a page would stand after its choice block, "
             "where no reader comes",
             std::move(fix));
    }
  }
  held_.clear();
  held_bytes_.clear();
}

// Ends the page of an implicit choice block: writes the block after the last choice line.
void Compiler::FinishSegment() {
  plain_choice_line_ = 0;
  if (arrows_.empty()) return;
  PageEnd(arrows_.back().line, SourcePage::kChoices);
  NoteOrigin(arrows_.back().line);
  std::string block;
  block.push_back(kESC);
  block.push_back(static_cast<char>(std::min<size_t>(arrows_.size(), 255)));
  file_.append(block);
  for (const Target& t : arrows_) EmitTarget(t);
  last_line_ = std::string::npos;
  arrows_.clear();
  FlushHeld(false);
  dropping_ = true;
  open_page_line_ = 0;
}

}  // namespace compiler

}  // namespace storykit
