// Reading Twee 3 sources and published Twine 2 HTML into passages.
#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "yrnc/import/twine.h"

namespace yrnc::twine {

namespace {

// Every byte that does not continue a UTF-8 sequence starts a character.
bool StartsCharacter(char c) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them
  // alone. For "é" (C3 A9), C3 masks to 0xC0 and counts, A9 masks to 0x80 and does not, so the
  // pair is one character.
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

}  // namespace

// One pass over the bytes builds two tables that let Place work without rescanning the file: the
// offset where each line starts, and the number of characters before every kCharacterStride-th
// byte.
InputText::InputText(std::string file_name, std::string bytes)
    : name(std::move(file_name)), data(std::move(bytes)) {
  // The first line starts at 0 even in empty input. Place relies on this entry when it steps back
  // from the result of its search.
  line_starts.push_back(0);
  characters_before.reserve(data.size() / kCharacterStride + 1);
  size_t characters = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % kCharacterStride == 0) characters_before.push_back(characters);
    // Data that ends in a newline gets a last, empty line whose start equals data.size(), so the
    // end of the file still has a position.
    if (data[i] == '\n') line_starts.push_back(i + 1);
    characters += StartsCharacter(data[i]);
  }
  // The loop sets marks only at offsets below data.size(). When the size is a multiple of the
  // stride, CharactersBefore(data.size()) needs one mark more; for empty data this is the only
  // one.
  if (data.size() % kCharacterStride == 0) characters_before.push_back(characters);
}

// Starts from the nearest mark at or below the offset and counts the rest byte by byte, so a call
// looks at fewer than kCharacterStride bytes. Offsets past the end count as the end.
size_t InputText::CharactersBefore(size_t offset) const {
  offset = std::min(offset, data.size());
  const size_t mark = offset / kCharacterStride;
  size_t characters = characters_before[mark];
  for (size_t i = mark * kCharacterStride; i < offset; ++i) characters += StartsCharacter(data[i]);
  return characters;
}

// Gives a line and a column that both count from 1, the column in characters rather than bytes. In
// "ab\ncd" the line starts are 0 and 3; offset 4 falls after the second, so the line is 2 and the
// column is 4 - 3 + 1 = 2.
void InputText::Place(size_t offset, int& line, int& column) const {
  offset = std::min(offset, data.size());
  const auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  // upper_bound finds the first line that starts after the offset, so the line wanted is the one
  // before it. The entry 0 is never greater than an offset, so the subtraction cannot go below
  // zero.
  const size_t index = static_cast<size_t>(it - line_starts.begin()) - 1;
  line = static_cast<int>(index) + 1;
  column = static_cast<int>(CharactersBefore(offset) - CharactersBefore(line_starts[index]) + 1);
}

// Gives "name:line:column: level: message [code]". The position is left out when the report has no
// file, and the brackets when it has no code.
std::string FormatReport(const Report& r) {
  // Indexed by r.level, so the order of these words must follow the values of Report::Level.
  static const char* const kLevels[] = {"note", "warning", "error"};
  std::string out;
  if (r.file) {
    int line = 0, column = 0;
    r.file->Place(r.offset, line, column);
    out = r.file->name + ':' + std::to_string(line) + ':' + std::to_string(column) + ": ";
  }
  out += kLevels[r.level];
  out += ": " + r.message;
  if (!r.code.empty()) out += " [" + r.code + "]";
  return out;
}

// The comparison is exact, so upper and lower case differ.
bool Passage::HasTag(std::string_view tag) const {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

const char* FormatName(Format f) {
  switch (f) {
    case Format::kHarlowe:
      return "Harlowe";
    case Format::kSugarCube:
      return "SugarCube";
    case Format::kChapbook:
      return "Chapbook";
    case Format::kSnowman:
      return "Snowman";
    case Format::kUnknown:
      break;
  }
  return "unknown";
}

// Matches by prefix after lowering ASCII letters, so a name with something after it is still
// known: "Harlowe-beta" becomes "harlowe-beta" and gives kHarlowe. A name with text in front of
// the format gives kUnknown.
Format FormatFromName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.rfind("harlowe", 0) == 0) return Format::kHarlowe;
  if (lower.rfind("sugarcube", 0) == 0) return Format::kSugarCube;
  if (lower.rfind("chapbook", 0) == 0) return Format::kChapbook;
  if (lower.rfind("snowman", 0) == 0) return Format::kSnowman;
  return Format::kUnknown;
}

namespace {

// The report keeps a pointer to the file, which FormatReport follows later, so the InputText must
// stay alive and in place as long as its reports are in use.
void Add(std::vector<Report>& reports, Report::Level level, const InputText& file, size_t offset,
         std::string message, std::string code) {
  reports.push_back({level, &file, offset, std::move(message), std::move(code), {}});
}

// A small JSON reader: enough to validate metadata and take the string members of an
// object. On a fault, `error_at` is the offset of the fault.
class Json {
 public:
  // The reader keeps a view of the text, not a copy, and moves pos_ forward only, so the text must
  // outlive it and one Json serves one call of Object.
  Json(std::string_view text, size_t base) : s_(text), base_(base) {}
  // Parses one object; its string members (top level only) go to `strings`.
  bool Object(std::map<std::string, std::string>& strings) {
    Blanks();
    // Only this outermost call passes the map on; Value gives nullptr to everything nested, which
    // is how members of inner objects stay out of the result.
    if (!Value(&strings, 0)) return false;
    Blanks();
    if (pos_ != s_.size()) return Fail("text after the JSON object");
    return true;
  }
  size_t error_at() const { return base_ + pos_; }
  const std::string& error() const { return error_; }

 private:
  // Keeps the first message only and returns false, so that a caller can write "return Fail(...)".
  // Callers stop at once on false, which leaves pos_ where the fault was met, for error_at.
  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void Blanks() {
    while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_]) != nullptr) ++pos_;
  }
  // Appends the decoded string to `out` and leaves pos_ after the closing quote. On failure `out`
  // may hold a part of the string.
  bool String(std::string& out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("a string was expected");
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
      if (c == '\\') {
        // A backslash as the last character leaves the loop, and the check after it reports a
        // string that does not end.
        if (pos_ >= s_.size()) break;
        c = s_[pos_++];
        // In this switch "continue" goes on with the next character because the case has dealt
        // with its output, while "break" falls through to the line that appends c itself.
        switch (c) {
          case 'n':
            out += '\n';
            continue;
          case 't':
            out += '\t';
            continue;
          case 'r':
          // \r, \b and \f are accepted but add nothing to the result.
          case 'b':
          case 'f':
            continue;
          case 'u': {
            if (pos_ + 4 > s_.size()) return Fail("a short \\u escape");
            char32_t cp = 0;
            for (int k = 0; k < 4; ++k) {
              const char h = s_[pos_++];
              const int d = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
              if (d < 0) return Fail("a bad \\u escape");
              cp = cp * 16 + static_cast<char32_t>(d);
            }
            pc::AppendUtf8(out, cp);
            continue;
          }
          case '"':
          case '\\':
          case '/':
            break;
          default:
            return Fail("a bad escape in a string");
        }
      }
      out += c;
    }
    if (pos_ >= s_.size()) return Fail("a string that does not end");
    ++pos_;
    return true;
  }
  // Checks one value by recursive descent and moves pos_ past it. `strings` is non-null only for
  // the outermost object; every other value is checked and dropped.
  bool Value(std::map<std::string, std::string>* strings, int depth) {
    // Every nested object or array goes one call deeper, so this limit keeps hostile or broken
    // input from using up the stack.
    if (depth > 64) return Fail("JSON nested too deeply");
    Blanks();
    if (pos_ >= s_.size()) return Fail("a value was expected");
    const char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      Blanks();
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      for (;;) {
        Blanks();
        std::string key;
        // After a comma the loop comes back here, so a trailing comma as in {"a":1,} fails: a key
        // is expected where '}' stands.
        if (!String(key)) return false;
        Blanks();
        if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("':' was expected");
        ++pos_;
        Blanks();
        // Only members whose value is a string are kept. A number, literal, array or object takes
        // the other branch, so {"start":"Hall","zoom":1} yields just "start". When a key occurs
        // twice the later value stays.
        if (strings && pos_ < s_.size() && s_[pos_] == '"') {
          std::string value;
          if (!String(value)) return false;
          (*strings)[key] = value;
        } else if (!Value(nullptr, depth + 1)) {
          return false;
        }
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == '}') {
          ++pos_;
          return true;
        }
        return Fail("',' or '}' was expected");
      }
    }
    if (c == '[') {
      ++pos_;
      Blanks();
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      for (;;) {
        if (!Value(nullptr, depth + 1)) return false;
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == ']') {
          ++pos_;
          return true;
        }
        return Fail("',' or ']' was expected");
      }
    }
    if (c == '"') {
      std::string ignored;
      return String(ignored);
    }
    if (depth == 0) return Fail("a JSON object was expected");
    // Only the first characters are compared. A longer word such as "nullx" gets past here and
    // fails in the caller, which then finds neither a comma nor a closing bracket.
    for (const char* word : {"true", "false", "null"}) {
      const size_t n = std::strlen(word);
      if (s_.substr(pos_, n) == word) {
        pos_ += n;
        return true;
      }
    }
    // A number is stepped over and not converted, since no caller wants its value. An empty run or
    // a lone '-' is refused.
    const size_t begin = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size() && std::strchr("0123456789.eE+-", s_[pos_]) != nullptr) ++pos_;
    if (pos_ == begin || (pos_ == begin + 1 && s_[begin] == '-'))
      return Fail("a value was expected");
    return true;
  }

  std::string_view s_;
  // Added to pos_ in error_at. ReadTwee passes the offset of the metadata in the file;
  // TakeStoryData passes 0 and maps the position itself.
  size_t base_;
  size_t pos_ = 0;
  std::string error_;
};

// The name, tags and metadata of a Twee header line (after "::"). Escapes: "\x" gives x.
struct Header {
  std::string name;
  std::vector<std::string> tags;
  bool tags_open = false;  // a '[' without its ']'
  // An index into the line given to ParseHeader, which lacks the leading "::", so the caller adds
  // 2 and the line's own offset. npos means there is no metadata; junk_at works the same way.
  size_t meta_at = std::string::npos;
  size_t junk_at = std::string::npos;  // text after the blocks
};

// Reads the name up to an unescaped '[' or '{', then an optional tag block, then notes where the
// metadata or stray text begins. For ` Hall [dark cold] {"size":"1"}` the name is "Hall", the tags
// are "dark" and "cold", and meta_at is the index of '{'.
Header ParseHeader(std::string_view line) {
  Header h;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && line[i] != '[' && line[i] != '{') {
    // Skipping the backslash makes the next character part of the name whatever it is, so "\["
    // does not open a tag block. A backslash that ends the line has nothing to escape and is kept.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    h.name += line[i++];
  }
  while (!h.name.empty() && (h.name.back() == ' ' || h.name.back() == '\t')) h.name.pop_back();
  if (i < line.size() && line[i] == '[') {
    ++i;
    std::string tag;
    bool closed = false;
    while (i < line.size()) {
      char c = line[i++];
      if (c == ']') {
        closed = true;
        break;
      }
      if (c == '\\' && i < line.size()) {
        tag += line[i++];
        continue;
      }
      if (c == ' ' || c == '\t') {
        // Runs of blanks give no empty tags. The clear() is needed because a string that was moved
        // from has no specified content.
        if (!tag.empty()) h.tags.push_back(std::move(tag));
        tag.clear();
        continue;
      }
      tag += c;
    }
    // The last tag has no blank after it, so it is stored here, also when the block was never
    // closed.
    if (!tag.empty()) h.tags.push_back(std::move(tag));
    h.tags_open = !closed;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  }
  // The metadata is only located here; the caller checks it up to the end of the line. Returning
  // now keeps it from being taken for junk.
  if (i < line.size() && line[i] == '{') {
    h.meta_at = i;
    return h;
  }
  if (i < line.size()) h.junk_at = i;
  return h;
}

// Removes whole blank lines from the end but keeps blanks at the end of the last line with text.
// For "a \n \n" the end moves from 5 to 4 to 2, which leaves "a "; a text of nothing but blanks
// and newlines becomes empty.
void TrimTrailingBlankLines(Passage& p) {
  size_t end = p.text.size();
  for (;;) {
    size_t k = end;
    while (k > 0 && (p.text[k - 1] == ' ' || p.text[k - 1] == '\t')) --k;
    if (k == 0) {
      end = 0;
      break;
    }
    if (p.text[k - 1] != '\n') break;
    end = k - 1;
  }
  // `where` holds one file offset for each byte of `text`, so both must always be cut to the same
  // length.
  p.text.resize(end);
  p.where.resize(end);
}

// Adds a passage to the story; a later passage of the same name replaces the earlier one.
void AddPassage(Story& story, Passage p, std::vector<Report>& reports) {
  const auto it = story.index.find(p.name);
  if (it != story.index.end()) {
    // The report has to come before the move below, because it reads p.file, p.header and p.name.
    Add(reports, Report::kWarning, *p.file, p.header,
        "a second passage named \"" + p.name + "\" replaces the first", "duplicate-passage");
    // The new passage takes the old one's slot, so the order of the passages and the positions
    // held in the index stay valid.
    story.passages[it->second] = std::move(p);
    return;
  }
  // The size before push_back is the position the passage is about to get. The name must be used
  // here, before p is moved away.
  story.index[p.name] = story.passages.size();
  story.passages.push_back(std::move(p));
}

// Takes the start passage, format and format version from the text of StoryData. The members are
// copied only after the whole text has parsed, so bad JSON leaves the story as it was.
void TakeStoryData(Story& story, const InputText& file, const Passage& p,
                   std::vector<Report>& reports) {
  // The JSON starts at the first character that is not a blank.
  size_t k = 0;
  while (k < p.text.size() && std::strchr(" \t\r\n", p.text[k]) != nullptr) ++k;
  Json json(std::string_view(p.text).substr(k), 0);
  std::map<std::string, std::string> strings;
  if (!json.Object(strings)) {
    // error_at counts from the start of the substring, so adding k gives the index in p.text that
    // p.At is called with.
    Add(reports, Report::kWarning, file, p.At(k + (json.error_at())),
        "StoryData is not valid JSON (" + json.error() + "); it is ignored", "bad-story-data");
    return;
  }
  if (strings.count("start")) {
    story.start = strings["start"];
    story.start_file = &file;
    // The position kept for the start is that of the StoryData header that names it, not that of
    // the start passage.
    story.start_at = p.header;
  }
  if (strings.count("format")) story.format_name = strings["format"];
  if (strings.count("format-version")) story.format_version = strings["format-version"];
}

// The value of an attribute of the HTML start tag in tag (from '<' to '>').
}  // namespace

// Walks the attributes in order and stops at the first one called `name`, which must be in lower
// case because keys are lowered before comparing. An attribute without '=' gives an empty value
// and true; one that is not found gives false and leaves `value` untouched. From `<p id="1"
// name="A &amp; B">`, "name" gives "A & B".
bool HtmlAttribute(std::string_view tag, std::string_view name, std::string& value) {
  size_t i = 1;
  while (i < tag.size() && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\n' && tag[i] != '>') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && std::strchr(" \t\r\n/", tag[i]) != nullptr) ++i;
    const size_t key_at = i;
    while (i < tag.size() && std::strchr(" \t\r\n=>/", tag[i]) == nullptr) ++i;
    std::string key(tag.substr(key_at, i - key_at));
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // No key was read because the scan stands on '=' or '>', or at the end. Stepping over one
    // character keeps the loop moving.
    if (key.empty()) {
      ++i;
      continue;
    }
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n')) ++i;
    std::string_view raw;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n')) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char q = tag[i++];
        const size_t end = tag.find(q, i);
        // A value whose quote is not closed runs to the end of the tag. i then ends up past the
        // tag, which the bounds checks of the loops allow for.
        const size_t stop = end == std::string_view::npos ? tag.size() : end;
        raw = tag.substr(i, stop - i);
        i = stop + 1;
      } else {
        const size_t begin = i;
        while (i < tag.size() && std::strchr(" \t\r\n>", tag[i]) == nullptr) ++i;
        raw = tag.substr(begin, i - begin);
      }
    }
    if (key == name) {
      value = DecodeEntities(raw, nullptr, 0);
      return true;
    }
  }
  return false;
}

namespace {

bool Attribute(std::string_view tag, std::string_view name, std::string& value) {
  return HtmlAttribute(tag, name, value);
}

// Only the haystack is lowered, and only its ASCII letters, so `needle` must already be in lower
// case. An empty needle is never found.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size()) {
      char c = hay[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// The start tag named `name` (lower case, with '<') at or after `from`, followed by a blank,
// '/' or '>'.
size_t FindTag(std::string_view data, std::string_view name, size_t from) {
  for (;;) {
    const size_t at = FindNoCase(data, name, from);
    if (at == std::string_view::npos) return at;
    const size_t after = at + name.size();
    // The character after the name is checked so that "<div" does not match "<divider>". A name
    // cut off by the end of the data does not count either.
    if (after < data.size() && std::strchr(" \t\r\n/>", data[after]) != nullptr) return at;
    from = at + 1;
  }
}

}  // namespace

namespace {

// The named character references of HTML 4 (and &apos;), by name in byte order.
struct NamedEntity {
  std::string_view name;
  char32_t cp;
};
// EntityAt finds names here by binary search, so a new entry must go in byte order, upper case
// before lower case; out of place, it or its neighbours may not be found. Case matters: "Dagger"
// and "dagger" are different characters.
constexpr NamedEntity kNamedEntities[] = {
    {"AElig", 0xC6},     {"Aacute", 0xC1},   {"Acirc", 0xC2},     {"Agrave", 0xC0},
    {"Alpha", 0x391},    {"Aring", 0xC5},    {"Atilde", 0xC3},    {"Auml", 0xC4},
    {"Beta", 0x392},     {"Ccedil", 0xC7},   {"Chi", 0x3A7},      {"Dagger", 0x2021},
    {"Delta", 0x394},    {"ETH", 0xD0},      {"Eacute", 0xC9},    {"Ecirc", 0xCA},
    {"Egrave", 0xC8},    {"Epsilon", 0x395}, {"Eta", 0x397},      {"Euml", 0xCB},
    {"Gamma", 0x393},    {"Iacute", 0xCD},   {"Icirc", 0xCE},     {"Igrave", 0xCC},
    {"Iota", 0x399},     {"Iuml", 0xCF},     {"Kappa", 0x39A},    {"Lambda", 0x39B},
    {"Mu", 0x39C},       {"Ntilde", 0xD1},   {"Nu", 0x39D},       {"OElig", 0x152},
    {"Oacute", 0xD3},    {"Ocirc", 0xD4},    {"Ograve", 0xD2},    {"Omega", 0x3A9},
    {"Omicron", 0x39F},  {"Oslash", 0xD8},   {"Otilde", 0xD5},    {"Ouml", 0xD6},
    {"Phi", 0x3A6},      {"Pi", 0x3A0},      {"Prime", 0x2033},   {"Psi", 0x3A8},
    {"Rho", 0x3A1},      {"Scaron", 0x160},  {"Sigma", 0x3A3},    {"THORN", 0xDE},
    {"Tau", 0x3A4},      {"Theta", 0x398},   {"Uacute", 0xDA},    {"Ucirc", 0xDB},
    {"Ugrave", 0xD9},    {"Upsilon", 0x3A5}, {"Uuml", 0xDC},      {"Xi", 0x39E},
    {"Yacute", 0xDD},    {"Yuml", 0x178},    {"Zeta", 0x396},     {"aacute", 0xE1},
    {"acirc", 0xE2},     {"acute", 0xB4},    {"aelig", 0xE6},     {"agrave", 0xE0},
    {"alefsym", 0x2135}, {"alpha", 0x3B1},   {"amp", 0x26},       {"and", 0x2227},
    {"ang", 0x2220},     {"apos", 0x27},     {"aring", 0xE5},     {"asymp", 0x2248},
    {"atilde", 0xE3},    {"auml", 0xE4},     {"bdquo", 0x201E},   {"beta", 0x3B2},
    {"brvbar", 0xA6},    {"bull", 0x2022},   {"cap", 0x2229},     {"ccedil", 0xE7},
    {"cedil", 0xB8},     {"cent", 0xA2},     {"chi", 0x3C7},      {"circ", 0x2C6},
    {"clubs", 0x2663},   {"cong", 0x2245},   {"copy", 0xA9},      {"crarr", 0x21B5},
    {"cup", 0x222A},     {"curren", 0xA4},   {"dArr", 0x21D3},    {"dagger", 0x2020},
    {"darr", 0x2193},    {"deg", 0xB0},      {"delta", 0x3B4},    {"diams", 0x2666},
    {"divide", 0xF7},    {"eacute", 0xE9},   {"ecirc", 0xEA},     {"egrave", 0xE8},
    {"empty", 0x2205},   {"emsp", 0x2003},   {"ensp", 0x2002},    {"epsilon", 0x3B5},
    {"equiv", 0x2261},   {"eta", 0x3B7},     {"eth", 0xF0},       {"euml", 0xEB},
    {"euro", 0x20AC},    {"exist", 0x2203},  {"fnof", 0x192},     {"forall", 0x2200},
    {"frac12", 0xBD},    {"frac14", 0xBC},   {"frac34", 0xBE},    {"frasl", 0x2044},
    {"gamma", 0x3B3},    {"ge", 0x2265},     {"gt", 0x3E},        {"hArr", 0x21D4},
    {"harr", 0x2194},    {"hearts", 0x2665}, {"hellip", 0x2026},  {"iacute", 0xED},
    {"icirc", 0xEE},     {"iexcl", 0xA1},    {"igrave", 0xEC},    {"image", 0x2111},
    {"infin", 0x221E},   {"int", 0x222B},    {"iota", 0x3B9},     {"iquest", 0xBF},
    {"isin", 0x2208},    {"iuml", 0xEF},     {"kappa", 0x3BA},    {"lArr", 0x21D0},
    {"lambda", 0x3BB},   {"lang", 0x2329},   {"laquo", 0xAB},     {"larr", 0x2190},
    {"lceil", 0x2308},   {"ldquo", 0x201C},  {"le", 0x2264},      {"lfloor", 0x230A},
    {"lowast", 0x2217},  {"loz", 0x25CA},    {"lrm", 0x200E},     {"lsaquo", 0x2039},
    {"lsquo", 0x2018},   {"lt", 0x3C},       {"macr", 0xAF},      {"mdash", 0x2014},
    {"micro", 0xB5},     {"middot", 0xB7},   {"minus", 0x2212},   {"mu", 0x3BC},
    {"nabla", 0x2207},   {"nbsp", 0xA0},     {"ndash", 0x2013},   {"ne", 0x2260},
    {"ni", 0x220B},      {"not", 0xAC},      {"notin", 0x2209},   {"nsub", 0x2284},
    {"ntilde", 0xF1},    {"nu", 0x3BD},      {"oacute", 0xF3},    {"ocirc", 0xF4},
    {"oelig", 0x153},    {"ograve", 0xF2},   {"oline", 0x203E},   {"omega", 0x3C9},
    {"omicron", 0x3BF},  {"oplus", 0x2295},  {"or", 0x2228},      {"ordf", 0xAA},
    {"ordm", 0xBA},      {"oslash", 0xF8},   {"otilde", 0xF5},    {"otimes", 0x2297},
    {"ouml", 0xF6},      {"para", 0xB6},     {"part", 0x2202},    {"permil", 0x2030},
    {"perp", 0x22A5},    {"phi", 0x3C6},     {"pi", 0x3C0},       {"piv", 0x3D6},
    {"plusmn", 0xB1},    {"pound", 0xA3},    {"prime", 0x2032},   {"prod", 0x220F},
    {"prop", 0x221D},    {"psi", 0x3C8},     {"quot", 0x22},      {"rArr", 0x21D2},
    {"radic", 0x221A},   {"rang", 0x232A},   {"raquo", 0xBB},     {"rarr", 0x2192},
    {"rceil", 0x2309},   {"rdquo", 0x201D},  {"real", 0x211C},    {"reg", 0xAE},
    {"rfloor", 0x230B},  {"rho", 0x3C1},     {"rlm", 0x200F},     {"rsaquo", 0x203A},
    {"rsquo", 0x2019},   {"sbquo", 0x201A},  {"scaron", 0x161},   {"sdot", 0x22C5},
    {"sect", 0xA7},      {"shy", 0xAD},      {"sigma", 0x3C3},    {"sigmaf", 0x3C2},
    {"sim", 0x223C},     {"spades", 0x2660}, {"sub", 0x2282},     {"sube", 0x2286},
    {"sum", 0x2211},     {"sup", 0x2283},    {"sup1", 0xB9},      {"sup2", 0xB2},
    {"sup3", 0xB3},      {"supe", 0x2287},   {"szlig", 0xDF},     {"tau", 0x3C4},
    {"there4", 0x2234},  {"theta", 0x3B8},   {"thetasym", 0x3D1}, {"thinsp", 0x2009},
    {"thorn", 0xFE},     {"tilde", 0x2DC},   {"times", 0xD7},     {"trade", 0x2122},
    {"uArr", 0x21D1},    {"uacute", 0xFA},   {"uarr", 0x2191},    {"ucirc", 0xFB},
    {"ugrave", 0xF9},    {"uml", 0xA8},      {"upsih", 0x3D2},    {"upsilon", 0x3C5},
    {"uuml", 0xFC},      {"weierp", 0x2118}, {"xi", 0x3BE},       {"yacute", 0xFD},
    {"yen", 0xA5},       {"yuml", 0xFF},     {"zeta", 0x3B6},     {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

}  // namespace

// Reads one character reference at s[i], where i must be inside s. The ';' is required, so "&amp"
// without it is plain text. `cp` may have been changed when the result is false; `length` is set
// only on success.
bool EntityAt(std::string_view s, size_t i, char32_t& cp, size_t& length) {
  if (s[i] != '&') return false;
  const size_t semi = s.find(';', i + 1);
  // Limits the body to 9 bytes, enough for the longest name in the table ("thetasym", 8) and for
  // "#1114111" or "#x10FFFF" (8 each). A stray '&' far from the next ';' is turned down here.
  if (semi == std::string_view::npos || semi - i > 10) return false;
  const std::string_view body = s.substr(i + 1, semi - i - 1);
  cp = 0;
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    // "&#x;" has no digits and would otherwise pass as the value 0.
    if (body.size() == (hex ? 2u : 1u)) return false;
    for (size_t k = hex ? 2 : 1; k < body.size(); ++k) {
      const char h = body[k];
      const int d = h >= '0' && h <= '9'          ? h - '0'
                    : hex && h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : hex && h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                  : -1;
      if (d < 0) return false;
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
      // Checking after each digit keeps cp small enough that the next multiplication cannot
      // overflow.
      if (cp > 0x10FFFF) return false;
    }
    // Zero and the surrogates D800 to DFFF are not characters that UTF-8 text can carry, so such a
    // reference stays as written.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  } else {
    const auto it =
        std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), body,
                         [](const NamedEntity& e, std::string_view n) { return e.name < n; });
    if (it == std::end(kNamedEntities) || it->name != body) return false;
    cp = it->cp;
  }
  // Counts from '&' through ';'. For "&#233;" cp goes 2, 23, 233 and the length is 6.
  length = semi + 1 - i;
  return true;
}

// Replaces references and line ends in one pass. When `where` is given, it gains one entry per
// output byte: `base` plus the offset of the source that byte came from. "a&eacute;\r\nb" with
// base 100 gives five bytes at 100, 101, 101, 109 and 111, the two bytes of "é" sharing the offset
// of the '&'.
std::string DecodeEntities(std::string_view s, std::vector<uint32_t>* where, size_t base) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Kept apart from i, which has moved on by the time put() records where the piece began.
    const size_t at = i;
    auto put = [&](std::string_view bytes) {
      out += bytes;
      if (where) where->insert(where->end(), bytes.size(), static_cast<uint32_t>(base + at));
    };
    if (s[i] == '\r') {  // CR LF and a lone CR both end a line
      ++i;
      if (i < s.size() && s[i] == '\n') ++i;
      put("\n");
      continue;
    }
    char32_t cp = 0;
    size_t length = 0;
    if (EntityAt(s, i, cp, length)) {
      std::string bytes;
      pc::AppendUtf8(bytes, cp);
      // The decoded character is not looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
      i += length;
      put(bytes);
      continue;
    }
    ++i;
    put(s.substr(at, 1));
  }
  return out;
}

bool LooksLikeHtml(std::string_view data) {
  // This test comes first because a published story may well have lines beginning with "::" in its
  // passages, which the next test would take for Twee.
  if (FindTag(data, "<tw-storydata", 0) != std::string_view::npos) return true;
  // A Twee file may begin with a comment; an HTML document begins with its doctype or root.
  if (data.substr(0, 2) == "::" || data.find("\n::") != std::string_view::npos) return false;
  size_t i = 0;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < data.size() && std::strchr(" \t\r\n", data[i]) != nullptr) ++i;
  // The slices are exactly as long as the words sought, so FindNoCase can only return 0 or npos,
  // which makes this a comparison without regard to case.
  return FindNoCase(data.substr(i, 9), "<!doctype", 0) == 0 ||
         FindNoCase(data.substr(i, 5), "<html", 0) == 0;
}

bool ReadStory(Story& story, const InputText& file, std::vector<Report>& reports) {
  return LooksLikeHtml(file.data) ? ReadHtml(story, file, reports) : ReadTwee(story, file, reports);
}

// Goes through the file line by line with one passage pending. A header line closes the pending
// passage and opens the next; other lines are added to the pending text along with their file
// offsets. The result is true for any input, and what goes wrong is told in the reports.
bool ReadTwee(Story& story, const InputText& file, std::vector<Report>& reports) {
  const std::string_view data = file.data;
  // With the byte order mark skipped, a header on the first line is still seen to begin with "::".
  size_t pos = data.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  Passage pending;
  int pending_lines = 0;
  bool have = false;
  bool text_before = false;
  size_t text_before_at = 0;
  // Closes the pending passage. StoryTitle and StoryData are turned into fields of the story and
  // do not become passages, and a passage without a name is dropped.
  auto finish = [&]() {
    if (!have) return;
    TrimTrailingBlankLines(pending);
    if (pending.name == "StoryTitle") {
      story.title = pending.text;
      while (!story.title.empty() && story.title.back() == '\n') story.title.pop_back();
      const size_t nl = story.title.find('\n');
      if (nl != std::string::npos) story.title.resize(nl);
    } else if (pending.name == "StoryData") {
      TakeStoryData(story, file, pending, reports);
    } else if (!pending.name.empty()) {
      AddPassage(story, std::move(pending), reports);
    }
    // The passage may have been moved from, and its text and offsets must not run on into the next
    // one.
    pending = Passage();
    pending_lines = 0;
    have = false;
  };
  // pos may equal data.size() after a final newline; the last, empty line is then handled and the
  // break at the end of the loop stops it.
  while (pos <= data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    size_t line_end = end;
    // The '\r' of a CR LF is left out of the line, but `end` still marks the '\n' so that the next
    // line starts in the right place.
    if (line_end > pos && data[line_end - 1] == '\r') --line_end;
    const std::string_view line = data.substr(pos, line_end - pos);
    if (line.substr(0, 2) == "::") {
      finish();
      const Header h = ParseHeader(line.substr(2));
      pending.file = &file;
      pending.header = pos;
      pending.name = h.name;
      pending.tags = h.tags;
      have = true;
      // `have` stays true without a name, so the lines that follow are gathered here and dropped
      // by finish(), not taken for text outside a passage.
      if (h.name.empty()) {
        Add(reports, Report::kWarning, file, pos,
            "a passage header without a passage name: the passage is left out", "bad-header");
      }
      if (h.tags_open) {
        Add(reports, Report::kWarning, file, pos + line.size(),
            "the tag block of this header has no closing ']': its tags are read to the end of "
            "the line",
            "bad-header");
      }
      if (h.meta_at != std::string_view::npos) {
        // h.meta_at counts from after the "::". With the header at 100 and ":: A {", it is 3, and
        // the '{' is at 100 + 2 + 3 = 105.
        const size_t meta = pos + 2 + h.meta_at;
        // With `meta` as the base, error_at is already an offset in the file. The metadata is only
        // checked; its members are not used.
        Json json(data.substr(meta, line_end - meta), meta);
        std::map<std::string, std::string> ignored;
        if (!json.Object(ignored)) {
          Add(reports, Report::kWarning, file, json.error_at(),
              "the passage metadata is not valid JSON (" + json.error() + "); it is ignored",
              "bad-metadata");
        }
      }
      if (h.junk_at != std::string_view::npos) {
        Add(reports, Report::kWarning, file, pos + 2 + h.junk_at,
            "text after the tag block of a passage header is ignored", "bad-header");
      }
    } else if (have) {
      size_t from = pos;
      std::string_view content = line;
      // Twine's Twee export escapes a content line that begins with "::" as "\::".
      if (content.substr(0, 3) == "\\::") {
        content.remove_prefix(1);
        // The offsets have to skip the dropped backslash as well, or every position on this line
        // would be one too low.
        ++from;
      }
      // Newlines go between lines, so the first line gets none. Lines are counted because an empty
      // text does not tell whether a line has been read: an empty first line followed by "x" must
      // give "\nx".
      if (pending_lines++ > 0) {
        pending.text += '\n';
        // pos - 1 is the '\n' that ended the line before.
        pending.where.push_back(static_cast<uint32_t>(pos - 1));
      }
      pending.text += content;
      for (size_t k = 0; k < content.size(); ++k) {
        pending.where.push_back(static_cast<uint32_t>(from + k));
      }
    } else if (line.find_first_not_of(" \t") != std::string_view::npos && !text_before) {
      // Only the first such line is remembered, so the file gets a single note however much text
      // comes before the first header.
      text_before = true;
      text_before_at = pos;
    }
    if (end == data.size()) break;
    pos = end + 1;
  }
  // No header follows the last passage, so it has to be closed here.
  finish();
  if (text_before) {
    Add(reports, Report::kNote, file, text_before_at,
        "text before the first passage header is not part of the story", "outside-passage");
  }
  return true;
}

namespace {

// A story published by Twine 1: <div tiddler="NAME" tags="..."> elements in the store area,
// their text HTML-escaped with \n for a line break, \t for a tab and \\ for a backslash.
// Its story formats (Sugarcane, Jonah) have the macros SugarCube took over.
bool ReadTwine1(Story& story, const InputText& file, size_t store, std::vector<Report>& reports) {
  const std::string_view data = file.data;
  Add(reports, Report::kNote, file, 0,
      "a story published by Twine 1: its text is read as SugarCube's, which took its markup over",
      "twine1");
  story.format_name = "SugarCube";
  // Starts at the id attribute of the store area, which is past the "<div" of that element, so the
  // search begins with the elements inside it.
  for (size_t pos = store;;) {
    const size_t p = FindTag(data, "<div", pos);
    if (p == std::string_view::npos) break;
    const size_t p_end = data.find('>', p);
    if (p_end == std::string_view::npos) break;
    const std::string_view tag = data.substr(p, p_end + 1 - p);
    pos = p_end + 1;
    Passage passage;
    // pos is already past this tag, so a div that is not a passage is skipped while the divs
    // inside it are still visited.
    if (!Attribute(tag, "tiddler", passage.name)) continue;
    size_t close = FindNoCase(data, "</div", p_end);
    // Without an end tag the passage takes the rest of the file.
    if (close == std::string_view::npos) close = data.size();
    passage.file = &file;
    passage.header = p;
    std::string tags;
    if (Attribute(tag, "tags", tags)) {
      for (size_t k = 0; k < tags.size();) {
        // find gives npos after the last blank, and min turns that into the end of the string. In
        // "a  b" the second blank gives e == k, so no empty tag is stored.
        const size_t e = std::min(tags.find(' ', k), tags.size());
        if (e > k) passage.tags.push_back(tags.substr(k, e - k));
        k = e + 1;
      }
    }
    // Offsets of the text after the HTML references are decoded but before the backslash escapes
    // are; the loop below carries them over to passage.where.
    std::vector<uint32_t> where;
    const std::string text =
        DecodeEntities(data.substr(p_end + 1, close - p_end - 1), &where, p_end + 1);
    // The escapes are read in one pass from the left, so two backslashes and an 'n' give a
    // backslash and an 'n', not a line break. A backslash before any other character is kept.
    for (size_t k = 0; k < text.size(); ++k) {
      char c = text[k];
      if (c == '\\' && k + 1 < text.size()) {
        const char n = text[k + 1];
        if (n == 'n' || n == 't' || n == '\\') {
          c = n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
          ++k;
        }
      }
      passage.text += c;
      // For an escape k has moved to its second character, so the one resulting byte gets the
      // offset of that character.
      passage.where.push_back(where[k]);
    }
    TrimTrailingBlankLines(passage);
    pos = close;
    if (passage.name == "StoryTitle") {
      story.title = passage.text.substr(0, passage.text.find('\n'));
      continue;
    }
    AddPassage(story, std::move(passage), reports);
  }
  return true;
}

}  // namespace

// Reads the attributes of <tw-storydata>, then each passage up to its end tag, then reports
// scripts and styles. Without that element it tries the Twine 1 layout. The result is false only
// when there is no story or the <tw-storydata> tag does not end; other faults are reported and
// reading keeps what it has.
bool ReadHtml(Story& story, const InputText& file, std::vector<Report>& reports) {
  const std::string_view data = file.data;
  const size_t at = FindTag(data, "<tw-storydata", 0);
  if (at == std::string_view::npos) {
    if (const size_t store = FindNoCase(data, "id=\"storearea\"", 0);
        store != std::string_view::npos) {
      return ReadTwine1(story, file, store, reports);
    } else {
      Add(reports, Report::kError, file, 0,
          "no Twine 2 story in this file (it holds no <tw-storydata> element)", "not-twine2");
    }
    return false;
  }
  const size_t tag_end = data.find('>', at);
  if (tag_end == std::string_view::npos) {
    Add(reports, Report::kError, file, at, "the <tw-storydata> tag does not end", "bad-html");
    return false;
  }
  const std::string_view tag = data.substr(at, tag_end + 1 - at);
  std::string value, startnode;
  // `value` is used again for each attribute, so the story's field is set only when the attribute
  // is there, and otherwise keeps what it had.
  if (Attribute(tag, "name", value)) story.title = value;
  if (Attribute(tag, "format", value)) story.format_name = value;
  if (Attribute(tag, "format-version", value)) story.format_version = value;
  const bool has_start = Attribute(tag, "startnode", startnode);
  // Passages, scripts and styles that begin after `stop` are not part of the story.
  size_t stop = FindNoCase(data, "</tw-storydata", tag_end);
  if (stop == std::string_view::npos) {
    Add(reports, Report::kWarning, file, at, "the <tw-storydata> element has no end tag",
        "bad-html");
    stop = data.size();
  }
  bool start_found = false;
  size_t pos = tag_end + 1;
  for (;;) {
    const size_t p = FindTag(data, "<tw-passagedata", pos);
    if (p == std::string_view::npos || p >= stop) break;
    const size_t p_end = data.find('>', p);
    if (p_end == std::string_view::npos || p_end >= stop) {
      Add(reports, Report::kError, file, p, "a <tw-passagedata> tag does not end", "bad-html");
      break;
    }
    const std::string_view ptag = data.substr(p, p_end + 1 - p);
    size_t close = FindNoCase(data, "</tw-passagedata", p_end);
    // An end tag beyond the story's own does not belong to this passage. The text then runs to
    // `stop`, and the passage is still added.
    if (close == std::string_view::npos || close > stop) {
      Add(reports, Report::kError, file, p, "a <tw-passagedata> element has no end tag",
          "bad-html");
      close = stop;
    }
    Passage passage;
    passage.file = &file;
    passage.header = p;
    std::string pid, tags;
    Attribute(ptag, "name", passage.name);
    Attribute(ptag, "pid", pid);
    if (Attribute(ptag, "tags", tags)) {
      std::string t;
      // The extra blank makes the last tag go through the same branch as the others.
      for (char c : tags + " ") {
        if (c == ' ') {
          if (!t.empty()) passage.tags.push_back(t);
          t.clear();
        } else {
          t += c;
        }
      }
    }
    if (passage.name.empty()) {
      Add(reports, Report::kError, file, p, "a passage without a name", "bad-html");
    }
    passage.text =
        DecodeEntities(data.substr(p_end + 1, close - p_end - 1), &passage.where, p_end + 1);
    TrimTrailingBlankLines(passage);
    // startnode holds a pid while story.start holds a name, so the name is taken when the pid
    // matches. has_start matters because without it a missing startnode would equal the empty pid
    // of a passage that has none. The first match wins, and the name must be copied before the
    // passage is moved below.
    if (has_start && pid == startnode && !start_found) {
      start_found = true;
      story.start = passage.name;
      story.start_file = &file;
      story.start_at = p;
    }
    AddPassage(story, std::move(passage), reports);
    // Continues at the end tag, so the text just read is not searched for passages again.
    pos = close;
  }
  // The story's own JavaScript and CSS.
  for (const char* kind : {"<script", "<style"}) {
    for (size_t s = FindTag(data, kind, tag_end); s != std::string_view::npos && s < stop;
         s = FindTag(data, kind, s + 1)) {
      const size_t s_end = data.find('>', s);
      if (s_end == std::string_view::npos) break;
      // The third character tells the two kinds apart: 'c' in "<script", 't' in "<style".
      const size_t body_end = FindNoCase(data, kind[2] == 'c' ? "</script" : "</style", s_end);
      if (body_end == std::string_view::npos) break;
      const std::string_view body = data.substr(s_end + 1, std::min(body_end, stop) - s_end - 1);
      // An element with nothing but blanks loses nothing when it is left out, so it gets no note.
      if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
      const bool script = kind[2] == 'c';
      Add(reports, Report::kNote, file, s,
          script ? "the story's JavaScript is left out" : "the story's stylesheet is left out",
          script ? "script" : "stylesheet");
    }
  }
  if (has_start && !start_found) {
    Add(reports, Report::kWarning, file, at,
        "the start passage (pid " + startnode +
            ") is not in the file; the story starts at the "
            "first passage",
        "no-start");
    // A story without passages has no first one to take, and front() on an empty vector is
    // undefined, so start is then left as it is.
    if (!story.passages.empty()) story.start = story.passages.front().name;
  }
  return true;
}

}  // namespace yrnc::twine
