/*
 * Reads JSON text into Json values and writes them back. ParseJson makes one Parser, whose Run
 * reads blanks, one value and blanks again; Value picks a reader by the first byte, and the object
 * and array readers call Value for what they hold. They share the cursor at_, which moves forward
 * over the text, and a false from Fail travels up the calls unchanged, so that Run can report
 * where the reading stopped. Writing is a like recursion: DumpTo appends a value and the values in
 * it to one string.
 */
#include "yrnc/lsp/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/cp437.h"
#include "storykit/syntax.h"

namespace yrnc::lsp {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  char32_t cp;
  return pc::DecodeUtf8(s, i, cp);
}

// Reads by recursive descent. A reader of a value starts with at_ on its first byte and, when it
// succeeds, leaves at_ on the byte right after it; the blanks around a value are the caller's to
// skip. The text is a view, so it must outlive the Parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // On failure `out` may hold part of a value. For "[1 2]" it is an array with the item 1, and the
  // error ends in "(at byte 3)", where a ',' or ']' was looked for.
  bool Run(Json& out, std::string& error) {
    Blanks();
    if (!Value(out, 0)) {
      error = error_ + " (at byte " + std::to_string(at_) + ")";
      return false;
    }
    Blanks();
    if (at_ != s_.size()) {
      error = "text after the JSON value (at byte " + std::to_string(at_) + ")";
      return false;
    }
    return true;
  }

 private:
  bool Fail(const char* what) {
    error_ = what;
    return false;
  }
  void Blanks() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Word(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return Fail("not a JSON value");
    at_ += word.size();
    return true;
  }

  bool Value(Json& out, int depth) {
    if (at_ >= s_.size()) return Fail("the text ends where a value should be");
    switch (s_[at_]) {
      case '{':
        return ObjectValue(out, depth);
      case '[':
        return ArrayValue(out, depth);
      case '"': {
        std::string s;
        if (!StringValue(s)) return false;
        out = Json(std::move(s));
        return true;
      }
      case 't':
        out = Json(true);
        return Word("true");
      case 'f':
        out = Json(false);
        return Word("false");
      case 'n':
        out = Json();
        return Word("null");
      default:
        return NumberValue(out);
    }
  }

  bool ObjectValue(Json& out, int depth) {
    // The outermost container has depth 0, so 128 nested ones are read and the 129th fails.
    if (depth >= Json::kMaxDepth) return Fail("nested too deeply");
    ++at_;
    out = Json::Object();
    Blanks();
    // The empty object is settled before the loop, since the loop wants a name. After a ',' a '}'
    // is therefore refused as a missing name.
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      Blanks();
      if (at_ >= s_.size() || s_[at_] != '"') return Fail("a member's name must be a string");
      std::string name;
      if (!StringValue(name)) return false;
      Blanks();
      if (at_ >= s_.size() || s_[at_] != ':') return Fail("':' must follow a member's name");
      ++at_;
      Blanks();
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.Set(std::move(name), std::move(value));
      Blanks();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == '}') {
        ++at_;
        return true;
      }
      return Fail("',' or '}' must follow a member");
    }
  }

  bool ArrayValue(Json& out, int depth) {
    if (depth >= Json::kMaxDepth) return Fail("nested too deeply");
    ++at_;
    out = Json::Array();
    Blanks();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      Blanks();
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.Push(std::move(value));
      Blanks();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == ']') {
        ++at_;
        return true;
      }
      return Fail("',' or ']' must follow an item");
    }
  }

  // Takes four digits, the highest first: "00e9" gives 0, 0, 14 and then 14 * 16 + 9 = 233. The
  // length is checked before the loop, so at_ cannot run past the end.
  bool Hex4(uint32_t& v) {
    if (at_ + 4 > s_.size()) return Fail("a \\u escape needs four hex digits");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = storykit::spin::HexValue(s_[at_++]);
      if (d < 0) return Fail("a \\u escape needs four hex digits");
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  bool StringValue(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      // A run of plain characters at once.
      size_t run = at_;
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' &&
             static_cast<uint8_t>(s_[run]) >= 0x20 && static_cast<uint8_t>(s_[run]) < 0x80) {
        ++run;
      }
      out.append(s_.data() + at_, run - at_);
      at_ = run;
      if (at_ >= s_.size()) return Fail("a string without its closing quote");
      const auto c = static_cast<uint8_t>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return Fail("a control character in a string (write it as an escape)");
      if (c >= 0x80) {
        const size_t n = Utf8Length(s_, at_);
        if (n == 0) return Fail("a string that is not UTF-8");
        out.append(s_.data() + at_, n);
        at_ += n;
        continue;
      }
      // A backslash.
      if (++at_ >= s_.size()) return Fail("a string without its closing quote");
      const char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          // A pair starts with its high half, so a low half met first has no partner. The high
          // half must be followed at once by a second escape that holds the low one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("a \\u escape of a lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (s_.substr(at_, 2) != "\\u") return Fail("a high surrogate without its low half");
            at_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without its low half");
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          pc::AppendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return Fail("an unknown escape in a string");
      }
    }
  }

  // The grammar is checked by hand before from_chars converts the span, because from_chars alone
  // would take forms that JSON does not have, such as "inf", "nan" or "01".
  bool NumberValue(Json& out) {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') return Fail("not a JSON value");
    if (s_[at_] == '0') {
      ++at_;
      if (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
        return Fail("a number with a leading zero");
      }
    } else {
      digits();
    }
    // A '.' or an exponent makes the number a double even where its value is whole: "1.0" and
    // "1e3" are no integers to IsInteger.
    bool whole = true;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      whole = false;
      if (digits() == 0) return Fail("a number needs digits after its '.'");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      whole = false;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (digits() == 0) return Fail("a number needs digits in its exponent");
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + at_;
    if (whole) {
      int64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      // A whole number beyond 64 bits, such as 9223372036854775808, fails here and is read again
      // as a double below, with the precision that a double has.
      if (r.ec == std::errc() && r.ptr == last) {
        out = Json(v);
        return true;
      }
    }
    double d = 0;
    const auto r = std::from_chars(first, last, d);
    // Out of range: the value is too large for a double (a tiny one reads as 0).
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(d)) {
      return Fail("a number too large");
    }
    if (r.ec != std::errc() || r.ptr != last) return Fail("not a JSON number");
    out = Json(d);
    return true;
  }

  std::string_view s_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

// One null value that lives as long as the program, so a reference to it can stand for a missing
// member. Chains such as params["a"]["b"].String() thus end in an empty string, not in a null
// pointer.
const Json& Json::Empty() {
  static const Json empty;
  return empty;
}

const Json* Json::Find(std::string_view name) const {
  if (type_ != Type::kObject) return nullptr;
  // `k-- > 0` tests before it lowers k, so the unsigned index does not wrap inside the loop; an
  // empty object skips it. The pointer returned can go stale when Set makes members_ grow.
  for (size_t k = members_.size(); k-- > 0;) {
    if (members_[k].first == name) return &members_[k].second;
  }
  return nullptr;
}

// Appends without looking for an older member of that name; Find's search from the end makes the
// newer one count, while DumpTo writes both. Just a null changes its type. `value` comes by value,
// so a member of this same object can be passed.
Json& Json::Set(std::string name, Json value) {
  if (type_ == Type::kNull) type_ = Type::kObject;
  members_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  if (type_ == Type::kNull) type_ = Type::kArray;
  items_.push_back(std::move(value));
  return *this;
}

bool operator==(const Json& a, const Json& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Json::Type::kNull:
      return true;
    case Json::Type::kBool:
      return a.bool_ == b.bool_;
    case Json::Type::kNumber:
      // Two integers are compared as such, because doubles cannot tell 9007199254740993 from
      // 9007199254740992; with a double on either side 1 equals 1.0. Members are compared in
      // order, so {"a":1,"b":2} differs from {"b":2,"a":1}.
      return a.integral_ && b.integral_ ? a.int_ == b.int_ : a.number_ == b.number_;
    case Json::Type::kString:
      return a.string_ == b.string_;
    case Json::Type::kArray:
      return a.items_ == b.items_;
    case Json::Type::kObject:
      return a.members_ == b.members_;
  }
  return false;
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size()) {
      const auto c = static_cast<uint8_t>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const auto c = static_cast<uint8_t>(s[i]);
    if (c >= 0x80) {
      const size_t n = Utf8Length(s, i);
      if (n == 0) {
        // One bad byte is passed over, not a whole sequence, so that good text right after it is
        // kept: after a lone 0xC3 before '(' the '(' still comes through.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.data() + i, n);
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static const char* const kHex = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  out += '"';
}

void Json::DumpTo(std::string& out) const {
  switch (type_) {
    case Type::kNull:
      out += "null";
      return;
    case Type::kBool:
      out += bool_ ? "true" : "false";
      return;
    case Type::kNumber: {
      char buf[32];
      const auto r = integral_                ? std::to_chars(buf, buf + sizeof buf, int_)
                     : std::isfinite(number_) ? std::to_chars(buf, buf + sizeof buf, number_)
                                              : std::to_chars_result{buf, std::errc()};
      if (r.ptr == buf) {
        out += "null";  // JSON has no infinity and no NaN
      } else {
        out.append(buf, r.ptr);
      }
      return;
    }
    case Type::kString:
      AppendJsonString(out, string_);
      return;
    case Type::kArray:
      out += '[';
      for (size_t k = 0; k < items_.size(); ++k) {
        if (k > 0) out += ',';
        items_[k].DumpTo(out);
      }
      out += ']';
      return;
    case Type::kObject:
      out += '{';
      for (size_t k = 0; k < members_.size(); ++k) {
        if (k > 0) out += ',';
        AppendJsonString(out, members_[k].first);
        out += ':';
        members_[k].second.DumpTo(out);
      }
      out += '}';
      return;
  }
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

bool ParseJson(std::string_view text, Json& out, std::string& error) {
  return Parser(text).Run(out, error);
}

}  // namespace yrnc::lsp
