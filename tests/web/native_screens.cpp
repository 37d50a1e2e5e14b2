// Runs the reader on the headless console in the current folder with the keys given as
// arguments, and prints the screen each time the reader reads a key byte: one line of 8000
// hex digits (the video memory), a blank, and what the web page is told at that wait (the
// reader's wait and page data as JSON, reader/web/describe.h). Then "end CODE" when the
// reader ended, or "wait" when it waited for a key beyond the script. The web page's tests
// hold the page's two views to these.
//
// A key is one argument: its bytes in decimal, separated by commas ("32", "0,59" for F1).
// As on the web page, where a key is sent only once the reader waits for one, a key becomes
// visible to the reader only when it waits in ReadKey; KeyPressed sees no key typed ahead.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/web/describe.h"

namespace {

class RecordingConsole : public pc::HeadlessConsole {
 public:
  std::deque<std::vector<int>> script;
  const yarnspin::Reader* reader = nullptr;

 protected:
  int DoReadKey() override {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(pc::kVideoBytes * 2 + 1);
    for (int i = 0; i < pc::kVideoBytes; ++i) {
      line += kHex[Video()[i] >> 4];
      line += kHex[Video()[i] & 15];
    }
    line += ' ';
    line += yarnspin::web::Describe(*reader, told_page_);
    line += '\n';
    std::fputs(line.c_str(), stdout);
    if (typed_.empty()) {
      if (script.empty()) throw pc::KeysExhausted("end of the script");
      typed_.assign(script.front().begin(), script.front().end());
      script.pop_front();
    }
    const int key = typed_.front();
    typed_.pop_front();
    return key;
  }
  bool DoKeyPressed() override { return !typed_.empty(); }

 private:
  std::deque<int> typed_;  // the bytes of the key being read
  uint32_t told_page_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  RecordingConsole console;
  for (int i = 1; i < argc; ++i) {
    std::vector<int> key;
    for (const char* p = argv[i]; *p;) {
      char* end = nullptr;
      key.push_back(static_cast<int>(std::strtol(p, &end, 10)) & 0xFF);
      p = *end == ',' ? end + 1 : end;
      if (end == p && *p) return 2;
    }
    console.script.push_back(key);
  }
  auto reader = std::make_unique<yarnspin::Reader>(console);
  console.reader = reader.get();
  try {
    const int code = yarnspin::RunReader(*reader);
    console.Halt(code);
  } catch (const pc::ProgramEnded& end) {
    std::printf("end %d\n", end.code);
  } catch (const pc::KeysExhausted&) {
    std::printf("wait\n");
  }
  return 0;
}
