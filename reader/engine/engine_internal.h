// Operations the engine's own files share. The byte fetch is inline so that the line reader,
// which the writer's search runs over a whole story, stays a tight loop.
#pragma once

#include <cstdint>

#include "reader/context.h"
#include "reader/engine/engine.h"

namespace yarnspin {

// Reads the cursor's record into the RecordBuffer; false (and the cursor ended) when the
// position lies outside the story text. A read error ends the program.
bool LoadCursorRecord(Reader& r);

// The next descrambled byte of the story text, or false at the end of the text (the cursor
// then stays where it is).
inline bool FetchStoryByte(Reader& r, uint8_t& b) {
  StoryCursor& c = r.engine.Cursor;
  if (c.Ended) return false;
  if (!c.BufferValid && !LoadCursorRecord(r)) return false;
  b = static_cast<uint8_t>(c.RecordBuffer[c.position.offset] ^ storyfile::kScrambleKey);
  c.position.offset = WrapIncrement(c.position.offset);
  if (c.position.offset == 0) {
    c.BufferValid = false;
    if (c.position.record == storyfile::kMaxRecords - 1) {
      // No record number names the text after record 32767: it ends here.
      c.position = {0, 0};
      c.Ended = true;
    } else {
      ++c.position.record;
    }
  }
  return true;
}

// The spacebar prompt without SpacebarPrompt's test of the cursor's row: the prompt centred on
// row 25, a key pressed before it appeared dropped, then the wait for the spacebar or a hot
// key, and the key click.
void WaitForSpacebar(Reader& r);

}  // namespace yarnspin
