// The web page's figures in the system's headless Chromium: the page's size, its first
// screen and its page turns, each beside its anchor measured in the same browser.
// Run by bench/web.sh, which prints what this prints into bench/RESULTS.md.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {
  buildStory,
  env,
  exportPage,
  launchBrowser,
  openPage,
  settle,
  shippedPage,
  tempDir,
} from '../tests/web/support.mjs';

const runs = parseInt(process.env.BENCH_RUNS || '11', 10);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => x.toFixed(2) + ' ms';
const kb = (n) => (n / 1024).toFixed(1) + ' KB';
const verdict = (ok) => (ok ? 'met' : 'MISSED');

const work = tempDir('bench');
const small = buildStory(work, 'SMALL.YRN', ' A small story.\n//\n The end.\n/E\n');
// A page-turn story: pages of 18 lines, each ended by a pause.
let source = '';
for (let p = 0; p < 80; p++) {
  for (let l = 0; l < 18; l++)
    source += ` Page ${p} line ${l}: the fog rolls in over the rock, grey and slow.\n`;
  source += '//\n';
}
const turns = buildStory(work, 'TURNS.YRN', source + '/E\n');

// The page as yrnc ships it, for its size; the tests' copy of it (the same page and a module
// that shows its state) for the times.
const smallPage = shippedPage([small], path.join(work, 'small.html'));
const samplesPage = shippedPage(
  [path.join(env.stories, 'LAMP.YRN'), path.join(env.stories, 'TOUR.YRN')],
  path.join(work, 'samples.html'),
);
const smallTimed = exportPage([small], path.join(work, 'small-timed.html'));
const turnsPage = exportPage([turns], path.join(work, 'turns.html'));
const size = (f) => fs.statSync(f).size;
const gz = (f) => zlib.gzipSync(fs.readFileSync(f), {level: 9}).length;

const browser = await launchBrowser();

// First screen: from the start of the navigation to the first screen drawn, on fresh loads,
// in the view given (kept in the browser's storage, as a reader's choice is).
async function firstScreen(view) {
  const first = [],
    parsed = [];
  const setup = await openPage(browser, smallTimed, {view});
  await setup.close();
  for (let i = 0; i < runs; i++) {
    const page = await browser.context.newPage();
    await page.goto('file://' + smallTimed);
    await page.waitForFunction(
      () => window.yarnspin && window.yarnspin.firstScreen.drawn > 0,
      null,
      {
        polling: 5,
        timeout: 60000,
      },
    );
    const t = await page.evaluate(() => ({
      drawn: window.yarnspin.firstScreen.drawn,
      view: window.yarnspin.state.view,
      parsed: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
    }));
    if (t.view !== view) throw new Error(`the page showed the ${t.view} view, not the ${view}`);
    first.push(t.drawn);
    parsed.push(t.parsed);
    await page.close();
  }
  return {first: median(first), parsed: median(parsed)};
}

// Page turns: Spacebar on a page of 18 lines, to the next page drawn and to the reader
// waiting again.
async function pageTurns(view) {
  const page = await openPage(browser, turnsPage, {view});
  const toDrawn = [],
    toWait = [];
  for (let i = 0; i < 60; i++) {
    const reads = await page.evaluate(() => window.yarnspin.state.reads);
    await page.keyboard.press(' ');
    await settle(page, reads + 1);
    await page.evaluate(
      () =>
        new Promise((r) => {
          requestAnimationFrame(() => r());
        }),
    );
    const t = await page.evaluate(() => window.yarnspin.state.timings.at(-1));
    if (i >= 5) {
      // the first turns warm the engine up
      toDrawn.push(t.drawn - t.key);
      toWait.push(t.wait - t.key);
    }
  }
  await page.close();
  return {drawn: median(toDrawn), work: median(toWait)};
}

const firstOnScreen = await firstScreen('screen');
const firstReading = await firstScreen('reading');
const turnScreen = await pageTurns('screen');
const turnReading = await pageTurns('reading');

// The anchor of a turn: one frame of this browser, from a key to the next frame drawn on an
// empty page.
const blank = await browser.context.newPage();
await blank.setContent('<body></body>');
await blank.evaluate(() => {
  window.frames_ = [];
  document.addEventListener('keydown', (e) => {
    requestAnimationFrame(() => window.frames_.push(performance.now() - e.timeStamp));
  });
});
for (let i = 0; i < 55; i++) {
  await blank.keyboard.press(' ');
  await blank.waitForFunction((n) => window.frames_.length > n, i, {polling: 5});
}
const frame = median(await blank.evaluate(() => window.frames_.slice(5)));
await blank.close();
await browser.close();
const firstRow = (what, t) =>
  `| 6 | Web page, load to the first screen drawn ${what} (headless Chromium, file://, median of ${runs} fresh loads) | ${ms(t.first)} | the same page parsed (DOMContentLoaded): ${ms(t.parsed)} | ${(t.first / t.parsed).toFixed(2)} | <= 200 ms | ${verdict(t.first <= 200)} |`;
const turnRow = (what, t) =>
  `| 6 | Web page turn ${what}, Spacebar to the next page of 18 lines drawn (median of 55) | ${ms(t.drawn)} | a key to the next frame on an empty page: ${ms(frame)} | ${(t.drawn / frame).toFixed(2)} | <= 16 ms | ${verdict(t.drawn <= 16)} |`;
const rows = [
  `| 6 | Web page for a small story (\`yrnc export --html\`), gzipped ${kb(gz(smallPage))} | ${kb(size(smallPage))} | the two sample stories on one page: ${kb(size(samplesPage))} | ${(size(smallPage) / 409600).toFixed(2)} of the target | <= 400 KB | ${verdict(size(smallPage) <= 409600)} |`,
  firstRow('in the screen view', firstOnScreen),
  firstRow('in the reading view', firstReading),
  turnRow('in the screen view', turnScreen),
  turnRow('in the reading view', turnReading),
  `| 6 | Web page turn, Spacebar to the reader waiting for the next key (its work, before the frame; screen view / reading view) | ${ms(turnScreen.work)} / ${ms(turnReading.work)} | - | - | - | - |`,
];
console.log(rows.join('\n'));
fs.rmSync(work, {recursive: true, force: true});
