// The intro page: a start screen (browsers start sound only after a user action), then the intro
// on the canvas, scaled to the page with its aspect kept; keys go to the intro; full screen on
// request. The page measures its own frame rate (window.introFps, frames a second over the
// last second).
//
// "?clock=virtual&fps=N" runs the intro on a virtual clock that moves on 1000/N ms a frame,
// silent, as the desktop's recording does; "&capture=K" then keeps frame K (from 0) as a PNG
// data URL in window.introCapture: tests compare it with the desktop's recording.
"use strict";

const params = new URLSearchParams(location.search);
const virtualFps = params.get("clock") === "virtual" ? Math.max(1, +params.get("fps") || 25) : 0;
const captureFrame = params.has("capture") ? +params.get("capture") : -1;
window.introCapture = null;
let framesShown = 0;

window.introState = "loading"; // loading, ready, running, ended, failed
window.introFps = 0;
const frameTimes = [];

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

function onKey(event, down) {
  if (window.introState !== "running") return;
  const key = virtualKey(event.code);
  if (!key) return;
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
  Module._webIntroStart(virtualFps);
}

function onFrame() {
  if (framesShown++ === captureFrame) {
    window.introCapture = document.getElementById("screen").toDataURL("image/png");
  }
  const now = performance.now();
  frameTimes.push(now);
  while (frameTimes.length && frameTimes[0] < now - 1000) frameTimes.shift();
  if (frameTimes.length > 1) {
    window.introFps = (frameTimes.length - 1) * 1000 / (now - frameTimes[0]);
  }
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
