// The reading view: the story as HTML text built from the page data the program gives (never
// from the screen's rows), reflowing to the width at the browser's font size; and, in both
// views, the controls of the wait: the choices as buttons, the reader's questions as Yes and
// No, the help menu's items, Continue, and a field for typed answers.

import {cp437Of, send} from './keys.js';
import {startAudio} from './sound.js';
import {$, kRows, plain, rowText, state} from './state.js';

// The page as blocks: a line and the lines it wraps onto, joined as the story wrote them.
function pageBlocks(page) {
  const blocks = [];
  page.lines.forEach((line, index) => {
    if (line.kind === 'command') return;
    const last = blocks[blocks.length - 1];
    if (line.kind.startsWith('wrapped') && last && last.kind !== 'empty') {
      last.text += (line.kind === 'wrapped' ? ' ' : '') + line.text;
      return;
    }
    blocks.push({kind: line.kind, text: line.text, line: index + 1});
  });
  return blocks;
}

// What a new wait (or page) offers, worked out once for the renderers and the screen's taps:
// the choices of the page offered on it, each letter with its choice; and the page's blocks,
// each with the letter of the offered choice whose line it begins on ('' for none).
export function takeWait() {
  const wait = state.wait,
    page = state.page;
  state.offered = [];
  if (wait.kind === 'choice' && wait.screen === 'page' && page) {
    for (const letter of wait.letters) {
      const choice = page.choices.find((c) => c.letter === letter);
      if (choice) state.offered.push({letter, choice});
    }
  }
  state.blocks = page ? pageBlocks(page) : [];
  for (const block of state.blocks) {
    const offered = state.offered.find((o) => o.choice.line === block.line);
    block.letter = offered ? offered.letter : '';
  }
}

// The choices offered now: each letter with its text (the choice line whole, or the letter
// alone when no line of the page shows it).
export function offeredChoices() {
  const wait = state.wait;
  if (!wait || wait.kind !== 'choice' || !state.page) return [];
  return [...wait.letters].map((letter) => {
    const block = state.blocks.find((b) => b.kind === 'choice' && b.letter === letter);
    return {letter, text: block ? block.text : '[' + letter + ']'};
  });
}

// The rows of a screen of the reader's own (help, search, a question), as plain text.
export function screenRows() {
  const whole = ['storyList', 'bookmark', 'savePlace', 'none'].includes(state.wait.screen);
  const rows = [];
  for (let y = whole ? 1 : 2; y <= kRows; y++) rows.push(plain(rowText(y)));
  return rows;
}

// What the reader shows and asks now, as text in reading order (for the live region).
export function spokenText() {
  const wait = state.wait;
  if (!wait || wait.screen !== 'page' || !state.page) return screenRows().filter((r) => r);
  const lines = state.blocks
    .filter((b) => b.kind !== 'empty' && b.kind !== 'rule')
    .map((b) => plain(b.text))
    .filter((t) => t);
  if (wait.kind === 'spacebar') lines.push('Press the spacebar to continue.');
  if (wait.kind === 'typing') lines.push(wait.prompt);
  if (wait.kind === 'theEnd') lines.push('The end.');
  return lines;
}

function paragraph(text, className) {
  const p = document.createElement('p');
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

// The story's text in the reading view.
export function renderReading() {
  const box = $('reading-text');
  const nodes = [];
  let gap = false;
  const add = (p) => {
    if (gap && nodes.length) p.classList.add('after-gap');
    gap = false;
    nodes.push(p);
  };
  if (state.wait.screen === 'page' && state.page) {
    for (const block of state.blocks) {
      if (block.kind === 'empty') {
        gap = true;
      } else if (block.kind === 'rule') {
        const hr = document.createElement('hr');
        nodes.push(hr);
      } else if (!(block.kind === 'choice' && block.letter)) {
        add(paragraph(plain(block.text) || block.text, block.kind));
      }
    }
    if (state.wait.kind === 'theEnd') add(paragraph('THE END', 'the-end'));
  } else {
    for (const row of screenRows()) {
      if (row) add(paragraph(row, 'row'));
      else gap = true;
    }
  }
  box.replaceChildren(...nodes);
}

function button(label, bytes, className) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  if (className) b.className = className;
  b.addEventListener('click', () => {
    startAudio();
    send(bytes);
  });
  return b;
}

const kTyped = {typing: 'prompt', storyName: 'Story name', searchText: 'Search for'};

// The controls of the wait, in both views.
export function renderAsk() {
  const wait = state.wait;
  const box = $('ask');
  const nodes = [];
  const key = (ch) => [ch.charCodeAt(0)];
  if (wait.kind === 'choice') {
    const group = document.createElement('div');
    group.className = 'choices';
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Choices');
    for (const c of offeredChoices())
      group.appendChild(button(plain(c.text) || c.text, key(c.letter)));
    nodes.push(group);
  } else if (wait.kind === 'question') {
    nodes.push(button('Yes', key('Y')), button('No', key('N')));
  } else if (wait.kind === 'helpMenu') {
    for (const row of screenRows()) {
      const item = /^\[([ABX])\]\s*(.*)$/.exec(row);
      if (item) nodes.push(button('[' + item[1] + '] ' + item[2], key(item[1])));
    }
  } else if (wait.kind === 'spacebar' || wait.kind === 'anyKey') {
    nodes.push(button('Continue', [32], 'continue'));
  } else if (wait.kind === 'theEnd') {
    // Any key leaves THE END; Restart and Back are in the bar.
    nodes.push(button('Leave the story', [32]));
  } else if (wait.kind in kTyped) {
    nodes.push(answerForm(wait.kind === 'typing' ? wait.prompt : kTyped[wait.kind]));
  }
  box.replaceChildren(...nodes);
}

// The field for a typed answer: it sends exactly what was typed, then Enter once.
function answerForm(label) {
  const form = document.createElement('form');
  form.id = 'answer-form';
  const text = document.createElement('label');
  text.htmlFor = 'answer';
  text.textContent = label;
  const input = document.createElement('input');
  input.id = 'answer';
  input.autocomplete = 'off';
  input.setAttribute('autocapitalize', 'off');
  input.spellcheck = false;
  input.maxLength = 80;
  const submit = document.createElement('button');
  submit.type = 'submit';
  submit.textContent = 'Enter';
  form.append(text, input, submit);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    if (state.wait.kind !== 'typing' && !(state.wait.kind in kTyped)) return;
    startAudio();
    const bytes = [];
    for (const ch of input.value) {
      const code = cp437Of(ch);
      if (code > 0 && code !== 8 && code !== 13 && code !== 24) bytes.push(code);
    }
    input.value = '';
    for (const b of bytes) send([b]);
    send([13]);
  });
  return form;
}
