// A whole reader in-process for tests: a headless console, a fresh temporary folder as the
// current directory, story files written into it, and the reader's context.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "storykit/builder.h"

namespace yarnspin::testing {

// Makes a temporary folder the current directory for its lifetime.
class TempFolder {
 public:
  TempFolder() : old_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "yarnspin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  void WriteFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
};

// A headless console that notes what the reader awaits at every key it reads (set `reader`).
class WaitLog : public pc::HeadlessConsole {
 public:
  Reader* reader = nullptr;
  std::vector<Wait> waits;

 protected:
  int DoReadKey() override {
    waits.push_back(reader->engine.Await);
    return HeadlessConsole::DoReadKey();
  }
};

// A reader on a headless console in a temporary folder.
struct ReaderFixture {
  explicit ReaderFixture(pc::HeadlessConsole::Options options = {})
      : pc(options), reader(std::make_unique<Reader>(pc)) {}

  // Writes a story file into the folder.
  void AddStory(const std::string& file_name, const storykit::StoryBuilder& story) {
    folder.WriteFile(file_name, story.BuildString());
  }
  // Writes the story and opens it as the reader's story file, as the chooser would, and
  // starts a fresh reading at the start of its text (not counted, no bookmark offered).
  void OpenStory(const std::string& file_name, const storykit::StoryBuilder& story) {
    AddStory(file_name, story);
    OpenExisting(file_name);
  }
  void OpenExisting(const std::string& file_name) {
    if (OpenStoryFile(*reader, file_name) != 0) std::abort();
    ResetReading(*reader);
  }

  // Reads the story file `file_name` of the folder as a reader does and leaves a bookmark:
  // opens it (counted, a bookmark beside it offered: `keys` must answer the offer), takes
  // `keys`, leaves with End and saves the place (Y). False when the story does not open.
  bool ReadAndSave(const std::string& file_name, std::string_view keys) {
    Reader& s = *reader;
    if (OpenStoryFile(s, file_name) != 0) return false;
    InitConsole(s);
    BeginReading(s);
    pc.PushKeys(keys);
    LeaveAndSave();
    s.engine.StoryFile.Close();
    return true;
  }
  // Leaves the story being read with End, after the keys pushed already (the pages they turn
  // to composed and waited on in turn), and saves the place (Y). The keys left unread when the
  // story was left, before the Y.
  size_t LeaveAndSave() {
    Reader& s = *reader;
    pc.PushExtended(pc::key::kEnd);
    do {
      ComposePage(s);
      AwaitChoice(s);
    } while (!s.control.LeaveStory);
    const size_t left = pc.KeysLeft();
    pc.PushKeys("y");
    SavePlace(s);
    return left;
  }

  Reader& r() { return *reader; }

  TempFolder folder;
  pc::HeadlessConsole pc;
  std::unique_ptr<Reader> reader;
};

}  // namespace yarnspin::testing
