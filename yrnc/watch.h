// yrnc build --watch: the source built once, then again whenever it changes, the findings
// printed each time. inotify watches the source's folder (so that editors that save by
// writing a new file and renaming it are seen too) and, when the source is a symbolic link,
// the folder of the file it points to (where its edits happen). A change is built once the
// file has been left alone for a moment and looks as it did at its last change: a file still
// open for writing is given longer, so that a save written in pieces is built whole. A
// folder on the way that is removed is said, and looked for until it is back. The story is
// written by the build's atomic replace, and a Ctrl-C (or SIGTERM) waits for a build under
// way to finish, so no half-written story or temporary file is left behind.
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
