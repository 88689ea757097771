// The faithful engine mode against the classic one: each behaviour the faithful mode mends,
// shown on a small module in both modes (the classic mode keeps its results).
#include "tests/music/music_test_helpers.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using musictest::PlayerTest;

constexpr int32_t kModes[] = {MUSIC_MODE_CLASSIC, MUSIC_MODE_FAITHFUL};

class FaithfulTest : public PlayerTest {
protected:
    void TearDown() override {
        PlayerTest::TearDown();
        MusicSetEngineMode(MUSIC_MODE_CLASSIC);
    }
    MusicSong* PlayIn(int32_t mode, const xm::Module& m) {
        MusicSetEngineMode(mode);
        return Play(m);
    }
    // Renders n frames of everything playing; the left side as 16-bit values.
    static std::vector<int32_t> RenderLeft(int32_t n) {
        std::vector<uint32_t> words(size_t(n), 0);
        EXPECT_EQ(MusicOfflineRender(words.data(), n), n);
        std::vector<int32_t> left;
        for (uint32_t w : words)
            left.push_back(int16_t(w & 0xFFFF));
        return left;
    }
    static int ActiveVoices(const MusicSong* song) {
        int n = 0;
        for (const MusicListLink* l = song->activeVoices.next; l != &song->activeVoices;
             l = l->next)
            ++n;
        return n;
    }
};

xm::Cell Note(int note, int instrument = 1, int volume = 0, int effect = 0, int parameter = 0) {
    return {uint8_t(note), uint8_t(instrument), uint8_t(volume), uint8_t(effect),
            uint8_t(parameter)};
}

// One channel, one pattern, one instrument playing a looped sample.
xm::Module OneChannel(std::vector<int16_t> values, uint16_t flags = 1) {
    xm::Module m;
    m.channels = 1;
    m.flags = flags;
    m.patterns.push_back(xm::Pattern(64, 1));
    xm::Sample s;
    s.sixteenBit = true;
    s.values = std::move(values);
    s.loopType = xm::kForward;
    s.loopLength = uint32_t(s.values.size());
    s.panning = 0; // hard left: the whole level shows on the left side
    m.instruments.push_back(xm::SingleSampleInstrument(s));
    return m;
}

std::vector<int16_t> Sine(int period, int amplitude) {
    std::vector<int16_t> v;
    for (int k = 0; k < period; ++k)
        v.push_back(int16_t(std::lround(amplitude * std::sin(2 * M_PI * k / period))));
    return v;
}

TEST_F(FaithfulTest, ModeIsClassicByDefaultAndSongsKeepTheModeTheyStartedIn) {
    EXPECT_EQ(MusicGetEngineMode(), MUSIC_MODE_CLASSIC);
    MusicSetEngineMode(42);
    EXPECT_EQ(MusicGetEngineMode(), MUSIC_MODE_CLASSIC);
    MusicSong* faithful = PlayIn(MUSIC_MODE_FAITHFUL, OneChannel(Sine(64, 1000)));
    MusicOfflineClose();
    ASSERT_TRUE(MusicOfflineOpen(44100));
    EXPECT_EQ(MusicGetEngineMode(), MUSIC_MODE_FAITHFUL); // kept across close and open
    MusicSetEngineMode(MUSIC_MODE_CLASSIC);
    // The song keeps the faithful set it started with; a song started now takes the classic one.
    const MusicBehaviour faithfulSet = MusicBehaviourPreset(MUSIC_PRESET_FAITHFUL);
    const MusicBehaviour classicSet = MusicBehaviourPreset(MUSIC_PRESET_CLASSIC);
    const MusicBehaviour itSet = MusicBehaviourPreset(MUSIC_PRESET_IMPULSETRACKER);
    MusicSong* classic = Play(OneChannel(Sine(64, 1000)));
    for (int32_t k = 0; k < MusicBehaviourFieldCount(); ++k) {
        const auto field = MusicBehaviourFields()[k].field;
        EXPECT_EQ(faithful->behaviour.*field, faithfulSet.*field) << MusicBehaviourFields()[k].name;
        EXPECT_EQ(classic->behaviour.*field, classicSet.*field) << MusicBehaviourFields()[k].name;
        // Every behaviour tells the faithful set from the classic one, or belongs to another
        // format's own preset (MOD, S3M or IT) and is off in both XM sets, or is one a file
        // chooses (vblank_timing, for 15-sample MODs).
        const bool chosenByFile = std::string(MusicBehaviourFields()[k].name) == "vblank_timing";
        const bool formatsOwn =
            !(faithfulSet.*field) && ((MusicBehaviourPreset(MUSIC_PRESET_PROTRACKER).*field) ||
                                      (MusicBehaviourPreset(MUSIC_PRESET_SCREAMTRACKER3).*field) ||
                                      (itSet.*field) || chosenByFile);
        EXPECT_TRUE(faithfulSet.*field != classicSet.*field || formatsOwn)
            << MusicBehaviourFields()[k].name;
    }
}

TEST_F(FaithfulTest, ArpeggioOrderCountsFromTheSpeedDownInTheFaithfulMode) {
    // Offsets in 64ths of a semitone on ticks 1..speed-1 of a row with 047.
    struct Case {
        int32_t mode;
        uint16_t speed;
        std::vector<int32_t> offsets;
    };
    const Case cases[] = {
        {MUSIC_MODE_CLASSIC, 3, {256, 448}},
        {MUSIC_MODE_FAITHFUL, 3, {448, 256}},
        {MUSIC_MODE_CLASSIC, 6, {256, 448, 0, 256, 448}},
        {MUSIC_MODE_FAITHFUL, 6, {448, 256, 0, 448, 256}},
        {MUSIC_MODE_CLASSIC, 8, {256, 448, 0, 256, 448, 0, 256}},
        {MUSIC_MODE_FAITHFUL, 8, {256, 0, 448, 256, 0, 448, 256}},
    };
    for (const Case& c : cases) {
        xm::Module m = OneChannel(Sine(64, 1000));
        m.speed = c.speed;
        m.patterns[0].at(0, 0, 1) = Note(49, 1, 0, 0x0, 0x47);
        MusicSong* song = PlayIn(c.mode, m);
        SongTick(song);
        std::vector<int32_t> offsets;
        for (int t = 1; t < c.speed; ++t) {
            SongTick(song);
            offsets.push_back(Voice(0).periodOffset);
        }
        EXPECT_EQ(offsets, c.offsets) << "mode " << c.mode << " speed " << c.speed;
        MusicStopSong(song);
    }
}

TEST_F(FaithfulTest, OnePointEnvelopeHoldsItsLevelThroughKeyOffAndFades) {
    xm::Module m = OneChannel(Sine(64, 1000));
    m.instruments[0].volumeEnvelope.points = {{0, 40}};
    m.instruments[0].volumeEnvelope.type = 1;
    m.instruments[0].fadeout = 2048; // 4096 a tick: 16 ticks
    m.patterns[0].at(0, 0, 1) = Note(49);
    m.patterns[0].at(1, 0, 1) = Note(97, 0);
    for (int32_t mode : kModes) {
        MusicSong* song = PlayIn(mode, m);
        Ticks(song, 6);
        const int32_t held = Mixer(0).volume;
        std::vector<int32_t> volumes;
        for (int t = 0; t < 20; ++t) {
            SongTick(song);
            volumes.push_back(Mixer(0).volume);
        }
        if (mode == MUSIC_MODE_CLASSIC) {
            // The loader drops envelopes of one point, so key-off silences the note at once.
            EXPECT_EQ(held, 127);
            EXPECT_EQ(volumes[0], 0);
        } else {
            EXPECT_EQ(held, 127 * 40 / 64);
            EXPECT_GT(volumes[0], volumes[8]);
            EXPECT_GT(volumes[8], 0);
            EXPECT_EQ(volumes[16], 0);
            for (size_t k = 1; k < volumes.size(); ++k)
                EXPECT_LE(volumes[k], volumes[k - 1]);
        }
        MusicStopSong(song);
    }
}

TEST_F(FaithfulTest, ReplacedNoteFadesOutWhileTheNewOneRampsIn) {
    // A slow sine restarted on row 1 near its crest: in place, the output jumps by the crest.
    constexpr int kAmplitude = 30000;
    xm::Module m = OneChannel(Sine(4000, kAmplitude));
    m.patterns[0].at(0, 0, 1) = Note(49);
    m.patterns[0].at(1, 0, 1) = Note(49);
    for (int32_t mode : kModes) {
        MusicSong* song = PlayIn(mode, m);
        const std::vector<int32_t> left = RenderLeft(882 * 8);
        const int row1 = 882 * 6;
        int steady = 0, around = 0;
        for (int k = 1000; k < row1 - 10; ++k)
            steady = std::max(steady, std::abs(left[size_t(k)] - left[size_t(k) - 1]));
        for (int k = row1 - 10; k < row1 + 400; ++k)
            around = std::max(around, std::abs(left[size_t(k)] - left[size_t(k) - 1]));
        const double gain = 0.5; // volume 64, hard left
        const double rampStep = kAmplitude * gain / MusicState().rampFrames;
        if (mode == MUSIC_MODE_CLASSIC) {
            EXPECT_GT(around, kAmplitude * gain * 0.8);
        } else {
            EXPECT_LE(around, steady + rampStep + 2);
            // The spare voice that played the fade is back on the free list.
            EXPECT_EQ(ActiveVoices(song), 1);
        }
        MusicStopSong(song);
    }
}

TEST_F(FaithfulTest, LongTailReachesBelowMinus80DbfsSmoothly) {
    // The envelope falls to 2 in 20 ticks, then to 0 over 600 ticks (12 s).
    xm::Module m = OneChannel(Sine(32, 32000));
    m.instruments[0].volumeEnvelope.points = {{0, 64}, {20, 2}, {620, 0}};
    m.instruments[0].volumeEnvelope.type = 1;
    m.speed = 31; // one pass of the pattern outlasts the envelope
    m.patterns[0].at(0, 0, 1) = Note(49);
    for (int32_t mode : kModes) {
        MusicSong* song = PlayIn(mode, m);
        const std::vector<int32_t> left = RenderLeft(882 * 640);
        std::vector<double> db; // level of each tick in dB below full scale
        for (size_t tick = 0; tick < 640; ++tick) {
            double sum = 0;
            for (size_t k = 0; k < 882; ++k)
                sum += double(left[tick * 882 + k]) * left[tick * 882 + k];
            db.push_back(10 * std::log10(sum / 882 + 1e-12) - 20 * std::log10(32768.0));
        }
        double largestDrop = 0, lastAudible = 0;
        size_t firstBelow80 = db.size();
        for (size_t t = 25; t < db.size(); ++t) {
            if (db[t] > -200)
                lastAudible = db[t];
            if (db[t] < -80 && firstBelow80 == db.size())
                firstBelow80 = t;
            if (db[t - 1] > -80)
                largestDrop = std::max(largestDrop, db[t - 1] - db[t]);
        }
        if (mode == MUSIC_MODE_CLASSIC) {
            // Steps of 6 dB down to the last envelope step, then silence from well above -80 dBFS.
            EXPECT_GT(largestDrop, 5.0);
            EXPECT_GT(lastAudible, -70.0);
        } else {
            EXPECT_LT(firstBelow80, db.size());
            EXPECT_LT(db[firstBelow80], -80.0);
            EXPECT_GT(db[firstBelow80], -90.0) << "it reaches -80 dBFS gradually";
            EXPECT_LT(largestDrop, 3.0);
        }
        MusicStopSong(song);
    }
}

TEST_F(FaithfulTest, MixerStepsAtTheExactFrequency) {
    // Finetune -16 (linear: period 4616) and 14 (Amiga: period 1702): neither frequency is a
    // whole number of hertz.
    struct Case {
        uint16_t flags;
        double frequency;
    };
    const Case cases[] = {{1, 8363.0 * std::exp2(-8.0 / 768.0)}, {0, 8363.0 * 1712.0 / 1702.0}};
    for (const Case& c : cases) {
        for (int32_t mode : kModes) {
            xm::Module m = OneChannel(Sine(64, 1000), c.flags);
            m.instruments[0].samples[0].finetune = c.flags ? -16 : 14;
            m.patterns[0].at(0, 0, 1) = Note(49);
            MusicSong* song = PlayIn(mode, m);
            SongTick(song);
            const MixerVoice& v = Mixer(0);
            const double step = v.stepInt + v.stepFrac / 4294967296.0;
            const double played = step * 44100.0;
            if (mode == MUSIC_MODE_FAITHFUL) {
                EXPECT_NEAR(played, c.frequency, 1e-4) << "flags " << c.flags;
            } else {
                EXPECT_NEAR(played, std::round(played), 1e-4) << "whole hertz";
                EXPECT_GT(std::abs(played - c.frequency), 0.01);
            }
            MusicStopSong(song);
        }
    }
}

TEST_F(FaithfulTest, VibratoBendsDownFirstWithBothTablesInTheFaithfulMode) {
    struct Case {
        int32_t mode;
        uint16_t flags;
        bool downFirst;
    };
    const Case cases[] = {{MUSIC_MODE_CLASSIC, 1, true},
                          {MUSIC_MODE_CLASSIC, 0, false},
                          {MUSIC_MODE_FAITHFUL, 1, true},
                          {MUSIC_MODE_FAITHFUL, 0, true}};
    for (const Case& c : cases) {
        xm::Module m = OneChannel(Sine(64, 1000), c.flags);
        m.patterns[0].at(0, 0, 1) = Note(49, 1, 0, 0x4, 0x48);
        MusicSong* song = PlayIn(c.mode, m);
        SongTick(song);
        SongTick(song);
        SongTick(song);
        const int32_t base = 8363;
        EXPECT_EQ(Mixer(0).frequency < base, c.downFirst)
            << "mode " << c.mode << " flags " << c.flags << " frequency " << Mixer(0).frequency;
        MusicStopSong(song);
    }
}

TEST_F(FaithfulTest, TremoloAndDelayedKeyOffPlayOnlyInTheFaithfulMode) {
    xm::Module m = OneChannel(Sine(64, 1000));
    m.patterns[0].at(0, 0, 1) = Note(49, 1, 0x30, 0x7, 0x48); // volume 32
    m.patterns[0].at(1, 0, 1) = Note(0, 0, 0, 0x7, 0x00);
    m.patterns[0].at(2, 0, 1) = Note(0, 0, 0, 20, 3); // K03
    for (int32_t mode : kModes) {
        MusicSong* song = PlayIn(mode, m);
        std::vector<int32_t> volumes;
        for (int t = 0; t < 12; ++t) {
            SongTick(song);
            volumes.push_back(Mixer(0).volume);
        }
        std::vector<int32_t> keyOff;
        for (int t = 0; t < 5; ++t) {
            SongTick(song);
            keyOff.push_back(Mixer(0).volume);
        }
        if (mode == MUSIC_MODE_CLASSIC) {
            EXPECT_EQ(volumes, std::vector<int32_t>(12, 63));
            EXPECT_EQ(keyOff[0], 0);
        } else {
            EXPECT_EQ(volumes[0], 63);
            EXPECT_GT(volumes[3], 70); // up first
            EXPECT_EQ(volumes[6], volumes[5]) << "the swing holds through the next row's tick 0";
            EXPECT_NE(volumes[7], volumes[6]);
            EXPECT_EQ(keyOff[2], 63);
            EXPECT_EQ(keyOff[3], 0); // tick 3 of the row
        }
        MusicStopSong(song);
    }
}

} // namespace
