// Test helpers: modules served from memory through the five callbacks, and a fixture that opens
// the player offline (no device, no thread), loads modules written with xm_writer.h and steps
// them tick by tick.
#pragma once

#include "intro/music/music.h"
#include "intro/music/music_internal.h"
#include "tests/music/xm_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace musictest {

// Files by name; open fails for an unknown name.
struct MemoryFiles {
    static std::map<std::string, std::vector<uint8_t>>& Files() {
        static std::map<std::string, std::vector<uint8_t>> files;
        return files;
    }
    struct Handle {
        const std::vector<uint8_t>* bytes;
        int64_t position;
    };
    static int& OpenCount() {
        static int count = 0;
        return count;
    }
    static void* Open(const char* name) {
        auto it = Files().find(name ? name : "");
        if (it == Files().end())
            return nullptr;
        ++OpenCount();
        return new Handle{&it->second, 0};
    }
    static void Close(void* h) {
        --OpenCount();
        delete static_cast<Handle*>(h);
    }
    static int32_t Read(void* buffer, int32_t size, void* h) {
        auto* f = static_cast<Handle*>(h);
        const int64_t total = static_cast<int64_t>(f->bytes->size());
        int64_t n = size;
        if (f->position + n > total)
            n = total - f->position;
        if (n <= 0)
            return 0;
        std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
        f->position += n;
        return static_cast<int32_t>(n);
    }
    static void Seek(void* h, int32_t offset, int32_t mode) {
        auto* f = static_cast<Handle*>(h);
        const int64_t total = static_cast<int64_t>(f->bytes->size());
        if (mode == MUSIC_SEEK_SET)
            f->position = offset;
        if (mode == MUSIC_SEEK_CUR)
            f->position += offset;
        if (mode == MUSIC_SEEK_END)
            f->position = total;
        if (f->position > total)
            f->position = total;
    }
    static int32_t Tell(void* h) { return static_cast<int32_t>(static_cast<Handle*>(h)->position); }
    static void Register() { MusicSetFileCallbacks(Open, Close, Read, Seek, Tell); }
};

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
