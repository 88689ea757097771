// The embedded module through the intro's player: it loads through the memory file, has the
// layout the scene's beat pulses and particle burst rely on, uses the player's features, and
// renders once through at the intended length and level.

#include "tests/data/module_render.h"

#include "intro/music/music_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr int kBeatRows[] = {0, 10, 16, 24, 26, 32, 42, 45, 48, 57, 58, 59};
constexpr int kKickChannel = 0;   // plays the beat rows from order 4 on
constexpr int kImpactChannel = 3; // opens every pattern with the hit on row 1
constexpr int kImpactInstrument = 4;

struct LoadedSong {
    LoadedSong() {
        MusicSetFileCallbacks(MemFileOpen, MemFileClose, MemFileRead, MemFileSeek, MemFileTell);
        open = MusicOfflineOpen(44100);
        song = MusicLoadSong("data/Tamb2.xm", nullptr);
    }
    ~LoadedSong() {
        MusicFreeSong(song);
        if (open) {
            MusicOfflineClose();
        }
    }
    LoadedSong(const LoadedSong&) = delete;
    LoadedSong& operator=(const LoadedSong&) = delete;

    const MusicPattern& PatternAt(int order) const { return song->patterns[song->orders[order]]; }
    const MusicCell& Cell(int order, int row, int channel) const {
        return PatternAt(order).cells[row * song->channelCount + channel];
    }
    static bool IsNote(const MusicCell& c) { return c.note >= 1 && c.note <= 96; }

    bool open = false;
    MusicSong* song = nullptr;
};

TEST(Module, IsAnXmModuleOfAboutThirtyToFortyKilobytes) {
    ASSERT_GE(embeddedModule_size, 60u);
    EXPECT_EQ(std::memcmp(embeddedModule, "Extended Module: ", 17), 0);
    EXPECT_GE(embeddedModule_size, 30000u);
    EXPECT_LE(embeddedModule_size, 40960u);
}

TEST(Module, HasTheLayoutTheSceneReadsItsPulsesFrom) {
    LoadedSong loaded;
    ASSERT_NE(loaded.song, nullptr);
    const MusicSong& s = *loaded.song;
    EXPECT_TRUE(s.flags & 1) << "linear frequency table";
    ASSERT_GT(s.songLength, 4);
    EXPECT_GE(s.restartPosition, 4) << "the loop skips the intro";
    EXPECT_LT(s.restartPosition, s.songLength);
    ASSERT_GT(s.channelCount, kImpactChannel);

    for (int order = 0; order < s.songLength; ++order) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        ASSERT_EQ(loaded.PatternAt(order).rows, 64);
        ASSERT_EQ(loaded.PatternAt(order).storedRows, 64);
        // The strong hit on row 1 that launches the particle burst.
        const MusicCell& impact = loaded.Cell(order, 1, kImpactChannel);
        EXPECT_TRUE(LoadedSong::IsNote(impact));
        EXPECT_EQ(impact.instrument, kImpactInstrument);
        EXPECT_GE(impact.volume, 0x10 + 48);
        if (order >= 4) {
            for (int row : kBeatRows) {
                EXPECT_TRUE(LoadedSong::IsNote(loaded.Cell(order, row, kKickChannel)))
                    << "beat row " << row;
            }
        }
    }
    // The fill that ends the intro: rows 60 to 62 of order 3.
    for (int row = 60; row <= 62; ++row) {
        EXPECT_TRUE(LoadedSong::IsNote(loaded.Cell(3, row, kKickChannel))) << "fill row " << row;
    }
}

// Bits of every sample as the file stores them, seen through a sample loader.
std::set<int32_t> storedBits;
void RecordBits(void* destination, int32_t byteCount, int32_t bits, int32_t, int32_t) {
    std::memset(destination, 0, static_cast<size_t>(byteCount));
    storedBits.insert(bits);
}

TEST(Module, UsesTheFeaturesOfThePlayer) {
    storedBits.clear();
    MusicSetFileCallbacks(MemFileOpen, MemFileClose, MemFileRead, MemFileSeek, MemFileTell);
    MusicSong* withLoader = MusicLoadSong("data/Tamb2.xm", RecordBits);
    ASSERT_NE(withLoader, nullptr);
    MusicFreeSong(withLoader);
    EXPECT_EQ(storedBits, (std::set<int32_t>{8, 16}));

    LoadedSong loaded;
    ASSERT_NE(loaded.song, nullptr);
    const MusicSong& s = *loaded.song;
    std::set<int> loops, volumeTypes, panningTypes;
    bool fadeout = false;
    for (int i = 0; i < s.instrumentCount; ++i) {
        const MusicInstrument& in = s.instruments[i];
        for (int j = 0; j < in.sampleCount; ++j) {
            loops.insert(in.samples[j]->loopType);
        }
        volumeTypes.insert(in.volumeType);
        panningTypes.insert(in.panningType);
        fadeout = fadeout || in.fadeout > 0;
        EXPECT_EQ(in.autoVibratoDepth, 0);
    }
    EXPECT_TRUE(loops.count(MUSIC_LOOP_NONE) && loops.count(MUSIC_LOOP_FORWARD) &&
                loops.count(MUSIC_LOOP_PINGPONG));
    EXPECT_TRUE(volumeTypes.count(3)) << "a volume envelope with a sustain point";
    EXPECT_TRUE(volumeTypes.count(5)) << "a volume envelope with a loop";
    EXPECT_TRUE(panningTypes.count(5)) << "a panning envelope with a loop";
    EXPECT_TRUE(panningTypes.count(3)) << "a panning envelope with a sustain point";
    EXPECT_TRUE(fadeout);

    // Effects as "type" or "E sub-command" (0xE0 | y), volume-column commands by high nibble,
    // over every pattern the order table plays; and key-off notes.
    std::set<int> effects, volumeCommands;
    bool keyOff = false;
    for (int order = 0; order < s.songLength; ++order) {
        const MusicPattern& p = loaded.PatternAt(order);
        for (int i = 0; i < p.rows * s.channelCount; ++i) {
            const MusicCell& c = p.cells[i];
            keyOff = keyOff || c.note == 255;
            if (c.effect == 0xE) {
                effects.insert(0xE0 | c.parameter >> 4);
            } else if (c.effect != 0 || c.parameter != 0) {
                effects.insert(c.effect);
            }
            if (c.volume >= 0x10) {
                volumeCommands.insert(c.volume >= 0x50 ? c.volume >> 4 : 1);
            }
        }
    }
    EXPECT_TRUE(keyOff);
    const int wanted[] = {
        0x0,  // arpeggio
        0x1,  // portamento up
        0x2,  // portamento down
        0x3,  // tone portamento
        0x4,  // vibrato
        0x8,  // panning
        0x9,  // sample offset
        0xA,  // volume slide
        0xB,  // position jump
        0xD,  // pattern break
        0xF,  // speed and BPM
        0x1B, // multi retrigger
        0xE6, // pattern loop
        0xE9, // retrigger
        0xEA, // fine volume slide
        0xEC, // note cut
        0xED, // note delay
    };
    for (int effect : wanted) {
        EXPECT_TRUE(effects.count(effect)) << "effect " << std::hex << effect;
    }
    for (int command : {1, 0x7, 0xB, 0xC}) { // set volume, slide up, vibrato, panning
        EXPECT_TRUE(volumeCommands.count(command)) << "volume command " << std::hex << command;
    }
}

TEST(Module, RendersOnceThroughOverTwoMinutesAtAHealthyLevel) {
    const ModuleRender render = RenderEmbeddedModule();
    ASSERT_TRUE(render.loaded);
    ASSERT_FALSE(render.rows.empty());
    const RowStart& back = render.rows.back();
    ASSERT_EQ(back.order, render.info.restartPosition) << "the song returns to its restart";
    ASSERT_EQ(back.row, 0);
    const double seconds = static_cast<double>(back.frame) / render.rate;
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 240.0);

    // Speed 6 at 125 BPM: a row is 6 ticks of 882 frames.
    for (size_t i = 1; i < 64; ++i) {
        EXPECT_EQ(render.rows[i].frame - render.rows[i - 1].frame, 6u * 882u) << "row " << i;
    }

    const int16_t* begin = render.samples.data();
    const int16_t* end = begin + render.samples.size();
    const double peak = PeakDb(begin, end);
    EXPECT_GE(peak, -6.0);
    EXPECT_LE(peak, -1.0);
    auto isClipped = [](int16_t v) { return v == 32767 || v == -32768; };
    const auto clipped = std::count_if(begin, end, isClipped);
    const auto first = std::find_if(begin, end, isClipped);
    EXPECT_EQ(clipped, 0) << "first clipped sample at "
                          << static_cast<double>((first - begin) / 2) / render.rate << " s";

    // Orders 0 to 3 are the calm intro: clearly quieter than what follows.
    const auto intro = std::find_if(render.rows.begin(), render.rows.end(),
                                    [](const RowStart& r) { return r.order == 4; });
    ASSERT_NE(intro, render.rows.end());
    const int16_t* split = begin + intro->frame * 2;
    EXPECT_LE(RmsDb(begin, split), RmsDb(split, end) - 2.0);
}

} // namespace
