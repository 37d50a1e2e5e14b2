#include "storykit/header.h"

#include <algorithm>

#include "storykit/syntax.h"

namespace storykit {

namespace {

bool IsTitleByte(unsigned char b) {
  return b >= 0x20 && b != 0x7F && b != 0xFF;
}

}  // namespace

bool IsLanguageTag(std::string_view tag) {
  size_t i = 0;
  while (i < tag.size() && spin::IsAlpha(tag[i])) ++i;
  if (i < 2 || i > 8) return false;
  while (i < tag.size()) {
    if (tag[i] != '-') return false;
    const size_t from = ++i;
    while (i < tag.size() && (spin::IsAlpha(tag[i]) || spin::IsDigit(tag[i]))) ++i;
    if (i == from || i - from > 8) return false;
  }
  return true;
}

HeaderTexts ReadHeaderTexts(std::string_view header) {
  HeaderTexts texts;
  if (header.size() < 256) return texts;
  header = header.substr(kHeaderTextsAt, kHeaderTextsRoom);
  size_t end = std::min(header.find('\0'), header.size());
  std::string_view title = header.substr(0, end);
  if (!std::all_of(title.begin(), title.end(),
                   [](char c) { return IsTitleByte(static_cast<unsigned char>(c)); })) {
    return texts;
  }
  texts.title = title;
  std::string_view rest = header.substr(std::min(end + 1, header.size()));
  const size_t tag_end = std::min(rest.find('\0'), rest.size());
  const std::string_view tag = rest.substr(0, tag_end);
  if (IsLanguageTag(tag)) {
    texts.language = tag;
    rest.remove_prefix(tag_end);
  }
  texts.only = rest.find_first_not_of('\0') == std::string_view::npos;
  return texts;
}

bool WriteHeaderTexts(std::span<char, 256> header, std::string_view title,
                      std::string_view language) {
  const size_t size = title.size() + (language.empty() ? 0 : 1 + language.size());
  if (size > kHeaderTextsRoom) return false;
  char* at = header.data() + kHeaderTextsAt;
  std::fill(at, header.data() + header.size(), '\0');
  std::copy(title.begin(), title.end(), at);
  if (!language.empty()) std::copy(language.begin(), language.end(), at + title.size() + 1);
  return true;
}

}  // namespace storykit
