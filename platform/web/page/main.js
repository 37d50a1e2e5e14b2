// The page side of the web console (platform/web/web_console.cpp): keys from the browser in
// PC form, the 80x25 screen drawn from the video memory, the accessible view of each page, and
// bookmarks and read counts kept in the browser. Nothing that comes from a story, a typed
// answer, the browser's storage or an uploaded file is ever inserted as markup: it reaches the
// document only as text.
// The reader's runtime (emscripten) finds its settings in the global Module.
globalThis.Module = (function () {
  const kCols = 80,
    kRows = 25,
    kCellW = 8,
    kCellH = 16;
  const kWidth = kCols * kCellW,
    kHeight = kRows * kCellH;
  const kEscPairMs = 1000; // Esc, then an F-key within this time, is Alt with that F-key
  const kFontHex = '@FONT@';
  // The sixteen colours of the PC's colour text mode, as RGB.
  const kPalette = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa, 0x555555,
    0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];

  const $ = (id) => document.getElementById(id);
  const font = new Uint8Array(256 * kCellH);
  for (let i = 0; i < font.length; i++) font[i] = parseInt(kFontHex.substr(i * 2, 2), 16);
  // ImageData wants RGBA bytes; on the little-endian machines that run browsers a pixel read
  // as one 32-bit word is ABGR.
  const rgba = kPalette.map(
    (c) => (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0,
  );

  const state = {
    video: new Uint8Array(kCols * kRows * 2),
    drawn: new Uint8Array(kCols * kRows * 2).fill(0xff),
    cursor: {column: 1, row: 1, first: 6, last: 7},
    offer: '',
    dirty: false,
    keys: [], // PC key bytes not yet read by the program
    waiter: null, // resolves the program's wait for a key
    waiting: false, // the program waits for a key
    reads: 0, // keys the program has read
    escHeld: null, // the timer of an Esc held back for a following F-key
    rows: null, // the screen's text at the last key wait
    snapshots: null, // set to an array to keep the screen at every key read
    timings: [], // the last keys: when each came, the program waited again, was drawn
    ended: false,
    cp437: null, // code page 437 -> Unicode, from the reader's own table
  };
  const firstScreen = {wait: 0, drawn: 0};

  // ---- stories and what the browser keeps of them ----

  function decodeBase64(text) {
    const bin = atob(text.trim());
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }
  function bytesToLatin1(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return s;
  }
  function latin1ToBytes(s) {
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i) & 0xff;
    return bytes;
  }
  // A story is known by its content, less the read count that the reader writes into its
  // header (bytes 15 and 16): two 32-bit FNV-1a hashes with different seeds.
  function storyKey(bytes) {
    let a = 0x811c9dc5,
      b = 0x01000193 ^ bytes.length;
    for (let i = 0; i < bytes.length; i++) {
      const v = i === 15 || i === 16 ? 0 : bytes[i];
      a = Math.imul(a ^ v, 0x01000193) >>> 0;
      b = Math.imul(b ^ v, 0x5bd1e995) >>> 0;
    }
    return 'yarnspin:' + a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
  }
  const stories = [];
  for (const el of document.querySelectorAll('script[type="application/x-yarnspin-story"]')) {
    const file = bytesToLatin1(decodeBase64(el.dataset.file));
    const data = decodeBase64(el.textContent);
    const dot = file.lastIndexOf('.');
    stories.push({
      file,
      base: dot > 0 ? file.slice(0, dot) : file,
      data,
      key: storyKey(data),
      savedBookmark: null,
      savedCount: null,
    });
  }

  let storageWarned = false;
  function status(text) {
    $('status').textContent = text;
  }
  function storageGet(name) {
    try {
      return window.localStorage.getItem(name);
    } catch (e) {
      return null;
    }
  }
  function storagePut(name, value) {
    try {
      window.localStorage.setItem(name, value);
      return true;
    } catch (e) {
      if (!storageWarned) {
        storageWarned = true;
        status(
          'This browser refuses to keep bookmarks and read counts (its storage is full ' +
            'or switched off). Reading goes on; download a bookmark to keep your place.',
        );
      }
      return false;
    }
  }

  function bookmarkPath(story) {
    return story.base + '.SAV';
  }
  function findFile(name) {
    // The reader names a bookmark after the story as it was chosen; the letters' case may
    // differ from the story file's.
    const want = name.toUpperCase();
    for (const f of Module.FS.readdir('.')) if (f.toUpperCase() === want) return f;
    return null;
  }
  function readFileBytes(name) {
    try {
      return Module.FS.readFile(name);
    } catch (e) {
      return null;
    }
  }

  function placeStories() {
    const FS = Module.FS;
    FS.mkdir('/stories');
    FS.chdir('/stories');
    for (const s of stories) {
      const data = s.data.slice();
      const count = storageGet(s.key + ':count');
      if (count !== null && /^\d{1,5}$/.test(count) && data.length >= 256) {
        const n = Math.min(parseInt(count, 10), 32767);
        data[15] = n & 0xff;
        data[16] = n >> 8;
        s.savedCount = n;
      }
      FS.writeFile(s.file, data);
      const bookmark = storageGet(s.key + ':bookmark');
      if (bookmark !== null) {
        FS.writeFile(bookmarkPath(s), latin1ToBytes(bookmark));
        s.savedBookmark = bookmark;
      }
    }
  }

  // Keeps what the reader wrote (bookmarks, read counts) in the browser's storage.
  function persist() {
    for (const s of stories) {
      const data = readFileBytes(s.file);
      if (data && data.length >= 256) {
        const n = data[15] | (data[16] << 8);
        if (n !== s.savedCount && storagePut(s.key + ':count', String(n))) s.savedCount = n;
      }
      const name = findFile(bookmarkPath(s));
      const bookmark = name && readFileBytes(name);
      if (bookmark) {
        const text = bytesToLatin1(bookmark);
        if (text !== s.savedBookmark && storagePut(s.key + ':bookmark', text)) {
          s.savedBookmark = text;
        }
      }
    }
    $('download').disabled = !stories.some((s) => findFile(bookmarkPath(s)));
  }

  function downloadBookmark() {
    // The story read last is the one whose bookmark was written last.
    let best = null,
      bestTime = -1;
    for (const s of stories) {
      const name = findFile(bookmarkPath(s));
      if (!name) continue;
      const t = Module.FS.stat(name).mtime.getTime();
      if (t > bestTime) {
        best = name;
        bestTime = t;
      }
    }
    if (!best) {
      status('There is no bookmark yet: leave a story to save your place.');
      return;
    }
    const blob = new Blob([Module.FS.readFile(best)], {type: 'application/octet-stream'});
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = best;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }

  function uploadBookmark(file) {
    const dot = file.name.lastIndexOf('.');
    const base = (dot > 0 ? file.name.slice(0, dot) : file.name).toUpperCase();
    let story = stories.find((s) => s.base.toUpperCase() === base);
    if (!story && stories.length === 1) story = stories[0];
    if (!story) {
      status('"' + file.name + '" is the bookmark of no story on this page.');
      return;
    }
    file.arrayBuffer().then((buffer) => {
      const bytes = new Uint8Array(buffer);
      if (bytes.length > 1 << 20) {
        status('"' + file.name + '" is too big for a bookmark.');
        return;
      }
      const text = bytesToLatin1(bytes);
      // The bookmark is taken up by the reader itself when the story is opened, by the same
      // rules as a file on disk: the page starts again to open it.
      if (storagePut(story.key + ':bookmark', text)) {
        location.reload();
      } else {
        Module.FS.writeFile(bookmarkPath(story), bytes);
        status('The bookmark is offered when you next open ' + story.base + '.');
      }
    });
  }

  // ---- keys ----

  const kAltLetter = {
    Q: 16,
    W: 17,
    E: 18,
    R: 19,
    T: 20,
    Y: 21,
    U: 22,
    I: 23,
    O: 24,
    P: 25,
    A: 30,
    S: 31,
    D: 32,
    F: 33,
    G: 34,
    H: 35,
    J: 36,
    K: 37,
    L: 38,
    Z: 44,
    X: 45,
    C: 46,
    V: 47,
    B: 48,
    N: 49,
    M: 50,
  };
  const kNavigation = {
    Home: 71,
    ArrowUp: 72,
    PageUp: 73,
    ArrowLeft: 75,
    ArrowRight: 77,
    End: 79,
    ArrowDown: 80,
    PageDown: 81,
    Insert: 82,
    Delete: 83,
  };

  function deliver(bytes) {
    state.keys.push(...bytes);
    if (state.waiter && state.keys.length) {
      const resolve = state.waiter;
      state.waiter = null;
      state.waiting = false;
      resolve(takeKey());
    }
  }
  function takeKey() {
    state.reads++;
    return state.keys.shift();
  }

  // Sends a key in PC form, holding back a lone Esc for the F-key that may follow it.
  function send(bytes) {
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

  function cp437Of(ch) {
    const cp = ch.codePointAt(0);
    if (cp < 128) return cp;
    const code = Module._yarn_unicode_to_cp437(cp);
    return code > 0 ? code : -1;
  }

  // The PC key for a browser key event, or null for a key the PC does not have.
  function pcKey(e) {
    const k = e.key,
      mod = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    const f = /^F(\d{1,2})$/.exec(k);
    if (f) {
      const n = parseInt(f[1], 10);
      if (n >= 1 && n <= 10) {
        const base = e.altKey ? 104 : e.ctrlKey ? 94 : e.shiftKey ? 84 : 59;
        return [0, base + n - 1];
      }
      if (n === 11 || n === 12)
        return [0, 133 + n - 11 + (e.altKey ? 6 : e.ctrlKey ? 4 : e.shiftKey ? 2 : 0)];
      return null;
    }
    if (k in kNavigation && !(mod & 6)) return [0, kNavigation[k]];
    if (k === 'Enter') return [13];
    if (k === 'Backspace') return [8];
    if (k === 'Escape') return [27];
    if (k === 'Tab') return e.shiftKey ? [0, 15] : [9];
    const letter = /^Key([A-Z])$/.exec(e.code);
    if (e.altKey && !e.ctrlKey) {
      if (letter) return [0, kAltLetter[letter[1]]];
      const digit = /^Digit(\d)$/.exec(e.code);
      if (digit) return [0, 120 + ((parseInt(digit[1], 10) + 9) % 10)];
      return null;
    }
    if (e.ctrlKey) {
      if (letter) return [letter[1].charCodeAt(0) - 64];
      return null;
    }
    if (k === ' ' || k === 'Spacebar') return [32];
    if ([...k].length === 1) {
      const code = cp437Of(k);
      return code > 0 ? [code] : null;
    }
    return null;
  }

  function onKeyDown(e) {
    if (e.target === $('answer')) return; // the answer field types for itself
    if ((e.key === 'Enter' || e.key === ' ') && e.target.tagName === 'BUTTON') return;
    if (e.metaKey || e.isComposing) return;
    const bytes = pcKey(e);
    if (!bytes) return;
    e.preventDefault();
    startAudio();
    state.timings.push({key: e.timeStamp, wait: 0, drawn: 0});
    if (state.timings.length > 100) state.timings.shift();
    send(bytes);
  }

  const kButtonKeys = {space: [32], pgup: [0, 73], home: [0, 71], end: [0, 79], f1: [0, 59]};

  // ---- sound ----

  let audio = null,
    osc = null,
    gain = null;
  function startAudio() {
    if (audio || !window.AudioContext) return;
    try {
      audio = new AudioContext();
      osc = audio.createOscillator();
      gain = audio.createGain();
      osc.type = 'square';
      gain.gain.value = 0;
      osc.connect(gain).connect(audio.destination);
      osc.start();
    } catch (e) {
      audio = null;
    }
  }
  function sound(hz, aheadMs) {
    if (!audio) return;
    const t = audio.currentTime + aheadMs / 1000;
    if (hz > 0) {
      osc.frequency.setValueAtTime(hz, t);
      gain.gain.setValueAtTime(0.05, t);
    } else {
      gain.gain.setValueAtTime(0, t);
    }
  }
  function bell() {
    sound(800, 0);
    sound(0, 120);
  }

  // ---- the screen ----

  const cells = $('cells').getContext('2d', {alpha: false});
  const blinkLayer = $('blink').getContext('2d');
  const image = cells.createImageData(kWidth, kHeight);
  const blinkImage = blinkLayer.createImageData(kWidth, kHeight);
  const pixels = new Uint32Array(image.data.buffer);
  const blinkPixels = new Uint32Array(blinkImage.data.buffer);
  let drawQueued = false;

  function draw() {
    drawQueued = false;
    const v = state.video,
      d = state.drawn;
    let changed = false,
      blinkChanged = false;
    for (let cell = 0; cell < kCols * kRows; cell++) {
      const ch = v[cell * 2],
        attr = v[cell * 2 + 1];
      if (ch === d[cell * 2] && attr === d[cell * 2 + 1]) continue;
      const wasBlink = d[cell * 2 + 1] !== 0xff && d[cell * 2 + 1] & 0x80;
      d[cell * 2] = ch;
      d[cell * 2 + 1] = attr;
      changed = true;
      const blink = attr & 0x80;
      if (blink || wasBlink) blinkChanged = true;
      const fg = rgba[attr & 0x0f],
        bg = rgba[(attr >> 4) & 0x07];
      const x0 = (cell % kCols) * kCellW,
        y0 = Math.floor(cell / kCols) * kCellH;
      for (let y = 0; y < kCellH; y++) {
        const bits = font[ch * kCellH + y];
        let p = (y0 + y) * kWidth + x0;
        for (let x = 0; x < kCellW; x++, p++) {
          const on = bits & (0x80 >> x);
          pixels[p] = on && !blink ? fg : bg;
          blinkPixels[p] = on && blink ? fg : 0;
        }
      }
    }
    if (changed) cells.putImageData(image, 0, 0);
    if (blinkChanged) blinkLayer.putImageData(blinkImage, 0, 0);
    drawCursor();
    const now = performance.now();
    if (!firstScreen.drawn && firstScreen.wait) firstScreen.drawn = now;
    for (const t of state.timings) if (t.wait && !t.drawn) t.drawn = now;
  }

  function drawCursor() {
    const c = state.cursor,
      el = $('cursor');
    // The cursor's scan lines are counted in eighths of a cell, as the video BIOS does.
    const first = c.first & 0x1f,
      last = c.last & 0x1f;
    if (c.first & 0x20 || first > last || first > 7 || state.ended) {
      el.style.display = 'none';
      return;
    }
    const top = (c.row - 1) * kCellH + first * 2;
    const height = (Math.min(last, 7) - first + 1) * 2;
    el.style.display = 'block';
    el.style.left = (((c.column - 1) * kCellW) / kWidth) * 100 + '%';
    el.style.top = (top / kHeight) * 100 + '%';
    el.style.width = (kCellW / kWidth) * 100 + '%';
    el.style.height = (height / kHeight) * 100 + '%';
    const attr = state.video[((c.row - 1) * kCols + c.column - 1) * 2 + 1];
    el.style.background = '#' + kPalette[attr & 0x0f].toString(16).padStart(6, '0');
  }

  // The screen at the largest whole number of device pixels per font pixel that fits the
  // window, so that every glyph stays crisp at any zoom.
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const availW = Math.max(160, window.innerWidth - 16);
    const availH = Math.max(100, window.innerHeight - 150);
    const scale = Math.floor(Math.min((availW * dpr) / kWidth, (availH * dpr) / kHeight));
    let cssW, cssH;
    if (scale >= 1) {
      cssW = (kWidth * scale) / dpr;
      cssH = (kHeight * scale) / dpr;
    } else {
      const s = Math.min(availW / kWidth, availH / kHeight);
      cssW = kWidth * s;
      cssH = kHeight * s;
    }
    const screen = $('screen');
    screen.style.width = cssW + 'px';
    screen.style.height = cssH + 'px';
  }

  // ---- the accessible view ----

  function rowText(y) {
    let s = '';
    for (let x = 0; x < kCols; x++)
      s += String.fromCodePoint(state.cp437[state.video[(y * kCols + x) * 2]]);
    return s;
  }
  // Rules, boxes and shades are drawing, not text.
  function plain(text) {
    return text
      .replace(/[\u2500-\u259F\u25A0]/g, ' ')
      .replace(/\s+/g, ' ')
      .trim();
  }

  function updateAccessibleView() {
    const rows = [];
    for (let y = 0; y < kRows; y++) rows.push(rowText(y));
    const old = state.rows;
    state.rows = rows;
    const changed = [];
    for (let y = 0; y < kRows; y++) if (!old || old[y] !== rows[y]) changed.push(y);
    // A key typed into a line shows only on the cursor's row: that is an echo, not a page.
    const echo = changed.length === 1 && changed[0] === state.cursor.row - 1;
    if (changed.length && !echo) {
      const lines = changed.map((y) => plain(rows[y])).filter((t) => t.length);
      const region = $('page-text');
      region.replaceChildren();
      for (const line of lines) {
        const p = document.createElement('p');
        p.textContent = line;
        region.appendChild(p);
      }
    }
    const box = $('choices');
    box.replaceChildren();
    for (const letter of state.offer) {
      const mark = '[' + letter + ']';
      const row = rows.find((r) => r.includes(mark));
      if (!row) continue;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = plain(row.slice(row.indexOf(mark)));
      button.addEventListener('click', () => {
        startAudio();
        send([letter.charCodeAt(0)]);
      });
      box.appendChild(button);
    }
    const active = document.activeElement;
    if (!active || active === document.body) $('screen').focus({preventScroll: true});
  }

  // A tap or click on a choice's line answers it.
  function onScreenClick(e) {
    const rect = $('screen').getBoundingClientRect();
    const y = Math.floor(((e.clientY - rect.top) / rect.height) * kRows);
    if (!state.rows || y < 0 || y >= kRows) return;
    for (const letter of state.offer) {
      if (state.rows[y].includes('[' + letter + ']')) {
        startAudio();
        send([letter.charCodeAt(0)]);
        return;
      }
    }
  }

  // ---- the program's side ----

  const yarn = {
    present(video, column, row, first, last, offer, keyWait) {
      state.video.set(Module.HEAPU8.subarray(video, video + state.video.length));
      state.cursor = {column, row, first, last};
      if (keyWait) {
        state.offer = offer;
        const now = performance.now();
        if (!firstScreen.wait) firstScreen.wait = now;
        for (const t of state.timings) if (!t.wait) t.wait = now;
        updateAccessibleView();
        persist();
      }
      if (!drawQueued) {
        drawQueued = true;
        requestAnimationFrame(draw);
      }
    },
    keyCount() {
      return state.keys.length;
    },
    nextKey(video) {
      if (state.snapshots)
        state.snapshots.push(Array.from(Module.HEAPU8.subarray(video, video + 4000)));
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
      if (!drawQueued) {
        drawQueued = true;
        requestAnimationFrame(draw);
      }
      $('choices').replaceChildren();
      if (failed || message) status(message);
      $('again').hidden = false;
      $('again').focus();
      return new Promise(() => {});
    },
  };

  // ---- start ----

  document.addEventListener('keydown', onKeyDown);
  $('screen').addEventListener('click', onScreenClick);
  for (const b of document.querySelectorAll('#bar button[data-key]')) {
    b.addEventListener('click', () => {
      startAudio();
      send(kButtonKeys[b.dataset.key]);
    });
  }
  $('answer-form').addEventListener('submit', (e) => {
    e.preventDefault();
    startAudio();
    const bytes = [];
    for (const ch of $('answer').value) {
      const code = cp437Of(ch);
      if (code > 0) bytes.push(code);
    }
    bytes.push(13);
    $('answer').value = '';
    for (const b of bytes) send([b]);
    $('screen').focus({preventScroll: true});
  });
  $('download').addEventListener('click', downloadBookmark);
  $('upload').addEventListener('change', (e) => {
    if (e.target.files.length) uploadBookmark(e.target.files[0]);
    e.target.value = '';
  });
  $('again').addEventListener('click', () => location.reload());
  window.addEventListener('resize', fit);
  fit();
  $('screen').focus({preventScroll: true});

  // For tests and benchmarks: the state of the page, read-only by convention.
  window.yarnspin = {
    state,
    firstScreen,
    stories,
    pcKey,
    idle: () => state.waiting && !state.keys.length && state.escHeld === null && !drawQueued,
  };

  return {
    yarn,
    preRun: [placeStories],
    // The reader's WebAssembly is in its script as a data: URL. Left to itself the runtime
    // would try to fetch that URL first, which the page's policy refuses; it is decoded here
    // instead, with the runtime's own decoder.
    instantiateWasm(imports, done) {
      /* global wasmBinaryFile, tryParseAsDataURI */
      WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(
        (r) => done(r.instance, r.module),
        (e) => status('This browser cannot run the reader: ' + e.message),
      );
      return {};
    },
    onRuntimeInitialized() {
      state.cp437 = [];
      for (let b = 0; b < 256; b++) state.cp437.push(Module._yarn_cp437_to_unicode(b));
    },
    print: () => {},
    printErr: (text) => console.error(text),
  };
})();
