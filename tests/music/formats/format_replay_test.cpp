// MOD and S3M songs played with their trackers' presets, stepped tick by tick: the preset a song
// starts with, the Amiga's period limits, the channels' own pans, note cuts, S3M's fast volume
// slides and ProTracker's rules for E3x, E5x, 9xx, F00, E9x, ED0, EEx, instrument numbers,
// zero parameters and the tone portamento's target.
#include "mod_writer.h"
#include "s3m_writer.h"
#include "tests/music/music_test_helpers.h"

#include "intro/music/loaders/module_formats.h"

#include <functional>
#include <set>

namespace {

using musictest::PlayerTest;

// Fixture for songs written as file bytes by modw and s3mw: each goes through the loader and the
// player, and the tests read the outcome from the engine's own state. Rows last six ticks unless a
// cell changes that, so 7 ticks reach row 1's first tick and 13 row 2's.
class FormatReplayTest : public PlayerTest {
protected:
    // The base runs first, so its own setup can't undo the flag. The flag must be set before a
    // song plays, since the preset is picked when play starts.
    void SetUp() override {
        PlayerTest::SetUp();
        MusicState().formatPresets = true;
    }
    // Returns null when the load fails, with the failure already recorded; a refused play is
    // recorded too, but the song still comes back. ASSERT can't leave a function that returns a
    // value, so callers stop themselves with ASSERT_NE.
    MusicSong* PlayBytes(const std::vector<uint8_t>& bytes, const char* name) {
        MusicSong* song = Load(bytes, name);
        EXPECT_NE(song, nullptr);
        if (song) {
            EXPECT_TRUE(MusicPlaySong(song));
        }
        return song;
    }
};

// Eight values of -90, then eight of 90, and so on: a cycle of 16, so lengths that are multiples
// of 16 loop without a jump in the wave.
std::vector<int8_t> Square(size_t n) {
    std::vector<int8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = (k / 8) % 2 ? 90 : -90;
    return v;
}

modw::Module Mod() {
    modw::Module m;
    m.addPattern();
    // Volume 64 and finetune 0. The loop is counted in words of two values: start 0 and length 32
    // cover all 64 values, so the note doesn't run out.
    modw::Sample s{"square", Square(64), 0, 64, 0, 32, -1};
    m.samples.push_back(s);
    return m;
}

// The flags go to the file header. Unlike the MOD's, this loop end counts single values, so 64 is
// the whole sample.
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

// The first case overshoots: 214 less 255 on the first sliding tick would pass below zero, and is
// held at 113. The other three start on a limit already and must not leave it.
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
        // The effect repeats on all eight rows but the note stands on the first alone, as a new
        // note would set the period again.
        for (int row = 0; row < 8; ++row)
            m.at(0, row, 0) = {row == 0 ? c.period : 0, row == 0 ? 1 : 0, c.effect, c.parameter};
        MusicSong* song = PlayBytes(modw::Write(m), "slide.mod");
        ASSERT_NE(song, nullptr);
        Ticks(song, 6 * 8);
        EXPECT_EQ(Voice(0).period, c.expected);
        MusicStopSong(song);
    }
}

// 0 is hard left and 255 hard right. The second row's notes carry an instrument number as well, so
// a sample's pan taking over from the channel's would show there.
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

// D04 lowers the volume by 4 a tick. Flag 0x40 makes the row's first tick slide as well: 64 - 4 *
// 6 = 40 over six ticks, against 64 - 4 * 5 = 44 without it.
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

// A zero parameter repeats the last one these commands left, read the new command's way: D30 is a
// volume slide up by 3, but E00 takes the same 0x30 as 48 units down a tick, 48 * 4 * 5 = 960 of
// the engine's period.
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
        // Row 0 and the first tick of row 1. These slides skip a row's first tick, so the period
        // read next is the one before the second command moves it, and the five ticks below hold
        // its whole slide.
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
    // The version field is the one change from the modules above: the cells are those of the
    // second case, which ended at 54.
    m.version = 0x3214;
    m.at(0, 0, 0) = {s3mw::Note(3, 0), 1, 255, s3mw::Command('E'), 0x02};
    m.at(0, 1, 0) = {255, 0, 255, s3mw::Command('D'), 0};
    MusicSong* song = PlayBytes(s3mw::Write(m), "other.s3m");
    ASSERT_NE(song, nullptr);
    Ticks(song, 12);
    EXPECT_EQ(Voice(0).volume, 64);
}

// A MOD whose sample 1 is 128 values looped over the second half (64..127), and sample 2 the same
// values without a loop, at volume 40.
modw::Module TwoSampleMod() {
    modw::Module m;
    m.addPattern();
    m.samples.push_back({"looped", Square(128), 0, 64, 32, 32, -1});
    // A loop length of one word means no loop. The volume differs from the first sample's 64 so a
    // change of instrument shows.
    m.samples.push_back({"one shot", Square(128), 0, 40, 0, 1, -1});
    return m;
}

// Each case writes channel 0's rows, plays `ticks` ticks and checks the channel.
struct ModRuleCase {
    const char* what;
    std::vector<std::pair<int, modw::Cell>> rows;
    int ticks;
    std::function<void(MusicSong*)> check;
    std::function<void()> before = nullptr; // after the first tick, before the rest
};

// Ticks run the player without mixing, so a voice's position stays where the player put it. Some
// cases rely on this: their hook moves the position to 30 after the first tick, and a later 0 or
// 30 tells a restarted note from one that played on.
TEST_F(FormatReplayTest, ModPlaysProTrackersRules) {
    const int c2 = modw::Period(2, 0), d2 = modw::Period(2, 2);
    auto realNote = [](MusicSong* song) { return int32_t(song->channels[0].realNote); };
    // The pitch played is the period plus an offset; semitone steps change the offset and leave
    // the sliding period alone.
    auto heard = [] { return Voice(0).period + Voice(0).periodOffset; };
    const ModRuleCase cases[] = {
        {"E5x with a note plays that note at the new finetune, the sample keeps its own",
         {{0, {c2, 1, 0xE, 0x5F}}},
         1,
         [&](MusicSong* song) {
             // The finetune nibble is signed: F is -1, and each step is 16 of the engine's units,
             // giving -16. The 7 in the next cases gives 7 * 16 = 112.
             EXPECT_EQ(Voice(0).period, AmigaPeriod(realNote(song), -16));
             // The new finetune belongs to the channel: written to the shared sample, it would
             // change other channels and the next play.
             EXPECT_EQ(song->instruments[0].samples[0]->finetune, 0);
         }},
        {"E5x without a note holds for the next note without an instrument number",
         {{0, {c2, 1, 0, 0}}, {1, {0, 0, 0xE, 0x57}}, {2, {d2, 0, 0, 0}}},
         13,
         [&](MusicSong* song) { EXPECT_EQ(Voice(0).period, AmigaPeriod(realNote(song), 7 * 16)); }},
        {"an instrument number gives the channel its sample's finetune again",
         {{0, {c2, 1, 0xE, 0x57}}, {1, {d2, 1, 0, 0}}},
         7,
         [&](MusicSong* song) { EXPECT_EQ(Voice(0).period, AmigaPeriod(realNote(song), 0)); }},
        {"E3x: tone portamento sounds in semitones",
         {{0, {c2, 1, 0xE, 0x31}}, {1, {d2, 0, 0x3, 0x03}}},
         6 + 4,
         [&](MusicSong*) {
             // The target is set on row 1's first tick, then three ticks slide 3 * 4 each: 1712 -
             // 36 = 1676, between two semitones. The set holds the periods of 120 notes without
             // finetune, so finding the heard pitch there proves it was rounded.
             std::set<int32_t> semitones;
             for (int n = 0; n < 120; ++n)
                 semitones.insert(AmigaPeriod(n, 0));
             EXPECT_LT(Voice(0).period, modw::Period(2, 0) * 4); // it slides underneath
             EXPECT_EQ(semitones.count(heard()), 1u) << heard();
             EXPECT_LE(heard(), Voice(0).period); // the semitone at or above the pitch
         }},
        {"E30 slides smoothly again",
         {{0, {c2, 1, 0xE, 0x31}}, {1, {0, 0, 0xE, 0x30}}, {2, {d2, 0, 0x3, 0x03}}},
         12 + 2,
         [&](MusicSong*) {
             EXPECT_EQ(Voice(0).period, modw::Period(2, 0) * 4 - 12);
             EXPECT_EQ(heard(), Voice(0).period);
         }},
        {"9xx past a looped sample's end plays from the loop start",
         {{0, {c2, 1, 0x9, 0x01}}},
         1,
         [&](MusicSong*) {
             // 901 asks for value 256 of a sample with 128, so the voice goes to the loop start,
             // 64.
             ASSERT_NE(Voice(0).mixerVoice, nullptr);
             EXPECT_NE(Voice(0).mixerVoice->sample, nullptr);
             EXPECT_EQ(Voice(0).mixerVoice->position, 64u);
         }},
        {"9xx past an unlooped sample's end stops it",
         {{0, {c2, 2, 0x9, 0x01}}},
         1,
         [&](MusicSong*) {
             // A stopped voice keeps its mixer voice and loses the sample.
             ASSERT_NE(Voice(0).mixerVoice, nullptr);
             EXPECT_EQ(Voice(0).mixerVoice->sample, nullptr);
         }},
        {"9xx without a note leaves the playing note alone",
         {{0, {c2, 2, 0, 0}}, {1, {0, 0, 0x9, 0x01}}},
         7,
         [&](MusicSong*) {
             ASSERT_NE(Voice(0).mixerVoice, nullptr);
             EXPECT_NE(Voice(0).mixerVoice->sample, nullptr);
             EXPECT_EQ(Voice(0).mixerVoice->position, 30u);
         },
         [] { Voice(0).mixerVoice->position = 30; }},
        {"E9x without a note retriggers on the row's first tick",
         {{0, {c2, 1, 0, 0}}, {1, {0, 0, 0xE, 0x93}}},
         7,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).mixerVoice->position, 0u); },
         [] { Voice(0).mixerVoice->position = 30; }},
        {"E90 retriggers nothing",
         {{0, {c2, 1, 0, 0}}, {1, {0, 0, 0xE, 0x90}}},
         12,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).mixerVoice->position, 30u); },
         [] { Voice(0).mixerVoice->position = 30; }},
        {"ED0 plays its note at once",
         {{0, {c2, 1, 0xE, 0xD0}}},
         1,
         [&](MusicSong*) {
             ASSERT_NE(Voice(0).mixerVoice, nullptr);
             EXPECT_NE(Voice(0).mixerVoice->sample, nullptr);
             EXPECT_EQ(Voice(0).period, modw::Period(2, 0) * 4);
         }},
        {"EDx past the row's ticks never plays its note",
         {{0, {c2, 1, 0, 0}}, {1, {d2, 1, 0xE, 0xD7}}},
         12,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).period, modw::Period(2, 0) * 4); }},
        {"E0x (the Amiga's filter) changes nothing",
         {{0, {c2, 1, 0xE, 0x01}}},
         6,
         [&](MusicSong*) {
             EXPECT_EQ(Voice(0).period, modw::Period(2, 0) * 4);
             EXPECT_EQ(Voice(0).volume, 64);
         }},
        {"an instrument number alone sets its volume and the note plays on",
         {{0, {c2, 1, 0xC, 0x10}}, {1, {0, 2, 0, 0}}},
         7,
         [&](MusicSong*) {
             // C10 left the volume at 16; instrument 2 brings its sample's 40. The untouched
             // position shows that no note began.
             EXPECT_EQ(Voice(0).volume, 40);
             EXPECT_EQ(Voice(0).mixerVoice->position, 30u);
         },
         [] { Voice(0).mixerVoice->position = 30; }},
        {"A00 slides nothing: the slides have no memory",
         {{0, {c2, 1, 0xA, 0x04}}, {1, {0, 0, 0xA, 0x00}}},
         12,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).volume, 64 - 4 * 5); }},
        {"500 goes on as 300 without a volume slide",
         {{0, {c2, 1, 0xA, 0x04}}, {1, {d2, 0, 0x5, 0x00}}},
         12,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).volume, 64 - 4 * 5); }},
        {"600 goes on as 400 without a volume slide",
         {{0, {c2, 1, 0xA, 0x04}}, {1, {0, 0, 0x6, 0x00}}},
         12,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).volume, 64 - 4 * 5); }},
        {"100 and EA0 slide nothing",
         {{0, {c2, 1, 0x1, 0x04}}, {1, {0, 0, 0x1, 0x00}}, {2, {0, 0, 0xE, 0xA0}}},
         18,
         [&](MusicSong*) {
             // Only row 0 slides: 4 units of 4 over five ticks, 1712 - 80 = 1632. A remembered
             // parameter would lower it further on row 1.
             EXPECT_EQ(Voice(0).period, modw::Period(2, 0) * 4 - 4 * 4 * 5);
             EXPECT_EQ(Voice(0).volume, 64);
         }},
        {"a tone portamento that reached its note stays put after a slide away",
         {{0, {c2, 1, 0, 0}}, {1, {d2, 0, 0x3, 0xFF}}, {2, {0, 0, 0x1, 0x10}}, {3, {0, 0, 0x3, 0}}},
         24,
         [&](MusicSong* song) {
             // Reaching D drops the target. Row 2 then slides 16 * 4 * 5 = 320 away, and 300 has
             // nothing to go back to; with the target kept, the remembered speed of 0xFF would
             // cover that distance in one tick.
             EXPECT_EQ(Voice(0).period, AmigaPeriod(realNote(song), 0) - 4 * 16 * 5);
         }},
        {"a tone portamento not yet there goes on towards its note",
         {{0, {c2, 1, 0, 0}}, {1, {d2, 0, 0x3, 0x01}}, {2, {0, 0, 0x3, 0}}},
         18,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).period, modw::Period(2, 0) * 4 - 4 * 10); }},
        {"periods play at the PAL Amiga's clock",
         {{0, {c2, 1, 0, 0}}},
         1,
         [&](MusicSong*) { EXPECT_EQ(Voice(0).mixerVoice->frequency, 3546895 / 428); }},
        {"F00 keeps the speed",
         {{0, {c2, 1, 0xF, 0x00}}},
         3,
         [&](MusicSong* song) {
             EXPECT_EQ(song->speed, 6);
             EXPECT_EQ(song->tick, 3);
         }},
        {"Fxx from 0x20 sets the tempo",
         {{0, {c2, 1, 0xF, 0x40}}},
         1,
         [&](MusicSong* song) {
             EXPECT_EQ(song->speed, 6);
             EXPECT_EQ(song->bpm, 0x40);
         }},
    };
    for (const ModRuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        modw::Module m = TwoSampleMod();
        for (const auto& [row, cell] : c.rows)
            m.at(0, row, 0) = cell;
        MusicSong* song = PlayBytes(modw::Write(m), "rules.mod");
        ASSERT_NE(song, nullptr);
        // The first tick runs alone so the note has a mixer voice by the time a case's hook writes
        // to it; with one tick in all, the later call asks for zero.
        Ticks(song, 1);
        if (c.before) {
            ASSERT_NE(Voice(0).mixerVoice, nullptr);
            c.before();
        }
        Ticks(song, c.ticks - 1);
        c.check(song);
        MusicStopSong(song);
    }
}

TEST_F(FormatReplayTest, ModSampleOffsetsStackUntilAnInstrumentNumber) {
    modw::Module m = TwoSampleMod();
    // 4096 values without a loop reach past 0xC00, the furthest start checked, so no offset runs
    // into the sample's end.
    m.samples[0] = {"long", Square(4096), 0, 64, 0, 1, -1};
    const int c2 = modw::Period(2, 0);
    m.at(0, 0, 0) = {c2, 1, 0x9, 0x04}; // starts at 0x400, then on from 0x800
    m.at(0, 1, 0) = {c2, 0, 0, 0};      // 0x800
    m.at(0, 2, 0) = {c2, 0, 0x9, 0x04}; // 0x800 + 0x400, then on from 0x1000
    m.at(0, 3, 0) = {c2, 1, 0, 0};      // the instrument number: from the start again
    MusicSong* song = PlayBytes(modw::Write(m), "offsets.mod");
    ASSERT_NE(song, nullptr);
    for (uint32_t expected : {0x400u, 0x800u, 0xC00u, 0u}) {
        SCOPED_TRACE(expected);
        Ticks(song, 1);
        ASSERT_NE(Voice(0).mixerVoice, nullptr);
        EXPECT_EQ(Voice(0).mixerVoice->position, expected);
        Ticks(song, 5);
    }
}

// The delays neither add up nor take the larger: channel 1's EE2 replaces EE4, so row 0 lasts 6 *
// (1 + 2) = 18 ticks and the nineteenth is row 1's. With EE4 it would last 30.
TEST_F(FormatReplayTest, ModPatternDelayTakesTheLastChannelsEEx) {
    modw::Module m = TwoSampleMod();
    m.at(0, 0, 0) = {modw::Period(2, 0), 1, 0xE, 0xE4};
    m.at(0, 0, 1) = {0, 0, 0xE, 0xE2};
    MusicSong* song = PlayBytes(modw::Write(m), "delay.mod");
    ASSERT_NE(song, nullptr);
    Ticks(song, 6 * 3 + 1); // 6 ticks and 2 x 6 more, then row 1's first tick
    EXPECT_EQ(song->row, 1);
    EXPECT_EQ(song->tick, 1);
}

// F21 is 33, past the usual range of speeds. With fifteen samples it still becomes the speed and
// the tempo stays at its starting 125; with 31 the speed stays 6 and the tempo becomes 33.
TEST_F(FormatReplayTest, FifteenSampleModsTakeEveryFxxAsTheSpeed) {
    modw::Module m = TwoSampleMod();
    m.fifteenSamples = true;
    m.at(0, 0, 0) = {modw::Period(2, 0), 1, 0xF, 0x21};
    MusicSong* song = PlayBytes(modw::Write(m), "old.mod");
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->behaviour.vblankTiming);
    Ticks(song, 1);
    EXPECT_EQ(song->speed, 0x21);
    EXPECT_EQ(song->bpm, 125);
    // A 31-sample MOD of the same cells takes F21 as the tempo.
    m.fifteenSamples = false;
    MusicSong* newer = PlayBytes(modw::Write(m), "new.mod");
    ASSERT_NE(newer, nullptr);
    EXPECT_FALSE(newer->behaviour.vblankTiming);
    Ticks(newer, 1);
    EXPECT_EQ(newer->speed, 6);
    EXPECT_EQ(newer->bpm, 0x21);
}

} // namespace
