// yrnc export --html with the tests' copy of the page (reader/web/web_page.h), which lets the
// web page's tests and benchmarks see the page's state:
//   web_test_export OUT.html STORY.YRN...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "reader/web/web_page.h"
#include "yrnc/export.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: web_test_export OUT.html STORY.YRN...\n", stderr);
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> stories;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "web_test_export: %s cannot be read\n", argv[i]);
      return 1;
    }
    const std::string path = argv[i];
    stories.emplace_back(path.substr(path.rfind('/') + 1),
                         std::string(std::istreambuf_iterator<char>(in), {}));
  }
  const std::string page = yrnc::MakeStoryPage(yarnspin::WebTestPageTemplate(), stories);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << page;
  return out.flush() ? 0 : 1;
}
