// The .spin compiler. One pass over the source, line by line, writing the story text as it
// goes; label pointers are patched at the end. Nothing in the per-line path allocates once the
// buffers have grown, so an 8 MB source compiles in a few tens of milliseconds. Story lines
// are compiled in lines.cpp, the '@' directives in directives.cpp.
#include "storykit/source.h"

#include <algorithm>
#include <cstring>

#include "storykit/compiler.h"
#include "storykit/syntax.h"

namespace storykit {

namespace compiler {

Compiler::Compiler(std::string_view source, const CompileOptions& options)
    : src_(source), options_(options) {
  labels_.Reserve(source.size() / 256 + 16);
  fixups_.reserve(source.size() / 64 + 16);
}

CompiledSource Compiler::Run() {
  file_.reserve(kRecordSize + src_.size() + kRecordSize);
  file_.assign(kRecordSize, '\0');
  size_t pos = 0;
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < src_.size()) {
    const char* base = src_.data();
    const void* nl = std::memchr(base + pos, '\n', src_.size() - pos);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : src_.size();
    std::string_view line = src_.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no_;
    raw_ = line;
    Line(line);
    pos = end + 1;
  }
  // Faults found at the end of the file are reported at its last line.
  if (line_no_ == 0) line_no_ = 1;
  raw_ = {};
  FinishSegment();
  return Finish();
}

void Compiler::Error(int line, int column, std::string message) {
  if (result_.errors.size() >= options_.max_errors) {
    ++result_.more_errors;
    return;
  }
  result_.errors.push_back({line, column, std::move(message)});
}

void Compiler::ErrorAt(size_t at, std::string message) {
  Error(spin::ColumnOf(raw_, at), std::move(message));
}

void Compiler::NoteOrigin(int line) {
  if (!options_.record_origins) return;
  auto& o = result_.origins;
  if (!o.empty() && o.back().line == line) return;
  if (!o.empty() && o.back().text_index == TextSize()) {
    o.back().line = line;
    return;
  }
  o.push_back({TextSize(), line});
}

void Compiler::CheckSize() {
  if (!too_large_ && TextSize() > kMaxText) {
    too_large_ = true;
    Error(1,
          "the story text passes record 32767 here; a story file holds at most 32767 records of "
          "text (8,388,352 bytes): make the story shorter");
  }
}

void Compiler::Emit(std::string_view bytes, int line) {
  NoteOrigin(line);
  file_.append(bytes);
  CheckSize();
}

void Compiler::EmitLine(std::string_view text, int line) {
  NoteOrigin(line);
  file_.append(text);
  file_.push_back(kCR);
  CheckSize();
}

void Compiler::EmitTarget(const Target& t) {
  if (!t.name.empty()) fixups_.push_back({file_.size(), t});
  file_.append(reinterpret_cast<const char*>(t.bytes), 3);
  CheckSize();
}

CompiledSource Compiler::Finish() {
  std::vector<std::string_view> candidates;  // the defined labels, once one is misspelt
  for (const Fixup& f : fixups_) {
    const LabelDef& def = labels_[f.target.label];
    if (def.line == 0) {
      std::string message = "undefined label '" + std::string(f.target.name) + "'";
      if (result_.errors.size() < options_.max_errors) {
        if (candidates.empty()) {
          for (const LabelDef& d : labels_.All()) {
            if (d.line != 0) candidates.push_back(d.name);
          }
        }
        const std::string near = spin::Closest(f.target.name, candidates);
        if (!near.empty()) message += " (did you mean '" + near + "'?)";
      }
      message += "; define it with '@:" + std::string(f.target.name) +
                 "' before the story line it names, or correct the name";
      Error(f.target.line, f.target.column, std::move(message));
      continue;
    }
    const int64_t at = def.at;
    if (at >= kMaxText) {
      Error(def.line, 1,
            "this label lies past record 32767, where no story pointer reaches: make the "
            "story shorter");
      continue;
    }
    const auto bytes = storyfile::EncodePointer(storyfile::PointerToTextByte(at));
    file_[f.at] = static_cast<char>(bytes.high);
    file_[f.at + 1] = static_cast<char>(bytes.low);
    file_[f.at + 2] = static_cast<char>(bytes.offset);
  }
  if (noheader_ != 0 && (TextSize() > 0 || defined_labels_ > 0 || header_used_ != 0)) {
    Error(noheader_, 1,
          "@noheader makes a file of its tail alone; it cannot hold story text, labels or "
          "header bytes");
  }
  if (!result_.ok()) {
    // Undefined labels and faults found at the end are known last; a writer reads the
    // errors in the order of the source.
    std::stable_sort(result_.errors.begin(), result_.errors.end(),
                     [](const SourceError& a, const SourceError& b) {
                       return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    result_.origins.clear();
    return std::move(result_);
  }
  if (options_.record_origins) {
    for (const LabelDef& def : labels_.All()) {
      if (def.line != 0) result_.labels.push_back({std::string(def.name), def.at, def.line});
    }
    std::stable_sort(result_.labels.begin(), result_.labels.end(),
                     [](const SourceLabel& a, const SourceLabel& b) {
                       return a.text_index != b.text_index ? a.text_index < b.text_index
                                                           : a.line < b.line;
                     });
  }
  if (noheader_ != 0) {
    result_.file = std::move(tail_);
    return std::move(result_);
  }
  std::copy(header_.begin(), header_.end(), file_.begin());
  file_ += spin::LastRecordFilling(std::string_view(file_).substr(kRecordSize));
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

CompiledSource CompileSource(std::string_view source, const CompileOptions& options) {
  return compiler::Compiler(source, options).Run();
}

}  // namespace storykit
