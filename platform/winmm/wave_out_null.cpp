// The null device: plays nothing audible, but its cursor moves with the real clock, so a writer
// behind it behaves as with a sound card.

#include "platform/winmm/wave_out_device.h"

#include <chrono>

namespace winmm {

namespace {

class NullBackend final : public Backend {
public:
    MMRESULT Open(const WAVEFORMATEX& format) override {
        rate_ = format.nSamplesPerSec;
        frameBytes_ = format.nBlockAlign;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        CatchUp();
        if (queue_.Empty()) {
            Restart(); // the cursor moves only while there is something to play
        }
        queue_.Append(header);
        return MMSYSERR_NOERROR;
    }

    uint64_t BytesPlayed() override {
        std::lock_guard lock(mutex_);
        CatchUp();
        return queue_.Played();
    }

    bool Queued(const WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        CatchUp();
        return queue_.Contains(header);
    }

    void Reset() override {
        std::lock_guard lock(mutex_);
        queue_.Clear();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Restart() {
        start_ = Clock::now();
        framesDone_ = 0;
    }

    // Plays the whole frames that the real clock has reached since the cursor started.
    void CatchUp() {
        if (queue_.Empty()) {
            return;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
        uint64_t due = static_cast<uint64_t>(elapsed.count()) / 1000u * rate_ / 1000000u;
        if (due > framesDone_) {
            size_t bytes = static_cast<size_t>(due - framesDone_) * frameBytes_;
            framesDone_ = due;
            if (queue_.Play(nullptr, bytes) < bytes) {
                Restart(); // ran dry: the next buffer starts from its own moment
            }
        }
    }

    std::mutex mutex_;
    WaveQueue queue_;
    uint64_t rate_ = 0;
    uint64_t frameBytes_ = 4;
    Clock::time_point start_{};
    uint64_t framesDone_ = 0;
};

} // namespace

std::unique_ptr<Backend> MakeNullBackend() {
    return std::make_unique<NullBackend>();
}

} // namespace winmm
