// The Twine import held to the story formats' own runtimes: for the published stories of the
// Twine corpus (../shared/corpus/twine, when it is there) and for random stories in each
// format (published into a runtime taken from a corpus file of that format), seeded random
// paths are played in headless Chromium through the real runtime and in the reader through
// the imported story, and at every step the passage shown, its words (formatting aside) and
// its links must agree. Where they do not, the difference must be one the import named: a
// report of its at a passage of the path (a construct it could not carry over); any other
// difference fails the test. One browser for the whole test, and bounded paths.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {generate} from './generate.mjs';
import {
  ReaderSide,
  env,
  formatOf,
  formatVersionOf,
  importStory,
  launchBrowser,
  markedRuntime,
  passagesOf,
  publish,
  random,
  runtimeStep,
  tempDir,
  twee,
  tweeHeader,
  words,
} from './twine.mjs';

const PATHS = 2; // seeded paths per story
const STEPS = 10; // steps per path
const GENERATED = 4; // random stories per format
// Stories compared at once, each in a page of its own of the one browser.
const AT_ONCE = Math.max(
  1,
  Math.min(4, os.availableParallelism ? os.availableParallelism() : os.cpus().length),
);

// Runs `work` over the items, AT_ONCE at a time; the results in the order of the items.
async function pool(items, work) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const k = next++;
      results[k] = await work(items[k]);
    }
  };
  await Promise.all(Array.from({length: AT_ONCE}, worker));
  return results;
}
const FORMATS = ['harlowe', 'sugarcube', 'chapbook', 'snowman'];

const corpus = env.corpus && fs.existsSync(env.corpus) ? env.corpus : null;
let browser;

before(async () => {
  if (corpus) browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
});

function findFiles(dir, suffix) {
  const out = [];
  for (const e of fs.readdirSync(dir, {withFileTypes: true})) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...findFiles(p, suffix));
    else if (e.name.endsWith(suffix)) out.push(p);
  }
  return out.sort();
}

// The published stories of the corpus, each with its format's name.
function corpusStories() {
  return findFiles(corpus, '.html')
    .map((file) => ({file, html: fs.readFileSync(file, 'utf8')}))
    .filter((s) => FORMATS.some((f) => formatOf(s.html).startsWith(f)));
}

function setOf(list) {
  return [...new Set(list)].sort();
}

function sameSet(a, b) {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

// The passages whose source holds each line of the input: the findings of the import name
// their places by line.
function passageLines(input) {
  const lines = [];
  const fromTwee = !input.includes('<tw-storydata');
  const text = input.split('\n');
  let current = '';
  if (fromTwee) {
    for (const l of text) {
      current = tweeHeader(l) ?? current;
      lines.push(current);
    }
    return lines;
  }
  const starts = passagesOf(input).map((p) => ({at: p.at, name: p.name}));
  let offset = 0;
  let k = -1;
  for (const l of text) {
    while (k + 1 < starts.length && starts[k + 1].at <= offset + l.length) ++k;
    lines.push(k >= 0 ? starts[k].name : '');
    offset += l.length + 1;
  }
  return lines;
}

// The passages that are no pages of their own (startup, header and footer passages, the
// formats' special passages): their marks stand in the page of another.
function specialPassages(html) {
  const names = new Set([
    'StoryInit',
    'PassageHeader',
    'PassageFooter',
    'PassageReady',
    'PassageDone',
    'StoryCaption',
    'StoryMenu',
    'StoryBanner',
    'StorySubtitle',
    'StoryAuthor',
  ]);
  for (const p of passagesOf(html)) {
    if (/\b(startup|header|footer|debug-\w+|widget|script|stylesheet)\b/.test(p.tags))
      names.add(p.name);
  }
  return names;
}

// Plays one seeded path on both sides. Returns {agree, steps, difference}.
async function walk(runtimeFile, spin, seed, special) {
  const page = await browser.newPage();
  const reader = new ReaderSide(spin);
  const rng = random(seed);
  const passages = [];
  let difference = null,
    steps = 0;
  try {
    await page.goto('file://' + runtimeFile);
    const passageOf = (step) => {
      if (step.passage) return step; // SugarCube names it
      step.passage = step.marks.find((m) => !special.has(m)) || step.marks[0] || '';
      return step;
    };
    let t = passageOf(await settle(page));
    for (; steps < STEPS; ++steps) {
      const r = await reader.next();
      if (!r) {
        difference = {kind: 'the reader stopped', detail: reader.error || ''};
        break;
      }
      let choices = r.choices;
      // More links than a page holds: the rest are behind the last choice "...".
      while (choices.length > 0 && choices[choices.length - 1].text === '...') {
        reader.answer(choices[choices.length - 1].key);
        const more = await reader.next();
        if (!more) break;
        choices = choices.slice(0, -1).concat(more.choices);
        r.text += more.text;
      }
      const shown = r.passages.filter((p, i, a) => a.indexOf(p) === i);
      if (process.env.YARN_TWINE_DEBUG)
        console.log(JSON.stringify({step: steps, twine: t, reader: r}));
      passages.push(t.passage, ...shown);
      const twineWords = setOf(words(t.text));
      const readerWords = setOf(words(r.text + ' ' + choices.map((c) => c.text).join(' ')));
      const twineLinks = t.links.map((l) => words(l).join(' ')).sort();
      const readerLinks = choices.map((c) => words(c.text).join(' ')).sort();
      if (shown.length === 0 || shown[shown.length - 1] !== t.passage) {
        difference = {kind: 'passage', twine: t.passage, reader: shown.join(', ')};
      } else if (!sameSet(twineWords, readerWords)) {
        const only = (a, b) => a.filter((w) => !b.includes(w));
        difference = {
          kind: 'words',
          passage: t.passage,
          twine: only(twineWords, readerWords).join(' '),
          reader: only(readerWords, twineWords).join(' '),
        };
      } else if (!sameSet(twineLinks, readerLinks)) {
        difference = {
          kind: 'links',
          passage: t.passage,
          twine: twineLinks.join(' | '),
          reader: readerLinks.join(' | '),
        };
      } else if ((t.links.length === 0) !== r.end) {
        difference = {kind: 'ending', passage: t.passage};
      }
      if (difference || r.end) break;
      // The same link on both sides: the i-th of the runtime's, and the reader's choice of its
      // text (the same one of several of one text).
      const i = Math.floor(rng() * t.links.length);
      const text = words(t.links[i]).join(' ');
      const nth = t.links.slice(0, i).filter((l) => words(l).join(' ') === text).length;
      const matching = choices.filter((c) => words(c.text).join(' ') === text);
      reader.answer(matching[Math.min(nth, matching.length - 1)].key);
      await page.click(`[data-yrn-link="${i}"]`, {timeout: 2000});
      t = passageOf(await settle(page));
    }
  } catch (e) {
    difference = {kind: 'runtime', detail: String(e.message || e).split('\n')[0]};
  } finally {
    await reader.close();
    await page.close();
  }
  return {agree: !difference, steps, difference, passages};
}

// The runtime's next page: once marks of a page not seen before are there, and its text has
// stood still for a moment.
async function settle(page) {
  let fresh = false,
    last = null;
  for (let k = 0; k < 200; ++k) {
    const now = await runtimeStep(page);
    fresh = fresh || now.fresh;
    if (
      fresh &&
      (now.passage || now.marks.length > 0) &&
      last &&
      now.text === last.text &&
      now.links.join('|') === last.links.join('|')
    )
      return now;
    last = now;
    await page.waitForTimeout(fresh ? 15 : 10);
  }
  return last;
}

// The passages each passage includes (its text, links and all, stands in the including
// page): name -> names.
function inclusions(input) {
  const texts = new Map();
  if (input.includes('<tw-storydata')) {
    for (const p of passagesOf(input)) texts.set(p.name, p.text);
  } else {
    let name = null;
    for (const l of input.split('\n')) {
      const header = tweeHeader(l);
      if (header !== null) {
        name = header;
        texts.set(name, '');
      } else if (name !== null) {
        texts.set(name, texts.get(name) + l + '\n');
      }
    }
  }
  const out = new Map();
  const re =
    /<<(?:include|display)\s+["'[]+([^"'\]]+)|\(display:\s*["']([^"']+)|\{embed passage(?: named)?:\s*["']([^"']+)|story\.render\(\s*["']([^"']+)/g;
  for (const [name, text] of texts) {
    out.set(
      name,
      [...text.matchAll(re)].map((m) => m[1] || m[2] || m[3] || m[4]),
    );
  }
  return out;
}

// A story's paths: agree, or differ where the import named something, or differ unnamed.
async function compare(label, input, runtimeHtml, inputFile) {
  const dir = tempDir('story');
  try {
    const imported = importStory(inputFile, dir);
    if (imported.status !== 0)
      return {label, outcome: 'no import', detail: imported.stderr.split('\n').slice(-3).join(' ')};
    const runtimeFile = path.join(dir, 'runtime.html');
    fs.writeFileSync(runtimeFile, markedRuntime(runtimeHtml));
    const lineOf = passageLines(input);
    const named = new Map(); // passage -> the codes of the import's findings there
    for (const f of imported.findings) {
      if (f.file !== inputFile) continue; // the result's own findings name no construct
      const p = lineOf[(f.line || 1) - 1] || '';
      if (!named.has(p)) named.set(p, new Set());
      named.get(p).add(f.code);
    }
    const results = [];
    const special = specialPassages(runtimeHtml);
    for (let seed = 1; seed <= PATHS; ++seed)
      results.push(await walk(runtimeFile, imported.spin, seed, special));
    const differing = results.filter((r) => !r.agree);
    if (differing.length === 0) return {label, outcome: 'agree', paths: results.length};
    const explanations = new Set();
    let unnamed = null;
    const included = inclusions(input);
    for (const r of differing) {
      const codes = new Set();
      const todo = [...new Set(r.passages)];
      const seen = new Set(todo);
      while (todo.length > 0) {
        const p = todo.pop();
        for (const c of named.get(p) || []) codes.add(c);
        for (const q of included.get(p) || []) if (!seen.has(q)) (seen.add(q), todo.push(q));
      }
      if (codes.size === 0) unnamed = unnamed || r.difference;
      for (const c of codes) explanations.add(c);
    }
    return {
      label,
      outcome: unnamed ? 'unnamed' : 'named',
      named: [...explanations].sort(),
      difference: unnamed || differing[0].difference,
    };
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

function describe(r) {
  if (r.outcome === 'agree') return `${r.label}: agree`;
  const d = r.difference
    ? ` (${r.difference.kind}${r.difference.passage ? ' at ' + r.difference.passage : ''}: ${JSON.stringify(r.difference.twine ?? r.difference.detail ?? '')} / ${JSON.stringify(r.difference.reader ?? '')})`
    : '';
  return `${r.label}: ${r.outcome}${r.named ? ' [' + r.named.join(', ') + ']' : ''}${d}`;
}

test(
  'the corpus stories read in the reader as in their story formats',
  {skip: !corpus && 'the Twine corpus is not there: skipped'},
  async () => {
    const results = await pool(corpusStories(), (s) =>
      compare(path.relative(corpus, s.file), s.html, s.html, s.file),
    );
    for (const r of results) console.log(describe(r));
    const agree = results.filter((r) => r.outcome === 'agree').length;
    console.log(
      `corpus: ${agree} of ${results.length} stories agree on every path with their runtimes`,
    );
    if (process.env.YARN_TWINE_RESULTS) {
      fs.writeFileSync(
        process.env.YARN_TWINE_RESULTS,
        JSON.stringify({agree, stories: results.length, results}, null, 1),
      );
    }
    const unnamed = results.filter((r) => r.outcome === 'unnamed' || r.outcome === 'no import');
    assert.deepEqual(unnamed.map(describe), [], 'differences the import named nothing for');
  },
);

test(
  'generated stories read in the reader as in their story formats',
  {skip: !corpus && 'the Twine corpus is not there: skipped'},
  async () => {
    const stories = corpusStories();
    const jobs = [];
    for (const format of FORMATS) {
      const runtime = stories.find((s) => formatOf(s.html).startsWith(format));
      if (!runtime) continue;
      for (let g = 1; g <= GENERATED; ++g) jobs.push({format, g, runtime});
    }
    const results = await pool(jobs, async ({format, g, runtime}) => {
      const story = generate(format, 1000 * FORMATS.indexOf(format) + g);
      story.format = /<tw-storydata[^>]*\sformat="([^"]*)"/.exec(runtime.html)[1];
      story.version = formatVersionOf(runtime.html);
      story.ifid = `0000000${g}-0000-4000-8000-00000000000${FORMATS.indexOf(format)}`;
      const dir = tempDir('generated');
      try {
        const file = path.join(dir, 'story.twee');
        const source = twee(story);
        fs.writeFileSync(file, source);
        return await compare(`${format} ${g}`, source, publish(runtime.html, story), file);
      } finally {
        fs.rmSync(dir, {recursive: true, force: true});
      }
    });
    for (const r of results) console.log(describe(r));
    assert.deepEqual(results.filter((r) => r.outcome !== 'agree').map(describe), []);
  },
);
