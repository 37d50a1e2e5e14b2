// yrnc build --watch: the source built once, then again whenever it changes (inotify on its
// folder, so that editors that save by writing a new file and renaming it are seen too),
// the findings printed each time. The story is written by the build's atomic replace, and a
// Ctrl-C (or SIGTERM) waits for a build under way to finish, so no half-written story or
// temporary file is left behind.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace yrnc {

// `build` builds the source and prints its findings, returning build's exit code. Returns
// 130 after SIGINT, 143 after SIGTERM, 1 when the folder cannot be watched.
int WatchBuild(const std::string& source, const std::string& output,
               const std::function<int()>& build, std::ostream& err);

}  // namespace yrnc
