// Twine stories in their own story formats' runtimes, in headless Chromium, beside the same
// stories imported by yrnc and read by the reader: what both show at each step of a path.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import {chromiumArgs, chromiumPath} from '../web/chromium.mjs';

export const env = {
  yrnc: process.env.YARN_YRNC,
  reader: process.env.YARN_TWINE_READER,
  npm: process.env.YARN_NPM_DIR,
  // YARN_TWINE_CORPUS, when set as the test runs, names another place (a worktree's, say).
  corpus: process.env.YARN_TWINE_CORPUS || process.env.YARN_TWINE_CORPUS_BESIDE,
};

export function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `yarnspin-twine-${label}-`));
}

// A small random number generator with a seed (mulberry32): the same seed, the same paths.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The words of a text, as both sides are compared: letters and digits only, lower case,
// letters without their marks (the reader shows a base letter where code page 437 has none).
export function words(text) {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w.length > 0);
}

function escapeHtml(s) {
  return s
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

function unescapeHtml(s) {
  return s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

// A published story's passages: name, tags and source, in the order of the file.
export function passagesOf(html) {
  const out = [];
  const re = /<tw-passagedata([^>]*)>([\s\S]*?)<\/tw-passagedata>/g;
  for (let m; (m = re.exec(html));) {
    const attr = (a) => {
      const x = new RegExp(`\\s${a}="([^"]*)"`).exec(m[1]);
      return x ? unescapeHtml(x[1]) : '';
    };
    out.push({name: attr('name'), tags: attr('tags'), text: unescapeHtml(m[2]), at: m.index});
  }
  return out;
}

export function formatOf(html) {
  const m = /<tw-storydata[^>]*\sformat="([^"]*)"/.exec(html);
  return m ? m[1].toLowerCase() : '';
}

// The same story in the runtime with a mark at the start of every passage, which tells the
// test the passage a page shows (Chapbook's vars section stays at the top).
export function markedRuntime(html) {
  const chapbook = formatOf(html).startsWith('chapbook');
  return html.replace(
    /(<tw-passagedata[^>]*\sname="([^"]*)"[^>]*>)([\s\S]*?)(<\/tw-passagedata>)/g,
    (all, open, name, body, close) => {
      const mark = escapeHtml(`<span data-yrn-passage="${name}"></span>`);
      if (chapbook) {
        // On a line of its own: Chapbook's modifiers stand on lines of their own.
        const text = unescapeHtml(body);
        const vars = /^((?:[^\n]*:[^\n]*\n)*?--\n)/.exec(text);
        const head = vars ? vars[1] : '';
        return open + escapeHtml(head) + mark + '\n' + escapeHtml(text.slice(head.length)) + close;
      }
      return open + mark + body + close;
    },
  );
}

// A story of passages published into the runtime of another story of its format: that
// story's page with its story data replaced.
export function publish(runtimeHtml, story) {
  const passages = story.passages
    .map(
      (p, i) =>
        `<tw-passagedata pid="${i + 1}" name="${escapeHtml(p.name)}" tags="${escapeHtml(p.tags || '')}" position="${100 * i},100" size="100,100">${escapeHtml(p.text)}</tw-passagedata>`,
    )
    .join('');
  const data =
    `<tw-storydata name="${escapeHtml(story.name)}" startnode="1" creator="yarnspin test" ifid="${story.ifid}" ` +
    `format="${story.format}" format-version="${story.version}" options="" hidden>` +
    '<style role="stylesheet" id="twine-user-stylesheet" type="text/twine-css"></style>' +
    '<script role="script" id="twine-user-script" type="text/twine-javascript"></script>' +
    passages +
    '</tw-storydata>';
  return runtimeHtml.replace(/<tw-storydata[\s\S]*<\/tw-storydata>/, () => data);
}

export function formatVersionOf(html) {
  const m = /<tw-storydata[^>]*\sformat-version="([^"]*)"/.exec(html);
  return m ? m[1] : '';
}

// The same story as Twee 3, for the import.
export function twee(story) {
  let out = `:: StoryTitle\n${story.name}\n\n:: StoryData\n${JSON.stringify({ifid: story.ifid, format: story.format, 'format-version': story.version, start: story.passages[0].name})}\n\n`;
  for (const p of story.passages)
    out += `:: ${p.name}${p.tags ? ` [${p.tags}]` : ''}\n${p.text}\n\n`;
  return out;
}

// The name of the passage that a line of Twee opens (":: Name [tags] {metadata}"), or null.
export function tweeHeader(line) {
  return line.startsWith('::')
    ? line
        .slice(2)
        .replace(/[[{].*$/, '')
        .trim()
    : null;
}

// Imports a story with yrnc: the source, and its findings as JSON.
export function importStory(file, dir) {
  const spin = path.join(dir, 'story.spin');
  const r = spawnSync(env.yrnc, ['import', file, '-o', spin, '--json', '--force'], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const findings = r.stdout
    .split('\n')
    .filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l));
  return {status: r.status, spin, findings, stderr: r.stderr};
}

// The reader's side: the imported story read by the reader, step by step.
export class ReaderSide {
  constructor(spin) {
    this.child = spawn(env.reader, [spin], {stdio: ['pipe', 'pipe', 'pipe']});
    this.lines = readline.createInterface({input: this.child.stdout});
    this.queue = [];
    this.waiting = [];
    this.lines.on('line', (l) => {
      const w = this.waiting.shift();
      if (w) w(JSON.parse(l));
      else this.queue.push(JSON.parse(l));
    });
    this.child.stderr.on('data', (d) => {
      this.error = (this.error || '') + d;
    });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', resolve);
    });
  }
  next() {
    if (this.queue.length > 0) return Promise.resolve(this.queue.shift());
    return Promise.race([
      new Promise((resolve) => {
        this.waiting.push(resolve);
      }),
      this.exited.then(() => null),
    ]);
  }
  answer(key) {
    this.child.stdin.write(key + '\n');
  }
  async close() {
    this.child.stdin.end('q\n');
    await this.exited;
  }
}

// The runtime's side: what its page shows now, in each story format's markup.
export async function runtimeStep(page) {
  return page.evaluate(() => {
    // The passage shown: while a runtime crossfades from one passage to the next, both stand
    // in the page, the new one last.
    const last = (selector) => {
      const all = document.querySelectorAll(selector);
      return all.length > 0 ? all[all.length - 1] : null;
    };
    const root =
      last('tw-story > tw-passage') ||
      last('#passages > .passage') ||
      last('#page > article > div') ||
      document.querySelector('#passage') ||
      document.body;
    // The marks of this page, once: a page after a click is a page with marks not seen yet.
    const all = [...root.querySelectorAll('[data-yrn-passage]')];
    const fresh = all.some((e) => !e.hasAttribute('data-yrn-seen'));
    for (const e of all) e.setAttribute('data-yrn-seen', '');
    const marks = all.map((e) => e.getAttribute('data-yrn-passage'));
    const links = [
      ...root.querySelectorAll(
        'tw-link, a.link-internal, a[data-passage], a[data-cb-go], a[data-cb-back], a[data-cb-restart]',
      ),
    ].filter((e) => !e.closest('tw-sidebar') && !e.closest('[hidden]'));
    links.forEach((e, i) => e.setAttribute('data-yrn-link', String(i)));
    return {
      marks,
      passage: root.getAttribute('data-passage') || '',
      fresh,
      text: root.innerText || '',
      links: links.map((e) => e.innerText.trim()),
    };
  });
}

// One headless Chromium for the whole test, with a fresh context (its own storage: Chapbook
// keeps its place in local storage) for each page.
export async function launchBrowser() {
  const require = createRequire(path.join(env.npm, 'node_modules') + '/');
  const {chromium} = require('playwright-core');
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs(),
  });
  return {
    async newPage() {
      const context = await browser.newContext();
      const page = await context.newPage();
      const close = page.close.bind(page);
      page.close = async () => {
        await close();
        await context.close();
      };
      return page;
    },
    async close() {
      await browser.close();
    },
  };
}
