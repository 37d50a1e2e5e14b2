// Code page 437 to and from Unicode, and strict UTF-8.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace pc {

namespace {

// Every glyph but byte 0's (the blank, which byte 32 owns) paired with its byte, in code
// point order, for a binary search.
constexpr auto kByGlyph = [] {
  // Byte 0 is left out because its glyph, U+0020, is also that of byte 32. Without it the 255
  // glyphs are all different, so a search finds one entry at most.
  std::array<std::pair<char32_t, uint8_t>, 255> t{};
  for (int b = 1; b < 256; ++b) t[b - 1] = {kCp437ToUnicode[b], static_cast<uint8_t>(b)};
  // Pairs compare by their first member, the code point, which is the order UnicodeToCp437
  // searches in.
  std::sort(t.begin(), t.end());
  return t;
}();

// Second-byte ranges of well-formed UTF-8 by lead byte (the Unicode standard's table of
// well-formed byte sequences); the other continuation bytes are 80-BF.
struct Lead {
  uint8_t need;  // continuation bytes, 0 when the byte cannot lead
  // The range of the second byte only.
  uint8_t lo, hi;
  // The payload bits of the lead byte, which become the top bits of the code point.
  uint8_t bits;
};
// The narrowed ranges do the strict part of the check: E0 and F0 raise the lower bound to shut out
// overlong forms, ED stops at 9F to shut out the surrogates, and F4 stops at 8F to end at
// U+10FFFF. ED has to be tested before E1-EF, which contains it. C0 and C1, which could only begin
// overlong forms, fall through to the last line.
constexpr Lead LeadOf(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, static_cast<uint8_t>(b & 0x1F)};
  if (b == 0xE0) return {2, 0xA0, 0xBF, 0};
  if (b == 0xED) return {2, 0x80, 0x9F, 0x0D};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF, static_cast<uint8_t>(b & 0x0F)};
  if (b == 0xF0) return {3, 0x90, 0xBF, 0};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, static_cast<uint8_t>(b & 0x07)};
  if (b == 0xF4) return {3, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

struct Composition {
  char32_t base, mark, composed;
};
// The precomposed Latin letters of U+00C0-U+00FF.
constexpr char32_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302, kTilde = 0x303,
                   kDiaeresis = 0x308, kRing = 0x30A, kCedilla = 0x327;
constexpr Composition kLatin1[] = {
    {'A', kGrave, 0xC0},      {'A', kAcute, 0xC1},      {'A', kCircumflex, 0xC2},
    {'A', kTilde, 0xC3},      {'A', kDiaeresis, 0xC4},  {'A', kRing, 0xC5},
    {'C', kCedilla, 0xC7},    {'E', kGrave, 0xC8},      {'E', kAcute, 0xC9},
    {'E', kCircumflex, 0xCA}, {'E', kDiaeresis, 0xCB},  {'I', kGrave, 0xCC},
    {'I', kAcute, 0xCD},      {'I', kCircumflex, 0xCE}, {'I', kDiaeresis, 0xCF},
    {'N', kTilde, 0xD1},      {'O', kGrave, 0xD2},      {'O', kAcute, 0xD3},
    {'O', kCircumflex, 0xD4}, {'O', kTilde, 0xD5},      {'O', kDiaeresis, 0xD6},
    {'U', kGrave, 0xD9},      {'U', kAcute, 0xDA},      {'U', kCircumflex, 0xDB},
    {'U', kDiaeresis, 0xDC},  {'Y', kAcute, 0xDD},      {'a', kGrave, 0xE0},
    {'a', kAcute, 0xE1},      {'a', kCircumflex, 0xE2}, {'a', kTilde, 0xE3},
    {'a', kDiaeresis, 0xE4},  {'a', kRing, 0xE5},       {'c', kCedilla, 0xE7},
    {'e', kGrave, 0xE8},      {'e', kAcute, 0xE9},      {'e', kCircumflex, 0xEA},
    {'e', kDiaeresis, 0xEB},  {'i', kGrave, 0xEC},      {'i', kAcute, 0xED},
    {'i', kCircumflex, 0xEE}, {'i', kDiaeresis, 0xEF},  {'n', kTilde, 0xF1},
    {'o', kGrave, 0xF2},      {'o', kAcute, 0xF3},      {'o', kCircumflex, 0xF4},
    {'o', kTilde, 0xF5},      {'o', kDiaeresis, 0xF6},  {'u', kGrave, 0xF9},
    {'u', kAcute, 0xFA},      {'u', kCircumflex, 0xFB}, {'u', kDiaeresis, 0xFC},
    {'y', kAcute, 0xFD},      {'y', kDiaeresis, 0xFF},
};
// Both the sort of kCompositions and the search in ComposeMark use this order, and they must
// agree. The composed letter takes no part in it, so a search key can leave it 0.
constexpr bool ComposesBefore(const Composition& a, const Composition& b) {
  return a.base != b.base ? a.base < b.base : a.mark < b.mark;
}
// The same, in order of (base, mark).
constexpr auto kCompositions = [] {
  std::array<Composition, std::size(kLatin1)> t{};
  std::copy(std::begin(kLatin1), std::end(kLatin1), t.begin());
  // Sorted at compile time, so a new row may go anywhere in kLatin1.
  std::sort(t.begin(), t.end(), ComposesBefore);
  return t;
}();

struct Replacement {
  char32_t cp;
  // Utf8ToCp437 appends this text as it stands, without converting it, so it must already be CP437
  // bytes; plain ASCII is the same in both.
  std::string_view text;
};
// In code point order.
constexpr Replacement kReplacements[] = {
    {0x00A9, "(C)"}, {0x00AE, "(R)"}, {0x2002, " "},    {0x2003, " "},  {0x2004, " "},
    {0x2005, " "},   {0x2006, " "},   {0x2007, " "},    {0x2008, " "},  {0x2009, " "},
    {0x200A, " "},   {0x2010, "-"},   {0x2011, "-"},    {0x2012, "-"},  {0x2013, "-"},
    {0x2014, "--"},  {0x2015, "--"},  {0x2018, "'"},    {0x2019, "'"},  {0x201A, "'"},
    {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},   {0x201E, "\""}, {0x201F, "\""},
    {0x2026, "..."}, {0x202F, " "},   {0x2032, "'"},    {0x2033, "\""}, {0x2039, "<"},
    {0x203A, ">"},   {0x20AC, "EUR"}, {0x2122, "(TM)"}, {0x2212, "-"},
};

}  // namespace

int UnicodeToCp437(char32_t cp) {
  // Printable ASCII maps to itself and skips the search. U+007F is kept out: byte 127 shows as
  // U+2302, so U+007F itself ends as -1.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  const auto it = std::lower_bound(kByGlyph.begin(), kByGlyph.end(), cp,
                                   [](const auto& e, char32_t c) { return e.first < c; });
  return it != kByGlyph.end() && it->first == cp ? it->second : -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2665 goes this way: 0x2665 >> 12 is 2, giving E2, then the two groups of six bits, 0x19
    // and 0x25, give 99 and A5.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // No glyph in the table lies above U+FFFF, so three bytes a character is the most this can need.
  out.reserve(bytes.size() * 3);
  // The cast matters where char is signed: a byte from 80 up would otherwise be a negative index.
  for (char c : bytes) AppendUtf8(out, kCp437ToUnicode[static_cast<uint8_t>(c)]);
  return out;
}

size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const Lead lead = LeadOf(b0);
  // A sequence takes need + 1 bytes, so exactly need bytes left is still too few. The subtraction
  // cannot wrap as long as i is less than s.size().
  if (lead.need == 0 || s.size() - i <= lead.need) return 0;
  char32_t v = lead.bits;
  for (size_t k = 1; k <= lead.need; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    // E2 82 AC, for instance, starts with bits 2; 82 makes it 0x82 and AC makes it 0x20AC.
    const uint8_t lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
    if (b < lo || b > hi) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // Set only on success; after a return of 0 the caller's cp is as it was.
  cp = v;
  return lead.need + 1u;
}

Utf8Decoder::Step Utf8Decoder::Feed(uint8_t byte, char32_t& cp) {
  if (need_ > 0) {
    if (byte < lo_ || byte > hi_) {
      // With nothing pending, the same byte fed again is judged as a first byte, so it cannot be
      // cut short twice. ED then A0 gives kMore and kCutShort, and A0 again gives kInvalid.
      need_ = 0;
      return Step::kCutShort;
    }
    cp_ = (cp_ << 6) | (byte & 0x3F);
    // The lead byte narrows only the first continuation byte; the ones after it may be anything in
    // 80-BF.
    lo_ = 0x80, hi_ = 0xBF;
    if (--need_ > 0) return Step::kMore;
    cp = cp_;
    return Step::kChar;
  }
  if (byte < 0x80) {
    cp = byte;
    return Step::kChar;
  }
  const Lead lead = LeadOf(byte);
  if (lead.need == 0) return Step::kInvalid;
  need_ = lead.need;
  lo_ = lead.lo, hi_ = lead.hi;
  cp_ = lead.bits;
  return Step::kMore;
}

bool IsCombiningMark(char32_t cp) {
  // Whole Unicode blocks of combining marks. The marks that ComposeMark knows all lie in the
  // first.
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE20 && cp <= 0xFE2F);
}

char32_t ComposeMark(char32_t base, char32_t mark) {
  const Composition key{base, mark, 0};
  const auto it = std::lower_bound(kCompositions.begin(), kCompositions.end(), key, ComposesBefore);
  return it != kCompositions.end() && it->base == base && it->mark == mark ? it->composed : 0;
}

std::string_view Cp437Replacement(char32_t cp) {
  const auto it = std::lower_bound(std::begin(kReplacements), std::end(kReplacements), cp,
                                   [](const Replacement& r, char32_t c) { return r.cp < c; });
  // No entry has an empty text, so an empty result can only mean that there is none.
  return it != std::end(kReplacements) && it->cp == cp ? it->text : std::string_view();
}

Cp437Char Cp437At(std::string_view text, size_t i) {
  Cp437Char c;
  c.at = i;
  const size_t n = DecodeUtf8(text, i, c.cp);
  if (n == 0) {
    c.kind = Cp437Char::kNotUtf8;
    // The length stays at its default of 1, so a caller steps over this one byte and tries again
    // at the next.
    c.cp = static_cast<uint8_t>(text[i]);
    return c;
  }
  c.length = n;
  // Tested before the lookup, which has no glyph for these code points and would leave them as
  // kMissing.
  if (c.cp < 0x20 || c.cp == 0x7F) {
    c.kind = Cp437Char::kControl;
    return c;
  }
  bool composed = false;
  // Every combining mark is above ASCII, so a following ASCII byte settles the matter without
  // decoding it.
  if (i + n < text.size() && static_cast<uint8_t>(text[i + n]) >= 0x80) {
    char32_t mark = 0;
    const size_t m = DecodeUtf8(text, i + n, mark);
    if (m > 0 && IsCombiningMark(mark)) {
      // Only one mark is taken. One that does not compose is left for the next call: "q" with
      // U+0301 gives kKept for the letter, then kMissing for the mark.
      if (const char32_t letter = ComposeMark(c.cp, mark); letter != 0) {
        c.cp = letter;
        c.length += m;
        composed = true;
      }
    }
  }
  // The lookup sees the composed letter. "e" with U+0301 becomes U+00E9, byte 0x82 with length 3;
  // "A" with U+0300 becomes U+00C0, which has no byte and ends as kMissing, also with length 3.
  if (const int b = UnicodeToCp437(c.cp); b >= 0) {
    c.kind = composed ? Cp437Char::kComposed : Cp437Char::kKept;
    c.byte = static_cast<uint8_t>(b);
  } else if (const std::string_view r = Cp437Replacement(c.cp); !r.empty()) {
    c.kind = Cp437Char::kReplaced;
    c.replacement = r;
  } else {
    c.kind = Cp437Char::kMissing;
  }
  return c;
}

std::string Utf8ToCp437(std::string_view utf8, char missing) {
  std::string out;
  // A first estimate, not a limit: U+00A9 is two bytes in UTF-8 but three as "(C)".
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Cp437Char c = Cp437At(utf8, i);
    // The length is at least 1 for every kind, which is what ends the loop.
    i += c.length;
    if (c.kind == Cp437Char::kReplaced) {
      out += c.replacement;
    } else {
      // A line feed is a control code and becomes `missing` as well, so a caller that wants to
      // keep its lines must split the text first. The bytes C3 28 give "?(" by default: C3 fails
      // alone and 28 is then read afresh.
      out += c.kind == Cp437Char::kKept || c.kind == Cp437Char::kComposed
                 ? static_cast<char>(c.byte)
                 : missing;
    }
  }
  return out;
}

}  // namespace pc
