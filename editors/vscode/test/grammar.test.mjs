// The TextMate grammar, as VS Code runs it (vscode-textmate on vscode-oniguruma): the scopes
// of every construct of the language on a small source, and on the sample stories the
// scopes of their labels, choices and targets, directives and commands.
//   YARN_VSCODE_MODULES=.../node_modules YARN_STORIES=.../stories node --test grammar.test.mjs
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {dirname, join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const modules = process.env.YARN_VSCODE_MODULES;
const stories = process.env.YARN_STORIES;
const require = createRequire(join(modules, 'index.js'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

async function loadGrammar() {
  const wasm = readFileSync(join(modules, 'vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length));
  const path = join(here, '..', 'syntaxes', 'spin.tmLanguage.json');
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scope) =>
      scope === 'source.spin' ? vsctm.parseRawGrammar(readFileSync(path, 'utf8'), path) : null,
  });
  return registry.loadGrammar('source.spin');
}
const grammar = await loadGrammar();

// Each line's tokens: for every character, the scopes that cover it.
function tokenize(text) {
  let state = vsctm.INITIAL;
  return text.split('\n').map((line) => {
    const r = grammar.tokenizeLine(line, state);
    state = r.ruleStack;
    const at = [];
    for (const t of r.tokens) {
      for (let k = t.startIndex; k < Math.min(t.endIndex, line.length); k++) at[k] = t.scopes;
    }
    return {line, at};
  });
}
const scopesAt = (tokens, n, column) => (tokens[n].at[column] || []).join(' ');

test('every construct has its scope', () => {
  const source = [
    '@# a comment',
    '@:start',
    '@label cellar',
    ' The storm, \\N, and a \\\\ backslash.',
    '[A] Go in -> stairs',
    '[B] To a place -> 12:0',
    '@goto cellar',
    '@choices start cellar',
    '@block 2 start 3:128',
    '@pointer stairs',
    '@raw 1B 00 "text"',
    '@title The Lighthouse',
    '@@ a line that begins with @',
    '@|[A] as it stands -> x',
    '/C THE LIGHTHOUSE',
    '/R =',
    '/S N nobody',
    '/U on a new line',
    '//',
    '/E',
    '/I N What is your name?',
    '/P N Your name:',
    '@lable typo',
    '[A] an arrow -> in text but a choice line',
    '@number coins = 0, 0 to 3',
    '@if lantern and not seen cellar',
    ' You have {coins} coins.',
    '@set mood = "a bit cross", coins += 1',
    '@language pt-BR',
  ].join('\n');
  const tokens = tokenize(source);
  const cases = [
    [0, 5, 'comment.line.spin'],
    [1, 0, 'keyword.control.label.spin'],
    [1, 3, 'entity.name.label.spin'],
    [2, 0, 'keyword.control.directive.spin'],
    [2, 8, 'entity.name.label.spin'],
    [3, 13, 'variable.other.story.spin'],
    [3, 23, 'constant.character.escape.spin'],
    [4, 1, 'keyword.other.choice-key.spin'],
    [4, 10, 'keyword.operator.arrow.spin'],
    [4, 14, 'variable.other.label.spin'],
    [5, 19, 'constant.numeric.position.spin'],
    [6, 1, 'keyword.control.directive.spin'],
    [6, 7, 'variable.other.label.spin'],
    [7, 10, 'variable.other.label.spin'],
    [7, 16, 'variable.other.label.spin'],
    [8, 7, 'constant.numeric.count.spin'],
    [8, 9, 'variable.other.label.spin'],
    [8, 16, 'constant.numeric.position.spin'],
    [9, 10, 'variable.other.label.spin'],
    [10, 5, 'constant.numeric.hex.spin'],
    [10, 12, 'string.quoted.double.spin'],
    [11, 0, 'keyword.control.directive.spin'],
    [12, 0, 'keyword.other.verbatim.spin'],
    [13, 1, 'keyword.other.verbatim.spin'],
    [14, 1, 'support.function.command.spin'],
    [15, 1, 'support.function.command.spin'],
    [16, 1, 'support.function.command.spin'],
    [17, 1, 'support.function.command.spin'],
    [18, 1, 'keyword.control.page.spin'],
    [19, 1, 'keyword.control.page.spin'],
    [20, 1, 'keyword.control.page.spin'],
    [21, 1, 'keyword.control.page.spin'],
    [22, 2, 'keyword.control.directive.spin'],
    [24, 1, 'keyword.control.directive.spin'],
    [24, 8, 'variable.other.state.spin'],
    [24, 14, 'keyword.operator.spin'],
    [24, 16, 'constant.numeric.spin'],
    [24, 21, 'keyword.operator.logical.spin'],
    [25, 4, 'variable.other.state.spin'],
    [25, 12, 'keyword.operator.logical.spin'],
    [25, 20, 'keyword.operator.seen.spin'],
    [25, 25, 'variable.other.label.spin'],
    [26, 11, 'variable.other.state.spin'],
    [27, 10, 'keyword.operator.spin'],
    [27, 15, 'string.quoted.double.spin'],
    [27, 33, 'keyword.operator.spin'],
    [28, 1, 'keyword.control.directive.spin'],
  ];
  for (const [n, column, scope] of cases) {
    assert.ok(
      scopesAt(tokens, n, column).split(' ').includes(scope),
      `line ${n + 1} column ${column + 1} (${JSON.stringify(tokens[n].line)}): ` +
        `'${scopesAt(tokens, n, column)}', not ${scope}`,
    );
  }
  // What is no target is not coloured as one: the text of a verbatim line, an arrow that is
  // not at the end of its line.
  assert.ok(!scopesAt(tokens, 13, 22).includes('variable.other.label.spin'));
  assert.ok(!scopesAt(tokens, 23, 14).includes('keyword.operator.arrow.spin'));
});

test('the sample stories: labels, choices, targets, directives and commands', () => {
  const seen = {};
  const expect = (tokens, n, column, scope, kind) => {
    assert.ok(
      scopesAt(tokens, n, column).split(' ').includes(scope),
      `${kind} at line ${n + 1} column ${column + 1} (${JSON.stringify(tokens[n].line)}): ` +
        `'${scopesAt(tokens, n, column)}', not ${scope}`,
    );
    seen[kind] = (seen[kind] || 0) + 1;
  };
  for (const name of ['tour.spin', 'lamp.spin']) {
    const tokens = tokenize(readFileSync(join(stories, name), 'utf8'));
    tokens.forEach(({line}, n) => {
      let m;
      if (line.startsWith('@#')) {
        expect(tokens, n, line.length - 1, 'comment.line.spin', 'comment');
      } else if ((m = /^@:(\S+)$/.exec(line))) {
        expect(tokens, n, 2, 'entity.name.label.spin', 'label');
      } else if ((m = /^@label\s+(\S+)/.exec(line))) {
        expect(tokens, n, line.indexOf(m[1]), 'entity.name.label.spin', 'label');
      } else if ((m = /^@(goto|choices|pointer)\s+(.*)$/.exec(line))) {
        expect(tokens, n, 1, 'keyword.control.directive.spin', 'directive');
        for (const w of m[2].matchAll(/[A-Za-z_][\w.-]*/g)) {
          expect(
            tokens,
            n,
            line.indexOf(w[0], 2 + m[1].length),
            'variable.other.label.spin',
            'target',
          );
        }
      } else if (/^@(title|raw|header|readcount|tail|block|noheader)\b/.test(line)) {
        expect(tokens, n, 1, 'keyword.control.directive.spin', 'directive');
      } else if ((m = /^\[.\].* -> *([A-Za-z_][\w.-]*) *$/.exec(line))) {
        expect(tokens, n, 1, 'keyword.other.choice-key.spin', 'choice');
        expect(tokens, n, line.lastIndexOf('->'), 'keyword.operator.arrow.spin', 'arrow');
        expect(tokens, n, line.lastIndexOf(m[1]), 'variable.other.label.spin', 'target');
      } else if (/^(\/\/|\/[EeIiPp])/.test(line)) {
        expect(tokens, n, 1, 'keyword.control.page.spin', 'page command');
      } else if (/^\/[CcRrSsUu]/.test(line)) {
        expect(tokens, n, 1, 'support.function.command.spin', 'line command');
      } else if (!line.startsWith('@') && (m = /\\[A-Za-z]/.exec(line)) && !/\\\\/.test(line)) {
        expect(tokens, n, m.index + 1, 'variable.other.story.spin', 'variable');
      }
    });
  }
  for (const kind of [
    'comment',
    'label',
    'directive',
    'target',
    'choice',
    'arrow',
    'page command',
    'line command',
    'variable',
  ]) {
    assert.ok(seen[kind] > 0, `the sample stories have no ${kind}`);
  }
});
