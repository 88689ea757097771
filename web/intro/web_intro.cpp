// The intro in a browser. The page calls webIntroStart from its start screen (a click, so that
// the browser lets the sound start); the intro then starts up as WinMain does and draws one frame
// per animation frame of the page, through the same message loop. Frames go to the page's canvas
// at the render size the page asks for (its canvas's device pixels, or less while frames take
// too long); the page posts its keys; the music plays through an audio worklet.
//
// With a virtual clock (the page's "?clock=virtual" for tests) every frame moves the clock on by
// one frame's time, as the desktop's recording does, so that a frame shows a known scene time.
#include "intro/app/winmain.h"
#include "platform/d3d8/d3d8_present.h"
#include "platform/win32/win32_backend.h"
#include "platform/winmm/mmsystem.h"

#include <emscripten/emscripten.h>
#include <wasm_simd128.h>

#include <cstdint>
#include <vector>

namespace {

// clang-format off
// Shows width x height RGBA pixels on the page's canvas (id "screen"), sized to the frame.
EM_JS(void, webIntroShowFrame, (const uint8_t* rgba, int width, int height), {
    const canvas = document.getElementById("screen");
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
    }
    // Opaque: the page composites it without blending.
    const context = Module.orvoCanvasContext ||
        (Module.orvoCanvasContext = canvas.getContext("2d", {alpha: false}));
    // (The threaded build's memory may have grown on another thread: take its current buffer.)
    const heap = typeof GROWABLE_HEAP_U8 === "function" ? GROWABLE_HEAP_U8() : Module.HEAPU8;
    const pixels = new Uint8ClampedArray(heap.buffer, rgba, width * height * 4);
    // ImageData cannot be made over shared memory (the threaded build's): copy it out there,
    // into one buffer kept for the purpose.
    let data = pixels;
    if (!(pixels.buffer instanceof ArrayBuffer)) {
        if (!Module.orvoFrameCopy || Module.orvoFrameCopy.length !== pixels.length) {
            Module.orvoFrameCopy = new Uint8ClampedArray(pixels.length);
        }
        Module.orvoFrameCopy.set(pixels);
        data = Module.orvoFrameCopy;
    }
    context.putImageData(new ImageData(data, width, height), 0, 0);
});

// Tells the page that a turn of the frame loop is done: workMs is what it took, shown how many
// frames the canvas has shown so far.
EM_JS(void, webIntroFrameDone, (double workMs, int shown), {
    if (Module.onIntroFrame) Module.onIntroFrame(workMs, shown);
});

// Tells the page that the intro has ended (exit code 0 after Escape, 1 when it could not start).
EM_JS(void, webIntroEnded, (int exitCode), {
    (Module.orvoAudio || []).forEach((audio) => {
        if (audio.context) audio.context.close();
        audio.context = null;
    });
    if (Module.onIntroEnded) Module.onIntroEnded(exitCode);
});
// clang-format on

// Hands each finished frame to the canvas (X8R8G8B8 to RGBA) and, on a virtual clock, moves the
// clock on by one frame at each turn of the frame loop: when the frame is shown, as the desktop's
// recording does, or at the end of a turn that showed none (with deferred presents the first
// shows none).
class CanvasTarget : public D3D8PresentTarget {
public:
    explicit CanvasTarget(double virtualFrameMs) : virtualFrameMs_(virtualFrameMs) {}

    // At the end of each turn of the frame loop.
    void EndTurn() {
        advanceClock();
        advanced_ = false;
    }

    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        rgba_.resize(static_cast<size_t>(width) * height);
        uint32_t* out = rgba_.data();
        for (int y = 0; y < height; ++y, out += width) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(
                reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitchBytes);
            // Bytes B, G, R, X in memory become R, G, B, 255: four pixels at a time by one
            // byte shuffle, the rest one word at a time.
            int x = 0;
            for (; x + 4 <= width; x += 4) {
                const v128_t p = wasm_v128_load(row + x);
                const v128_t rgb =
                    wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
                wasm_v128_store(out + x, wasm_v128_or(rgb, wasm_i32x4_const_splat(-16777216)));
            }
            for (; x < width; ++x) {
                const uint32_t p = row[x];
                out[x] = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | 0xFF000000u;
            }
        }
        webIntroShowFrame(reinterpret_cast<const uint8_t*>(rgba_.data()), width, height);
        ++frames_;
        advanceClock();
        return true;
    }

    long Frames() const { return frames_; }

private:
    void advanceClock() {
        if (virtualFrameMs_ > 0 && !advanced_) {
            winmmAdvanceVirtualClock(virtualFrameMs_);
        }
        advanced_ = true;
    }

    double virtualFrameMs_;
    bool advanced_ = false; // this turn's step of the virtual clock is taken
    std::vector<uint32_t> rgba_;
    long frames_ = 0;
};

CanvasTarget* g_canvas = nullptr;

} // namespace

extern "C" void winmmWebAudioPumpAll(); // platform/winmm/wave_out_web.cpp

namespace {

// An artificial load for tests of the render size: this many milliseconds of busy work a frame.
double g_loadMs = 0;

void Frame() {
    const double start = emscripten_get_now();
    // The music's writer has no thread here: give it its turn once a frame as well, and hand the
    // sound device what it then has.
    winmmWebAudioPumpAll();
    int exitCode = 0;
    if (!IntroLoopUntilFrame(&exitCode)) {
        emscripten_cancel_main_loop();
        webIntroEnded(exitCode);
        return;
    }
    g_canvas->EndTurn();
    while (emscripten_get_now() - start < g_loadMs) {
    }
    webIntroFrameDone(emscripten_get_now() - start, static_cast<int>(g_canvas->Frames()));
}

} // namespace

extern "C" {

// Starts the intro; virtualFps > 0 runs it on a virtual clock at that many frames a second,
// silent (for tests), 0 on the browser's clock with its music. renderThreads: how many threads
// draw (1 without WebAssembly threads).
EMSCRIPTEN_KEEPALIVE void webIntroStart(int virtualFps, int renderThreads) {
    win32SelectBackend(WindowBackend::Headless);
    d3d8SetRenderThreads(renderThreads);
    // With threads, the render threads draw each frame while the page prepares the next one
    // (the frame reaches the canvas one animation frame later).
    d3d8SetDeferredPresent(renderThreads > 1);
    if (virtualFps > 0) {
        winmmUseVirtualClock(true, 0);
        winmmSelectWaveOut(WaveOutBackend::Capture, nullptr);
    } else {
        winmmSelectWaveOut(WaveOutBackend::Sound);
    }
    static CanvasTarget canvas(virtualFps > 0 ? 1000.0 / virtualFps : 0.0);
    g_canvas = &canvas;
    d3d8SetPresentTarget(&canvas);
    IntroStartUp();
    emscripten_set_main_loop(Frame, 0, 0); // on the page's animation frames
}

// A key of the page: a virtual-key code, pressed (1) or released (0).
EMSCRIPTEN_KEEPALIVE void webIntroKey(int virtualKey, int down) {
    win32PostKey(static_cast<WPARAM>(virtualKey), down != 0);
}

// The size the scene is drawn at from the next frame on: width x height pixels, the scene in
// their largest 4:3 area, black around it. False for a size the device refuses.
EMSCRIPTEN_KEEPALIVE int webIntroSetRenderSize(int width, int height) {
    return d3d8SetRenderSize(width, height) ? 1 : 0;
}

// The widest vectors the pixel routines may use (4, 8 or 16 pixels; every width gives the same
// pixels): for comparing their speed.
EMSCRIPTEN_KEEPALIVE void webIntroSetPixelLanes(int lanes) {
    d3d8SetPixelLanes(lanes);
}

// Milliseconds of busy work added to each frame (tests of the dynamic render size).
EMSCRIPTEN_KEEPALIVE void webIntroSetLoad(double milliseconds) {
    g_loadMs = milliseconds;
}

// Frames drawn so far.
EMSCRIPTEN_KEEPALIVE int webIntroFrames() {
    return g_canvas != nullptr ? static_cast<int>(g_canvas->Frames()) : 0;
}

} // extern "C"
