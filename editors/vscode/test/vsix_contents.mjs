// Lists the files of a .vsix (a zip file, read from its central directory) and checks that
// the extension, its manifest, grammar, language configuration, licence and the language
// client it runs on are in it, and that no test or lock file is.
//   node vsix_contents.mjs FILE.vsix
import {readFileSync} from 'node:fs';

const zip = readFileSync(process.argv[2]);
// The end of central directory record: its signature, at most 64 KiB of comment from the end.
let end = zip.length - 22;
while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) end--;
if (end < 0) throw new Error('not a zip file');
const count = zip.readUInt16LE(end + 10);
let at = zip.readUInt32LE(end + 16);
const names = [];
for (let k = 0; k < count; k++) {
  if (zip.readUInt32LE(at) !== 0x02014b50) throw new Error('a damaged central directory');
  const nameLength = zip.readUInt16LE(at + 28);
  const extra = zip.readUInt16LE(at + 30);
  const comment = zip.readUInt16LE(at + 32);
  names.push(zip.toString('utf8', at + 46, at + 46 + nameLength));
  at += 46 + nameLength + extra + comment;
}
const wanted = [
  'extension/package.json',
  'extension/extension.js',
  'extension/syntaxes/spin.tmLanguage.json',
  'extension/language-configuration.json',
  'extension/LICENSE.txt',
  'extension/readme.md',
  'extension/node_modules/vscode-languageclient/node.js',
  'extension/node_modules/vscode-languageserver-protocol/package.json',
];
const lower = new Set(names.map((n) => n.toLowerCase()));
const missing = wanted.filter((n) => !lower.has(n.toLowerCase()));
const unwanted = names.filter(
  (n) => /\/test\//.test(n.replace(/node_modules\/.*/, '')) || n.endsWith('package-lock.json'),
);
if (missing.length > 0 || unwanted.length > 0) {
  console.error(
    `missing: ${missing.join(', ') || 'none'}; not wanted: ${unwanted.join(', ') || 'none'}`,
  );
  process.exit(1);
}
console.log(`${process.argv[2]}: ${names.length} files, the extension and its client among them`);
