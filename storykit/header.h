// The texts yrnc keeps in a story file's header, where the reader never looks: the title
// (`@title`) from byte 17 on, and after the title's NUL the story's language (`@language`),
// a language tag such as "en" or "pt-BR", ended by a NUL or the record's end. The reader
// rewrites these bytes unchanged; yrnc's exports read them (the web page's title and
// language, the book's).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace storykit {

constexpr size_t kHeaderTextsAt = 17;
constexpr size_t kHeaderTextsRoom = 256 - kHeaderTextsAt;  // 239 bytes

struct HeaderTexts {
  std::string title;     // code page 437; empty when the header holds none
  std::string language;  // a language tag, or empty
  // Bytes 17 on hold these and nothing else (zeros after them), so that `@title` and
  // `@language` give the header back whole.
  bool only = false;
};

// The texts of a header of 256 bytes (fewer: nothing).
HeaderTexts ReadHeaderTexts(std::string_view header);

// A tag of letters, digits and '-' as BCP 47 shapes them: 2 to 8 letters, then subtags of 1
// to 8 letters or digits after each '-' ("en", "de-CH", "pt-BR", "sr-Latn").
bool IsLanguageTag(std::string_view tag);

// Writes the title (code page 437, no NUL in it) and the language (empty for none) from byte
// 17 on and zeros after them. False, and nothing written, when they do not fit in the 239
// bytes (the title's NUL counts only when a language follows it).
bool WriteHeaderTexts(std::span<char, 256> header, std::string_view title,
                      std::string_view language);

}  // namespace storykit
