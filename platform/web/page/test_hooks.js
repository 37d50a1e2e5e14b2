// Only in the tests' copy of the page (make_web_page builds it with this module; the page that
// yrnc exports has none of it): the page's state for the tests and the benchmarks, the screen
// at every key the program reads, and when each key came, was waited on and was drawn.

import {pcKey} from './keys.js';
import {page} from './main.js';
import {stories} from './storage.js';
import {observers, state} from './state.js';

const firstScreen = {wait: 0, drawn: 0};
state.snapshots = null; // set to an array to keep the screen at every key read
// Set to an array to keep, at every key read, what the page was told and what its reading view
// and its controls show.
state.views = null;
state.timings = []; // the last keys: when each came, the program waited again, was drawn

document.addEventListener(
  'keydown',
  (e) => {
    if (['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) return;
    state.timings.push({key: e.timeStamp, wait: 0, drawn: 0});
    if (state.timings.length > 100) state.timings.shift();
  },
  true,
);

observers.push((event, detail) => {
  const now = performance.now();
  if (event === 'read' && state.snapshots) state.snapshots.push(Array.from(detail));
  if (event === 'read' && state.views) {
    const texts = (selector) => [...document.querySelectorAll(selector)].map((n) => n.textContent);
    state.views.push({
      wait: state.wait,
      story: state.story,
      page: state.page,
      reading: [...document.getElementById('reading-text').children].map((n) =>
        n.tagName === 'HR' ? '<hr>' : n.textContent,
      ),
      ask: texts('#ask button'),
    });
  }
  if (event === 'wait') {
    if (!firstScreen.wait) firstScreen.wait = now;
    for (const t of state.timings) if (!t.wait) t.wait = now;
  }
  if (event === 'drawn') {
    if (!firstScreen.drawn && firstScreen.wait) firstScreen.drawn = now;
    for (const t of state.timings) if (t.wait && !t.drawn) t.drawn = now;
  }
});

window.yarnspin = {state, firstScreen, stories, pcKey, ...page};
