// What the page's modules share: the program's screen and what it says it waits for, the
// keys on their way to it, and a few helpers. Nothing here touches the document.

export const kCols = 80;
export const kRows = 25;

export const state = {
  video: new Uint8Array(kCols * kRows * 2), // the screen as the program drew it last
  cursor: {column: 1, row: 1, first: 6, last: 7},
  // What the program said at its last key wait (reader/web/describe.h): the wait, the story
  // open and the page shown last.
  wait: null,
  story: '',
  page: null,
  // Of the wait and its page (reading.js takeWait): the offered choices, each letter with the
  // page's choice, and the page's blocks of text.
  offered: [],
  blocks: [],
  keys: [], // PC key bytes not yet read by the program
  waiter: null, // resolves the program's wait for a key
  waiting: false, // the program waits for a key
  reads: 0, // keys the program has read
  escHeld: null, // the timer of an Esc held back for a following F-key
  ended: false,
  cp437: null, // code page 437 -> Unicode, from the reader's own table
  view: 'screen', // 'screen' or 'reading'
};

// Who wants to know when the program reads a key or waits again, and when the screen was drawn
// (the first screen's time, the page turns' times). Each is a function of an event name.
export const observers = [];
export function notify(event, detail) {
  for (const observe of observers) observe(event, detail);
}

export const $ = (id) => document.getElementById(id);

// The text of a row of the screen (1 to 25), as Unicode.
export function rowText(y) {
  let s = '';
  for (let x = 0; x < kCols; x++) {
    s += String.fromCodePoint(state.cp437[state.video[((y - 1) * kCols + x) * 2]]);
  }
  return s;
}

// Rules, boxes and shades are drawing, not text.
export function plain(text) {
  return text
    .replace(/[\u2500-\u259F\u25A0]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}
