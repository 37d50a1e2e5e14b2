// The .spin compiler. One pass over the source, line by line, writing the story text as it
// goes; pointers to labels defined further down are patched at the end. Nothing in the
// per-line path allocates once the buffers have grown, and what only a finding needs (a
// column, a message) is worked out only for a finding, so an 8 MB source compiles in about
// ten milliseconds (bench_compile). Story lines are compiled in lines.cpp, the '@' directives
// in directives.cpp.
#include "storykit/source.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "storykit/compiler.h"
#include "storykit/state.h"
#include "storykit/syntax.h"

namespace storykit {

namespace compiler {

namespace {

struct Scan {
  size_t run;      // the number of printable ASCII bytes (0x20 to 0x7E) at the start
  bool may_arrow;  // false when none of them is a '>' (so the line holds no "->")
};

// The printable ASCII that `p` begins with, of `n` bytes: the bytes that stand for
// themselves in code page 437. Looks at eight bytes at a time. (may_arrow looks at whole
// words, so bytes after the run may set it too.)
Scan ScanLine(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  size_t i = 0;
  uint64_t arrows = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A high bit for each '>' (a byte of w ^ '>' that is zero), and one for each byte
      // below 0x20 and each byte from 0x7F on. A borrow or carry reaches only the bytes
      // above the one that caused it, which is marked itself, so the lowest mark (the
      // first byte in memory) is exact.
      const uint64_t gt = w ^ (kOnes * '>');
      arrows |= (gt - kOnes) & ~gt & kHigh;
      const uint64_t marks = (((w - 0x20 * kOnes) & ~w) | (w + kOnes) | w) & kHigh;
      if (marks != 0) return {i + static_cast<size_t>(std::countr_zero(marks)) / 8, arrows != 0};
    }
  }
  for (; i < n && static_cast<uint8_t>(p[i]) - 0x20u < 0x5Fu; ++i) {
    if (p[i] == '>') arrows = 1;
  }
  return {i, arrows != 0};
}

}  // namespace

Compiler::Compiler(std::string_view source, const CompileOptions& options,
                   std::string_view file_name)
    : src_(source), options_(options), file_name_(file_name) {
  fixups_.reserve(source.size() / 64 + 16);
}

void LabelTable::Grow() {
  std::vector<Slot> old(slots_.empty() ? 512 : slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id < 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].id >= 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

CompiledSource Compiler::Run() {
  file_.reserve(kRecordSize + src_.size() + kRecordSize);
  // About one origin for every line of story text (their lines are some 60 bytes long in
  // most stories): reserved, not grown by doubling, which would copy them and hold both
  // copies at once.
  if (options_.record_origins) result_.origins.reserve(src_.size() / 48 + 16);
  file_.assign(kRecordSize, '\0');
  size_t pos = 0;
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  // Lines ended by CR alone (old Mac text files) would all be one line here, full of line
  // ends: one finding for the file instead of one for every line.
  if (src_.find('\n', pos) == std::string_view::npos &&
      src_.find('\r', pos) != std::string_view::npos) {
    cr_only_ = true;
    Report(Level::kError, 0, 0, "cr-line-ends",
           "the lines of this file end with a carriage return alone (CR, as old Mac files do); "
           "a source's lines end with LF or CR LF",
           "save the file with Unix (LF) or Windows (CR LF) line ends");
    return Finish();
  }
  const char* const base = src_.data();
  const size_t size = src_.size();
  while (pos < size) {
    // One scan finds both the end of the line's printable ASCII and, for most lines, the
    // line end: the first byte that is not printable ASCII is the line feed itself.
    const Scan scan = ScanLine(base + pos, size - pos);
    const size_t stop = pos + scan.run;
    size_t end = stop;
    if (stop < size && base[stop] != '\n') {
      const void* nl = std::memchr(base + stop, '\n', size - stop);
      end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : size;
    }
    std::string_view line = src_.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no_;
    raw_ = line;
    Line(line, std::min(scan.run, line.size()), scan.may_arrow);
    pos = end + 1;
  }
  // Faults found at the end of the file are reported at its last line.
  if (line_no_ == 0) line_no_ = 1;
  raw_ = {};
  FinishSegment();
  if (page_first_ != 0) PageEnd(page_last_, SourcePage::kEndOfText);
  return Finish();
}

void Compiler::Report(Level level, int line, int column, const char* code, std::string message,
                      std::string fix) {
  if (map_) {
    column = map_->Column(line, column);
    line = map_->Line(line);
  }
  ++(level == Level::kError ? result_.errors : result_.warnings);
  if (result_.findings.size() >= options_.max_findings) return;
  result_.findings.push_back(
      {std::string(file_name_), line, column, level, code, std::move(message), std::move(fix), {}});
}

void Compiler::ErrorAt(size_t at, const char* code, std::string message, std::string fix) {
  Fail(spin::ColumnOf(raw_, at), code, std::move(message), std::move(fix));
}

void Compiler::EmitTarget(const Target& t) {
  has_text_ = true;
  if (t.name.empty()) {
    file_.append(reinterpret_cast<const char*>(t.bytes), 3);
  } else if (const LabelDef& def = labels_[t.label]; def.line != 0 && def.at < kMaxText) {
    // A label defined above: its place is known, so the pointer is written now, not
    // patched at the end (the patching reads all over the written file).
    const auto bytes = storyfile::EncodePointer(storyfile::PointerToTextByte(def.at));
    file_.push_back(static_cast<char>(bytes.high));
    file_.push_back(static_cast<char>(bytes.low));
    file_.push_back(static_cast<char>(bytes.offset));
  } else {
    fixups_.push_back({file_.size(), t});
    file_.append(3, '\0');
  }
  CheckSize();
}

void Compiler::TooLarge() {
  if (too_large_) return;
  too_large_ = true;
  Fail(1, "too-large",
       "the story text passes record 32767 here; a story file holds at most 32767 records "
       "of text (8,388,352 bytes)",
       "make the story shorter");
}

CompiledSource Compiler::Finish() {
  std::vector<std::string_view> candidates;  // the defined labels, once one is misspelt
  for (const Fixup& f : fixups_) {
    const LabelDef& def = labels_[f.target.label];
    if (def.line == 0) {
      // An unknown directive that named it has been reported already.
      if (unknown_words_.count(f.target.name)) continue;
      std::string fix;
      if (result_.findings.size() < options_.max_findings) {
        if (candidates.empty()) {
          for (const LabelDef& d : labels_.All()) {
            if (d.line != 0) candidates.push_back(d.name);
          }
        }
        const std::string near = spin::Closest(f.target.name, candidates);
        if (!near.empty()) fix = "did you mean '" + near + "'? ";
      }
      fix += "define it with '@:" + std::string(f.target.name) +
             "' before the story line it names, or correct the name";
      const std::string_view line = src_.substr(f.target.line_at);
      const int column =
          spin::ColumnOf(line, static_cast<size_t>(f.target.name.data() - line.data()));
      Report(Level::kError, f.target.line, column, "undefined-label",
             "undefined label '" + std::string(f.target.name) + "'", std::move(fix));
      continue;
    }
    const int64_t at = def.at;
    if (at >= kMaxText) {
      Report(Level::kError, def.line, 1, "too-large",
             "this label lies past record 32767, where no story pointer reaches",
             "make the story shorter");
      continue;
    }
    const auto bytes = storyfile::EncodePointer(storyfile::PointerToTextByte(at));
    file_[f.at] = static_cast<char>(bytes.high);
    file_[f.at + 1] = static_cast<char>(bytes.low);
    file_[f.at + 2] = static_cast<char>(bytes.offset);
  }
  if (noheader_ != 0 && (TextSize() > 0 || !defined_.empty() || header_used_ != 0)) {
    Report(Level::kError, noheader_, 1, "noheader-with-text",
           "@noheader makes a file of its tail alone; it cannot hold story text, labels or "
           "header bytes",
           {});
  }
  // A file of nothing but its header (and empty lines) is no story. (Only a damaged file is
  // written that way, and its dump says so with @tail, empty or not.)
  if (!has_text_ && noheader_ == 0 && tail_line_ == 0 && result_.errors == 0 && !cr_only_) {
    Report(Level::kError, 0, 0, "no-text",
           "the story has no text: the reader would show an empty page and THE END",
           "write the story's first page (a line that does not begin with @)");
  }
  // Undefined labels and faults found at the end are known last; a writer reads the
  // findings in the order of the source.
  std::stable_sort(result_.findings.begin(), result_.findings.end(),
                   [](const Finding& a, const Finding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  if (!result_.ok()) {
    result_.origins.clear();
    return std::move(result_);
  }
  if (options_.record_origins) {
    // Each label names the end of the text written before it, so in the order of their
    // definitions the labels come in increasing text_index (and line) order already.
    result_.labels.reserve(defined_.size());
    for (const int32_t id : defined_) {
      const LabelDef& def = labels_[id];
      result_.labels.push_back({std::string(def.name), def.at, def.line});
    }
  }
  if (noheader_ != 0) {
    result_.file = std::move(tail_);
    return std::move(result_);
  }
  std::copy(header_.begin(), header_.end(), file_.begin());
  // The filling needs the text's last line as the reader finds it: known from the writing
  // of the text, unless bytes that the reader reads otherwise were written into it.
  const std::string_view written = std::string_view(file_).substr(kRecordSize);
  file_ += lines_known_ ? spin::LastRecordFilling(written, last_line_ == std::string::npos
                                                               ? std::string::npos
                                                               : last_line_ - kRecordSize)
                        : spin::LastRecordFilling(written);
  // Through a plain pointer: a write through char& could alias the string's own size and
  // keep the compiler from vectorising the loop.
  uint8_t* text = reinterpret_cast<uint8_t*>(file_.data());
  const size_t end = file_.size();
  size_t k = kRecordSize;
  constexpr uint64_t kKey8 = 0x0101010101010101ull * storyfile::kScrambleKey;
  for (; k + 8 <= end; k += 8) {
    uint64_t w;
    std::memcpy(&w, text + k, 8);
    w ^= kKey8;
    std::memcpy(text + k, &w, 8);
  }
  for (; k < end; ++k) text[k] = storyfile::Scramble(text[k]);
  file_ += tail_;
  result_.file = std::move(file_);
  return std::move(result_);
}

}  // namespace compiler

CompiledSource CompileSource(std::string_view source, const CompileOptions& options,
                             std::string_view file_name) {
  compiler::Compiler c(source, options, file_name);
  CompiledSource result = c.Run();
  if (c.Stateful()) {
    return state::CompileStateful(source, options, file_name, std::move(result.outline));
  }
  return result;
}

std::vector<Finding> CheckSource(std::string_view source, std::string_view file_name) {
  CompileOptions options;
  options.max_findings = SIZE_MAX;
  return CompileSource(source, options, file_name).findings;
}

}  // namespace storykit
