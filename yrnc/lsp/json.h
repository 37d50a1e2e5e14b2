// JSON for the language server: a value, a strict reader and a compact writer.
//
// The reader takes exactly the JSON of RFC 8259 and nothing more: no comments, no trailing
// commas, no single quotes, no leading zeros, no NaN; strings must be well-formed UTF-8, and
// a \u escape must not leave half of a surrogate pair. Nesting is limited (kMaxDepth), so
// that no input can exhaust the stack. Numbers keep their exact integer value where they are
// whole and fit in 64 bits. An object keeps its members in the order written; of two with the
// same name, Find gives the last (as JavaScript does).
//
// The writer writes UTF-8 with the escapes JSON needs; a byte that is not part of well-formed
// UTF-8 is written as U+FFFD, so that what it writes is always JSON a client can read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yrnc::lsp {

class Json {
 public:
  enum class Type : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Json>;
  static constexpr int kMaxDepth = 128;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Type::kBool), bool_(b) {}
  Json(int v) : Json(static_cast<int64_t>(v)) {}
  Json(int64_t v)
      : type_(Type::kNumber), integral_(true), int_(v), number_(static_cast<double>(v)) {}
  Json(size_t v) : Json(static_cast<int64_t>(v)) {}
  Json(double v) : type_(Type::kNumber), number_(v) {}
  Json(const char* s) : type_(Type::kString), string_(s) {}
  Json(std::string s) : type_(Type::kString), string_(std::move(s)) {}
  Json(std::string_view s) : type_(Type::kString), string_(s) {}
  static Json Array() { return Json(Type::kArray); }
  static Json Object() { return Json(Type::kObject); }

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsBool() const { return type_ == Type::kBool; }
  bool IsNumber() const { return type_ == Type::kNumber; }
  // A number with an exact integer value that fits in 64 bits.
  bool IsInteger() const { return type_ == Type::kNumber && integral_; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsObject() const { return type_ == Type::kObject; }

  // The values; a value of another type gives false, 0, "" or nothing.
  bool Bool() const { return type_ == Type::kBool && bool_; }
  double Number() const { return type_ == Type::kNumber ? number_ : 0; }
  int64_t Integer() const { return IsInteger() ? int_ : 0; }
  const std::string& String() const { return type_ == Type::kString ? string_ : Empty().string_; }
  std::string& MutableString() { return string_; }
  const std::vector<Json>& Items() const { return items_; }
  const std::vector<Member>& Members() const { return members_; }

  // An object's member, or nullptr (also for a value that is no object).
  const Json* Find(std::string_view name) const;
  // The member, or a null value.
  const Json& operator[](std::string_view name) const {
    const Json* j = Find(name);
    return j ? *j : Empty();
  }
  // Adds a member to an object (a null value becomes an object first); returns *this.
  Json& Set(std::string name, Json value);
  // Adds an item to an array (a null value becomes an array first).
  Json& Push(Json value);

  // Compact JSON text.
  std::string Dump() const;
  void DumpTo(std::string& out) const;

  friend bool operator==(const Json& a, const Json& b);

 private:
  explicit Json(Type t) : type_(t) {}
  static const Json& Empty();

  Type type_ = Type::kNull;
  bool bool_ = false;
  bool integral_ = false;
  int64_t int_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<Member> members_;
};

// Reads one JSON text: the whole of `text`, blanks around the value allowed. On a fault,
// returns false and says in `error` what is wrong and at which byte.
bool ParseJson(std::string_view text, Json& out, std::string& error);

// A string as JSON text, quotes included, appended to `out`.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace yrnc::lsp
