// The S3M loader: header facts and flags, orders, cells and commands, samples of every kind,
// AdLib instruments and broken files.
#include "format_test_helpers.h"
#include "s3m_writer.h"

using formats_test::CellAt;
using formats_test::ExpectFailure;

namespace {

s3mw::Module OnePattern() {
    s3mw::Module m;
    m.addPattern();
    s3mw::Sample s;
    s.values.assign(32, 20);
    m.samples.push_back(s);
    return m;
}

LoadedModule Load(const std::vector<uint8_t>& bytes) {
    return LoadS3mModule(bytes.data(), bytes.size());
}

TEST(S3mLoader, HeaderFactsFlagsAndChannels) {
    // Fast slides can come from flag 0x40 or from the version alone, so the third case leaves the
    // flags at 0.
    struct Case {
        uint16_t flags, version;
        bool fast, amiga;
    } cases[] = {{0x00, 0x1320, false, false},
                 {0x40, 0x1320, true, false},
                 {0x00, 0x1300, true, false}, // Scream Tracker 3.00 always slid fast
                 {0x10, 0x1320, false, true}};
    for (const Case& c : cases) {
        s3mw::Module m = OnePattern();
        m.flags = c.flags;
        m.version = c.version;
        m.title = "header facts";
        m.speed = 4;
        m.tempo = 150;
        m.globalVolume = 48;
        m.channels = 5;
        // The pattern from OnePattern was added before channels became 5, so it is dropped and
        // added again at the new width.
        m.patterns.clear();
        m.addPattern();
        // The top bit mutes: 0x81 is a muted channel with setting 1. Of the rest, 0 to 7 are left
        // channels and 8 to 15 right ones.
        m.channelSettings = {0, 8, 0x81, 9, 2}; // the third muted
        const auto bytes = s3mw::Write(m);
        EXPECT_EQ(DetectModuleFormat(bytes.data(), bytes.size()), ModuleFormat::S3m);
        LoadedModule loaded = Load(bytes);
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        const MusicFormatInfo& info = *loaded.info;
        EXPECT_EQ(info.fastVolumeSlides, c.fast) << c.flags << " " << c.version;
        EXPECT_EQ(info.amigaLimits, c.amiga);
        EXPECT_STREQ(loaded.song->title, "header facts");
        // The name comes from the version's digits: 0x1320 is 3.20.
        EXPECT_EQ(info.tracker,
                  c.version == 0x1300 ? "Scream Tracker 3.00" : "Scream Tracker 3.20");
        EXPECT_EQ(loaded.song->defaultSpeed, 4);
        EXPECT_EQ(loaded.song->defaultBpm, 150);
        EXPECT_EQ(loaded.song->initialGlobalVolume, 48);
        EXPECT_EQ(loaded.song->channelCount, 5);
        EXPECT_EQ(loaded.song->flags & 1, 0);
        // A muted channel still counts among the five and keeps its place.
        EXPECT_EQ(info.channelMuted, (std::vector<bool>{false, false, true, false, false}));
        // The default positions are 3 and 12 on a scale of 0 to 15, times 17: 51 and 204.
        EXPECT_EQ(info.channelPanning[0], 51);  // left
        EXPECT_EQ(info.channelPanning[1], 204); // right
    }
}

TEST(S3mLoader, PanTableMonoAndOrders) {
    s3mw::Module m = OnePattern();
    // With the pattern from OnePattern this makes three, as the orders below use patterns 0 to 2.
    m.addPattern();
    m.addPattern();
    m.panTable = {0x20, 0x2F, 0x07, 0x28}; // bit 5 gives the value; the third keeps its default
    m.masterVolume = 0x30;                 // mono
    // 254 is a marker that is skipped and 255 ends the song, so the final 1 is not played.
    m.orders = {0, 254, 2, 1, 255, 1};
    m.at(1, 0, 0).command = s3mw::Command('B');
    m.at(1, 0, 0).info = 3; // the order holding pattern 1, after the marker is dropped: 2
    LoadedModule loaded = Load(s3mw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_FALSE(loaded.info->stereo);
    // 0x20 gives 0, 0x2F the full 256 and 0x28 gives 8 * 17 = 136. In 0x07 bit 5 is clear, so its
    // 7 is ignored and the middle, 128, stands.
    EXPECT_EQ(loaded.info->channelPanning, (std::vector<int16_t>{0, 256, 128, 136}));
    ASSERT_EQ(loaded.song->songLength, 3);
    EXPECT_EQ(loaded.song->orders[0], 0);
    EXPECT_EQ(loaded.song->orders[1], 2);
    EXPECT_EQ(loaded.song->orders[2], 1);
    EXPECT_EQ(CellAt(loaded.song, 1, 0, 0).effect, 0x0B);
    // Jump targets have to move along with the orders. Left at 3, this one would point past the
    // end of a song of three orders.
    EXPECT_EQ(CellAt(loaded.song, 1, 0, 0).parameter, 2);
}

// Commands with an equal in the XM numbering are translated to it. The others keep their letter
// through FormatEffect, so that their parameter is not read with another meaning.
TEST(S3mLoader, CellsAndCommandsInTheEnginesNumbering) {
    s3mw::Module m = OnePattern();
    // Effect 0x0F means speed below 0x20 and tempo from there on. So A30, a speed of 48, and T10,
    // a value below 0x20, cannot use it and keep their own numbers. J00 does so as well, since
    // effect 0 with parameter 0 is an empty cell.
    struct Case {
        // Note, instrument, volume, command, info. Note 255 and volume 255 mean that the field is
        // empty, note 254 cuts, and commands count from A = 1.
        s3mw::Cell cell;
        // The volume field holds 0x10 + volume, which leaves 0 free for none: 64 becomes 0x50, and
        // 70 is first lowered to 64. For D, an F in one nibble marks a fine slide by the other: 3F
        // becomes EA3 and F2 becomes EB2. 23 has neither a 0 nor an F, so it keeps its letter. S84
        // spreads 4 over a byte as 4 * 17 = 0x44, and X40 is doubled to 0x80.
        MusicCell want;
    } cases[] = {
        {{s3mw::Note(4, 0), 1, 255, 0, 0}, {49, 1, 0, 0, 0}},   // C-4 plays at C2Spd
        {{s3mw::Note(0, 0), 0, 64, 0, 0}, {1, 0, 0x50, 0, 0}},  // C-0 and volume 64
        {{s3mw::Note(7, 11), 0, 0, 0, 0}, {96, 0, 0x10, 0, 0}}, // B-7 and volume 0
        {{254, 0, 70, 0, 0}, {MUSIC_NOTE_CUT, 0, 0x50, 0, 0}},  // ^^ and a volume above 64
        {{255, 5, 255, 0, 0}, {0, 0, 0, 0, 0}},                 // instrument past the count
        {{255, 0, 255, 1, 0x06}, {0, 0, 0, 0x0F, 0x06}},        // A06: speed
        {{255, 0, 255, 1, 0x30}, {0, 0, 0, FormatEffect('A'), 0x30}},
        {{255, 0, 255, 2, 0x00}, {0, 0, 0, 0x0B, 0x00}}, // B: jump
        {{255, 0, 255, 3, 0x12}, {0, 0, 0, 0x0D, 0x12}}, // C: break, decimal digits
        {{255, 0, 255, 4, 0x04}, {0, 0, 0, 0x0A, 0x04}}, // D: slides
        {{255, 0, 255, 4, 0x30}, {0, 0, 0, 0x0A, 0x30}},
        {{255, 0, 255, 4, 0x00}, {0, 0, 0, 0x0A, 0x00}},
        {{255, 0, 255, 4, 0x3F}, {0, 0, 0, 0x0E, 0xA3}}, // fine up
        {{255, 0, 255, 4, 0xF2}, {0, 0, 0, 0x0E, 0xB2}}, // fine down
        {{255, 0, 255, 4, 0x23}, {0, 0, 0, FormatEffect('D'), 0x23}},
        {{255, 0, 255, 5, 0x20}, {0, 0, 0, 0x02, 0x20}}, // E: down
        {{255, 0, 255, 5, 0xF3}, {0, 0, 0, 0x0E, 0x23}}, // fine
        {{255, 0, 255, 5, 0xE3}, {0, 0, 0, 0x21, 0x23}}, // extra fine
        {{255, 0, 255, 6, 0x20}, {0, 0, 0, 0x01, 0x20}}, // F: up
        {{255, 0, 255, 6, 0xF3}, {0, 0, 0, 0x0E, 0x13}},
        {{255, 0, 255, 6, 0xE3}, {0, 0, 0, 0x21, 0x13}},
        {{255, 0, 255, 7, 0x11}, {0, 0, 0, 0x03, 0x11}}, // G: tone portamento
        {{255, 0, 255, 8, 0x48}, {0, 0, 0, 0x04, 0x48}}, // H: vibrato
        {{255, 0, 255, 9, 0x23}, {0, 0, 0, FormatEffect('I'), 0x23}},
        {{255, 0, 255, 10, 0x37}, {0, 0, 0, 0x00, 0x37}}, // J: arpeggio
        {{255, 0, 255, 10, 0x00}, {0, 0, 0, FormatEffect('J'), 0x00}},
        {{255, 0, 255, 11, 0x02}, {0, 0, 0, 0x06, 0x02}}, // K
        {{255, 0, 255, 11, 0x2F}, {0, 0, 0, FormatEffect('K'), 0x2F}},
        {{255, 0, 255, 12, 0x20}, {0, 0, 0, 0x05, 0x20}},              // L
        {{255, 0, 255, 15, 0x80}, {0, 0, 0, 0x09, 0x80}},              // O: offset
        {{255, 0, 255, 17, 0x43}, {0, 0, 0, 0x1B, 0x43}},              // Q: retrigger
        {{255, 0, 255, 18, 0x44}, {0, 0, 0, 0x07, 0x44}},              // R: tremolo
        {{255, 0, 255, 19, 0xB2}, {0, 0, 0, 0x0E, 0x62}},              // SB: pattern loop
        {{255, 0, 255, 19, 0x84}, {0, 0, 0, 0x08, 0x44}},              // S8: panning
        {{255, 0, 255, 19, 0xC3}, {0, 0, 0, 0x0E, 0xC3}},              // SC: note cut
        {{255, 0, 255, 19, 0x21}, {0, 0, 0, FormatEffect('S'), 0x21}}, // S2: finetune
        {{255, 0, 255, 20, 0x80}, {0, 0, 0, 0x0F, 0x80}},              // T: tempo
        {{255, 0, 255, 20, 0x10}, {0, 0, 0, FormatEffect('T'), 0x10}},
        {{255, 0, 255, 22, 0x20}, {0, 0, 0, 0x10, 0x20}},              // V: global volume
        {{255, 0, 255, 24, 0x40}, {0, 0, 0, 0x08, 0x80}},              // X: panning 0..0x80
        {{255, 0, 255, 24, 0xA4}, {0, 0, 0, FormatEffect('X'), 0xA4}}, // surround
        {{255, 0, 255, 27, 0x10}, {0, 0, 0, 0, 0}},                    // no such command
    };
    // Each case takes one row of channel 3, and a pattern has 64 rows.
    static_assert(std::size(cases) <= 64);
    for (size_t k = 0; k < std::size(cases); ++k)
        m.at(0, int(k), 3) = cases[k].cell;
    LoadedModule loaded = Load(s3mw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const MusicCell& cell = CellAt(loaded.song, 0, int(k), 3);
        EXPECT_EQ(cell.note, cases[k].want.note);
        // OnePattern has one sample, so instrument 5 in the fifth case comes back as 0.
        EXPECT_EQ(cell.instrument, cases[k].want.instrument);
        EXPECT_EQ(cell.volume, cases[k].want.volume);
        EXPECT_EQ(int(cell.effect), int(cases[k].want.effect));
        EXPECT_EQ(int(cell.parameter), int(cases[k].want.parameter));
    }
}

TEST(S3mLoader, SamplesOfEveryKind) {
    std::vector<int16_t> ramp8(50), ramp16(50), right16(50);
    for (int k = 0; k < 50; ++k) {
        ramp8[size_t(k)] = int16_t(k * 5 - 128);
        // Spans -32768 to 30932, so nearly the whole 16-bit range is used without overflow.
        ramp16[size_t(k)] = int16_t(k * 1300 - 32768);
        right16[size_t(k)] = int16_t(-k * 600);
    }
    // Format 1 stores signed values and 2 unsigned ones. The same expectations hold for both, so a
    // missed conversion shows as a shift by half the range.
    for (uint16_t format : {1, 2}) {
        SCOPED_TRACE(format);
        s3mw::Module m = OnePattern();
        m.sampleFormat = format;
        m.samples.clear();
        s3mw::Sample eight;
        eight.name = "eight";
        eight.values = ramp8;
        eight.loop = true;
        eight.loopStart = 10;
        // The end is exclusive: 40 - 10 gives the loop length of 30 checked below.
        eight.loopEnd = 40;
        eight.volume = 40;
        eight.c2spd = 16726; // an octave up
        s3mw::Sample sixteen;
        sixteen.values = ramp16;
        sixteen.sixteenBit = true;
        sixteen.c2spd = 8363 * 3 / 2;
        // Copied before right is set, so the mono sample stays mono and both share the same left
        // data and rate.
        s3mw::Sample stereo = sixteen;
        stereo.right = right16;
        s3mw::Sample adlib;
        // Type 2 marks an AdLib instrument, which has no sample data.
        adlib.type = 2;
        adlib.name = "organ";
        m.samples = {eight, sixteen, stereo, adlib};
        LoadedModule loaded = Load(s3mw::Write(m));
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        ASSERT_EQ(loaded.song->instrumentCount, 4);
        const MusicSample* a = loaded.song->instruments[0].samples[0];
        EXPECT_EQ(a->length, 50u);
        EXPECT_EQ(a->data[0], -128 * 256);
        EXPECT_EQ(a->data[49], (49 * 5 - 128) * 256);
        EXPECT_EQ(a->loopType, MUSIC_LOOP_FORWARD);
        EXPECT_EQ(a->loopStart, 10u);
        EXPECT_EQ(a->loopLength, 30u);
        EXPECT_EQ(a->volume, 40);
        // 16726 is twice 8363, the rate at which the middle note plays untransposed, so the whole
        // difference goes into 12 semitones.
        EXPECT_EQ(a->relativeNote, 12);
        EXPECT_EQ(a->finetune, 0);
        EXPECT_EQ(loaded.info->samples[0].middleRate, 16726u);
        const MusicSample* b = loaded.song->instruments[1].samples[0];
        EXPECT_EQ(b->data[0], -32768);
        EXPECT_EQ(b->data[49], 49 * 1300 - 32768);
        EXPECT_EQ(b->relativeNote, 7); // a fifth up: 7.02 semitones
        // 12544 / 8363 is 7.019 semitones. The 0.019 left over, in 128ths of a semitone, is about
        // 2.4, so 2.
        EXPECT_EQ(b->finetune, 2);
        EXPECT_EQ(b->loopType, MUSIC_LOOP_NONE);
        const MusicFormatSample& c = loaded.info->samples[2];
        EXPECT_TRUE(c.stereo);
        EXPECT_EQ(c.left, ramp16);
        EXPECT_EQ(c.right, right16);
        // The engine's sample is the mean of both sides, here (-19768 - 6000) / 2 = -12884. The
        // separate sides stay in left and right.
        EXPECT_EQ(c.sample.data[10], (ramp16[10] + right16[10]) / 2);
        EXPECT_EQ(loaded.info->adlibInstruments, 1);
        EXPECT_TRUE(loaded.info->samples[3].adlib);
        // The AdLib instrument stays as a silent slot, so the numbers in the cells still point to
        // the right instruments.
        EXPECT_EQ(loaded.song->instruments[3].samples[0]->length, 0u);
        EXPECT_STREQ(loaded.song->instruments[3].name, "organ");
        EXPECT_TRUE(loaded.info->warnings.empty());
    }
}

TEST(S3mLoader, ShortSampleDataAndPackedSamplesAreKeptSilentWithAWarning) {
    s3mw::Module m = OnePattern();
    m.samples[0].values.assign(100, 7);
    // The copy is made before pack is set, so only the first sample is packed.
    m.samples.push_back(m.samples[0]);
    m.samples[0].pack = 1;
    auto bytes = s3mw::Write(m);
    // Takes 60 of the second sample's 100 bytes, which leaves the 40 checked below. The packed one
    // is silent whatever data it has.
    bytes.resize(bytes.size() - 60);
    LoadedModule loaded = Load(bytes);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->length, 0u);
    EXPECT_EQ(loaded.song->instruments[1].samples[0]->length, 40u);
    // One warning for each sample. Neither stops the module from loading.
    EXPECT_EQ(loaded.info->warnings.size(), 2u);
}

TEST(S3mLoader, BrokenFilesSayWhatWasFound) {
    {
        auto bytes = s3mw::Write(OnePattern());
        bytes.resize(60);
        ExpectFailure(Load(bytes), ModuleLoadStatus::Truncated,
                      "an S3M header of 60 bytes, shorter than the 96 it needs");
    }
    {
        s3mw::Module m = OnePattern();
        // The header claims 4000 orders while the file has only its real few, so the tables cannot
        // fit.
        m.orderCountOverride = 4000;
        ExpectFailure(Load(s3mw::Write(m)), ModuleLoadStatus::Truncated,
                      "an S3M header whose order and pointer tables (4000 orders, 1 "
                      "instruments, 1 patterns) run past the end of the file");
    }
    {
        s3mw::Module m = OnePattern();
        for (int p = 0; p < 7; ++p)
            m.addPattern();
        // -1 keeps the writer's own pointer, so only the eighth pattern is broken. Pointers count
        // in units of 16 bytes, which puts 0x7000 at byte 458752.
        m.patternPointerOverrides = {-1, -1, -1, -1, -1, -1, -1, 0x7000};
        ExpectFailure(Load(s3mw::Write(m)), ModuleLoadStatus::Truncated,
                      "an S3M header whose pattern 7 points past the end of the file");
    }
    {
        s3mw::Module m = OnePattern();
        m.samples.push_back(m.samples[0]);
        // The message counts instruments from 1, as cells do, but patterns from 0. This second
        // entry is therefore "instrument 2".
        m.instrumentPointerOverrides = {-1, 0xFFFF};
        ExpectFailure(Load(s3mw::Write(m)), ModuleLoadStatus::Truncated,
                      "an S3M header whose instrument 2 points past the end of the file");
    }
    {
        s3mw::Module m = OnePattern();
        // Only 1 and 2 are known formats. Guessing would risk wrong sound in every sample, so the
        // whole file is refused.
        m.sampleFormat = 3;
        ExpectFailure(Load(s3mw::Write(m)), ModuleLoadStatus::Corrupt,
                      "an S3M header whose sample format is 3");
    }
    // Longer than the 96-byte header, so the missing signature is reported and not the size.
    ExpectFailure(Load(std::vector<uint8_t>(200, 0)), ModuleLoadStatus::Format,
                  "not an S3M module");
}

TEST(S3mLoader, EveryCutAndChangedByteIsHandled) {
    s3mw::Module m = OnePattern();
    // A note, instrument, volume and command together, so that cuts and changes can fall in each
    // part of a stored cell.
    m.at(0, 0, 0) = {s3mw::Note(4, 0), 1, 30, s3mw::Command('D'), 0x04};
    m.samples[0].loop = true;
    // Ends inside the 32 values, so the unchanged file has a valid loop and the changed bytes can
    // break it.
    m.samples[0].loopEnd = 20;
    formats_test::ExpectEveryCutHandled(s3mw::Write(m), LoadS3mModule);
}

} // namespace
