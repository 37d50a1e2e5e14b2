/*
 * Lets a program drive the reader engine in place of a person at a keyboard. TempStory gives the
 * story bytes a path that the engine can open, CallbackConsole turns each key asked of `next_key`
 * into the bytes the reader expects, and PageBlocks reads the current page back as joined text.
 * One of the two start functions must run before a page is composed.
 */
#include "yrnc/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"

namespace yrnc {

TempStory::TempStory(std::string_view bytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/yrnc-XXXXXX";
  // mkstemp replaces the X characters in `path` itself, so from here on it holds the real name.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    error_ = path + ": " + std::strerror(errno);
    return;
  }
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return;
    }
    // A write may take only part of the bytes; the loop goes on from `put`.
    put += static_cast<size_t>(n);
  }
  // The file loses its name at once and is read through the descriptor that stays open, so
  // that a walk or a play ended by a signal (Ctrl-C, a closed pipe) leaves nothing behind.
  // Without /proc the named file is used, and removed at the end.
  const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
  // Access is checked before the name is removed, so that the named file is still there to fall
  // back on. On Linux, opening this path starts at offset 0, although `fd` stands at the end after
  // the writes.
  if (::access(by_fd.c_str(), R_OK | W_OK) == 0 && ::unlink(path.c_str()) == 0) {
    fd_ = fd;
    path_ = by_fd;
    return;
  }
  ::close(fd);
  path_ = path;
  named_ = true;
}

TempStory::~TempStory() {
  // At most one of the two applies: either the name was kept or the descriptor was. After a failed
  // constructor neither is set.
  if (named_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

int CallbackConsole::DoReadKey() {
  if (pending_.empty()) {
    const int key = next_key();
    // An extended key takes two reads: 0x149 is queued as 0 and then 0x49, and the second read is
    // served without calling `next_key`.
    if (key & 0x100) {
      pending_.push_back(0);
      pending_.push_back(key & 0xFF);
    } else {
      pending_.push_back(key & 0xFF);
    }
  }
  const int key = pending_.front();
  pending_.pop_front();
  return key;
}

std::vector<PageBlock> PageBlocks(const yarnspin::Reader& r) {
  using yarnspin::LineKind;
  const yarnspin::PageData& page = r.engine.Page;
  const yarnspin::Wait& wait = r.engine.Await;
  std::vector<PageBlock> blocks;
  for (int i = 1; i <= page.Lines; ++i) {
    const LineKind kind = page.Kind[i];
    const std::string_view text = yarnspin::ShownText(r, i);
    if (kind == LineKind::kCommand) continue;
    // A wrapped line joins the block before it, with a blank where the break fell between words
    // and none where it fell inside one. With no block or an empty line before it, it starts a
    // block of its own.
    if ((kind == LineKind::kWrapped || kind == LineKind::kWrappedInWord) && !blocks.empty() &&
        blocks.back().kind != LineKind::kEmpty) {
      if (kind == LineKind::kWrapped) blocks.back().text += ' ';
      blocks.back().text += text;
      continue;
    }
    blocks.push_back({kind, std::string(text), i, page.Row[i], 0});
  }
  if (wait.Kind == yarnspin::WaitKind::kChoice && wait.Screen == yarnspin::ScreenKind::kPage) {
    for (const char letter : wait.Letters.View()) {
      const int line = yarnspin::ChoiceLineOf(r, letter);
      for (PageBlock& block : blocks) {
        if (block.line == line && line != 0) block.letter = letter;
      }
    }
  }
  return blocks;
}

void StartReading(yarnspin::Reader& r, const std::string& path, std::string_view story_name) {
  using namespace yarnspin;
  InitConsole(r);
  const int err = OpenStoryFile(r, path, story_name);
  if (err != 0) FileError(r, path, err);
  ResetReading(r);
  DrawHelpBar(r);
}

void StartReadingBytes(yarnspin::Reader& r, std::string_view story, std::string_view story_name) {
  using namespace yarnspin;
  InitConsole(r);
  OpenStoryBytes(r, story, story_name);
  ResetReading(r);
  DrawHelpBar(r);
}

}  // namespace yrnc
