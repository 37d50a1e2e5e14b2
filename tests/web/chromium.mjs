// The system's Chromium for the tests that drive a browser (the web page's, the Twine
// runtimes'): where it is, and the flags it runs headless with on a machine with no network.
import fs from 'node:fs';
import path from 'node:path';

function onPath(names) {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch (e) {
        /* not here */
      }
    }
  }
  return null;
}

export const chromiumPath = onPath(['chromium', 'chromium-headless-shell', 'chromium-browser']);

// No background connections (they would be refused, many at a time), no first-run pages; the
// sandbox is left on but where it cannot start (as root).
export function chromiumArgs() {
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}
