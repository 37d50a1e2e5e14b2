// Random Twine stories of the kinds the import maps, in the syntax of each story format:
// passages with text and links, a flag, a counter kept small, a text variable, settings,
// conditions around text and links, the value of a variable in the text, and (in Harlowe and
// SugarCube) whether a passage was seen. The first passage sets where every variable starts,
// and no link leads back to it.
import {random} from './twine.mjs';

const WORDS = [
  'amber',
  'bridge',
  'candle',
  'distant',
  'ember',
  'forest',
  'granite',
  'harbour',
  'island',
  'juniper',
  'kettle',
  'lantern',
  'meadow',
  'north',
  'orchard',
  'pebble',
  'quiet',
  'river',
  'silver',
  'tower',
  'under',
  'valley',
  'willow',
  'yellow',
];

const SYNTAX = {
  harlowe: {
    set: (v, value) => `(set: $${v} to ${value})`,
    inc: (v) => `(if: $${v} < 3)[(set: $${v} to it + 1)]`,
    cond: (c, then, other) =>
      `(if: ${c})[${then}]` + (other === undefined ? '' : `(else:)[${other}]`),
    flag: (v) => `$${v}`,
    notFlag: (v) => `not $${v}`,
    less: (v, n) => `$${v} < ${n}`,
    is: (v, t) => `$${v} is "${t}"`,
    seen: (p) => `(history:) contains "${p}"`,
    show: (v) => `$${v}`,
    text: (t) => `"${t}"`,
  },
  sugarcube: {
    set: (v, value) => `<<set $${v} to ${value}>>`,
    inc: (v) => `<<if $${v} lt 3>><<set $${v} += 1>><</if>>`,
    cond: (c, then, other) =>
      `<<if ${c}>>${then}` + (other === undefined ? '' : `<<else>>${other}`) + '<</if>>',
    flag: (v) => `$${v}`,
    notFlag: (v) => `not $${v}`,
    less: (v, n) => `$${v} lt ${n}`,
    is: (v, t) => `$${v} is "${t}"`,
    seen: (p) => `visited("${p}") > 0`,
    show: (v) => `$${v}`,
    text: (t) => `"${t}"`,
  },
  chapbook: {
    // Chapbook sets variables in a passage's vars section and tests them with modifiers,
    // each on a line of its own.
    vars: true,
    cond: (c, then, other) =>
      `\n[if ${c}]\n${then}\n` + (other === undefined ? '' : `[else]\n${other}\n`) + '[continue]\n',
    flag: (v) => v,
    notFlag: (v) => `!${v}`,
    less: (v, n) => `${v} < ${n}`,
    is: (v, t) => `${v} === '${t}'`,
    show: (v) => `{${v}}`,
    text: (t) => `'${t}'`,
  },
  snowman: {
    set: (v, value) => `<% s.${v} = ${value}; %>`,
    inc: (v) => `<% if (s.${v} < 3) { %><% s.${v} = s.${v} + 1; %><% } %>`,
    cond: (c, then, other) =>
      `<% if (${c}) { %>${then}` +
      (other === undefined ? '' : `<% } else { %>${other}`) +
      '<% } %>',
    flag: (v) => `s.${v}`,
    notFlag: (v) => `!s.${v}`,
    less: (v, n) => `s.${v} < ${n}`,
    is: (v, t) => `s.${v} === "${t}"`,
    show: (v) => `<%= s.${v} %>`,
    text: (t) => `"${t}"`,
  },
};

// passages: how many (by default a few, at random); reach: how far from a passage its links
// and its tests of passages read may go, most of it onwards (by default anywhere); endings:
// the share of passages without links.
export function generate(format, seed, {passages = 0, reach = 0, endings = 0.15} = {}) {
  const rng = random(seed);
  const pick = (a) => a[Math.floor(rng() * a.length)];
  const sentence = () => {
    const n = 3 + Math.floor(rng() * 5);
    const w = [];
    for (let i = 0; i < n; ++i) w.push(pick(WORDS));
    return w.join(' ').replace(/^./, (c) => c.toUpperCase()) + '.';
  };
  const s = SYNTAX[format];
  const count = passages > 0 ? passages : 4 + Math.floor(rng() * 4);
  const names = ['Start'];
  for (let i = 1; i < count; ++i) names.push(`Room ${i}`);
  // A passage other than the first, within reach of passage i.
  const near = (i) => {
    if (reach <= 0) return names[1 + Math.floor(rng() * (count - 1))];
    const lo = Math.max(1, i - Math.floor(reach / 4));
    const hi = Math.min(count - 1, i + reach);
    return names[lo + Math.floor(rng() * (hi - lo + 1))];
  };
  const moods = ['calm', 'cross'];
  const link = (to) => {
    const text = `Go to ${to.toLowerCase()}`;
    return format === 'harlowe' || format === 'chapbook'
      ? `[[${text}->${to}]]`
      : `[[${text}|${to}]]`;
  };
  const story = [];
  for (let i = 0; i < count; ++i) {
    const vars = []; // Chapbook's vars section
    let body = '';
    const setting = (v, value) => {
      if (s.vars) vars.push(`${v}: ${value}`);
      else body += s.set(v, value);
    };
    if (i === 0) {
      setting('lamp', 'false');
      setting('coins', '0');
      setting('mood', s.text('calm'));
    } else {
      const r = rng();
      if (r < 0.3) setting('lamp', rng() < 0.7 ? 'true' : 'false');
      else if (r < 0.5) setting('mood', s.text(pick(moods)));
      else if (r < 0.75) {
        if (s.vars) vars.push('coins (coins < 3): coins + 1');
        else body += s.inc('coins');
      }
    }
    body += (body ? '\n' : '') + sentence() + '\n';
    // Text under conditions, and a value in the text.
    if (rng() < 0.6)
      body += s.cond(s.flag('lamp'), sentence(), rng() < 0.6 ? sentence() : undefined) + '\n';
    if (rng() < 0.4) body += s.cond(s.is('mood', 'cross'), sentence()) + '\n';
    if (rng() < 0.5) body += `${pick(WORDS)} ${s.show('coins')} ${pick(WORDS)}\n`;
    if (s.seen && i > 0 && rng() < 0.3) body += s.cond(s.seen(near(i)), sentence()) + '\n';
    // Links, some under conditions; never to the first passage.
    const targets = new Set();
    const links = 1 + Math.floor(rng() * 3);
    // Within reach, the first link leads on to the next passage: a long story is read through.
    if (reach > 0 && i + 1 < count) targets.add(names[i + 1]);
    for (let k = targets.size; k < links; ++k) targets.add(near(i));
    const ending = (i > 0 && rng() < endings) || (reach > 0 && i === count - 1);
    if (!ending) {
      let first = true;
      for (const t of targets) {
        const l = link(t);
        if (!first && rng() < 0.4) {
          body += s.cond(rng() < 0.5 ? s.flag('lamp') : s.less('coins', 2), l) + '\n';
        } else {
          body += l + '\n';
        }
        first = false;
      }
    }
    const text = (vars.length > 0 ? vars.join('\n') + '\n--\n' : '') + body;
    story.push({name: names[i], text: text.trim()});
  }
  return {name: `Generated ${format} ${seed}`, passages: story};
}
