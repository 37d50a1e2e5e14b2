// make_web_page: the build's host program that puts the web reader into its page (see
// page_assembly.h).
//   make_web_page PAGE_DIR READER_JS OUT_HTML OUT_CPP FUNCTION ENTRY...
// PAGE_DIR holds page.html, page.css, unifont-cp437.hex and the page's modules (*.js);
// ENTRY names the modules the page runs, in order.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reader/web/page_assembly.h"

namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error(path.string() + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fputs("usage: make_web_page PAGE_DIR READER_JS OUT_HTML OUT_CPP FUNCTION ENTRY...\n",
               stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::vector<webpage::Module> modules;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
      if (file.path().extension() == ".js") {
        modules.push_back({file.path().filename().string(), Read(file.path())});
      }
    }
    const std::vector<std::string> entries(argv + 6, argv + argc);
    webpage::PageParts parts;
    parts.html = Read(dir / "page.html");
    parts.style = Read(dir / "page.css");
    parts.font = Read(dir / "unifont-cp437.hex");
    parts.script = webpage::BundleModules(modules, entries);
    parts.reader = Read(argv[2]);
    const std::string page = webpage::AssemblePage(parts);
    Write(argv[3], page);
    Write(argv[4], webpage::PageAsCpp(page, argv[5]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_web_page: %s\n", e.what());
    return 1;
  }
  return 0;
}
