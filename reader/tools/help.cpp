// The help that F1 opens: a small menu in the story area and two fixed pages of text.
//
// The help keeps nothing from one call to the next. It ends either on X, with the story cursor
// put back at the current history entry so that the page is composed again, or on a hot key,
// with the cursor left alone and SpecialKey still set for the reader's key handling.
#include <cstdint>
#include <string_view>

#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/tools/tools.h"
#include "reader/tools/tools_text.h"

namespace yarnspin {

namespace {

// The menu's texts: the four wide lines are 52 characters each (the items carry trailing
// blanks up to that width), so that they all start in column 14 and stand flush on the left.
constexpr std::string_view kMenuTitle = "Press a letter to select the item that interests you";
constexpr std::string_view kMenuItemA = "[A]  Explanation of the Home, End and PgUp keys.    ";
constexpr std::string_view kMenuItemB = "[B]  How the letter keys and Spacebar are used.     ";
constexpr std::string_view kMenuItemX = "[X]  Exit help and return to the story.             ";
constexpr std::string_view kMenuPrompt = "Your choice:  ";
static_assert(kMenuTitle.size() == 52 && kMenuItemA.size() == 52 && kMenuItemB.size() == 52 &&
              kMenuItemX.size() == 52 && kMenuPrompt.size() == 14);

// A page of help: its text lines in order, an empty entry standing for a blank row.
constexpr std::string_view kKeysPage[] = {
    " Home    The Home key jumps back to the beginning of the story.",
    "",
    " End     The End key quits YARNSPIN and returns you to DOS.  If you've read",
    "         more than a few screens, you have the option of saving your place.",
    "",
    " PgUp    Whenever you find yourself  in a part of the story that  you don't",
    "         want to be in,  press the  PgUp  key to back up to  where you were",
    "         before.   You can  press this key  even if the story seems to have",
    "         come to the end.  You can press  PgUp  as many times as necessary,",
    "         which means that you can back up to the beginning of the story.",
    "",
    " Esc     If this key is more convenient than  PgUp,  it can be used for the",
    "         same purpose.",
};
static_assert(std::size(kKeysPage) == 13);
static_assert(kKeysPage[0].size() == 63 && kKeysPage[2].size() == 75 && kKeysPage[3].size() == 75 &&
              kKeysPage[5].size() == 75 && kKeysPage[6].size() == 75 && kKeysPage[7].size() == 75 &&
              kKeysPage[8].size() == 75 && kKeysPage[9].size() == 72 &&
              kKeysPage[11].size() == 75 && kKeysPage[12].size() == 22);

constexpr std::string_view kLettersPage[] = {
    "A B C etc.  The letter keys are used to make a  decision  about  the course of",
    "            the story.  You will sometimes see choices listed on the left side",
    "            of the screen, in brackets.  Here's an example:",
    "",
    "            [A] Have lunch       <--- You'd press A to have lunch",
    "            [B] Skip lunch       <--- You'd press B to skip lunch",
    "",
    "",
    "Spacebar    You will sometimes see \"Press Spacebar to continue\"  at the bottom",
    "            of the screen.  This means that there is  more text to come, which",
    "            will be displayed when you  press the spacebar.  You can do  that,",
    "            or you can use Home, End, PgUp.",
};
static_assert(std::size(kLettersPage) == 12);
static_assert(kLettersPage[0].size() == 78 && kLettersPage[1].size() == 78 &&
              kLettersPage[2].size() == 59 && kLettersPage[4].size() == 65 &&
              kLettersPage[5].size() == 65 && kLettersPage[8].size() == 78 &&
              kLettersPage[9].size() == 78 && kLettersPage[10].size() == 78 &&
              kLettersPage[11].size() == 43);

// The block of a page is centred as a whole (the keys page is counted as 14 lines, one more
// than it shows, which puts it on row 6); each line starts in column 1.
template <size_t N>
void ShowHelpPage(Reader& r, uint8_t centred_lines, const std::string_view (&lines)[N]) {
  ClearAndCentre(r, centred_lines);
  for (std::string_view line : lines) {
    if (line.empty()) {
      WriteOutLine(r);
    } else {
      WriteLineAtCursor(r, line);
    }
  }
  SpacebarPrompt(r);
}

void DrawMenu(Reader& r) {
  ClearAndCentre(r, 11);
  WriteCentredLine(r, kMenuTitle);
  WriteCentredLine(r, Run<52>(kBoxHorizontal));
  WriteOutLine(r);
  WriteCentredLine(r, kMenuItemA);
  WriteOutLine(r);
  WriteCentredLine(r, kMenuItemB);
  WriteOutLine(r);
  WriteCentredLine(r, kMenuItemX);
  WriteOutLine(r);
  WriteOutLine(r);
  WriteCentred(r, kMenuPrompt);
}

}  // namespace

void HelpKeysPage(Reader& r) {
  ShowHelpPage(r, 14, kKeysPage);
}

void HelpLettersPage(Reader& r) {
  ShowHelpPage(r, 12, kLettersPage);
}

void HelpMenu(Reader& r) {
  r.console.SpecialKey = false;
  for (;;) {
    MarkScreen(r, ScreenKind::kHelp);
    DrawMenu(r);
    // Only A, B and X (in either case) and the hot keys end the wait; every other key is
    // dropped without echo or sound.
    MarkWait(r, WaitKind::kHelpMenu);
    uint8_t choice = 0;
    do {
      choice = UpperCase(GetKey(r));
    } while (!r.console.SpecialKey && choice != 'A' && choice != 'B' && choice != 'X');

    if (!r.console.SpecialKey) {
      if (choice == 'A') {
        HelpKeysPage(r);
      } else if (choice == 'B') {
        HelpLettersPage(r);
      } else {
        ReseatCursor(r);
      }
    }
    // A hot key, here or at a page's prompt, ends the help at once and leaves the story cursor
    // where it stood; the key is carried out by the caller.
    if (r.console.SpecialKey || choice == 'X') return;
  }
}

}  // namespace yarnspin
