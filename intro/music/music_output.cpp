// The player's outer shell: MusicInit opens wave-out with one looping ring, and the output
// thread keeps the ring filled a little behind the device's play cursor, one block per wake.
//
// [SECTION] Block arithmetic   which block plays, which may be filled, the 32-bit wrap
// [SECTION] Output thread
// [SECTION] MusicInit, MusicClose

#include "intro/music/music_internal.h"
#include "platform/win32/win32_thread.h"
#include "platform/winmm/mmsystem.h"

#include <atomic>
#include <cstdlib>

// [SECTION] Block arithmetic ----------------------------------------------------------------------

// W may be filled while the device plays block P when W is behind P, or when P is 0 or 1 and W
// is not P: in terms of the block before P (blockCount - 1 when P is 0), W is at most that
// block, or that block is 0 and W is not 1. The second half covers the cursor's wrap to the
// ring's start, when the blocks still to fill lie numerically ahead of it.
bool MusicBlockMayBeFilled(int32_t nextBlock, int32_t playingBlock) {
    if (nextBlock == playingBlock) {
        return false;
    }
    return nextBlock < playingBlock || playingBlock == 0 || playingBlock == 1;
}

// The device reports a 32-bit byte count that wraps after 2^32 bytes (about 6.8 hours at 44100
// Hz); 2^32 is not a multiple of the ring's length, so the ring offset taken from the raw count
// would jump at each wrap (by seven blocks at 48000 Hz, by 64 frames at 44100 Hz, adding up
// wrap after wrap) and the thread would fill blocks still to be played, or too late. The count is
// therefore widened to 64 bits: each poll adds the (modular) difference from the previous one,
// which stays far below 2^32 because the thread polls every few milliseconds. The low half of
// the widened count is always the last count reported; start from 0.
uint64_t MusicWidenPosition(uint64_t previous, uint32_t reportedBytes) {
    return previous + static_cast<uint32_t>(reportedBytes - static_cast<uint32_t>(previous));
}

// The ring block that the device plays after `bytesPlayed` bytes (4 bytes a frame).
int32_t MusicPlayingBlock(uint64_t bytesPlayed, const MusicOutputGeometry& geometry) {
    uint64_t frames = bytesPlayed / 4;
    return static_cast<int32_t>(frames % static_cast<uint64_t>(geometry.ringFrames) /
                                static_cast<uint64_t>(geometry.blockFrames));
}

// [SECTION] Output thread -------------------------------------------------------------------------

namespace {

struct MusicOutputState {
    HWAVEOUT device = nullptr;
    uint32_t* ring = nullptr; // ringFrames words, block k at k x blockFrames
    WAVEHDR header{};
    HANDLE thread = nullptr;
    std::atomic<bool> quit{false};
    std::atomic<bool> finished{true};
    int32_t nextBlock = 0;    // the ring block to fill next; the thread's own
    uint64_t bytesPlayed = 0; // widened device position; the thread's own
};

MusicOutputState g_output;

// One wake of the output thread: polls the position and fills the next block if it may be
// filled. Returns whether it filled one.
bool MusicOutputStep() {
    MusicOutputState& output = g_output;
    const MusicOutputGeometry& geometry = MusicGetOutputGeometry();
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(output.device, &time, sizeof time);
    output.bytesPlayed = MusicWidenPosition(output.bytesPlayed, time.u.cb);
    int32_t playing = MusicPlayingBlock(output.bytesPlayed, geometry);
    int32_t block = output.nextBlock;
    if (MusicBlockMayBeFilled(block, playing)) {
        MusicFillBlock(block, output.ring);
        output.nextBlock = block + 1 == geometry.blockCount ? 0 : block + 1;
        return true;
    }
    winmmWaveOutIdle(output.device); // caught up: the capture device may move on
    return false;
}

[[maybe_unused]] DWORD MusicOutputThread(LPVOID) {
    MusicOutputState& output = g_output;
    output.finished = false;
    while (!output.quit.load()) {
        MusicOutputStep();
        Sleep(2);
    }
    output.finished = true;
    return 0;
}

// Without threads (the browser build) the device and the frame loop run this in place of the
// thread: it fills every block the position allows, as the thread would over its next wakes.
[[maybe_unused]] void MusicOutputCatchUp() {
    if (g_output.device != nullptr && !g_output.quit.load()) {
        while (MusicOutputStep()) {
        }
    }
}

void MusicCloseDevice() {
    MusicOutputState& output = g_output;
    if (output.device != nullptr) {
        // The ring still plays, so the device refuses to unprepare it; the flag is dropped by
        // hand and the reset below stops the device from touching the ring.
        waveOutUnprepareHeader(output.device, &output.header, sizeof output.header);
        output.header.dwFlags &= ~WHDR_PREPARED;
        waveOutReset(output.device);
        waveOutClose(output.device);
        output.device = nullptr;
    }
    std::free(output.ring);
    output.ring = nullptr;
    output.header = WAVEHDR{};
}

} // namespace

// [SECTION] MusicInit, MusicClose -----------------------------------------------------------------

bool MusicInit(int32_t mixRate) {
    if (!MusicFileCallbacksSet()) {
        return false;
    }
    // The player renders offline into a ring of its own; a device thread beside it would fill
    // blocks of a geometry that MusicOfflineOpen may rebuild at any time.
    if (MusicOfflineIsOpen()) {
        return false;
    }
    MusicClose();
    MusicOutputState& output = g_output;

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(mixRate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = static_cast<DWORD>(mixRate) * 4u;
    if (mixRate <= 0 || waveOutOpen(&output.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) !=
                            MMSYSERR_NOERROR) {
        output.device = nullptr;
        return false;
    }

    if (!MusicPlayerOpen(MusicState(), mixRate)) {
        MusicCloseDevice();
        return false;
    }
    const MusicOutputGeometry& geometry = MusicGetOutputGeometry();

    // The ring, zero-filled, handed over once with a header that loops it for ever; the device
    // starts playing the silent ring at once.
    output.ring = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(geometry.ringFrames), 4));
    if (output.ring == nullptr) {
        MusicPlayerClose(MusicState());
        MusicCloseDevice();
        return false;
    }
    output.header = WAVEHDR{};
    output.header.lpData = reinterpret_cast<LPSTR>(output.ring);
    output.header.dwBufferLength = static_cast<DWORD>(geometry.ringFrames) * 4u;
    output.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    output.header.dwLoops = 0xFFFFFFFFu;
    waveOutPrepareHeader(output.device, &output.header, sizeof output.header);
    waveOutWrite(output.device, &output.header, sizeof output.header);

    output.quit = false;
    output.finished = false; // until the thread has run and ended
    output.nextBlock = 0;
    output.bytesPlayed = 0;
#if defined(__EMSCRIPTEN__)
    // The browser build has one thread: the device and the page's frame loop run the step.
    winmmSetWriterStep(MusicOutputCatchUp);
    output.finished = true; // no thread to wait for
#else
    output.thread = CreateThread(nullptr, 0, MusicOutputThread, nullptr, 0, nullptr);
    if (output.thread == nullptr) {
        output.finished = true;
        MusicPlayerClose(MusicState());
        MusicCloseDevice();
        return false;
    }
    SetThreadPriority(output.thread, THREAD_PRIORITY_TIME_CRITICAL);
#endif
    return true;
}

void MusicClose() {
    MusicOutputState& output = g_output;
    output.quit = true;
#if defined(__EMSCRIPTEN__)
    winmmSetWriterStep(nullptr);
#endif
    // Wait until the thread is not mixing, then until it has seen the quit flag.
    MusicLockMixing();
    MusicUnlockMixing();
    if (output.thread != nullptr) {
        while (!output.finished.load()) {
            Sleep(50);
        }
        CloseHandle(output.thread);
        output.thread = nullptr;
    }
    if (MusicPlayerIsOpen() && !MusicOfflineIsOpen()) {
        MusicPlayerClose(MusicState());
    }
    MusicCloseDevice();
}
