// The capture device: "plays" only when the virtual clock advances, appends exactly the bytes
// its cursor passes to a WAV file, and holds each advance until the writer has caught up (the
// handshake described in mmsystem.h).

#include "platform/winmm/wave_out_device.h"
#include "platform/win32/win32_thread.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace winmm {

namespace {

constexpr auto kWriterTimeout = std::chrono::seconds(5);
constexpr long kHeaderBytes = 44;

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

class CaptureBackend;

struct CaptureRegistry {
    std::mutex mutex;
    std::vector<CaptureBackend*> devices;
};

// Never destroyed: a program may end without closing its device (the intro never does).
CaptureRegistry& Registry() {
    static CaptureRegistry* registry = new CaptureRegistry;
    return *registry;
}

class CaptureBackend final : public Backend {
public:
    explicit CaptureBackend(const char* path) : path_(path != nullptr ? path : "") {
        hasFile_ = path != nullptr;
    }

    ~CaptureBackend() override {
        {
            CaptureRegistry& registry = Registry();
            std::lock_guard lock(registry.mutex);
            auto& devices = registry.devices;
            devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
        }
        if (file_ != nullptr) {
            UpdateHeader();
            std::fclose(file_);
        }
    }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        format_ = format;
        if (hasFile_) {
            file_ = std::fopen(path_.c_str(), "wb");
            if (file_ == nullptr) {
                std::fprintf(stderr, "capture: cannot create %s: %s\n", path_.c_str(),
                             std::strerror(errno));
                return MMSYSERR_ERROR;
            }
            UpdateHeader(); // valid (and empty) from the start
        }
        startMs_ = VirtualClockNow();
        CaptureRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        registry.devices.push_back(this);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        if (queue_.Empty()) {
            // The cursor moves only while there is something to play: it starts now.
            startMs_ = VirtualClockNow();
            clockBytes_ = 0;
        }
        queue_.Append(header);
        if ((header->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) ==
            (WHDR_BEGINLOOP | WHDR_ENDLOOP)) {
            writerExpected_ = true; // a looping buffer is only of use with a writer behind it
        }
        return MMSYSERR_NOERROR;
    }

    uint64_t BytesPlayed() override {
        std::lock_guard lock(mutex_);
        poller_ = GetCurrentThreadId();
        polledGeneration_ = generation_;
        // Its next Sleep returns at once, as more may follow; not once it has reported this
        // step idle: it would only poll the same position again, spinning against the thread
        // that waits for the mutex to move on.
        if (advancing_ && idleGeneration_ != generation_) {
            WakeSleepingThread(poller_);
        }
        return queue_.Played();
    }

    void WriterIdle() override {
        std::lock_guard lock(mutex_);
        if (GetCurrentThreadId() != poller_) {
            return; // only the thread that polled knows what its poll showed
        }
        idleGeneration_ = polledGeneration_;
        writerExpected_ = true;
        writerCaughtUp_.notify_all();
    }

    bool Queued(const WAVEHDR* header) override {
        std::lock_guard lock(mutex_);
        return queue_.Contains(header);
    }

    void Reset() override {
        std::lock_guard lock(mutex_);
        queue_.Clear();
        clockBytes_ = 0;
    }

    // Time counts from the clock's new start; what was played stays played.
    void RestartClock(double nowMs) {
        std::lock_guard lock(mutex_);
        startMs_ = nowMs;
        clockBytes_ = 0;
    }

    // Plays what the clock's new reading makes due, a step at a time, waiting for the writer
    // after each step.
    void AdvanceTo(double nowMs) {
        std::unique_lock lock(mutex_);
        if (queue_.Empty()) {
            return;
        }
        const uint64_t frameBytes = format_.nBlockAlign;
        double elapsedMs = nowMs - startMs_;
        uint64_t dueFrames =
            elapsedMs > 0.0 ? static_cast<uint64_t>(elapsedMs * format_.nSamplesPerSec / 1000.0)
                            : 0;
        uint64_t dueBytes = dueFrames * frameBytes;
        while (clockBytes_ < dueBytes && !queue_.Empty()) {
            // At most half a buffer, and never across its end, so a writer that polls after each
            // step sees the cursor pass every point it must notice.
            uint64_t step = std::min<uint64_t>(dueBytes - clockBytes_, queue_.BytesToBufferEnd());
            uint64_t half = queue_.CurrentBufferLength() / 2 / frameBytes * frameBytes;
            if (half > 0) {
                step = std::min(step, half);
            }
            size_t played = Play(static_cast<size_t>(step));
            clockBytes_ += played;
            if (played < step) {
                break; // ran dry; a later write starts the cursor afresh
            }
            ++generation_;
            if (writerExpected_) {
                WaitForWriter(lock);
            }
        }
        if (file_ != nullptr) {
            UpdateHeader();
        }
    }

private:
    size_t Play(size_t bytes) {
        if (file_ == nullptr) {
            return queue_.Play(nullptr, bytes);
        }
        scratch_.resize(bytes);
        size_t played = queue_.Play(scratch_.data(), bytes);
        if (played > 0 && std::fwrite(scratch_.data(), 1, played, file_) != played) {
            ReportWriteError();
        }
        dataBytes_ += played;
        return played;
    }

    void WaitForWriter(std::unique_lock<std::mutex>& lock) {
        // A writer without a thread (winmmSetWriterStep) runs its step here, on this thread.
        lock.unlock();
        const bool stepped = winmmRunWriterStep();
        lock.lock();
        if (stepped) {
            return;
        }
        advancing_ = true;
        if (poller_ != 0) {
            WakeSleepingThread(poller_);
        }
        bool caughtUp = writerCaughtUp_.wait_for(lock, kWriterTimeout,
                                                 [&] { return idleGeneration_ == generation_; });
        advancing_ = false;
        if (!caughtUp) {
            std::fprintf(stderr, "capture: the sound writer did not keep up; this recording may "
                                 "not repeat exactly\n");
            writerExpected_ = false; // until it reports idle again
        }
    }

    // RIFF header with the sizes so far; the file position returns to the end.
    void UpdateHeader() {
        uint8_t header[kHeaderBytes];
        uint64_t limit = 0xFFFFFFFFu - (kHeaderBytes - 8);
        uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes_, limit));
        std::memcpy(header, "RIFF", 4);
        PutLe32(header + 4, data + kHeaderBytes - 8);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        PutLe32(header + 16, 16);
        PutLe16(header + 20, WAVE_FORMAT_PCM);
        PutLe16(header + 22, format_.nChannels);
        PutLe32(header + 24, format_.nSamplesPerSec);
        PutLe32(header + 28, format_.nAvgBytesPerSec);
        PutLe16(header + 32, format_.nBlockAlign);
        PutLe16(header + 34, format_.wBitsPerSample);
        std::memcpy(header + 36, "data", 4);
        PutLe32(header + 40, data);
        if (std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
            std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) {
            ReportWriteError();
        }
    }

    void ReportWriteError() {
        if (!writeFailed_) {
            std::fprintf(stderr, "capture: cannot write %s: %s\n", path_.c_str(),
                         std::strerror(errno));
            writeFailed_ = true;
        }
    }

    std::string path_;
    bool hasFile_ = false;
    std::FILE* file_ = nullptr;
    bool writeFailed_ = false;
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> scratch_;
    WAVEFORMATEX format_{};

    std::mutex mutex_;
    std::condition_variable writerCaughtUp_;
    WaveQueue queue_;
    double startMs_ = 0.0;    // virtual time from which the cursor counts
    uint64_t clockBytes_ = 0; // bytes played since then
    uint64_t generation_ = 0; // cursor moves
    uint64_t polledGeneration_ = 0;
    uint64_t idleGeneration_ = 0;
    DWORD poller_ = 0;
    bool advancing_ = false;
    bool writerExpected_ = false;
};

} // namespace

std::unique_ptr<Backend> MakeCaptureBackend(const char* path) {
    return std::make_unique<CaptureBackend>(path);
}

void AdvanceCaptureDevices(double nowMs) {
    CaptureRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (CaptureBackend* device : registry.devices) {
        device->AdvanceTo(nowMs);
    }
}

void RestartCaptureClocks(double nowMs) {
    CaptureRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (CaptureBackend* device : registry.devices) {
        device->RestartClock(nowMs);
    }
}

} // namespace winmm
