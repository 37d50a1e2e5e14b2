// Placeholder bodies so that everything links while the tools are being written.
// Delete this file when the real operations land.
#include "reader/tools/tools.h"

namespace yarnspin {
void HelpMenu(Reader&) {}
void HelpKeysPage(Reader&) {}
void HelpLettersPage(Reader&) {}
void WriterSearch(Reader&) {}
void DiagnosticsScreen(Reader&) {}
void ReadCountScreen(Reader&) {}
}  // namespace yarnspin
