#include "storykit/syntax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "storykit/story_format.h"

namespace storykit::spin {

namespace {

using storyfile::kRecordSize;
constexpr char kCR = static_cast<char>(storyfile::kLineEnd);
constexpr char kESC = static_cast<char>(storyfile::kBranchStart);

// The ':' lets a position such as 2:17 be scanned as one target, though no label name may hold it.
bool IsTargetChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

// For each byte: 0 a blank (or the CR of a centred line), 1 a letter or a digit (or any
// character above ASCII), 2 anything else. Used where there are no vector instructions.
[[maybe_unused]] constexpr std::array<uint8_t, 256> kWordClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool word =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    t[c] = c == ' ' || c == '\r' ? 0 : word ? 1 : 2;
  }
  return t;
}();

// Bit k of `blank` and `word` tells whether byte k of the 64 at `p` is of class 0 or 1.
void Classify64(const uint8_t* p, uint64_t& blank, uint64_t& word) {
  blank = word = 0;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i b =
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\r')));
    // A letter of either case and a digit, by their distance from 'a' and '0' (unsigned).
    const __m128i from_a = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i from_0 = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_0, _mm_set1_epi8(9)), from_0);
    const __m128i high = _mm_cmplt_epi8(c, _mm_setzero_si128());
    const __m128i w = _mm_or_si128(_mm_or_si128(letter, digit), high);
    blank |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(b))} << (16 * k);
    word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(w))} << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    const uint8_t c = kWordClass[p[k]];
    blank |= uint64_t{c == 0} << k;
    word |= uint64_t{c == 1} << k;
  }
#endif
}

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseUint(std::string_view s, uint32_t max, uint32_t& value) {
  // Ten digits are enough for any uint32_t and cannot overflow the 64-bit sum. Leading zeros count
  // towards the ten, and value is left alone on failure.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

int ColumnOf(std::string_view line, size_t at) {
  // One loop of a known length with nothing but a sum in it, which the compiler vectorises:
  // the finding printer counts the characters of lines of megabytes.
  const std::string_view before = line.substr(0, std::min(at, line.size()));
  size_t starts = 0;
  for (const char c : before) starts += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return static_cast<int>(starts) + 1;
}

std::string ListOf(const std::vector<std::string>& items) {
  std::string s;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) s += k + 1 == items.size() ? " and " : ", ";
    s += items[k];
  }
  return s;
}

std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string s;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) s += ',';
    s += digits[k];
  }
  return n < 0 ? "-" + s : s;
}

std::string CodePointName(char32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "U+";
  char buf[8];
  int n = 0;
  // Digits come out lowest first and are padded to four, so 0x41 gives U+0041.
  do {
    buf[n++] = digits[v & 15];
    v >>= 4;
  } while (v != 0 || n < 4);
  while (n > 0) s += buf[--n];
  return s;
}

std::string Closest(std::string_view name, const std::vector<std::string_view>& candidates) {
  const size_t limit = std::max<size_t>(2, name.size() / 3);
  std::string_view best;
  size_t best_d = limit + 1;
  std::vector<size_t> prev, cur;
  for (const std::string_view candidate : candidates) {
    const size_t n = name.size(), m = candidate.size();
    // The distance is at least the difference in length, so such a candidate cannot qualify.
    if ((n > m ? n - m : m - n) > limit) continue;
    prev.assign(m + 1, 0);
    cur.assign(m + 1, 0);
    for (size_t j = 0; j <= m; ++j) prev[j] = j;
    for (size_t a = 1; a <= n; ++a) {
      cur[0] = a;
      for (size_t j = 1; j <= m; ++j) {
        const size_t sub = prev[j - 1] + (name[a - 1] == candidate[j - 1] ? 0 : 1);
        cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
      }
      std::swap(prev, cur);
    }
    // After the swap prev is the row just finished, and prev[m] the whole distance.
    if (prev[m] < best_d || (prev[m] == best_d && candidate < best)) {
      best_d = prev[m];
      best = candidate;
    }
  }
  return best_d <= limit ? std::string(best) : std::string();
}

namespace {

constexpr std::string_view kStateDirectives[] = {"flag", "number", "text", "set",
                                                 "if",   "else",   "end"};
constexpr std::string_view kKeywords[] = {"and", "or", "not", "true", "false", "seen"};

}  // namespace

const std::vector<std::string_view>& DirectiveNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v = {"label",   "goto",      "choices", "block",
                                       "pointer", "raw",       "title",   "language",
                                       "header",  "readcount", "tail",    "noheader"};
    v.insert(v.end(), std::begin(kStateDirectives), std::end(kStateDirectives));
    return v;
  }();
  return names;
}

std::span<const std::string_view> StateDirectiveNames() {
  return kStateDirectives;
}

bool IsKeyword(std::string_view name) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

bool IsLabelName(std::string_view name) {
  if (name.empty() || !(IsAlpha(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.')) return false;
  }
  return true;
}

std::string LastRecordFilling(std::string_view text, size_t last_line) {
  // The outer remainder makes a full last record need 0 bytes, not 256.
  const size_t room = (kRecordSize - text.size() % kRecordSize) % kRecordSize;
  std::string filling;
  // "/E\r" takes three bytes: a text of 254 has room for two and gets line ends only. Unless
  // last_line is npos, the text must end with a CR, which the substr leaves off.
  if (room >= 3 && last_line != std::string_view::npos &&
      !storyfile::IsEndCommandLine(text.substr(last_line, text.size() - 1 - last_line))) {
    filling = "/E\r";
  }
  filling.resize(room, kCR);
  return filling;
}

std::string LastRecordFilling(std::string_view text) {
  const size_t room = (kRecordSize - text.size() % kRecordSize) % kRecordSize;
  size_t last_line = std::string_view::npos;
  if (room >= 3 && !text.empty() && text.back() == kCR) {
    // Lines and branch blocks from the start, as the reader takes them (a block's pointers
    // may hold CR and ESC bytes), to find where the last line begins.
    const char* const data = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
      size_t j = i;
      while (j < n && data[j] != kCR && data[j] != kESC) ++j;
      if (j == n) break;
      if (data[j] == kCR) {
        last_line = i;
        i = j + 1;
        continue;
      }
      last_line = std::string_view::npos;
      if (j + 1 >= n) break;
      const size_t count = static_cast<uint8_t>(data[j + 1]);
      // A count of 0 still has one three-byte pointer, so counts 0 and 1 both skip five bytes.
      i = j + 2 + 3 * (count == 0 ? 1 : count);
    }
    // A block that runs past the end leaves i beyond n.
    if (i != n) last_line = std::string_view::npos;
  }
  return LastRecordFilling(text, last_line);
}

Arrow FindArrow(std::string_view line) {
  Arrow a;
  // Most lines have no '>' at all: one quick search spares them the scan back.
  if (line.find('>') == std::string_view::npos) return a;
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  size_t start = end;
  while (start > 0 && IsTargetChar(line[start - 1])) --start;
  // The target cannot swallow the arrow's own '-': "->x" scans back to 'x' only, because '>'
  // is not a target character.
  size_t p = start;
  while (p > 0 && line[p - 1] == ' ') --p;
  // The shortest match is "[A] ->", six bytes. In "[A] Go -> x" p is 9 and the text ends at 6.
  if (p < 6 || line[p - 1] != '>' || line[p - 2] != '-' || line[p - 3] != ' ') return a;
  size_t text_end = p - 3;
  while (text_end > 3 && line[text_end - 1] == ' ') --text_end;
  a.text_end = text_end;
  a.target_at = start;
  a.target = line.substr(start, end - start);
  a.kind = Arrow::kTarget;
  if (a.target.empty()) {
    a.kind = Arrow::kBadTarget;
    a.target_at = p;
  } else if (!IsLabelName(a.target)) {
    // A position (digits ':' digits) is checked when it is parsed; anything else is not a
    // target at all.
    const bool position = IsDigit(a.target[0]);
    // Anything starting with a digit stays kTarget here, even "9lives".
    if (!position) a.kind = Arrow::kBadTarget;
  }
  return a;
}

int64_t CountWords(std::string_view line) {
  // 64 characters at a time, as bit masks: bit k stands for the k-th character.
  int64_t words = 0;
  uint64_t carry = 0;  // 1: the run of characters going on at the chunk's start has its word
  for (size_t at = 0; at < line.size(); at += 64) {
    const size_t n = std::min<size_t>(64, line.size() - at);
    const auto* p = reinterpret_cast<const uint8_t*>(line.data() + at);
    uint8_t last[64];  // a last chunk of fewer than 64, padded with NULs (which are no words)
    if (n < 64) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, p, n);
      p = last;
    }
    uint64_t blank, word;
    Classify64(p, blank, word);
    // The runs between blanks, each filled from its first word character on: adding that
    // character's bit to the run's bits carries through the rest of the run.
    const uint64_t run = ~blank;
    const uint64_t seeds = word | (carry & run & 1);
    const uint64_t filled = (run & ~(run + seeds)) | seeds;
    // A word character with none before it in its run starts a word.
    words += std::popcount(word & ~((filled << 1) | carry));
    carry = filled >> 63;
  }
  return words;
}

}  // namespace storykit::spin
