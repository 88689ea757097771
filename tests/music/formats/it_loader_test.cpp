// The IT loader: header facts and the message, cells with packing memory and the volume column,
// samples plain and compressed, instruments new and old, and broken files.
#include "format_test_helpers.h"
#include "intro/music/loaders/it_sample_compression.h"
#include "it_writer.h"

#include <random>

using formats_test::CellAt;
using formats_test::ExpectFailure;

namespace {

// Smallest module the tests build on: one pattern and one sample of 32 equal values. Tests change
// the returned copy before writing it, and several clear the pattern and add their own.
itw::Module OnePattern() {
    itw::Module m;
    m.addPattern();
    itw::Sample s;
    s.values.assign(32, 20);
    m.samples.push_back(s);
    return m;
}

LoadedModule Load(const std::vector<uint8_t>& bytes) {
    return LoadItModule(bytes.data(), bytes.size());
}

// A random walk that depends only on count, width and seed. The standard fixes the output of
// mt19937, and the plain remainder avoids the library's distributions, whose results differ
// between implementations, so a failing case repeats everywhere.
std::vector<int16_t> Noise(size_t count, bool sixteenBit, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int16_t> values(count);
    int32_t v = 0;
    for (size_t k = 0; k < count; ++k) {
        // Mostly small steps with jumps now and then, so the coder changes width both ways.
        const int32_t range = (k / 97) % 3 == 0 ? 4 : ((k / 97) % 3 == 1 ? 40 : 20000);
        // The remainder lies in 0..2 x range and the subtraction centres it: for range 4 that is
        // 0..8, so steps of -4..4. The sum is kept in 32 bits; at the longest count used here,
        // 33468 values, even steps of 20000 stay within it.
        v += int32_t(random() % uint32_t(2 * range + 1)) - range;
        // Narrowing wraps instead of clamping, so the walk may leave the sample range and come
        // back in at the other end. With 8 bits a sum of 130 becomes -126, one more large jump for
        // the coder.
        values[k] = sixteenBit ? int16_t(v) : int16_t(int8_t(v));
    }
    return values;
}

TEST(ItLoader, HeaderFactsMessageAndChannels) {
    itw::Module m = OnePattern();
    m.title = "header facts";
    // Bits 0x04 (instruments) and 0x08 (linear slides) stay clear, which is what the checks on
    // instrumentMode, linearSlides and bit 0 of the song's flags below rely on.
    m.flags = 0x01 | 0x10 | 0x20; // stereo, old effects, compatible Gxx; Amiga slides
    m.version = 0x0215;
    m.globalVolume = 100;
    m.speed = 3;
    m.tempo = 140;
    m.channels = 6;
    // The pattern is replaced after the channel count is set, so the one that gets written was
    // added with six channels in place.
    m.patterns.clear();
    m.addPattern();
    m.at(0, 2, 4).note = 60; // channel 5 is the highest one used
    // Four entries for the five channels that load: left, right, surround (100), and the centre
    // with the mute bit 0x80. The fifth channel is left to the writer's default.
    m.channelPan = {0, 64, 100, 32 | 0x80};
    m.channelVolume = {64, 32};
    m.message = "first line\nsecond line";
    const auto bytes = itw::Write(m);
    EXPECT_EQ(DetectModuleFormat(bytes.data(), bytes.size()), ModuleFormat::It);
    LoadedModule loaded = Load(bytes);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const MusicFormatInfo& info = *loaded.info;
    EXPECT_STREQ(loaded.song->title, "header facts");
    EXPECT_EQ(info.tracker, "Impulse Tracker 2.15");
    EXPECT_TRUE(info.oldEffects);
    EXPECT_TRUE(info.compatibleGxx);
    EXPECT_FALSE(info.linearSlides);
    EXPECT_FALSE(info.instrumentMode);
    EXPECT_EQ(loaded.song->flags & 1, 0);
    EXPECT_EQ(info.globalVolume, 100);
    // IT counts global volume to 128 and the engine to 64, so 100 x 64 / 128 = 50. The info struct
    // keeps the file's own 100.
    EXPECT_EQ(loaded.song->initialGlobalVolume, 50);
    EXPECT_EQ(loaded.song->defaultSpeed, 3);
    EXPECT_EQ(loaded.song->defaultBpm, 140);
    EXPECT_EQ(info.message, "first line\nsecond line");
    // Five, not the six that were set: the count follows the highest channel with data in a
    // pattern, here index 4.
    EXPECT_EQ(loaded.song->channelCount, 5);
    // Pannings of 0..64 are scaled by 4, so 64 gives 256 and 32 gives 128. Surround has no
    // position and reads -1. The mute bit is taken off before scaling and shows up in channelMuted
    // instead.
    EXPECT_EQ(info.channelPanning, (std::vector<int16_t>{0, 256, -1, 128, 128}));
    EXPECT_EQ(info.channelMuted, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(info.channelVolume[1], 32);
    // IT notes count from 0 and XM's from 1, with IT's 12 as XM's 1, so a note loads as its number
    // less 11: 60 becomes 49.
    EXPECT_EQ(CellAt(loaded.song, 0, 2, 4).note, 49);
}

TEST(ItLoader, CellsWithPackingMemoryVolumeColumnAndCommands) {
    // Both cells list note, instrument, volume, effect and parameter; -1 in the IT cell means the
    // field is absent. A plain volume v loads as 0x10 + v, so 64 gives 0x50. A volume-column
    // command moves to the effect column when that is free, where its value fits exactly;
    // otherwise it takes a coarser volume-column form, as panning 32 becomes 0xC8, or is dropped.
    // Row breaks turn into decimal digits, 23 into 0x23, while 150 has no two-digit form and stays
    // a format effect.
    struct Case {
        itw::Cell cell;
        MusicCell want;
    } cases[] = {
        {{60, 1, -1, 0, 0}, {49, 1, 0, 0, 0}},   // C-5 plays at C5Speed
        {{12, 0, 64, 0, 0}, {1, 0, 0x50, 0, 0}}, // C-1 is XM's lowest
        {{107, 0, 0, 0, 0}, {96, 0, 0x10, 0, 0}},
        {{11, 0, -1, 0, 0}, {0, 0, 0, 0, 0}}, // below XM's range
        {{255, -0, -1, 0, 0}, {MUSIC_NOTE_KEY_OFF, 0, 0, 0, 0}},
        {{254, 0, -1, 0, 0}, {MUSIC_NOTE_CUT, 0, 0, 0, 0}},
        {{246, 0, -1, 0, 0}, {MUSIC_NOTE_FADE, 0, 0, 0, 0}},
        {{-1, 9, -1, 0, 0}, {0, 0, 0, 0, 0}},              // no such sample
        {{-1, 0, 67, 0, 0}, {0, 0, 0x92, 0, 0}},           // fine up 2
        {{-1, 0, 77, 0, 0}, {0, 0, 0x82, 0, 0}},           // fine down 2
        {{-1, 0, 88, 0, 0}, {0, 0, 0x73, 0, 0}},           // slide up 3
        {{-1, 0, 99, 0, 0}, {0, 0, 0x64, 0, 0}},           // slide down 4
        {{-1, 0, 107, 0, 0}, {0, 0, 0, 0x02, 8}},          // pitch down 2 x 4
        {{-1, 0, 117, 0, 0}, {0, 0, 0, 0x01, 8}},          // pitch up
        {{-1, 0, 117, 19, 0xC1}, {0, 0, 0, 0x0E, 0xC1}},   // no room: dropped
        {{-1, 0, 160, 0, 0}, {0, 0, 0, 0x08, 128}},        // panning 32, exact
        {{-1, 0, 160, 8, 0x11}, {0, 0, 0xC8, 0x04, 0x11}}, // in the column
        {{-1, 0, 196, 0, 0}, {0, 0, 0, 0x03, 8}},          // portamento, exact
        {{-1, 0, 196, 8, 0x11}, {0, 0, 0xF1, 0x04, 0x11}},
        {{-1, 0, 205, 0, 0}, {0, 0, 0xB2, 0, 0}},    // vibrato depth
        {{-1, 0, -1, 3, 23}, {0, 0, 0, 0x0D, 0x23}}, // C: binary row to digits
        {{-1, 0, -1, 3, 150}, {0, 0, 0, FormatEffect('C'), 150}},
        {{-1, 0, -1, 22, 0x80}, {0, 0, 0, FormatEffect('V'), 0x80}},
        {{-1, 0, -1, 24, 0xFF}, {0, 0, 0, 0x08, 0xFF}}, // X: full range
        {{-1, 0, -1, 20, 0x05}, {0, 0, 0, FormatEffect('T'), 0x05}},
        {{-1, 0, -1, 13, 0x20}, {0, 0, 0, FormatEffect('M'), 0x20}},
        {{-1, 0, -1, 19, 0x71}, {0, 0, 0, FormatEffect('S'), 0x71}}, // S7: NNA control
        {{-1, 0, -1, 26, 0x50}, {0, 0, 0, FormatEffect('Z'), 0x50}},
    };
    // The same expectations must hold whether or not the writer refers back to a channel's last
    // values, since packing may change the bytes but not the cells.
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse);
        itw::Module m = OnePattern();
        m.reuseValues = reuse;
        // The 28 cases take rows 0 to 55 of one pattern, so a new case needs two more rows there.
        for (size_t k = 0; k < std::size(cases); ++k) {
            // Each case twice, so packing can reuse the channel's last values.
            m.at(0, int(2 * k), 2) = cases[k].cell;
            m.at(0, int(2 * k + 1), 2) = cases[k].cell;
        }
        LoadedModule loaded = Load(itw::Write(m));
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        // Only note 11 falls outside XM's range, and it is written on two rows. A new out-of-range
        // case raises this count by two.
        EXPECT_EQ(loaded.info->notesOutOfRange, 2);
        for (size_t k = 0; k < 2 * std::size(cases); ++k) {
            SCOPED_TRACE(k);
            const MusicCell& cell = CellAt(loaded.song, 0, int(k), 2);
            const MusicCell& want = cases[k / 2].want;
            EXPECT_EQ(cell.note, want.note);
            EXPECT_EQ(cell.instrument, want.instrument);
            EXPECT_EQ(cell.volume, want.volume);
            EXPECT_EQ(int(cell.effect), int(want.effect));
            EXPECT_EQ(int(cell.parameter), int(want.parameter));
        }
    }
}

TEST(ItLoader, PatternRowsAndOrders) {
    itw::Module m = OnePattern();
    m.patterns.clear();
    m.addPattern(200);
    m.addPattern(1);
    m.addPattern(100);
    // 254 is a skip mark and 255 ends the list, so the orders that load are {1, 0} and the final 0
    // is not reached.
    m.orders = {1, 254, 0, 255, 0};
    m.at(2, 4, 1).note = 60;
    m.at(0, 199, 3).note = 72;
    m.at(1, 0, 0).command = itw::Command('B');
    // The jump names position 2 of the file's order list. Dropping the 254 moves that entry to
    // position 1, so the parameter has to be renumbered with the list, as the last check shows.
    m.at(1, 0, 0).parameter = 2;
    LoadedModule loaded = Load(itw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(loaded.song->patterns[0].rows, 200);
    EXPECT_EQ(loaded.song->patterns[1].rows, 1);
    // Rows after the last one with data play empty and get no cells.
    EXPECT_EQ(loaded.song->patterns[2].rows, 100);
    // The only data is on row 4, so rows 0 to 4 are stored and the other 95 exist only in the row
    // count.
    EXPECT_EQ(loaded.song->patterns[2].storedRows, 5);
    EXPECT_EQ(CellAt(loaded.song, 2, 4, 1).note, 49);
    EXPECT_EQ(CellAt(loaded.song, 0, 199, 3).note, 61);
    ASSERT_EQ(loaded.song->songLength, 2);
    EXPECT_EQ(loaded.song->orders[0], 1);
    EXPECT_EQ(loaded.song->orders[1], 0);
    EXPECT_EQ(CellAt(loaded.song, 1, 0, 0).parameter, 1);
}

TEST(ItLoader, SamplesPlainAndCompressedDecodeToTheSameValues) {
    // A compressed block holds 0x8000 values of 8 bits or 0x4000 of 16, and the coder starts
    // afresh with each one. Lengths 700 past that limit make a full block followed by a short one.
    struct Case {
        bool sixteenBit, isSigned, stereo;
        itw::Compression compression;
        size_t length;
    } cases[] = {
        {false, true, false, itw::Compression::None, 1000},
        {false, false, false, itw::Compression::None, 1000},
        {true, true, false, itw::Compression::None, 1000},
        {true, false, true, itw::Compression::None, 1000},
        {false, true, false, itw::Compression::It214, 0x8000 + 700}, // two blocks
        {false, true, false, itw::Compression::It215, 0x8000 + 700},
        {true, true, false, itw::Compression::It214, 0x4000 + 700},
        {true, true, false, itw::Compression::It215, 0x4000 + 700},
        {true, true, true, itw::Compression::It215, 3000},
        {false, true, true, itw::Compression::It214, 3000},
    };
    // Each use takes a new seed, so left and right differ in a stereo case and swapped channels
    // would be noticed.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sixteenBit << c.isSigned << c.stereo
                                        << int(c.compression) << " " << c.length);
        itw::Module m = OnePattern();
        itw::Sample& s = m.samples[0];
        s.values = Noise(c.length, c.sixteenBit, seed++);
        if (c.stereo)
            s.right = Noise(c.length, c.sixteenBit, seed++);
        s.sixteenBit = c.sixteenBit;
        s.isSigned = c.isSigned;
        s.compression = c.compression;
        LoadedModule loaded = Load(itw::Write(m));
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        EXPECT_TRUE(loaded.info->warnings.empty());
        const MusicFormatSample& f = loaded.info->samples[0];
        // 8-bit values load into the high byte of 16-bit ones: 20 becomes 5120.
        const int scale = c.sixteenBit ? 1 : 256;
        const std::vector<int16_t>& left = c.stereo ? f.left : f.values;
        // The loop below reads data up to c.length, so a wrong length must end the test here.
        ASSERT_EQ(f.sample.length, c.length);
        for (size_t k = 0; k < c.length; ++k) {
            const int32_t l = s.values[k] * scale;
            const int32_t r = c.stereo ? s.right[k] * scale : l;
            // Stereo samples play as the mean of both sides. The sum is formed in 32 bits, so two
            // loud values don't overflow, and the division rounds toward zero: -3 and 0 give -1.
            ASSERT_EQ(f.sample.data[k], c.stereo ? (l + r) / 2 : l) << k;
            if (c.stereo) {
                ASSERT_EQ(left[k], l) << k;
                ASSERT_EQ(f.right[k], r) << k;
            }
        }
        EXPECT_EQ(f.compressed, c.compression != itw::Compression::None);
        EXPECT_EQ(f.stereo, c.stereo);
    }
}

TEST(ItLoader, CompressedDataCutShortKeepsWhatDecodes) {
    itw::Module m = OnePattern();
    m.samples[0].values = Noise(5000, false, 7);
    m.samples[0].compression = itw::Compression::It215;
    auto bytes = itw::Write(m);
    // Nothing follows the sample data in the file, so the cut falls inside the compressed block
    // and leaves the headers and tables whole.
    bytes.resize(bytes.size() - 1000);
    LoadedModule loaded = Load(bytes);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const MusicFormatSample& f = loaded.info->samples[0];
    ASSERT_EQ(loaded.info->warnings.size(), 1u);
    EXPECT_NE(loaded.info->warnings[0].find("decodes to "), std::string::npos)
        << loaded.info->warnings[0];
    // The values before the cut are there, the rest is silence.
    size_t decoded = 0;
    // Counts the values that match from the start. The bound is tested first, so data is not read
    // past the 5000 values.
    while (decoded < 5000 && f.sample.data[decoded] == m.samples[0].values[decoded] * 256)
        ++decoded;
    EXPECT_GT(decoded, 3000u);
    EXPECT_LT(decoded, 5000u);
    // Starts one past the first mismatch, so the value right at the cut is not itself checked.
    for (size_t k = decoded + 1; k < 5000; ++k)
        ASSERT_EQ(f.sample.data[k], 0) << k;

    // A block whose width code names a width out of range stops there.
    const uint8_t broken[] = {2, 0, 0xFF, 0x01};
    // The block states 2 bytes of data. An 8-bit block starts 9 bits wide, and the first 9 bits,
    // low bit first, are 0x1FF. The set top bit marks a width change to (0x1FF + 1) & 0xFF = 0,
    // which is no valid width. So no value decodes, yet consumed still counts the 2 length bytes
    // and the 2 of data.
    int16_t out[4] = {1, 1, 1, 1};
    size_t consumed = 0;
    EXPECT_EQ(formats::DecompressItSample(broken, sizeof broken, 4, false, false, out, &consumed),
              0u);
    EXPECT_EQ(consumed, 4u);
}

TEST(ItLoader, SampleLoopsRateVibratoAndLevels) {
    itw::Module m = OnePattern();
    itw::Sample& s = m.samples[0];
    s.values.assign(1000, 1);
    s.loop = true;
    s.pingPong = true;
    s.loopStart = 100;
    s.loopEnd = 900;
    s.sustain = true;
    s.sustainStart = 200;
    s.sustainEnd = 300;
    s.c5Speed = 44100;
    s.volume = 50;
    s.globalVolume = 40;
    s.panning = 16;
    s.vibratoSpeed = 5, s.vibratoDepth = 6, s.vibratoRate = 7, s.vibratoType = 2;
    itw::Sample t;
    t.values.assign(100, 2);
    t.loop = true;
    t.loopStart = 50;
    t.loopEnd = 500; // past the end: cut to it
    // Adding to the vector may move its elements, so the reference s must not be used from here
    // on.
    m.samples.push_back(t);
    LoadedModule loaded = Load(itw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const MusicFormatSample& f = loaded.info->samples[0];
    EXPECT_EQ(f.loop, SampleLoopKind::PingPong);
    EXPECT_EQ(f.loopStart, 100u);
    EXPECT_EQ(f.loopEnd, 900u);
    EXPECT_EQ(f.sustainLoop, SampleLoopKind::Forward);
    // The engine plays the sustain loop, where notes spend most of their time.
    EXPECT_EQ(f.sample.loopType, MUSIC_LOOP_FORWARD);
    EXPECT_EQ(f.sample.loopStart, 200u);
    // Loop ends are exclusive, so 300 - 200 gives 100.
    EXPECT_EQ(f.sample.loopLength, 100u);
    EXPECT_EQ(f.middleRate, 44100u);
    EXPECT_EQ(f.sample.relativeNote, 28); // 28.78 semitones above 8363 Hz
    // The 0.78 semitone left over, in steps of 1/128, is about 100.
    EXPECT_EQ(f.sample.finetune, 100);
    EXPECT_EQ(f.sample.volume, 50);
    EXPECT_EQ(f.globalVolume, 40);
    EXPECT_EQ(f.defaultPanning, 16);
    EXPECT_EQ(f.sample.panning, 64);
    EXPECT_EQ(f.vibratoSpeed, 5);
    EXPECT_EQ(f.vibratoDepth, 6);
    EXPECT_EQ(f.vibratoRate, 7);
    EXPECT_EQ(f.vibratoType, 2);
    const MusicFormatSample& g = loaded.info->samples[1];
    EXPECT_EQ(g.loopEnd, 100u);
    // The end of 500 is cut to the sample's 100 values, leaving 100 - 50 = 50.
    EXPECT_EQ(g.sample.loopLength, 50u);
    // One extra value behind the last one repeats the loop's start, so a read of the next value at
    // the loop's end finds what will play there.
    EXPECT_EQ(g.sample.data[100], g.sample.data[50]); // the guard
}

// An instrument with nearly every field set to its own value, so mixed-up fields show, plus an
// empty one. The argument picks the layout written: 0x0214 the new one, 0x0100 the old.
itw::Module InstrumentModule(uint16_t compatible) {
    itw::Module m = OnePattern();
    m.compatible = compatible;
    itw::Sample second;
    second.values.assign(64, -5);
    m.samples.push_back(second);
    itw::Instrument ins;
    ins.name = "split";
    // Has to come before the loop and the transposed key below, which overwrite parts of this
    // mapping.
    ins.map(1);
    for (int n = 60; n < 120; ++n)
        ins.keyboard[n][1] = 2; // C-5 up plays sample 2
    ins.keyboard[70][0] = 72;   // transposed
    ins.nna = 3, ins.dct = 1, ins.dca = 2;
    ins.fadeout = 200;
    ins.globalVolume = 100;
    ins.panning = 10;
    ins.randomVolume = 25, ins.randomPanning = 12;
    ins.pitchPanSeparation = -8, ins.pitchPanCentre = 48;
    ins.cutoff = 90, ins.resonance = 30;
    // Bit 1 turns the envelope on, 2 loops it, 4 sustains and 8 carries.
    ins.volume.flags = 1 | 2 | 4 | 8;
    ins.volume.points = {{64, 0}, {32, 10}, {48, 20}, {0, 30}};
    ins.volume.loopStart = 1, ins.volume.loopEnd = 2;
    // Equal ends hold a single point, which is the only kind of sustain the engine's instrument
    // can express: it stores one index, volumeSustain.
    ins.volume.sustainStart = 2, ins.volume.sustainEnd = 2;
    ins.panning_.flags = 1;
    ins.panning_.points = {{-32, 0}, {32, 8}};
    // Bit 0x80 makes the pitch envelope drive the filter.
    ins.pitch.flags = 1 | 0x80;
    ins.pitch.points = {{0, 0}, {-20, 5}, {20, 10}};
    m.instruments.push_back(ins);
    itw::Instrument empty;
    m.instruments.push_back(empty);
    m.at(0, 0, 0) = {60, 1, -1, 0, 0};
    m.at(0, 1, 0) = {60, 3, -1, 0, 0}; // past the instrument count
    return m;
}

TEST(ItLoader, InstrumentsInTheNewFormat) {
    LoadedModule loaded = Load(itw::Write(InstrumentModule(0x0214)));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_TRUE(loaded.info->instrumentMode);
    ASSERT_EQ(loaded.song->instrumentCount, 2);
    ASSERT_EQ(loaded.info->instruments.size(), 2u);
    EXPECT_EQ(CellAt(loaded.song, 0, 0, 0).instrument, 1);
    // The cell names instrument 3 of 2, so the number is dropped and loads as none.
    EXPECT_EQ(CellAt(loaded.song, 0, 1, 0).instrument, 0);
    const MusicFormatInstrument& f = loaded.info->instruments[0];
    EXPECT_FALSE(f.oldFormat);
    EXPECT_EQ(f.newNoteAction, NewNoteAction::NoteFade);
    EXPECT_EQ(f.duplicateCheck, DuplicateCheck::Note);
    EXPECT_EQ(f.duplicateAction, DuplicateAction::NoteFade);
    // The engine's fade-out runs over 65536 and a new-format file's over 1024, hence the factor of
    // 64.
    EXPECT_EQ(f.fadeout, 200u * 64);
    EXPECT_EQ(f.globalVolume, 100);
    EXPECT_EQ(f.defaultPanning, 10);
    EXPECT_EQ(f.randomVolume, 25);
    EXPECT_EQ(f.randomPanning, 12);
    EXPECT_EQ(f.pitchPanSeparation, -8);
    EXPECT_EQ(f.pitchPanCentre, 48);
    EXPECT_EQ(f.filterCutoff, 90);
    EXPECT_EQ(f.filterResonance, 30);
    EXPECT_EQ(f.keyboard[70].note, 72);
    EXPECT_EQ(f.keyboard[70].sample, 2);
    EXPECT_TRUE(f.volume.enabled && f.volume.loop && f.volume.sustain && f.volume.carry);
    ASSERT_EQ(f.volume.points.size(), 4u);
    EXPECT_EQ(f.volume.points[2].tick, 20);
    EXPECT_EQ(f.volume.points[2].value, 48);
    EXPECT_EQ(f.panning.points[0].value, -32);
    EXPECT_TRUE(f.pitch.filter);
    EXPECT_EQ(f.pitch.points[1].value, -20);
    // The empty instrument shows how unset values read: -1, which can't be taken for a real cutoff
    // or panning of 0.
    EXPECT_EQ(loaded.info->instruments[1].filterCutoff, -1);
    EXPECT_EQ(loaded.info->instruments[1].defaultPanning, -1);

    // The engine's view: two samples split at XM's C-4, the envelopes and the fade-out.
    const MusicInstrument& ins = loaded.song->instruments[0];
    EXPECT_STREQ(ins.name, "split");
    EXPECT_EQ(ins.sampleCount, 2);
    EXPECT_EQ(ins.noteSamples[47], 0); // B-3
    // The table is indexed from 0: IT's 60 is XM note 49, so index 48. Its values are places in
    // this instrument's own sample list, where 1 is the second sample.
    EXPECT_EQ(ins.noteSamples[48], 1); // C-4
    // These compare pointers: the instrument and the info struct share one buffer for each sample,
    // so the data has a single owner to release it.
    EXPECT_EQ(ins.samples[0]->data, loaded.info->samples[0].sample.data);
    EXPECT_EQ(ins.samples[1]->data, loaded.info->samples[1].sample.data);
    // Carry, bit 8, has no place in the engine's type and stays in the info struct only.
    EXPECT_EQ(ins.volumeType, 1 | 2 | 4);
    EXPECT_EQ(ins.volumePointCount, 4);
    EXPECT_EQ(ins.volumeSustain, 2);
    EXPECT_EQ(ins.volumeLoopStart, 1);
    EXPECT_EQ(ins.volumeLoopEnd, 2);
    EXPECT_EQ(ins.volumePoints[3].tick, 30);
    EXPECT_EQ(ins.panningType, 1);
    // Panning points of -32..32 are shifted to the engine's 0..64.
    EXPECT_EQ(ins.panningPoints[0].value, 0);
    EXPECT_EQ(ins.panningPoints[1].value, 64);
    EXPECT_EQ(ins.fadeout, 200 * 64);
    EXPECT_EQ(loaded.song->instruments[1].sampleCount, 0);
    // 255 marks a note without a sample; 0 would mean the instrument's first one.
    EXPECT_EQ(loaded.song->instruments[1].noteSamples[10], 255);
}

TEST(ItLoader, InstrumentsInTheOldFormat) {
    LoadedModule loaded = Load(itw::Write(InstrumentModule(0x0100)));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const MusicFormatInstrument& f = loaded.info->instruments[0];
    EXPECT_TRUE(f.oldFormat);
    EXPECT_EQ(f.newNoteAction, NewNoteAction::NoteFade);
    EXPECT_EQ(f.duplicateCheck, DuplicateCheck::Note);
    // One step of the old format's fade-out counts twice a new one, so the factor is 128 where the
    // new format has 64.
    EXPECT_EQ(f.fadeout, 200u * 128);
    EXPECT_TRUE(f.volume.enabled && f.volume.loop && f.volume.sustain);
    ASSERT_EQ(f.volume.points.size(), 4u);
    EXPECT_EQ(f.volume.points[1].tick, 10);
    EXPECT_EQ(f.volume.points[1].value, 32);
    EXPECT_EQ(f.keyboard[70].sample, 2);
    EXPECT_EQ(loaded.song->instruments[0].volumePointCount, 4);
    EXPECT_EQ(loaded.song->instruments[0].sampleCount, 2);
}

TEST(ItLoader, BrokenFilesSayWhatWasFound) {
    {
        auto bytes = itw::Write(OnePattern());
        bytes.resize(100);
        ExpectFailure(Load(bytes), ModuleLoadStatus::Truncated,
                      "an IT header of 100 bytes, shorter than the 192 it needs");
    }
    {
        auto bytes = itw::Write(OnePattern());
        bytes[0x26] = 0xFF; // 255 + 256 x 0 patterns... and then some
        // The count is little-endian: 0x40 x 256 + 255 = 16639, the number in the message. Its
        // pointers alone would need over 66000 bytes.
        bytes[0x27] = 0x40;
        ExpectFailure(Load(bytes), ModuleLoadStatus::Truncated,
                      "an IT header whose order and pointer tables (2 orders, 0 instruments, 1 "
                      "samples, 16639 patterns) run past the end of the file");
    }
    {
        itw::Module m = OnePattern();
        for (int p = 0; p < 7; ++p)
            m.addPattern();
        // Messages number patterns from 0 but samples and instruments from 1, so index 7 is
        // reported as pattern 7, while instruments[1] further down is instrument 2.
        m.patterns[7].pointerOverride = 0x7FFFFF;
        ExpectFailure(Load(itw::Write(m)), ModuleLoadStatus::Truncated,
                      "an IT header whose pattern 7 points past the end of the file");
    }
    {
        itw::Module m = OnePattern();
        auto bytes = itw::Write(m);
        // The pointer tables follow the 0xC0 bytes of header and the 2 orders. With no
        // instruments, the single 4-byte sample pointer comes first and the pattern's after it.
        // Its two low bytes are enough in a file this small.
        const size_t pattern = bytes[0xC0 + 2 + 4] | (bytes[0xC0 + 2 + 5] << 8);
        // A pattern starts with a 2-byte packed length and then its row count. The count's high
        // byte is already 0 for fewer than 256 rows, so clearing the low one is enough.
        bytes[pattern + 2] = 0; // no rows
        ExpectFailure(Load(bytes), ModuleLoadStatus::Corrupt, "IT pattern 0 has 0 rows");
    }
    {
        itw::Module m = OnePattern();
        m.samples[0].pointerOverride = 1u << 30;
        ExpectFailure(Load(itw::Write(m)), ModuleLoadStatus::Truncated,
                      "an IT header whose sample 1 points past the end of the file");
    }
    {
        itw::Module m = InstrumentModule(0x0214);
        // The largest 32-bit offset: adding a size to it in 32 bits would wrap round to a small
        // number and pass a plain bounds check.
        m.instruments[1].pointerOverride = 0xFFFFFFFF;
        ExpectFailure(Load(itw::Write(m)), ModuleLoadStatus::Truncated,
                      "an IT header whose instrument 2 points past the end of the file");
    }
    // 300 bytes are enough for a header, so the refusal comes from the missing signature and not
    // from the length.
    ExpectFailure(Load(std::vector<uint8_t>(300, 0)), ModuleLoadStatus::Format, "not an IT module");
}

TEST(ItLoader, EveryCutAndChangedByteIsHandled) {
    // One file with instruments, a compressed sample, a message and reused cell values, so the
    // cuts and changes reach the reading code of each.
    itw::Module m = InstrumentModule(0x0214);
    m.samples[1].values = Noise(300, false, 3);
    m.samples[1].compression = itw::Compression::It215;
    m.message = "hello";
    m.reuseValues = true;
    formats_test::ExpectEveryCutHandled(itw::Write(m), LoadItModule);
}

// An embedded MIDI configuration gives the file's own macros; one the file cuts short loads
// without them (the defaults play), saying so.
TEST(ItLoader, EmbeddedMacrosAreReadAndAShortBlockIsLeftOut) {
    itw::Module m = OnePattern();
    // The 16 macros chosen by parameter come first, then the 128 fixed ones, so index 16 + 0x7F is
    // the last of all. Filling the first and last entries shows a shift anywhere in the block.
    m.macros.assign(16 + 128, "");
    m.macros[0] = "F0F001z";
    m.macros[16 + 0x7F] = "F0 F0 00 40";
    LoadedModule loaded = Load(itw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    ASSERT_EQ(loaded.info->parameteredMacros.size(), 16u);
    ASSERT_EQ(loaded.info->fixedMacros.size(), 128u);
    EXPECT_EQ(loaded.info->parameteredMacros[0], "F0F001z");
    EXPECT_EQ(loaded.info->fixedMacros[0x7F], "F0 F0 00 40");
    EXPECT_TRUE(loaded.info->warnings.empty());

    // Nothing after the block: the file ends inside it.
    itw::Module empty;
    empty.orders = {255};
    empty.macros = m.macros;
    // The 144 macros take 32 bytes each, 4608 in all, so 1000 bytes end well inside the block.
    empty.macroBlockLength = 1000;
    loaded = Load(itw::Write(empty));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    // Both lists stay empty, with no partly read macros, and the load still succeeds with one
    // warning.
    EXPECT_TRUE(loaded.info->parameteredMacros.empty());
    EXPECT_TRUE(loaded.info->fixedMacros.empty());
    ASSERT_EQ(loaded.info->warnings.size(), 1u);
    EXPECT_NE(loaded.info->warnings[0].find("MIDI configuration"), std::string::npos);
}

} // namespace
