#!/usr/bin/env python3
"""Drives the web build's pages in headless Chromium against a server on 127.0.0.1.

    web_pages_test.py --site out/web --xmrender build/release/tools/xmrender/xmrender \
        --module intro/data/intro_module.xm [--screenshots docs]

Exits 77 (skipped, with the reason) when the web build or the browser was left out."""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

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
        # The page plays the player's default (classic) engine, so xmrender does too.
        run = subprocess.run([tool, module, wav, "--classic", *args], capture_output=True,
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--screenshots")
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
