// The sound device in a browser: an audio worklet through the page's OrvoAudioSink
// (web/audio/audio_sink.js, linked into the page's program). A pump lets the writer's step fill
// what it may and then moves the device's cursor on through the queue, handing the frames to
// the worklet until about kLeadSeconds lie ahead of the speakers, so a pump that is held up for
// less than that loses no sound. The position reported is what the speakers have played, by
// the audio clock (the worklet's reads), never more than was taken.
//
// Without threads the pump runs on the page's thread, every 10 ms and at each frame, and hands
// the frames over through the sink. With threads (a cross-origin isolated page) it runs on a
// thread of its own every 4 ms and writes them into a ring in the program's shared memory that
// the worklet reads directly: a page that is busy does not hold the sound up at all.
#include "platform/winmm/wave_out_device.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <chrono>
#include <thread>
#endif

namespace winmm {
namespace {

// Frames handed over at most per write.
constexpr int kBlockFrames = 2048;
// Sound queued ahead of the speakers. The writer refills its ring's blocks once they have been
// heard and the ring holds 280 ms, so the lead must stay well below that.
constexpr double kLeadSeconds = 0.18;

// The ring in shared memory (threaded build): counters that wrap at 2^32, as the worklet
// (web/audio/audio_worklet.js) reads them, then the frames.
struct RingControl {
    int32_t written;   // frames written (the pump's)
    int32_t read;      // frames read (the worklet's)
    int32_t underruns; // render quanta that found the ring short while playing
    int32_t frame;     // the audio frame of the last read
    int32_t peak;      // the loudest sample so far
    int32_t unused[3];
};

// clang-format off
// Opens an audio context at the rate with the page's sink. ring: null for a sink fed by
// winmmWebAudioWrite and pumped by the page every 10 ms (_winmmWebAudioPump(backend)), or the
// RingControl, followed by capacity 16-bit stereo frames, in the program's shared memory.
// Returns the device's id (>0), or 0 when the page has no Web Audio (or no sink).
EM_JS(int, winmmWebAudioOpen, (void* backend, int rate, void* ring, int capacity), {
    const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AudioContextClass || !globalThis.OrvoAudioSink) return 0;
    let context;
    try {
        context = new AudioContextClass({sampleRate: rate});
    } catch (e) {
        return 0;
    }
    const memory = ring ? {buffer: wasmMemory.buffer, control: ring, data: ring + 32, capacity: capacity}
                        : null;
    const audio = {context: context, sink: new OrvoAudioSink(context, {memory: memory}),
                   backend: backend};
    if (!ring) audio.timer = setInterval(() => Module._winmmWebAudioPump(backend), 10);
    context.resume();
    Module.orvoAudio = Module.orvoAudio || [];
    Module.orvoAudio.push(audio);
    return Module.orvoAudio.length;
});

// Frames to hand over now to keep the lead; 0 until the worklet runs.
EM_JS(int, winmmWebAudioWanted, (int id, double leadSeconds), {
    const audio = Module.orvoAudio[id - 1];
    return audio.context ? audio.sink.wanted(leadSeconds) : 0;
});

EM_JS(void, winmmWebAudioWrite, (int id, const int16_t* samples, int frames), {
    const audio = Module.orvoAudio[id - 1];
    if (audio.context) audio.sink.write(new Int16Array(Module.HEAPU8.buffer, samples, 2 * frames), frames);
});

// Frames the speakers have played since the sink started or was flushed.
EM_JS(double, winmmWebAudioPlayed, (int id), {
    const audio = Module.orvoAudio[id - 1];
    return audio.context ? audio.sink.played() : 0;
});

EM_JS(void, winmmWebAudioFlush, (int id), {
    const audio = Module.orvoAudio[id - 1];
    if (audio.context) audio.sink.flush();
});

EM_JS(void, winmmWebAudioClose, (int id), {
    const audio = Module.orvoAudio && Module.orvoAudio[id - 1];
    if (!audio || !audio.context) return;
    if (audio.timer) clearInterval(audio.timer);
    audio.sink.close();
    audio.context.close();
    audio.context = null;
});
// clang-format on

int32_t LoadCounter(const int32_t& counter) {
    return __atomic_load_n(&counter, __ATOMIC_ACQUIRE);
}
void StoreCounter(int32_t& counter, int32_t value) {
    __atomic_store_n(&counter, value, __ATOMIC_RELEASE);
}

class WebAudioBackend;
std::vector<WebAudioBackend*> g_open; // the page's thread's own

#if defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kPumpThread = true;
#else
constexpr bool kPumpThread = false;
#endif

class WebAudioBackend final : public Backend {
public:
    ~WebAudioBackend() override {
#if defined(__EMSCRIPTEN_PTHREADS__)
        quit_ = true;
        if (pump_.joinable()) {
            pump_.join();
        }
#endif
        if (id_ != 0) {
            winmmWebAudioClose(id_);
        }
        g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
    }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        if (format.wBitsPerSample != 16 || format.nChannels != 2) {
            return WAVERR_BADFORMAT; // what the player writes; the page plays only that
        }
        rate_ = static_cast<int>(format.nSamplesPerSec);
        block_.resize(kBlockFrames * 2);
        if (kPumpThread) {
            // A second of frames after the counters (the lead is far less).
            capacity_ = rate_;
            ring_.assign(sizeof(RingControl) / 2 + static_cast<size_t>(capacity_) * 2, 0);
        }
        id_ = winmmWebAudioOpen(this, rate_, kPumpThread ? ring_.data() : nullptr, capacity_);
        if (id_ == 0) {
            return MMSYSERR_NODRIVER;
        }
        g_open.push_back(this);
#if defined(__EMSCRIPTEN_PTHREADS__)
        pump_ = std::thread([this] {
            while (!quit_) {
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
#endif
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        queue_.Append(header);
        return MMSYSERR_NOERROR;
    }

    uint64_t BytesPlayed() override {
        std::lock_guard lock(mutex_);
        double heard = 0;
        if (kPumpThread) {
            heard = static_cast<int32_t>(LoadCounter(Control().read) - base_);
        } else {
            heard = winmmWebAudioPlayed(id_);
        }
        return std::min(static_cast<uint64_t>(std::max(0.0, heard)) * 4, queue_.Played());
    }

    bool Queued(const WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        return queue_.Contains(header);
    }

    void Reset() override {
        std::lock_guard lock(mutex_);
        queue_.Clear();
        if (kPumpThread) {
            // Only the worklet moves the read count: what is queued still plays, and the
            // position counts from the end of it.
            base_ = LoadCounter(Control().written);
        } else {
            winmmWebAudioFlush(id_);
        }
    }

    // Lets the writer fill what it may, then hands the worklet what keeps the lead.
    void Pump() {
        winmmRunWriterStep();
        std::lock_guard lock(mutex_);
        if (kPumpThread) {
            FillRing();
            return;
        }
        int wanted = winmmWebAudioWanted(id_, kLeadSeconds);
        while (wanted > 0 && !queue_.Empty()) {
            const int frames = std::min(wanted, kBlockFrames);
            auto* out = reinterpret_cast<uint8_t*>(block_.data());
            const int played =
                static_cast<int>(queue_.Play(out, static_cast<size_t>(frames) * 4) / 4);
            winmmWebAudioWrite(id_, block_.data(), played);
            wanted -= frames;
            if (played < frames) {
                break;
            }
        }
    }

private:
    RingControl& Control() {
        return *reinterpret_cast<RingControl*>(ring_.data());
    }

    void FillRing() {
        RingControl& control = Control();
        int16_t* frames = ring_.data() + sizeof(RingControl) / 2;
        const int32_t lead = static_cast<int32_t>(kLeadSeconds * rate_);
        int32_t written = LoadCounter(control.written);
        const int32_t queued = static_cast<int32_t>(written - LoadCounter(control.read));
        int wanted = std::max(0, lead - queued);
        while (wanted > 0 && !queue_.Empty()) {
            // Up to the ring's end at a time.
            const int at = static_cast<int>(static_cast<uint32_t>(written) % capacity_);
            const int n = std::min(wanted, capacity_ - at);
            const int got =
                static_cast<int>(queue_.Play(reinterpret_cast<uint8_t*>(frames + 2 * at),
                                             static_cast<size_t>(n) * 4) /
                                 4);
            written =
                static_cast<int32_t>(static_cast<uint32_t>(written) + static_cast<uint32_t>(got));
            StoreCounter(control.written, written);
            wanted -= got;
            if (got < n) {
                break;
            }
        }
    }

    std::mutex mutex_; // the queue and the ring's counters, between the pump and the program
    WaveQueue queue_;
    std::vector<int16_t> block_;
    std::vector<int16_t> ring_; // RingControl, then capacity_ stereo frames
    int capacity_ = 0;
    int32_t base_ = 0; // the read count at the last reset
    int rate_ = 44100;
    int id_ = 0;
#if defined(__EMSCRIPTEN_PTHREADS__)
    std::atomic<bool> quit_{false};
    std::thread pump_;
#endif
};

} // namespace

std::unique_ptr<Backend> MakeSoundBackend() {
    return std::make_unique<WebAudioBackend>();
}

} // namespace winmm

extern "C" {

EMSCRIPTEN_KEEPALIVE void winmmWebAudioPump(void* backend) {
    // The page's timer may still fire once for a device closed in between.
    auto& open = winmm::g_open;
    if (std::find(open.begin(), open.end(), backend) != open.end()) {
        static_cast<winmm::WebAudioBackend*>(backend)->Pump();
    }
}

// Pumps every open device (the page's frame loop calls it once a frame); where they pump on
// their own threads, nothing.
EMSCRIPTEN_KEEPALIVE void winmmWebAudioPumpAll() {
    if (winmm::kPumpThread) {
        return;
    }
    for (auto* backend : std::vector<winmm::WebAudioBackend*>(winmm::g_open)) {
        backend->Pump();
    }
}

} // extern "C"
