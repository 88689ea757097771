// MOD and S3M songs played with their trackers' presets, stepped tick by tick: the preset a song
// starts with, the Amiga's period limits, the channels' own pans, note cuts and S3M's fast
// volume slides.
#include "mod_writer.h"
#include "s3m_writer.h"
#include "tests/music/music_test_helpers.h"

#include "intro/music/loaders/module_formats.h"

namespace {

using musictest::PlayerTest;

class FormatReplayTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        MusicState().formatPresets = true;
    }
    MusicSong* PlayBytes(const std::vector<uint8_t>& bytes, const char* name) {
        MusicSong* song = Load(bytes, name);
        EXPECT_NE(song, nullptr);
        if (song) {
            EXPECT_TRUE(MusicPlaySong(song));
        }
        return song;
    }
};

std::vector<int8_t> Square(size_t n) {
    std::vector<int8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = (k / 8) % 2 ? 90 : -90;
    return v;
}

modw::Module Mod() {
    modw::Module m;
    m.addPattern();
    modw::Sample s{"square", Square(64), 0, 64, 0, 32, -1};
    m.samples.push_back(s);
    return m;
}

s3mw::Module S3m(uint16_t flags = 0) {
    s3mw::Module m;
    m.flags = flags;
    m.addPattern();
    s3mw::Sample s;
    for (int8_t v : Square(64))
        s.values.push_back(v);
    s.loop = true;
    s.loopEnd = 64;
    m.samples.push_back(s);
    return m;
}

TEST_F(FormatReplayTest, EachFormatStartsWithItsTrackersPresetWhenThePlayerAsks) {
    MusicState().behaviour = MusicBehaviourPreset(MUSIC_PRESET_FAITHFUL);
    MusicSong* mod = PlayBytes(modw::Write(Mod()), "a.mod");
    ASSERT_NE(mod, nullptr);
    EXPECT_TRUE(mod->behaviour.amigaPeriodLimits);
    EXPECT_FALSE(mod->behaviour.arpeggioFromSpeed);
    MusicSong* s3m = PlayBytes(s3mw::Write(S3m()), "a.s3m");
    ASSERT_NE(s3m, nullptr);
    EXPECT_TRUE(s3m->behaviour.noteCuts);
    MusicSong* xm = Play(musictest::BasicModule());
    ASSERT_NE(xm, nullptr);
    EXPECT_FALSE(xm->behaviour.noteCuts);
    EXPECT_TRUE(xm->behaviour.arpeggioFromSpeed);
    // A player set to one preset plays every file with it.
    MusicState().formatPresets = false;
    MusicSong* plain = PlayBytes(modw::Write(Mod()), "b.mod");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->behaviour.amigaPeriodLimits);
}

TEST_F(FormatReplayTest, ModPeriodSlidesStopAtTheAmigaLimits) {
    struct Case {
        const char* what;
        int period, effect, parameter;
        int32_t expected; // the engine's period, four to an Amiga period
    };
    const Case cases[] = {
        {"porta up stops at 113", modw::Period(3, 0), 0x1, 0xFF, 113 * 4},
        {"porta down stops at 856", modw::Period(1, 0), 0x2, 0xFF, 856 * 4},
        {"fine porta up", modw::Period(3, 11), 0xE, 0x1F, 113 * 4},
        {"fine porta down", modw::Period(1, 0), 0xE, 0x2F, 856 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modw::Module m = Mod();
        for (int row = 0; row < 8; ++row)
            m.at(0, row, 0) = {row == 0 ? c.period : 0, row == 0 ? 1 : 0, c.effect, c.parameter};
        MusicSong* song = PlayBytes(modw::Write(m), "slide.mod");
        ASSERT_NE(song, nullptr);
        Ticks(song, 6 * 8);
        EXPECT_EQ(Voice(0).period, c.expected);
        MusicStopSong(song);
    }
}

TEST_F(FormatReplayTest, ModChannelsKeepTheirHardLeftRightPans) {
    modw::Module m = Mod();
    for (int c = 0; c < 4; ++c) {
        m.at(0, 0, c) = {modw::Period(2, 0), 1, 0, 0};
        m.at(0, 1, c) = {modw::Period(2, 4), 1, 0, 0};
    }
    MusicSong* song = PlayBytes(modw::Write(m), "pans.mod");
    ASSERT_NE(song, nullptr);
    for (int row = 0; row < 2; ++row) {
        Ticks(song, 6);
        EXPECT_EQ(Voice(0).panning, 0);
        EXPECT_EQ(Voice(1).panning, 255);
        EXPECT_EQ(Voice(2).panning, 255);
        EXPECT_EQ(Voice(3).panning, 0);
    }
}

TEST_F(FormatReplayTest, S3mPanningCommandSetsTheChannelsPanForLaterNotes) {
    s3mw::Module m = S3m();
    m.at(0, 0, 1) = {s3mw::Note(4, 0), 1, 255, s3mw::Command('X'), 0x00};
    m.at(0, 1, 1) = {s3mw::Note(4, 2), 1, 255, 0, 0};
    MusicSong* song = PlayBytes(s3mw::Write(m), "x.s3m");
    ASSERT_NE(song, nullptr);
    Ticks(song, 7);
    EXPECT_EQ(Voice(1).panning, 0);
}

TEST_F(FormatReplayTest, S3mNoteCutSilencesTheChannel) {
    s3mw::Module m = S3m();
    m.at(0, 0, 0) = {s3mw::Note(4, 0), 1, 255, 0, 0};
    m.at(0, 1, 0) = {254, 0, 255, 0, 0};
    MusicSong* song = PlayBytes(s3mw::Write(m), "cut.s3m");
    ASSERT_NE(song, nullptr);
    Ticks(song, 6);
    EXPECT_EQ(Voice(0).volume, 64);
    Ticks(song, 1);
    EXPECT_EQ(Voice(0).volume, 0);
}

TEST_F(FormatReplayTest, S3mFastVolumeSlidesSlideOnTheFirstTickToo) {
    for (const auto& [flags, expected] :
         {std::pair{uint16_t(0x40), 64 - 4 * 6}, std::pair{uint16_t(0), 64 - 4 * 5}}) {
        SCOPED_TRACE(flags);
        s3mw::Module m = S3m(flags);
        m.at(0, 0, 0) = {s3mw::Note(4, 0), 1, 255, s3mw::Command('D'), 0x04};
        MusicSong* song = PlayBytes(s3mw::Write(m), "slide.s3m");
        ASSERT_NE(song, nullptr);
        Ticks(song, 6);
        EXPECT_EQ(Voice(0).volume, expected);
        MusicStopSong(song);
    }
}

TEST_F(FormatReplayTest, S3mCommandsShareOneParameterMemory) {
    struct Case {
        const char* what;
        char first;
        uint8_t parameter;
        char then;          // with parameter 0 on the next row
        int32_t volume;     // after the two rows, -1 not checked
        int32_t periodStep; // the period's change over the second row's later ticks, 0 not checked
    };
    const Case cases[] = {
        {"D00 after D04 slides down 4", 'D', 0x04, 'D', 64 - 4 * 10, 0},
        {"D00 after E02 slides down 2", 'E', 0x02, 'D', 64 - 2 * 5, 0},
        {"F00 after E08 slides up 8", 'E', 0x08, 'F', -1, -8 * 4 * 5},
        {"E00 after D30 slides down by 0x30", 'D', 0x30, 'E', -1, 0x30 * 4 * 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s3mw::Module m = S3m();
        m.at(0, 0, 0) = {s3mw::Note(3, 0), 1, 255, s3mw::Command(c.first), c.parameter};
        m.at(0, 1, 0) = {255, 0, 255, s3mw::Command(c.then), 0};
        MusicSong* song = PlayBytes(s3mw::Write(m), "memory.s3m");
        ASSERT_NE(song, nullptr);
        Ticks(song, 7);
        const int32_t period = Voice(0).period;
        Ticks(song, 5);
        if (c.volume >= 0) {
            EXPECT_EQ(Voice(0).volume, c.volume);
        }
        if (c.periodStep != 0) {
            EXPECT_EQ(Voice(0).period - period, c.periodStep);
        }
        MusicStopSong(song);
    }
    // An S3M another tracker saved keeps one memory per command: D00 after E02 slides nothing.
    s3mw::Module m = S3m();
    m.version = 0x3214;
    m.at(0, 0, 0) = {s3mw::Note(3, 0), 1, 255, s3mw::Command('E'), 0x02};
    m.at(0, 1, 0) = {255, 0, 255, s3mw::Command('D'), 0};
    MusicSong* song = PlayBytes(s3mw::Write(m), "other.s3m");
    ASSERT_NE(song, nullptr);
    Ticks(song, 12);
    EXPECT_EQ(Voice(0).volume, 64);
}

} // namespace
