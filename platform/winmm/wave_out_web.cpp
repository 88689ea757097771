// The sound device in a browser: Web Audio. A script processor node asks for each block of
// frames as the browser needs it; the block is taken from the queue at the play cursor (after the
// writer's step has had its turn, as the page has no other thread to run it). The position
// reported follows the audio clock: the bytes taken before the block being heard, plus the
// clock's time into that block, never more than has been taken.
#include "platform/winmm/wave_out_device.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace winmm {
namespace {

// Frames per block the browser asks for: about 46 ms at 44100 Hz, well inside the player's ring.
constexpr int kBlockFrames = 2048;

// clang-format off
// Opens an audio context at the rate with a stereo script processor that calls
// _winmmWebAudioBlock(backend, frames, playbackTime) for each block and plays the 16-bit frames
// it returns. Returns the context's id (>0), or 0 when the browser has no Web Audio.
EM_JS(int, winmmWebAudioOpen, (void* backend, int rate, int blockFrames), {
    const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AudioContextClass) return 0;
    let context;
    try {
        context = new AudioContextClass({sampleRate: rate});
    } catch (e) {
        return 0;
    }
    const node = context.createScriptProcessor(blockFrames, 0, 2);
    const audio = {context: context, node: node, blocks: 0, peak: 0};
    node.onaudioprocess = (event) => {
        const left = event.outputBuffer.getChannelData(0);
        const right = event.outputBuffer.getChannelData(1);
        const frames = left.length;
        const at = Module._winmmWebAudioBlock(backend, frames, event.playbackTime);
        const words = new Int16Array(Module.HEAPU8.buffer, at, 2 * frames);
        let peak = 0;
        for (let k = 0; k < frames; ++k) {
            left[k] = words[2 * k] / 32768;
            right[k] = words[2 * k + 1] / 32768;
            peak = Math.max(peak, Math.abs(words[2 * k]), Math.abs(words[2 * k + 1]));
        }
        // What the page (and its tests) can see of the sound: blocks played, the loudest sample.
        audio.blocks++;
        audio.peak = Math.max(audio.peak, peak);
    };
    node.connect(context.destination);
    context.resume();
    Module.orvoAudio = Module.orvoAudio || [];
    Module.orvoAudio.push(audio);
    return Module.orvoAudio.length;
});

EM_JS(double, winmmWebAudioTime, (int id), {
    const audio = Module.orvoAudio && Module.orvoAudio[id - 1];
    return audio && audio.context ? audio.context.currentTime : 0;
});

EM_JS(void, winmmWebAudioClose, (int id), {
    const audio = Module.orvoAudio && Module.orvoAudio[id - 1];
    if (!audio || !audio.context) return;
    audio.node.onaudioprocess = null;
    audio.node.disconnect();
    audio.context.close();
    audio.context = null;
});
// clang-format on

class WebAudioBackend final : public Backend {
public:
    ~WebAudioBackend() override {
        if (id_ != 0) {
            winmmWebAudioClose(id_);
        }
    }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        if (format.wBitsPerSample != 16 || format.nChannels != 2) {
            return WAVERR_BADFORMAT; // what the player writes; the page plays only that
        }
        rate_ = static_cast<double>(format.nSamplesPerSec);
        block_.resize(kBlockFrames * 2);
        id_ = winmmWebAudioOpen(this, static_cast<int>(format.nSamplesPerSec), kBlockFrames);
        return id_ != 0 ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
    }

    MMRESULT Write(WAVEHDR* header) override {
        queue_.Append(header);
        return MMSYSERR_NOERROR;
    }

    uint64_t BytesPlayed() override {
        const double now = winmmWebAudioTime(id_);
        while (heard_.size() > 1 && heard_[1].time <= now) {
            heard_.pop_front();
        }
        if (heard_.empty() || now <= heard_.front().time) {
            return heard_.empty() ? queue_.Played() : heard_.front().bytesBefore;
        }
        const uint64_t into = static_cast<uint64_t>((now - heard_.front().time) * rate_) * 4;
        return std::min(heard_.front().bytesBefore + into, queue_.Played());
    }

    bool Queued(const WAVEHDR* header) override { return queue_.Contains(header); }

    void Reset() override {
        queue_.Clear();
        heard_.clear();
    }

    // The next block for the browser: 16-bit stereo frames.
    const int16_t* Block(int frames, double playbackTime) {
        frames = std::clamp(frames, 0, kBlockFrames);
        winmmRunWriterStep();
        heard_.push_back({playbackTime, queue_.Played()});
        const size_t bytes = static_cast<size_t>(frames) * 4;
        auto* out = reinterpret_cast<uint8_t*>(block_.data());
        const size_t played = queue_.Play(out, bytes);
        std::memset(out + played, 0, bytes - played);
        return block_.data();
    }

private:
    struct HeardBlock {
        double time;          // audio clock time at which the block starts to be heard
        uint64_t bytesBefore; // bytes taken before it
    };

    WaveQueue queue_;
    std::deque<HeardBlock> heard_;
    std::vector<int16_t> block_;
    double rate_ = 44100;
    int id_ = 0;
};

} // namespace

std::unique_ptr<Backend> MakeSoundBackend() {
    return std::make_unique<WebAudioBackend>();
}

} // namespace winmm

extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* winmmWebAudioBlock(void* backend, int frames,
                                                                  double playbackTime) {
    return static_cast<winmm::WebAudioBackend*>(backend)->Block(frames, playbackTime);
}
