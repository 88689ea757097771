#!/usr/bin/env python3
"""Drives the web build's pages in headless Chromium against a server on 127.0.0.1.

    web_pages_test.py --site out/web --xmrender build/release/tools/xmrender/xmrender \
        --intro build/release/intro/app/intro --module intro/data/intro_module.xm \
        [--screenshots docs] [--measure]

--measure prints, in place of the tests, the intro's frame rates in a 1920 x 1080 window
(1440 x 1080, and the dynamic size) with and without cross-origin isolation, as the page
measures them, and the compressed download of each build.

Exits 77 (skipped, with the reason) when the web build or the browser was left out."""

import argparse
import base64
import gzip
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as web  # noqa: E402
import tiny_modules  # noqa: E402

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


def loader_reason(tool, path):
    """The loader's reason for refusing a file, as xmrender reports it."""
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run([tool, path, os.path.join(tmp, "out.wav")], capture_output=True,
                             text=True)
    return run.stderr.strip().split("is not a loadable module: ", 1)[-1]


WAV_DIGEST = """window.playerWavBytes().then(bytes => crypto.subtle.digest('SHA-256', bytes)).then(
    d => Array.from(new Uint8Array(d)).map(x => x.toString(16).padStart(2, '0')).join(''))"""


def click_channel(b, channel, shift=False):
    b.evaluate(f"document.querySelectorAll('#channels .channel')[{channel}].dispatchEvent("
               f"new MouseEvent('click', {{bubbles: true, shiftKey: {json.dumps(shift)}}}))")


def load_module(b, path):
    b.evaluate("window.playerState = 'loading'")
    b.set_file("#file", *(path if isinstance(path, list) else [path]))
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

    # The WAV download, rendered on a worker while the song plays on, carries exactly what the
    # render tool writes; the page's thread stays free meanwhile.
    b.evaluate("""window.renderCheck = {ticks: 0, longest: 0, played: page.sink.played()};
        window.renderDigest = null;
        (() => { let last = performance.now();
          const tick = () => { const now = performance.now();
            renderCheck.longest = Math.max(renderCheck.longest, now - last); last = now;
            renderCheck.ticks++; if (window.renderDigest === null) setTimeout(tick, 10); };
          tick(); })();
        window.playerWavBytes().then(bytes => crypto.subtle.digest('SHA-256', bytes)).then(
          d => { window.renderDigest = Array.from(new Uint8Array(d)).map(
                   x => x.toString(16).padStart(2, '0')).join('');
                 renderCheck.played = page.sink.played() - renderCheck.played; });
        true""")
    b.wait_for("window.renderDigest !== null", timeout=120)
    digest, progress = b.evaluate("[window.renderDigest, document.getElementById('progress').value]")
    _, wav = xmrender(args.xmrender, args.module, "--rate", str(rate))
    check(digest == hashlib.sha256(wav).hexdigest(),
          f"player: the WAV render equals xmrender's ({len(wav)} bytes)")
    check(b.evaluate("window.playerState") == "playing",
          "player: playback goes on after rendering the WAV")
    full_digest = digest
    responsive = b.evaluate("renderCheck")
    # The page's timer went on ticking and sound went on being heard during the render.
    check(responsive["ticks"] > 5 and responsive["played"] > 0,
          f"player: the page stays responsive and plays on while it renders ({responsive}, "
          f"progress bar at {progress})")

    test_player_channels(b, args, rate, full_digest, tmp)

    test_player_formats(b, args, rate, tmp)

    # Files that are not modules: the loader's own reason, nothing playing, the page still works.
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
        reason = loader_reason(args.xmrender, path)
        check(state == "error" and name in message and reason and reason in message,
              f"player: {name} is refused with the loader's reason ({message!r}, the loader "
              f"says {reason!r})")
    check(load_module(b, args.module) == "playing", "player: a good module plays after those")

    # A playlist of broken and good files: the broken ones are marked with their reason and
    # passed over.
    paths = [os.path.join(tmp, "empty.xm"), args.module, os.path.join(tmp, "text.xm")]
    state = load_module(b, paths)
    entries = b.evaluate("[...document.querySelectorAll('#playlist li')].map("
                         "li => [li.textContent, li.className])")
    check(state == "playing" and len(entries) == 3 and "broken" in entries[0][1] and
          loader_reason(args.xmrender, paths[0]) in entries[0][0] and
          "playing" in entries[1][1],
          f"player: a playlist passes over a broken file to the good one ({entries})")
    b.click("#next")
    entries = b.evaluate("[...document.querySelectorAll('#playlist li')].map("
                         "li => [li.textContent, li.className])")
    check(b.evaluate("window.playerState") == "error" and "broken" in entries[2][1] and
          loader_reason(args.xmrender, paths[2]) in entries[2][0],
          f"player: its last, broken file is refused with its reason ({entries})")


def test_player_formats(b, args, rate, tmp):
    """A MOD and an S3M (with a silent AdLib instrument) play; the page names the format and
    the silent instrument, and the WAV render equals xmrender's."""
    for name, data, shown in (("tiny.mod", tiny_modules.mod(), "tiny.mod (MOD)"),
                              ("tiny.s3m", tiny_modules.s3m(),
                               "tiny.s3m (S3M): 1 AdLib instrument stays silent")):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        state = load_module(b, path)
        song = b.evaluate("document.getElementById('song').textContent")
        check(state == "playing" and song == shown,
              f"player: {name} plays (state {state}, the page says {song!r})")
        digest = b.evaluate(WAV_DIGEST)
        _, wav = xmrender(args.xmrender, path, "--rate", str(rate))
        samples = memoryview(wav[wav.index(b"data") + 8:]).cast("h")
        check(digest == hashlib.sha256(wav).hexdigest() and max(map(abs, samples)) > 500,
              f"player: {name}'s WAV render is heard and equals xmrender's ({len(wav)} bytes)")


def test_player_channels(b, args, rate, full_digest, tmp):
    """The channels view: a row with a level bar for each channel; a click mutes one (its bar
    falls to nothing, the others play on, the WAV render leaves it out); a shift-click hears one
    alone, and the render then equals xmrender's stem of that channel."""
    channels = b.evaluate("window.playerChannels.length")
    rows = b.evaluate("document.querySelectorAll('#channels .channel').length")
    check(channels > 1 and rows == channels,
          f"player: the channels view has a row for each channel ({rows} rows, {channels})")
    sounding = "window.playerChannels.findIndex(c => c.level > 0.01)"
    if not check(b.wait_for(f"{sounding} >= 0", timeout=30), "player: a channel's bar moves"):
        return
    channel = b.evaluate(sounding)
    click_channel(b, channel)
    muted = f"window.playerChannels[{channel}]"
    check(b.wait_for(f"{muted}.muted && {muted}.level === 0 && "
                     f"document.querySelectorAll('#channels .channel')[{channel}]"
                     ".querySelector('.bar span').offsetWidth === 0", timeout=10),
          f"player: a click mutes channel {channel + 1} and its bar falls to nothing")
    # Over the next two seconds it stays silent while the others play on.
    b.evaluate(f"""window.muteCheck = {{loud: 0, others: 0}};
        window.muteTimer = setInterval(() => {{ const c = window.playerChannels;
          if (c[{channel}].level > 0) muteCheck.loud++;
          if (c.some((x, k) => k !== {channel} && x.level > 0)) muteCheck.others++; }}, 50);
        true""")
    time.sleep(2)
    heard = b.evaluate("clearInterval(window.muteTimer), window.muteCheck")
    check(heard["loud"] == 0 and heard["others"] > 0,
          f"player: the muted channel stays silent, the others play on ({heard})")
    digest = b.evaluate(WAV_DIGEST)
    check(digest and digest != full_digest,
          "player: the WAV rendered with a channel muted differs from the full one")

    click_channel(b, channel, shift=True)
    alone = b.evaluate("window.playerChannels.map(c => c.muted)")
    check(alone == [k != channel for k in range(channels)],
          f"player: a shift-click hears channel {channel + 1} alone ({alone})")
    stems = os.path.join(tmp, "stems")
    xmrender(args.xmrender, args.module, "--rate", str(rate), "--stems", stems)
    with open(os.path.join(stems, f"channel-{channel + 1:02d}.wav"), "rb") as f:
        stem = hashlib.sha256(f.read()).hexdigest()
    check(b.evaluate(WAV_DIGEST) == stem,
          f"player: the WAV of channel {channel + 1} alone equals xmrender's stem of it")
    click_channel(b, channel, shift=True)
    check(not any(b.evaluate("window.playerChannels.map(c => c.muted)")),
          "player: a second shift-click hears every channel again")


# Scene time of the compared frame: 4 s into the intro at 25 frames a second (the texts show).
CAPTURE_FPS = 25
CAPTURE_FRAME = 100
CAPTURE_SIZE = (1440, 1080)
# The root-mean-square difference allowed between the browser's frame and the desktop's, as a
# fraction of full scale; the renderers give the same bits, so this only allows for rounding in
# the libraries' builds.
FRAME_TOLERANCE = 0.01


def canvas_statistics(b, box=None):
    """Mean brightness (0..255) and the number of distinct colours of the canvas, or of the
    box [x, y, w, h] of it."""
    return b.evaluate("""((box) => {
        const c = document.getElementById('screen');
        const [x, y, w, h] = box || [0, 0, c.width, c.height];
        const d = c.getContext('2d').getImageData(x, y, w, h).data;
        let sum = 0; const colours = new Set();
        for (let i = 0; i < d.length; i += 4) {
            sum += d[i] + d[i + 1] + d[i + 2];
            if (i % 64 === 0) colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        }
        return [sum / (d.length / 4) / 3, colours.size];
    })(BOX)""".replace("BOX", json.dumps(box)))


def frame_difference(a, b):
    """Root-mean-square difference of two PNG files, 0..1, by ImageMagick's compare."""
    run = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True,
                         text=True)
    match = re.search(r"\(([0-9.e-]+)\)", run.stderr)
    return float(match.group(1)) if match else 1.0


def start_intro(b, url, width=1024, height=768, scale=1):
    b.open(url, width, height, scale)
    ready = b.wait_for("window.introState === 'ready'", timeout=90)
    if ready:
        b.click("#start")
    return ready


def sound_state(b):
    """The first sound device's worklet mode, blocks' loudest sample and underruns."""
    return b.evaluate("""(() => { const a = Module.orvoAudio && Module.orvoAudio[0];
        if (!a || !a.context) return null;
        a.sink.poll();
        return {mode: a.sink.mode, peak: a.sink.peak, underruns: a.sink.underruns,
                played: a.sink.played(), state: a.context.state}; })()""")


def test_intro_plays(b, server, variant):
    """The page starts, draws the scene and plays its music through the worklet; Escape ends
    it."""
    what = f"intro ({variant})"
    if not check(start_intro(b, server.url + "intro.html?size=640x480"),
                 f"{what}: the page loads and shows its start screen"):
        return
    check(b.evaluate("window.introVariant") == variant, f"{what}: the page chose its build")
    check(b.wait_for("Module._webIntroFrames() > 0", timeout=30), f"{what}: it starts drawing")
    check(b.wait_for("(s => s && s.peak > 1000)((" + """() => { const a = Module.orvoAudio &&
          Module.orvoAudio[0]; if (!a || !a.context) return null; a.sink.poll();
          return a.sink; })())""", timeout=30), f"{what}: the music is heard")
    brightness, colours = canvas_statistics(b)
    check(b.evaluate("window.introState") == "running" and brightness > 10 and colours > 50,
          f"{what}: the canvas shows the scene (brightness {brightness:.0f}, {colours} colours)")
    # The threaded program writes into a ring in its own memory; the other posts messages.
    mode = "program" if variant == "threads" else "messages"
    sound = sound_state(b)
    check(sound and sound["mode"] == mode and sound["state"] == "running",
          f"{what}: the sound reaches the worklet ({mode}: {sound})")
    b.evaluate("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'Escape'}))")
    check(b.wait_for("window.introState === 'ended'", timeout=10) and
          b.evaluate("Module.orvoAudio[0].context === null"),
          f"{what}: Escape ends it and closes the sound")


BUSY_PAGE = """new Promise((done) => {
    const end = performance.now() + 10000;
    const busy = () => {
        const until = performance.now() + 100;
        while (performance.now() < until) {}
        if (performance.now() < end) setTimeout(busy, 150); else done();
    };
    busy();
})"""


def check_sound_while_busy(b, what, sink):
    """Ten seconds of music while the page's thread is busy for 100 ms at a time (then free for
    150 ms): nothing is lost. sink: an expression for the page's OrvoAudioSink."""
    state = f"(s => {{ s.poll(); return {{underruns: s.underruns, played: s.played()}}; }})({sink})"
    b.wait_for(f"(s => s && s.running() && s.played() > 0)({sink})", timeout=30)
    before = b.evaluate(state)
    b.evaluate(BUSY_PAGE)
    after = b.evaluate(state)
    heard = (after["played"] - before["played"]) / 44100
    check(after["underruns"] == before["underruns"] and heard > 9,
          f"{what}: no underrun over 10 s of a busy page ({heard:.1f} s heard, "
          f"underruns {before['underruns']} then {after['underruns']})")


def test_sound_while_busy(b, server, isolated_server, args):
    # The threaded intro: its own thread writes the ring in its memory.
    if start_intro(b, isolated_server.url + "intro.html?size=640x480"):
        check_sound_while_busy(b, "intro (threads)", "Module.orvoAudio && Module.orvoAudio[0].sink")
    else:
        check(False, "intro (threads): the page loads")
    # The player page, not isolated: the page's thread posts the frames to the worklet.
    b.open(server.url + "player.html")
    b.wait_for("window.playerState === 'ready'")
    if load_module(b, args.module) == "playing":
        check_sound_while_busy(b, "player (messages)", "page.sink")
    else:
        check(False, "player: the module plays for the busy page")


def test_device_pixels(b, server):
    """In a large window the canvas has the window's device pixels and the scene fills its
    4:3 middle, black around it."""
    # (A display time of a second: no step down on a slow machine.)
    if not start_intro(b, server.url + "intro.html?budget=1000", 1280, 720, 1.5):
        check(False, "intro: the page loads at a device pixel ratio of 1.5")
        return
    b.wait_for("Module._webIntroFrames() > 10", timeout=30)
    size = b.evaluate("[document.getElementById('screen').width,"
                      " document.getElementById('screen').height]")
    first = b.evaluate("window.introRenderSizes.steps[0].slice(1)")
    check(first == [1920, 1080] and size == [1920, 1080],
          f"intro: a 1280 x 720 window at ratio 1.5 draws at 1920 x 1080 (first {first}, "
          f"canvas {size})")
    time.sleep(1)
    if size == [1920, 1080]:
        bar, _ = canvas_statistics(b, [0, 0, 230, 1080])
        middle, colours = canvas_statistics(b, [240, 0, 1440, 1080])
        check(bar == 0 and middle > 5 and colours > 50,
              f"intro: black bars beside the 1440 x 1080 scene (bars {bar:.1f}, "
              f"scene {middle:.0f} with {colours} colours)")


def test_display_pace(b, server):
    """The display's frame time is measured before the intro draws, not from its frames: started
    while the page is still measuring it, under 100 ms of work a frame, the page still knows the
    display runs at 60 frames a second (headless Chromium's pace) once thirty of those frames
    have passed."""
    b.open(server.url + "intro.html?load=100&size=640x480", 800, 600)
    if not b.wait_for("window.introState === 'ready'", timeout=90):
        check(False, "intro: the page loads for the display's pace")
        return
    b.evaluate("window.introRenderSizes.watchDisplay(); document.getElementById('start').click()")
    b.wait_for("Module._webIntroFrames() > 40", timeout=60)
    display_ms = b.evaluate("window.introRenderSizes.displayMs")
    check(15 < display_ms < 18.5, f"intro: the display's frame time is {display_ms:.1f} ms")


def test_render_size_steps(b, server):
    """Under an artificial load the render size steps down to 640 x 480; without it, back up."""
    # A display time of a second and 1.2 s of added work a frame: the steps do not depend on
    # the machine's speed, even a loaded one's.
    if not start_intro(b, server.url + "intro.html?load=1200&budget=1000", 800, 600):
        check(False, "intro: the page loads for the render size steps")
        return
    down = b.wait_for("window.introRenderSize[1] === 480", timeout=120)
    steps = b.evaluate("window.introRenderSizes.steps.map(s => s[1] + 'x' + s[2])")
    check(down, f"intro: under load the render size steps down to 640 x 480 ({steps})")
    b.evaluate("window.introSetLoad(0)")
    up = b.wait_for("window.introRenderSize[1] === 600", timeout=120)
    steps = b.evaluate("window.introRenderSizes.steps.map(s => s[1] + 'x' + s[2])")
    check(up, f"intro: without it the size steps back up to 800 x 600 ({steps})")
    # Held steady: no further change over three seconds.
    count = len(steps)
    time.sleep(3)
    check(len(b.evaluate("window.introRenderSizes.steps")) == count,
          "intro: the size then holds (no hunting)")
    b.evaluate("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyQ'}))")
    overlay = b.evaluate("document.getElementById('overlay').textContent")
    check("800 x 600" in overlay, f"intro: Q shows the render size ({overlay!r})")


def test_render_size_ignores_one_slow_frame(b, server):
    """One slow frame (a pause of the browser's or the machine's) is not a reason to step down."""
    # A display time of 100 ms: the page's own frames are far from it, a frame of 400 ms is not.
    if not start_intro(b, server.url + "intro.html?budget=100", 800, 600):
        check(False, "intro: the page loads for a slow frame")
        return
    b.wait_for("Module._webIntroFrames() > 60", timeout=60)
    time.sleep(1)
    b.evaluate("""(() => {
        window.introSetLoad(400);
        const frames = window.introWorkTimes.length;
        const end = () => window.introWorkTimes.length > frames ? window.introSetLoad(0)
                                                                  : requestAnimationFrame(end);
        requestAnimationFrame(end); })()""")
    time.sleep(3)
    slow = b.evaluate("Math.max(...window.introWorkTimes)")
    steps = b.evaluate("window.introRenderSizes.steps.map(s => s[1] + 'x' + s[2])")
    check(slow >= 400 and steps == ["800x600"],
          f"intro: one frame of {slow:.0f} ms leaves the render size alone ({steps})")


def record_native_frame(args, tmp):
    record = os.path.join(tmp, "record")
    subprocess.run([args.intro, "--record", record, "--frames", "png", "--fps", str(CAPTURE_FPS),
                    "--size", "%dx%d" % CAPTURE_SIZE, "--seconds",
                    str((CAPTURE_FRAME + 1) / CAPTURE_FPS)], capture_output=True, check=True)
    return os.path.join(record, f"frame_{CAPTURE_FRAME:05d}.png")


def test_frame_matches(b, server, variant, native, tmp):
    """A frame at a known scene time, on a virtual clock at 1440 x 1080, against the desktop's
    recording of the same frame."""
    url = (server.url + f"intro.html?clock=virtual&fps={CAPTURE_FPS}&capture={CAPTURE_FRAME}"
           "&size=%dx%d" % CAPTURE_SIZE)
    start_intro(b, url, 1920, 1080)
    captured = b.wait_for("window.introCapture !== null", timeout=240)
    if not check(captured, f"intro ({variant}): frame {CAPTURE_FRAME} is drawn on the virtual "
                 "clock"):
        return
    web_frame = os.path.join(tmp, f"web-{variant}.png")
    with open(web_frame, "wb") as f:
        f.write(base64.b64decode(b.evaluate("window.introCapture").split(",", 1)[1]))
    difference = frame_difference(web_frame, native)
    check(difference <= FRAME_TOLERANCE,
          f"intro ({variant}): frame {CAPTURE_FRAME} at 1440 x 1080 matches the desktop's "
          f"(difference {difference:.5f})")


def test_intro(b, server, isolated_server, args, tmp):
    test_intro_plays(b, server, "single")
    test_intro_plays(b, isolated_server, "threads")
    test_sound_while_busy(b, server, isolated_server, args)
    test_device_pixels(b, server)
    test_display_pace(b, server)
    test_render_size_steps(b, server)
    test_render_size_ignores_one_slow_frame(b, server)
    native = record_native_frame(args, tmp)
    test_frame_matches(b, server, "single", native, tmp)
    test_frame_matches(b, isolated_server, "threads", native, tmp)
    if args.screenshots:
        start_intro(b, server.url + "intro.html", 1024, 768)
        time.sleep(4)
        b.screenshot(os.path.join(args.screenshots, "web-intro.png"))


def measure(b, server, isolated_server, args):
    """The frame rates at 1440 x 1080 in a 1920 x 1080 window, isolated and not, where the
    dynamic size settles without isolation, and the download sizes."""
    for label, srv, query in (("isolated, 1440 x 1080", isolated_server, "?size=1440x1080"),
                              ("isolated, dynamic", isolated_server, ""),
                              ("not isolated, 1440 x 1080", server, "?size=1440x1080"),
                              ("not isolated, dynamic", server, "")):
        start_intro(b, srv.url + "intro.html" + query, 1920, 1080)
        time.sleep(10)
        # The mean over five seconds: the page's own figure covers only the last second.
        frames_before, since = b.evaluate("Module._webIntroFrames()"), time.monotonic()
        time.sleep(5)
        frames, size, variant = b.evaluate(
            "[Module._webIntroFrames(), window.introRenderSize, window.introVariant]")
        fps = (frames - frames_before) / (time.monotonic() - since)
        print(f"figure: {label}: {fps:.1f} fps at {size[0]} x {size[1]} ({variant} build)")
    # Frame time against the desktop's at the same size and scene times (the virtual clock at
    # 60 frames a second, 600 frames after 30 to warm up), one render thread and two.
    for threads in (1, 2):
        srv = server if threads == 1 else isolated_server
        start_intro(b, srv.url + f"intro.html?clock=virtual&fps=60&size=1440x1080&threads={threads}",
                    1920, 1080)
        b.wait_for("window.introWorkTimes.length >= 630", timeout=600)
        web_ms = b.evaluate("window.introWorkTimes.slice(30, 630).reduce((a, b) => a + b, 0) / 600")
        b.open("about:blank") # the desktop's figures are taken with the page stopped
        native = {}
        for lanes in ("default", "4"):
            run = subprocess.run([args.timedemo, "--size", "1440x1080", "--threads", str(threads)]
                                 + ([] if lanes == "default" else ["--lanes", lanes]),
                                 capture_output=True, text=True)
            found = re.search(r"([0-9.]+) ms per frame", run.stdout)
            native[lanes] = found.group(1) if found else "?"
        print(f"figure: frame time at 1440 x 1080, {threads} thread(s): browser {web_ms:.2f} ms "
              f"(drawing and showing), desktop {native['default']} ms (drawing; "
              f"{native['4']} ms with the browser's 4-lane vectors)")
    files = {"single": ("intro.html", "intro.js", "render_size.js", "audio_worklet.js",
                        "web_intro.js", "web_intro.wasm", "page.css"),
             "threads": ("intro.html", "intro.js", "render_size.js", "audio_worklet.js",
                         "web_intro_threads.js", "web_intro_threads.wasm",
                         "web_intro_threads.worker.js", "page.css")}
    for variant, names in files.items():
        total = 0
        for name in names:
            with open(os.path.join(args.site, name), "rb") as f:
                total += len(gzip.compress(f.read(), 9))
        print(f"figure: intro page download ({variant}), gzip -9: {total} bytes "
              f"({total / 1048576:.2f} MB)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--intro", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("--timedemo", help="bench/scene/scene_timedemo, for --measure")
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
    isolated_server = web.PageServer(args.site, isolated=True)
    b = web.Browser(chromium)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            if args.measure:
                measure(b, server, isolated_server, args)
                return 0
            test_player(b, server, args, tmp)
            test_intro(b, server, isolated_server, args, tmp)
    except web.BrowserError as e:
        check(False, f"the browser: {e}")
    finally:
        if failures and b.console:
            print("page console:\n  " + "\n  ".join(b.console[-20:]))
        b.close()
        server.close()
        isolated_server.close()
    print(f"web pages: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
