// yrnc import: a Twine story as a .spin source (see docs/importing-twine.md).
#pragma once

#include "yrnc/cli.h"

namespace yrnc {

// Runs `yrnc import` as the command table parsed it.
int ImportCommand(const Invocation& call, Io& io);

}  // namespace yrnc
