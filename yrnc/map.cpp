/*
 * Turns a story into a Graphviz graph and, when asked, into a picture. MapCommand loads the story,
 * StoryGraph reads its page map and writes first the nodes and then the edges, and RenderGraph
 * pipes that text through a child dot process. A page's index in map.pages is its identity in the
 * graph, so both passes agree on names such as p0 and p1. Failures come back as strings, which
 * MapCommand prints before it picks the exit code.
 */
#include "yrnc/map.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/cp437.h"
#include "storykit/disassembler.h"
#include "yrnc/check.h"
#include "yrnc/cli.h"
#include "yrnc/files.h"
#include "yrnc/story_map.h"

extern char** environ;

namespace yrnc {

namespace {

// A dot string: code page 437 as UTF-8, quotes and backslashes escaped.
std::string Quoted(std::string_view cp437) {
  // Converting first keeps the byte loop below correct: the bytes of a longer UTF-8 character are
  // all 0x80 or above, so none of them can pass for a quote or a backslash.
  const std::string utf8 = pc::Cp437ToUtf8(cp437);
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// A choice line's text without its key, shortened for an edge.
std::string ChoiceText(std::string_view line) {
  if (line.size() >= 3) line.remove_prefix(3);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // A text of 41 bytes becomes 37 plus three dots, so the result stays within 40. Cutting between
  // bytes splits no character, because the text is still code page 437 here and Quoted converts it
  // later.
  if (line.size() > 40) return std::string(line.substr(0, 37)) + "...";
  return std::string(line);
}

// A node's name for the reader of the picture.
std::string NodeLabel(const StoryPage& page, const Places& places, int64_t text_size) {
  // Pages outside the text are named first, since the short record and offset form below is worked
  // out from a position in the text.
  if (page.end == StoryPage::kOutside) return places.Name(page.start, text_size);
  if (const storykit::SourceLabel* label = places.LabelAt(page.start)) return label->name;
  if (!places.HasSource()) {
    const storyfile::StoryPointer p = storyfile::PointerToTextByte(page.start);
    // Record 2, offset 17 gives r2_17.
    return "r" + std::to_string(p.record) + "_" + std::to_string(p.offset);
  }
  return places.Name(page.start, text_size);
}

}  // namespace

std::string StoryGraph(std::string_view file, const Places& places, std::string& failure) {
  const storykit::StoryFileParts parts = storykit::SplitStoryFile(file, false);
  MapOptions options;
  for (const storykit::SourceLabel& label : places.Labels()) {
    options.also_from.push_back(label.text_index);
  }
  const StoryMap map = ReadStoryMap(file, parts, options);
  // On success `failure` is left untouched, so the caller must pass it in empty to tell the two
  // outcomes apart.
  if (!map.failure.empty()) {
    failure = map.failure;
    return {};
  }
  // Runs parallel to map.pages: ends[i] belongs to pages[i].
  const std::vector<bool> ends = ReachTheEnd(map);
  std::string dot =
      "digraph story {\n"
      "  graph [rankdir=TB, fontname=\"sans-serif\"];\n"
      "  node [shape=box, style=\"rounded\", fontname=\"sans-serif\"];\n"
      "  edge [fontname=\"sans-serif\", fontsize=10];\n";
  for (size_t i = 0; i < map.pages.size(); ++i) {
    const StoryPage& page = map.pages[i];
    std::string label = NodeLabel(page, places, map.text_size);
    std::string attrs;
    // This appends a backslash and an n, two characters that dot reads as a line break, not a
    // newline byte.
    if (page.start == 0) label += "\\nSTART";
    if (page.Ending()) {
      label += page.end == StoryPage::kTheEnd ? "\\nTHE END" : "\\nTHE END (no /E)";
      attrs += ", peripheries=2";
    }
    std::string style = "rounded";
    // Reachability is tested first, so a page that is cut off from the start and also never gets
    // to an ending is drawn gray, not red.
    if (!page.reachable) {
      label += "\\n(no path from the start)";
      style += ",dashed";
      attrs += ", color=gray50, fontcolor=gray40";
    } else if (!ends[i]) {
      label += "\\n(never reaches THE END)";
      attrs += ", color=red, fontcolor=red";
    }
    if (page.start == 0) style += ",bold";
    std::string quoted = Quoted(label);
    // The line breaks written above are dot's own: take back the escape Quoted added.
    for (size_t k = quoted.find("\\\\n"); k != std::string::npos; k = quoted.find("\\\\n", k)) {
      // For a start page labelled home, Quoted made "home\\nSTART"; dropping one backslash gives
      // "home\nSTART", which dot shows on two lines.
      quoted.erase(k, 1);
    }
    dot += "  p" + std::to_string(i) + " [label=" + quoted + ", style=\"" + style + "\"" + attrs +
           "];\n";
  }
  for (size_t i = 0; i < map.pages.size(); ++i) {
    const StoryPage& page = map.pages[i];
    for (const PageExit& exit : page.exits) {
      const size_t j = map.IndexOf(exit.target);
      // An index at or past the page count means that the target has no page, so there is no node
      // to draw the edge to.
      if (j >= map.pages.size()) continue;
      std::string attrs;
      // The style follows from how the page ends, so the exits of one page look alike. The default
      // case leaves the brackets empty, which dot accepts.
      switch (page.end) {
        case StoryPage::kChoices:
          attrs = "label=" + Quoted(std::string(1, exit.letter) + ": " + ChoiceText(exit.text));
          break;
        case StoryPage::kJump:
          attrs = "label=\"(jump)\", style=dashed";
          break;
        case StoryPage::kPause:
          attrs = "label=\"(pause)\", style=dotted";
          break;
        case StoryPage::kInput:
          // The backslash before the input name is meant to be seen, so it goes through Quoted,
          // which doubles it for dot.
          attrs = "label=" + Quoted(std::string("(typed \\") + page.input_name + ")") +
                  ", style=dotted";
          break;
        case StoryPage::kPassed:
          attrs = "label=\"(block passed over)\", color=red, fontcolor=red";
          break;
        default:
          break;
      }
      dot += "  p" + std::to_string(i) + " -> p" + std::to_string(j) + " [" + attrs + "];\n";
    }
  }
  dot += "}\n";
  return dot;
}

bool RenderGraph(const std::string& dot, const std::string& format, std::string& rendered,
                 std::string& error) {
  int in[2], out[2];
  // Close-on-exec keeps the four pipe descriptors out of dot; only the copies on 0 and 1 made
  // below survive. If dot inherited in[1], it would hold its own input open and never see its end.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    // The message is taken before the closes, which may change errno.
    error = std::strerror(errno);
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string type = "-T" + format;
  char* argv[] = {const_cast<char*>("dot"), const_cast<char*>(type.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "dot", &actions, nullptr, argv, environ);
  // The child's ends are closed in the parent next. With out[1] still open here, the read loop
  // would never get an end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    error = spawned == ENOENT ? "Graphviz's dot is not installed (on Debian: apt install graphviz)"
                              : std::string("cannot start dot: ") + std::strerror(spawned);
    return false;
  }
  // The graph goes in while the picture comes out, so that neither pipe fills up; a dot
  // that ends early must not end yrnc with SIGPIPE.
  struct sigaction ignore {
  }, old{};
  // Set only after the spawn, so dot does not inherit the ignored signal. A write to a dot that
  // has gone now fails with EPIPE. The setting holds for the whole process, which is why the old
  // action is put back after the loop.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  // The write end no longer blocks: a write takes what fits and `written` remembers where to go
  // on. A blocking write could wait on dot while dot waits for its output to be read.
  size_t written = 0;
  bool writing = true;
  rendered.clear();
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {writing ? in[1] : -1, POLLOUT, 0}};
    // Closing the pipe is what tells dot that the graph is complete. The poll entry was filled in
    // before this test, so it is set to -1 too, which poll skips.
    if (writing && written == dot.size()) {
      ::close(in[1]);
      writing = false;
      fds[1].fd = -1;
    }
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Errors and hang-ups also lead to the write, whose result then ends the writing. Reading goes
    // on, and dot's exit status decides the outcome.
    if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in[1], dot.data() + written, dot.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        ::close(in[1]);
        writing = false;
      }
    }
    // After a hang-up bytes may still wait in the pipe, so reading continues until read returns 0.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n > 0) {
        rendered.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
  }
  if (writing) ::close(in[1]);
  ::close(out[0]);
  ::sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A dot killed by a signal counts as failed too. `rendered` may then hold part of a picture, so
  // callers must go by the return value.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "dot failed";
    return false;
  }
  return true;
}

int MapCommand(const std::string& name, const std::string& output, const std::string& svg,
               std::ostream& out, std::ostream& err) {
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, err)) return kExitFault;
  std::string failure;
  const std::string dot = StoryGraph(file, places, failure);
  if (!failure.empty()) {
    err << "yrnc: " << name << ": " << failure << '\n';
    return kExitFault;
  }
  std::string error;
  // The picture comes before the graph text, so when drawing fails the command ends without having
  // written either.
  if (!svg.empty()) {
    std::string picture;
    if (!RenderGraph(dot, "svg", picture, error)) {
      err << "yrnc: " << name << ": cannot draw the map: " << error << '\n';
      return kExitFault;
    }
    if (!WriteOutput(svg, picture, error, name, Named::kByUser)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
  }
  if (output.empty() && !svg.empty()) return kExitOk;  // the picture alone was asked for
  if (output.empty() || output == "-") {
    out << dot;
    out.flush();
    // The state of the stream after the flush decides the code, so output that could not be
    // written is reported as a fault.
    return out ? kExitOk : kExitFault;
  }
  if (!WriteOutput(output, dot, error, name, Named::kByUser)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace yrnc
