// A length-prefixed text with a fixed maximum of N single-byte (code page 437) characters.
// Assigning or appending beyond N keeps the first N characters. Nothing is allocated.
// Indexing is from 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace yarnspin {

template <int N>
class BoundedString {
  static_assert(N > 0 && N <= 255);

 public:
  static constexpr int kMax = N;

  constexpr BoundedString() = default;
  BoundedString(std::string_view text) { Assign(text); }  // NOLINT: cut on purpose
  BoundedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  template <int M>
  BoundedString(const BoundedString<M>& other) {  // NOLINT
    Assign(other.View());
  }

  void Assign(std::string_view text) {
    length_ = static_cast<uint8_t>(text.size() < static_cast<size_t>(N) ? text.size() : N);
    if (length_ > 0) std::memmove(data_, text.data(), length_);
  }
  void Clear() { length_ = 0; }
  // Appends one character; a character beyond N is dropped.
  void Append(char ch) {
    if (length_ < N) data_[length_++] = ch;
  }
  void Append(std::string_view text) {
    const size_t room = static_cast<size_t>(N - length_);
    const size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memmove(data_ + length_, text.data(), n);
    length_ = static_cast<uint8_t>(length_ + n);
  }
  // Sets the stored length (at most N) without touching the characters.
  void SetLength(int length) {
    length_ = static_cast<uint8_t>(length < 0 ? 0 : (length > N ? N : length));
  }
  // Removes the last character, if any.
  void PopBack() {
    if (length_ > 0) --length_;
  }

  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  char& operator[](int i) { return data_[i]; }
  char operator[](int i) const { return data_[i]; }
  uint8_t Byte(int i) const { return static_cast<uint8_t>(data_[i]); }
  std::string_view View() const { return std::string_view(data_, length_); }
  operator std::string_view() const { return View(); }  // NOLINT

  friend bool operator==(const BoundedString& a, std::string_view b) { return a.View() == b; }

 private:
  uint8_t length_ = 0;
  char data_[N] = {};
};

}  // namespace yarnspin
