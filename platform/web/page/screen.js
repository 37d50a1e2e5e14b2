// The screen view: the 80x25 screen drawn from the video memory in the PC's font and colours,
// at a whole number of device pixels per font pixel so that every glyph stays crisp.

import {$, kCols, kRows, notify, state} from './state.js';

const kCellW = 8,
  kCellH = 16;
const kWidth = kCols * kCellW,
  kHeight = kRows * kCellH;
// Below this many CSS pixels a column the screen is too small to read.
export const kReadableColumn = 8;
const kFontHex = '@FONT@';
// The sixteen colours of the PC's colour text mode, as RGB.
const kPalette = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa, 0x555555,
  0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];

const font = new Uint8Array(256 * kCellH);
for (let i = 0; i < font.length; i++) font[i] = parseInt(kFontHex.substr(i * 2, 2), 16);
// ImageData wants RGBA bytes; on the little-endian machines that run browsers a pixel read
// as one 32-bit word is ABGR.
const rgba = kPalette.map(
  (c) => (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0,
);

let cells, blinkLayer, image, blinkImage, pixels, blinkPixels;
const drawn = new Uint8Array(kCols * kRows * 2).fill(0xff);
let drawQueued = false;

export function setUpScreen() {
  cells = $('cells').getContext('2d', {alpha: false});
  blinkLayer = $('blink').getContext('2d');
  image = cells.createImageData(kWidth, kHeight);
  blinkImage = blinkLayer.createImageData(kWidth, kHeight);
  pixels = new Uint32Array(image.data.buffer);
  blinkPixels = new Uint32Array(blinkImage.data.buffer);
}

export function drawPending() {
  return drawQueued;
}

export function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(draw);
}

function draw() {
  drawQueued = false;
  const v = state.video,
    d = drawn;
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
  notify('drawn');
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
  el.style.left = ((c.column - 1) * kCellW * 100) / kWidth + '%';
  el.style.top = (top / kHeight) * 100 + '%';
  el.style.width = (kCellW / kWidth) * 100 + '%';
  el.style.height = (height / kHeight) * 100 + '%';
  const attr = state.video[((c.row - 1) * kCols + c.column - 1) * 2 + 1];
  el.style.background = '#' + kPalette[attr & 0x0f].toString(16).padStart(6, '0');
}

// The screen's size in CSS pixels for a space of `availW` by `availH`: the largest whole
// number of device pixels per font pixel that fits, or, where not even one fits, the screen
// shrunk to the space.
export function screenSize(availW, availH, dpr) {
  const scale = Math.floor(Math.min((availW * dpr) / kWidth, (availH * dpr) / kHeight));
  if (scale >= 1) return {width: (kWidth * scale) / dpr, height: (kHeight * scale) / dpr};
  const s = Math.min(availW / kWidth, availH / kHeight);
  return {width: kWidth * s, height: kHeight * s};
}

// Sizes the screen to the window; returns its width of a column in CSS pixels.
export function fit(reserved) {
  const size = screenSize(
    Math.max(160, window.innerWidth - 16),
    Math.max(100, window.innerHeight - reserved),
    window.devicePixelRatio || 1,
  );
  const screen = $('screen');
  screen.style.width = size.width + 'px';
  screen.style.height = size.height + 'px';
  return size.width / kCols;
}

// The choice a tap or click on the screen's row `y` answers, from the page's own data: the
// rows its offered choices' lines stand on.
export function choiceAtRow(y) {
  const page = state.page;
  for (const {letter, choice} of state.offered) {
    if (!choice.line) continue;
    // The choice's line and the lines it wraps onto.
    for (let i = choice.line; i <= page.lines.length; i++) {
      const line = page.lines[i - 1];
      if (i > choice.line && !line.kind.startsWith('wrapped')) break;
      if (line.row === y) return letter;
    }
  }
  return null;
}

export function rowAt(e) {
  const rect = $('screen').getBoundingClientRect();
  return Math.floor(((e.clientY - rect.top) / rect.height) * kRows) + 1;
}
