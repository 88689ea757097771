// The player page: reads a chosen or dropped module, plays it through an audio worklet with its
// order, row and time shown as they are heard, shows its channels (a level bar and the sounding
// note of each; a click mutes one, a shift-click hears it alone), and renders it to a WAV
// download on a worker (render_worker.js) while it plays on. Several files chosen or dropped at
// once make a playlist; a file the loader refuses is shown with the loader's own reason.
//
// Every 10 ms (and at each animation frame) the page asks the module player (web_player.js) for
// the frames that keep about kLeadSeconds queued ahead of the speakers (OrvoAudioSink). Rows
// come back with the song frame they begin at; the page shows each one when the audio clock
// reaches that frame, and keeps the list of them (window.playerRows, "time_ms order row" as the
// render tool prints them). The channels' states are taken after each block mixed and shown when
// the audio clock reaches the block's end, so the bars move with what is heard.
"use strict";

const kBlockFrames = 1024;
const kLeadSeconds = 0.5;
const kLargestFile = 256 * 1024 * 1024;
const kChannelValues = 6;  // level, note, instrument, volume, panning, muted
const kMaxChannels = 256;  // as many as the loader takes
const kNoteNames = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"];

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
  channelBuffer: 0,
  positionBuffer: 0,
  channels: 0,
  channelRows: [],    // the channels view's rows: {row, bar, note, state}
  snapshots: [],      // channel states mixed, not yet heard: {frame, values}
  muted: [],          // each channel's mute, as the player has it
};
window.playerRows = [];
window.playerState = "waiting";  // waiting, playing, paused, finished, error
window.playerChannels = [];  // the channels as shown: {level, note, instrument, muted}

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

// The order and row heard: the player's own position as far behind the last frame mixed as the
// frames still queued, or, once the song has ended, the last row heard.
function showPosition(frame) {
  let order = page.current ? page.current[1] : null;
  let row = page.current ? page.current[2] : null;
  let extra = "";
  if (page.loaded && page.endFrame === null &&
      Module._webPlayerPosition(page.mixed - frame, page.positionBuffer)) {
    const p = new Int32Array(Module.HEAPU8.buffer, page.positionBuffer, 6);
    [order, row] = [p[0], p[2]];
    extra = `\npattern ${String(p[1]).padStart(2)}   speed ${p[3]}   bpm ${p[4]}`;
  }
  const length = page.songLength ? String(page.songLength).padStart(2) : "--";
  $("position").textContent =
      `order ${order === null ? "--" : String(order).padStart(2)}/${length}   row ` +
      `${row === null ? "--" : String(row).padStart(2)}   ` +
      `${formatTime(Math.max(0, frame) / page.rate)}${extra}`;
}

function noteName(note) {
  if (note < 1 || note > 96) return "...";
  return kNoteNames[(note - 1) % 12] + Math.floor((note - 1) / 12);
}

// The channels' states after the frames mixed so far.
function channelStates() {
  const n = Module._webPlayerChannels(page.channelBuffer, kMaxChannels);
  return new Float32Array(Module.HEAPU8.buffer, page.channelBuffer, kChannelValues * n).slice();
}

// One row a channel: its number, a level bar, the note and instrument sounding, its mute.
function buildChannels() {
  page.channels = Math.min(Module._webPlayerChannelCount(), kMaxChannels);
  page.snapshots = [];
  page.muted = new Array(page.channels).fill(false);
  page.channelRows = [];
  const rows = [];
  for (let c = 0; c < page.channels; ++c) {
    const row = document.createElement("div");
    row.className = "channel";
    row.title = "Click: mute or unmute. Shift-click: hear this channel alone (again: all).";
    const number = document.createElement("span");
    number.className = "number";
    number.textContent = String(c + 1).padStart(2);
    const bar = document.createElement("span");
    bar.className = "bar";
    const fill = document.createElement("span");
    bar.appendChild(fill);
    const note = document.createElement("span");
    note.className = "note";
    const state = document.createElement("span");
    state.className = "state";
    row.append(number, bar, note, state);
    row.addEventListener("click", (e) => (e.shiftKey ? soloChannel(c) : toggleMute(c)));
    page.channelRows.push({row, bar: fill, note, state});
    rows.push(row);
  }
  $("channels").replaceChildren(...rows);
  $("channels-box").hidden = page.channels === 0;
  window.playerChannels = [];
}

function readMutes() {
  const values = channelStates();
  for (let c = 0; c < page.channels; ++c) page.muted[c] = values[kChannelValues * c + 5] > 0;
}

function toggleMute(c) {
  Module._webPlayerSetMuted(c, page.muted[c] ? 0 : 1);
  readMutes();
  showChannels();
}

// Hears channel c alone; when it already is, every channel again (as the terminal player's s).
function soloChannel(c) {
  const alone = page.muted.every((muted, k) => muted === (k !== c));
  Module._webPlayerSolo(alone ? -1 : c);
  readMutes();
  showChannels();
}

// Shows the channels' states of the block being heard: a channel muted now keeps its bar until
// the frames mixed before the mute have been heard.
function showChannels(frame) {
  if (frame !== undefined) {
    while (page.snapshots.length > 1 && page.snapshots[0].frame < frame) page.snapshots.shift();
  }
  const values = page.snapshots.length ? page.snapshots[0].values : null;
  const shown = [];
  for (let c = 0; c < page.channels; ++c) {
    const v = values && values.length >= kChannelValues * (c + 1)
        ? values.subarray(kChannelValues * c, kChannelValues * (c + 1)) : [0, 0, 0, 0, 0, 0];
    const muted = page.muted[c];
    const level = window.playerState !== "playing" ? 0 : Math.min(1, Math.max(0, v[0]));
    const view = page.channelRows[c];
    view.bar.style.width = `${(100 * Math.sqrt(level)).toFixed(1)}%`;
    view.note.textContent = v[1] > 0
        ? `${noteName(v[1])} ${v[2] > 0 ? String(v[2]).padStart(2, "0") : ".."}` : "... ..";
    view.state.textContent = muted ? "muted" : "";
    view.row.classList.toggle("muted", muted);
    shown.push({level, note: v[1], instrument: v[2], muted});
  }
  window.playerChannels = shown;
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
    if (got > 0) page.snapshots.push({frame: page.mixed, values: channelStates()});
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
    showChannels(frame);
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
  page.snapshots = [];
  window.playerRows = [];
}

// A text the module player hands over (at a C string's address).
function playerText(at) {
  const end = Module.HEAPU8.indexOf(0, at);
  return new TextDecoder().decode(Module.HEAPU8.subarray(at, end));
}

// The loader's reason for the file it refused last ("not a module: ...").
function loaderError() {
  return playerText(Module._webPlayerError());
}

// What the page says of the loaded song: its file name and format, and the instruments that
// stay silent (an S3M's AdLib ones); the song's message (an IT file's) shows below.
function showSong(name) {
  const format = playerText(Module._webPlayerSongFormat());
  const silent = Module._webPlayerSilentInstruments();
  $("song").textContent = `${name} (${format})` + (silent > 0 ?
    `: ${silent} AdLib instrument${silent > 1 ? "s" : ""} stay${silent > 1 ? "" : "s"} silent` : "");
  const message = playerText(Module._webPlayerSongMessage());
  $("song-message").textContent = message;
  $("song-message").hidden = message === "";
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
  if (bytes.length > kLargestFile) {
    error = "it is too large for a module";
  } else {
    const at = Module._malloc(Math.max(1, bytes.length));
    Module.HEAPU8.set(bytes, at);
    const ok = Module._webPlayerLoad(at, bytes.length);
    Module._free(at);
    if (!ok) error = loaderError() || "the player refused it";
  }
  buildChannels();
  if (error) {
    $("song").textContent = "No module loaded.";
    $("song-message").hidden = true;
    setState("error");
    page.error = error;
    showMessage(`${name} is not a loadable module: ${error}.`);
    return false;
  }
  page.loaded = true;
  page.fileName = name;
  page.moduleBytes = bytes;
  page.songLength = Module._webPlayerSongLength();
  showSong(name);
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
    item.title = entry.error ? `The loader refused it: ${entry.error}` : "Play this one";
    item.className = [entry.error ? "broken" : "", k === page.playing ? "playing" : ""].join(" ").trim();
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
    if (entry.unreadable) {
      failures.push(`${entry.name} could not be read.`);
      continue;
    }
    if (loadBytes(entry.name, entry.bytes)) {
      entry.error = "";
      break;
    }
    entry.error = page.error;
    failures.push($("message").textContent);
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
                                             unreadable: !contents[k],
                                             error: contents[k] ? "" : "it could not be read"}));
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
    // The render hears the channels the page hears.
    const muted = page.muted.flatMap((m, c) => (m ? [c] : []));
    page.worker.postMessage({id, bytes: page.moduleBytes, rate: page.rate, muted});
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
    page.channelBuffer = Module._malloc(4 * kChannelValues * kMaxChannels);
    page.positionBuffer = Module._malloc(4 * 6);
    page.ready = true;
    window.playerState = "ready";
  },
  onAbort(what) {
    showMessage(`The player stopped: ${what}`);
  },
};
window.addEventListener("error", (e) => showMessage(`The player failed to load: ${e.message}`));

setUpPage();
