// The player page: reads a chosen or dropped module, plays it through Web Audio with its order,
// row and time shown as they are heard, and renders it to a WAV download.
//
// The audio callback asks the module player (web_player.js) for each block as the browser needs
// it. Rows come back with the song frame they begin at; the page shows each one when the audio
// clock reaches that frame, and keeps the list of them (window.playerRows, "time_ms order row"
// as the render tool prints them).
"use strict";

const kBlockFrames = 4096;
const kLargestFile = 256 * 1024 * 1024;

const page = {
  ready: false,       // the module player has loaded
  context: null,      // AudioContext, made at the first user action
  node: null,         // the ScriptProcessorNode that pulls the frames
  rate: 0,
  loaded: false,
  fileName: "",
  songLength: 0,
  clockOrigin: null,  // audio time at which song frame 0 plays
  endFrame: null,     // set once the song has ended
  pending: [],        // rows mixed, not yet heard: [frame, order, row]
  current: null,      // the row heard last
  mixBuffer: 0,       // frames from the player (wasm memory)
  rowBuffer: 0,
};
window.playerRows = [];
window.playerState = "waiting";  // waiting, playing, paused, finished, error

const $ = (id) => document.getElementById(id);

function showMessage(text) {
  $("message").textContent = text;
}

function setState(state) {
  window.playerState = state;
  $("play").textContent = state === "paused" ? "Play" : "Pause";
  $("play").disabled = !page.loaded || state === "finished";
  $("restart").disabled = !page.loaded;
  $("wav").disabled = !page.loaded;
}

function formatTime(seconds) {
  const m = Math.floor(seconds / 60);
  const s = seconds - 60 * m;
  return `${m}:${s.toFixed(1).padStart(4, "0")}`;
}

function showPosition(frame) {
  const order = page.current ? String(page.current[1]).padStart(2) : "--";
  const row = page.current ? String(page.current[2]).padStart(2) : "--";
  const length = page.songLength ? String(page.songLength).padStart(2) : "--";
  $("position").textContent =
      `order ${order}/${length}   row ${row}   ${formatTime(Math.max(0, frame) / page.rate)}`;
}

function takeRows() {
  for (;;) {
    const n = Module._webPlayerTakeRows(page.rowBuffer, 64);
    const rows = new Float64Array(Module.HEAPU8.buffer, page.rowBuffer, 3 * n);
    for (let k = 0; k < n; ++k) {
      page.pending.push([rows[3 * k], rows[3 * k + 1], rows[3 * k + 2]]);
    }
    if (n < 64) return;
  }
}

function onAudio(event) {
  const left = event.outputBuffer.getChannelData(0);
  const right = event.outputBuffer.getChannelData(1);
  const frames = left.length;
  let got = 0;
  if (page.loaded && page.endFrame === null) {
    got = Module._webPlayerMix(page.mixBuffer, frames);
    if (page.clockOrigin === null) page.clockOrigin = event.playbackTime;
    const words = new Int16Array(Module.HEAPU8.buffer, page.mixBuffer, 2 * got);
    for (let k = 0; k < got; ++k) {
      left[k] = words[2 * k] / 32768;
      right[k] = words[2 * k + 1] / 32768;
    }
    takeRows();
    if (got < frames) {
      page.endFrame = Math.round((event.playbackTime - page.clockOrigin) * page.rate) + got;
    }
  }
  left.fill(0, got);
  right.fill(0, got);
}

// The song frame being heard now, by the audio clock.
function heardFrame() {
  if (page.clockOrigin === null) return 0;
  return Math.floor((page.context.currentTime - page.clockOrigin) * page.rate);
}

function onAnimationFrame() {
  if (page.loaded) {
    const frame = heardFrame();
    while (page.pending.length && page.pending[0][0] <= frame) {
      const row = page.pending.shift();
      page.current = row;
      window.playerRows.push(`${Math.floor(row[0] * 1000 / page.rate)} ${row[1]} ${row[2]}`);
    }
    if (page.endFrame !== null && frame >= page.endFrame && window.playerState === "playing") {
      setState("finished");
    }
    showPosition(page.endFrame !== null ? Math.min(frame, page.endFrame) : frame);
  }
  requestAnimationFrame(onAnimationFrame);
}

// Makes the audio context (inside a user action, as browsers require) and opens the player at
// its rate.
function ensureAudio() {
  if (page.context) return true;
  try {
    page.context = new AudioContext({ sampleRate: 44100 });
  } catch (e) {
    page.context = new AudioContext();
  }
  page.rate = page.context.sampleRate;
  if (!Module._webPlayerOpen(page.rate)) {
    showMessage(`The player cannot mix at ${page.rate} Hz.`);
    return false;
  }
  page.node = page.context.createScriptProcessor(kBlockFrames, 0, 2);
  page.node.onaudioprocess = onAudio;
  page.node.connect(page.context.destination);
  return true;
}

function resetPlayback() {
  page.clockOrigin = null;
  page.endFrame = null;
  page.pending = [];
  page.current = null;
  window.playerRows = [];
}

function loadBytes(name, bytes) {
  showMessage("");
  if (!page.ready) {
    showMessage("The player is still loading; try again in a moment.");
    return;
  }
  if (!ensureAudio()) return;
  page.loaded = false;
  resetPlayback();
  if (bytes.length === 0 || bytes.length > kLargestFile) {
    $("song").textContent = "No module loaded.";
    setState("error");
    showMessage(bytes.length === 0 ? `${name} is empty: it is not an XM module.`
                                   : `${name} is too large for an XM module.`);
    return;
  }
  const at = Module._malloc(bytes.length);
  Module.HEAPU8.set(bytes, at);
  const ok = Module._webPlayerLoad(at, bytes.length);
  Module._free(at);
  if (!ok) {
    $("song").textContent = "No module loaded.";
    setState("error");
    showMessage(`${name} is not a loadable XM module.`);
    return;
  }
  page.loaded = true;
  page.fileName = name;
  page.songLength = Module._webPlayerSongLength();
  $("song").textContent = name;
  page.context.resume();
  setState("playing");
}

function loadFile(file) {
  if (!file) return;
  if (file.size > kLargestFile) {
    loadBytes(file.name, new Uint8Array(kLargestFile + 1));
    return;
  }
  file.arrayBuffer().then((buffer) => loadBytes(file.name, new Uint8Array(buffer)),
                          () => showMessage(`${file.name} could not be read.`));
}

// The loaded song rendered once through, as WAV file bytes; null when none is loaded.
function wavBytes() {
  const size = page.loaded ? Module._webPlayerRenderWav() : 0;
  if (!size) return null;
  const at = Module._webPlayerWavData();
  const bytes = Module.HEAPU8.slice(at, at + size);
  Module._webPlayerDropWav();
  return bytes;
}
window.playerWavBytes = wavBytes;

function renderWav() {
  const bytes = wavBytes();
  if (!bytes) {
    showMessage("The module could not be rendered.");
    return;
  }
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
  link.download = page.fileName.replace(/\.[^.]*$/, "") + ".wav";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function setUpPage() {
  $("file").addEventListener("change", (e) => loadFile(e.target.files[0]));
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    loadFile(e.dataTransfer.files[0]);
  });
  $("play").addEventListener("click", () => {
    if (window.playerState === "playing") {
      page.context.suspend();
      setState("paused");
    } else {
      page.context.resume();
      setState("playing");
    }
  });
  $("restart").addEventListener("click", () => {
    resetPlayback();
    Module._webPlayerRestart();
    page.context.resume();
    setState("playing");
  });
  $("wav").addEventListener("click", renderWav);
  requestAnimationFrame(onAnimationFrame);
}

var Module = {
  onRuntimeInitialized() {
    page.mixBuffer = Module._malloc(4 * kBlockFrames);
    page.rowBuffer = Module._malloc(8 * 3 * 64);
    page.ready = true;
    window.playerState = "ready";
  },
  onAbort(what) {
    showMessage(`The player stopped: ${what}`);
  },
};
window.addEventListener("error", (e) => showMessage(`The player failed to load: ${e.message}`));

setUpPage();
