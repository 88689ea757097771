// The S3M and IT commands that XM's engine has no twin of, stepped tick by tick: a table of
// one-channel songs per format, each with the value it moves read after every tick.
#include "it_writer.h"
#include "s3m_writer.h"
#include "tests/music/music_test_helpers.h"

#include "intro/music/loaders/module_formats.h"

#include <functional>

namespace {

using musictest::PlayerTest;

// S3mOther: an S3M another tracker saved, whose commands keep memories of their own.
enum class Format { S3m, S3mOther, It, ItOldEffects, ItCompatibleGxx, ItAmiga };

// One row of channel 0: a note (with instrument 1) or none, a volume or none, a command.
struct Row {
    // Without a note the row carries no instrument number either.
    bool note;
    // For IT this is the raw volume column, so it can also hold the pans, slides and vibrato that
    // start above 64, such as 130 or 211.
    int volume; // -1 none
    // An upper-case letter, or 0 for no command.
    char letter;
    uint8_t parameter;
};

using Reader = std::function<int32_t(const MusicSong*)>;

// The sum shows a change whichever of the two fields a command moves. Like the other readers that
// look at a voice or channel, this one takes number 0, where Write() puts its rows.
int32_t Volume(const MusicSong*) {
    return MusicState().channelVoices[0].volume + MusicState().channelVoices[0].volumeOffset;
}
int32_t Pan(const MusicSong*) {
    return MusicState().channelVoices[0].panning;
}
int32_t PeriodOffset(const MusicSong*) {
    return MusicState().channelVoices[0].periodOffset;
}
// The distance from the note's own period: 0 at the note, positive when the pitch has gone down.
// E04 adds 16 a tick.
int32_t PeriodFromNote(const MusicSong* song) {
    return MusicState().channelVoices[0].period - song->channels[0].notePeriod;
}
int32_t Fadeout(const MusicSong*) {
    return MusicState().channelVoices[0].fadeoutVolume;
}
int32_t PortaSpeed(const MusicSong* song) {
    return song->channels[0].portaSpeed;
}
int32_t Bpm(const MusicSong* song) {
    return song->bpm;
}
int32_t Speed(const MusicSong* song) {
    return song->speed;
}
int32_t SongRow(const MusicSong* song) {
    return song->row;
}
int32_t ChannelVolume(const MusicSong* song) {
    return song->channels[0].kept.channelVolume;
}
int32_t GlobalVolume(const MusicSong* song) {
    return song->kept.globalVolume;
}

// Eight values low, eight high, so a cycle is 16 long. A length of 64 holds four whole cycles and
// loops without a break, and 90 stays within 8 bits.
std::vector<int16_t> Square(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = int16_t((k / 8) % 2 ? 90 : -90);
    return v;
}

// Speed 4, one channel used (of two), a looped square sample, IT in instrument mode with the
// linear table.
std::vector<uint8_t> Write(Format format, const std::vector<Row>& rows, int patternRows = 64) {
    if (format == Format::S3m || format == Format::S3mOther) {
        s3mw::Module m;
        // The version in the header is the one difference between the two S3M formats.
        if (format == Format::S3mOther)
            m.version = 0x3212;
        // Comes before addPattern(), so that the cells are laid out for the right number of
        // channels.
        m.channels = 2;
        m.speed = 4;
        m.addPattern();
        s3mw::Sample s;
        s.values = Square(64);
        s.loop = true;
        s.loopEnd = 64;
        m.samples.push_back(s);
        for (size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            // S3M marks an empty note and an empty volume with 255, where the IT cell uses -1.
            m.at(0, int(r),
                 0) = {row.note ? s3mw::Note(4, 0) : uint8_t(255), uint8_t(row.note ? 1 : 0),
                       uint8_t(row.volume >= 0 ? row.volume : 255),
                       uint8_t(row.letter ? s3mw::Command(row.letter) : 0), row.parameter};
        }
        return s3mw::Write(m);
    }
    itw::Module m;
    m.channels = 2;
    m.speed = 4;
    // The three variants change one header flag each: 0x10 is old effects, 0x20 compatible Gxx,
    // and clearing 0x08 gives Amiga periods instead of linear ones.
    if (format == Format::ItOldEffects)
        m.flags |= 0x10;
    if (format == Format::ItCompatibleGxx)
        m.flags |= 0x20;
    if (format == Format::ItAmiga)
        m.flags &= uint16_t(~0x08);
    // The pattern is played twice, so that a break out of the first pass has an order to land in.
    m.orders = {0, 0, 255};
    // There must be at least as many pattern rows as `rows`, as at() does not check its index.
    m.addPattern(patternRows);
    m.addLoopedInstrument(Square(64));
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        // Note 60 with instrument 1, which maps the note to itself on sample 1.
        m.at(0, int(r), 0) = {row.note ? 60 : -1, row.note ? 1 : 0, row.volume,
                              uint8_t(row.letter ? itw::Command(row.letter) : 0), row.parameter};
    }
    return itw::Write(m);
}

class KeptEffectsTest : public PlayerTest {
protected:
    // Loads the bytes under a name with the format's extension and starts the song. A failed load
    // is recorded here and comes back as null, so callers assert on the result before they tick
    // it.
    MusicSong* PlayBytes(const std::vector<uint8_t>& bytes, Format format) {
        MusicSong* song = Load(
            bytes, format == Format::S3m || format == Format::S3mOther ? "kept.s3m" : "kept.it");
        EXPECT_NE(song, nullptr);
        // EXPECT does not leave the function, hence the test before a null song could be played.
        if (song) {
            EXPECT_TRUE(MusicPlaySong(song));
        }
        return song;
    }
};

struct Case {
    const char* what;
    Format format;
    std::vector<Row> rows;
    Reader read;
    // The length sets how many ticks are run. At speed 4 the entries 0..3 belong to row 0 and 4..7
    // to row 1, unless a command changes the timing.
    std::vector<int32_t> ticks; // the value after each tick from the first
};

// One loop runs the whole table. Each case writes, loads and starts a song of its own, so that no
// command memory is left over from the case before.
TEST_F(KeptEffectsTest, EachCommandMovesItsValueTickByTick) {
    // To read a case, take DF2 then D00 from a volume of 32: the fine slide acts on a row's first
    // tick, so row 0 reads 30 four times, and the repeat gives 28 four times. A plain slide skips
    // the first tick: S3M's D32 gives 32, 30, 28, 26. Pans run from 0 to 255 with 128 in the
    // middle, so P02 moves by 2 * 4 = 8 a tick. A linear semitone is 64 period units, hence the 3
    // * 64 of J37.
    const Case cases[] = {
        // Volume slides with both halves set.
        {"S3M D32 slides down by 2",
         Format::S3m,
         {{true, 32, 'D', 0x32}},
         Volume,
         {32, 30, 28, 26}},
        {"IT D32 does nothing", Format::It, {{true, 32, 'D', 0x32}}, Volume, {32, 32, 32, 32}},
        {"IT D00 repeats a fine slide",
         Format::It,
         {{true, 32, 'D', 0xF2}, {false, -1, 'D', 0x00}},
         Volume,
         {30, 30, 30, 30, 28, 28, 28, 28}},
        {"IT DF0 slides up by 15", Format::It, {{true, 10, 'D', 0xF0}}, Volume, {10, 25, 40, 55}},
        {"IT D0F slides down by 15", Format::It, {{true, 60, 'D', 0x0F}}, Volume, {60, 45, 30, 15}},
        {"S3M K32 slides down by 2 beside the vibrato",
         Format::S3m,
         {{true, 32, 'K', 0x32}},
         Volume,
         {32, 30, 28, 26}},
        {"IT L32 slides nothing", Format::It, {{true, 32, 'L', 0x32}}, Volume, {32, 32, 32, 32}},
        {"IT K00 repeats D's fine slide",
         Format::It,
         {{true, 32, 'D', 0x2F}, {false, -1, 'K', 0x00}},
         Volume,
         {34, 34, 34, 34, 36, 36, 36, 36}},
        // Tremor: IT counts x on and y off, Scream Tracker 3 one more of each; I00 goes on.
        {"IT I21", Format::It, {{true, 40, 'I', 0x21}}, Volume, {40, 40, 0, 40}},
        {"IT I00 goes on counting",
         Format::It,
         {{true, 40, 'I', 0x11}, {false, -1, 'I', 0x00}},
         Volume,
         {40, 0, 40, 0, 40, 0, 40, 0}},
        {"S3M I21", Format::S3m, {{true, 40, 'I', 0x21}}, Volume, {40, 40, 40, 0}},
        // Speed and tempo.
        {"A40 sets speed 64", Format::S3m, {{true, -1, 'A', 0x40}}, Speed, {64, 64}},
        {"A00 is ignored", Format::It, {{true, -1, 'A', 0x00}}, Speed, {4, 4}},
        {"IT T05 slides the tempo down",
         Format::It,
         {{true, -1, 'T', 0x05}},
         Bpm,
         {125, 120, 115, 110}},
        {"IT T00 repeats T15",
         Format::It,
         {{true, -1, 'T', 0x15}, {false, -1, 'T', 0x00}},
         Bpm,
         {125, 130, 135, 140, 140, 145, 150, 155}},
        {"S3M T05 is ignored", Format::S3m, {{true, -1, 'T', 0x05}}, Bpm, {125, 125, 125, 125}},
        // Pans.
        {"S3M XA4 plays centred", Format::S3m, {{true, -1, 'X', 0xA4}}, Pan, {128, 128}},
        {"IT P02 slides right", Format::It, {{true, -1, 'P', 0x02}}, Pan, {128, 136, 144, 152}},
        {"IT P20 slides left", Format::It, {{true, -1, 'P', 0x20}}, Pan, {128, 120, 112, 104}},
        {"IT P2F slides left once", Format::It, {{true, -1, 'P', 0x2F}}, Pan, {120, 120, 120, 120}},
        {"IT X00 is the pan of the next note",
         Format::It,
         {{true, -1, 'X', 0x00}, {true, -1, 0, 0}},
         Pan,
         {0, 0, 0, 0, 0}},
        {"IT S91 plays centred",
         Format::It,
         {{true, -1, 'X', 0x00}, {false, -1, 'S', 0x91}},
         Pan,
         {0, 0, 0, 0, 128}},
        // Channel and global volumes.
        {"IT M20", Format::It, {{true, -1, 'M', 0x20}}, ChannelVolume, {32, 32}},
        {"IT M41 is ignored", Format::It, {{true, -1, 'M', 0x41}}, ChannelVolume, {64, 64}},
        {"IT N02 slides down",
         Format::It,
         {{true, -1, 'N', 0x02}},
         ChannelVolume,
         {64, 62, 60, 58}},
        {"IT NF1 and N00",
         Format::It,
         {{true, -1, 'N', 0xF1}, {false, -1, 'N', 0}},
         ChannelVolume,
         {63, 63, 63, 63, 62}},
        {"IT V40", Format::It, {{true, -1, 'V', 0x40}}, GlobalVolume, {64, 64}},
        {"IT V99 stops at 128", Format::It, {{true, -1, 'V', 0x99}}, GlobalVolume, {128}},
        {"IT W02 slides down",
         Format::It,
         {{true, -1, 'W', 0x02}},
         GlobalVolume,
         {128, 126, 124, 122}},
        {"IT W1F slides up once",
         Format::It,
         {{true, -1, 'V', 0x10}, {false, -1, 'W', 0x1F}},
         GlobalVolume,
         {16, 16, 16, 16, 17, 17}},
        // Rows.
        {"IT S62 lasts two ticks longer",
         Format::It,
         {{true, -1, 'S', 0x62}},
         SongRow,
         {0, 0, 0, 0, 0, 0, 1}},
        // IT's volume column beside a busy effect column (M40 changes nothing) loses nothing.
        {"IT volume-column pan", Format::It, {{true, 130, 'M', 0x40}}, Pan, {8, 8}},
        {"IT volume-column pitch slide down",
         Format::It,
         {{true, 107, 'M', 0x40}},
         PeriodFromNote,
         {0, 32, 64, 96}},
        {"IT volume-column pitch slide up and its memory",
         Format::It,
         {{true, 117, 'M', 0x40}, {false, 115, 'M', 0x40}},
         PeriodFromNote,
         {0, -32, -64, -96, -96, -128}},
        {"IT volume-column portamento speed",
         Format::It,
         {{true, 194, 'M', 0x40}},
         PortaSpeed,
         {1}},
        // IT's E and F share a memory, and G too unless the song asks for compatible Gxx.
        {"IT F00 repeats E04",
         Format::It,
         {{true, -1, 'E', 0x04}, {false, -1, 'F', 0x00}},
         PeriodFromNote,
         {0, 16, 32, 48, 48, 32, 16, 0}},
        {"S3M of another tracker: F00 repeats E04",
         Format::S3mOther,
         {{true, -1, 'E', 0x04}, {false, -1, 'F', 0x00}},
         PeriodFromNote,
         {0, 16, 32, 48, 48, 32, 16, 0}},
        {"IT E04 sets G's speed", Format::It, {{true, -1, 'E', 0x04}}, PortaSpeed, {4}},
        {"IT E04 leaves a compatible G's speed",
         Format::ItCompatibleGxx,
         {{true, -1, 'E', 0x04}},
         PortaSpeed,
         {0}},
        {"IT Amiga F slides past the highest pitch: the note falls silent",
         Format::ItAmiga,
         {{true, -1, 'F', 0xDF}},
         Fadeout,
         {65536, 65536, 0, 0}},
        // IT's vibrato: half XM's depth, rising first, from the row's first tick; with the
        // old-effects flag XM's depth and direction, from the row's second tick.
        {"IT H48", Format::It, {{true, -1, 'H', 0x48}}, PeriodOffset, {0, 12, 22, 29}},
        {"IT volume-column vibrato goes on from H's position",
         Format::It,
         {{true, -1, 'H', 0x40}, {false, 211, 0, 0}},
         PeriodOffset,
         {0, 0, 0, 0, 31, 29}},
        {"IT H48 with old effects",
         Format::ItOldEffects,
         {{true, -1, 'H', 0x48}},
         PeriodOffset,
         {0, 0, -24, -45}},
        // J00 repeats the last arpeggio, stepped from tick 0: note, +x, +y.
        {"IT J00 after J37",
         Format::It,
         {{true, -1, 'J', 0x37}, {false, -1, 'J', 0x00}},
         PeriodOffset,
         {0, 3 * 64, 7 * 64, 0, 0, 3 * 64, 7 * 64, 0}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as they all share the lines below.
        SCOPED_TRACE(c.what);
        MusicSong* song = PlayBytes(Write(c.format, c.rows), c.format);
        // Ends the whole test, so the cases after a song that does not load are not run.
        ASSERT_NE(song, nullptr);
        std::vector<int32_t> seen;
        // Ticks before it reads, so the first entry already includes what the row's first tick
        // did.
        for (size_t k = 0; k < c.ticks.size(); ++k) {
            SongTick(song);
            seen.push_back(c.read(song));
        }
        // Comparing whole lists shows the full course of the value when one tick is off.
        EXPECT_EQ(seen, c.ticks);
        // The readers take their voice from the global music state, so this song has to let go of
        // it before the next one starts.
        MusicStopSong(song);
    }
}

TEST_F(KeptEffectsTest, ChannelVolumeScalesTheNoteAndPanbrelloSwingsAroundThePan) {
    MusicSong* song =
        PlayBytes(Write(Format::It, {{true, -1, 0, 0}, {false, -1, 'M', 0x10}}), Format::It);
    ASSERT_NE(song, nullptr);
    // The first tick starts the note at the full channel volume of 64, which is the reference for
    // the next row.
    Ticks(song, 1);
    const double full = Mixer(0).fineVolume;
    // Ticks 2 to 4 finish row 0 and the fifth is the first of row 1, where M10 sets the channel
    // volume to 16 of 64, a quarter.
    Ticks(song, 4);
    EXPECT_DOUBLE_EQ(Mixer(0).fineVolume, full / 4);
    MusicStopSong(song);

    song = PlayBytes(Write(Format::It, {{true, -1, 'Y', 0xF8},
                                        {false, -1, 'Y', 0},
                                        {false, -1, 'Y', 0},
                                        {false, -1, 'Y', 0},
                                        {false, -1, 'Y', 0},
                                        {false, -1, 0, 0}}),
                     Format::It);
    ASSERT_NE(song, nullptr);
    // Starting from the opposite ends makes the first reading replace both.
    int32_t lowest = 255, highest = 0;
    // Five rows with Y at 4 ticks each make 20. The rows with Y00 go on with the first row's
    // parameter.
    for (int k = 0; k < 20; ++k) {
        SongTick(song);
        lowest = std::min(lowest, Voice(0).panning);
        highest = std::max(highest, Voice(0).panning);
    }
    // The pan has to pass the centre on both sides; a swing to one side would fail one of these.
    EXPECT_GT(highest, 128);
    EXPECT_LT(lowest, 128);
    SongTick(song);
    EXPECT_EQ(Voice(0).panning, 128); // the row without Y
}

TEST_F(KeptEffectsTest, AGlobalVolumeSlideReachesEveryChannelOnItsTick) {
    // Built by hand because Write() fills channel 0 alone, and this test needs a note on a second
    // channel.
    itw::Module m;
    m.channels = 2;
    m.speed = 4;
    m.addPattern(8);
    m.addLoopedInstrument(Square(64));
    // The slide stands on channel 0 while channel 1 holds a plain note. Measuring channel 1 shows
    // that a global change reaches voices whose own row has no command.
    m.at(0, 0, 0) = {60, 1, -1, itw::Command('W'), 0x02};
    m.at(0, 0, 1) = {60, 1, -1, 0, 0};
    MusicSong* song = PlayBytes(itw::Write(m), Format::It);
    ASSERT_NE(song, nullptr);
    // The slide does not act on a row's first tick, so this reading is at the full global volume
    // of 128.
    Ticks(song, 1);
    ASSERT_NE(Voice(1).mixerVoice, nullptr);
    const double full = Voice(1).mixerVoice->fineVolume;
    // The ratio is 124 / 128, the same as the 62 / 64 expected below.
    Ticks(song, 2); // 128 - 2 - 2 of IT's 128 steps
    EXPECT_DOUBLE_EQ(Voice(1).mixerVoice->fineVolume, full * 62 / 64);
}

TEST_F(KeptEffectsTest, FineVibratoSwingsAQuarterOfVibrato) {
    std::vector<int32_t> swings[2];
    // Both letters get the same parameter, 0x4C, so they run at equal speed and depth and can be
    // compared tick by tick.
    const char letters[2] = {'H', 'U'};
    for (int k = 0; k < 2; ++k) {
        MusicSong* song = PlayBytes(Write(Format::It, {{true, -1, letters[k], 0x4C}}), Format::It);
        ASSERT_NE(song, nullptr);
        for (int t = 0; t < 4; ++t) {
            SongTick(song);
            swings[k].push_back(Voice(0).periodOffset);
        }
        MusicStopSong(song);
    }
    bool moved = false;
    for (size_t t = 0; t < 4; ++t) {
        // The offsets are whole numbers, so a quarter of one may be rounded; hence the margin of
        // 1.
        EXPECT_NEAR(swings[1][t], swings[0][t] / 4.0, 1.0) << t;
        moved = moved || swings[1][t] != 0;
    }
    // Guards against an empty success: if neither command moved the pitch, all the comparisons
    // above would hold with zeros.
    EXPECT_TRUE(moved);
}

TEST_F(KeptEffectsTest, ItBreaksReachRowsPastSixtyThree) {
    // The parameter is a plain binary row number: 70 and 120 exist in a pattern of 128 rows, while
    // 200 is past its end and leads to row 0.
    for (const auto& [parameter, row] :
         {std::pair{uint8_t(70), 70}, std::pair{uint8_t(120), 120}, std::pair{uint8_t(200), 0}}) {
        // Converted to int so that the trace shows a number and not a character.
        SCOPED_TRACE(int(parameter));
        MusicSong* song =
            PlayBytes(Write(Format::It, {{true, -1, 'C', parameter}}, 128), Format::It);
        ASSERT_NE(song, nullptr);
        // Four ticks play row 0 and the fifth is the first tick of the row the break leads to, in
        // the second pass over the same pattern.
        Ticks(song, 5);
        EXPECT_EQ(song->orderPosition, 1);
        EXPECT_EQ(song->row, row);
        MusicStopSong(song);
    }
}

// SAx gives Oxx its bits 16..19. Past the sample's end IT plays the note from the start; with
// the old-effects flag from its end: a looped sample from its loop, another not at all. A lone
// Oxx does nothing.
TEST_F(KeptEffectsTest, SampleOffsetsReachPast64KAndPastTheEnd) {
    // All four mixes of old effects and looping are played, because the outcome depends on both:
    // just the two with old effects differ from a start at 0.
    struct Case {
        bool oldEffects, looped;
        int64_t pastTheEnd; // the position the note past the end starts at, -1 stopped
    } cases[] = {{false, false, 0}, {true, false, -1}, {true, true, 0x100}, {false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldEffects << c.looped);
        itw::Module m;
        m.channels = 1;
        m.speed = 4;
        if (c.oldEffects)
            m.flags |= 0x10;
        m.addPattern(8);
        itw::Sample s;
        // 0x18000 values are enough for the offset 0x12000 to fall inside the sample, past 64K,
        // and for 0x22000 to fall outside it.
        s.values = Square(0x18000);
        s.loop = c.looped;
        // Well away from 0, so that a start at the loop can be told from a start at the beginning.
        // It is set without a loop too, where it must have no effect.
        s.loopStart = 0x100;
        s.loopEnd = 0x18000;
        m.samples.push_back(s);
        itw::Instrument ins;
        ins.map(1);
        m.instruments.push_back(ins);
        // Rows 0 and 1 build the offset in two parts: SA1 gives 0x10000 and O20 adds 0x20 * 256 =
        // 0x2000 on the note's row.
        m.at(0, 0, 0) = {-1, 0, -1, itw::Command('S'), 0xA1};
        m.at(0, 1, 0) = {60, 1, -1, itw::Command('O'), 0x20};
        // No note stands beside this offset, so the voice must go on as it was.
        m.at(0, 2, 0) = {-1, 0, -1, itw::Command('O'), 0xFF};
        // Raises the high part to 0x20000, which puts the next note's offset at 0x22000, past the
        // end.
        m.at(0, 3, 0) = {-1, 0, -1, itw::Command('S'), 0xA2};
        m.at(0, 4, 0) = {60, 1, -1, itw::Command('O'), 0x20};
        MusicSong* song = PlayBytes(itw::Write(m), Format::It);
        ASSERT_NE(song, nullptr);
        // At 4 ticks a row, tick 5 is the first of row 1, tick 9 the first of row 2 and tick 17
        // the first of row 4; the three waits stop on these.
        Ticks(song, 5);
        ASSERT_NE(Voice(0).mixerVoice, nullptr);
        EXPECT_EQ(Voice(0).mixerVoice->position, 0x10000u + 0x2000u);
        Ticks(song, 4);
        EXPECT_NE(Voice(0).mixerVoice->sample, nullptr); // the lone O1FF00 left it playing
        Ticks(song, 8);
        // A voice that has stopped keeps its mixer voice but has no sample in it.
        if (c.pastTheEnd < 0) {
            EXPECT_EQ(Voice(0).mixerVoice->sample, nullptr);
        } else {
            ASSERT_NE(Voice(0).mixerVoice->sample, nullptr);
            EXPECT_EQ(Voice(0).mixerVoice->position, uint32_t(c.pastTheEnd));
        }
        MusicStopSong(song);
    }
}

} // namespace
