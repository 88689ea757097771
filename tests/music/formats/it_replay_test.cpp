// IT songs through the engine, tick by tick: their own preset, the instrument keyboard, the
// sample, instrument and channel volumes, the default pannings, and the cut, fade and off cells.
#include "it_writer.h"

#include "tests/music/music_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using musictest::PlayerTest;

class ItReplayTest : public PlayerTest {
protected:
    // Two channels, one looped square sample, one instrument playing every note on it.
    static itw::Module Basic() {
        itw::Module m;
        m.channels = 2;
        m.addPattern(8);
        std::vector<int16_t> values;
        for (int k = 0; k < 64; ++k)
            values.push_back(int16_t((k / 16) % 2 ? 100 : -100));
        m.addLoopedInstrument(std::move(values));
        return m;
    }
    MusicSong* PlayIt(const itw::Module& m) {
        MusicSong* song = Load(itw::Write(m), "test.it");
        if (song) {
            EXPECT_TRUE(MusicPlaySong(song));
        }
        return song;
    }
};

TEST_F(ItReplayTest, ItSongsStartWithTheirOwnPresetUnlessThePlayerSaysOtherwise) {
    MusicSong* it = PlayIt(Basic());
    ASSERT_NE(it, nullptr);
    EXPECT_TRUE(it->behaviour.instrumentKeyboard);
    EXPECT_TRUE(it->behaviour.fineGains);
    MusicSong* xmSong = Load(musictest::BasicModule());
    ASSERT_NE(xmSong, nullptr);
    ASSERT_TRUE(MusicPlaySong(xmSong));
    EXPECT_FALSE(xmSong->behaviour.instrumentKeyboard);

    MusicState().formatPresets = false;
    ASSERT_TRUE(MusicPlaySong(it));
    EXPECT_FALSE(it->behaviour.instrumentKeyboard);
    MusicState().formatPresets = true;
}

TEST_F(ItReplayTest, TheKeyboardChoosesTheNoteThatSounds) {
    struct Case {
        int plays;     // the IT note the keyboard gives for C-5
        int semitones; // above the written note
    } cases[] = {{60, 0}, {62, 2}, {48, -12}, {119, 47}};
    int32_t writtenPeriod = 0;
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].keyboard[60][0] = uint8_t(c.plays);
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 1);
        if (c.semitones == 0)
            writtenPeriod = song->channels[0].notePeriod;
        // Linear periods: 64 to a semitone, lower for higher notes.
        EXPECT_EQ(song->channels[0].notePeriod, writtenPeriod - 64 * c.semitones) << c.plays;
        MusicStopSong(song);
    }
}

TEST_F(ItReplayTest, SampleInstrumentAndChannelVolumesScaleTheNote) {
    struct Case {
        uint8_t sample, instrument, channel;
        double gain;
    } cases[] = {{64, 128, 64, 1.0},  {32, 128, 64, 0.5},  {64, 64, 64, 0.5},
                 {64, 128, 16, 0.25}, {32, 64, 32, 0.125}, {0, 128, 64, 0.0}};
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.samples[0].globalVolume = c.sample;
        m.instruments[0].globalVolume = c.instrument;
        m.channelVolume = {c.channel, 64};
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 1);
        EXPECT_DOUBLE_EQ(Mixer(0).fineVolume, c.gain)
            << int(c.sample) << " " << int(c.instrument) << " " << int(c.channel);
        MusicStopSong(song);
    }
}

TEST_F(ItReplayTest, ANoteTakesTheInstrumentsSamplesOrChannelsPanning) {
    struct Case {
        int instrumentPan, samplePan;
        uint8_t channelPan;
        int32_t panning; // 0..255
    } cases[] = {{-1, -1, 0, 0},  {-1, -1, 64, 255}, {-1, -1, 100, 128},
                 {-1, 16, 0, 64}, {48, 16, 0, 192},  {64, -1, 0, 255}};
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].panning = c.instrumentPan;
        m.samples[0].panning = c.samplePan;
        m.channelPan = {c.channelPan, 32};
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 1);
        EXPECT_EQ(Voice(0).panning, c.panning)
            << c.instrumentPan << " " << c.samplePan << " " << int(c.channelPan);
        MusicStopSong(song);
    }
}

TEST_F(ItReplayTest, NoteCutStopsTheVoice) {
    itw::Module m = Basic();
    m.at(0, 0, 0) = {60, 1, -1, 0, 0};
    m.at(0, 1, 0) = {254, 0, -1, 0, 0};
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    Ticks(song, 6);
    EXPECT_NE(Mixer(0).sample, nullptr);
    Ticks(song, 1);
    EXPECT_EQ(Mixer(0).sample, nullptr);
    EXPECT_EQ(Voice(0).volume, 0);
    // A volume alone does not bring the cut note back.
    Ticks(song, 6);
    EXPECT_EQ(Mixer(0).sample, nullptr);
}

// Fade-out levels (of 65536) per tick from the row with the cell on: note fade keeps the
// envelope's sustain; note off without a volume envelope fades instead of falling silent.
TEST_F(ItReplayTest, NoteFadeAndNoteOffFadeOutByTheInstrumentsFadeout) {
    struct Case {
        int note;
        bool released;
    } cases[] = {{253, false}, {255, true}};
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].fadeout = 256; // of 1024 per tick
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {c.note, 0, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 6);
        std::vector<int32_t> levels;
        for (int k = 0; k < 5; ++k) {
            Ticks(song, 1);
            levels.push_back(Voice(0).fadeoutVolume);
        }
        EXPECT_EQ(levels, (std::vector<int32_t>{49152, 32768, 16384, 0, 0})) << c.note;
        EXPECT_EQ(Voice(0).released, c.released ? 1 : 0) << c.note;
        EXPECT_EQ(Voice(0).volumeEnvelope.fine, 64 << 16) << c.note;
        EXPECT_EQ(Mixer(0).fineVolume, 0.0) << c.note;
        MusicStopSong(song);
    }
}

// Background voices the song's notes play on: playing, and not on their way out.
std::vector<const ChannelVoice*> Background(const MusicSong* song) {
    std::vector<const ChannelVoice*> found;
    const MusicPlayerState& st = MusicState();
    for (int k = song->channelCount; k < st.voiceCount; ++k) {
        const MixerVoice& m = st.mixerVoices[k];
        if (st.channelVoices[k].backgroundInstrument != 0 && m.ownerSong == song && !m.fadingOut &&
            m.sample)
            found.push_back(&st.channelVoices[k]);
    }
    return found;
}

// A note replaced by the next one on its channel: the instrument's action says whether it plays
// on in the background, released or fading (fade-out 256: four ticks), and the new note plays on
// the channel's own voice.
TEST_F(ItReplayTest, NewNoteActionsLeaveTheOldNoteInTheBackground) {
    struct Case {
        uint8_t nna; // 0 cut, 1 continue, 2 note off, 3 note fade
        size_t playing;
        uint8_t released, fading;
        size_t playingLater; // four ticks on
    } cases[] = {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 1}, {2, 1, 1, 0, 0}, {3, 1, 0, 1, 0}};
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].nna = c.nna;
        m.instruments[0].fadeout = 256;
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {64, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 7);
        const auto bg = Background(song);
        ASSERT_EQ(bg.size(), c.playing) << int(c.nna);
        if (!bg.empty()) {
            EXPECT_EQ(bg[0]->released, c.released) << int(c.nna);
            EXPECT_EQ(bg[0]->fading, c.fading) << int(c.nna);
            EXPECT_EQ(bg[0]->backgroundChannel, 0);
            EXPECT_EQ(bg[0]->backgroundNote, 60 - 12);
            EXPECT_NE(bg[0]->mixerVoice->sample, nullptr);
        }
        EXPECT_NE(Mixer(0).sample, nullptr) << int(c.nna);
        Ticks(song, 4);
        EXPECT_EQ(Background(song).size(), c.playingLater) << int(c.nna);
        MusicStopSong(song);
    }
}

// Notes left playing in the background by "continue", then ended by a duplicate check of the
// next note's instrument or by S70..S72; S73 makes the playing note's action a cut.
TEST_F(ItReplayTest, DuplicateChecksAndPastNoteActionsEndBackgroundNotes) {
    struct Case {
        const char* name;
        uint8_t dct, dca;
        std::vector<itw::Cell> rows; // channel 0, row by row
        size_t playing;              // after the last row's first tick
        uint8_t released, fading;    // of the first row's note, when it plays on
    } cases[] = {
        {"no check", 0, 0, {{60, 1}, {64, 1}, {60, 1}}, 2, 0, 0},
        {"same note cut", 1, 0, {{60, 1}, {64, 1}, {60, 1}}, 1, 0, 0},
        {"same note off", 1, 1, {{60, 1}, {64, 1}, {60, 1}}, 2, 1, 0},
        {"same sample fades", 2, 2, {{60, 1}, {64, 1}, {60, 1}}, 2, 0, 1},
        {"same instrument cut", 3, 0, {{60, 1}, {64, 1}, {67, 1}}, 0, 0, 0},
        {"past note cut", 0, 0, {{60, 1}, {64, 1}, {-1, 0, -1, itw::Command('S'), 0x70}}, 0, 0, 0},
        {"past note off", 0, 0, {{60, 1}, {64, 1}, {-1, 0, -1, itw::Command('S'), 0x71}}, 1, 1, 0},
        {"past note fade", 0, 0, {{60, 1}, {64, 1}, {-1, 0, -1, itw::Command('S'), 0x72}}, 1, 0, 1},
        {"cut set by S73", 0, 0, {{60, 1, -1, itw::Command('S'), 0x73}, {64, 1}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].nna = 1;
        m.instruments[0].dct = c.dct;
        m.instruments[0].dca = c.dca;
        m.instruments[0].fadeout = 64;
        for (size_t r = 0; r < c.rows.size(); ++r)
            m.at(0, int(r), 0) = c.rows[r];
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, int(6 * (c.rows.size() - 1) + 1));
        const auto bg = Background(song);
        ASSERT_EQ(bg.size(), c.playing) << c.name;
        for (const ChannelVoice* v : bg) {
            if (v->backgroundNote == 60 - 12) {
                EXPECT_EQ(v->released, c.released) << c.name;
                EXPECT_EQ(v->fading, c.fading) << c.name;
            }
        }
        MusicStopSong(song);
    }
}

// A duplicate check by sample tells apart samples past an instrument's first sixteen: C-5 plays
// sample 18 and E-5 sample 19, so on the third row only the background C-5 is cut and the E-5 plays
// on.
TEST_F(ItReplayTest, DuplicateChecksBySampleTellSamplesPastSixteenApart) {
    itw::Module m = Basic();
    for (int k = 1; k < 20; ++k)
        m.samples.push_back(m.samples[0]);
    for (int n = 0; n < 120; ++n)
        m.instruments[0].keyboard[n][1] = uint8_t(1 + n % 16); // the first sixteen elsewhere
    m.instruments[0].keyboard[60][1] = 18;
    m.instruments[0].keyboard[64][1] = 19;
    m.instruments[0].nna = 1;
    m.instruments[0].dct = 2;
    m.at(0, 0, 0) = {60, 1};
    m.at(0, 1, 0) = {64, 1};
    m.at(0, 2, 0) = {60, 1};
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    Ticks(song, 13);
    const auto bg = Background(song);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0]->backgroundNote, 64 - 12);
    MusicStopSong(song);
}

// A volume envelope falling from 64 to 0 over 60 ticks, under notes on rows 0 and 1: with carry
// the second note's envelope goes on from where the first one's was.
TEST_F(ItReplayTest, CarriedEnvelopesGoOnFromTheLastNote) {
    struct Case {
        uint8_t flags;
        int32_t tick; // of the envelope after the second row's first tick
    } cases[] = {{1, 1}, {1 | 8, 7}};
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].volume.flags = c.flags;
        m.instruments[0].volume.points = {{64, 0}, {0, 60}};
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {62, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 7);
        EXPECT_EQ(Voice(0).volumeEnvelope.tick, c.tick) << int(c.flags);
        MusicStopSong(song);
    }
}

// Without instruments a released note has no fade-out: it plays on, as a note fade leaves it.
TEST_F(ItReplayTest, SampleModeNotesPlayOnAfterNoteOffAndFade) {
    for (int cellNote : {255, 253}) {
        itw::Module m = Basic();
        m.instruments.clear();
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {cellNote, 0, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 12);
        EXPECT_EQ(Voice(0).fadeoutVolume, 65536) << cellNote;
        EXPECT_DOUBLE_EQ(Mixer(0).fineVolume, 1.0) << cellNote;
        MusicStopSong(song);
    }
}

// A pitch envelope rising 2 steps a tick bends the note up by a half semitone a step (linear
// periods: 32 a step); flagged as a filter envelope it leaves the pitch alone.
TEST_F(ItReplayTest, PitchEnvelopesBendTheNote) {
    struct Case {
        uint8_t flags;
        std::vector<int32_t> offsets; // ticks 0..5
    } cases[] = {{1, {0, 64, 128, 192, 256, 320}}, {1 | 0x80, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].pitch.flags = c.flags;
        m.instruments[0].pitch.points = {{0, 0}, {16, 8}};
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        std::vector<int32_t> offsets;
        for (int k = 0; k < 6; ++k) {
            Ticks(song, 1);
            offsets.push_back(Voice(0).periodOffset);
        }
        EXPECT_EQ(offsets, c.offsets) << int(c.flags);
        MusicStopSong(song);
    }
}

// A second note of the same instrument on row 1 (speed 6), with or without its number, goes on
// from the carried pitch envelope's position, or starts it again; the loop (ticks 0..8) takes
// it back to its start.
TEST_F(ItReplayTest, CarriedPitchEnvelopesGoOnAcrossNotes) {
    struct Case {
        uint8_t flags;
        std::vector<int32_t> offsets; // ticks 0..11
        int instrument;               // of the second note (0: none)
    } cases[] = {
        {1 | 2 | 8, {0, 64, 128, 192, 256, 320, 384, 448, 512, 0, 64, 128}, 1},
        {1 | 2, {0, 64, 128, 192, 256, 320, 0, 64, 128, 192, 256, 320}, 1},
        {1 | 2 | 8, {0, 64, 128, 192, 256, 320, 384, 448, 512, 0, 64, 128}, 0},
        {1 | 2, {0, 64, 128, 192, 256, 320, 0, 64, 128, 192, 256, 320}, 0},
    };
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.instruments[0].pitch.flags = c.flags;
        m.instruments[0].pitch.points = {{0, 0}, {16, 8}};
        m.instruments[0].pitch.loopStart = 0, m.instruments[0].pitch.loopEnd = 1;
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {62, c.instrument, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        std::vector<int32_t> offsets;
        for (int k = 0; k < 12; ++k) {
            Ticks(song, 1);
            offsets.push_back(Voice(0).periodOffset);
        }
        EXPECT_EQ(offsets, c.offsets) << int(c.flags) << " instrument " << c.instrument;
        MusicStopSong(song);
    }
}

// A volume envelope that reaches its last point (tick 2) starts the note's fade-out.
TEST_F(ItReplayTest, TheVolumeEnvelopesEndStartsTheFadeOut) {
    itw::Module m = Basic();
    m.instruments[0].fadeout = 256;
    m.instruments[0].volume.flags = 1;
    m.instruments[0].volume.points = {{64, 0}, {32, 2}};
    m.at(0, 0, 0) = {60, 1, -1, 0, 0};
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    std::vector<int32_t> levels;
    for (int k = 0; k < 6; ++k) {
        Ticks(song, 1);
        levels.push_back(Voice(0).fadeoutVolume);
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{65536, 65536, 49152, 32768, 16384, 0}));
}

} // namespace
