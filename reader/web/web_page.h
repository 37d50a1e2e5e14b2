// The web reader's page, for `yrnc export --html`: one HTML file that holds the reader
// compiled to WebAssembly, with the place for the stories marked by kStoriesMark. Empty when
// this build had no emscripten.
#pragma once

#include <string_view>

namespace yarnspin {

inline constexpr std::string_view kStoriesMark = "@STORIES@";
std::string_view WebPageTemplate();
// The same page with a module that shows its state to the web page's tests and benchmarks
// (platform/web/page/test_hooks.js); linked only into their tools.
std::string_view WebTestPageTemplate();

}  // namespace yarnspin
