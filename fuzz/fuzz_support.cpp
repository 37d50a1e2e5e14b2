#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace yarnfuzz {

namespace {

std::filesystem::path scratch;

void RemoveScratch() {
  std::error_code ec;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
}

}  // namespace

void Fail(const std::string& what) {
#ifdef YARN_FUZZ_REPLAY
  throw PropertyFailed(what);
#else
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
#endif
}

bool ShowScreens() {
  static const bool show = std::getenv("YARN_FUZZ_SHOW") != nullptr;
  return show;
}

void EnterEmptyScratchFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (scratch.empty()) {
    // TMPDIR when it is set (run.sh points it at a folder of its own), else a memory-backed
    // folder when there is one: the reader's files are written for every input.
    const char* tmpdir = std::getenv("TMPDIR");
    fs::path base = tmpdir != nullptr && *tmpdir != 0 ? fs::path(tmpdir)
                    : fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    std::string pattern = (base / "yarn-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a scratch folder");
    scratch = pattern;
    std::atexit(RemoveScratch);
  }
  fs::current_path(scratch, ec);
  if (ec) Fail("cannot enter the scratch folder");
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch, ec)) {
    // A file the reader made read-only still goes: the folder is ours.
    fs::remove_all(entry.path(), ec);
  }
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + name + " in the scratch folder");
}

bool ReadFile(const std::string& name, std::string& out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace yarnfuzz
