// The '@' directives of the .spin compiler: labels, jumps and choice blocks, pointers, raw
// bytes, the header, and the lines that are written as they stand.
#include <algorithm>

#include "storykit/compiler.h"
#include "storykit/header.h"
#include "storykit/state.h"
#include "storykit/syntax.h"

namespace storykit::compiler {

using spin::ColumnOf;
using spin::HexValue;
using spin::IsBlank;
using spin::IsDigit;
using spin::ParseUint;

// Reads one target and fills `t` in one of two ways: a position sets `bytes` and leaves the name
// empty and the label at -1, a label sets `name` and `label`. The first character decides, which
// is unambiguous because a label name cannot begin with a digit. `s` must be a view into raw_, and
// raw_ one into src_, since columns and offsets are found by subtracting their pointers.
bool Compiler::ParseTarget(std::string_view s, Target& t) {
  t.line = line_no_;
  t.line_at = static_cast<size_t>(raw_.data() - src_.data());
  // The column only for a finding: most targets never need it.
  const auto column = [&] { return ColumnOf(raw_, static_cast<size_t>(s.data() - raw_.data())); };
  if (!s.empty() && IsDigit(s[0])) {
    const size_t colon = s.find(':');
    uint32_t record = 0, offset = 0;
    // Both halves are required, so a bare 12 is refused like 12:300, whose offset is past 255.
    if (colon == std::string_view::npos || !ParseUint(s.substr(0, colon), 65535, record) ||
        !ParseUint(s.substr(colon + 1), 255, offset)) {
      Fail(column(), "bad-position",
           "'" + std::string(s) +
               "' is neither a label nor a position: a position is RECORD:OFFSET, "
               "record 0 to 65535 and offset 0 to 255 (such as 12:0)");
      return false;
    }
    // The record goes high byte first: 300:7 becomes 1, 44, 7, as 300 is 1 * 256 + 44.
    t.bytes[0] = static_cast<uint8_t>(record >> 8);
    t.bytes[1] = static_cast<uint8_t>(record & 0xFF);
    t.bytes[2] = static_cast<uint8_t>(offset);
    return true;
  }
  if (!spin::IsLabelName(s)) {
    Fail(column(), "bad-label-name",
         "'" + std::string(s) +
             "' is not a label name: a name begins with a letter or '_' and goes on "
             "with letters, digits, '_', '-' and '.'");
    return false;
  }
  t.name = s;
  // The name gets its id here even if its label comes later or not at all, which is what lets a
  // target point forward.
  t.label = labels_.Intern(s);
  // The kind comes from mention_kind_, so a caller has to set that before it parses its targets.
  Mention(s, mention_kind_);
  return true;
}

// Splits raw_ at blanks from byte `from` on. For "@goto north", Words(5) gives one word, "north"
// at byte 6. The offsets count from the start of the line, not from `from`, so that findings can
// use them directly.
const std::vector<Compiler::Word>& Compiler::Words(size_t from) {
  std::vector<Word>& words = words_;
  words.clear();
  size_t i = from;
  while (i < raw_.size()) {
    while (i < raw_.size() && IsBlank(raw_[i])) ++i;
    // Blanks at the end of the line stop the loop here instead of adding an empty word.
    if (i >= raw_.size()) break;
    const size_t start = i;
    while (i < raw_.size() && !IsBlank(raw_[i])) ++i;
    words.push_back({raw_.substr(start, i - start), start});
  }
  return words;
}

// Goes on after a bad target, so that each bad one on the line gets its own finding. `out` then
// holds just the good ones, and a caller must not write them when the result is false.
bool Compiler::Targets(const std::vector<Word>& words, size_t first, std::vector<Target>& out) {
  bool ok = true;
  for (size_t k = first; k < words.size(); ++k) {
    Target t;
    if (ParseTarget(words[k].text, t)) {
      out.push_back(t);
    } else {
      ok = false;
    }
  }
  return ok;
}

// Bytes written as hex pairs and "quoted text" (code page 437, CR and ESC allowed).
bool Compiler::Bytes(size_t from, std::string& out) {
  // The bytes are added to `out`, which is not cleared here and may hold a part of them when this
  // returns false. Callers that want just this line's bytes clear it first and use it only on
  // success.
  size_t i = from;
  while (i < raw_.size()) {
    if (IsBlank(raw_[i])) {
      ++i;
      continue;
    }
    if (raw_[i] == '"') {
      const size_t close = raw_.find('"', i + 1);
      if (close == std::string_view::npos) {
        ErrorAt(i, "open-quote",
                "this quoted text has no closing '\"' (a quote inside is written as 22)");
        return false;
      }
      // The offset i + 1 is that of the first byte after the quote, so that a finding about a
      // character names its place in the source line.
      if (!ToCp437(raw_.substr(i + 1, close - i - 1), i + 1, true, out)) {
        return false;
      }
      i = close + 1;
      continue;
    }
    const size_t start = i;
    while (i < raw_.size() && !IsBlank(raw_[i]) && raw_[i] != '"') ++i;
    const std::string_view word = raw_.substr(start, i - start);
    // Every character is checked before the length is, so "1G0" is reported at its G and not as an
    // odd number of digits.
    for (size_t k = 0; k < word.size(); ++k) {
      if (HexValue(word[k]) < 0) {
        ErrorAt(start + k, "bad-bytes",
                "'" + std::string(word) +
                    "' is not bytes: write pairs of hex digits (such as 1B 00) "
                    "or text in double quotes");
        return false;
      }
    }
    if (word.size() % 2 != 0) {
      ErrorAt(start, "odd-hex",
              "'" + std::string(word) +
                  "' has an odd number of hex digits: every byte takes two (0D, "
                  "not D)");
      return false;
    }
    for (size_t k = 0; k < word.size(); k += 2) {
      // Two digits make one byte: 1B is 1 * 16 + 11, or 27.
      out.push_back(static_cast<char>(HexValue(word[k]) * 16 + HexValue(word[k + 1])));
    }
  }
  return true;
}

// Handles one line that begins with '@'. The forms told apart by their second byte come first,
// then the named directives. `line` has to be the same text as raw_: offsets found in the one are
// used in the other by Words and Bytes. A directive with an error reports it and returns, and the
// compiler goes on with the next line.
void Compiler::Directive(std::string_view line, size_t ascii) {
  if (line.size() >= 2 && line[1] == '#') return;
  if (line.size() >= 2 && (line[1] == '@' || line[1] == '|')) {
    // "@@text" is the story line "@text"; "@|text" is "text" as it stands. (Their first two
    // bytes are printable ASCII, so `ascii` is at least 2.)
    const bool verbatim = line[1] == '|';
    // A line that is all printable ASCII has the same bytes in code page 437, so it needs no
    // conversion and one shift maps it to the source. In "@@text" the t is story byte 1 and source
    // byte 2, a shift of 1; in "@|text" it is story byte 0, a shift of 2.
    if (ascii == line.size()) {
      line_.assign(verbatim ? "" : "@");
      line_.append(line.substr(2));
      StoryLine(line_, verbatim, verbatim ? 2 : 1);
    } else {
      // The two bytes of the marker are skipped, so the count of leading ASCII bytes shrinks by
      // two as well.
      ConvertedLine(2, ascii - 2, verbatim ? "" : "@", verbatim);
    }
    return;
  }
  if (line.size() >= 2 && line[1] == ':') {
    const auto& words = Words(2);
    if (words.empty()) {
      Fail(2, "bad-label", "a label without a name",
           "write the name right after the colon: @:north");
      return;
    }
    if (words.size() > 1) {
      std::string joined;
      // The suggestion joins the words: "@:north hall" gives "@:north_hall".
      for (const Word& w : words) joined += (joined.empty() ? "" : "_") + std::string(w.text);
      Fail(ColumnOf(raw_, words[0].at + words[0].text.size()), "bad-label",
           "a label name holds no blanks", "write @:" + joined);
      return;
    }
    if (words[0].at != 2) {
      Fail(3, "bad-label", "a blank between '@:' and the label's name",
           "write the name right after the colon: @:" + std::string(words[0].text));
      return;
    }
    DefineLabel(words[0]);
    return;
  }
  // After this loop `i` is the blank behind the directive's name, or the line's size when nothing
  // follows. The branches below start reading arguments from it.
  size_t i = 1;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  const std::string_view name = line.substr(1, i - 1);
  const auto& words = Words(i);

  if (name == "label") {
    if (words.size() != 1) {
      Fail(1, "bad-directive", "@label takes one name: @label north");
      return;
    }
    DefineLabel(words[0]);
  } else if (name == "goto" || name == "choices" || name == "block") {
    ExplicitBlock(name, words);
  } else if (name == "pointer") {
    std::vector<Target>& targets = targets_;
    targets.clear();
    if (words.empty()) {
      Fail(1, "bad-directive", "@pointer takes one or more targets: @pointer north 12:0");
      return;
    }
    // The page before is finished, and its state reset, ahead of parsing the targets. A bad target
    // therefore leaves no pointer written, but the page is still ended.
    FinishSegment();
    dropping_ = false;
    open_page_line_ = 0;
    plain_choice_line_ = 0;
    mention_kind_ = LabelMention::kPointer;
    if (!Targets(words, 0, targets)) return;
    // The origin is noted before the first pointer, because NoteOrigin records the text size at
    // the moment of the call.
    NoteOrigin(line_no_);
    for (const Target& t : targets) EmitTarget(t);
    lines_known_ = false;  // the reader reads pointer bytes here as text
  } else if (name == "raw") {
    FinishSegment();
    dropping_ = false;
    open_page_line_ = 0;
    plain_choice_line_ = 0;
    scratch_.clear();
    // The bytes are collected in scratch_ first, so a mistake late in the line leaves nothing of
    // it in the story text.
    if (!Bytes(i, scratch_)) return;
    Emit(scratch_, line_no_);
    lines_known_ = false;  // any bytes, line ends and block starts among them
  } else if (name == "title") {
    line_.clear();
    // Just one blank is skipped, so further blanks belong to the title. For a bare "@title", i + 1
    // would be past the end and substr would throw; the minimum gives an empty title instead.
    const size_t from = std::min(line.size(), i + 1);
    if (!ToCp437(line.substr(from), from, true, line_)) return;
    // A language takes its own length and one byte more: with "en" set, the title has three bytes
    // fewer.
    const size_t room =
        kHeaderTextsRoom - (header_language_.empty() ? 0 : header_language_.size() + 1);
    if (line_.size() > room) {
      // line_ holds one byte per character, so adding `room` to the title's first column gives the
      // first character that does not fit.
      Fail(ColumnOf(line, from) + static_cast<int>(room), "title-too-long",
           "a title holds at most " + std::to_string(room) + " characters" +
               (header_language_.empty() ? "" : " beside its @language"));
      return;
    }
    header_title_ = line_;
    // Both texts are passed each time, so @title and @language may come in either order.
    WriteHeaderTexts(header_, header_title_, header_language_);
    header_used_ = line_no_;
  } else if (name == "language") {
    if (words.size() != 1 || !IsLanguageTag(words[0].text)) {
      Fail(words.empty() ? 1 : ColumnOf(line, words[0].at), "bad-language",
           "@language takes one language tag, such as en, de or pt-BR",
           "write the tag of the story's language: @language en");
      return;
    }
    // The same limit as in @title, met from the other side: title, one byte, language. Without
    // this check a language given after a long title would pass the room.
    if (header_title_.size() + 1 + words[0].text.size() > kHeaderTextsRoom) {
      Fail(ColumnOf(line, words[0].at), "title-too-long",
           "the title and the language hold at most " + std::to_string(kHeaderTextsRoom - 1) +
               " characters together");
      return;
    }
    header_language_ = words[0].text;
    WriteHeaderTexts(header_, header_title_, header_language_);
    header_used_ = line_no_;
  } else if (name == "header") {
    uint32_t offset = 0;
    if (words.empty() || !ParseUint(words[0].text, 255, offset)) {
      // Byte i + 1 exists only if the line goes on after the blank; otherwise the finding points
      // at column 1.
      Fail(i + 2 <= line.size() ? ColumnOf(line, i + 1) : 1, "bad-directive",
           "@header takes a header offset (0 to 255) and then bytes: @header 0 \"LH\" 01");
      return;
    }
    scratch_.clear();
    if (!Bytes(words[0].at + words[0].text.size(), scratch_)) return;
    const size_t end = offset + scratch_.size();
    // `end` is one past the last byte: six bytes from offset 250 end at 256 and fit, a seventh
    // does not. The check comes before the copy, which would otherwise write past header_.
    if (end > 256) {
      Fail(ColumnOf(line, words[0].at), "header-overflow",
           "these bytes run past the end of the header (byte 255)");
      return;
    }
    // True when the bytes reach into 15 or 16. From offset 10, five bytes end at 15 and pass,
    // while six are refused.
    if (offset <= 16 && end > 15) {
      Fail(ColumnOf(line, words[0].at), "read-count-bytes",
           "header bytes 15 and 16 hold the read count, which the reader updates; write the "
           "bytes elsewhere (0 to 14, 17 to 255), or set the count with @readcount");
      return;
    }
    std::copy(scratch_.begin(), scratch_.end(), header_.begin() + offset);
    header_used_ = line_no_;
  } else if (name == "readcount") {
    uint32_t count = 0;
    if (words.size() != 1 || !ParseUint(words[0].text, 65535, count)) {
      Fail(1, "bad-directive", "@readcount takes one number, 0 to 65535");
      return;
    }
    // Low and high byte are stored apart: 1000 is 3 * 256 + 232, so the low byte is 232 and the
    // high byte 3.
    header_[storyfile::kReadCountLow] = static_cast<char>(count & 0xFF);
    header_[storyfile::kReadCountHigh] = static_cast<char>(count >> 8);
    header_used_ = line_no_;
  } else if (name == "tail") {
    tail_line_ = line_no_;
    // tail_ is not cleared, so the bytes of several @tail lines add up, and the size below is that
    // of all of them.
    if (!Bytes(i, tail_)) return;
    if (tail_.size() >= 256) {
      Fail(1, "tail-too-long",
           "a tail of 256 bytes or more would be a whole record; a tail is what follows "
           "the last whole record (0 to 255 bytes)");
    }
  } else if (name == "noheader") {
    if (!words.empty()) {
      Fail(ColumnOf(line, words[0].at), "bad-directive", "@noheader takes nothing after it");
      return;
    }
    // The line number serves as the flag too, with 0 for a source without the directive.
    noheader_ = line_no_;
  } else if (state::IsStateDirective(name)) {
    // A story with state: the state pass compiles it.
    stateful_ = true;
  } else {
    // An empty result means that no directive is close enough to suggest, and the whole list is
    // shown instead.
    const std::string near = spin::Closest(name, spin::DirectiveNames());
    std::string fix;
    if (!near.empty()) {
      fix = "did you mean '@" + near + "'?";
    } else {
      fix =
          "the directives are @label (or @:), @goto, @choices, @block, @pointer, @raw, "
          "@title, @language, @header, @readcount, @tail, @noheader, @# (a comment), @@ (a line "
          "that "
          "begins with @) and @| (a line as it stands)";
    }
    Fail(1, "unknown-directive", "unknown directive '@" + std::string(name) + "'", std::move(fix));
    // Its words may be the labels it meant to define: no second finding for them.
    for (const Word& w : words) unknown_words_.insert(w.text);
  }
}

// Gives a name the position of the next text byte. FinishSegment has to run before TextSize is
// read, because text it writes belongs to the page above and would otherwise land after the label.
void Compiler::DefineLabel(const Word& word) {
  FinishSegment();
  dropping_ = false;
  if (open_page_line_ != 0) {
    // Labels are only names: the reader reads on through them.
    Report(Level::kWarning, line_no_, 1, "runs-on",
           "the page of line " +
               std::to_string(map_ ? map_->Line(open_page_line_) : open_page_line_) +
               " has no end, so the reader runs on into the text of this label and shows "
               "both on one page",
           "end the page above the label: with // (a pause), @goto " +
               (map_ ? map_->Label(word.text) : std::string(word.text)) + ", choice lines or /E");
    // Cleared so that several labels in a row after one open page give one warning, not one each.
    open_page_line_ = 0;
  }
  if (!spin::IsLabelName(word.text)) {
    Fail(ColumnOf(raw_, word.at), "bad-label-name",
         "'" + std::string(word.text) +
             "' is not a label name: a name begins with a letter or '_' and goes on with "
             "letters, digits, '_', '-' and '.'");
    return;
  }
  // Noted before the check for a duplicate, so the outline also lists a second definition.
  Mention(word.text, LabelMention::kDefinition);
  const int32_t id = labels_.Intern(word.text);
  LabelDef& def = labels_[id];
  // Interning alone does not define a label: a target may have created the entry already. A line
  // of 0 tells that it is still free; on a duplicate, the first definition keeps its position.
  if (def.line == 0) {
    def.at = TextSize();
    def.line = line_no_;
    // Ids follow the order in which names were first seen, targets included, so the order of the
    // definitions needs a list of its own.
    defined_.push_back(id);
    // The next story line takes this place over; a label that nothing follows keeps it, so
    // that the line ends that fill the last record are named by the label's line.
    NoteOrigin(line_no_);
  } else {
    Fail(ColumnOf(raw_, word.at), "duplicate-label",
         "duplicate label '" + std::string(word.text) + "': it is already defined at line " +
             std::to_string(def.line),
         "give one of the two another name");
  }
}

// Writes the block for @goto, @choices and @block: ESC, a count byte, then the pointers. Arguments
// are parsed and checked in full before the first byte goes out, so a directive with a bad target
// leaves no half block in the text.
void Compiler::ExplicitBlock(std::string_view name, const std::vector<Word>& words) {
  // A choice block on a page without choice lines is passed over: the reader reads on
  // right after it, so the empty lines there are story, not layout.
  const bool choices_before = plain_choice_line_ != 0 || !arrows_.empty();
  // After this finding the directive is still parsed, so mistakes in its own targets are reported
  // in the same run.
  if (!arrows_.empty()) {
    Fail(1, "block-after-choices",
         "@" + std::string(name) +
             " after choice lines with targets: their page's choice block is written "
             "after the last of them already; take the targets off the lines or leave "
             "out the @" +
             std::string(name));
    FinishSegment();
  }
  FinishSegment();
  plain_choice_line_ = 0;
  std::vector<Target>& targets = targets_;
  targets.clear();
  // @goto keeps this 0, which makes its block a jump: ESC, 0 and one pointer.
  uint32_t count = 0;
  const SourcePage::End end = name == "goto"      ? SourcePage::kJump
                              : name == "choices" ? SourcePage::kChoices
                                                  : SourcePage::kBlock;
  mention_kind_ = name == "goto"      ? LabelMention::kGoto
                  : name == "choices" ? LabelMention::kChoices
                                      : LabelMention::kBlock;
  if (name == "goto") {
    if (words.size() != 1) {
      Fail(1, "bad-directive", "@goto takes one target: @goto north");
      return;
    }
    if (!Targets(words, 0, targets)) return;
  } else if (name == "choices") {
    if (words.empty()) {
      Fail(1, "bad-directive",
           "@choices takes the targets of the page's choice lines, in their order: "
           "@choices north south (a jump with no choice is @goto)");
      return;
    }
    if (words.size() > 255) {
      // The count has to fit one byte. words[255] is the 256th target, the first one too many.
      Fail(ColumnOf(raw_, words[255].at), "too-many-targets",
           "a choice block holds at most 255 targets");
      return;
    }
    if (!Targets(words, 0, targets)) return;
    count = static_cast<uint32_t>(targets.size());
  } else {
    // The count is taken as written and need not match the targets: "@block 2 north" writes a
    // count of 2 and a single pointer.
    if (words.empty() || !ParseUint(words[0].text, 255, count)) {
      Fail(words.empty() ? 1 : ColumnOf(raw_, words[0].at), "bad-directive",
           "@block takes a count (0 to 255) and then any number of targets: @block 2 north "
           "south");
      return;
    }
    if (!Targets(words, 1, targets)) return;
  }
  NoteOrigin(line_no_);
  has_text_ = true;
  file_.push_back(kESC);
  file_.push_back(static_cast<char>(count));
  CheckSize();
  for (const Target& t : targets) EmitTarget(t);
  // The text now ends in a block, so there is no last line for the reader to find until another is
  // written.
  last_line_ = std::string::npos;
  // The reader passes over the pointers that the count calls for (one for a count of 0).
  if (targets.size() != std::max<size_t>(count, 1)) lines_known_ = false;
  // After a @goto the empty lines that follow are layout. After "@choices north south" they are so
  // only if the page had choice lines.
  dropping_ = count == 0 || choices_before;
  open_page_line_ = 0;
  PageEnd(line_no_, end);
}

}  // namespace storykit::compiler
