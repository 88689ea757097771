// The sound device: SDL2 audio. SDL's callback pulls from the queue at the play cursor and counts
// the bytes played; the position reported is what the callback has taken so far.

#include "platform/winmm/wave_out_device.h"

#include <SDL.h>

#include <cstring>

namespace winmm {

namespace {

class SoundBackend final : public Backend {
public:
    ~SoundBackend() override { Close(); }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return MMSYSERR_NODRIVER;
        }
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.nSamplesPerSec);
        want.format = format.wBitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
        want.channels = static_cast<Uint8>(format.nChannels);
        // About 12 ms at 44100 Hz: well inside the player's 20 ms blocks.
        want.samples = format.nSamplesPerSec > 64000 ? 1024 : 512;
        want.callback = &SoundBackend::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            Close();
            return MMSYSERR_NODRIVER;
        }
        silence_ = have.silence;
        SDL_PauseAudioDevice(device_, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        queue_.Append(header);
        return MMSYSERR_NOERROR;
    }

    uint64_t BytesPlayed() override {
        // Taking the lock also orders the caller's earlier writes into the buffer before the
        // callback's later reads of it.
        std::lock_guard lock(mutex_);
        return queue_.Played();
    }

    bool Queued(const WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        return queue_.Contains(header);
    }

    void Reset() override {
        std::lock_guard lock(mutex_);
        queue_.Clear();
    }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SoundBackend*>(user);
        size_t played;
        {
            std::lock_guard lock(self->mutex_);
            played = self->queue_.Play(stream, static_cast<size_t>(length));
        }
        if (played < static_cast<size_t>(length)) {
            std::memset(stream + played, self->silence_, static_cast<size_t>(length) - played);
        }
    }

    void Close() {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_); // waits for a running callback
            device_ = 0;
        }
        if (initialised_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            initialised_ = false;
        }
    }

    std::mutex mutex_;
    WaveQueue queue_;
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
    Uint8 silence_ = 0;
};

} // namespace

std::unique_ptr<Backend> MakeSoundBackend() {
    return std::make_unique<SoundBackend>();
}

} // namespace winmm
