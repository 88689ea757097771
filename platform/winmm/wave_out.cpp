// The wave-out entry points: argument checks, backend choice, the 32-bit position; and the
// millisecond clock, real or virtual.

#include "platform/winmm/wave_out_device.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

// Each entry point recovers its WaveOutDevice from the handle, checks the arguments and hands the
// work to the backend that the device owns; no sound data is touched here. The backend choice and
// the origin are read once, in waveOutOpen, so changing them leaves open devices alone. The clock
// functions change the virtual time under its lock, release that lock, and then pass the reading
// to the capture devices, which may run the registered writer step or wait for the writer's
// thread. A header must be prepared before it is written and must have left the queue before it is
// unprepared.
struct WaveOutDevice {
    uint32_t magic;
    DWORD origin; // the byte count reported at the start
    std::unique_ptr<winmm::Backend> backend;
};

namespace {

constexpr uint32_t kDeviceMagic = 0x57414F55; // "WAOU"

struct Selection {
    std::mutex mutex;
    WaveOutBackend backend = WaveOutBackend::Sound;
    std::string capturePath;
    // Records whether a path was given, since a std::string cannot hold null; waveOutOpen turns
    // false back into a null pointer.
    bool hasCapturePath = false;
    DWORD origin = 0;
};

// Never destroyed: the player's thread may still poll while the process exits.
Selection& CurrentSelection() {
    static Selection* selection = new Selection;
    return *selection;
}

struct VirtualClock {
    std::mutex mutex;
    bool enabled = false;
    // Kept as a double so that fractions add up: three advances of 16.6 ms reach 49.8 and read as
    // 49, where truncating each would give 48.
    double nowMs = 0.0;
};

VirtualClock& Clock() {
    // Left allocated for the life of the process, so a thread that reads the time during exit
    // never meets a destroyed mutex.
    static VirtualClock* clock = new VirtualClock;
    return *clock;
}

WaveOutDevice* AsDevice(HWAVEOUT handle) {
    if (handle == nullptr || handle->magic != kDeviceMagic) {
        return nullptr;
    }
    return handle;
}

MMRESULT CheckFormat(const WAVEFORMATEX* format) {
    if (format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (format->wFormatTag != WAVE_FORMAT_PCM) {
        return WAVERR_BADFORMAT;
    }
    switch (format->wBitsPerSample) {
    case 8:
    case 16:
        break;
    default:
        return WAVERR_BADFORMAT;
    }
    switch (format->nChannels) {
    case 1:
    case 2:
        break;
    default:
        return WAVERR_BADFORMAT;
    }
    if (format->nSamplesPerSec < 1000 || format->nSamplesPerSec > 384000) {
        return WAVERR_BADFORMAT;
    }
    // Both derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs an align
    // of 4 and 176400 bytes per second. This also guarantees a nonzero nBlockAlign, by which the
    // capture device divides.
    DWORD align = format->nChannels * format->wBitsPerSample / 8u;
    if (format->nBlockAlign != align || format->nAvgBytesPerSec != align * format->nSamplesPerSec) {
        return WAVERR_BADFORMAT;
    }
    return MMSYSERR_NOERROR;
}

} // namespace

namespace winmm {

bool VirtualClockEnabled() {
    VirtualClock& clock = Clock();
    std::lock_guard lock(clock.mutex);
    return clock.enabled;
}

double VirtualClockNow() {
    VirtualClock& clock = Clock();
    std::lock_guard lock(clock.mutex);
    return clock.nowMs;
}

} // namespace winmm

DWORD timeGetTime() {
    VirtualClock& clock = Clock();
    {
        std::lock_guard lock(clock.mutex);
        if (clock.enabled) {
            // Going through 64 bits makes the value wrap; converting a double too large for a
            // DWORD directly is undefined. A clock at 4294967301.5 ms reads as 5.
            return static_cast<DWORD>(static_cast<uint64_t>(clock.nowMs));
        }
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

void winmmUseVirtualClock(bool enabled, DWORD startMs) {
    {
        VirtualClock& clock = Clock();
        std::lock_guard lock(clock.mutex);
        clock.enabled = enabled;
        clock.nowMs = startMs;
    }
    // Called after the clock's lock is released. A capture device's Write reads the clock while
    // holding the device mutex, so taking that mutex here with the clock locked could deadlock.
    winmm::RestartCaptureClocks(startMs);
}

void winmmAdvanceVirtualClock(double milliseconds) {
    double now;
    {
        VirtualClock& clock = Clock();
        std::lock_guard lock(clock.mutex);
        // Written as a negated comparison so that NaN is turned away along with zero and negative
        // steps; the clock never runs backwards here.
        if (!clock.enabled || !(milliseconds > 0.0)) {
            return;
        }
        clock.nowMs += milliseconds;
        now = clock.nowMs;
    }
    // The clock must be unlocked by now: this call can block until the writer catches up, and the
    // writer may itself need timeGetTime.
    winmm::AdvanceCaptureDevices(now);
}

void winmmSelectWaveOut(WaveOutBackend backend, const char* capturePath) {
    Selection& selection = CurrentSelection();
    std::lock_guard lock(selection.mutex);
    selection.backend = backend;
    selection.hasCapturePath = capturePath != nullptr;
    selection.capturePath = capturePath != nullptr ? capturePath : "";
}

void winmmSetWaveOutPositionOrigin(DWORD bytes) {
    Selection& selection = CurrentSelection();
    std::lock_guard lock(selection.mutex);
    selection.origin = bytes;
}

namespace {
// The step runs under this lock, so that once a step is removed none is still running (a
// threaded browser build runs it from its sound device's thread while the program may close
// the player and free what the step uses).
std::recursive_mutex g_writerStepMutex;
void (*g_writerStep)() = nullptr;
} // namespace

void winmmSetWriterStep(void (*step)()) {
    // Waits for a step running on another thread to return, so the caller must not hold a lock
    // which that step needs.
    std::lock_guard lock(g_writerStepMutex);
    g_writerStep = step;
}

bool winmmRunWriterStep() {
    // The mutex is recursive, so a step that comes back into these functions on its own thread
    // does not block itself.
    std::lock_guard lock(g_writerStepMutex);
    if (g_writerStep == nullptr) {
        return false;
    }
    g_writerStep();
    return true;
}

void winmmWaveOutIdle(HWAVEOUT handle) {
    if (WaveOutDevice* device = AsDevice(handle)) {
        device->backend->WriterIdle();
    }
}

MMRESULT waveOutOpen(HWAVEOUT* result, UINT deviceId, const WAVEFORMATEX* format,
                     UINT_PTR /*callback*/, UINT_PTR /*instance*/, DWORD flags) {
    if (result == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *result = nullptr;
    // Device 0 and the mapper both lead to the selected backend.
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        return MMSYSERR_BADDEVICEID;
    }
    if (flags != CALLBACK_NULL) {
        return MMSYSERR_INVALPARAM; // no notification kinds are supported
    }
    if (MMRESULT status = CheckFormat(format); status != MMSYSERR_NOERROR) {
        return status;
    }
    std::unique_ptr<winmm::Backend> backend;
    DWORD origin;
    {
        Selection& selection = CurrentSelection();
        std::lock_guard lock(selection.mutex);
        origin = selection.origin;
        switch (selection.backend) {
        case WaveOutBackend::Sound:
            backend = winmm::MakeSoundBackend();
            break;
        case WaveOutBackend::Capture:
            // The path is handed over under the selection lock, which keeps the pointer valid
            // until the backend has copied it into its own string.
            backend = winmm::MakeCaptureBackend(
                selection.hasCapturePath ? selection.capturePath.c_str() : nullptr);
            break;
        case WaveOutBackend::Null:
            backend = winmm::MakeNullBackend();
            break;
        default:
            return MMSYSERR_BADDEVICEID;
        }
    }
    if (!backend) {
        return MMSYSERR_NOMEM;
    }
    // If opening fails, the unique_ptr destroys the backend on return and the caller's handle
    // stays null.
    if (MMRESULT status = backend->Open(*format); status != MMSYSERR_NOERROR) {
        return status;
    }
    auto* device = new (std::nothrow) WaveOutDevice{kDeviceMagic, origin, std::move(backend)};
    if (device == nullptr) {
        return MMSYSERR_NOMEM;
    }
    *result = device;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT headerSize) {
    if (AsDevice(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || headerSize < sizeof(WAVEHDR) || header->lpData == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT headerSize) {
    WaveOutDevice* device = AsDevice(handle);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || headerSize < sizeof(WAVEHDR)) {
        return MMSYSERR_INVALPARAM;
    }
    // A queued buffer may still be read by the device; it has to finish or be reset first.
    if (device->backend->Queued(header)) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT headerSize) {
    WaveOutDevice* device = AsDevice(handle);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || headerSize < sizeof(WAVEHDR) || header->lpData == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if ((header->dwFlags & WHDR_PREPARED) == 0) {
        return WAVERR_UNPREPARED;
    }
    if (device->backend->Queued(header)) {
        return WAVERR_STILLPLAYING;
    }
    return device->backend->Write(header);
}

// With an origin of 0xFFFFFFF0 and 32 bytes played, the reported count is 16. On the capture
// device the query also records the calling thread as the one whose idle reports count, so only
// the writer's thread should poll.
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT timeSize) {
    WaveOutDevice* device = AsDevice(handle);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (time == nullptr || timeSize < sizeof(MMTIME)) {
        return MMSYSERR_INVALPARAM;
    }
    // The count wraps at 2^32 bytes, as the interface defines it.
    DWORD bytes = static_cast<DWORD>(device->origin + device->backend->BytesPlayed());
    if (time->wType == TIME_SAMPLES) {
        time->u.sample = bytes / 4; // only for the 16-bit stereo format the player uses
        return MMSYSERR_NOERROR;
    }
    // Overwrites the caller's request, so one that asked for TIME_MS must look at wType before
    // reading the union.
    time->wType = TIME_BYTES; // the format every other request falls back to
    time->u.cb = bytes;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    WaveOutDevice* device = AsDevice(handle);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // The backend's count returns to 0, so the next position query starts again from the origin.
    device->backend->Reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    WaveOutDevice* device = AsDevice(handle);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Resetting first marks the queued headers done and makes the device let go of them; the
    // headers and their data remain the caller's to free.
    device->backend->Reset();
    device->magic = 0;
    delete device;
    return MMSYSERR_NOERROR;
}
