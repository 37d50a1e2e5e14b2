// Twine text as .spin text: the characters code page 437 has, the plain spellings of those it
// lacks, backslashes doubled.
#include <cstdio>

#include "platform/cp437.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

std::string Hex(char32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
  return hex;
}

// What code page 437 makes of the character at i, as spin text; `missing` is set for a
// character it has no form for (nothing is written for it).
std::string SpinChar(const pc::Cp437Char& c, std::string_view text, bool& missing) {
  missing = false;
  switch (c.kind) {
    case pc::Cp437Char::kKept:
    case pc::Cp437Char::kComposed:
      // The reader's line end and the start of a branch block cannot stand in text.
      if (c.byte == 13 || c.byte == 27) break;
      if (c.cp == 0xA0) return " ";
      if (c.cp == '\\') return "\\\\";
      if (c.kind == pc::Cp437Char::kKept) return std::string(text.substr(c.at, c.length));
      {
        std::string out;
        pc::AppendUtf8(out, c.cp);
        return out;
      }
    case pc::Cp437Char::kReplaced:
      return std::string(c.replacement);
    case pc::Cp437Char::kControl:
      if (c.cp == '\t') return " ";
      break;
    case pc::Cp437Char::kMissing:
    case pc::Cp437Char::kNotUtf8:
      break;
  }
  missing = true;
  return {};
}

}  // namespace

std::string Context::Convert(const Passage& p, size_t begin, size_t end) {
  std::string out;
  const std::string_view s = std::string_view(p.text).substr(0, std::min(end, p.text.size()));
  for (size_t i = begin; i < s.size();) {
    const pc::Cp437Char c = pc::Cp437At(s, i);
    bool missing = false;
    out += SpinChar(c, s, missing);
    if (missing) {
      if (c.kind == pc::Cp437Char::kNotUtf8) {
        Report_(Report::kWarning, p, i, "a byte that is not UTF-8; written as '?'", "character");
        out += '?';
      } else if (pc::IsCombiningMark(c.cp)) {
        Report_(Report::kWarning, p, i,
                "the combining mark " + Hex(c.cp) +
                    " has no form in code page 437 with the letter before it; it is left out",
                "character");
      } else {
        Report_(Report::kWarning, p, i,
                "the character " + Hex(c.cp) + " has no form in code page 437; written as '?'",
                "character");
        out += '?';
      }
    }
    i += c.length;
  }
  return out;
}

std::string PlainSpin(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const pc::Cp437Char c = pc::Cp437At(utf8, i);
    bool missing = false;
    out += SpinChar(c, utf8, missing);
    if (missing) out += '?';
    i += c.length;
  }
  return out;
}

}  // namespace yrnc::twine
