// The exported web page in headless Chromium, held to the native reader on the headless
// console: the same key scripts give the same cells and attributes at every key the reader
// reads. Then bookmarks, the accessible view, the look of the screen, and safety.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {
  buildStory,
  closeStories,
  chromiumPath,
  decodePng,
  env,
  exportPage,
  nativeScreens,
  openStories,
  openPage,
  pageVideo,
  pixelDifference,
  settle,
  showScreen,
  tempDir,
  typeScriptKey,
  webScreens,
} from './support.mjs';
import {K, ch, kSmall, keyScripts, type} from './scripts.mjs';

let browser, work, small, tour, lamp;

before(async () => ({browser, work, small, tour, lamp} = await openStories('work')));
after(() => closeStories({browser, work}));

function noNetwork() {
  assert.deepEqual(browser.requests, [], 'the page asked the network for something');
}

function assertSameScreens(web, native, label) {
  for (let i = 0; i < Math.min(web.length, native.length); i++) {
    if (!web[i].equals(native[i])) {
      assert.fail(
        `${label}: screen ${i} differs\nweb:\n${showScreen(web[i])}\n` +
          `native:\n${showScreen(native[i])}`,
      );
    }
  }
  assert.equal(web.length, native.length, `${label}: number of key reads`);
}

const kScripts = keyScripts(
  () => small,
  () => tour,
  () => lamp,
);

test('the page shows the same cells and attributes as the native reader at every key', async (t) => {
  for (const script of kScripts) {
    await t.test(script.name, async () => {
      const file = script.file();
      const native = nativeScreens([file], script.keys);
      const page = await openPage(browser, exportPage([file], path.join(work, 'p.html')));
      await page.evaluate(() => {
        window.yarnspin.state.snapshots = [Array.from(window.yarnspin.state.video)];
      });
      for (const key of script.keys) await typeScriptKey(page, key);
      const web = (await page.evaluate(() => window.yarnspin.state.snapshots)).map(Buffer.from);
      assertSameScreens(web, native.screens, script.name);
      const ended = await page.evaluate(() => window.yarnspin.state.ended);
      assert.equal(ended, native.end.startsWith('end'), 'the reader ended on both or neither');
      await page.close();
      fs.rmSync(native.dir, {recursive: true, force: true});
    });
  }
  noNetwork();
});

test("browser keys become the PC's keys", async () => {
  // The reader's keys, and (null) the keys that are the browser's own: moving between the
  // page's controls, scrolling, reload, find, print, zoom, full screen, tabs and history.
  const table = [
    ['a', [97]],
    ['Shift+KeyZ', [90]],
    ['1', [49]],
    ['Control+KeyX', [24]],
    ['Control+KeyI', [9]],
    ['Alt+KeyD', [0, 32]],
    ['F1', [0, 59]],
    ['F10', [0, 68]],
    ['Shift+F1', [0, 84]],
    ['Control+F10', [0, 103]],
    ['Alt+F2', [0, 105]],
    ['Alt+F5', [0, 108]],
    ['Alt+F10', [0, 113]],
    ['Home', [0, 71]],
    ['End', [0, 79]],
    ['PageUp', [0, 73]],
    ['Enter', [13]],
    ['Backspace', [8]],
    ['Escape', [27]],
    [' ', [32]],
    ['Tab', null],
    ['Shift+Tab', null],
    ['PageDown', null],
    ['ArrowUp', null],
    ['ArrowLeft', null],
    ['Insert', null],
    ['Delete', null],
    ['F5', null],
    ['F11', null],
    ['F12', null],
    ['Control+KeyA', null],
    ['Control+KeyF', null],
    ['Control+KeyP', null],
    ['Control+KeyR', null],
    ['Control+KeyZ', null],
    ['Control+Equal', null],
    ['Control+Minus', null],
    ['Control+Digit0', null],
    ['Alt+KeyQ', null],
    ['Alt+Digit1', null],
    ['Alt+ArrowLeft', null],
    ['Alt+Comma', null],
  ];
  const page = await openPage(browser, exportPage([small], path.join(work, 'keys.html')));
  // The keys are only looked at: they reach neither the reader nor the browser.
  await page.evaluate(() => {
    window.mapped = [];
    window.addEventListener(
      'keydown',
      (e) => {
        // The modifiers' own key presses.
        if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) {
          window.mapped.push(window.yarnspin.pcKey(e));
        }
        e.stopImmediatePropagation();
        e.preventDefault();
      },
      true,
    );
  });
  for (const [press] of table) await page.keyboard.press(press);
  const mapped = await page.evaluate(() => window.mapped);
  assert.deepEqual(
    mapped,
    table.map(([, bytes]) => bytes),
  );
  await page.close();
});

test("the writer's search stops on a key pressed while it runs", async () => {
  // A story long enough that the scan gives the page back to the browser many times.
  let source = ' Start.\n//\n';
  for (let i = 0; i < 100000; i++) source += ` Line ${i} of a long story, with words enough.\n`;
  const dir = tempDir('search');
  const file = buildStory(dir, 'LONG.YRN', source + '/E\n');
  const page = await openPage(browser, exportPage([file], path.join(dir, 'long.html')));
  await webScreens(page, [K.altF10, ...type('nowhere')]);
  // The key comes as the browser's own task the first time the scan gives the page back, as a
  // key pressed during the scan does (a key sent from here could come too late for a fast one).
  await page.evaluate(() => {
    const pause = Module.yarn.pause;
    Module.yarn.pause = (ms) => {
      Module.yarn.pause = pause;
      setTimeout(
        () =>
          document.activeElement.dispatchEvent(
            new KeyboardEvent('keydown', {key: 'x', code: 'KeyX', bubbles: true}),
          ),
        0,
      );
      return pause(ms);
    };
  });
  const reads = await page.evaluate(() => window.yarnspin.state.reads);
  await page.keyboard.press('Enter');
  await settle(page, reads + 2);
  assert.match(await page.locator('#page-text').textContent(), /Search interrupted/);
  await page.close();
  fs.rmSync(dir, {recursive: true, force: true});
});

test('with several stories the page starts at the story list', async () => {
  const page = await openPage(browser, exportPage([lamp, small], path.join(work, 'two.html')));
  const text = await page.locator('#page-text').textContent();
  assert.match(text, /LAMP/);
  assert.match(text, /SMALL/);
  for (const key of type('small')) await page.keyboard.press(key.press);
  const reads = await page.evaluate(() => window.yarnspin.state.reads);
  await page.keyboard.press('Enter');
  await settle(page, reads + 1);
  assert.match(await page.locator('#page-text').textContent(), /SMALL STORY/);
  await page.close();
  noNetwork();
});

// Reads SMALL to its last page and leaves it, saving the place: the keys for both readers.
const kToSave = [K.space, ...type('ann'), K.enter, ch('a'), K.space, ch('x'), ch('y')];
const kResume = [ch('y')];

test('bookmarks: saved in the browser, resumed after a reload, moved to and from yarnspin', async (t) => {
  const html = exportPage([small], path.join(work, 'bm.html'));
  // What the native reader shows after resuming from its own bookmark.
  const saved = nativeScreens([small], kToSave);
  const nativeBookmark = path.join(saved.dir, 'SMALL.SAV');
  assert.ok(fs.existsSync(nativeBookmark), 'the native reader saved its place');
  const resumed = nativeScreens([small, nativeBookmark], kResume);
  const resumedScreen = resumed.screens[resumed.screens.length - 1];

  await t.test('save, reload, resume', async () => {
    const page = await openPage(browser, html);
    await webScreens(page, kToSave);
    await page.reload();
    await settle(page);
    assert.match(await page.locator('#page-text').textContent(), /bookmark/);
    await webScreens(page, kResume);
    assert.ok(
      (await pageVideo(page)).equals(resumedScreen),
      'the page resumes where the native reader does:\n' + showScreen(await pageVideo(page)),
    );
    await page.close();
  });

  await t.test('download, then yarnspin reads it', async () => {
    const page = await openPage(browser, html, {keep: true});
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    const file = path.join(tempDir('dl'), download.suggestedFilename());
    await download.saveAs(file);
    assert.equal(path.basename(file), 'SMALL.SAV');
    assert.ok(
      fs.readFileSync(file).equals(fs.readFileSync(nativeBookmark)),
      'the page saved the same bookmark as the native reader',
    );
    const native = nativeScreens([small, file], kResume);
    assert.ok(native.screens[native.screens.length - 1].equals(resumedScreen));
    await page.close();
  });

  await t.test('upload a bookmark of yarnspin, resume', async () => {
    const page = await browser.context.newPage();
    await page.goto('file://' + html);
    await settle(page);
    // A fresh story in the browser: the stored bookmark goes, the uploaded one comes.
    await page.evaluate(() => window.localStorage.clear());
    await Promise.all([page.waitForEvent('load'), page.setInputFiles('#upload', nativeBookmark)]);
    await settle(page);
    await webScreens(page, kResume);
    assert.ok((await pageVideo(page)).equals(resumedScreen));
    await page.close();
  });

  await t.test("a damaged bookmark is read by the reader's own rules", async () => {
    const damaged = path.join(tempDir('bad'), 'SMALL.SAV');
    fs.writeFileSync(damaged, 'only one line\r\n');
    const page = await openPage(browser, html, {keep: true});
    await Promise.all([page.waitForEvent('load'), page.setInputFiles('#upload', damaged)]);
    await settle(page);
    await webScreens(page, kResume);
    assert.match(await page.locator('#page-text').textContent(), /problem with the bookmark/);
    await page.close();
  });

  await t.test('storage refused: a message, and the reading goes on', async () => {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('full', 'QuotaExceededError');
      };
      Storage.prototype.getItem = () => null;
    });
    await page.goto('file://' + html);
    await settle(page);
    await webScreens(page, kToSave.slice(0, 6));
    assert.match(await page.locator('#status').textContent(), /refuses to keep bookmarks/);
    assert.match(await page.locator('#page-text').textContent(), /went left/);
    await page.close();
  });
  for (const dir of [saved.dir, resumed.dir]) fs.rmSync(dir, {recursive: true, force: true});
  const page = await browser.context.newPage();
  await page.goto('file://' + html);
  await page.evaluate(() => window.localStorage.clear());
  await page.close();
  noNetwork();
});

test("the accessibility tree holds each page's text as Unicode and the choices as buttons", async () => {
  const source = kSmall.replace(
    'The first page, with a pause.',
    'Caf\u00e9 \u00bd price \u2248 \u03c0. \u2554\u2550\u2557',
  );
  const file = buildStory(tempDir('a11y'), 'CAFE.YRN', source);
  const page = await openPage(browser, exportPage([file], path.join(work, 'a11y.html')));
  let tree = await page.locator('body').ariaSnapshot();
  assert.match(tree, /Café ½ price ≈ π\./);
  assert.doesNotMatch(tree, /[═╔╗]/, 'rules and boxes are left out');
  assert.match(tree, /button "Continue"/);
  await webScreens(page, [K.space, ...type('al'), K.enter]);
  tree = await page.locator('body').ariaSnapshot();
  assert.match(tree, /Hello, Al\./);
  assert.match(tree, /button "\[A\] Left"/);
  assert.match(tree, /button "\[B\] Right"/);
  // A button answers the choice as its letter does.
  const reads = await page.evaluate(() => window.yarnspin.state.reads);
  await page.getByRole('button', {name: '[B] Right'}).click();
  await settle(page, reads + 1);
  assert.match(await page.locator('#page-text').textContent(), /You went right/);
  // So does a tap on the choice's line of the screen.
  const row = await page.evaluate(
    () => window.yarnspin.state.page.lines.find((l) => l.text.startsWith('[B]')).row - 1,
  );
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + ((row + 0.5) * box.height) / 25);
  await settle(page, reads + 2);
  assert.match(await page.locator('#page-text').textContent(), /You went left/);
  await page.close();
  noNetwork();
});

test("the bar's buttons and the answer field work as their keys", async () => {
  const page = await openPage(browser, exportPage([small], path.join(work, 'bar.html')));
  const text = () => page.locator('#page-text').textContent();
  const click = async (name, reads) => {
    const readsBefore = await page.evaluate(() => window.yarnspin.state.reads);
    await page.getByRole('button', {name, exact: true}).click();
    await settle(page, readsBefore + reads);
  };
  await click('Continue', 1);
  assert.match(await text(), /What is your name/);
  await page.locator('#answer').fill('zo\u00e9');
  await click('Enter', 4);
  assert.match(await text(), /Hello, Zo\u00e9\./);
  // The answer belongs to the page that asked it: one step back is the page before.
  await click('Back', 2);
  assert.match(await text(), /The first page/);
  await click('Continue', 1);
  assert.match(await text(), /What is your name/);
  await click('Restart', 2);
  assert.match(await text(), /The first page/);
  await click('Help', 2);
  assert.match(await text(), /Press a letter to select/);
  await page.keyboard.press('x');
  await click('Leave', 2);
  assert.ok(await page.evaluate(() => window.yarnspin.state.ended), 'the single story was left');
  await page.close();
});

test('the screen looks as its reference images', async (t) => {
  const cases = [
    {name: 'first-screen', file: () => small, keys: []},
    // The help bar (reverse video) and the tour's framed welcome (box drawing).
    {name: 'tour-welcome', file: () => tour, keys: []},
    {name: 'help-menu', file: () => tour, keys: [K.f1]},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage(browser, exportPage([c.file()], path.join(work, 'img.html')));
      await webScreens(page, c.keys);
      await page.evaluate(
        () =>
          new Promise((r) => {
            requestAnimationFrame(() => r());
          }),
      );
      const shot = await page.locator('#screen').screenshot({animations: 'disabled'});
      const reference = path.join(env.reference, c.name + '.png');
      if (env.update || !fs.existsSync(reference)) {
        if (!env.update)
          assert.fail(`no reference image ${reference} (YARN_UPDATE_REFERENCE=1 makes it)`);
        fs.writeFileSync(reference, shot);
      }
      const diff = pixelDifference(decodePng(shot), decodePng(fs.readFileSync(reference)));
      assert.ok(diff <= 0.002, `${c.name}: ${(diff * 100).toFixed(2)}% of the pixels differ`);
      await page.close();
    });
  }
  noNetwork();
});

test('markup in story text, answers and names stays text and runs nothing', async () => {
  const dir = tempDir('markup');
  const evil = '<script>window.pwned=1</script> <img src=x onerror="window.pwned=2"> &lt;';
  const source = kSmall
    .replace('The first page, with a pause.', evil)
    .replace('@title Small', '@title <b onmouseover="window.pwned=3">x</b>');
  const file = buildStory(dir, '<I>.YRN', source);
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    window.created = [];
    window.violations = [];
    // What the page's script adds once the document is parsed: its own paragraphs and buttons.
    document.addEventListener('DOMContentLoaded', () =>
      new MutationObserver((list) => {
        for (const m of list) {
          for (const n of m.addedNodes) if (n.nodeType === 1) window.created.push(n.tagName);
        }
      }).observe(document, {childList: true, subtree: true}),
    );
    document.addEventListener('securitypolicyviolation', (e) =>
      window.violations.push(e.blockedURI),
    );
  });
  await page.goto('file://' + exportPage([file], path.join(dir, 'evil.html')));
  await settle(page);
  const first = await page.locator('#page-text').textContent();
  for (const part of evil.split(' ')) assert.ok(first.includes(part), `${part} in ${first}`);
  // The reader gives every word of a name a capital letter.
  await webScreens(page, [K.space, ...type('<img src=x onerror=alert(1)>'), K.enter]);
  assert.match(await page.locator('#page-text').textContent(), /<img src=x onerror=alert\(1\)>/i);
  assert.match(await page.locator('#ask').textContent(), /\[A\] Left/);
  await webScreens(page, [K.altF6, K.space]);
  const state = await page.evaluate(() => ({
    pwned: window.pwned,
    created: window.created.filter(
      (t) => !['P', 'BUTTON', 'DIV', 'FORM', 'LABEL', 'INPUT', 'HR'].includes(t),
    ),
    images: document.querySelectorAll('img, iframe, object, embed').length,
    scripts: [...document.scripts].filter((s) => !s.type).length,
    violations: window.violations,
  }));
  assert.deepEqual(state, {pwned: undefined, created: [], images: 0, scripts: 2, violations: []});
  await page.close();
  noNetwork();
});

test('the page carries a policy that allows no network access', async () => {
  const html = fs.readFileSync(exportPage([small], path.join(work, 'csp.html')), 'utf8');
  const csp = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)[1];
  assert.match(csp, /default-src 'none'/);
  assert.match(csp, /connect-src 'none'/);
  assert.doesNotMatch(csp, /unsafe-inline|https?:|\*/);
  // A fetch from the page is refused by the policy (and the browser never sees a request).
  const page = await openPage(browser, path.join(work, 'csp.html'));
  const refused = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective));
        fetch('http://192.0.2.1/x').catch(() => {});
      }),
  );
  assert.equal(refused, 'connect-src');
  await page.close();
  noNetwork();
});

test('the page works from a static web host as from a disk', async () => {
  const html = fs.readFileSync(exportPage([small], path.join(work, 'host.html')));
  const server = http.createServer((req, res) => {
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end(html);
  });
  await new Promise((r) => {
    server.listen(0, '127.0.0.1', r);
  });
  const url = `http://127.0.0.1:${server.address().port}/story.html`;
  const page = await browser.context.newPage();
  const asked = [];
  page.on('request', (r) => asked.push(r.url()));
  await page.goto(url);
  await settle(page);
  const hosted = await pageVideo(page);
  await page.close();
  server.close();
  assert.deepEqual(asked, [url], 'the page asked its host for nothing but itself');
  const local = await openPage(browser, path.join(work, 'host.html'));
  assert.ok(hosted.equals(await pageVideo(local)));
  await local.close();
});

if (!chromiumPath) test('web page', {skip: 'no chromium on PATH'}, () => {});
