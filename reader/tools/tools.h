// The reader's tools: help screens, writer's search, diagnostics screen and read count.
#pragma once

#include "reader/context.h"

namespace yarnspin {

void HelpMenu(Reader& r);
void HelpKeysPage(Reader& r);
void HelpLettersPage(Reader& r);
void WriterSearch(Reader& r);
void DiagnosticsScreen(Reader& r);
void ReadCountScreen(Reader& r);

}  // namespace yarnspin
