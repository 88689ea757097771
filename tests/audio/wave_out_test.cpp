// The wave-out layer and the thread primitives under it: formats, the looping buffer, the three
// backends, the virtual clock and the capture device's handshake with a writer thread.

#include "platform/win32/win32_thread.h"
#include "platform/winmm/mmsystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

WAVEFORMATEX StereoFormat(DWORD rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = rate * 4;
    return format;
}

DWORD Position(HWAVEOUT device) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.wType, TIME_BYTES);
    return time.u.cb;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

std::string TempPath(const char* name) {
    return std::string(ORVO_BINARY_DIR) + "/tests/audio/" + name;
}

// Restores the default backend and the real clock after each test.
class WaveOut : public ::testing::Test {
protected:
    void TearDown() override {
        winmmSelectWaveOut(WaveOutBackend::Sound);
        winmmUseVirtualClock(false);
        winmmSetWaveOutPositionOrigin(0);
    }
};

// --- threads ---------------------------------------------------------------------------------

DWORD ReturnParameter(LPVOID parameter) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

TEST(Thread, RunsReturnsItsExitCodeAndKeepsPriorityRequestsHarmless) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(42), 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // Real-time scheduling may be refused (no privilege): the call still succeeds.
    EXPECT_EQ(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL), TRUE);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(CloseHandle(thread), TRUE);
    EXPECT_EQ(CreateThread(nullptr, 0, ReturnParameter, nullptr, 4, nullptr), nullptr);
    EXPECT_EQ(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL), FALSE);
}

struct WakeTest {
    std::atomic<DWORD> id{0};
    std::atomic<bool> slept{false};
};

DWORD SleepLong(LPVOID parameter) {
    auto* test = static_cast<WakeTest*>(parameter);
    test->id = GetCurrentThreadId();
    Sleep(INFINITE); // only a wake ends it
    test->slept = true;
    return 0;
}

TEST(Thread, WakeEndsASleepAndIsRememberedForTheNextOne) {
    WakeTest test;
    HANDLE thread = CreateThread(nullptr, 0, SleepLong, &test, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (test.id.load() == 0) {
        Sleep(1);
    }
    EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    WakeSleepingThread(test.id);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(test.slept);
    CloseHandle(thread);

    // A wake sent before the Sleep makes that Sleep return at once.
    WakeSleepingThread(GetCurrentThreadId());
    Sleep(INFINITE);
    WakeSleepingThread(0xFFFFFFF0u); // an unknown thread: nothing happens
}

struct CounterTest {
    CRITICAL_SECTION lock;
    int64_t counter = 0;
};

DWORD CountUnderLock(LPVOID parameter) {
    auto* test = static_cast<CounterTest*>(parameter);
    for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&test->lock);
        EnterCriticalSection(&test->lock); // recursive, as the system's locks are
        ++test->counter;
        LeaveCriticalSection(&test->lock);
        LeaveCriticalSection(&test->lock);
    }
    return 0;
}

TEST(Thread, CriticalSectionIsRecursiveAndExcludes) {
    CounterTest test;
    InitializeCriticalSection(&test.lock);
    HANDLE a = CreateThread(nullptr, 0, CountUnderLock, &test, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, CountUnderLock, &test, 0, nullptr);
    WaitForSingleObject(a, INFINITE);
    WaitForSingleObject(b, INFINITE);
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(test.counter, 40000);
    EXPECT_EQ(TryEnterCriticalSection(&test.lock), TRUE);
    LeaveCriticalSection(&test.lock);
    DeleteCriticalSection(&test.lock);
}

// --- formats and buffers ---------------------------------------------------------------------

TEST_F(WaveOut, RejectsFormatsItCannotPlay) {
    winmmSelectWaveOut(WaveOutBackend::Null);
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        MMRESULT expected;
    };
    WAVEFORMATEX good = StereoFormat(44100);
    WAVEFORMATEX notPcm = good, badBits = good, badAlign = good, badRate = good,
                 threeChannels = good;
    notPcm.wFormatTag = 3;
    badBits.wBitsPerSample = 24;
    badAlign.nBlockAlign = 2;
    badRate.nSamplesPerSec = 0;
    badRate.nAvgBytesPerSec = 0;
    threeChannels.nChannels = 3;
    for (const Case& c :
         {Case{"pcm 16-bit stereo", good, MMSYSERR_NOERROR},
          Case{"float", notPcm, WAVERR_BADFORMAT}, Case{"24-bit", badBits, WAVERR_BADFORMAT},
          Case{"wrong block align", badAlign, WAVERR_BADFORMAT},
          Case{"rate 0", badRate, WAVERR_BADFORMAT},
          Case{"3 channels", threeChannels, WAVERR_BADFORMAT}}) {
        HWAVEOUT device = nullptr;
        EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), c.expected)
            << c.what;
        EXPECT_EQ(device != nullptr, c.expected == MMSYSERR_NOERROR) << c.what;
        if (device != nullptr) {
            EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        }
    }
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&device, 7, &good, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

// Plays a looping buffer through the capture device, with the test itself as the writer that
// never writes: each advance then waits out its first step only (after a timeout it stops).
TEST_F(WaveOut, CaptureWritesExactlyThePlayedBytesOfALoopingBufferAndAOneShotOne) {
    std::string path = TempPath("capture_loop.wav");
    winmmSelectWaveOut(WaveOutBackend::Capture, path.c_str());
    winmmUseVirtualClock(true, 1000);
    HWAVEOUT device = nullptr;
    WAVEFORMATEX format = StereoFormat(1000); // one frame (4 bytes) per millisecond
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    // A header written before anything plays is already a valid, empty WAV file.
    std::vector<uint8_t> early = ReadFile(path);
    ASSERT_EQ(early.size(), 44u);
    EXPECT_EQ(std::memcmp(early.data(), "RIFF", 4), 0);
    EXPECT_EQ(Le32(early, 40), 0u);

    // A one-shot buffer of 10 frames plays once; then the device waits for the next buffer.
    std::vector<uint8_t> once(40);
    for (size_t i = 0; i < once.size(); ++i) {
        once[i] = static_cast<uint8_t>(200 + i);
    }
    WAVEHDR single{};
    single.lpData = reinterpret_cast<LPSTR>(once.data());
    single.dwBufferLength = 40;
    EXPECT_EQ(waveOutWrite(device, &single, sizeof single), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &single, sizeof single), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &single, sizeof single), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(device, &single, sizeof single), WAVERR_STILLPLAYING);
    winmmAdvanceVirtualClock(4.5);
    EXPECT_EQ(Position(device), 16u); // 4 whole frames
    winmmAdvanceVirtualClock(100);
    EXPECT_EQ(Position(device), 40u);
    EXPECT_TRUE(single.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(device, &single, sizeof single), MMSYSERR_NOERROR);

    // A looping buffer of 8 frames, never refilled: the capture repeats it.
    std::vector<uint8_t> ring(32);
    for (size_t i = 0; i < ring.size(); ++i) {
        ring[i] = static_cast<uint8_t>(i);
    }
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(ring.data());
    header.dwBufferLength = 32;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    // No writer answers: after one timed-out wait the device stops waiting (and says so).
    winmmAdvanceVirtualClock(20);
    EXPECT_EQ(Position(device), 40u + 80u);
    winmmUseVirtualClock(true, 777777); // restarting the clock owes the device nothing
    winmmAdvanceVirtualClock(0.5);
    winmmAdvanceVirtualClock(0.5); // two halves make a frame
    EXPECT_EQ(Position(device), 40u + 84u);
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(Position(device), 0u);
    winmmAdvanceVirtualClock(10); // nothing queued: nothing plays
    EXPECT_EQ(Position(device), 0u);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

    std::vector<uint8_t> wav = ReadFile(path);
    ASSERT_EQ(wav.size(), 44u + 124u);
    EXPECT_EQ(Le32(wav, 4), 36u + 124u);
    EXPECT_EQ(Le32(wav, 24), 1000u);
    EXPECT_EQ(Le32(wav, 40), 124u);
    std::vector<uint8_t> expected(once);
    for (size_t i = 0; i < 84; ++i) {
        expected.push_back(static_cast<uint8_t>(i % 32));
    }
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), expected);
}

TEST_F(WaveOut, CaptureRefusesAPathItCannotCreate) {
    winmmSelectWaveOut(WaveOutBackend::Capture, "/nonexistent-dir/x.wav");
    WAVEFORMATEX format = StereoFormat(44100);
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ERROR);
    EXPECT_EQ(device, nullptr);
}

// A writer like the player's output thread: it polls, rewrites every 8-frame block the cursor
// has left with the block's running number, and reports idle when there is nothing to write.
struct Writer {
    HWAVEOUT device = nullptr;
    uint32_t* ring = nullptr; // 4 blocks of 8 frames
    std::atomic<bool> quit{false};
    uint64_t nextBlock = 0; // counts blocks written, without wrapping
    uint64_t lastBytes = 0;
};

// One poll of the writer; true when it wrote a block.
bool WriterPoll(Writer* writer) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(writer->device, &time, sizeof time);
    writer->lastBytes +=
        static_cast<uint32_t>(time.u.cb - static_cast<uint32_t>(writer->lastBytes));
    uint64_t playingBlock = writer->lastBytes / 32; // absolute block number
    // Block b (absolute) is rewritten, for lap 1 onwards, once the cursor has left it.
    if (writer->nextBlock < playingBlock) {
        uint64_t b = writer->nextBlock++;
        for (int f = 0; f < 8; ++f) {
            writer->ring[(b % 4) * 8 + f] = static_cast<uint32_t>(b + 4); // plays 4 blocks on
        }
        return true;
    }
    winmmWaveOutIdle(writer->device);
    return false;
}

DWORD WriterThread(LPVOID parameter) {
    auto* writer = static_cast<Writer*>(parameter);
    while (!writer->quit) {
        WriterPoll(writer);
        Sleep(2);
    }
    return 0;
}

// The same writer without a thread of its own, as in the browser build: its step polls until
// there is nothing to write.
Writer* g_stepWriter = nullptr;
void WriterStep() {
    while (WriterPoll(g_stepWriter)) {
    }
}

// The capture device and a writer that polls from its own thread (threaded) or runs as a
// registered step on the thread that advances the clock: every advance ends with the writer
// caught up, and the WAV file holds the blocks in order, none stale.
void CheckCaptureKeepsTheWriterCaughtUp(const std::string& path, bool threaded) {
    winmmSelectWaveOut(WaveOutBackend::Capture, path.c_str());
    winmmUseVirtualClock(true);
    WAVEFORMATEX format = StereoFormat(1000);
    Writer writer;
    ASSERT_EQ(waveOutOpen(&writer.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    std::vector<uint32_t> ring(32);
    for (uint32_t b = 0; b < 4; ++b) {
        for (int f = 0; f < 8; ++f) {
            ring[b * 8 + f] = b; // lap 0 holds blocks 0..3
        }
    }
    writer.ring = ring.data();
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(ring.data());
    header.dwBufferLength = 128;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    waveOutPrepareHeader(writer.device, &header, sizeof header);
    waveOutWrite(writer.device, &header, sizeof header);
    HANDLE thread = nullptr;
    if (threaded) {
        thread = CreateThread(nullptr, 0, WriterThread, &writer, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    } else {
        g_stepWriter = &writer;
        winmmSetWriterStep(WriterStep);
    }

    // Steps that are not multiples of a block, some longer than the whole ring: the device cuts
    // them into half-ring steps and the writer keeps up with every one.
    const double steps[] = {3, 13, 200, 1, 7, 64, 33.3, 90};
    double total = 0;
    for (double step : steps) {
        winmmAdvanceVirtualClock(step);
        total += step;
        // When the advance returns, every block the cursor has left is rewritten.
        EXPECT_EQ(writer.nextBlock, static_cast<uint64_t>(total) / 8) << "after " << total;
    }
    writer.quit = true;
    if (threaded) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    } else {
        winmmSetWriterStep(nullptr);
    }
    waveOutReset(writer.device);
    waveOutClose(writer.device);

    std::vector<uint8_t> wav = ReadFile(path);
    size_t frames = static_cast<size_t>(total);
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    for (size_t f = 0; f < frames; ++f) {
        uint32_t value;
        std::memcpy(&value, wav.data() + 44 + f * 4, 4);
        ASSERT_EQ(value, f / 8) << "frame " << f; // the blocks in order, none stale
    }
}

TEST_F(WaveOut, CaptureWaitsForTheWriterSoEveryAdvanceEndsCaughtUp) {
    CheckCaptureKeepsTheWriterCaughtUp(TempPath("capture_writer.wav"), true);
}

TEST_F(WaveOut, CaptureRunsAThreadlessWritersStepInPlaceOfWaiting) {
    const auto start = std::chrono::steady_clock::now();
    CheckCaptureKeepsTheWriterCaughtUp(TempPath("capture_step.wav"), false);
    // A wait for a thread that is not there would last seconds per step.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(WaveOut, NullDeviceAdvancesWithTheRealClockAndTheOriginSetsTheCount) {
    winmmSelectWaveOut(WaveOutBackend::Null);
    winmmSetWaveOutPositionOrigin(0xFFFFFF00u);
    WAVEFORMATEX format = StereoFormat(44100);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(Position(device), 0xFFFFFF00u); // nothing written yet: the cursor stands
    std::vector<uint32_t> ring(4410);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(ring.data());
    header.dwBufferLength = 4410 * 4;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    waveOutPrepareHeader(device, &header, sizeof header);
    waveOutWrite(device, &header, sizeof header);
    DWORD start = timeGetTime();
    while (timeGetTime() - start < 31) {
        Sleep(5);
    }
    DWORD position = Position(device);
    // At least 30 ms of frames have passed, and the 32-bit count has wrapped.
    EXPECT_GE(static_cast<DWORD>(position - 0xFFFFFF00u), 30u * 44100u * 4u / 1000u);
    EXPECT_LT(position, 0x80000000u);
    EXPECT_EQ(position % 4, 0u);
    waveOutClose(device);
}

TEST_F(WaveOut, SoundDeviceConsumesTheRingWithTheDummyDriver) {
    // CI has no sound card; the test script sets this too.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    winmmSelectWaveOut(WaveOutBackend::Sound);
    WAVEFORMATEX format = StereoFormat(44100);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<uint32_t> ring(12376);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(ring.data());
    header.dwBufferLength = 12376 * 4;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    waveOutPrepareHeader(device, &header, sizeof header);
    waveOutWrite(device, &header, sizeof header);
    DWORD first = Position(device);
    DWORD start = timeGetTime();
    while (Position(device) == first && timeGetTime() - start < 5000) {
        Sleep(2);
    }
    EXPECT_GT(Position(device), first);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOut, VirtualClockDrivesTimeGetTime) {
    winmmUseVirtualClock(true, 0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    winmmAdvanceVirtualClock(15.9);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu);
    winmmAdvanceVirtualClock(1);
    EXPECT_EQ(timeGetTime(), 0u); // wraps as the real one does
    winmmAdvanceVirtualClock(-5);
    EXPECT_EQ(timeGetTime(), 0u); // never backwards
    winmmUseVirtualClock(false);
    DWORD a = timeGetTime();
    Sleep(20);
    EXPECT_GE(static_cast<DWORD>(timeGetTime() - a), 19u);
}

} // namespace

// A step removed while another thread runs it has finished when the removal returns, so that
// the writer may free what its step uses.
std::atomic<bool> g_stepEntered{false}, g_stepLeft{false};
void SlowStep() {
    g_stepEntered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_stepLeft = true;
}

TEST(WriterStep, RemovingItWaitsForARunningStep) {
    winmmSetWriterStep(SlowStep);
    std::thread runner([] { EXPECT_TRUE(winmmRunWriterStep()); });
    while (!g_stepEntered) {
        std::this_thread::yield();
    }
    winmmSetWriterStep(nullptr);
    EXPECT_TRUE(g_stepLeft);
    runner.join();
    EXPECT_FALSE(winmmRunWriterStep());
}
