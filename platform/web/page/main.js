// The page side of the web console (platform/web/web_console.cpp): the program's runtime
// settings, and what happens when it draws, waits for a key or ends. The modules beside this
// one do the rest: storage (stories, bookmarks, read counts), keys, sound, the screen view,
// the reading view, and accessibility. Nothing that comes from a story, a typed answer, the
// browser's storage or an uploaded file is ever inserted as markup: it reaches the document
// only as text.

import {announce, disableControls, keepFocus, showTitle} from './a11y.js';
import {pcKey, send, takeKey} from './keys.js';
import {
  offeredChoices,
  renderAsk,
  renderReading,
  screenRows,
  spokenText,
  takeWait,
} from './reading.js';
import {
  choiceAtRow,
  drawPending,
  fit,
  kReadableColumn,
  queueDraw,
  rowAt,
  setUpScreen,
} from './screen.js';
import {bell, sound, startAudio} from './sound.js';
import {$, notify, plain, rowText, state} from './state.js';
import {
  bookmarkOfCurrent,
  deleteBookmark,
  downloadBookmark,
  persist,
  placeStories,
  setStatusNode,
  status,
  uploadBookmark,
} from './storage.js';

const kViewKey = 'yarnspin:view';
let lastSerial = -1;

// ---- the views ----

function storedView() {
  try {
    return window.localStorage.getItem(kViewKey);
  } catch (e) {
    return null;
  }
}

// The reading view where the screen would be too small to read (under 8 CSS pixels a column)
// or on a phone, unless the reader chose a view.
// The height kept beside the screen: the heading and the bar of the reader's keys stay in
// view with it; the wait's controls and the bookmarks may lie below.
function reserved() {
  return $('top').offsetHeight + $('bar').offsetHeight + 64;
}

function chooseView() {
  const column = fit(reserved());
  const phone =
    window.matchMedia('(pointer: coarse)').matches &&
    Math.min(window.innerWidth, window.innerHeight) < 600;
  const stored = storedView();
  setView(
    stored === 'screen' || stored === 'reading'
      ? stored
      : column < kReadableColumn || phone
        ? 'reading'
        : 'screen',
  );
}

function setView(view) {
  state.view = view;
  document.body.dataset.view = view;
  $('screen').hidden = view !== 'screen';
  $('reading').hidden = view !== 'reading';
  $('view-switch').textContent = view === 'reading' ? 'Show the screen' : 'Show the text';
}

function switchView() {
  const view = state.view === 'reading' ? 'screen' : 'reading';
  try {
    window.localStorage.setItem(kViewKey, view);
  } catch (e) {
    // The choice lasts while the page is open.
  }
  setView(view);
  if (view === 'screen') fit(reserved());
}

// ---- what the program shows ----

function showWait(described) {
  state.wait = described.wait;
  state.story = described.story;
  if (described.page) state.page = described.page;
  takeWait();
  const fresh = state.wait.serial !== lastSerial;
  lastSerial = state.wait.serial;
  showTitle();
  if (!fresh) {
    // More keys of the same wait (a line being typed): a screen of the reader's own shows
    // the echo in its rows.
    if (state.wait.screen !== 'page') renderReading();
    return;
  }
  renderReading();
  renderAsk();
  const hot = state.wait.hotKeys;
  for (const b of document.querySelectorAll('#bar button[data-key]')) b.disabled = !hot;
  const found = bookmarkOfCurrent();
  $('download').disabled = !found;
  $('delete').disabled = !found;
  announce(spokenText());
  keepFocus();
  if (state.view === 'reading' && state.wait.kind in {typing: 1, storyName: 1, searchText: 1}) {
    $('answer').focus();
  }
}

// A tap or click on a choice's line of the screen answers it.
function onScreenClick(e) {
  const letter = choiceAtRow(rowAt(e));
  if (!letter) return;
  startAudio();
  send([letter.charCodeAt(0)]);
}

function onKeyDown(e) {
  const target = e.target;
  if (target.tagName === 'INPUT') return; // a field types for itself
  if (
    (e.key === 'Enter' || e.key === ' ') &&
    (target.tagName === 'BUTTON' || target.tagName === 'LABEL')
  )
    return;
  if (e.metaKey || e.isComposing) return;
  const bytes = pcKey(e);
  if (!bytes) return;
  e.preventDefault();
  startAudio();
  send(bytes);
}

// ---- the program's side ----

const yarn = {
  present(video, column, row, first, last, described, keyWait) {
    state.video.set(globalThis.Module.HEAPU8.subarray(video, video + state.video.length));
    state.cursor = {column, row, first, last};
    if (keyWait) {
      notify('wait');
      if (described) showWait(JSON.parse(described));
      persist();
    }
    queueDraw();
  },
  keyCount() {
    return state.keys.length;
  },
  nextKey(video) {
    notify('read', globalThis.Module.HEAPU8.subarray(video, video + state.video.length));
    if (state.keys.length) return Promise.resolve(takeKey());
    state.waiting = true;
    return new Promise((resolve) => {
      state.waiter = resolve;
    });
  },
  pause(ms) {
    return new Promise((resolve) => {
      setTimeout(resolve, ms);
    });
  },
  sound,
  bell,
  end(code, message, failed) {
    state.ended = true;
    persist();
    queueDraw();
    disableControls();
    $('ask').replaceChildren();
    if (failed || message) status(message);
    // The closing screen (or the message the reader ended with) is read out.
    const rows = [];
    for (let y = 1; y <= 25; y++) rows.push(plain(rowText(y)));
    announce(rows.filter((r) => r));
    $('again').hidden = false;
    $('again').focus();
    return new Promise(() => {});
  },
};

// Why the reader did not start, shown on the page instead of a screen that never comes.
function showFailure(why) {
  $('starting').hidden = false;
  $('starting').textContent = 'The reader could not start: ' + why;
  status('The reader could not start: ' + why);
}

// ---- start ----

setStatusNode($('status'));
setUpScreen();
$('starting').hidden = true;
$('reader').hidden = false;
document.addEventListener('keydown', onKeyDown);
$('screen').addEventListener('click', onScreenClick);
const kButtonKeys = {pgup: [0, 73], home: [0, 71], end: [0, 79], f1: [0, 59]};
for (const b of document.querySelectorAll('#bar button[data-key]')) {
  b.addEventListener('click', () => {
    startAudio();
    send(kButtonKeys[b.dataset.key]);
  });
}
$('view-switch').addEventListener('click', switchView);
$('download').addEventListener('click', downloadBookmark);
$('delete').addEventListener('click', () => {
  deleteBookmark();
  $('download').disabled = $('delete').disabled = !bookmarkOfCurrent();
});
$('upload').addEventListener('change', (e) => {
  if (e.target.files.length) uploadBookmark(e.target.files[0]);
  e.target.value = '';
});
$('again').addEventListener('click', () => location.reload());
window.addEventListener('resize', () => {
  if (storedView()) {
    if (state.view === 'screen') fit(reserved());
  } else {
    chooseView();
  }
});
chooseView();
(state.view === 'reading' ? $('reading') : $('screen')).focus({preventScroll: true});

export const page = {
  offeredChoices,
  screenRows,
  idle: () => state.waiting && !state.keys.length && state.escHeld === null && !drawPending(),
};

// The runtime's settings: the stories go into its file system before it starts, and its
// WebAssembly, which its script holds as a data: URL, is decoded here (left to itself the
// runtime would fetch that URL, which the page's policy refuses).
globalThis.Module = {
  yarn,
  preRun: [placeStories],
  instantiateWasm(imports, done) {
    /* global wasmBinaryFile, tryParseAsDataURI */
    WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(
      (r) => done(r.instance, r.module),
      (e) => showFailure('this browser cannot run it (' + e.message + ').'),
    );
    return {};
  },
  onRuntimeInitialized() {
    state.cp437 = [];
    for (let b = 0; b < 256; b++) state.cp437.push(globalThis.Module._yarn_cp437_to_unicode(b));
  },
  onAbort(what) {
    showFailure(String(what));
  },
  print: () => {},
  printErr: (text) => console.error(text),
};
window.addEventListener('error', (e) => {
  if (!state.cp437) showFailure(e.message);
});
