// The web page as readers use it: its reading view held to the native reader's page data at
// every key; a phone, a tablet and 200% zoom; the keyboard alone; screen readers (the live
// region, axe-core at every screen); the reader's questions answered by their buttons; and
// the page's smaller promises (bookmarks, a page that cannot start, the page yrnc ships).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import path from 'node:path';
import {after, before as beforeAll, test} from 'node:test';

import {K, ch, keyScripts, type} from './scripts.mjs';
import {
  buildStory,
  closeStories,
  chromiumPath,
  env,
  exportPage,
  launchBrowser,
  nativeScreens,
  openPage,
  openStories,
  settle,
  shippedPage,
  showScreen,
  typeScriptKey,
} from './support.mjs';

let browser, work, small, tour, lamp, cp437;

beforeAll(async () => ({browser, work, small, tour, lamp} = await openStories('reading')));
after(() => closeStories({browser, work}));

const reads = (page) => page.evaluate(() => window.yarnspin.state.reads);
const wait = (page) => page.evaluate(() => window.yarnspin.state.wait);
const liveText = (page) => page.locator('#page-text').textContent();

// What the reading view must show for what the native reader told at a wait: the page's
// blocks (a line and the lines it wraps onto), rules as rules, empty lines as gaps, offered
// choices as buttons instead of text; any other screen as its rows.
const plain = (t) =>
  t
    .replace(/[\u2500-\u259F\u25A0]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
function expectedReading(told, screen) {
  const {wait: w, page} = told;
  if (w.screen !== 'page' || !page) {
    const whole = ['storyList', 'bookmark', 'savePlace', 'none'].includes(w.screen);
    const rows = [];
    for (let y = whole ? 1 : 2; y <= 25; y++) {
      let row = '';
      for (let x = 0; x < 80; x++)
        row += String.fromCodePoint(cp437[screen[((y - 1) * 80 + x) * 2]]);
      if (plain(row)) rows.push(plain(row));
    }
    return {reading: rows, ask: null};
  }
  const blocks = [];
  for (const [i, line] of page.lines.entries()) {
    if (line.kind === 'command') continue;
    const last = blocks[blocks.length - 1];
    if (line.kind.startsWith('wrapped') && last && last.kind !== 'empty') {
      last.text += (line.kind === 'wrapped' ? ' ' : '') + line.text;
    } else {
      blocks.push({kind: line.kind, text: line.text, line: i + 1});
    }
  }
  const offered = new Map();
  if (w.kind === 'choice') {
    for (const letter of w.letters) {
      const c = page.choices.find((x) => x.letter === letter);
      offered.set(c ? c.line : -1, letter);
    }
  }
  const reading = [];
  const ask = [];
  for (const b of blocks) {
    if (b.kind === 'empty') continue;
    if (b.kind === 'rule') reading.push('<hr>');
    else if (b.kind === 'choice' && offered.has(b.line)) ask.push(plain(b.text));
    else reading.push(plain(b.text) || b.text);
  }
  if (w.kind === 'theEnd') reading.push('THE END');
  return {reading, ask: w.kind === 'choice' ? ask : null};
}

test('both views agree with the native reader at every key: the screen, the page data, the text', async (t) => {
  for (const script of keyScripts(
    () => small,
    () => tour,
    () => lamp,
  )) {
    await t.test(script.name, async () => {
      const file = script.file();
      const native = nativeScreens([file], script.keys);
      const page = await openPage(browser, exportPage([file], path.join(work, 'views.html')), {
        view: 'reading',
      });
      cp437 = await page.evaluate(() => window.yarnspin.state.cp437);
      await page.evaluate(() => {
        window.yarnspin.state.views = [];
        window.yarnspin.state.snapshots = [];
      });
      for (const key of script.keys) {
        // The keys go to the reader, not to the reading view's answer field.
        await page.evaluate(() => document.activeElement.blur());
        await typeScriptKey(page, key);
      }
      const views = await page.evaluate(() => window.yarnspin.state.views);
      const screens = (await page.evaluate(() => window.yarnspin.state.snapshots)).map(Buffer.from);
      // The first wait was read before the hooks were set: the rest, key by key.
      const told = native.described.slice(1, 1 + views.length);
      assert.equal(views.length, native.described.length - 1, 'the number of key reads');
      for (const [i, view] of views.entries()) {
        const where = `${script.name}, key read ${i + 1}`;
        if (!screens[i].equals(native.screens[i + 1])) {
          assert.fail(
            `${where}: the screen differs\nweb:\n${showScreen(screens[i])}\n` +
              `native:\n${showScreen(native.screens[i + 1])}`,
          );
        }
        assert.deepEqual(view.wait, told[i].wait, `${where}: the wait`);
        assert.deepEqual(view.page, told[i].page, `${where}: the page data`);
        const want = expectedReading(told[i], native.screens[i + 1]);
        assert.deepEqual(view.reading, want.reading, `${where}: the reading view`);
        if (want.ask) assert.deepEqual(view.ask, want.ask, `${where}: the choices`);
      }
      await page.close();
      fs.rmSync(native.dir, {recursive: true, force: true});
    });
  }
});

// Reads a story to its end with the page's own controls only, `act` pressing one: at a
// pause Continue, at a typed answer a name and Enter, at a choice the one `pick` names, at a
// question No, at THE END Leave. Returns the live region's text at every wait.
async function readToTheEnd(page, pick, act) {
  const heard = [];
  for (let step = 0; step < 200; step++) {
    if (await page.evaluate(() => window.yarnspin.state.ended)) return heard;
    const w = await wait(page);
    heard.push(await liveText(page));
    const before = await reads(page);
    let expect = 1;
    if (w.kind === 'spacebar' || w.kind === 'anyKey') {
      await act(page.getByRole('button', {name: 'Continue', exact: true}));
    } else if (w.kind === 'typing') {
      await act(page.locator('#answer'), 'mary');
      await act(page.getByRole('button', {name: 'Enter', exact: true}));
      expect = 5;
    } else if (w.kind === 'choice') {
      const letter = pick(w.letters);
      await act(page.getByRole('button', {name: new RegExp('^\\[' + letter + '\\]')}));
    } else if (w.kind === 'question') {
      await act(page.getByRole('button', {name: 'No', exact: true}));
    } else if (w.kind === 'theEnd') {
      await act(page.getByRole('button', {name: 'Leave the story', exact: true}));
    } else {
      throw new Error('no control for the wait ' + JSON.stringify(w));
    }
    await settle(page, before + expect);
  }
  throw new Error('the story did not end');
}
const tourPick = (letters) => (letters.includes('H') ? 'H' : letters[0]);
const lampPick = (letters) => letters[0];

async function textMeasures(page) {
  return page.evaluate(() => {
    const p = document.querySelector('#reading-text p') || document.querySelector('#reading');
    const screen = document.getElementById('screen').getBoundingClientRect();
    return {
      view: window.yarnspin.state.view,
      font: parseFloat(getComputedStyle(p).fontSize),
      dpr: window.devicePixelRatio,
      width: window.innerWidth,
      overflow: document.scrollingElement.scrollWidth > window.innerWidth,
      screenWidth: screen.width,
      smallestButton: Math.min(
        ...[...document.querySelectorAll('button:not([hidden])')]
          .filter((b) => b.offsetParent)
          .map((b) => b.getBoundingClientRect().height),
      ),
    };
  });
}

test('a phone (390x844, three device pixels, touch) reads TOUR and LAMP to the end by taps', async () => {
  const phone = await launchBrowser({
    viewport: {width: 390, height: 844},
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
  });
  try {
    for (const [file, pick] of [
      [tour, tourPick],
      [lamp, lampPick],
    ]) {
      const page = await openPage(phone, exportPage([file], path.join(work, 'phone.html')));
      const m = await textMeasures(page);
      assert.equal(m.view, 'reading', 'a phone gets the reading view');
      assert.ok(m.font >= 16, `the text is ${m.font} CSS pixels`);
      assert.ok(!m.overflow, 'nothing is wider than the phone');
      assert.ok(m.smallestButton >= 44, `a button is ${m.smallestButton} pixels tall`);
      const heard = await readToTheEnd(page, pick, (locator, text) =>
        text === undefined ? locator.tap() : locator.fill(text),
      );
      assert.ok(
        heard.every((h) => h.trim().length > 0),
        'every screen was read out',
      );
      assert.match(await liveText(page), /Thank you for spinning yarns/);
      await page.close();
    }
  } finally {
    await phone.close();
  }
});

test('a tablet shows the screen at a readable size; at 200% zoom the text grows', async () => {
  const tablet = await launchBrowser({
    viewport: {width: 820, height: 1180},
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  });
  const page = await openPage(tablet, exportPage([lamp], path.join(work, 'tablet.html')));
  const m = await textMeasures(page);
  assert.equal(m.view, 'screen');
  assert.ok(m.screenWidth / 80 >= 8 && m.screenWidth <= 820, `the screen is ${m.screenWidth} wide`);
  await tablet.close();

  // 200% zoom on a 1920x1080 screen: half the CSS pixels, each of two device pixels.
  const sizes = {};
  for (const [name, options] of [
    ['100%', {viewport: {width: 1920, height: 1080}, deviceScaleFactor: 1}],
    ['200%', {viewport: {width: 960, height: 540}, deviceScaleFactor: 2}],
  ]) {
    const b = await launchBrowser(options);
    const chosen = await openPage(b, exportPage([lamp], path.join(work, 'zoom.html')));
    sizes[name] = {chosen: (await textMeasures(chosen)).view};
    const reading = await openPage(b, path.join(work, 'zoom.html'), {view: 'reading'});
    Object.assign(sizes[name], await textMeasures(reading));
    const screen = await openPage(b, path.join(work, 'zoom.html'), {view: 'screen'});
    sizes[name].screenWidth = (await textMeasures(screen)).screenWidth;
    await b.close();
  }
  assert.equal(sizes['100%'].chosen, 'screen');
  assert.equal(sizes['200%'].chosen, 'reading', 'at 200% the screen is too small to read');
  const device = (s) => s.font * s.dpr;
  assert.ok(
    device(sizes['200%']) >= 2 * device(sizes['100%']) - 0.5,
    `the text is ${device(sizes['200%'])} device pixels at 200%, ${device(sizes['100%'])} at 100%`,
  );
  assert.ok(!sizes['200%'].overflow);
  assert.ok(sizes['200%'].screenWidth <= 960, 'the screen fits the zoomed window');
});

// The focused element, as a test names it.
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a.id || a.textContent.trim() || a.tagName;
  });

test('the keyboard alone: Tab moves through the controls in reading order, and LAMP is read to the end', async () => {
  const page = await openPage(browser, exportPage([small], path.join(work, 'tab.html')), {
    view: 'screen',
  });
  for (const key of [K.space, ...type('al'), K.enter]) {
    const before = await reads(page);
    await page.keyboard.press(key.press);
    await settle(page, before + 1);
  }
  const before = await reads(page);
  await page.focus('#screen');
  const order = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    order.push(await focused(page));
  }
  assert.deepEqual(order, [
    '[A] Left',
    '[B] Right',
    'Back',
    'Restart',
    'Leave',
    'Help',
    'view-switch',
    'upload',
  ]);
  for (let i = 0; i < 8; i++) await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'screen');
  assert.equal(await reads(page), before, 'Tab is not a key of the reader');
  await page.close();

  const reading = await openPage(browser, exportPage([lamp], path.join(work, 'keys.html')), {
    view: 'reading',
  });
  // Each control is reached with Tab and pressed with Enter; an answer is typed into its field.
  const act = async (locator, text) => {
    if (text !== undefined) {
      await tabTo(reading, locator);
      await reading.keyboard.type(text);
      return;
    }
    if (!(await locator.evaluate((el) => el.closest('form')))) await tabTo(reading, locator);
    await reading.keyboard.press('Enter');
  };
  await readToTheEnd(reading, lampPick, act);
  assert.ok(await reading.evaluate(() => window.yarnspin.state.ended));
  await reading.close();
});

async function tabTo(page, locator) {
  for (let i = 0; i < 40; i++) {
    if (await locator.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error('Tab never reached ' + locator);
}

test("the reader's questions are answered by their buttons: save, resume, help", async () => {
  const html = exportPage([small], path.join(work, 'ask.html'));
  const page = await openPage(browser, html, {view: 'reading'});
  const press = async (name, n = 1) => {
    const before = await reads(page);
    await page.getByRole('button', {name, exact: true}).click();
    await settle(page, before + n);
  };
  await press('Continue');
  await page.locator('#answer').fill('ann');
  await press('Enter', 4);
  await press('[A] Left');
  await press('Continue');
  assert.equal((await wait(page)).kind, 'theEnd');
  await press('Leave the story');
  const question = await wait(page);
  assert.equal(question.kind, 'question');
  assert.equal(question.screen, 'savePlace');
  await press('Yes');
  assert.ok(await page.evaluate(() => window.yarnspin.state.ended));
  // The page again: the bookmark is offered, and Yes resumes.
  await page.reload();
  await settle(page);
  assert.equal((await wait(page)).screen, 'bookmark');
  assert.match(await liveText(page), /There is a bookmark file/);
  await press('Yes');
  assert.match(await liveText(page), /You went left, Ann/);
  // Help: the menu's items are buttons; [X] goes back to the page.
  await press('Help', 2);
  assert.equal((await wait(page)).kind, 'helpMenu');
  await press('[A] Explanation of the Home, End and PgUp keys.');
  await press('Continue');
  await press('[X] Exit help and return to the story.');
  assert.match(await liveText(page), /You went left, Ann/);
  await page.close();
});

test('each new page is read out whole, lines that repeat the page before included', async () => {
  const file = buildStory(
    work,
    'REPEAT.YRN',
    '/C CHAPTER ONE\n Things you carry:\n/U - a lamp\n/U - a rope\n//\n' +
      '/C CHAPTER ONE\n Things you carry:\n/U - a lamp\n/U - a rope\n The tide comes in.\n/E\n',
  );
  const page = await openPage(browser, exportPage([file], path.join(work, 'repeat.html')), {
    view: 'screen',
  });
  const first = await liveText(page);
  // PgUp on the first page shows it again: the same text is read out again.
  let before = await reads(page);
  await page.keyboard.press('PageUp');
  await settle(page, before + 2);
  const again = await liveText(page);
  assert.notEqual(again, first, 'the live region changes');
  assert.equal(again.trim(), first.trim());
  before = await reads(page);
  await page.keyboard.press(' ');
  await settle(page, before + 1);
  const second = await liveText(page);
  for (const line of ['CHAPTER ONE', 'Things you carry:', '- a lamp', '- a rope']) {
    assert.ok(first.includes(line) && second.includes(line), `"${line}" on both pages`);
  }
  assert.ok(second.indexOf('- a rope') < second.indexOf('The tide comes in.'), 'in reading order');
  await page.close();
});

test('a choice whose text holds "[B]", or wraps, is one button with its whole text', async () => {
  const long =
    'Wade through the water to the mill, past the drowned hedges and the gate, ' +
    'and on to the old stone bridge';
  const file = buildStory(
    work,
    'MARKS.YRN',
    ` Two ways.\n[A] The door marked [B] in chalk -> a\n[B] ${long} -> b\n` +
      '@:a\n You took the chalk door.\n/E\n@:b\n You waded.\n/E\n',
  );
  for (const view of ['screen', 'reading']) {
    const page = await openPage(browser, exportPage([file], path.join(work, 'marks.html')), {
      view,
    });
    const names = await page.locator('#ask .choices button').allTextContents();
    assert.deepEqual(names, ['[A] The door marked [B] in chalk', `[B] ${long}`]);
    const before = await reads(page);
    await page.getByRole('button', {name: '[A] The door marked [B] in chalk'}).click();
    await settle(page, before + 1);
    assert.match(await liveText(page), /You took the chalk door/);
    await page.close();
  }
});

test('axe-core finds no violation at any screen of the key scripts, in either view', async () => {
  const require = createRequire(path.join(env.npm, 'node_modules', 'index.js'));
  const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const check = async (page, where) => {
    // axe's source is run as the test's own script, which the page's policy does not govern.
    if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, {resultTypes: ['violations']});
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`);
    });
    assert.deepEqual(violations, [], where);
  };
  const scripts = keyScripts(
    () => small,
    () => tour,
    () => lamp,
  ).filter((s) => s.name !== "Esc then F2 is Alt-F2; the writer's search");
  for (const view of ['screen', 'reading']) {
    for (const script of scripts) {
      const page = await openPage(
        browser,
        exportPage([script.file()], path.join(work, 'axe.html')),
        {view},
      );
      await check(page, `${view}, ${script.name}, the first screen`);
      for (const [i, key] of script.keys.entries()) {
        if (key.event) continue;
        await page.evaluate(() => document.activeElement.blur());
        await typeScriptKey(page, key);
        if ((await wait(page)).kind !== 'typing' || i === script.keys.length - 1) {
          await check(page, `${view}, ${script.name}, after key ${i + 1}`);
        }
      }
      await page.close();
    }
  }
});

test('bookmarks: the one downloaded is the story being read, also after a reload; one can be deleted', async () => {
  const html = exportPage([lamp, small], path.join(work, 'two.html'));
  const page = await openPage(browser, html, {view: 'screen'});
  const go = async (keys) => {
    for (const key of keys) {
      const before = await reads(page);
      await page.keyboard.press(key.press);
      await settle(page, before + key.bytes.length);
    }
  };
  // SMALL is read and its place saved; then LAMP's place is saved, LAMP read last.
  await go([
    ...type('small'),
    K.enter,
    K.space,
    ...type('ann'),
    K.enter,
    ch('a'),
    K.space,
    ch('x'),
    ch('y'),
  ]);
  await go([...type('lamp'), K.enter, K.space, K.space, ch('a'), K.space, ch('b'), K.end, ch('y')]);
  await page.reload();
  await settle(page);
  await go([...type('small'), K.enter]);
  assert.equal((await wait(page)).screen, 'bookmark');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'SMALL.SAV');
  await go([ch('n')]);
  await page.click('#delete');
  assert.match(await page.locator('#status').textContent(), /deleted/);
  await page.reload();
  await settle(page);
  await go([...type('small'), K.enter]);
  assert.equal((await wait(page)).screen, 'page', 'no bookmark is offered any more');
  await page.close();
});

test('an upload that storage refuses says so', async () => {
  const html = exportPage([small], path.join(work, 'refuse.html'));
  const saved = nativeScreens(
    [small],
    [K.space, ...type('ann'), K.enter, ch('a'), K.space, ch('x'), ch('y')],
  );
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    Storage.prototype.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
  });
  await page.goto('file://' + html);
  await settle(page);
  await page.setInputFiles('#upload', path.join(saved.dir, 'SMALL.SAV'));
  await page.waitForFunction(() =>
    /refuses to keep the bookmark/.test(document.getElementById('status').textContent),
  );
  await page.close();
  fs.rmSync(saved.dir, {recursive: true, force: true});
});

test('title, heading and language; the controls are disabled once the reader has ended', async () => {
  const page = await openPage(browser, exportPage([small], path.join(work, 'title.html')), {
    view: 'screen',
  });
  assert.equal(await page.title(), 'Small');
  assert.equal(await page.locator('h1').textContent(), 'Small');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  // A story that names its language (@language) has the document marked with it.
  const klein = buildStory(work, 'KLEIN.YRN', '@title Klein\n@language de-CH\n Ein Text.\n/E\n');
  const german = await openPage(browser, exportPage([klein], path.join(work, 'lang.html')), {
    view: 'screen',
  });
  assert.equal(await german.evaluate(() => document.documentElement.lang), 'de-CH');
  assert.equal(await german.title(), 'Klein');
  await german.close();
  const before = await reads(page);
  await page.keyboard.press('End');
  await settle(page, before + 2);
  assert.ok(await page.evaluate(() => window.yarnspin.state.ended));
  const enabled = await page.evaluate(
    () =>
      [...document.querySelectorAll('#bar button[data-key], #ask button')].filter(
        (b) => !b.disabled,
      ).length,
  );
  assert.equal(enabled, 0);
  assert.match(await liveText(page), /Thank you for spinning yarns/);
  await page.close();
});

test("the browser's own keys are left to it", async () => {
  const page = await openPage(browser, exportPage([small], path.join(work, 'browserkeys.html')), {
    view: 'screen',
  });
  const before = await reads(page);
  const prevented = await page.evaluate(() =>
    [
      {key: 'f', code: 'KeyF', ctrlKey: true},
      {key: 'r', code: 'KeyR', ctrlKey: true},
      {key: 'F5', code: 'F5'},
      {key: 'Tab', code: 'Tab'},
    ].map((k) => {
      const e = new KeyboardEvent('keydown', {...k, bubbles: true, cancelable: true});
      document.getElementById('screen').dispatchEvent(e);
      return e.defaultPrevented;
    }),
  );
  assert.deepEqual(prevented, [false, false, false, false]);
  assert.equal(await reads(page), before);
  await page.close();
});

test('a page that cannot start says so in HTML', async (t) => {
  const html = shippedPage([small], path.join(work, 'shipped.html'));
  const starting = (page) =>
    page.evaluate(() => ({
      message: document.getElementById('starting').hidden
        ? ''
        : document.getElementById('starting').textContent,
      controls: [...document.querySelectorAll('button')].filter((b) => b.offsetParent).length,
    }));
  await t.test('JavaScript off', async () => {
    const off = await launchBrowser({javaScriptEnabled: false});
    const page = await off.context.newPage();
    await page.goto('file://' + html);
    const s = await starting(page);
    assert.match(s.message, /needs JavaScript/);
    assert.equal(s.controls, 0, 'no dead buttons');
    await off.close();
  });
  await t.test('scripts blocked by the host', async () => {
    const bytes = fs.readFileSync(html);
    const server = http.createServer((req, res) => {
      res.writeHead(200, {
        'Content-Type': 'text/html; charset=utf-8',
        'Content-Security-Policy': "script-src 'none'",
      });
      res.end(bytes);
    });
    await new Promise((r) => {
      server.listen(0, '127.0.0.1', r);
    });
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const s = await starting(page);
    assert.match(s.message, /scripts must be\s+allowed to run/);
    assert.equal(s.controls, 0);
    await page.close();
    server.close();
  });
  await t.test('the runtime fails to start', async () => {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      WebAssembly.instantiate = () => Promise.reject(new Error('no WebAssembly here'));
    });
    await page.goto('file://' + html);
    await page.waitForFunction(() => !document.getElementById('starting').hidden);
    assert.match((await starting(page)).message, /could not start: .*no WebAssembly here/);
    await page.close();
  });
  await t.test('the page yrnc ships has no test hooks, and reads', async () => {
    const page = await browser.context.newPage();
    await page.goto('file://' + html);
    await page.waitForFunction(() =>
      document.getElementById('page-text').textContent.includes('SMALL STORY'),
    );
    assert.equal(await page.evaluate(() => typeof window.yarnspin), 'undefined');
    await page.close();
  });
});

if (!chromiumPath) test('web page', {skip: 'no chromium on PATH'}, () => {});
