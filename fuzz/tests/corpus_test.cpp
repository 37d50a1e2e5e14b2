// Runs every stored input of every fuzz target once: the seeds, and each input that once
// found a fault (kept in the corpus, so that the fault stays fixed). A broken property of a
// target fails the test with the input's name; a crash ends the test as it would the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace yarnfuzz {
int ReaderOneInput(const uint8_t* data, size_t size);
int BookmarkOneInput(const uint8_t* data, size_t size);
int KeysOneInput(const uint8_t* data, size_t size);
int YrncBuildOneInput(const uint8_t* data, size_t size);
int YrncDumpOneInput(const uint8_t* data, size_t size);
int TwineImportOneInput(const uint8_t* data, size_t size);
int LspOneInput(const uint8_t* data, size_t size);
int EpubEditionOneInput(const uint8_t* data, size_t size);
}  // namespace yarnfuzz

namespace {

using Target = int (*)(const uint8_t*, size_t);

void ReplayCorpus(const std::string& name, Target target) {
  const std::filesystem::path dir = std::filesystem::path(YARN_FUZZ_CORPUS) / name;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no stored inputs in " << dir;
  const auto cwd = std::filesystem::current_path();
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    try {
      target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const yarnfuzz::PropertyFailed& failed) {
      ADD_FAILURE() << file.filename() << ": " << failed.what();
    }
  }
  std::filesystem::current_path(cwd);
}

TEST(FuzzCorpus, Reader) {
  ReplayCorpus("reader", yarnfuzz::ReaderOneInput);
}
TEST(FuzzCorpus, Bookmark) {
  ReplayCorpus("bookmark", yarnfuzz::BookmarkOneInput);
}
TEST(FuzzCorpus, Keys) {
  ReplayCorpus("keys", yarnfuzz::KeysOneInput);
}
TEST(FuzzCorpus, YrncBuild) {
  ReplayCorpus("yrnc_build", yarnfuzz::YrncBuildOneInput);
}
TEST(FuzzCorpus, YrncDump) {
  ReplayCorpus("yrnc_dump", yarnfuzz::YrncDumpOneInput);
}
TEST(FuzzCorpus, TwineImport) {
  ReplayCorpus("twine_import", yarnfuzz::TwineImportOneInput);
}
TEST(FuzzCorpus, Lsp) {
  ReplayCorpus("lsp", yarnfuzz::LspOneInput);
}
TEST(FuzzCorpus, EpubEdition) {
  ReplayCorpus("epub_edition", yarnfuzz::EpubEditionOneInput);
}

}  // namespace
