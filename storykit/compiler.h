// The .spin compiler's inner parts, shared by its three files: source.cpp (the pass over the
// source, errors, label pointers, the finished file), lines.cpp (story lines: code page 437,
// choice lines and their targets, the page's choice block) and directives.cpp (the '@' lines).
// Private to storykit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "storykit/source.h"
#include "storykit/story_format.h"

namespace storykit::compiler {

using storyfile::kRecordSize;
constexpr int64_t kMaxText = int64_t{storyfile::kMaxRecords - 1} * kRecordSize;
constexpr char kCR = static_cast<char>(storyfile::kLineEnd);
constexpr char kESC = static_cast<char>(storyfile::kBranchStart);

struct Target {
  std::string_view name;  // empty for a written position; else into the source
  int32_t label = -1;     // the name's id
  uint8_t bytes[3] = {0, 0, 0};
  int line = 0;
  size_t line_at = 0;  // where its line begins in the source (its column is found from there)
};

struct LabelDef {
  std::string_view name;  // into the source, which outlives the compiler
  int64_t at = -1;
  int line = 0;  // 0: not (yet) defined
};

// Label names to dense ids. A name gets its id when it is first seen, as a target or as a
// label; pointers then refer to the id, and resolving them at the end reads the dense table
// in order instead of looking names up again.
//
// The names are found in an open-addressing table of 16-byte slots: a key made of the
// name's first seven bytes and its length, which is the whole name for the short names most
// stories use (then a look-up reads neither the source nor the table of definitions), and a
// hash of the whole name. The table grows by doubling; it is never more than 3/4 full.
class LabelTable {
 public:
  // The id of a name, new or known.
  int32_t Intern(std::string_view name) {
    if ((defs_.size() + 1) * 4 > slots_.size() * 3) Grow();
    const uint64_t key = KeyOf(name);
    const uint32_t hash = HashOf(key, name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id < 0) {
        slot = {key, hash, static_cast<int32_t>(defs_.size())};
        defs_.push_back({name, -1, 0});
        return slot.id;
      }
      if (slot.key == key && slot.hash == hash &&
          (name.size() < 8 || defs_[static_cast<size_t>(slot.id)].name == name)) {
        return slot.id;
      }
    }
  }
  LabelDef& operator[](int32_t id) { return defs_[static_cast<size_t>(id)]; }
  // In the order of their ids: the order in which the names were first seen.
  const std::vector<LabelDef>& All() const { return defs_; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t hash = 0;
    int32_t id = -1;  // -1: free
  };
  // The first seven bytes of a name and, in the eighth, its length (255 for any longer).
  static uint64_t KeyOf(std::string_view name) {
    const size_t n = name.size() < 7 ? name.size() : 7;
    uint64_t key = uint64_t{name.size() < 255 ? name.size() : 255} << 56;
    for (size_t k = 0; k < n; ++k) key |= uint64_t{static_cast<uint8_t>(name[k])} << (8 * k);
    return key;
  }
  static uint32_t HashOf(uint64_t key, std::string_view name) {
    uint64_t h = key;
    for (size_t k = 7; k < name.size(); ++k) {
      h = (h ^ static_cast<uint8_t>(name[k])) * 0x100000001B3ull;
    }
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
  }
  void Grow();

  std::vector<Slot> slots_;
  std::vector<LabelDef> defs_;
};

// For a plain source that the state pass wrote (storykit/state.h): the source line of each of
// its lines, and the label of the source that each of its labels is a copy of, so that its
// findings and places name the source the writer wrote.
struct LineMap {
  std::vector<int32_t> lines;       // [generated line - 1]: the source's line
  std::vector<int32_t> columns;     // [generated line - 1]: 0, or where its columns stop being the
                                    // source's (after a value put into the line, say)
  std::string label_prefix;         // of the generated labels, which go on with the copy's number
  std::vector<std::string> labels;  // [copy]: its name as the tools show it
  int32_t Line(int32_t generated) const {
    return generated >= 1 && static_cast<size_t>(generated) <= lines.size()
               ? lines[static_cast<size_t>(generated - 1)]
               : generated;
  }
  int32_t Column(int32_t generated, int32_t column) const {
    if (generated < 1 || static_cast<size_t>(generated) > columns.size()) return column;
    const int32_t stop = columns[static_cast<size_t>(generated - 1)];
    return stop != 0 && column > stop ? stop : column;
  }
  // The copy a generated label names (the number after the prefix), or labels.size() for a
  // label that is not one.
  size_t Copy(std::string_view generated) const {
    if (generated.substr(0, label_prefix.size()) != label_prefix) return labels.size();
    const std::string_view number = generated.substr(label_prefix.size());
    size_t copy = 0;
    for (const char c : number) copy = copy * 10 + static_cast<size_t>(c - '0');
    return copy < labels.size() ? copy : labels.size();
  }
  // "hall" for a copy of 'hall' (what a finding about the source should name).
  std::string Label(std::string_view generated) const {
    const size_t copy = Copy(generated);
    if (copy >= labels.size()) return std::string(generated);
    const std::string& name = labels[copy];
    return name.substr(0, name.find(" ["));
  }
};

class Compiler {
 public:
  Compiler(std::string_view source, const CompileOptions& options, std::string_view file_name);
  CompiledSource Run();
  // After Run: the source has state directives, and the state pass compiles it (Run's own
  // result is of no use then; it is not told apart line by line, so that a source without
  // state pays nothing for it).
  bool Stateful() const { return stateful_; }
  // Findings name the places of the source that `map` tells.
  void SetLineMap(const LineMap* map) { map_ = map; }

 private:
  // The blank-separated words of a directive's arguments, with their byte offsets in raw_.
  struct Word {
    std::string_view text;
    size_t at;
  };
  // A line held back after a page's last choice line with a target.
  struct Held {
    enum Kind { kEmpty, kText, kVerbatim } kind;
    size_t at, size;
    int line;
  };
  struct Fixup {
    size_t at;  // index in file_
    Target target;
  };

  // source.cpp: errors, output, the end.
  int64_t TextSize() const { return static_cast<int64_t>(file_.size()) - kRecordSize; }
  void Report(Level level, int line, int column, const char* code, std::string message,
              std::string fix);
  // An error on the current line, at a column or at byte `at` of the (UTF-8) source line.
  void Fail(int column, const char* code, std::string message, std::string fix = {}) {
    Report(Level::kError, line_no_, column, code, std::move(message), std::move(fix));
  }
  void ErrorAt(size_t at, const char* code, std::string message, std::string fix = {});
  // The output, written for every line: here, where every file that writes can inline it.
  void NoteOrigin(int line) {
    if (!options_.record_origins) return;
    auto& o = result_.origins;
    if (!o.empty() && o.back().line == line) return;
    if (!o.empty() && o.back().text_index == TextSize()) {
      o.back().line = line;
      return;
    }
    o.push_back({TextSize(), line});
  }
  void CheckSize() {
    if (TextSize() > kMaxText) TooLarge();
  }
  void TooLarge();  // reports the text's passing the last record, once
  void Emit(std::string_view bytes, int line) {
    NoteOrigin(line);
    has_text_ = true;
    file_.append(bytes);
    CheckSize();
  }
  void EmitLine(std::string_view text, int line) {
    NoteOrigin(line);
    if (!text.empty()) has_text_ = true;
    last_line_ = file_.size();
    file_.append(text);
    file_.push_back(kCR);
    CheckSize();
  }
  void EmitTarget(const Target& t);
  CompiledSource Finish();
  // The outline (record_outline): a label named in the current line, a story line of the
  // page being written (its first `shown` bytes are what the reader shows of it), and the
  // end of that page.
  void Mention(std::string_view name, LabelMention::Kind kind) {
    if (!options_.record_outline) return;
    result_.outline.labels.push_back(
        {name, static_cast<size_t>(name.data() - src_.data()), line_no_, kind});
  }
  void PageText(std::string_view line, size_t shown);
  void PageEnd(int line, SourcePage::End end);

  // lines.cpp: story lines.
  bool ToCp437(std::string_view text, size_t at, bool raw, std::string& out);
  // A source line (its line end taken off) that begins with `ascii` bytes of printable ASCII;
  // `may_arrow` is false when the line is known to hold no '>'.
  void Line(std::string_view line, size_t ascii, bool may_arrow);
  void ConvertedLine(size_t from, size_t ascii, std::string_view prefix = {},
                     bool verbatim = false);
  size_t SourceAt(size_t k) const;
  int ColumnAt(size_t k) const;
  static std::string ChoiceFor(std::string_view line);
  void Slips(std::string_view line);
  void StoryLine(std::string_view line, bool verbatim, int shift);
  void ArrowedChoice(std::string_view text, const Target& target);
  void Hold(Held::Kind kind, std::string_view line);
  void FlushHeld(bool between_choices);
  void FinishSegment();

  // directives.cpp: '@' lines, targets and bytes.
  void Directive(std::string_view line, size_t ascii);
  // A target named by `s`, which stands in the current source line raw_.
  bool ParseTarget(std::string_view s, Target& t);
  // Into words_, which the next call overwrites.
  const std::vector<Word>& Words(size_t from);
  bool Targets(const std::vector<Word>& words, size_t first, std::vector<Target>& out);
  bool Bytes(size_t from, std::string& out);
  void DefineLabel(const Word& word);
  void ExplicitBlock(std::string_view name, const std::vector<Word>& words);

  std::string_view src_;
  CompileOptions options_;
  std::string_view file_name_;
  CompiledSource result_;
  int line_no_ = 0;
  std::string_view raw_;  // the source line being compiled
  // The words and targets of the current directive (kept to save allocations).
  std::vector<Word> words_;
  std::vector<Target> targets_;
  std::string line_, scratch_;
  // For a story line in line_ that is not its source line byte for byte: the source byte of
  // each of its bytes. Otherwise byte k of the story line is byte k + shift_ of the source.
  std::vector<size_t> src_at_;
  bool mapped_ = false;
  // False while the story line being compiled is known to hold no '>', so no "->" either.
  bool may_arrow_ = true;
  int shift_ = 0;
  std::string file_;  // the header record's place, then the story text (unscrambled)
  // While the text is nothing but lines and whole branch blocks (no @raw bytes, no lone
  // @pointer, no @block whose count differs from its pointers), the reader reads it as it
  // was written, and the last line the reader finds is the last one written: at
  // last_line_ (in file_), or none when a block came after it.
  bool lines_known_ = true;
  size_t last_line_ = std::string::npos;
  std::array<char, kRecordSize> header_{};
  int header_used_ = 0;
  std::string header_title_, header_language_;  // what @title and @language wrote
  int noheader_ = 0;
  int tail_line_ = 0;
  std::string tail_;
  LabelTable labels_;
  LabelMention::Kind mention_kind_ = LabelMention::kChoice;  // of the targets parsed next
  // The page being written, for the outline: its first and last lines of text (0: none yet)
  // and its words.
  int page_first_ = 0, page_last_ = 0;
  int64_t page_words_ = 0;
  std::vector<int32_t> defined_;  // the ids of the defined labels, in the source's order
  std::vector<Fixup> fixups_;
  bool too_large_ = false;

  // The page being written: targets of its choice lines, the lines held back after the last
  // of them, and the first choice line without a target.
  std::vector<Target> arrows_;
  std::vector<Held> held_;
  std::string held_bytes_;
  int plain_choice_line_ = 0;
  // Empty lines are layout here (after a branch block or a /E line): nobody can read them.
  bool dropping_ = false;
  // The line of the first text of a page that has no end yet (0: none).
  int open_page_line_ = 0;
  // The words of unknown directives: a label they name is not reported as undefined.
  std::unordered_set<std::string_view> unknown_words_;
  bool cr_only_ = false;
  // Anything but empty lines has been written.
  bool has_text_ = false;
  bool stateful_ = false;
  const LineMap* map_ = nullptr;
};

}  // namespace storykit::compiler
