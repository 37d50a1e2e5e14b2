// What the reader waits for, and the page it showed, as data. The hosts that run the reader
// (yrnc's play, walk, check and map, the web page, the edition follow, the exports) read
// these instead of the screen's rows: the screen is for the eye, this is for programs.
//
// Where to find them: Reader::engine.Await and Reader::engine.Page (EngineState). Both are
// plain fixed-size data in the reader's context, filled in as the reader goes: nothing is
// allocated and no host needs to call anything.
//
// When to read them: whenever the reader reads a key (a console's ReadKey), Await says what
// the reader waits for at that moment. Every place where the reader reads a key marks its
// wait first; Await.Serial tells a new wait from more keys of the same one (the keys typed
// into a line, or a key the wait ignores). Page holds the story's page that ShowPage showed
// last; it stays valid while the reader waits on that page, in its tools' screens (help,
// search, diagnostics) and until the next page is composed.
//
// A host that answers the waits:
//
//   const Wait& w = r.engine.Await;
//   switch (w.Kind) {
//     case WaitKind::kChoice:   key = w.Letters[k];  // one of the offered keys
//     case WaitKind::kSpacebar: key = ' ';
//     case WaitKind::kTyping:   keys = the answer, then '\r';
//     case WaitKind::kTheEnd:   key = any ordinary key (leaves the story);
//     case WaitKind::kQuestion: key = 'Y' or 'N';
//     ...
//   }
//
// and one that shows the page:
//
//   const PageData& p = r.engine.Page;
//   for (int i = 1; i <= p.Lines; ++i) {
//     p.Kind[i], ShownText(r, i), p.Row[i]   // what the line is, its text, its row
//   }
//   for (char letter : w.Letters.View()) ChoiceLineOf(r, letter) ...  // a choice's line
//
// A paragraph (or a choice) is a line followed by its kWrapped and kWrappedInWord lines:
// joined with one blank before each kWrapped line and none before a kWrappedInWord one, they
// give its text whole, as the story wrote it. The texts are code page 437 bytes.
#pragma once

#include <cstdint>

#include "reader/bounded_string.h"

namespace yarnspin {

// What a key read waits for.
enum class WaitKind : uint8_t {
  kNone,        // no wait has been marked yet in this reader
  kChoice,      // the page's choices: a key of Await.Letters (in either case) takes one
  kSpacebar,    // "PRESS SPACEBAR TO CONTINUE" on row 25: the spacebar goes on
  kTyping,      // a typed answer for a story variable (Await.Variable) after Await.Prompt,
                // ended by Enter (13); Backspace (8) and Ctrl-X (24) edit it
  kTheEnd,      // THE END: any ordinary key leaves the story; Home restarts, PgUp backs up
  kQuestion,    // a yes/no question of the reader's own (Await.Screen says which): Y or N
  kHelpMenu,    // the help menu: A, B or X (in either case)
  kStoryName,   // the story chooser's prompt: a name, ended by Enter (an empty name quits)
  kSearchText,  // the writer's search asks for its text, ended by Enter
  kAnyKey,      // a message of the reader's own that any one key acknowledges
};

// What the screen shows while the reader waits.
enum class ScreenKind : uint8_t {
  kNone,         // nothing of a story yet
  kPage,         // the story's page, as Page describes it
  kHelp,         // the help menu or one of its two pages
  kSearch,       // the writer's search: its prompt, or its report that nothing was found
  kDiagnostics,  // the diagnostics screen (the choice history)
  kReadCount,    // the read count
  kStoryList,    // the story chooser: its list and prompt, or "That story is not available."
  kBookmark,     // opening a story: the resume offer (kQuestion) or a problem with the
                 // bookmark file (kAnyKey)
  kSavePlace,    // leaving a story: the offer to save the place (kQuestion)
};

struct Wait {
  WaitKind Kind = WaitKind::kNone;
  ScreenKind Screen = ScreenKind::kNone;
  // Counts the waits of this reader: every wait marked gets the next number.
  uint32_t Serial = 0;
  // kChoice: the keys that take a branch, in the order of the page's choices, each once
  // (the first of two equal letters, and only those the choice block has a pointer for).
  // Upper-cased as the reader compares them; the key may be typed in either case.
  BoundedString<50> Letters;
  // kTyping: the variable's slot (0 for a name that is not a letter, 1 to 26 for A to Z),
  // whether it is a proper name ('/P': each word gets a capital), and the prompt as shown
  // (code page 437, without the page margin and the two blanks after it).
  uint8_t Variable = 0;
  bool ProperName = false;
  BoundedString<80> Prompt;
  // The hot keys (Home, End, PgUp, Alt-D, F1, Alt-F2, Alt-F6, Alt-F10) take effect at this
  // wait: true in every wait of a reading (the page and the tools' screens); false in the
  // chooser and at the questions and messages of opening and leaving a story.
  bool HotKeys = false;
};

// What a line of the page is.
enum class LineKind : uint8_t {
  kText,           // text that begins a line of its own: a paragraph start, flowing text after
                   // an empty line or at the top of the page, a '/U' line, a '/' line shown
                   // as written
  kWrapped,        // the word-wrapped rest of the line before: its text goes on after a blank
  kWrappedInWord,  // the same, where the text goes on without a blank (a break after a hyphen
                   // or inside a word too long for the line)
  kCentred,        // a '/C' line, centred on the screen
  kRule,           // a '/R' line: 80 copies of one character
  kEmpty,          // an empty line (a paragraph break, or '/R' with no character)
  kChoice,         // a choice line: '[', its key, ']' and its text
  kCommand,        // the page command that ends the page ('/E', '//', '/I', '/P'): not shown
                   // (the prompt of '/I' and '/P' is Await.Prompt)
};

constexpr int kPageDataLines = 50;    // as many lines as the page buffer holds
constexpr int kPageDataChoices = 50;  // as many choice letters as a page collects

// The page shown last. Lines 1 to Lines of the page buffer (EngineState::PageBuffer) in
// order, each with its kind and where it stands. The text of a line is ShownText (engine.h).
// A page of more than 50 lines keeps rewriting its line 50, as the page buffer does.
struct PageData {
  // Counts the pages shown by this reader: ShowPage gives each the next number, also a page
  // shown again (after PgUp, the help's X, a restart).
  uint32_t Serial = 0;
  int16_t Lines = 0;
  LineKind Kind[kPageDataLines + 1] = {};  // line 0 unused
  // The screen row the line stands on while the reader waits (1 to 25, after any scrolling
  // of a page too long for the screen), or 0 when it is not on the screen: a command line,
  // a line scrolled off the top, or a page cleared for the prompt of a typed answer.
  uint8_t Row[kPageDataLines + 1] = {};
  // The columns of blanks before each line (the page margin); a centred line stands from
  // column 1 and holds its own blanks.
  uint8_t Margin = 0;
  // For the k-th character of the page's ChoiceLetters (from 0): the page line where its
  // choice line begins (its text may go on in kWrapped lines), or 0 when the letter comes
  // from a line that is not shown (the value of a '/S').
  uint8_t ChoiceLine[kPageDataChoices] = {};
};

}  // namespace yarnspin
