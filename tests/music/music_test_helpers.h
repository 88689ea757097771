// Test helpers: modules served from memory through the five callbacks, and a fixture that opens
// the player offline (no device, no thread), loads modules written with xm_writer.h and steps
// them tick by tick.
#pragma once

#include "intro/music/music.h"
#include "intro/music/music_internal.h"
#include "intro/music/music_memory_files.h"
#include "tests/music/xm_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace musictest {

// Files by name; open fails for an unknown name unless one is stored under "".
using MemoryFiles = MusicMemoryFiles;

// A sample of `length` values: value k = k * scale (16-bit) or k (8-bit), no loop.
inline xm::Sample RampSample(int length, bool sixteen = true, int scale = 100) {
    xm::Sample s;
    s.sixteenBit = sixteen;
    for (int k = 0; k < length; ++k) {
        s.values.push_back(int16_t(sixteen ? k * scale : (k % 128)));
    }
    return s;
}

// A module of `channels` channels with one pattern of `rows` rows and one instrument holding a
// 16-bit looped sample of 1000 values.
inline xm::Module BasicModule(int channels = 4, int rows = 64) {
    xm::Module m;
    m.channels = channels;
    m.patterns.push_back(xm::Pattern(rows, channels));
    xm::Sample s = RampSample(1000);
    s.loopType = xm::kForward;
    s.loopStart = 0;
    s.loopLength = 1000;
    m.instruments.push_back(xm::SingleSampleInstrument(s));
    return m;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryFiles::Register();
        ASSERT_TRUE(MusicOfflineOpen(44100));
    }
    void TearDown() override {
        for (MusicSong* s : songs_)
            MusicFreeSong(s);
        songs_.clear();
        MusicOfflineClose();
    }

    MusicSong* Load(const std::vector<uint8_t>& bytes, const char* name = "test.xm",
                    MusicSampleLoader loader = nullptr) {
        MemoryFiles::Files()[name] = bytes;
        MusicSong* song = MusicLoadSong(name, loader);
        if (song)
            songs_.push_back(song);
        return song;
    }
    MusicSong* Load(const xm::Module& m) { return Load(xm::Write(m)); }
    MusicSong* Play(const xm::Module& m) {
        MusicSong* song = Load(m);
        if (song) {
            EXPECT_TRUE(MusicPlaySong(song));
        }
        return song;
    }
    void Forget(MusicSong* song) {
        for (auto& s : songs_)
            if (s == song)
                s = nullptr;
        std::erase(songs_, nullptr);
    }

    static void Ticks(MusicSong* song, int n) {
        for (int k = 0; k < n; ++k)
            SongTick(song);
    }
    static ChannelVoice& Voice(int c) { return MusicState().channelVoices[c]; }
    static MixerVoice& Mixer(int c) { return MusicState().mixerVoices[c]; }

    std::vector<MusicSong*> songs_;
};

} // namespace musictest
