// DumpSource: the .spin source of any story file. The source is written for reading (story
// lines as they stand, choice targets on the choice lines where the compiler would put the
// block in the same place) but above all so that compiling it gives back the same bytes; where
// the readable form would compile differently, a verbatim line or raw bytes are used instead.
#include <algorithm>

#include "platform/cp437.h"
#include "storykit/disassembler.h"
#include "storykit/header.h"
#include "storykit/source.h"
#include "storykit/syntax.h"

namespace storykit {

namespace {

using storyfile::kRecordSize;

using storyfile::IsEndCommandLine;
using storyfile::IsPageCommandLine;

// A line that cannot be written as a story line of the source: the blank and byte 0 share a
// glyph, and the compiler refuses lines over 255 characters.
bool NeedsRaw(std::string_view line) {
  return line.size() > 255 || line.find('\0') != std::string_view::npos;
}

// A choice line that may carry its target: written with " -> target" after it, it compiles
// back to itself.
bool ArrowSafe(const Item& item) {
  return item.kind == Item::kLine && spin::IsChoiceLine(item.text) && !NeedsRaw(item.text) &&
         item.text.back() != ' ' && spin::FindArrow(item.text).kind == spin::Arrow::kNone;
}

// Items after which the compiler starts a new page for choice targets.
bool IsBoundary(const Item& item) {
  switch (item.kind) {
    case Item::kLabel:
    case Item::kBlock:
    case Item::kPointer:
    case Item::kRaw:
      return true;
    case Item::kLine:
      return NeedsRaw(item.text) || IsPageCommandLine(item.text);
  }
  return true;
}

// Whether a choice line stands between the last boundary and item k.
bool ChoiceLinesBefore(const std::vector<Item>& items, size_t k) {
  while (k-- > 0) {
    const Item& it = items[k];
    if (IsBoundary(it)) return false;
    if (spin::IsChoiceLine(it.text)) return true;
  }
  return false;
}

std::string TargetText(const PointerTarget& p) {
  if (!p.label.empty()) return p.label;
  return std::to_string(storyfile::PointerRecord(p.high, p.low)) + ":" + std::to_string(p.offset);
}

void AppendBytes(std::string& out, std::string_view bytes) {
  bool quoted = false;
  bool first = true;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    const bool plain = b >= 0x20 && b < 0xFF && b != 0x7F && b != '"';
    if (plain) {
      if (!quoted) {
        if (!first) out += ' ';
        out += '"';
        quoted = true;
      }
      pc::AppendUtf8(out, pc::kCp437ToUnicode[b]);
    } else {
      if (quoted) {
        out += '"';
        quoted = false;
      }
      if (!first) out += ' ';
      static const char* digits = "0123456789ABCDEF";
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    first = false;
  }
  if (quoted) out += '"';
}

// `directive` lines of at most `per_line` bytes each.
void BytesLines(std::string& out, std::string_view directive, std::string_view bytes,
                size_t per_line = 48) {
  for (size_t at = 0; at < bytes.size(); at += per_line) {
    out += directive;
    out += ' ';
    AppendBytes(out, bytes.substr(at, per_line));
    out += '\n';
  }
}

void Header(std::string& out, const StoryFileParts& parts) {
  const auto& h = parts.header;
  // A title and a language from byte 17, then nothing but zeros: @title and @language.
  const HeaderTexts texts =
      ReadHeaderTexts(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
  const bool title = texts.only && (!texts.title.empty() || !texts.language.empty());
  if (title && !texts.title.empty()) {
    out += "@title " + pc::Cp437ToUtf8(texts.title) + '\n';
  }
  if (title && !texts.language.empty()) out += "@language " + texts.language + '\n';
  // Any other bytes: runs of non-zero bytes (zeros are what a header starts with).
  for (size_t k = 0; k < h.size(); ++k) {
    if (title && k >= kHeaderTextsAt) break;
    if (k == storyfile::kReadCountLow || k == storyfile::kReadCountHigh || h[k] == 0) continue;
    size_t run_end = k;
    while (run_end < h.size() && run_end - k < 32 && run_end != storyfile::kReadCountLow &&
           h[run_end] != 0) {
      ++run_end;
    }
    out += "@header " + std::to_string(k) + ' ';
    AppendBytes(out, std::string_view(reinterpret_cast<const char*>(h.data()) + k, run_end - k));
    out += '\n';
    k = run_end - 1;
  }
  const int count = h[storyfile::kReadCountLow] | (h[storyfile::kReadCountHigh] << 8);
  if (count != 0) out += "@readcount " + std::to_string(count) + '\n';
}

std::string SourceOf(std::string_view file, std::string_view file_name) {
  const Disassembly d = Disassemble(file);
  const std::vector<Item>& items = d.items;

  std::string out;
  out.reserve(file.size() + file.size() / 4 + 256);
  out += "@# ";
  out += file_name.empty() ? std::string_view("story file") : file_name;
  out += ", written back as source by yrnc dump\n";
  if (!d.parts.has_header) {
    out += "@noheader\n";
    BytesLines(out, "@tail", d.parts.tail);
    return out;
  }
  Header(out, d.parts);

  // Which choice blocks the compiler can write from targets on their choice lines: the
  // block follows the page's last choice line directly, the page (since the last boundary)
  // has exactly `count` choice lines, all of which can carry a target, and nothing but empty
  // lines stands after the block before the next label, pointer or raw bytes.
  std::vector<int32_t> arrow_of(items.size(), -1);  // item -> index of its target
  std::vector<bool> implicit(items.size(), false);
  for (size_t b = 0; b < items.size(); ++b) {
    const Item& block = items[b];
    if (block.kind != Item::kBlock || block.count == 0 || b == 0 || !ArrowSafe(items[b - 1])) {
      continue;
    }
    bool ok = true;
    std::vector<size_t> choices;
    for (size_t k = b; k-- > 0;) {
      const Item& it = items[k];
      if (IsBoundary(it)) break;
      if (spin::IsChoiceLine(it.text)) {
        if (!ArrowSafe(it)) ok = false;
        choices.push_back(k);
      }
    }
    if (!ok || choices.size() != block.count) continue;
    for (size_t k = b + 1; k < items.size() && ok; ++k) {
      const Item& it = items[k];
      if (it.kind == Item::kLabel || it.kind == Item::kPointer || it.kind == Item::kRaw) break;
      if (it.kind == Item::kLine && NeedsRaw(it.text)) break;
      ok = it.kind == Item::kLine && it.text.empty();
    }
    if (!ok) continue;
    implicit[b] = true;
    for (size_t n = 0; n < choices.size(); ++n) {
      arrow_of[choices[n]] = static_cast<int32_t>(choices.size() - 1 - n);
    }
  }

  // The targets of each arrowed choice line: the block after it.
  std::vector<const Item*> block_of(items.size(), nullptr);
  {
    const Item* pending = nullptr;
    for (size_t k = items.size(); k-- > 0;) {
      if (items[k].kind == Item::kBlock) pending = implicit[k] ? &items[k] : nullptr;
      if (arrow_of[k] >= 0) block_of[k] = pending;
    }
  }

  bool dropping = false;  // mirrors the compiler: empty lines here would be dropped
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    switch (it.kind) {
      case Item::kLabel:
        // An empty line here is layout: the compiler drops it, and it sets pages apart.
        if (dropping) out += '\n';
        out += "@:" + it.text + '\n';
        dropping = false;
        break;
      case Item::kLine: {
        const std::string& t = it.text;
        if (NeedsRaw(t)) {
          std::string bytes = t;
          bytes += '\r';
          BytesLines(out, "@raw", bytes);
          dropping = false;
          break;
        }
        if (t.empty()) {
          out += dropping ? "@|\n" : "\n";
          break;
        }
        if (arrow_of[k] >= 0) {
          out += pc::Cp437ToUtf8(t);
          out += " -> ";
          out += TargetText(block_of[k]->targets[arrow_of[k]]);
          out += '\n';
          dropping = false;
          break;
        }
        if (t[0] == '@') {
          out += '@';
        } else if (spin::IsChoiceLine(t) && spin::FindArrow(t).kind != spin::Arrow::kNone) {
          out += "@|";
        }
        out += pc::Cp437ToUtf8(t);
        out += '\n';
        dropping = IsPageCommandLine(t) ? IsEndCommandLine(t) : false;
        break;
      }
      case Item::kBlock:
        if (!implicit[k]) {
          out += it.count == 0 ? "@goto" : "@choices";
          for (const PointerTarget& p : it.targets) out += ' ' + TargetText(p);
          out += '\n';
        }
        // Empty lines after a block are layout, except after a choice block on a page without
        // choice lines: the reader passes over it and shows them (the compiler keeps them).
        dropping = it.count == 0 || implicit[k] || ChoiceLinesBefore(items, k);
        break;
      case Item::kPointer:
        out += "@pointer " + TargetText(it.targets.front()) + '\n';
        dropping = false;
        break;
      case Item::kRaw:
        BytesLines(out, "@raw", it.text);
        dropping = false;
        break;
    }
  }
  BytesLines(out, "@tail", d.parts.tail);
  // A file of nothing but its header and empty lines is no story: compiled, such a source is
  // an error, unless it says with @tail that it is the dump of a damaged file.
  const bool story = std::any_of(items.begin(), items.end(), [](const Item& it) {
    return it.kind != Item::kLabel && !(it.kind == Item::kLine && it.text.empty());
  });
  if (!story && d.parts.tail.empty()) out += "@tail\n";
  return out;
}

}  // namespace

DumpedSource DumpSource(std::string_view file, std::string_view file_name) {
  DumpedSource d;
  if (file.size() / kRecordSize > static_cast<size_t>(storyfile::kMaxRecords)) {
    Finding f;
    f.code = "too-many-records";
    f.message =
        "the file has more than 32768 records: no story pointer reaches past record 32767, so "
        "it cannot be a story";
    d.findings.push_back(std::move(f));
    return d;
  }
  d.source = SourceOf(file, file_name);
  return d;
}

}  // namespace storykit
