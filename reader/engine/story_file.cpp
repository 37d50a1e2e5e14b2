// The story file, its reading cursor and the choice history.
//
// The cursor holds one record at a time. A record is read when the cursor first needs a byte
// of it; a jump to offset 0 reads nothing until the next byte is asked for.
//
// A damaged file must never make the reader read outside it or crash. Every position that
// does not name a byte of the story text (record 0, which is the header; a record that is
// not a whole record of the file; a pointer beyond record 32767) reads as the end of the
// text: CR for ever, until the cursor is moved.
#include <cstring>

#include "reader/engine/engine.h"
#include "reader/engine/engine_internal.h"

namespace yarnspin {

bool LoadCursorRecord(Reader& r) {
  StoryCursor& c = r.engine.Cursor;
  if (c.position.record < 1) {
    c.Ended = true;
    return false;
  }
  bool whole = false;
  const int err = r.engine.StoryFile.ReadRecord(c.position.record, c.RecordBuffer, whole);
  if (err != 0) FileError(r, r.engine.StoryFile.Path(), err);
  if (!whole) {
    c.Ended = true;
    return false;
  }
  c.BufferValid = true;
  return true;
}

uint8_t NextStoryByte(Reader& r) {
  uint8_t b;
  return FetchStoryByte(r, b) ? b : storyfile::kLineEnd;
}

void MoveCursor(Reader& r, StoryPointer p) {
  StoryCursor& c = r.engine.Cursor;
  c.position = p;
  c.BufferValid = false;
  c.Ended = p.record < 1;
  if (!c.Ended && p.offset != 0) LoadCursorRecord(r);
}

StoryPointer ReadPointer(Reader& r) {
  const uint8_t high = NextStoryByte(r);
  const uint8_t low = NextStoryByte(r);
  const uint8_t offset = NextStoryByte(r);
  return storyfile::DecodePointer(high, low, offset);
}

void FollowPointer(Reader& r) {
  MoveCursor(r, ReadPointer(r));
  if (!r.console.SpecialKey) PushHistory(r);
}

void SkipPointer(Reader& r) {
  NextStoryByte(r);
  NextStoryByte(r);
  NextStoryByte(r);
}

void PushHistory(Reader& r) {
  EngineState& e = r.engine;
  if (e.ChoicesPtr >= kHistorySize) return;
  if (e.ChoicesPtr < 0) e.ChoicesPtr = 0;
  ++e.ChoicesPtr;
  if (e.ChoicesPtr > e.MaxChoicesPtr) e.MaxChoicesPtr = e.ChoicesPtr;
  if (e.ChoicesPtr > e.PathChoicesPtr || e.ChoiceHistory[e.ChoicesPtr] != e.Cursor.position) {
    e.PathChoicesPtr = e.ChoicesPtr;
  }
  e.ChoiceHistory[e.ChoicesPtr] = e.Cursor.position;
  e.HistorySteps[e.ChoicesPtr] = e.NextStep;
  e.NextStep = kStepUnknown;
}

void ReseatCursor(Reader& r) {
  EngineState& e = r.engine;
  // A history index out of range (a damaged bookmark) reads entry 1 or 6000 rather than
  // memory outside the table.
  int index = e.ChoicesPtr;
  if (index < 1) index = 1;
  if (index > kHistorySize) index = kHistorySize;
  MoveCursor(r, e.ChoiceHistory[index]);
}

void BackUp(Reader& r) {
  EngineState& e = r.engine;
  e.ChoicesPtr = static_cast<int16_t>(e.ChoicesPtr - 1);
  if (e.ChoicesPtr < 1) e.ChoicesPtr = 1;
  ReseatCursor(r);
}

bool AtEndOfStory(Reader& r) {
  StoryCursor& c = r.engine.Cursor;
  if (c.Ended) return true;
  if (c.position.offset != 0 || c.BufferValid) return false;
  // Whether the record exists is known only by reading it; the record is then held for the
  // next byte, so asking costs nothing extra.
  return !LoadCursorRecord(r);
}

bool ReadHeader(Reader& r) {
  StoryCursor& c = r.engine.Cursor;
  c.BufferValid = false;
  bool whole = false;
  const int err = r.engine.StoryFile.ReadRecord(0, c.RecordBuffer, whole);
  if (err != 0) FileError(r, r.engine.StoryFile.Path(), err);
  if (!whole) std::memset(c.RecordBuffer, 0, sizeof c.RecordBuffer);
  return whole;
}

void WriteHeader(Reader& r) {
  StoryCursor& c = r.engine.Cursor;
  c.BufferValid = false;
  const int err = r.engine.StoryFile.WriteRecord(0, c.RecordBuffer);
  if (err != 0) FileError(r, r.engine.StoryFile.Path(), err);
}

}  // namespace yarnspin
