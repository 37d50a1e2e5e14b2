// For screen readers and keyboards: each new screen read out once, whole and in reading order
// (a page's lines that repeat the page before included), the story's title in the tab and
// the heading, the document's language, and the focus kept on the page's controls.

import {storyTitle, currentStory, stories} from './storage.js';
import {$, state} from './state.js';

// Puts `lines` into the live region. A screen the same as the one before (a page shown
// again) gets a blank more or less at its end, which screen readers do not speak, so that its
// text changes and it is read out again too.
export function announce(lines) {
  const region = $('page-text');
  const before = region.textContent;
  if (
    lines.length &&
    lines.join('') === before.replace(/\u00a0$/, '') &&
    !before.endsWith('\u00a0')
  ) {
    lines = [...lines.slice(0, -1), lines[lines.length - 1] + '\u00a0'];
  }
  region.replaceChildren(
    ...lines.map((line) => {
      const p = document.createElement('p');
      p.textContent = line;
      return p;
    }),
  );
}

// The title of the story open (or of the page's stories) in the tab and the heading, and the
// document's language: the story's own, English when it names none.
export function showTitle() {
  const story = currentStory();
  const title = story
    ? storyTitle(story)
    : stories.length === 1
      ? storyTitle(stories[0])
      : 'yarnspin: ' + stories.map((s) => s.base).join(', ');
  if ($('title').textContent !== title) $('title').textContent = title;
  if (document.title !== title) document.title = title;
  const lang = (story && story.lang) || 'en';
  if (document.documentElement.lang !== lang) document.documentElement.lang = lang;
}

// After the controls were built anew: focus that was on a control now gone goes to the view,
// so that Tab goes on from there in reading order.
export function keepFocus() {
  const active = document.activeElement;
  if (active && active !== document.body && document.contains(active)) return;
  const target = state.view === 'reading' ? $('reading') : $('screen');
  target.focus({preventScroll: true});
}

// Once the program has ended: every control that would send it a key is disabled.
export function disableControls() {
  for (const el of document.querySelectorAll('#ask button, #ask input, #bar button[data-key]')) {
    el.disabled = true;
  }
}
