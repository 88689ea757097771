// The host's controls over a playing song: its facts and once-through length, seeking, muting,
// channel levels, pausing, and why a load failed.
#include "tests/music/music_test_helpers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace musictest {
namespace {

// Builds small modules in memory, plays them through the offline renderer and checks positions,
// times and sound against values worked out by hand. The xm helpers describe and write a module,
// the PlayerTest base loads or plays it, and Render returns stereo frames packed into 32-bit
// words, compared whole or split by Left and Right. RowLog gathers row events through the global
// observer, which TearDown removes while it also resets the global gain. Tests that compare two
// takes of one song restart it with PlayAfresh, so that both begin from the same voice state.
constexpr int kFramesPerTick = 882; // 125 BPM at 44100 Hz
// A tick lasts 2.5 / BPM seconds: 44100 x 2.5 / 125 = 882 frames, or 20 ms, and six of them make
// 120 ms.
constexpr int kRowMs = 120;         // 6 ticks of 882 frames

// A loud square wave, so that a level meter has something steady to read.
xm::Sample SquareSample() {
    xm::Sample s;
    s.sixteenBit = true;
    for (int k = 0; k < 100; ++k)
        s.values.push_back(int16_t(k < 50 ? 16000 : -16000));
    s.loopType = xm::kForward;
    // The loop spans all 100 values, so the note sounds until something stops it.
    s.loopLength = 100;
    return s;
}

// Two orders of two 16-row patterns; every channel starts a C-4 of instrument 1 on row 0.
xm::Module TwoOrderModule(int channels = 2) {
    xm::Module m;
    m.channels = channels;
    m.orders = {0, 1};
    m.patterns = {xm::Pattern(16, channels), xm::Pattern(16, channels)};
    for (int c = 0; c < channels; ++c) {
        // Note 1 is C-0, so 49 is C-4 and 61 is an octave higher. Order 1 gets no notes: those of
        // order 0 ring on through it, and the song lasts 32 rows, 3840 ms.
        m.patterns[0].at(0, c, channels).note = 49;
        m.patterns[0].at(0, c, channels).instrument = 1;
    }
    m.instruments.push_back(xm::SingleSampleInstrument(SquareSample()));
    return m;
}

// The observer is a plain function pointer, so Record is static and finds its log through the user
// pointer.
struct RowLog {
    std::vector<MusicRowEvent> rows;
    static void Record(const MusicRowEvent& e, void* user) {
        static_cast<RowLog*>(user)->rows.push_back(e);
    }
};

class ControlTest : public PlayerTest {
protected:
    // The observer goes first: the RowLog it points to was a local of the test body and is already
    // gone, so no row may reach it during the base teardown. The gain is global too and would
    // otherwise carry over into the next test.
    void TearDown() override {
        MusicSetRowObserver(nullptr, nullptr);
        MusicSetOutputGain(1.0f);
        PlayerTest::TearDown();
    }
    static std::vector<uint32_t> Render(int frames) {
        // The filler differs from silence, so frames the renderer failed to write cannot pass for
        // zeros.
        std::vector<uint32_t> out(size_t(frames), 0xDEADBEEF);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(MusicOfflineRender(out.data(), frames), frames);
        return out;
    }
    static int Block() { return MusicGetOutputGeometry().blockFrames; }
    // Plays the song from the start on a fresh player, so that no voice keeps a gain or ramp
    // from an earlier play.
    static void PlayAfresh(MusicSong* song) {
        // Loaded songs and their mutes survive the reopening, which the stem test relies on. A
        // failed ASSERT in here leaves just this function, not the calling test.
        MusicOfflineClose();
        ASSERT_TRUE(MusicOfflineOpen(44100));
        ASSERT_TRUE(MusicPlaySong(song));
    }
};

// The left sample is in the low half and the right in the high half, both signed: 0xC1803E80 is
// 16000 left and -16000 right.
int16_t Left(uint32_t w) {
    return int16_t(w & 0xFFFF);
}
int16_t Right(uint32_t w) {
    return int16_t(w >> 16);
}

TEST_F(ControlTest, FactsMatchWhatWasWritten) {
    xm::Module m = TwoOrderModule(3);
    m.name = "ABCDEFGHIJKLMNOPQRST"; // all 20 bytes, no zero after them
    m.tracker = "tracker   ";        // trailing spaces go
    m.restart = 1;
    m.flags = 0;
    // Speed 5 and 140 BPM differ from the usual 6 and 125, so defaults cannot pass for values read
    // from the file.
    m.speed = 5;
    m.bpm = 140;
    m.instruments[0].name = "bass drum";
    m.instruments[0].samples[0].name = "kick";
    xm::Sample second = SquareSample();
    // 22 characters fill the name field completely, leaving no room for a closing zero.
    second.name = "snare, long name of 22";
    m.instruments[0].samples.push_back(second);
    m.instruments.push_back(xm::Instrument{});
    m.instruments[1].name = "";
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);

    MusicSongFacts facts{};
    ASSERT_TRUE(MusicGetSongFacts(song, &facts));
    EXPECT_STREQ(facts.title, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(facts.trackerName, "tracker");
    EXPECT_EQ(facts.channelCount, 3);
    EXPECT_EQ(facts.orderCount, 2);
    EXPECT_EQ(facts.restartPosition, 1);
    EXPECT_EQ(facts.patternCount, 2);
    EXPECT_EQ(facts.instrumentCount, 2);
    EXPECT_FALSE(facts.linearFrequencies);
    EXPECT_EQ(facts.defaultSpeed, 5);
    EXPECT_EQ(facts.defaultBpm, 140);
    EXPECT_STREQ(MusicGetInstrumentName(song, 0), "bass drum");
    EXPECT_STREQ(MusicGetInstrumentName(song, 1), "");
    // An index out of range gives null, while an existing instrument without a name gives an empty
    // string; callers can tell the two apart.
    EXPECT_EQ(MusicGetInstrumentName(song, 2), nullptr);
    EXPECT_EQ(MusicGetInstrumentName(song, -1), nullptr);
    EXPECT_EQ(MusicGetSampleCount(song, 0), 2);
    EXPECT_EQ(MusicGetSampleCount(song, 1), 0);
    EXPECT_STREQ(MusicGetSampleName(song, 0, 0), "kick");
    EXPECT_STREQ(MusicGetSampleName(song, 0, 1), "snare, long name of 22");
    EXPECT_EQ(MusicGetSampleName(song, 0, 2), nullptr);
    EXPECT_EQ(MusicGetSampleName(song, 1, 0), nullptr);
    EXPECT_FALSE(MusicGetSongFacts(nullptr, &facts));
    EXPECT_FALSE(MusicGetSongFacts(song, nullptr));
}

TEST_F(ControlTest, OnceThroughLengthFollowsJumpsLoopsAndSpeed) {
    struct Case {
        const char* name;
        int channel, row, pattern;
        uint8_t effect, parameter;
        int expectedMs;
    };
    // The length ends where the song would first repeat itself. B00 on row 7 of order 1: 16 + 8 =
    // 24 rows, 2880 ms. F03 halves each row to 60 ms: 1920 ms. E62 on row 3 plays rows 0 to 3
    // twice more: 32 + 8 = 40 rows, 4800 ms. B01 on row 0 of order 1 jumps to itself: 16 + 1 = 17
    // rows, 2040 ms.
    const Case cases[] = {
        {"no effects: 32 rows", 0, 0, 0, 0, 0, 32 * kRowMs},
        {"B00 on row 7 of order 1: 24 rows", 1, 7, 1, 0xB, 0x00, 24 * kRowMs},
        {"D00 on the last row of order 0 changes nothing", 0, 15, 0, 0xD, 0x00, 32 * kRowMs},
        {"F03: three ticks a row", 0, 0, 0, 0xF, 0x03, 32 * kRowMs / 2},
        {"E6y loop is not the end: 32 rows + 2 x 4", 1, 3, 0, 0xE, 0x62, 40 * kRowMs},
        {"B01 on row 0 of order 1: it repeats at once", 0, 0, 1, 0xB, 0x01, 17 * kRowMs},
    };
    for (const Case& c : cases) {
        xm::Module m = TwoOrderModule();
        // Each case changes one cell of a fresh module, so its effect is measured alone.
        xm::Cell& cell = m.patterns[size_t(c.pattern)].at(c.row, c.channel, m.channels);
        cell.effect = c.effect;
        cell.parameter = c.parameter;
        if (c.effect == 0xE)
            m.patterns[0].at(0, 1, m.channels).effect = 0xE; // E60: the loop starts at row 0
        MusicSong* song = Load(m);
        ASSERT_NE(song, nullptr) << c.name;
        MusicSongFacts facts{};
        ASSERT_TRUE(MusicGetSongFacts(song, &facts));
        EXPECT_EQ(facts.onceThroughMs, c.expectedMs) << c.name;
    }
}

TEST_F(ControlTest, MeasuringLeavesNoTraceInPlaybackAndWaitsWhileTheSongPlays) {
    xm::Module m = TwoOrderModule();
    m.patterns[1].at(3, 1, 2).note = 49; // no instrument: runs on the channel's own voice
    m.patterns[1].at(3, 1, 2).effect = 0x3;
    m.patterns[1].at(3, 1, 2).parameter = 0x10;
    // E5F in the last row (after the 3 s rendered): the walk meets it, and must not leave the
    // sample's finetune changed for the next play.
    m.patterns[1].at(15, 0, 2).effect = 0xE;
    m.patterns[1].at(15, 0, 2).parameter = 0x5F;
    MusicSong* song = Play(m);
    ASSERT_NE(song, nullptr);
    // Three seconds stop short of the E5F: it sits on row 31 of the song, which starts at 31 x 120
    // = 3720 ms. Only the walk can meet it.
    std::vector<uint32_t> before = Render(3 * 44100);

    MusicSongFacts facts{};
    ASSERT_TRUE(MusicGetSongFacts(song, &facts));
    EXPECT_EQ(facts.onceThroughMs, -1) << "a playing song is not walked through";
    // The refusal concerns the playing song alone: another song can be measured meanwhile.
    MusicSong* other = Load(TwoOrderModule());
    ASSERT_TRUE(MusicGetSongFacts(other, &facts));
    EXPECT_EQ(facts.onceThroughMs, 32 * kRowMs);

    // Once stopped, the song can be walked, and this query does it.
    ASSERT_TRUE(MusicStopSong(song));
    ASSERT_TRUE(MusicGetSongFacts(song, &facts));
    EXPECT_EQ(facts.onceThroughMs, 32 * kRowMs);
    // A fresh player plays the song exactly as before the two walks.
    PlayAfresh(song);
    // Compared bit for bit, so any voice, sample or song state left behind by the walk would show.
    EXPECT_EQ(Render(3 * 44100), before);
}

TEST_F(ControlTest, SeekLandsOnTheOrderAndRowWithVoicesStopped) {
    MusicSong* song = Play(TwoOrderModule());
    ASSERT_NE(song, nullptr);
    Render(4 * Block());
    // Makes sure a voice is sounding first; otherwise the null checks after the seek would prove
    // nothing.
    ASSERT_NE(Mixer(0).sample, nullptr);
    RowLog log;
    MusicSetRowObserver(RowLog::Record, &log);

    // The voices stop within the call itself, but the row is played and logged by the next render.
    ASSERT_TRUE(MusicSeek(song, 1, 5));
    EXPECT_EQ(Mixer(0).sample, nullptr);
    EXPECT_EQ(Mixer(1).sample, nullptr);
    Render(Block());
    ASSERT_FALSE(log.rows.empty());
    EXPECT_EQ(log.rows[0].order, 1);
    EXPECT_EQ(log.rows[0].row, 5);
    // Frames count from the start of playback, not from the moment the observer was set: four
    // blocks came before it.
    EXPECT_EQ(log.rows[0].frame, uint64_t(4 * Block())) << "the row plays from the next block";
    EXPECT_EQ(MusicGetOrder(song), 1);
    EXPECT_EQ(MusicGetRow(song), 5);

    // A row the pattern does not have plays as its row 0; back to order 0 brings the notes back.
    log.rows.clear();
    // The row is forgiving but the order is not: row 99 of a 16-row pattern is accepted, while
    // order 2 is refused below because the song has just orders 0 and 1.
    ASSERT_TRUE(MusicSeek(song, 0, 99));
    Render(Block());
    ASSERT_FALSE(log.rows.empty());
    EXPECT_EQ(log.rows[0].order, 0);
    EXPECT_EQ(log.rows[0].row, 0);
    EXPECT_NE(Mixer(0).sample, nullptr);

    EXPECT_FALSE(MusicSeek(song, 2, 0)) << "past the song length";
    EXPECT_FALSE(MusicSeek(song, -1, 0));
    EXPECT_FALSE(MusicSeek(nullptr, 0, 0));
    MusicSong* stopped = Load(TwoOrderModule());
    EXPECT_FALSE(MusicSeek(stopped, 0, 0)) << "a song that is not playing";
}

TEST_F(ControlTest, MutedChannelKeepsItsEffectsButLosesItsSound) {
    // Channel 1 sets speed 3: the rows come twice as fast even with channel 1 muted.
    xm::Module m = TwoOrderModule();
    m.patterns[0].at(0, 1, 2).effect = 0xF;
    m.patterns[0].at(0, 1, 2).parameter = 3;
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    // Mutes belong to the song and can be set before it plays.
    ASSERT_TRUE(MusicSetChannelMuted(song, 0, true));
    ASSERT_TRUE(MusicSetChannelMuted(song, 1, true));
    EXPECT_TRUE(MusicIsChannelMuted(song, 1));
    RowLog log;
    MusicSetRowObserver(RowLog::Record, &log);
    ASSERT_TRUE(MusicPlaySong(song)) << "mutes are kept across a (re)start";
    std::vector<uint32_t> silent = Render(44100);
    // Each word must be exactly zero, which covers the left and right samples together.
    for (uint32_t w : silent)
        ASSERT_EQ(w, 0u);
    ASSERT_GE(log.rows.size(), 2u);
    // Speed 3 puts the second row at 3 x 882 = 2646 frames; at speed 6 it would come at 5292.
    EXPECT_EQ(log.rows[1].frame, uint64_t(3 * kFramesPerTick));

    // The module has two channels, so 2 is the first index out of range.
    EXPECT_FALSE(MusicSetChannelMuted(song, 2, true));
    EXPECT_FALSE(MusicSetChannelMuted(song, -1, true));
    EXPECT_FALSE(MusicSetChannelMuted(nullptr, 0, true));
    EXPECT_FALSE(MusicIsChannelMuted(song, 2));
}

TEST_F(ControlTest, StemsSumToTheMixAndAnUnmutedChannelComesBackInStep) {
    xm::Module m = TwoOrderModule();
    m.patterns[0].at(0, 1, 2).note = 61; // an octave up: the two stems differ
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    const int frames = 40 * Block();
    // The mutes are in place before playback starts, so they hold from the first frame of the
    // take.
    auto renderWithMutes = [&](bool mute0, bool mute1) {
        MusicSetChannelMuted(song, 0, mute0);
        MusicSetChannelMuted(song, 1, mute1);
        PlayAfresh(song);
        return Render(frames);
    };
    std::vector<uint32_t> mix = renderWithMutes(false, false);
    std::vector<uint32_t> stem0 = renderWithMutes(false, true);
    std::vector<uint32_t> stem1 = renderWithMutes(true, false);
    int worst = 0;
    for (int k = 0; k < frames; ++k) {
        // The samples are promoted to int, so the sum cannot overflow 16 bits. Each take is
        // rounded separately, hence the tolerance of 1.
        worst = std::max(worst, std::abs(Left(stem0[k]) + Left(stem1[k]) - Left(mix[k])));
        worst = std::max(worst, std::abs(Right(stem0[k]) + Right(stem1[k]) - Right(mix[k])));
    }
    EXPECT_LE(worst, 1);
    // Shows that channel 1 really adds to the mix; with a silent one the sum would prove little.
    EXPECT_NE(stem0, mix);

    // Muted for half the time, channel 1 comes back exactly where it would have been.
    MusicSetChannelMuted(song, 0, false);
    MusicSetChannelMuted(song, 1, true);
    PlayAfresh(song);
    Render(frames / 2);
    MusicSetChannelMuted(song, 1, false);
    // Compared with the second half of the full mix from the first unmuted frame on, so a
    // restarted sample or a fade-in would exceed the tolerance.
    std::vector<uint32_t> second = Render(frames / 2);
    worst = 0;
    for (int k = 0; k < frames / 2; ++k) {
        worst = std::max(worst, std::abs(Left(second[k]) - Left(mix[frames / 2 + k])));
        worst = std::max(worst, std::abs(Right(second[k]) - Right(mix[frames / 2 + k])));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(ControlTest, LevelsFollowTheChannelsVolume) {
    xm::Module m = TwoOrderModule(3);
    // The volume column stores volume v as 0x10 + v: 0x50 is the full 64 and 0x30 is half of it.
    m.patterns[0].at(0, 0, 3).volume = 0x10 + 64;
    m.patterns[0].at(0, 1, 3).volume = 0x10 + 32;
    m.patterns[0].at(0, 2, 3) = xm::Cell{}; // silent
    MusicSong* song = Play(m);
    ASSERT_NE(song, nullptr);
    Render(10 * Block()); // past the start ramps
    // Filled with -1, a value no level takes, so an untouched entry stays recognisable.
    float levels[4] = {-1, -1, -1, -1};
    ASSERT_EQ(MusicGetChannelLevels(song, levels, 4), 3);
    EXPECT_EQ(levels[3], -1) << "only channelCount values are written";
    // Full volume at centre panning gives a gain of 63/255 on each side.
    EXPECT_NEAR(levels[0], 16000.0 / 32768.0 * 63 / 255, 0.005);
    // levels[0] is about 0.1206, so half the volume gives about 0.0603. The 0.03 bound after the
    // mute is half of that again.
    EXPECT_NEAR(levels[1] / levels[0], 0.5, 0.03);
    EXPECT_EQ(levels[2], 0.0f);

    MusicSetChannelMuted(song, 0, true);
    // The mute is read after one more rendered block; the pause further down is read without any
    // rendering in between.
    Render(Block());
    MusicGetChannelLevels(song, levels, 3);
    EXPECT_EQ(levels[0], 0.0f) << "a muted channel is silent";
    EXPECT_GT(levels[1], 0.03f);

    MusicSetPaused(song, true);
    MusicGetChannelLevels(song, levels, 3);
    EXPECT_EQ(levels[1], 0.0f) << "a paused song is silent";
    EXPECT_EQ(MusicGetChannelLevels(nullptr, levels, 3), 0);
    EXPECT_EQ(MusicGetChannelLevels(song, levels, 0), 0);
}

TEST_F(ControlTest, PauseKeepsThePositionAndResumesSeamlessly) {
    const int block = Block();
    MusicSong* song = Play(TwoOrderModule());
    ASSERT_NE(song, nullptr);
    // The uninterrupted take of 20 blocks that the paused one must equal once its two halves are
    // joined.
    std::vector<uint32_t> straight = Render(20 * block);
    PlayAfresh(song);

    std::vector<uint32_t> first = Render(10 * block);
    // Noted before the pause and compared after five more blocks have been rendered, so a clock
    // that kept running would show.
    const int32_t order = MusicGetOrder(song), row = MusicGetRow(song), ms = MusicGetTime(song);
    ASSERT_TRUE(MusicSetPaused(song, true));
    EXPECT_TRUE(MusicIsPaused(song));
    std::vector<uint32_t> paused = Render(5 * block);
    for (uint32_t w : paused)
        ASSERT_EQ(w, 0u);
    EXPECT_EQ(MusicGetOrder(song), order);
    EXPECT_EQ(MusicGetRow(song), row);
    EXPECT_EQ(MusicGetTime(song), ms);
    ASSERT_TRUE(MusicSetPaused(song, false));
    std::vector<uint32_t> rest = Render(10 * block);
    // The silent blocks are left out: 10 + 10 blocks must match the 20 straight ones exactly, with
    // no ramp or lost frame at the joint.
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, straight);

    ASSERT_TRUE(MusicSetPaused(song, true));
    ASSERT_TRUE(MusicStopSong(song));
    EXPECT_FALSE(MusicIsPaused(song)) << "stopping clears the pause";
    EXPECT_FALSE(MusicSetPaused(song, true)) << "a song that is not playing";
    EXPECT_FALSE(MusicSetPaused(nullptr, true));
}

TEST_F(ControlTest, OutputGainScalesTheMix) {
    MusicSong* song = Play(TwoOrderModule());
    ASSERT_NE(song, nullptr);
    std::vector<uint32_t> full = Render(10 * Block());
    // Set before the restart so that the whole take has the same gain.
    ASSERT_TRUE(MusicSetOutputGain(0.5f));
    PlayAfresh(song);
    std::vector<uint32_t> half = Render(10 * Block());
    ASSERT_TRUE(MusicSetOutputGain(1.0f));
    int worst = 0, loudest = 0;
    for (size_t k = 0; k < full.size(); ++k) {
        // Halving rounds by up to half a step, and doubling the result makes that at most 1.
        worst = std::max(worst, std::abs(2 * Left(half[k]) - Left(full[k])));
        loudest = std::max(loudest, std::abs(int(Left(full[k]))));
    }
    EXPECT_LE(worst, 1);
    // Two silent takes would also agree, so the mix has to be audible.
    EXPECT_GT(loudest, 1000);
    // NaN is tried separately from the limits because it compares false with both of them.
    for (float bad : {-0.1f, 4.5f, std::nanf("")})
        EXPECT_FALSE(MusicSetOutputGain(bad)) << bad;
}

TEST_F(ControlTest, LoadErrorsNameTheFault) {
    xm::Module good = TwoOrderModule();
    std::vector<uint8_t> bytes = xm::Write(good);
    xm::Module tooWide = good;
    // Without patterns and orders the file holds no cells for the 300 channels, so the header
    // alone has to bring the refusal.
    tooWide.channels = 300;
    tooWide.patterns = {};
    tooWide.orders = {};
    xm::Module manySamples = good;
    // The module still holds one sample; the override makes it claim 17, one more than the loader
    // takes.
    manySamples.instruments[0].sampleCountOverride = 17;
    struct Case {
        std::vector<uint8_t> file;
        const char* reason;
    };
    // The cuts fall at set places: the file header is 336 bytes long, so 40 bytes end inside it
    // and 340 end four bytes into the first pattern's header.
    const Case cases[] = {
        {{'h', 'e', 'l', 'l', 'o'}, "not an XM module"},
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), "ends inside its header"},
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 340),
         "ends inside pattern 0's header"},
        {xm::Write(tooWide), "it has 300 channels, more than 256"},
        {xm::Write(manySamples), "instrument 1 has 17 samples, more than 16"},
        {bytes, ""},
    };
    for (const Case& c : cases) {
        MusicSong* song = Load(c.file);
        // A song is expected exactly when the case names no reason.
        EXPECT_EQ(song == nullptr, c.reason[0] != 0) << c.reason;
        EXPECT_NE(std::string(MusicGetLoadError()).find(c.reason), std::string::npos)
            << "expected '" << c.reason << "', got '" << MusicGetLoadError() << "'";
        // Searching for an empty reason succeeds in any text, so a good load needs this exact
        // check that no message is left from the failures before it.
        if (c.reason[0] == 0) {
            EXPECT_STREQ(MusicGetLoadError(), "");
        }
    }
    // A name that cannot be opened fails before any parsing, and must set a message of its own.
    EXPECT_EQ(MusicLoadSong("no such name", nullptr), nullptr);
    EXPECT_STREQ(MusicGetLoadError(), "it cannot be opened");
}

} // namespace
} // namespace musictest
