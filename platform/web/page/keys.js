// Keys: the browser's key events in the PC's form, on their way to the program. The keys that
// are the browser's own (Tab and Shift-Tab to move between the page's controls, the arrows
// and PgDn to scroll, reload, find, print, zoom, full screen, the tabs and the history) are
// left to the browser; the reader's Tab character is Ctrl-I.

import {notify, state} from './state.js';

const kEscPairMs = 1000; // Esc, then an F-key within this time, is Alt with that F-key

const kNavigation = {Home: 71, PageUp: 73, End: 79};
// The Ctrl keys that the reader takes: Ctrl-X rubs out a typed line, Ctrl-I is Tab.
const kCtrlLetters = 'XI';

function deliver(bytes) {
  state.keys.push(...bytes);
  if (state.waiter && state.keys.length) {
    const resolve = state.waiter;
    state.waiter = null;
    state.waiting = false;
    resolve(takeKey());
  }
}

export function takeKey() {
  state.reads++;
  return state.keys.shift();
}

// Sends a key in PC form, holding back a lone Esc for the F-key that may follow it.
export function send(bytes) {
  if (state.ended) return;
  notify('key', bytes);
  if (state.escHeld !== null) {
    clearTimeout(state.escHeld);
    state.escHeld = null;
    if (bytes.length === 2 && bytes[0] === 0 && bytes[1] >= 59 && bytes[1] <= 68) {
      deliver([0, bytes[1] - 59 + 104]);
      return;
    }
    deliver([27]);
  }
  if (bytes.length === 1 && bytes[0] === 27) {
    state.escHeld = setTimeout(() => {
      state.escHeld = null;
      deliver([27]);
    }, kEscPairMs);
    return;
  }
  deliver(bytes);
}

// The code page 437 code of a character, or -1 when it has none.
export function cp437Of(ch) {
  const cp = ch.codePointAt(0);
  if (cp < 128) return cp;
  const code = globalThis.Module._yarn_unicode_to_cp437(cp);
  return code > 0 ? code : -1;
}

// The PC key for a browser key event, or null for a key that is the browser's.
export function pcKey(e) {
  const k = e.key;
  const f = /^F(\d{1,2})$/.exec(k);
  if (f) {
    const n = parseInt(f[1], 10);
    // F5 reloads the page, F11 and F12 are the browser's; the reader has no use for them.
    if (n > 10 || (n === 5 && !e.altKey && !e.shiftKey)) return null;
    const base = e.altKey ? 104 : e.ctrlKey ? 94 : e.shiftKey ? 84 : 59;
    return [0, base + n - 1];
  }
  if (e.ctrlKey && e.altKey) return null;
  if (k in kNavigation && !e.ctrlKey && !e.altKey) return [0, kNavigation[k]];
  if (e.ctrlKey) {
    const letter = /^Key([A-Z])$/.exec(e.code);
    if (letter && kCtrlLetters.includes(letter[1]) && !e.shiftKey) {
      return [letter[1].charCodeAt(0) - 64];
    }
    return null;
  }
  if (e.altKey) {
    // Alt-D backs up; the browser has the other Alt keys (its menus, the history).
    return e.code === 'KeyD' ? [0, 32] : null;
  }
  if (k === 'Enter') return [13];
  if (k === 'Backspace') return [8];
  if (k === 'Escape') return [27];
  if (k === ' ' || k === 'Spacebar') return [32];
  if ([...k].length === 1) {
    const code = cp437Of(k);
    return code > 0 ? [code] : null;
  }
  return null;
}
