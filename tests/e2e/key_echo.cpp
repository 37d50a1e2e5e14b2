// A small program on the terminal console for the end-to-end tests. It shows a fixed screen
// (box drawing, reverse-video, bright and coloured cells, the video mode) and echoes every key
// it reads as its PC code, on the screen and one a line in a log file: "K<code>" for an
// ordinary key, "E<code>" for an extended one. Its process id goes to LOG.pid.
//
//   terminal_key_echo LOG [pc-colours]
//
// Without "pc-colours" it starts the console as yarnspin does (plain text in the terminal's
// colours, Esc then an F-key as Alt), with it as orderform does. Keys: q ends normally (the
// screen stays on the terminal), f ends through Fail with exit code 3, e the same with a
// message that holds control codes (as a hostile file name would), w waits a second (Delay),
// s overflows the stack, t throws an exception that nothing catches, k spins on KeyPressed()
// (as a long search does) until a key comes and logs "L<us>": how long after the key could be
// read from the terminal KeyPressed() said so (-1 when no key came within ten seconds), F
// fills every row with text.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

void Put(pc::Console& c, int x, int y, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t* cell = c.Video() + pc::CellOffset(x + static_cast<int>(i), y);
    cell[0] = static_cast<uint8_t>(text[i]);
    cell[1] = attr;
  }
}

// Recurses until the stack runs out: a crash that leaves no stack for a signal handler.
int Deep(volatile int* depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(*depth);
  *depth = *depth + 1;
  if (*depth < 0) return 0;
  return Deep(depth) + frame[0];
}

// The latency of KeyPressed(): the loop of a scan that asks once per line, with a poll of its
// own that tells when the key has reached the terminal.
long SpinUntilKey(pc::Console& c) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  Clock::time_point readable{};
  bool seen = false;
  while (Clock::now() < give_up) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (!seen && poll(&in, 1, 0) > 0) {
      seen = true;
      readable = Clock::now();
    }
    if (c.KeyPressed()) {
      if (!seen) return 0;
      return static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - readable).count());
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pc_colours = argc > 2 && std::string(argv[2]) == "pc-colours";
  pc::TerminalOptions options;
  options.plain_text_in_terminal_colours = !pc_colours;
  options.esc_then_fkey_is_alt = !pc_colours;
  options.program_name = "terminal_key_echo";
  std::unique_ptr<pc::Console> console = pc::StartTerminalConsole(options);
  pc::Console& c = *console;
  std::FILE* log = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
  if (argc > 1) {
    if (std::FILE* pid = std::fopen((std::string(argv[1]) + ".pid").c_str(), "w")) {
      std::fprintf(pid, "%d\n", static_cast<int>(getpid()));
      std::fclose(pid);
    }
  }

  Put(c, 1, 1, "\xC9\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xBB", 7);
  Put(c, 1, 2, "\xBA\x01\x02\x03\xBA\xB0\xB1\xB2\xBA", 7);
  Put(c, 1, 3, "\xC8\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xBC", 7);
  Put(c, 1, 4, "REVERSE", 112);
  Put(c, 9, 4, "BRIGHT", 15);
  Put(c, 16, 4, "COLOUR", 0x1E);
  Put(c, 1, 5, "MODE " + std::to_string(c.VideoMode()), 7);
  Put(c, 1, 6, "READY", 7);
  c.GotoXY(1, 8);

  for (;;) {
    const int key = c.ReadKey();
    std::string entry;
    if (key == 0) {
      entry = "E" + std::to_string(c.ReadKey());
    } else {
      entry = "K" + std::to_string(key);
    }
    if (log != nullptr) {
      std::fprintf(log, "%s\n", entry.c_str());
      std::fflush(log);
    }
    c.Write(entry + " ");
    if (key == 'q') {
      Put(c, 1, 20, "BYE", 7);
      c.GotoXY(1, 22);
      c.Halt(0);
    }
    if (key == 'f') c.Fail(3, "terminal_key_echo: failing as asked");
    if (key == 'e')
      c.Fail(3,
             "terminal_key_echo: \x1b[2J\x07<\xc2\x9b"
             "2J\x9b"
             "1m\x7f>\xc3\xa9");
    if (key == 'w') c.Delay(1000);
    if (key == 'F') {
      for (int y = 1; y <= pc::kRows; ++y) {
        Put(c, 1, y, "ROW " + std::to_string(y) + std::string(60, '='), 7);
      }
    }
    if (key == 's') {
      volatile int depth = 0;
      c.Write(std::to_string(Deep(&depth)));
    }
    if (key == 'k') {
      if (log != nullptr) {
        std::fprintf(log, "SPIN\n");
        std::fflush(log);
      }
      const long latency = SpinUntilKey(c);
      if (log != nullptr) {
        std::fprintf(log, "L%ld\n", latency);
        std::fflush(log);
      }
    }
    if (key == 't') throw std::runtime_error("thrown as asked");
  }
}
