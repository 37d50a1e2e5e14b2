// The reader's tones (the key click, the bell) on the page's audio clock. The audio starts
// with the first key or click, as browsers allow.

let audio = null,
  osc = null,
  gain = null;

export function startAudio() {
  if (audio || !window.AudioContext) return;
  try {
    audio = new AudioContext();
    osc = audio.createOscillator();
    gain = audio.createGain();
    osc.type = 'square';
    gain.gain.value = 0;
    osc.connect(gain).connect(audio.destination);
    osc.start();
  } catch (e) {
    audio = null;
  }
}

// A tone of `hz` (0: silence) from `aheadMs` after now.
export function sound(hz, aheadMs) {
  if (!audio) return;
  const t = audio.currentTime + aheadMs / 1000;
  if (hz > 0) {
    osc.frequency.setValueAtTime(hz, t);
    gain.gain.setValueAtTime(0.05, t);
  } else {
    gain.gain.setValueAtTime(0, t);
  }
}

export function bell() {
  sound(800, 0);
  sound(0, 120);
}
