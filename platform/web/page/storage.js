// The stories of the page, and what the browser keeps of them: each story's read count and
// bookmark in the browser's storage, put into the program's file system before it starts and
// taken back whenever the program waits. Bookmarks can be downloaded, uploaded and deleted.

import {state} from './state.js';

function decodeBase64(text) {
  const bin = atob(text.trim());
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}
function bytesToLatin1(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}
function latin1ToBytes(s) {
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i) & 0xff;
  return bytes;
}

// A story is known by its content, less the read count that the reader writes into its
// header (bytes 15 and 16): two 32-bit FNV-1a hashes with different seeds.
function storyKey(bytes) {
  let a = 0x811c9dc5,
    b = 0x01000193 ^ bytes.length;
  for (let i = 0; i < bytes.length; i++) {
    const v = i === 15 || i === 16 ? 0 : bytes[i];
    a = Math.imul(a ^ v, 0x01000193) >>> 0;
    b = Math.imul(b ^ v, 0x5bd1e995) >>> 0;
  }
  return 'yarnspin:' + a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
}

// The title a story's header holds from byte 17 (as `@title` writes it), in code page 437.
function headerTitle(data) {
  const bytes = [];
  for (let i = 17; i < Math.min(256, data.length) && data[i] !== 0; i++) {
    if (data[i] < 0x20 || data[i] === 0x7f || data[i] === 0xff) return [];
    bytes.push(data[i]);
  }
  return bytes;
}

// The story's language as `@language` writes it: a language tag after the title's NUL, or ''.
function headerLanguage(data) {
  let i = 17 + headerTitle(data).length;
  if (i >= Math.min(256, data.length) || data[i] !== 0) return '';
  let tag = '';
  for (i++; i < Math.min(256, data.length) && data[i] !== 0; i++) {
    tag += String.fromCharCode(data[i]);
  }
  return /^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$/.test(tag) ? tag : '';
}

export const stories = [];
for (const el of document.querySelectorAll('script[type="application/x-yarnspin-story"]')) {
  const file = bytesToLatin1(decodeBase64(el.dataset.file));
  const data = decodeBase64(el.textContent);
  const dot = file.lastIndexOf('.');
  stories.push({
    file,
    base: dot > 0 ? file.slice(0, dot) : file,
    data,
    key: storyKey(data),
    titleBytes: headerTitle(data),
    // The story's language (a language tag), or ''.
    lang: headerLanguage(data),
    savedBookmark: null,
    savedCount: null,
  });
}

// The story the program has open, or null (in the story list).
export function currentStory() {
  const name = state.story.toUpperCase();
  return (
    stories.find((s) => s.base.toUpperCase() === name) || (stories.length === 1 ? stories[0] : null)
  );
}

export function storyTitle(story) {
  if (!story) return '';
  const title = story.titleBytes.length
    ? story.titleBytes.map((b) => String.fromCodePoint(state.cp437[b])).join('')
    : story.base;
  return title.trim();
}

let statusNode = null;
export function setStatusNode(node) {
  statusNode = node;
}
export function status(text) {
  if (statusNode) statusNode.textContent = text;
}

let storageWarned = false;
function storageGet(name) {
  try {
    return window.localStorage.getItem(name);
  } catch (e) {
    return null;
  }
}
function storagePut(name, value) {
  try {
    window.localStorage.setItem(name, value);
    return true;
  } catch (e) {
    if (!storageWarned) {
      storageWarned = true;
      status(
        'This browser refuses to keep bookmarks and read counts (its storage is full ' +
          'or switched off). Reading goes on; download a bookmark to keep your place.',
      );
    }
    return false;
  }
}
function storageRemove(name) {
  try {
    window.localStorage.removeItem(name);
  } catch (e) {
    // Nothing was kept.
  }
}

function FS() {
  return globalThis.Module.FS;
}
function bookmarkPath(story) {
  return story.base + '.SAV';
}
function findFile(name) {
  // The reader names a bookmark after the story as it was chosen; the letters' case may
  // differ from the story file's.
  const want = name.toUpperCase();
  for (const f of FS().readdir('.')) if (f.toUpperCase() === want) return f;
  return null;
}
function readFileBytes(name) {
  try {
    return FS().readFile(name);
  } catch (e) {
    return null;
  }
}

// Before the program starts: the stories, with their read counts and bookmarks.
export function placeStories() {
  FS().mkdir('/stories');
  FS().chdir('/stories');
  for (const s of stories) {
    const data = s.data.slice();
    const count = storageGet(s.key + ':count');
    if (count !== null && /^\d{1,5}$/.test(count) && data.length >= 256) {
      const n = Math.min(parseInt(count, 10), 32767);
      data[15] = n & 0xff;
      data[16] = n >> 8;
      s.savedCount = n;
    }
    FS().writeFile(s.file, data);
    const bookmark = storageGet(s.key + ':bookmark');
    if (bookmark !== null) {
      FS().writeFile(bookmarkPath(s), latin1ToBytes(bookmark));
      s.savedBookmark = bookmark;
    }
  }
}

// Keeps what the reader wrote (bookmarks, read counts) in the browser's storage.
export function persist() {
  for (const s of stories) {
    const data = readFileBytes(s.file);
    if (data && data.length >= 256) {
      const n = data[15] | (data[16] << 8);
      if (n !== s.savedCount && storagePut(s.key + ':count', String(n))) s.savedCount = n;
    }
    const name = findFile(bookmarkPath(s));
    const bookmark = name && readFileBytes(name);
    if (bookmark) {
      const text = bytesToLatin1(bookmark);
      if (text !== s.savedBookmark && storagePut(s.key + ':bookmark', text)) {
        s.savedBookmark = text;
      }
    }
  }
}

// The bookmark of the story being read (or of the only story), if there is one.
export function bookmarkOfCurrent() {
  const story = currentStory();
  const name = story && findFile(bookmarkPath(story));
  return name ? {story, name} : null;
}

export function downloadBookmark() {
  const found = bookmarkOfCurrent();
  if (!found) {
    status('There is no bookmark of this story yet: leave the story to save your place.');
    return;
  }
  const blob = new Blob([FS().readFile(found.name)], {type: 'application/octet-stream'});
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = found.name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

export function deleteBookmark() {
  const found = bookmarkOfCurrent();
  if (!found) {
    status('There is no bookmark of this story to delete.');
    return;
  }
  FS().unlink(found.name);
  storageRemove(found.story.key + ':bookmark');
  found.story.savedBookmark = null;
  status('The bookmark of ' + storyTitle(found.story) + ' is deleted.');
}

export function uploadBookmark(file) {
  const dot = file.name.lastIndexOf('.');
  const base = (dot > 0 ? file.name.slice(0, dot) : file.name).toUpperCase();
  let story = stories.find((s) => s.base.toUpperCase() === base);
  if (!story && stories.length === 1) story = stories[0];
  if (!story) {
    status('"' + file.name + '" is the bookmark of no story on this page.');
    return;
  }
  file.arrayBuffer().then((buffer) => {
    const bytes = new Uint8Array(buffer);
    if (bytes.length > 1 << 20) {
      status('"' + file.name + '" is too big for a bookmark.');
      return;
    }
    // The bookmark is taken up by the reader itself when the story is opened, by the same
    // rules as a file on disk: the page starts again to open it.
    if (storagePut(story.key + ':bookmark', bytesToLatin1(bytes))) {
      location.reload();
    } else {
      FS().writeFile(bookmarkPath(story), bytes);
      status(
        'This browser refuses to keep the bookmark (its storage is full or switched off). ' +
          'It is offered when you next open ' +
          storyTitle(story) +
          ' on this page, until the page is closed.',
      );
    }
  });
}
