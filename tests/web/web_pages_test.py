#!/usr/bin/env python3
"""Drives the web build's pages in headless Chromium against a server on 127.0.0.1.

    web_pages_test.py --site out/web --xmrender build/release/tools/xmrender/xmrender \
        --intro build/release/intro/app/intro --module intro/data/intro_module.xm \
        [--screenshots docs] [--measure]

--measure also prints the intro's frame rate at 640 x 480 as the page measures it, beside the
desktop program's --timedemo, and the pages' compressed download size.

Exits 77 (skipped, with the reason) when the web build or the browser was left out."""

import argparse
import base64
import gzip
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as web  # noqa: E402

SKIPPED = 77
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def xmrender(tool, module, *args):
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "out.wav")
        # The page plays in the faithful mode, as xmrender does by default.
        run = subprocess.run([tool, module, wav, *args], capture_output=True,
                             text=True, check=True)
        with open(wav, "rb") as f:
            return run.stdout, f.read()


def load_module(b, path):
    b.evaluate("window.playerState = 'loading'")
    b.set_file("#file", path)
    b.wait_for("window.playerState !== 'loading'", timeout=20)
    return b.evaluate("window.playerState")


def test_player(b, server, args, tmp):
    b.open(server.url + "player.html")
    check(b.wait_for("window.playerState === 'ready'"), "player: the page loads its player")

    # Plays the module with the rows that the render tool gives at the same mix rate.
    state = load_module(b, args.module)
    check(state == "playing", f"player: a module plays (state {state})")
    check(b.wait_for("window.playerRows.length > 0 && "
                     "+window.playerRows.at(-1).split(' ')[0] >= 3000", timeout=30),
          "player: rows are shown for three seconds of music")
    rate = b.evaluate("page.rate")
    shown = [line for line in b.evaluate("window.playerRows")
             if int(line.split()[0]) < 3000]
    positions, _ = xmrender(args.xmrender, args.module, "--rate", str(rate), "--seconds", "4",
                            "--positions")
    expected = [line for line in positions.splitlines() if int(line.split()[0]) < 3000]
    check(len(expected) > 4 and shown == expected,
          f"player: order and row sequence equals xmrender --positions at {rate} Hz "
          f"({len(shown)} rows shown, {len(expected)} expected)")
    check(b.evaluate("document.getElementById('position').textContent.startsWith('order')"),
          "player: the position is shown")
    if args.screenshots:
        b.screenshot(os.path.join(args.screenshots, "web-player.png"))

    # The WAV download carries exactly what the render tool writes.
    digest = b.evaluate("crypto.subtle.digest('SHA-256', window.playerWavBytes()).then("
                        "d => Array.from(new Uint8Array(d)).map("
                        "x => x.toString(16).padStart(2, '0')).join(''))")
    _, wav = xmrender(args.xmrender, args.module, "--rate", str(rate))
    check(digest == hashlib.sha256(wav).hexdigest(),
          f"player: the WAV render equals xmrender's ({len(wav)} bytes)")
    check(b.evaluate("window.playerState") == "playing",
          "player: playback goes on after rendering the WAV")

    # Files that are not modules: a clear message, nothing playing, the page still works.
    with open(args.module, "rb") as f:
        module = f.read()
    broken = {"empty.xm": b"", "truncated.xm": module[:200],
              "text.xm": b"Extended Module: but nothing else\n" * 20}
    for name, data in broken.items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        state = load_module(b, path)
        message = b.evaluate("document.getElementById('message').textContent")
        check(state == "error" and name in message and "XM module" in message,
              f"player: {name} is refused with a message ({message!r})")
    check(load_module(b, args.module) == "playing", "player: a good module plays after those")


# Scene time of the compared frame: 4 s into the intro at 25 frames a second (the texts show).
CAPTURE_FPS = 25
CAPTURE_FRAME = 100
# The root-mean-square difference allowed between the browser's frame and the desktop's, as a
# fraction of full scale; the renderers give the same bits, so this only allows for rounding in
# the libraries' builds.
FRAME_TOLERANCE = 0.01


def canvas_statistics(b):
    """Mean brightness (0..255) and the number of distinct colours of the canvas."""
    return b.evaluate("""(() => {
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let sum = 0; const colours = new Set();
        for (let i = 0; i < d.length; i += 4) {
            sum += d[i] + d[i + 1] + d[i + 2];
            if (i % 64 === 0) colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        }
        return [sum / (d.length / 4) / 3, colours.size];
    })()""")


def frame_difference(a, b):
    """Root-mean-square difference of two PNG files, 0..1, by ImageMagick's compare."""
    run = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True,
                         text=True)
    match = re.search(r"\(([0-9.e-]+)\)", run.stderr)
    return float(match.group(1)) if match else 1.0


def test_intro(b, server, args, tmp):
    b.open(server.url + "intro.html", 1024, 768)
    check(b.wait_for("window.introState === 'ready'", timeout=60),
          "intro: the page loads and shows its start screen")
    check(b.evaluate("document.getElementById('start').textContent.includes('click to start')"),
          "intro: the start screen says click to start")
    b.click("#start")
    check(b.wait_for("Module._webIntroFrames() > 0", timeout=20), "intro: it starts drawing")
    time.sleep(4)
    brightness, colours = canvas_statistics(b)
    check(b.evaluate("window.introState") == "running" and brightness > 10 and colours > 50,
          f"intro: the canvas shows the scene (brightness {brightness:.0f}, {colours} colours)")
    blocks, peak, state = b.evaluate(
        "(() => { const a = Module.orvoAudio[0]; return [a.blocks, a.peak, a.context.state]; })()")
    check(state == "running" and blocks > 10 and peak > 1000,
          f"intro: the audio context runs and plays the ring ({blocks} blocks, peak {peak})")
    if args.screenshots:
        b.screenshot(os.path.join(args.screenshots, "web-intro.png"))
    b.evaluate("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'Escape'}))")
    check(b.wait_for("window.introState === 'ended'", timeout=10) and
          b.evaluate("Module.orvoAudio[0].context === null"),
          "intro: Escape ends it and closes the sound")

    # A frame at a known scene time, on a virtual clock, against the desktop's recording.
    b.open(server.url + f"intro.html?clock=virtual&fps={CAPTURE_FPS}&capture={CAPTURE_FRAME}",
           1024, 768)
    b.wait_for("window.introState === 'ready'", timeout=60)
    b.click("#start")
    captured = b.wait_for("window.introCapture !== null", timeout=120)
    if not check(captured, f"intro: frame {CAPTURE_FRAME} is drawn on the virtual clock"):
        return
    web_frame = os.path.join(tmp, "web.png")
    with open(web_frame, "wb") as f:
        f.write(base64.b64decode(b.evaluate("window.introCapture").split(",", 1)[1]))
    record = os.path.join(tmp, "record")
    subprocess.run([args.intro, "--record", record, "--frames", "png", "--fps", str(CAPTURE_FPS),
                    "--seconds",
                    str((CAPTURE_FRAME + 1) / CAPTURE_FPS)], capture_output=True, check=True)
    native = os.path.join(record, f"frame_{CAPTURE_FRAME:05d}.png")
    difference = frame_difference(web_frame, native)
    check(difference <= FRAME_TOLERANCE,
          f"intro: frame {CAPTURE_FRAME} matches the desktop's (difference {difference:.5f})")


def measure(b, server, args):
    b.open(server.url + "intro.html", 640, 480)
    b.wait_for("window.introState === 'ready'", timeout=60)
    b.click("#start")
    time.sleep(12)
    fps = b.evaluate("window.introFps")
    run = subprocess.run([args.intro, "--timedemo", "600"], capture_output=True, text=True)
    print(f"figure: intro at 640 x 480: browser {fps:.1f} fps (measured by the page); "
          f"desktop {run.stdout.strip()}")
    total = 0
    for name in ("intro.html", "intro.js", "web_intro.js", "web_intro.wasm", "page.css"):
        with open(os.path.join(args.site, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    print(f"figure: intro page download, gzip -9: {total} bytes ({total / 1048576:.2f} MB)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--intro", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--measure", action="store_true")
    args = parser.parse_args()

    if os.environ.get("ORVO_WEB") == "0":
        print("skipped: the web was left out (ORVO_WEB=0)")
        return SKIPPED
    chromium = web.find_chromium()
    if not chromium:
        print("skipped: Chromium is not installed (scripts/install-deps.sh installs it)")
        return SKIPPED
    if not os.path.isfile(os.path.join(args.site, "player.html")):
        print(f"skipped: no web build in {args.site} (scripts/build-web.sh makes it)")
        return SKIPPED

    server = web.PageServer(args.site)
    b = web.Browser(chromium)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            test_player(b, server, args, tmp)
            test_intro(b, server, args, tmp)
            if args.measure:
                measure(b, server, args)
    except web.BrowserError as e:
        check(False, f"the browser: {e}")
    finally:
        if failures and b.console:
            print("page console:\n  " + "\n  ".join(b.console[-20:]))
        b.close()
        server.close()
    print(f"web pages: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
