// The replay engine: rows, ticks, orders and the effect and volume-column commands, stepped
// tick by tick.
#include "tests/music/music_test_helpers.h"

#include <utility>

namespace {

using musictest::BasicModule;
using musictest::PlayerTest;

using Position = std::pair<int32_t, int32_t>; // order, row

// The fixture logs each row event the player reports, so a test can advance the song by ticks and
// compare the path it took. A usual test builds a module in code, loads and starts it with Play,
// steps it with Ticks or SongTick, then reads the row log, Voice(n) or Mixer(n). Tick counts
// matter: at speed 6, 6 x n + 1 ticks end on the first tick of row n.
class ReplayTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The lambda captures nothing and gets the fixture back through the user pointer, so this
        // must stay alive as long as the observer is set.
        MusicSetRowObserver(
            [](const MusicRowEvent& e, void* user) {
                static_cast<ReplayTest*>(user)->rows_.push_back({e.order, e.row});
                static_cast<ReplayTest*>(user)->loopReturns_.push_back(e.patternLoopReturn);
            },
            this);
    }
    void TearDown() override {
        // Cleared before the base class tears down, because the observer holds a raw pointer to
        // this fixture and a later row event would write into a dead object.
        MusicSetRowObserver(nullptr, nullptr);
        PlayerTest::TearDown();
    }
    std::vector<Position> rows_;
    // Runs parallel to rows_: both get one entry per row event, so one index serves for both.
    std::vector<bool> loopReturns_;
};

// Notes count from 1 here, while the player counts from 0: 49 becomes note 48. Passing instrument
// 0 leaves that column empty, which several tests need, since a note without an instrument behaves
// differently.
xm::Cell Note(int note, int instrument = 1, int volume = 0, int effect = 0, int parameter = 0) {
    return {uint8_t(note), uint8_t(instrument), uint8_t(volume), uint8_t(effect),
            uint8_t(parameter)};
}
// Leaves note and instrument at 0, so the cell changes a voice without starting a note.
xm::Cell Fx(int effect, int parameter, int volume = 0) {
    return {0, 0, uint8_t(volume), uint8_t(effect), uint8_t(parameter)};
}

TEST_F(ReplayTest, RowsLastSpeedTicksAndTicksPerFrameAt125Bpm) {
    MusicSong* song = Play(BasicModule());
    // 882 is 44100 x 2.5 / 125, the sample frames in one tick.
    EXPECT_EQ(song->samplesPerTick, 882);
    // Thirteen ticks are two full rows of six and the first tick of the third, which is enough to
    // report that row.
    Ticks(song, 13);
    EXPECT_EQ(rows_, (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST_F(ReplayTest, PatternDelayLengthensTheRowAndTicksKeepCounting) {
    xm::Module m = BasicModule(2);
    m.patterns[0].at(0, 0, 2) = Fx(0xE, 0xE2);
    m.patterns[0].at(0, 1, 2) = Note(49, 1, 0, 0x0, 0x37);
    MusicSong* song = Play(m);
    // One entry is pushed after each tick from the start of the row, so the index is the tick
    // number within the row.
    std::vector<int32_t> offsets;
    for (int k = 0; k < 18; ++k) {
        SongTick(song);
        offsets.push_back(Voice(1).periodOffset);
    }
    // EE2 adds two repeats, so the row lasts 6 x 3 = 18 ticks. The repeats report no row event of
    // their own.
    EXPECT_EQ(rows_.size(), 1u);
    EXPECT_EQ(offsets[6], 0);
    // The arpeggio step is the tick modulo 3: tick 7 gives 1 and takes the 3, tick 8 gives 2 and
    // takes the 7, tick 6 gives 0. A semitone is 64 period units.
    EXPECT_EQ(offsets[7], 3 * 64);
    EXPECT_EQ(offsets[8], 7 * 64);
    EXPECT_EQ(offsets[16], 3 * 64);
    SongTick(song);
    EXPECT_EQ(rows_.back(), (Position{0, 1}));
}

TEST_F(ReplayTest, SpeedZeroMakesEveryTickANewRow) {
    xm::Module m = BasicModule();
    m.patterns[0].at(0, 0, 4) = Fx(0xF, 0x00);
    MusicSong* song = Play(m);
    // The first tick plays row 0 and sets the speed to 0, so the three ticks after it start rows
    // 1, 2 and 3.
    Ticks(song, 4);
    EXPECT_EQ(rows_, (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(song->speed, 0);
}

// The break parameter is read as two decimal digits: 0x45 is row 45, and 0x70 is row 70, past the
// 64 rows, so row 0 plays. Channels run from left to right, so a jump after a break sets the row
// back to 0, while a break after a jump keeps the jump's order and sets the row.
TEST_F(ReplayTest, BreaksAndJumps) {
    struct Case {
        std::vector<std::pair<int, xm::Cell>> cells; // channel, cell on row 0 of order 0
        Position expected;
    };
    const std::vector<Case> cases = {
        {{{0, Fx(0xD, 0x70)}}, {1, 0}},
        {{{0, Fx(0xD, 0x45)}}, {1, 45}},
        {{{0, Fx(0xB, 0x05)}, {3, Fx(0xD, 0x10)}}, {5, 10}},
        {{{0, Fx(0xD, 0x10)}, {3, Fx(0xB, 0x05)}}, {5, 0}},
        {{{2, Fx(0xB, 0x09)}}, {0, 0}}, // at or past songLength: order 0
    };
    for (const Case& c : cases) {
        xm::Module m = BasicModule();
        // Eight orders make order 5 a valid target and order 9 one past the end.
        m.orders = {0, 1, 1, 1, 1, 1, 1, 1};
        m.patterns.push_back(xm::Pattern(64, 4));
        for (const auto& [channel, cell] : c.cells)
            m.patterns[0].at(0, channel, 4) = cell;
        MusicSong* song = Play(m);
        // The cases share one fixture, so the rows of the case before have to go or the size check
        // below would fail.
        rows_.clear();
        // Six ticks finish row 0 and the seventh reports the row the commands chose.
        Ticks(song, 7);
        ASSERT_EQ(rows_.size(), 2u);
        EXPECT_EQ(rows_[1], c.expected);
    }
}

// Two ways to leave the last order. The break goes to order 0 and its own row, here {0, 1}; simply
// running out of rows goes to the restart order, here {1, 0}. With restart at 1 the two cannot be
// confused.
TEST_F(ReplayTest, BreakInTheLastOrderGoesToZeroRunningOffTheEndToRestart) {
    xm::Module m = BasicModule(4, 2);
    m.orders = {0, 0, 1};
    m.restart = 1;
    m.patterns.push_back(xm::Pattern(2, 4));
    m.patterns[1].at(1, 0, 4) = Fx(0xD, 0x01);
    MusicSong* song = Play(m);
    // Only the second Play sees this edit. The song already playing still takes the break, as the
    // final {0, 1} shows.
    m.patterns[1].at(1, 0, 4) = {};
    // Three orders of two rows are six rows; the seventh shows where the song went next.
    Ticks(song, 6 * 7);
    EXPECT_EQ(rows_,
              (std::vector<Position>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 1}}));

    MusicSong* plain = Play(m);
    rows_.clear();
    Ticks(plain, 6 * 7);
    EXPECT_EQ(rows_,
              (std::vector<Position>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 0}}));
}

TEST_F(ReplayTest, BreakPastTheNextPatternsEndPlaysItsRowZero) {
    xm::Module m = BasicModule();
    m.orders = {0, 1};
    m.patterns.push_back(xm::Pattern(16, 4));
    // 0x32 means row 32, but the next pattern has 16 rows.
    m.patterns[0].at(0, 0, 4) = Fx(0xD, 0x32);
    MusicSong* song = Play(m);
    Ticks(song, 7);
    EXPECT_EQ(rows_.back(), (Position{1, 0}));
}

TEST_F(ReplayTest, PatternLoopPlaysItsRowsThreeTimes) {
    xm::Module m = BasicModule(4, 12);
    // E60 marks row 4 as the loop start and E62 on row 8 asks for two more passes. Both are in
    // channel 2.
    m.patterns[0].at(4, 2, 4) = Fx(0xE, 0x60);
    m.patterns[0].at(8, 2, 4) = Fx(0xE, 0x62);
    MusicSong* song = Play(m);
    // Nineteen rows: 0 to 8 are nine, then two more passes of rows 4 to 8 are five each.
    Ticks(song, 6 * 19);
    std::vector<Position> expected;
    for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 5, 6, 7, 8, 4, 5, 6, 7, 8})
        expected.push_back({0, r});
    EXPECT_EQ(rows_, expected);
    // The flag belongs to the row that is jumped to, not to the row that jumps: entries 9 and 14
    // are row 4 reached by the loop, entry 8 is row 8 on its first pass.
    EXPECT_TRUE(loopReturns_[9]);
    EXPECT_TRUE(loopReturns_[14]);
    EXPECT_FALSE(loopReturns_[8]);
    // With both repeats used up, row 8 now falls through to row 9.
    Ticks(song, 6);
    EXPECT_EQ(rows_.back(), (Position{0, 9}));
    EXPECT_EQ(MusicGetRow(song), 9);
}

TEST_F(ReplayTest, LaterTicksOfALoopRowReadThatRow) {
    // Mended: song.row is loopRow - 1 (here -1) after the E6y; the row's later ticks still run
    // the row's own commands (the volume slide).
    xm::Module m = BasicModule(2, 4);
    m.patterns[0].at(0, 0, 2) = Note(49, 1);
    m.patterns[0].at(0, 1, 2) = Fx(0xE, 0x60);
    m.patterns[0].at(2, 0, 2) = Fx(0xA, 0x04);
    m.patterns[0].at(2, 1, 2) = Fx(0xE, 0x61);
    MusicSong* song = Play(m);
    Ticks(song, 18);
    // The slide skips the first tick of its row, so five of the six ticks take 4 each: 64 - 20 =
    // 44. Reading another row's cells on the later ticks would lose those steps.
    EXPECT_EQ(Voice(0).volume, 64 - 5 * 4);
    EXPECT_EQ(rows_, (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}}));
    // The eighteen ticks before this only finish row 2; the jump back shows on the nineteenth.
    SongTick(song);
    EXPECT_EQ(rows_.back(), (Position{0, 0}));
}

TEST_F(ReplayTest, SetVolumeClampsAndVolumeColumn) {
    xm::Module m = BasicModule(1);
    // 0x7F asks for volume 127, which is clamped to 64.
    m.patterns[0].at(0, 0, 1) = Note(49, 1, 0, 0xC, 0x7F);
    m.patterns[0].at(1, 0, 1) = Fx(0, 0, 0x30);      // volume 32
    m.patterns[0].at(2, 0, 1) = Fx(0, 0, 0x62);      // slide down 2, every tick
    m.patterns[0].at(3, 0, 1) = Fx(0, 0, 0x93);      // fine up 3, first tick only
    m.patterns[0].at(4, 0, 1) = Fx(0, 0, 0xC4);      // panning 64
    m.patterns[0].at(5, 0, 1) = Fx(0x8, 0x10, 0xCF); // the effect wins over the volume column
    MusicSong* song = Play(m);
    // This single tick puts the checks on the first tick of a row; the steps of six after it keep
    // them there.
    Ticks(song, 1); // row 0, first tick
    EXPECT_EQ(Voice(0).volume, 64);
    Ticks(song, 6); // row 1
    EXPECT_EQ(Voice(0).volume, 32);
    Ticks(song, 6); // row 2: the slide on the first tick too
    EXPECT_EQ(Voice(0).volume, 30);
    Ticks(song, 6); // row 2's five later ticks, then row 3
    // Row 2 goes from 30 by five more slides of 2 to 20, then row 3 adds its 3 once.
    EXPECT_EQ(Voice(0).volume, 20 + 3);
    Ticks(song, 6);
    EXPECT_EQ(Voice(0).panning, 64);
    Ticks(song, 6);
    // The volume column's 0xCF would give 15 x 16 = 240, so 0x10 shows that the effect had the
    // last word.
    EXPECT_EQ(Voice(0).panning, 0x10);
}

TEST_F(ReplayTest, TonePortamentoSlidesWithoutRestarting) {
    xm::Module m = BasicModule(1);
    m.patterns[0].at(0, 0, 1) = Note(49, 1);
    m.patterns[0].at(1, 0, 1) = Note(51, 1, 0, 0x3, 0x05); // to D-4, 4 x 5 per tick
    MusicSong* song = Play(m);
    Ticks(song, 6);
    // Play some of the note, so that a restart would show as its position going back.
    std::vector<float> mixed(2 * 300);
    // Ticks alone do not move the sample position, so the voices are mixed here by hand: 300
    // frames of two floats. The position must be above 0, or a restart at 0 would go unseen.
    MixVoices(MusicState(), mixed.data(), &song->activeVoices, 300);
    const uint32_t position = Mixer(0).position;
    ASSERT_GT(position, 0u);
    SongTick(song);
    EXPECT_FALSE(Voice(0).flags & START_SAMPLE);
    // The first tick only sets the target. Two semitones are 2 x 64 = 128 period units, and a
    // higher note has a smaller period.
    EXPECT_EQ(Voice(0).period, 4608);
    EXPECT_EQ(song->channels[0].portaTarget, 4608 - 128);
    EXPECT_EQ(Mixer(0).position, position) << "the sample goes on, it does not restart";
    SongTick(song);
    EXPECT_EQ(Voice(0).period, 4588);
    Ticks(song, 4);
    // Five sliding ticks of 20 take 4608 to 4508, which leaves 28 to go.
    EXPECT_EQ(Voice(0).period, 4508);
    // Row 2 (empty, no effect): the slide stops; a held 3 row goes on and stops exactly.
    m.patterns[0].at(2, 0, 1) = Fx(0x3, 0x00);
    MusicStopSong(song);
    MusicSong* again = Play(m);
    Ticks(again, 6 * 3);
    EXPECT_EQ(Voice(0).period, 4608 - 128);
}

TEST_F(ReplayTest, KeyOffWithoutEnvelopeSilencesAtOnce) {
    xm::Module m = BasicModule(1);
    m.patterns[0].at(0, 0, 1) = Note(49, 1);
    // 97 is key off. This instrument has no volume envelope to fade along, so the voice goes
    // silent on the same tick.
    m.patterns[0].at(1, 0, 1) = Note(97, 0);
    m.patterns[0].at(2, 0, 1) = Note(49, 0); // a note without instrument: stays released
    MusicSong* song = Play(m);
    Ticks(song, 6);
    EXPECT_EQ(Mixer(0).volume, 127);
    SongTick(song);
    EXPECT_EQ(Voice(0).released, 1);
    EXPECT_EQ(Mixer(0).volume, 0);
    Ticks(song, 6);
    EXPECT_EQ(Voice(0).released, 1);
    EXPECT_EQ(Mixer(0).volume, 0);
}

TEST_F(ReplayTest, KeyOffWithEnvelopeLeavesSustainAndFadesOut) {
    xm::Module m = BasicModule(1);
    // Sustain is on at point 1, tick 2, value 48. The envelope waits there until the key off.
    m.instruments[0].volumeEnvelope = {{{0, 64}, {2, 48}, {12, 8}}, 1, 0, 0, 1 | 2};
    m.instruments[0].fadeout = 1000;
    m.patterns[0].at(0, 0, 1) = Note(49, 1);
    m.patterns[0].at(2, 0, 1) = Fx(20, 0); // Kxx
    MusicSong* song = Play(m);
    Ticks(song, 12);
    EXPECT_EQ(Voice(0).volumeEnvelope.output, 48);
    EXPECT_EQ(Voice(0).fadeoutVolume, 65536);
    SongTick(song);
    EXPECT_EQ(Voice(0).released, 1);
    // The loader doubles the file's fadeout, so 1000 becomes 2000 per tick, and the first step
    // falls on the release tick itself.
    EXPECT_EQ(Voice(0).fadeoutVolume, 65536 - 2000);
    // The envelope still gives 48 on the release tick, so its fall can only be seen one tick
    // later.
    SongTick(song);
    EXPECT_LT(Voice(0).volumeEnvelope.output, 48);
}

TEST_F(ReplayTest, MultiRetriggerCountsTicksOfTheWholeRow) {
    for (bool delay : {false, true}) {
        xm::Module m = BasicModule(2);
        // Effect 27 with 0x13 retriggers at intervals of 3 ticks and lowers the volume by 1 each
        // time.
        m.patterns[0].at(0, 0, 2) = Note(49, 1, 0, 27, 0x13);
        if (delay)
            m.patterns[0].at(0, 1, 2) = Fx(0xE, 0xE1);
        MusicSong* song = Play(m);
        std::vector<int> retriggers;
        // Kept out of the loop below because the note itself sets START_SAMPLE on this tick.
        SongTick(song);
        const int ticks = delay ? 12 : 6;
        for (int t = 1; t < ticks; ++t) {
            SongTick(song);
            if (Voice(0).flags & START_SAMPLE)
                retriggers.push_back(t);
        }
        // The delayed row lasts 12 ticks and its count runs on through the repeat. Starting again
        // from 0 would give 3 and 9 without 6. Three retriggers leave 61 of 64, one leaves 63.
        EXPECT_EQ(retriggers, delay ? (std::vector<int>{3, 6, 9}) : (std::vector<int>{3}));
        EXPECT_EQ(Voice(0).volume, delay ? 61 : 63);
        MusicStopSong(song);
    }
}

TEST_F(ReplayTest, NoteCutNoteDelayAndSampleOffset) {
    xm::Module m = BasicModule(3);
    m.patterns[0].at(0, 0, 3) = Note(49, 1, 0, 0xE, 0xC2);
    m.patterns[0].at(0, 1, 3) = Note(49, 1, 0, 0xE, 0xD3);
    m.patterns[0].at(0, 2, 3) = Note(49, 1, 0, 0x9, 0x02);
    m.patterns[0].at(1, 2, 3) = Note(49, 1, 0, 0x9, 0x10); // 4096: past the 1000 values
    MusicSong* song = Play(m);
    SongTick(song);
    EXPECT_EQ(Voice(0).volume, 64);
    EXPECT_FALSE(Voice(1).flags & START_SAMPLE);
    // Parameter 2 is 2 x 256 = 512 samples into the sound.
    EXPECT_EQ(Mixer(2).position, 512u);
    // Ticks 1 and 2: the cut at tick 2 has happened, while the note delayed to tick 3 has no
    // sample yet.
    Ticks(song, 2);
    EXPECT_EQ(Voice(0).volume, 0);
    EXPECT_EQ(Mixer(1).sample, nullptr);
    SongTick(song);
    EXPECT_TRUE(Voice(1).flags & START_SAMPLE);
    EXPECT_NE(Mixer(1).sample, nullptr);
    // Ticks 4 and 5, then the first tick of row 1, whose offset lies past the sample's end and
    // stops the voice.
    Ticks(song, 3);
    EXPECT_TRUE(Voice(2).flags & STOP_SAMPLE);
    EXPECT_EQ(Mixer(2).sample, nullptr);
}

TEST_F(ReplayTest, VibratoUsesTheTrackerSine) {
    EXPECT_EQ(VibratoSineValue(0), 0);
    EXPECT_EQ(VibratoSineValue(16), 255);
    // The function gives a size without a sign; the direction comes from the position's sign in
    // the caller.
    EXPECT_EQ(VibratoSineValue(-16), 255);
    EXPECT_EQ(VibratoSineValue(8), 180);
    xm::Module m = BasicModule(1);
    m.patterns[0].at(0, 0, 1) = Note(49, 1, 0, 0x4, 0x48); // speed 4, depth 8
    MusicSong* song = Play(m);
    SongTick(song);
    EXPECT_EQ(Voice(0).periodOffset, 0);
    SongTick(song); // position 0: value 0; then advance to 4
    SongTick(song); // position 4: value 97
    // (97 x 8) >> 5 is 24, already a multiple of 4, so the offset is -24.
    EXPECT_EQ(Voice(0).periodOffset, -(((97 * 8) >> 5) & ~3));
    SongTick(song); // position 8: 180
    // (180 x 8) >> 5 is 45, and clearing the low two bits gives 44. The bits go before the sign:
    // clearing them on -45 would give -48.
    EXPECT_EQ(Voice(0).periodOffset, -(((180 * 8) >> 5) & ~3));
}

TEST_F(ReplayTest, NotesAboveNinetySixPlayAsNoNote) {
    xm::Module m = BasicModule(1);
    m.patterns[0].at(0, 0, 1) = Note(49, 1);
    m.patterns[0].at(1, 0, 1) = Note(120, 0);
    MusicSong* song = Play(m);
    // The seventh tick is the first of row 1, where a playable note would have changed the period
    // and the stored note.
    Ticks(song, 7);
    EXPECT_FALSE(Voice(0).flags & START_SAMPLE);
    EXPECT_EQ(Voice(0).period, 4608);
    EXPECT_EQ(song->channels[0].note, 48);
}

TEST_F(ReplayTest, ChannelsGetTheirVoiceFromTheFirstRow) {
    MusicSong* song = Play(BasicModule(3));
    SongTick(song);
    int active = 0;
    // The list is a ring through its own head, so a walk ends on meeting the head again, not on
    // null.
    for (MusicListLink* l = song->activeVoices.next; l != &song->activeVoices; l = l->next)
        ++active;
    EXPECT_EQ(active, 3);
    EXPECT_EQ(Mixer(2).ownerSong, song);
    EXPECT_TRUE(MusicStopSong(song));
    EXPECT_EQ(Mixer(2).ownerSong, nullptr);
    EXPECT_EQ(song->channels, nullptr);
    int free = 0;
    for (MusicListLink* l = MusicState().freeList.next; l != &MusicState().freeList; l = l->next)
        ++free;
    // All 256 voices are back in the free list, so stopping the song leaked none of its three.
    EXPECT_EQ(free, 256);
}

} // namespace
