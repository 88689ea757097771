// The intro page: a start screen (browsers start sound only after a user action), then the intro
// on the canvas at the canvas's device pixels (its box times devicePixelRatio; the scene in the
// largest 4:3 area, black around it); keys go to the intro; full screen on request. The page
// measures its own frame rate (window.introFps, frames a second over the last second).
//
// Where the page is cross-origin isolated it loads the threaded build (web_intro_threads.js:
// the render threads on Web Workers), elsewhere the single-threaded one (web_intro.js).
// While frames take longer than the display's frame time the page steps the render size down
// (never below 640 x 480), and back up once there is room again (render_size.js). Q shows the
// size, frame rate, threads and the sound's way beside the intro's own debug overlay.
//
// "?size=WxH" fixes the render size; "?threads=0" keeps to the single-threaded build and
// "?threads=N" asks for N render threads; "?load=MS" adds MS ms of busy work to each frame
// (window.introSetLoad changes it later) and "?budget=MS" takes MS ms as the display's frame
// time: tests of the steps that do not depend on the machine's speed. "?lanes=N" narrows the
// pixel routines' vectors to N pixels (4, 8 or 16), for comparing their speed.
// "?clock=virtual&fps=N" runs the intro on a virtual clock that moves on 1000/N ms a frame,
// silent, as the desktop's recording does; "&capture=K" then keeps frame K (from 0) as a PNG
// data URL in window.introCapture: tests compare it with the desktop's recording.
"use strict";

const params = new URLSearchParams(location.search);
const virtualFps = params.get("clock") === "virtual" ? Math.max(1, +params.get("fps") || 25) : 0;
const captureFrame = params.has("capture") ? +params.get("capture") : -1;
const fixedSize = /^(\d+)x(\d+)$/.exec(params.get("size") || "");
const threaded = globalThis.crossOriginIsolated === true && params.get("threads") !== "0";
const renderThreads = threaded
    ? Math.max(1, Math.min(4, +params.get("threads") || navigator.hardwareConcurrency || 2)) : 1;
window.introCapture = null;
window.introVariant = threaded ? "threads" : "single";
window.introRenderThreads = renderThreads;
window.introRenderSize = [0, 0];
window.introWorkTimes = []; // what each frame took to draw and show (ms), the first 5000
let framesShown = 0;

window.introState = "loading"; // loading, ready, running, ended, failed
window.introFps = 0;
const frameTimes = [];
const renderSize = new RenderSizeControl({
  fixed: fixedSize ? [+fixedSize[1], +fixedSize[2]] : null,
  dynamic: !fixedSize && virtualFps === 0,
  apply(width, height) {
    if (window.introState === "running" && !Module._webIntroSetRenderSize(width, height)) return;
    window.introRenderSize = [width, height];
  },
});
window.introRenderSizes = renderSize;
window.introSetLoad = (ms) => Module._webIntroSetLoad(ms);

// Virtual-key codes of the keys the intro knows (letters and digits are their own codes).
const kVirtualKeys = {
  Escape: 0x1b, Space: 0x20, Enter: 0x0d, NumpadEnter: 0x0d, Backspace: 0x08, Tab: 0x09,
  ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
  ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11,
};

function virtualKey(code) {
  if (/^Key[A-Z]$/.test(code)) return code.charCodeAt(3);
  if (/^Digit[0-9]$/.test(code)) return code.charCodeAt(5);
  const f = /^F([1-9]|1[0-2])$/.exec(code);
  if (f) return 0x6f + +f[1];
  return kVirtualKeys[code] || 0;
}

function showMessage(text) {
  document.getElementById("message").textContent = text;
}

function toggleFullScreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    const stage = document.getElementById("stage");
    if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }
}

// The page's part of the debug overlay: what the intro's own cannot know.
function showOverlay() {
  const overlay = document.getElementById("overlay");
  if (overlay.hidden) return;
  const [w, h] = window.introRenderSize;
  const audio = Module.orvoAudio && Module.orvoAudio[0];
  overlay.textContent = `${w} x ${h}  ${window.introFps.toFixed(0)} fps  ` +
      `${renderThreads} thread${renderThreads > 1 ? "s" : ""}  ` +
      `sound: ${audio ? audio.sink.mode : "none"}`;
}

function onKey(event, down) {
  if (window.introState !== "running") return;
  const key = virtualKey(event.code);
  if (!key) return;
  if (key === 0x51 && down && !event.repeat) {
    const overlay = document.getElementById("overlay");
    overlay.hidden = !overlay.hidden;
    showOverlay();
  }
  // Escape in full screen belongs to the browser: it leaves full screen, the intro goes on.
  if (key === 0x1b && document.fullscreenElement) return;
  event.preventDefault();
  Module._webIntroKey(key, down ? 1 : 0);
}

function start(fullScreen) {
  if (window.introState !== "ready") return;
  window.introState = "running";
  document.getElementById("stage").classList.add("running");
  document.getElementById("start").classList.add("hidden");
  if (fullScreen) toggleFullScreen();
  renderSize.stopWatching();
  renderSize.measure(document.getElementById("stage"));
  Module._webIntroSetRenderSize(...window.introRenderSize);
  Module._webIntroSetLoad(+params.get("load") || 0);
  if (+params.get("lanes") > 0) Module._webIntroSetPixelLanes(+params.get("lanes"));
  Module._webIntroStart(virtualFps, renderThreads);
}

// After each turn of the intro's frame loop; shown: how many frames the canvas has shown (with
// threads it shows each frame a turn later).
function onFrame(workMs, shown) {
  renderSize.frame(workMs);
  if (window.introWorkTimes.length < 5000) window.introWorkTimes.push(workMs);
  framesShown = shown;
  if (window.introCapture === null && shown === captureFrame + 1) {
    window.introCapture = document.getElementById("screen").toDataURL("image/png");
  }
  const now = performance.now();
  frameTimes.push(now);
  while (frameTimes.length && frameTimes[0] < now - 1000) frameTimes.shift();
  if (frameTimes.length > 1) {
    window.introFps = (frameTimes.length - 1) * 1000 / (now - frameTimes[0]);
  }
  if (framesShown % 15 === 0) showOverlay();
}

function onEnded(exitCode) {
  window.introState = exitCode === 0 ? "ended" : "failed";
  if (document.fullscreenElement) document.exitFullscreen();
  document.getElementById("stage").classList.remove("running");
  const startScreen = document.getElementById("start");
  startScreen.classList.remove("hidden");
  startScreen.querySelector(".title").textContent =
      exitCode === 0 ? "The intro has ended. Reload the page to see it again." : "";
  document.getElementById("fullscreen").hidden = true;
  if (exitCode !== 0) showMessage("The intro could not start in this browser.");
}

var Module = {
  onRuntimeInitialized() {
    window.introState = "ready";
  },
  onIntroFrame: onFrame,
  onIntroEnded: onEnded,
  onAbort(what) {
    window.introState = "failed";
    document.getElementById("start").classList.remove("hidden");
    showMessage(`The intro stopped: ${what}`);
  },
};

document.getElementById("start").addEventListener("click", (e) => {
  if (e.target.id !== "fullscreen") start(false);
});
document.getElementById("fullscreen").addEventListener("click", () => start(true));
document.getElementById("stage").addEventListener("dblclick", toggleFullScreen);
window.addEventListener("keydown", (e) => onKey(e, true));
window.addEventListener("keyup", (e) => onKey(e, false));
window.addEventListener("error", (e) => showMessage(`The intro failed to load: ${e.message}`));
window.addEventListener("resize", () => renderSize.measure(document.getElementById("stage")));
if (+params.get("budget") > 0) {
  renderSize.displayMs = +params.get("budget");
} else {
  renderSize.watchDisplay();
}

// The program of the build that this page can run.
const program = document.createElement("script");
program.src = threaded ? "web_intro_threads.js" : "web_intro.js";
program.onerror = () => showMessage(`The intro could not be loaded (${program.src}).`);
document.body.appendChild(program);
