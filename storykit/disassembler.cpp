/*
 * Takes a story file apart into a list of items and can write the file again from that list. The
 * file is cut into header, descrambled text and partial last record, and the text into tokens;
 * Disassemble then walks tokens and pointer targets side by side, both in rising order, to put
 * labels between the items. Positions are indexes into the text, so 0 is the first byte after the
 * header record. Empty lines that merely fill the last record are left out of the items, and
 * Reassemble takes them from the text.
 */
#include "storykit/disassembler.h"

#include <algorithm>
#include <cstring>

#include "storykit/builder.h"
#include "storykit/source.h"
#include "storykit/syntax.h"

namespace storykit {

using storyfile::kRecordSize;

// A file of 700 bytes gives 2 records: the header, 256 bytes of text and a tail of 188. A file
// shorter than one record goes into the tail whole, and has_header is not set.
StoryFileParts SplitStoryFile(std::string_view file, bool descramble) {
  StoryFileParts p;
  p.records = static_cast<int64_t>(file.size() / kRecordSize);
  const size_t whole = static_cast<size_t>(p.records) * kRecordSize;
  p.tail.assign(file.substr(whole));
  if (p.records == 0) return p;
  p.has_header = true;
  std::copy_n(reinterpret_cast<const uint8_t*>(file.data()), kRecordSize, p.header.begin());
  p.stored = file.substr(kRecordSize, whole - kRecordSize);
  if (!descramble) return p;
  p.text.resize(whole - kRecordSize);
  // Through plain pointers, so that the compiler takes many bytes at a time.
  const uint8_t* in = reinterpret_cast<const uint8_t*>(file.data()) + kRecordSize;
  char* out = p.text.data();
  for (size_t i = 0; i < whole - kRecordSize; ++i) {
    out[i] = static_cast<char>(storyfile::Scramble(in[i]));
  }
  return p;
}

// The tokens cover the text in order and without gaps. `key` is XORed into the bytes looked for
// and not into the text, so a text whose bytes are all XORed with it can be cut as it stands; 0 is
// for plain text.
std::vector<Token> Tokenize(std::string_view text, uint8_t key) {
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 40 + 4);
  const int64_t n = static_cast<int64_t>(text.size());
  const char cr = static_cast<char>(storyfile::kLineEnd ^ key);
  const char esc_byte = static_cast<char>(storyfile::kBranchStart ^ key);
  int64_t i = 0;
  // Remembering the ESC keeps a long run of lines from being scanned up to the same distant ESC
  // once for each line.
  int64_t esc = -1;  // the first ESC at or after i (n: none); below i when not yet looked for
  const auto find = [&](char c, int64_t from, int64_t to) {
    const void* at = std::memchr(text.data() + from, c, static_cast<size_t>(to - from));
    return at ? static_cast<const char*>(at) - text.data() : to;
  };
  while (i < n) {
    // The next CR or ESC.
    if (esc < i) esc = find(esc_byte, i, n);
    const int64_t j = find(cr, i, esc);
    if (j < n && text[j] == cr) {
      tokens.push_back({Token::kLine, i, j + 1 - i});
      i = j + 1;
      continue;
    }
    if (j > i) tokens.push_back({Token::kBytes, i, j - i});
    if (j >= n) break;
    // A block at j.
    if (j + 1 >= n) {
      tokens.push_back({Token::kBytes, j, n - j});
      break;
    }
    // A count of 0 still has one pointer, so the block takes 5 bytes; a count of 3 takes 11. A
    // block that the end of the text cuts short becomes loose bytes.
    const auto count = static_cast<uint8_t>(text[j + 1] ^ key);
    const int64_t size = 2 + 3 * int64_t{PointerCount(count)};
    if (j + size > n) {
      tokens.push_back({Token::kBytes, j, n - j});
      break;
    }
    tokens.push_back({Token::kBlock, j, size});
    // The pointers are stepped over whole, so a CR or ESC value among their bytes is not taken for
    // a line end or a new block.
    i = j + size;
  }
  return tokens;
}

// Gives -1 for a target outside the text: a high byte above 127 means record 32768 or more, and
// record 0 is the header. An index equal to text_size is accepted, since a label may stand right
// behind the last byte.
int64_t PointerIndex(uint8_t high, uint8_t low, uint8_t offset, int64_t text_size) {
  if (high > 127) return -1;
  const int32_t record = storyfile::PointerRecord(high, low);
  if (record < 1) return -1;
  const int64_t index = storyfile::TextIndex(record, offset);
  return index <= text_size ? index : -1;
}

namespace {

// Index 261 is record 2, offset 5, and gives r2_5. The name depends on the position alone, so
// pointers and labels agree without a table.
std::string LabelName(int64_t index) {
  const auto p = storyfile::PointerToTextByte(index);
  return "r" + std::to_string(p.record) + "_" + std::to_string(p.offset);
}

}  // namespace

Disassembly Disassemble(std::string_view file) {
  Disassembly d;
  d.parts = SplitStoryFile(file);
  const std::string& text = d.parts.text;
  const int64_t full = static_cast<int64_t>(text.size());
  std::vector<Token> tokens = Tokenize(text);

  // Every pointer target inside the text.
  std::vector<int64_t> targets;
  for (const Token& t : tokens) {
    if (t.kind != Token::kBlock) continue;
    const int count = PointerCount(static_cast<uint8_t>(text[t.at + 1]));
    for (int k = 0; k < count; ++k) {
      const int64_t q = t.at + 2 + 3 * k;
      const int64_t index =
          PointerIndex(static_cast<uint8_t>(text[q]), static_cast<uint8_t>(text[q + 1]),
                       static_cast<uint8_t>(text[q + 2]), full);
      if (index >= 0) targets.push_back(index);
    }
  }
  // Rising order lets one iterator serve the whole walk below. A position left in twice would
  // define its label twice, which StoryBuilder refuses.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  const int64_t max_target = targets.empty() ? -1 : targets.back();

  // The filling of the last record: trailing empty lines that compiling writes again after
  // the shorter text, as long as the record count stays and no target falls beyond it. The
  // shortest text whose filling is exactly what follows it is taken.
  int64_t size = full;
  {
    size_t popped = 0, keep = 0;
    for (size_t k = tokens.size(); k-- > 0;) {
      const Token& t = tokens[k];
      // In a text of 512 bytes the cut may come down to 257, which still takes two records; 256
      // would take only one. A target at t.at itself is allowed, as its label then stands at the
      // end.
      if (t.kind != Token::kLine || t.size != 1 || t.at <= full - kRecordSize ||
          t.at < max_target) {
        break;
      }
      ++popped;
      const std::string_view before = std::string_view(text).substr(0, static_cast<size_t>(t.at));
      const size_t last_line = k > 0 && tokens[k - 1].kind == Token::kLine
                                   ? static_cast<size_t>(tokens[k - 1].at)
                                   : std::string_view::npos;
      if (std::string_view(text).substr(static_cast<size_t>(t.at)) ==
          spin::LastRecordFilling(before, last_line)) {
        // The loop goes on past a mismatch, because a shorter text may match again. Later matches
        // overwrite earlier ones: with 5 lines popped and the last match at the 4th, 4 tokens are
        // removed and the 5th stays.
        size = t.at;
        keep = popped;
      }
    }
    tokens.resize(tokens.size() - keep);
  }
  d.text_size = size;

  auto next_label = targets.begin();
  auto emit_label = [&](int64_t at) {
    d.items.push_back({Item::kLabel, at, LabelName(at), 0, {}});
  };
  auto pointer_at = [&](int64_t q) {
    PointerTarget p{static_cast<uint8_t>(text[q]),
                    static_cast<uint8_t>(text[q + 1]),
                    static_cast<uint8_t>(text[q + 2]),
                    {}};
    // The three bytes are kept whether or not a label is found, so a pointer that leads outside
    // the text can be written back unchanged.
    const int64_t index = PointerIndex(p.high, p.low, p.offset, size);
    if (index >= 0) p.label = LabelName(index);
    return p;
  };
  // Raw bytes [from, to), with the labels inside.
  auto emit_raw = [&](int64_t from, int64_t to) {
    // For 10 to 20 with a label at 14 this gives raw 10 to 14, the label, then raw 14 to 20. A
    // label at 20 is left for the next token.
    while (from < to) {
      if (next_label != targets.end() && *next_label == from) emit_label(*next_label++);
      int64_t end = to;
      if (next_label != targets.end() && *next_label < to) end = *next_label;
      d.items.push_back({Item::kRaw, from, text.substr(from, end - from), 0, {}});
      from = end;
    }
  };
  auto has_label_inside = [&](int64_t from, int64_t to) {
    return next_label != targets.end() && *next_label > from && *next_label < to;
  };

  d.items.reserve(tokens.size() + targets.size() + 4);
  for (const Token& t : tokens) {
    if (next_label != targets.end() && *next_label == t.at) emit_label(*next_label++);
    const int64_t end = t.at + t.size;
    switch (t.kind) {
      case Token::kLine: {
        // A label inside a line (the CR included) cuts it: raw bytes, then the rest as a line.
        int64_t from = t.at;
        // For the line "abc" with a label on its CR, this leaves raw "abc", the label and then an
        // empty line.
        while (has_label_inside(from, end)) {
          const int64_t cut = *next_label;
          d.items.push_back({Item::kRaw, from, text.substr(from, cut - from), 0, {}});
          emit_label(*next_label++);
          from = cut;
        }
        d.items.push_back({Item::kLine, from, text.substr(from, end - 1 - from), 0, {}});
        break;
      }
      case Token::kBlock: {
        const auto count = static_cast<uint8_t>(text[t.at + 1]);
        if (!has_label_inside(t.at, end)) {
          Item block{Item::kBlock, t.at, {}, count, {}};
          for (int k = 0; k < PointerCount(count); ++k) {
            block.targets.push_back(pointer_at(t.at + 2 + 3 * k));
          }
          d.items.push_back(std::move(block));
          break;
        }
        // A label inside the block breaks it up: ESC and count as raw bytes, then each pointer by
        // itself. A pointer with a label in its middle stays raw and so loses its target's name.
        emit_raw(t.at, t.at + 2);
        for (int k = 0; k < PointerCount(count); ++k) {
          const int64_t q = t.at + 2 + 3 * k;
          if (next_label != targets.end() && *next_label == q) emit_label(*next_label++);
          if (has_label_inside(q, q + 3)) {
            emit_raw(q, q + 3);
          } else {
            d.items.push_back({Item::kPointer, q, {}, 0, {pointer_at(q)}});
          }
        }
        break;
      }
      case Token::kBytes:
        emit_raw(t.at, end);
        break;
    }
  }
  while (next_label != targets.end() && *next_label <= size) emit_label(*next_label++);
  return d;
}

// Each label that a pointer names must stand among the items, or the builder throws BuildError.
// Without a header the tail is the whole file.
std::string Reassemble(const Disassembly& d) {
  if (!d.parts.has_header) return d.parts.tail;
  StoryBuilder b;
  for (int i = 0; i < storyfile::kRecordSize; ++i) b.HeaderByte(i, d.parts.header[i]);
  auto pointer = [&b](const PointerTarget& p) {
    if (p.label.empty()) {
      b.Pointer(p.high, p.low, p.offset);
    } else {
      b.PointerTo(p.label);
    }
  };
  for (const Item& item : d.items) {
    switch (item.kind) {
      case Item::kLine:
        b.Line(item.text);
        break;
      case Item::kLabel:
        b.Label(item.text);
        break;
      case Item::kBlock:
        // Built from two chars with a fixed length, since the count may be 0, where a C string
        // would end.
        b.Raw(
            std::string{static_cast<char>(storyfile::kBranchStart), static_cast<char>(item.count)});
        for (const PointerTarget& p : item.targets) pointer(p);
        break;
      case Item::kPointer:
        pointer(item.targets.front());
        break;
      case Item::kRaw:
        b.Raw(item.text);
        break;
    }
  }
  // The filling of the last record as it stands (whole records need no more).
  b.Raw(std::string_view(d.parts.text).substr(static_cast<size_t>(d.text_size)));
  b.Tail(d.parts.tail);
  return b.BuildString();
}

}  // namespace storykit
