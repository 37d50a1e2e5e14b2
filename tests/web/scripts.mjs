// The stories and key scripts that the web page's tests share.

// Keys as the browser presses them and the PC bytes the reader must read for them.
export const K = {
  space: {press: ' ', bytes: [32]},
  enter: {press: 'Enter', bytes: [13]},
  backspace: {press: 'Backspace', bytes: [8]},
  pgup: {press: 'PageUp', bytes: [0, 73]},
  home: {press: 'Home', bytes: [0, 71]},
  end: {press: 'End', bytes: [0, 79]},
  f1: {press: 'F1', bytes: [0, 59]},
  altF2: {press: 'Alt+F2', bytes: [0, 105]}, // diagnostics
  altF6: {press: 'Alt+F6', bytes: [0, 109]}, // read count
  altF10: {press: 'Alt+F10', bytes: [0, 113]}, // writer's search
  altD: {press: 'Alt+KeyD', bytes: [0, 32]},
};
export const ch = (c) => ({press: c, bytes: [c.charCodeAt(0)]});
export const type = (text) => [...text].map(ch);

export const kSmall = `@title Small
@:start
/R=
/C SMALL STORY
/R=
 The first page, with a pause.
//
 What is your name?
/PN Name:
 Hello, \\N.
Which way?

[A] Left -> left
[B] Right -> right

@:left
 You went left, \\N.
//
 And that is all.
/E

@:right
 You went right.
[A] Back to the start -> start
[B] Left after all -> left
`;

// The key scripts that both readers are held to, for the files the functions give.
export function keyScripts(small, tour, lamp) {
  return [
    {
      name: 'choices, typed answer, THE END',
      file: small,
      keys: [
        K.space,
        ...type('ann lee'),
        K.backspace,
        ch('e'),
        {event: 'é', bytes: [0x82]},
        K.enter,
        ch('b'),
        ch('a'),
        K.space,
        ...type('bo'),
        K.enter,
        ch('A'),
        K.space,
        K.space,
      ],
    },
    {
      name: 'back, restart, help, diagnostics, read count',
      file: small,
      keys: [
        K.space,
        ...type('x'),
        K.enter,
        K.pgup,
        K.pgup,
        K.home,
        K.f1,
        K.space,
        K.space,
        K.altF2,
        K.space,
        K.altF6,
        K.space,
        K.altD,
        K.space,
        {press: 'Escape', bytes: [27]},
        K.end,
      ],
    },
    {
      name: "Esc then F2 is Alt-F2; the writer's search",
      file: small,
      keys: [
        {press: ['Escape', 'F2'], bytes: [0, 105]},
        K.space,
        K.altF10,
        ...type('went'),
        K.enter,
        K.space,
        K.altF10,
        ...type('nowhere'),
        K.enter,
        K.space,
        K.end,
      ],
    },
    {
      name: 'the guided tour',
      file: tour,
      keys: [
        K.space,
        ...type('ann'),
        K.enter,
        ch('a'),
        ch('a'),
        K.space,
        K.pgup,
        ch('b'),
        K.space,
        K.space,
        ch('d'),
        K.space,
        K.space,
        K.home,
        K.space,
        K.end,
        ch('n'),
      ],
    },
    {
      name: 'the lamp',
      file: lamp,
      keys: [
        K.space,
        K.space,
        ch('a'),
        K.space,
        ch('b'),
        K.space,
        K.pgup,
        K.f1,
        K.space,
        K.space,
        K.end,
      ],
    },
  ];
}
