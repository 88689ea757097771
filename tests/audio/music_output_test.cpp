// The player's output shell: ring and block geometry, the fill rule, the 32-bit position wrap,
// the real output thread recorded through the capture device (ticks across blocks, the time sum,
// restarts, silence), songs played, stopped and freed while the thread mixes, and the capture
// against the offline render.

#include "tests/audio/output_fixture.h"

#include "platform/win32/win32_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace outputfixture;

class Output : public ::testing::Test {
protected:
    void TearDown() override {
        MusicSetRowObserver(nullptr, nullptr);
        RestoreDefaults();
    }
};

int32_t RingFramesAt(int32_t rate) {
    return 7 * (((rate * 20 / 1000) + 3) & ~3) * 2;
}

// --- block arithmetic --------------------------------------------------------------------------

TEST_F(Output, RingAndBlockGeometryAtThreeRates) {
    struct Case {
        int32_t rate, blockFrames, ringFrames, blockCount, rampFrames;
    };
    for (const Case& c : {Case{44100, 884, 12376, 14, 128}, Case{48000, 960, 13440, 14, 139},
                          Case{22050, 444, 6216, 14, 64}}) {
        MusicSong* song = OpenCapture(nullptr, c.rate);
        ASSERT_NE(song, nullptr) << c.rate;
        const MusicOutputGeometry& g = MusicGetOutputGeometry();
        EXPECT_EQ(g.mixRate, c.rate);
        EXPECT_EQ(g.blockFrames, c.blockFrames) << c.rate;
        EXPECT_EQ(g.ringFrames, c.ringFrames) << c.rate;
        EXPECT_EQ(g.blockCount, c.blockCount) << c.rate;
        EXPECT_EQ(g.secondsPerFrame, 1.0f / static_cast<float>(c.rate));
        EXPECT_EQ(MusicState().rampFrames, c.rampFrames) << c.rate;
        EXPECT_EQ(RingFramesAt(c.rate), g.ringFrames) << "the helper the capture test uses";
        MusicFreeSong(song);
        MusicClose();
    }
}

TEST(OutputBlocks, FillRuleWithTheCursorInBlock7AndBlock1AndBlock0) {
    for (int32_t w = 0; w < 14; ++w) {
        EXPECT_EQ(MusicBlockMayBeFilled(w, 7), w < 7) << "W " << w << ", cursor in 7";
        EXPECT_EQ(MusicBlockMayBeFilled(w, 1), w != 1) << "W " << w << ", cursor in 1";
        EXPECT_EQ(MusicBlockMayBeFilled(w, 0), w != 0) << "W " << w << ", cursor in 0";
    }
}

TEST(OutputBlocks, PlayingBlockStaysInStepAcrossThe32BitWrap) {
    MusicOutputGeometry g{44100, 884, 12376, 14, 1.0f / 44100};
    EXPECT_EQ(MusicPlayingBlock(0, g), 0);
    EXPECT_EQ(MusicPlayingBlock(884 * 4 * 7, g), 7);
    EXPECT_EQ(MusicPlayingBlock(884 * 4 * 7 - 4, g), 6);
    EXPECT_EQ(MusicPlayingBlock(12376 * 4, g), 0);

    // Poll every ~2 ms (352 bytes) through the wrap: the widened count runs on, and the block
    // played advances by at most one per poll, in order, as the ring really plays.
    uint64_t wide = 0;
    uint64_t truth = (0x100000000ull / (12376 * 4) - 3) * (12376 * 4) + 1000; // ring-aligned
    wide = MusicWidenPosition(wide, static_cast<uint32_t>(truth));
    int32_t block = MusicPlayingBlock(wide, g);
    bool wrapped = false;
    int rawMismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        truth += 352;
        uint32_t reported = static_cast<uint32_t>(truth);
        wrapped = wrapped || reported < 352;
        wide = MusicWidenPosition(wide, reported);
        ASSERT_EQ(wide, truth);
        int32_t next = MusicPlayingBlock(wide, g);
        ASSERT_TRUE(next == block || next == (block + 1) % 14) << "at poll " << i;
        // The raw 32-bit count would jump to the wrong block from the wrap on.
        rawMismatches += MusicPlayingBlock(reported, g) != next;
        block = next;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_GT(rawMismatches, 0);
}

// --- the real thread through the capture device ------------------------------------------------

struct RowLog {
    std::vector<MusicRowEvent> events;
};

void LogRow(const MusicRowEvent& event, void* user) {
    static_cast<RowLog*>(user)->events.push_back(event);
}

TEST_F(Output, TicksStraddleBlocksOnceAndTheTimeSumsPerSegment) {
    RowLog log;
    MusicSong* song = OpenCapture(nullptr, 44100);
    ASSERT_NE(song, nullptr);
    MusicSetRowObserver(LogRow, &log);
    ASSERT_TRUE(MusicPlaySong(song));
    winmmAdvanceVirtualClock(2000);
    // 88200 frames played: the cursor is in absolute block 99, so blocks 0..98 are mixed.
    MusicLockMixing();
    std::vector<MusicRowEvent> events = log.events;
    MusicUnlockMixing();

    // Speed 6 at 125 BPM: ticks of 882 frames in blocks of 884, so every block holds a tick
    // boundary; each row starts exactly 6 ticks after the one before.
    ASSERT_GE(events.size(), 16u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].order, 0);
        EXPECT_EQ(events[i].row, static_cast<int32_t>(i));
        EXPECT_EQ(events[i].frame, i * 6 * 882) << "row " << i;
    }
    const int mixedFrames = 99 * 884;
    EXPECT_EQ(events.size(), static_cast<size_t>((mixedFrames - 1) / 882 / 6 + 1));
    EXPECT_EQ(MusicGetOrder(song), 0);
    EXPECT_EQ(MusicGetRow(song), (mixedFrames - 1) / 882 / 6);

    // The time is a single-precision sum of one term per segment between tick boundaries.
    float time = 0;
    const float secondsPerFrame = 1.0f / 44100.0f;
    int32_t left = 0;
    for (int block = 0; block < 99; ++block) {
        for (int done = 0; done < 884;) {
            if (left == 0) {
                left = 882;
            }
            int n = std::min(left, 884 - done);
            time += static_cast<float>(n) * secondsPerFrame;
            done += n;
            left -= n;
        }
    }
    EXPECT_EQ(MusicGetTime(song), static_cast<int32_t>(time * 1000.0f));
    EXPECT_NEAR(MusicGetTime(song), 99 * 884 * 1000 / 44100, 1);
    MusicSetRowObserver(nullptr, nullptr);
    MusicFreeSong(song);
}

TEST_F(Output, PlayingAPlayingSongRestartsIt) {
    RowLog log;
    MusicSong* song = OpenCapture(nullptr, 44100);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(MusicPlaySong(song));
    winmmAdvanceVirtualClock(5000);
    EXPECT_GT(MusicGetTime(song), 4000);
    EXPECT_GT(MusicGetRow(song), 0);

    MusicSetRowObserver(LogRow, &log);
    ASSERT_TRUE(MusicPlaySong(song));
    EXPECT_EQ(MusicGetOrder(song), 0);
    EXPECT_EQ(MusicGetRow(song), 0);
    EXPECT_EQ(MusicGetTime(song), 0);
    winmmAdvanceVirtualClock(500);
    MusicLockMixing();
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events[0].order, 0);
    EXPECT_EQ(log.events[0].row, 0);
    EXPECT_EQ(log.events[0].frame, 0u);
    MusicUnlockMixing();
    EXPECT_GT(MusicGetTime(song), 0);
    EXPECT_LT(MusicGetTime(song), 800);
    MusicSetRowObserver(nullptr, nullptr);
    MusicFreeSong(song);
}

TEST_F(Output, ALoadedSongThatNeverPlaysLeavesSilenceAndZeroPositions) {
    std::string path = TempPath("output_silent.wav");
    MusicSong* song = OpenCapture(path.c_str(), 44100);
    ASSERT_NE(song, nullptr);
    winmmAdvanceVirtualClock(1000);
    EXPECT_EQ(MusicGetOrder(song), 0);
    EXPECT_EQ(MusicGetRow(song), 0);
    EXPECT_EQ(MusicGetTime(song), 0);
    MusicFreeSong(song);
    MusicClose();
    std::vector<uint8_t> wav = ReadFile(path);
    ASSERT_EQ(wav.size(), 44u + 44100u * 4u);
    EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(MusicGetTime(nullptr), 0);
    EXPECT_FALSE(MusicPlaySong(nullptr));
    EXPECT_FALSE(MusicStopSong(nullptr));
}

TEST_F(Output, InitFailsCleanlyWithoutCallbacksOrDevice) {
    winmmSelectWaveOut(WaveOutBackend::Null);
    MusicSetFileCallbacks(nullptr, MusicMemoryFiles::Close, MusicMemoryFiles::Read,
                          MusicMemoryFiles::Seek, MusicMemoryFiles::Tell);
    EXPECT_FALSE(MusicInit(44100));
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    EXPECT_FALSE(MusicInit(0));
    EXPECT_FALSE(MusicInit(-44100));
    winmmSelectWaveOut(WaveOutBackend::Capture, "/nonexistent-dir/out.wav");
    EXPECT_FALSE(MusicInit(44100));
    winmmSelectWaveOut(WaveOutBackend::Null);
    EXPECT_TRUE(MusicInit(44100));
    EXPECT_TRUE(MusicInit(22050)); // a second init starts from nothing
    EXPECT_EQ(MusicGetOutputGeometry().mixRate, 22050);
    MusicClose();
    MusicClose(); // closing twice is harmless
}

// The device thread and offline rendering share the one player of music.h: opening the other
// while one runs would rebuild the ring geometry under the thread (an 8000 Hz ring filled while
// a 96000 Hz geometry is in place writes past it). Each refuses while the other is open, and the
// one that runs keeps running.
TEST_F(Output, DeviceAndOfflineRenderingRefuseEachOther) {
    winmmSelectWaveOut(WaveOutBackend::Null);
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    ASSERT_TRUE(MusicInit(8000));
    MusicSong* song = MusicLoadSong("song.xm", nullptr);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(MusicPlaySong(song));
    EXPECT_FALSE(MusicOfflineOpen(96000));
    std::vector<uint32_t> out(1000);
    EXPECT_EQ(MusicOfflineRender(out.data(), 1000), 0);
    EXPECT_EQ(MusicGetOutputGeometry().mixRate, 8000);
    Sleep(100); // the thread goes on filling its own ring
    MusicStopSong(song);
    MusicClose();

    ASSERT_TRUE(MusicOfflineOpen(96000));
    EXPECT_FALSE(MusicInit(8000));
    ASSERT_TRUE(MusicPlaySong(song));
    EXPECT_EQ(MusicOfflineRender(out.data(), 1000), 1000);
    EXPECT_EQ(MusicGetOutputGeometry().mixRate, 96000);
    MusicFreeSong(song);
    MusicOfflineClose();
    EXPECT_TRUE(MusicInit(8000)); // each works again once the other is closed
    MusicClose();
}

// The frame loop's side of the sharing: play, stop and free from the main thread while the
// output thread mixes in real time, the position queries read without a lock all the while.
TEST_F(Output, PlayStopAndFreeWhileTheThreadMixes) {
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    winmmSelectWaveOut(WaveOutBackend::Null);
    ASSERT_TRUE(MusicInit(44100));
    MusicSong* keep = MusicLoadSong("a.xm", nullptr);
    ASSERT_NE(keep, nullptr);
    ASSERT_TRUE(MusicPlaySong(keep));
    uint32_t state = 7;
    int32_t keepTime = 0;
    for (int i = 0; i < 60; ++i) {
        MusicSong* song = MusicLoadSong("b.xm", nullptr);
        ASSERT_NE(song, nullptr);
        EXPECT_TRUE(MusicPlaySong(song));
        state = state * 214013u + 2531011u;
        Sleep(1 + (state >> 16) % 8);
        // Read without a lock while the thread mixes, yet always a position the song has.
        const int32_t order = MusicGetOrder(song), row = MusicGetRow(song);
        EXPECT_TRUE(order >= 0 && order < 4) << order;
        EXPECT_TRUE(row >= 0 && row < 32) << row;
        const int32_t time = MusicGetTime(keep);
        EXPECT_GE(time, keepTime) << "the song kept playing runs on between its restarts";
        keepTime = time;
        if (i % 3 == 0) {
            EXPECT_TRUE(MusicPlaySong(song)); // restart while playing
            Sleep(2);
        }
        if (i % 2 == 0) {
            EXPECT_TRUE(MusicStopSong(song));
        }
        EXPECT_TRUE(MusicFreeSong(song)); // stops it when still playing
        if (i % 10 == 0) {
            EXPECT_TRUE(MusicPlaySong(keep));
            keepTime = 0;
        }
    }
    EXPECT_GT(MusicGetTime(keep), 0);
    EXPECT_TRUE(MusicStopSong(keep));
    EXPECT_TRUE(MusicFreeSong(keep));
    MusicClose();
}

// The sound device backend: through SDL's disk driver (a real SDL device that writes what it
// plays to a file, at the pace of a sound card), the real-time thread's ring comes out in order
// and without a gap: after the silent start, the song as the offline render has it.
TEST_F(Output, SoundDevicePlaysTheRingInOrderThroughSdlsDiskDriver) {
    std::string path = TempPath("output_sdl_disk.raw");
    std::remove(path.c_str());
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    std::string savedDriver = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    winmmSelectWaveOut(WaveOutBackend::Sound);
    bool opened = MusicInit(44100);
    if (savedDriver.empty()) {
        unsetenv("SDL_AUDIODRIVER");
    } else {
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    }
    ASSERT_TRUE(opened);
    MusicSong* song = MusicLoadSong("test.xm", nullptr);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(MusicPlaySong(song));
    auto firstSound = [](const std::vector<uint32_t>& frames) {
        return static_cast<size_t>(
            std::find_if(frames.begin(), frames.end(), [](uint32_t f) { return f != 0; }) -
            frames.begin());
    };
    auto playedFrames = [&] {
        std::vector<uint8_t> bytes = ReadFile(path);
        std::vector<uint32_t> frames(bytes.size() / 4);
        if (!frames.empty()) { // the driver may not have written anything yet
            std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
        }
        return frames;
    };
    // The first 1.5 seconds of the song, once the device has played them: at the pace of a
    // sound card that is about 2 seconds in, on a loaded machine it may take longer (a minute at
    // most, then the check below fails).
    const size_t compared = 44100 * 3 / 2;
    const DWORD start = timeGetTime();
    for (std::vector<uint32_t> frames = playedFrames();
         frames.size() < firstSound(frames) + compared && timeGetTime() - start < 60000;
         frames = playedFrames()) {
        Sleep(50);
    }
    MusicFreeSong(song);
    MusicClose();

    const std::vector<uint32_t> played = playedFrames();
    std::vector<uint32_t> rendered(44100 * 2);
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    ASSERT_TRUE(MusicOfflineOpen(44100));
    MusicSong* offline = MusicLoadSong("test.xm", nullptr);
    MusicPlaySong(offline);
    MusicOfflineRender(rendered.data(), static_cast<int32_t>(rendered.size()));
    MusicFreeSong(offline);
    MusicOfflineClose();

    const size_t p0 = firstSound(played);
    const size_t r0 = firstSound(rendered);
    ASSERT_GE(played.size(), p0 + compared) << "the device played too little";
    for (size_t i = 0; i < compared; ++i) {
        ASSERT_EQ(played[p0 + i], rendered[r0 + i]) << "song frame " << i;
    }
    std::remove(path.c_str());
}

// The strongest check, in short: 20 seconds through the real thread into the capture device,
// the 32-bit byte position wrapping 5 seconds in, equal the offline render sample for sample
// once the ring's silent first lap is set aside; and a second recording gives the same bytes.
// At 48000 Hz the raw count's ring offset jumps by seven blocks at the wrap (2^32 mod 53760 is
// 27136 bytes), so block arithmetic on the raw count would fill the wrong blocks.
TEST_F(Output, CaptureAcrossThePositionWrapMatchesTheOfflineRenderAndRepeats) {
    const int32_t rate = 48000;
    const uint32_t ringBytes = static_cast<uint32_t>(RingFramesAt(rate)) * 4;
    // A multiple of the ring, so the count is in step with it, about 5 seconds before the wrap.
    DWORD origin = static_cast<DWORD>((0x100000000ull / ringBytes - 18) * ringBytes);
    std::string first = TempPath("output_wrap_1.wav");
    std::string second = TempPath("output_wrap_2.wav");
    CaptureSong(first, rate, 20000, 1000.0 / 30.0, origin);
    Comparison c = CompareWithOffline(first, rate, static_cast<uint64_t>(RingFramesAt(rate)));
    EXPECT_EQ(c.capturedFrames, 20u * 48000u);
    EXPECT_EQ(c.firstMismatch, -1)
        << "captured " << std::hex << c.captured << ", rendered " << c.rendered;

    CaptureSong(second, rate, 20000, 1000.0 / 30.0, origin);
    EXPECT_TRUE(ReadFile(first) == ReadFile(second));
}

} // namespace
