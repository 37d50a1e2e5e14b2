// The fixes of the compiler's findings that are text edits, as code actions of the language
// server: the did-you-mean label or directive, the choice line written as it should be, the
// replacements of characters that code page 437 lacks, the jump that ends a page that runs on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"
#include "yrnc/lsp/text.h"

namespace yrnc::lsp {

struct TextEdit {
  size_t from, to;  // bytes of the document
  std::string text;
};

struct CodeFix {
  std::string title;
  std::vector<TextEdit> edits;
};

// The fixes of finding `f` of `text` (whose lines are `lines`); none when its fix is no edit.
std::vector<CodeFix> FixesOf(const storykit::Finding& f, std::string_view text,
                             const TextLines& lines);

}  // namespace yrnc::lsp
