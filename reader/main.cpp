// yarnspin: the reader of branching stories. It takes no arguments but --help and --version;
// the stories are the YRN files of the current directory.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "reader/context.h"
#include "reader/control/control.h"

namespace {

constexpr char kUsage[] =
    "Usage: yarnspin [--help | --version]\n"
    "\n"
    "Reads branching stories a page at a time on an 80x25 text screen. Start it in\n"
    "the folder that holds the stories (NAME.YRN): it lists them and opens the one\n"
    "whose name you type; a single story opens at once, Enter alone quits.\n"
    "\n"
    "Keys:\n"
    "  a letter      answers a choice ([A], [B], ...)\n"
    "  Spacebar      turns the page at \"PRESS SPACEBAR TO CONTINUE\"\n"
    "  PgUp, Alt-D   goes back one step\n"
    "  Home          restarts the story\n"
    "  End           leaves the story (after more than three steps it offers to\n"
    "                save the place in a bookmark, NAME.SAV)\n"
    "  F1            the help screens\n"
    "  Alt-F10, Alt-F2, Alt-F6: the writer's search, the choice history, the read\n"
    "  count (or Esc, then F10, F2 or F6 within a second).\n"
    "  At THE END, Home, PgUp, Alt-D, F1 and the writer's keys still work; any\n"
    "  other key leaves the story.\n"
    "  Ctrl-C ends the program at once.\n"
    "\n";

// Where the sample stories are: the folder they are installed in, as it is now. A build that
// was never installed has none there yet, and says so rather than send the user there.
constexpr char kStories[] = "The sample stories are installed in " YARN_STORIES_DIR ".\n";
constexpr char kNoStoriesYet[] =
    "The sample stories are installed in " YARN_STORIES_DIR
    "\n"
    "by cmake --install or the Debian package; that folder holds none yet (a build\n"
    "keeps them in its stories folder).\n";

constexpr char kUsageEnd[] =
    "The reader writes the read count into the story file itself and bookmarks\n"
    "beside it, so it needs a writable copy of the stories:\n"
    "  mkdir -p ~/stories && cp " YARN_STORIES_DIR
    "/*.YRN ~/stories\n"
    "  cd ~/stories && yarnspin\n"
    "\n"
    "Exit status: 0 when the reader was left; 1 when standard input or output is\n"
    "not a terminal; 2 for any argument but --help or --version; 130 after Ctrl-C;\n"
    "otherwise the error number of a story or bookmark file that could not be read\n"
    "or written (one line on standard error names it).\n"
    "\n"
    "See man yarnspin for more.\n";

std::string Usage() {
  const bool installed = !pc::ListFilesWithExtension("YRN", false, YARN_STORIES_DIR).empty();
  return std::string(kUsage) + (installed ? kStories : kNoStoriesYet) + kUsageEnd;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = pc::HandleCommandLine(
          argc, argv, {.name = "yarnspin", .version = YARN_VERSION, .usage = {}, .usage_of = Usage},
          stdout, stderr)) {
    return *code;
  }
  auto console = pc::StartTerminalConsole({.plain_text_in_terminal_colours = true,
                                           .esc_then_fkey_is_alt = true,
                                           .program_name = "yarnspin"});
  // The reader's state is large (the whole choice history), so it lives on the heap.
  auto reader = std::make_unique<yarnspin::Reader>(*console);
  const int code = yarnspin::RunReader(*reader);
  console->Halt(code);
}
