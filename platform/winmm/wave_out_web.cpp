// The sound device in a browser: an audio worklet through the page's OrvoAudioSink
// (web/audio/audio_sink.js, linked into the page's program). A pump on the page's thread, every
// 10 ms and at each frame, lets the writer's step fill what it may and then moves the device's
// cursor on through the queue, handing the frames to the worklet until about kLeadSeconds lie
// ahead of the speakers: a page that is busy for less than that loses no sound. The position
// reported is what the speakers have played, by the audio clock, never more than was taken.
#include "platform/winmm/wave_out_device.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace winmm {
namespace {

// Frames handed over at most per write.
constexpr int kBlockFrames = 2048;
// Sound queued ahead of the speakers. The writer refills its ring's blocks once they have been
// heard and the ring holds 280 ms, so the lead must stay well below that.
constexpr double kLeadSeconds = 0.18;

// clang-format off
// Opens an audio context at the rate with the page's sink and a pump that calls
// _winmmWebAudioPump(backend) every 10 ms. Returns the device's id (>0), or 0 when the page has
// no Web Audio (or no sink).
EM_JS(int, winmmWebAudioOpen, (void* backend, int rate), {
    const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AudioContextClass || !globalThis.OrvoAudioSink) return 0;
    let context;
    try {
        context = new AudioContextClass({sampleRate: rate});
    } catch (e) {
        return 0;
    }
    const audio = {context: context, sink: new OrvoAudioSink(context), backend: backend};
    audio.timer = setInterval(() => Module._winmmWebAudioPump(backend), 10);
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
    // (A threaded build's memory may have grown on another thread: take its current buffer.)
    const heap = typeof GROWABLE_HEAP_U8 === "function" ? GROWABLE_HEAP_U8() : Module.HEAPU8;
    if (audio.context) audio.sink.write(new Int16Array(heap.buffer, samples, 2 * frames), frames);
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
    clearInterval(audio.timer);
    audio.sink.close();
    audio.context.close();
    audio.context = null;
});
// clang-format on

class WebAudioBackend;
std::vector<WebAudioBackend*> g_open;

class WebAudioBackend final : public Backend {
public:
    ~WebAudioBackend() override {
        if (id_ != 0) {
            winmmWebAudioClose(id_);
        }
        g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
    }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        if (format.wBitsPerSample != 16 || format.nChannels != 2) {
            return WAVERR_BADFORMAT; // what the player writes; the page plays only that
        }
        block_.resize(kBlockFrames * 2);
        id_ = winmmWebAudioOpen(this, static_cast<int>(format.nSamplesPerSec));
        if (id_ == 0) {
            return MMSYSERR_NODRIVER;
        }
        g_open.push_back(this);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR* header) override {
        queue_.Append(header);
        return MMSYSERR_NOERROR;
    }

    uint64_t BytesPlayed() override {
        const auto heard = static_cast<uint64_t>(std::max(0.0, winmmWebAudioPlayed(id_))) * 4;
        return std::min(heard, queue_.Played());
    }

    bool Queued(const WAVEHDR* header) override { return queue_.Contains(header); }

    void Reset() override {
        queue_.Clear();
        winmmWebAudioFlush(id_);
    }

    // Lets the writer fill what it may, then hands the worklet what keeps the lead.
    void Pump() {
        winmmRunWriterStep();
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
    WaveQueue queue_;
    std::vector<int16_t> block_;
    int id_ = 0;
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

// Pumps every open device (the page's frame loop calls it once a frame).
EMSCRIPTEN_KEEPALIVE void winmmWebAudioPumpAll() {
    for (auto* backend : std::vector<winmm::WebAudioBackend*>(winmm::g_open)) {
        backend->Pump();
    }
}

} // extern "C"
