#!/usr/bin/env bash
# Makes platform/web/page/unifont-cp437.hex, the web page's screen font: the 8x16 glyphs of GNU
# Unifont (Debian's fonts-unifont) for the 256 characters of code page 437, in the order of
# platform/cp437.h's table, one glyph a line as 16 bytes in hex (the top row first, the
# leftmost pixel in the high bit). Unifont's outlines are whole pixels at 16 px, so drawing
# each character at that size and reading the pixels back gives its bitmap exactly.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/opentype/unifont/unifont.otf
[ -r "$font" ] || { echo "make_web_font.sh: needs fonts-unifont ($font)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$font" "$work/unifont.otf"
cps=$(sed -n '/kCp437ToUnicode\[256\] = {/,/^};/p' platform/cp437.h | grep -o '0x[0-9A-Fa-f]*' |
  tr '\n' ',')
cat >"$work/gen.html" <<HTML
<!doctype html><meta charset=utf-8><body><canvas id=c width=32 height=32></canvas><pre id=out></pre>
<script>
const cps = [${cps}];
const face = new FontFace('u', 'url(unifont.otf)');
face.load().then(() => {
  document.fonts.add(face);
  const c = document.getElementById('c').getContext('2d', {willReadFrequently: true});
  let hex = '';
  for (let b = 0; b < 256; b++) {
    c.fillStyle = '#000'; c.fillRect(0, 0, 32, 32);
    c.fillStyle = '#fff'; c.font = '16px u'; c.textBaseline = 'alphabetic';
    c.fillText(String.fromCodePoint(cps[b]), 0, 14);
    const d = c.getImageData(0, 0, 16, 16).data;
    for (let y = 0; y < 16; y++) {
      let v = 0;
      for (let x = 0; x < 8; x++) if (d[(y * 16 + x) * 4] >= 128) v |= 0x80 >> x;
      hex += v.toString(16).padStart(2, '0');
    }
    hex += '\n';
  }
  document.getElementById('out').textContent = hex;
});
</script>
HTML
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" "${sandbox[@]}" \
  --allow-file-access-from-files --virtual-time-budget=5000 --dump-dom "file://$work/gen.html" \
  2>/dev/null | sed -n '/<pre id="out">/,/<\/pre>/p' | sed 's/.*<pre id="out">//; s/<\/pre>.*//' |
  grep -E '^[0-9a-f]{32}$' >"$work/font.hex"
[ "$(wc -l <"$work/font.hex")" -eq 256 ] || { echo "make_web_font.sh: chromium gave no font" >&2; exit 1; }
cp "$work/font.hex" platform/web/page/unifont-cp437.hex
