// Running the real reader engine on the headless console for walk and play: the story in a
// temporary file, a console whose keys come from a callback when the reader waits (what it
// waits for is the reader's own Reader::engine.Await), and the page it shows as blocks of
// text.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"
#include "reader/context.h"

namespace yrnc {

// The story bytes in a temporary file that has no name in the temporary folder while it is
// read (Path() names it through the open descriptor), or, where that cannot be done, a named
// file removed again by the destructor.
class TempStory {
 public:
  explicit TempStory(std::string_view bytes);
  ~TempStory();
  TempStory(const TempStory&) = delete;
  TempStory& operator=(const TempStory&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  std::string path_, error_;
  int fd_ = -1;
  bool named_ = false;
};

// A headless console that asks `next_key` for a key whenever the reader reads one and no
// half of an extended key is pending. `next_key` returns a key in PC form: an ordinary
// byte, or 0x100 | code for an extended key.
class CallbackConsole : public pc::HeadlessConsole {
 public:
  std::function<int()> next_key;
  constexpr static int Extended(int code) { return 0x100 | code; }

 protected:
  int DoReadKey() override;
  bool DoKeyPressed() override { return !pending_.empty(); }

 private:
  std::deque<int> pending_;
};

// A block of the page the reader shows (Reader::engine.Page): a paragraph, a choice, a
// centred line or a rule with the lines it wraps onto, joined as the story wrote it; or an
// empty line. Command lines are left out.
struct PageBlock {
  yarnspin::LineKind kind;
  std::string text;  // code page 437
  int line = 0;      // the page line it begins on
  int row = 0;       // the screen row of that line, 0 when it is not on the screen
  char letter = 0;   // a choice that the reader offers now: its key
};
std::vector<PageBlock> PageBlocks(const yarnspin::Reader& r);

// Opens the story file at `path` and starts a fresh reading at the start of its text, as
// the reader does without a bookmark (the header is not written: the read count stays as
// it is). `story_name` is the story's own file name, which the temporary path lacks.
void StartReading(yarnspin::Reader& r, const std::string& path, std::string_view story_name);
// The same for the story bytes themselves, read from memory (they must stay as they are
// while the reader reads them).
void StartReadingBytes(yarnspin::Reader& r, std::string_view story, std::string_view story_name);

}  // namespace yrnc
