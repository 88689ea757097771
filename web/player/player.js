// The player page: reads a chosen or dropped module, plays it through an audio worklet with its
// order, row and time shown as they are heard, and renders it to a WAV download on a worker
// (render_worker.js) while it plays on. Several files chosen or dropped at once make a
// playlist.
//
// Every 10 ms (and at each animation frame) the page asks the module player (web_player.js) for
// the frames that keep about kLeadSeconds queued ahead of the speakers (OrvoAudioSink). Rows
// come back with the song frame they begin at; the page shows each one when the audio clock
// reaches that frame, and keeps the list of them (window.playerRows, "time_ms order row" as the
// render tool prints them).
"use strict";

const kBlockFrames = 4096;
const kLeadSeconds = 0.5;
const kLargestFile = 256 * 1024 * 1024;

const page = {
  ready: false,       // the module player has loaded
  context: null,      // AudioContext, made at the first user action
  sink: null,         // OrvoAudioSink: the worklet that plays the frames
  rate: 0,
  loaded: false,
  fileName: "",
  songLength: 0,
  mixed: 0,           // song frames handed to the sink
  moduleBytes: null,  // the playing module's file, for the render worker
  playlist: [],       // {name, bytes, error} in the order chosen
  playing: -1,        // the playlist's entry that plays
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

// Hands the sink the frames that keep the lead.
function pump() {
  if (!page.loaded || page.endFrame !== null || window.playerState === "paused") return;
  let wanted = page.sink.wanted(kLeadSeconds);
  while (wanted > 0) {
    const frames = Math.min(wanted, kBlockFrames);
    const got = Module._webPlayerMix(page.mixBuffer, frames);
    page.sink.write(new Int16Array(Module.HEAPU8.buffer, page.mixBuffer, 2 * got), got);
    page.mixed += got;
    wanted -= frames;
    if (got < frames) {
      page.endFrame = page.mixed;
      break;
    }
  }
  takeRows();
}

// The song frame being heard now, by the audio clock.
function heardFrame() {
  return page.sink ? page.sink.played() : 0;
}

function onAnimationFrame() {
  if (page.loaded) {
    pump();
    const frame = heardFrame();
    while (page.pending.length && page.pending[0][0] <= frame) {
      const row = page.pending.shift();
      page.current = row;
      window.playerRows.push(`${Math.floor(row[0] * 1000 / page.rate)} ${row[1]} ${row[2]}`);
    }
    if (page.endFrame !== null && frame >= page.endFrame && window.playerState === "playing") {
      setState("finished");
      if (page.playing + 1 < page.playlist.length) playFrom(page.playing + 1);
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
  page.sink = new OrvoAudioSink(page.context);
  setInterval(pump, 10);
  return true;
}

function resetPlayback() {
  if (page.sink) page.sink.flush();
  page.mixed = 0;
  page.endFrame = null;
  page.pending = [];
  page.current = null;
  window.playerRows = [];
}

// Loads one module and plays it; false, with the reason shown, when it cannot be played.
function loadBytes(name, bytes) {
  showMessage("");
  if (!page.ready) {
    showMessage("The player is still loading; try again in a moment.");
    return false;
  }
  if (!ensureAudio()) return false;
  page.loaded = false;
  resetPlayback();
  let error = "";
  if (bytes.length === 0 || bytes.length > kLargestFile) {
    error = bytes.length === 0 ? `${name} is empty: it is not an XM module.`
                               : `${name} is too large for an XM module.`;
  } else {
    const at = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, at);
    const ok = Module._webPlayerLoad(at, bytes.length);
    Module._free(at);
    if (!ok) error = `${name} is not a loadable XM module.`;
  }
  if (error) {
    $("song").textContent = "No module loaded.";
    setState("error");
    showMessage(error);
    return false;
  }
  page.loaded = true;
  page.fileName = name;
  page.moduleBytes = bytes;
  page.songLength = Module._webPlayerSongLength();
  $("song").textContent = name;
  page.context.resume();
  setState("playing");
  return true;
}

// The playlist: the files chosen or dropped together, played in turn; those that cannot be
// played are marked with their reason and passed over.
function showPlaylist() {
  const list = $("playlist");
  list.replaceChildren(...page.playlist.map((entry, k) => {
    const item = document.createElement("li");
    item.textContent = entry.error ? `${entry.name}: ${entry.error}` : entry.name;
    item.className = (entry.error ? "broken" : "") + (k === page.playing ? " playing" : "");
    item.addEventListener("click", () => playFrom(k));
    return item;
  }));
  list.hidden = page.playlist.length < 2;
  $("next").disabled = page.playing + 1 >= page.playlist.length;
}

// Plays the first playable entry from k on.
function playFrom(k) {
  const failures = [];
  for (; k < page.playlist.length; ++k) {
    const entry = page.playlist[k];
    page.playing = k;
    if (loadBytes(entry.name, entry.bytes)) {
      entry.error = "";
      break;
    }
    entry.error = $("message").textContent;
    failures.push(entry.error);
  }
  showPlaylist();
  showMessage(failures.join(" "));
}

function loadFiles(files) {
  if (!files.length) return;
  const reads = files.map((file) => file.size > kLargestFile
      ? Promise.resolve(new Uint8Array(kLargestFile + 1))
      : file.arrayBuffer().then((buffer) => new Uint8Array(buffer), () => null));
  Promise.all(reads).then((contents) => {
    page.playlist = files.map((file, k) => ({name: file.name, bytes: contents[k],
                                             error: contents[k] ? "" : "could not be read."}));
    page.playlist.forEach((entry) => { if (!entry.bytes) entry.bytes = new Uint8Array(0); });
    playFrom(0);
  });
}

// The loaded song rendered once through on the render worker, as WAV file bytes (a promise;
// null when none is loaded). The worker reports its progress to the page's bar.
function wavBytes() {
  if (!page.loaded) return Promise.resolve(null);
  if (!page.worker) {
    page.worker = new Worker("render_worker.js");
    page.renders = new Map();
    page.worker.onmessage = (e) => {
      const job = page.renders.get(e.data.id);
      if (!job) return;
      if (e.data.progress !== undefined) {
        $("progress").value = e.data.progress;
        return;
      }
      page.renders.delete(e.data.id);
      job(e.data.wav ? new Uint8Array(e.data.wav) : null);
    };
  }
  const id = (page.renderId = (page.renderId || 0) + 1);
  $("progress").hidden = false;
  $("progress").value = 0;
  return new Promise((resolve) => {
    page.renders.set(id, (bytes) => {
      $("progress").hidden = page.renders.size === 0 ? true : $("progress").hidden;
      resolve(bytes);
    });
    page.worker.postMessage({id, bytes: page.moduleBytes, rate: page.rate});
  });
}
window.playerWavBytes = wavBytes;

function renderWav() {
  const name = page.fileName;
  $("wav").disabled = true;
  wavBytes().then((bytes) => {
    $("wav").disabled = !page.loaded;
    if (!bytes) {
      showMessage("The module could not be rendered.");
      return;
    }
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
    link.download = name.replace(/\.[^.]*$/, "") + ".wav";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  });
}

function setUpPage() {
  $("file").addEventListener("change", (e) => loadFiles([...e.target.files]));
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    loadFiles([...e.dataTransfer.files]);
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
  $("next").addEventListener("click", () => playFrom(page.playing + 1));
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
