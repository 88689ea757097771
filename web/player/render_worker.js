// Renders a module to WAV bytes on a worker of its own, so that the player page stays responsive
// and its playback goes on. The worker runs its own copy of the module player (web_player.js).
//
// In:  {bytes: Uint8Array (the module), rate, id, muted: [channel, ...] left out of the mix}
// Out: {id, progress: 0..1} now and then, then {id, wav: ArrayBuffer} or {id, error: text}.
"use strict";

const kChunkFrames = 16384;
let ready = null;

self.Module = {
  onAbort(what) {
    self.postMessage({id: -1, error: `The renderer stopped: ${what}`});
  },
};
ready = new Promise((resolve) => { self.Module.onRuntimeInitialized = resolve; });
importScripts("web_player.js");

// The 44-byte header of a 16-bit stereo PCM WAV file, as the render tool writes it.
function wavHeader(rate, frames) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((c, k) => header.setUint8(at + k, c.charCodeAt(0)));
  text(0, "RIFF");
  header.setUint32(4, 36 + frames * 4, true);
  text(8, "WAVEfmt ");
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);
  header.setUint16(22, 2, true);
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true);
  header.setUint16(32, 4, true);
  header.setUint16(34, 16, true);
  text(36, "data");
  header.setUint32(40, frames * 4, true);
  return new Uint8Array(header.buffer);
}

function render({bytes, rate, id, muted}) {
  const M = self.Module;
  if (!M._webPlayerOpen(rate)) return {id, error: `The player cannot mix at ${rate} Hz.`};
  const at = M._malloc(bytes.length);
  M.HEAPU8.set(bytes, at);
  const loaded = M._webPlayerLoad(at, bytes.length);
  M._free(at);
  if (!loaded) return {id, error: "The module could not be rendered."};
  // Mutes stay across a restart: the render starts afresh with them from its first frame.
  for (const channel of muted || []) M._webPlayerSetMuted(channel, 1);
  M._webPlayerRestart();
  const length = Math.max(1, M._webPlayerSongLength());
  const buffer = M._malloc(4 * kChunkFrames);
  const rows = M._malloc(8 * 3 * 64);
  const chunks = [];
  let frames = 0;
  let order = 0;
  let shown = performance.now();
  for (;;) {
    const got = M._webPlayerMix(buffer, kChunkFrames);
    chunks.push(M.HEAPU8.slice(buffer, buffer + 4 * got));
    frames += got;
    // The order position reached tells how far through the song the render is.
    for (let n = 64; n === 64;) {
      n = M._webPlayerTakeRows(rows, 64);
      if (n > 0) order = Math.max(order, new Float64Array(M.HEAPU8.buffer, rows, 3 * n)[3 * n - 2]);
    }
    if (got < kChunkFrames) break;
    if (performance.now() - shown > 100) {
      shown = performance.now();
      self.postMessage({id, progress: Math.min(0.99, order / length)});
    }
  }
  M._free(buffer);
  M._free(rows);
  const wav = new Uint8Array(44 + 4 * frames);
  wav.set(wavHeader(rate, frames));
  let offset = 44;
  for (const chunk of chunks) {
    wav.set(chunk, offset);
    offset += chunk.length;
  }
  return {id, wav: wav.buffer};
}

self.onmessage = (e) => {
  ready.then(() => {
    const result = render(e.data);
    self.postMessage(result, result.wav ? [result.wav] : []);
  });
};
