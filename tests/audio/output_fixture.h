// Shared by the output tests: the player's output thread recorded through the capture device,
// and the comparison of a capture with the offline render of the same song.
#pragma once

#include "intro/music/music.h"
#include "intro/music/music_internal.h"
#include "platform/winmm/mmsystem.h"
#include "intro/music/music_memory_files.h"
#include "tests/audio/xm_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Defined in music_output.cpp: the output thread's block arithmetic.
bool MusicBlockMayBeFilled(int32_t nextBlock, int32_t playingBlock);
uint64_t MusicWidenPosition(uint64_t previous, uint32_t reportedBytes);
int32_t MusicPlayingBlock(uint64_t bytesPlayed, const MusicOutputGeometry& geometry);

namespace outputfixture {

inline std::string TempPath(const std::string& name) {
    return std::string(ORVO_BINARY_DIR) + "/tests/audio/" + name;
}

// Puts the capture device, the virtual clock and the position origin back to their defaults.
inline void RestoreDefaults() {
    MusicClose();
    winmmSelectWaveOut(WaveOutBackend::Sound);
    winmmUseVirtualClock(false);
    winmmSetWaveOutPositionOrigin(0);
}

// Opens the player on the capture device writing `path` (null: no file), under a virtual clock
// that starts at 0, and loads the test module.
inline MusicSong* OpenCapture(const char* path, int32_t rate, DWORD origin = 0) {
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    winmmSelectWaveOut(WaveOutBackend::Capture, path);
    winmmSetWaveOutPositionOrigin(origin);
    winmmUseVirtualClock(true, 0);
    if (!MusicInit(rate)) {
        ADD_FAILURE() << "MusicInit(" << rate << ") on the capture device failed";
        return nullptr;
    }
    MusicSong* song = MusicLoadSong("test.xm", nullptr);
    EXPECT_NE(song, nullptr);
    return song;
}

// Advances the virtual clock by totalMs in steps of stepMs (the last one shorter).
inline void AdvanceClock(double totalMs, double stepMs) {
    double done = 0;
    while (done + stepMs <= totalMs) {
        winmmAdvanceVirtualClock(stepMs);
        done += stepMs;
    }
    if (totalMs - done > 0) {
        winmmAdvanceVirtualClock(totalMs - done);
    }
}

// Plays the test module from the start for totalMs of virtual time into the WAV at path.
inline void CaptureSong(const std::string& path, int32_t rate, double totalMs, double stepMs,
                        DWORD origin = 0) {
    MusicSong* song = OpenCapture(path.c_str(), rate, origin);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(MusicPlaySong(song));
    AdvanceClock(totalMs, stepMs);
    MusicFreeSong(song);
    MusicClose();
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Comparison {
    uint64_t capturedFrames = 0; // frames in the WAV
    uint64_t leadInFrames = 0;   // silent frames before the song
    int64_t firstMismatch = -1;  // frame of the song, -1 when all agree
    uint32_t captured = 0, rendered = 0;
};

// Compares the song part of a capture (after `leadIn` silent frames) with the offline render of
// the test module, chunk by chunk, so ten minutes need little memory.
inline Comparison CompareWithOffline(const std::string& path, int32_t rate, uint64_t leadIn) {
    Comparison result;
    result.leadInFrames = leadIn;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "no capture at " << path;
        return result;
    }
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    result.capturedFrames = size > 44 ? static_cast<uint64_t>(size - 44) / 4 : 0;
    std::fseek(file, 44, SEEK_SET);

    std::vector<uint32_t> chunk(65536);
    uint64_t frame = 0;
    for (; frame < leadIn && frame < result.capturedFrames; ++frame) {
        uint32_t value = 0;
        if (std::fread(&value, 4, 1, file) != 1 || value != 0) {
            ADD_FAILURE() << "lead-in not silent at frame " << frame;
            std::fclose(file);
            return result;
        }
    }
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    EXPECT_TRUE(MusicOfflineOpen(rate));
    MusicSong* song = MusicLoadSong("test.xm", nullptr);
    EXPECT_NE(song, nullptr);
    MusicPlaySong(song);
    std::vector<uint32_t> rendered(chunk.size());
    uint64_t songFrames = result.capturedFrames - frame;
    for (uint64_t done = 0; done < songFrames && result.firstMismatch < 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), songFrames - done));
        size_t got = std::fread(chunk.data(), 4, n, file);
        EXPECT_EQ(got, n);
        MusicOfflineRender(rendered.data(), static_cast<int32_t>(n));
        for (size_t i = 0; i < got; ++i) {
            if (chunk[i] != rendered[i]) {
                result.firstMismatch = static_cast<int64_t>(done + i);
                result.captured = chunk[i];
                result.rendered = rendered[i];
                break;
            }
        }
        done += n;
    }
    MusicFreeSong(song);
    MusicOfflineClose();
    std::fclose(file);
    return result;
}

} // namespace outputfixture
