// The web reader's page, for `yrnc export --html`: one HTML file that holds the reader
// compiled to WebAssembly, with the place for the stories marked by kStoriesMark. Empty when
// this build had no emscripten.
#pragma once

#include <string_view>

namespace yarnspin {

inline constexpr std::string_view kStoriesMark = "@STORIES@";
std::string_view WebPageTemplate();

}  // namespace yarnspin
