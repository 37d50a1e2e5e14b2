/*
 * Turns the reader's current wait and page into one JSON object for the web page. The wait and the
 * story's name go out on every call, but the page's lines and choices follow only when the page's
 * serial number differs from the one kept in told_page. The caller must therefore pass the same
 * variable each time, or pages are sent again or left out. Enumerators become fixed words through
 * small switches, while texts go through one function that quotes them, escapes them and converts
 * them to UTF-8.
 */
#include "reader/web/describe.h"

#include <string_view>

#include "platform/cp437.h"
#include "reader/engine/engine.h"

namespace yarnspin::web {

namespace {

// A JSON string of code page 437 bytes, in UTF-8.
void AppendText(std::string& out, std::string_view cp437) {
  // The quotes are added here, so callers pass bare text, and an empty one still gives a valid
  // JSON string.
  out += '"';
  for (const char c : cp437) {
    // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
    const char32_t cp = pc::kCp437ToUnicode[static_cast<uint8_t>(c)];
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
    } else {
      pc::AppendUtf8(out, cp);
    }
  }
  out += '"';
}

// The words returned here and by the two functions below go into the JSON unescaped, so they must
// hold no quote or backslash.
const char* KindName(WaitKind kind) {
  switch (kind) {
    case WaitKind::kChoice:
      return "choice";
    case WaitKind::kSpacebar:
      return "spacebar";
    case WaitKind::kTyping:
      return "typing";
    case WaitKind::kTheEnd:
      return "theEnd";
    case WaitKind::kQuestion:
      return "question";
    case WaitKind::kHelpMenu:
      return "helpMenu";
    case WaitKind::kStoryName:
      return "storyName";
    case WaitKind::kSearchText:
      return "searchText";
    case WaitKind::kAnyKey:
      return "anyKey";
    case WaitKind::kNone:
      break;
  }
  return "none";
}

const char* ScreenName(ScreenKind screen) {
  switch (screen) {
    case ScreenKind::kPage:
      return "page";
    case ScreenKind::kHelp:
      return "help";
    case ScreenKind::kSearch:
      return "search";
    case ScreenKind::kDiagnostics:
      return "diagnostics";
    case ScreenKind::kReadCount:
      return "readCount";
    case ScreenKind::kStoryList:
      return "storyList";
    case ScreenKind::kBookmark:
      return "bookmark";
    case ScreenKind::kSavePlace:
      return "savePlace";
    case ScreenKind::kNone:
      break;
  }
  return "none";
}

const char* LineName(LineKind kind) {
  switch (kind) {
    case LineKind::kText:
      return "text";
    case LineKind::kWrapped:
      return "wrapped";
    case LineKind::kWrappedInWord:
      return "wrappedInWord";
    case LineKind::kCentred:
      return "centred";
    case LineKind::kRule:
      return "rule";
    case LineKind::kEmpty:
      return "empty";
    case LineKind::kChoice:
      return "choice";
    case LineKind::kCommand:
      return "command";
  }
  return "text";
}

}  // namespace

std::string Describe(const Reader& r, uint32_t& told_page) {
  const Wait& w = r.engine.Await;
  std::string out = "{\"wait\":{\"kind\":\"";
  out += KindName(w.Kind);
  out += "\",\"screen\":\"";
  out += ScreenName(w.Screen);
  out += "\",\"serial\":" + std::to_string(w.Serial) + ",\"letters\":";
  AppendText(out, w.Letters.View());
  out += ",\"variable\":";
  // Variables count from 1: 1 gives 'A', 14 gives 'N', and 0 gives '?'.
  const char variable = w.Variable == 0 ? '?' : static_cast<char>('A' + w.Variable - 1);
  AppendText(out, std::string_view(&variable, 1));
  out += ",\"properName\":";
  out += w.ProperName ? "true" : "false";
  out += ",\"prompt\":";
  AppendText(out, w.Prompt.View());
  out += ",\"hotKeys\":";
  out += w.HotKeys ? "true" : "false";
  out += "},\"story\":";
  AppendText(out, r.engine.StoryFile.IsOpen() ? r.control.StoryName.View() : std::string_view());
  const PageData& page = r.engine.Page;
  // A page with serial number 0 is not sent and leaves told_page as it was.
  if (page.Serial != told_page && page.Serial != 0) {
    told_page = page.Serial;
    out += ",\"page\":{\"serial\":" + std::to_string(page.Serial) +
           ",\"margin\":" + std::to_string(page.Margin) + ",\"lines\":[";
    for (int i = 1; i <= page.Lines; ++i) {
      if (i > 1) out += ',';
      out += "{\"kind\":\"";
      out += LineName(page.Kind[i]);
      out += "\",\"text\":";
      AppendText(out, ShownText(r, i));
      out += ",\"row\":" + std::to_string(page.Row[i]) + '}';
    }
    out += "],\"choices\":[";
    const std::string_view letters = r.engine.ChoiceLetters.View();
    // The letter at k and ChoiceLine[k] belong together; k counts from 0, the lines from 1.
    for (size_t k = 0; k < letters.size(); ++k) {
      if (k > 0) out += ',';
      out += "{\"letter\":";
      AppendText(out, letters.substr(k, 1));
      out += ",\"line\":" + std::to_string(page.ChoiceLine[k]) + '}';
    }
    out += "]}";
  }
  out += '}';
  return out;
}

}  // namespace yarnspin::web
