// What the web page's tests share: the built programs, stories made from small sources, the
// native reader's screens, and the system's headless Chromium driven by playwright-core.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {chromiumArgs, chromiumPath} from './chromium.mjs';
import {kSmall} from './scripts.mjs';

export const env = {
  yrnc: process.env.YARN_YRNC,
  nativeScreens: process.env.YARN_NATIVE_SCREENS,
  testExport: process.env.YARN_TEST_EXPORT,
  stories: process.env.YARN_STORIES,
  npm: process.env.YARN_NPM_DIR,
  reference: process.env.YARN_REFERENCE_DIR,
  update: process.env.YARN_UPDATE_REFERENCE === '1',
};

export function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `yarnspin-web-${label}-`));
}

export function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, {encoding: 'latin1', maxBuffer: 1 << 28, ...options});
  if (r.error) throw r.error;
  return r;
}

// Compiles a story source into dir/NAME.YRN and returns the path.
export function buildStory(dir, name, source) {
  const spin = path.join(dir, name.toLowerCase() + '.spin');
  fs.writeFileSync(spin, source);
  const out = path.join(dir, name);
  const r = run(env.yrnc, ['build', spin, '-o', out]);
  if (r.status !== 0) throw new Error(`yrnc build ${name}: ${r.stderr}`);
  return out;
}

// What a file of tests starts from: a folder of its own, the small story built there, the
// sample stories and one browser. closeStories ends the browser and removes the folder.
export async function openStories(label) {
  const work = tempDir(label);
  return {
    work,
    small: buildStory(work, 'SMALL.YRN', kSmall),
    tour: path.join(env.stories, 'TOUR.YRN'),
    lamp: path.join(env.stories, 'LAMP.YRN'),
    browser: await launchBrowser(),
  };
}

export async function closeStories({browser, work}) {
  if (browser) await browser.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
}

// The page as yrnc exports it, but with the tests' module that shows the page's state
// (window.yarnspin); shippedPage is the page yrnc exports, without it.
export function exportPage(files, out) {
  const r = run(env.testExport, [out, ...files]);
  if (r.status !== 0) throw new Error(`web_test_export: ${r.stderr}`);
  return out;
}

export function shippedPage(files, out) {
  const r = run(env.yrnc, ['export', '--html', ...files, '-o', out]);
  if (r.status !== 0) throw new Error(`yrnc export: ${r.stderr}`);
  return out;
}

// The native reader's screens at every key it reads, in a fresh folder with copies of the
// story files (and any other files given, such as a bookmark), the keys given as
// {bytes: [...]}; and what the page is told at each of those waits (the reader's wait and
// page data), the page carried over from the wait before where it is not told anew.
// Returns {screens, described, end, dir}.
export function nativeScreens(files, keys, dir = tempDir('native')) {
  for (const f of files) fs.copyFileSync(f, path.join(dir, path.basename(f)));
  const r = run(
    env.nativeScreens,
    keys.map((k) => k.bytes.join(',')),
    {cwd: dir},
  );
  if (r.status !== 0) throw new Error(`native screens: ${r.stderr}`);
  const lines = r.stdout.trim().split('\n');
  const end = lines.pop();
  const described = [];
  let page = null;
  for (const l of lines) {
    const d = JSON.parse(Buffer.from(l.slice(l.indexOf(' ') + 1), 'latin1').toString('utf8'));
    if (d.page) page = d.page;
    described.push({wait: d.wait, story: d.story, page});
  }
  const screens = lines.map((l) => Buffer.from(l.slice(0, l.indexOf(' ')), 'hex'));
  return {screens, described, end, dir};
}

// The 80x25 screen as text (code page 437 read as Latin-1 is enough to show where two
// screens differ) with its attributes in hex.
export function showScreen(bytes) {
  const rows = [];
  for (let y = 0; y < 25; y++) {
    let text = '',
      attrs = '';
    for (let x = 0; x < 80; x++) {
      const c = bytes[(y * 80 + x) * 2];
      text += c >= 32 && c < 127 ? String.fromCharCode(c) : '.';
      attrs += bytes[(y * 80 + x) * 2 + 1].toString(16).padStart(2, '0');
    }
    rows.push(`${String(y + 1).padStart(2)} |${text}| ${attrs}`);
  }
  return rows.join('\n');
}

// ---- the browser ----

export {chromiumPath};

// options: the browser context's own (viewport, deviceScaleFactor, isMobile, hasTouch...).
export async function launchBrowser(options = {}) {
  const require = createRequire(path.join(env.npm, 'node_modules', 'index.js'));
  const {chromium} = require('playwright-core');
  const profile = tempDir('profile');
  const args = [...chromiumArgs(), '--font-render-hinting=none'];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args,
    viewport: {width: 1300, height: 1000},
    deviceScaleFactor: 1,
    acceptDownloads: true,
    ...options,
  });
  // Everything the pages ask of the network, which must be nothing.
  const requests = [];
  context.on('request', (r) => {
    const url = r.url();
    // The static-host test serves its page from this machine.
    if (
      !url.startsWith('file://') &&
      !url.startsWith('blob:') &&
      !url.startsWith('http://127.0.0.1:')
    )
      requests.push(url);
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {context, requests, close};
}

// Waits until the page's reader waits for a key with every key sent taken (or has ended),
// having read at least `reads` keys, and the screen is drawn.
export async function settle(page, reads = 0) {
  await page.waitForFunction(
    (n) => {
      const y = window.yarnspin;
      return y && y.state.cp437 && (y.state.ended || (y.idle() && y.state.reads >= n));
    },
    reads,
    {timeout: 60000, polling: 10},
  );
}

// Types one key of a key script and waits until the reader has read its bytes: the keys the
// driver presses, after the event that a key of another keyboard layout gives, if any.
export async function typeScriptKey(page, key) {
  const before = await page.evaluate(() => window.yarnspin.state.reads);
  if (key.event) {
    await page.evaluate(
      (k) =>
        document.activeElement.dispatchEvent(
          new KeyboardEvent('keydown', {key: k, bubbles: true, cancelable: true}),
        ),
      key.event,
    );
  }
  for (const p of [].concat(key.press || [])) await page.keyboard.press(p);
  await settle(page, before + key.bytes.length);
}

// Opens a page; unless told to keep it, without anything an earlier page kept in the
// browser's storage (bookmarks, read counts), and with `view` ('reading' or 'screen') as the
// view a reader chose, when given.
export async function openPage(browser, file, {keep = false, view} = {}) {
  const page = await browser.context.newPage();
  await page.goto('file://' + file);
  if (!keep) {
    // Once the reader waits, it has stored what its opening stores (the read count): cleared
    // before that, the storage could get it back after the clear.
    await settle(page);
    await page.evaluate((v) => {
      window.localStorage.clear();
      if (v) window.localStorage.setItem('yarnspin:view', v);
    }, view);
    await page.reload();
  }
  await settle(page);
  return page;
}

export async function pageVideo(page) {
  return Buffer.from(await page.evaluate(() => Array.from(window.yarnspin.state.video)));
}

// The page's screens at every key the reader reads while `keys` are pressed one by one (the
// screen it waits with now is the first). Each key is sent only once the reader waits.
export async function webScreens(page, keys) {
  await page.evaluate(() => {
    window.yarnspin.state.snapshots = [Array.from(window.yarnspin.state.video)];
  });
  for (const key of keys) {
    const reads = await page.evaluate(() => window.yarnspin.state.reads);
    await page.keyboard.press(key.press);
    await settle(page, reads + key.bytes.length);
  }
  const snaps = await page.evaluate(() => window.yarnspin.state.snapshots);
  return snaps.map((s) => Buffer.from(s));
}

// ---- images ----

// Decodes a PNG as Chromium writes it (8-bit RGB or RGBA, not interlaced) into RGBA pixels.
export function decodePng(buffer) {
  let pos = 8,
    width = 0,
    height = 0,
    colorType = 0;
  const idat = [];
  while (pos < buffer.length) {
    const len = buffer.readUInt32BE(pos);
    const type = buffer.toString('ascii', pos + 4, pos + 8);
    const data = buffer.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      colorType = data[9];
      if (data[8] !== 8 || data[12] !== 0 || (colorType !== 2 && colorType !== 6)) {
        throw new Error('unexpected PNG format');
      }
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = colorType === 6 ? 4 : 3,
    stride = width * bpp;
  const out = Buffer.alloc(width * height * 4);
  const prev = Buffer.alloc(stride),
    cur = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    raw.copy(cur, 0, y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? cur[i - bpp] : 0,
        b = prev[i],
        c = i >= bpp ? prev[i - bpp] : 0;
      let v = cur[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c,
          pa = Math.abs(p - a),
          pb = Math.abs(p - b),
          pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = v & 0xff;
    }
    for (let x = 0; x < width; x++) {
      out[(y * width + x) * 4] = cur[x * bpp];
      out[(y * width + x) * 4 + 1] = cur[x * bpp + 1];
      out[(y * width + x) * 4 + 2] = cur[x * bpp + 2];
      out[(y * width + x) * 4 + 3] = bpp === 4 ? cur[x * bpp + 3] : 255;
    }
    cur.copy(prev);
  }
  return {width, height, pixels: out};
}

// The share of pixels that differ by more than a little in any channel.
export function pixelDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let differ = 0;
  for (let i = 0; i < a.pixels.length; i += 4) {
    for (let c = 0; c < 3; c++) {
      if (Math.abs(a.pixels[i + c] - b.pixels[i + c]) > 16) {
        differ++;
        break;
      }
    }
  }
  return differ / (a.width * a.height);
}
