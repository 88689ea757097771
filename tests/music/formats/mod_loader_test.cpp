// The MOD loader: signatures and channel counts, cells, samples, the 15-sample form and broken
// files.
#include "format_test_helpers.h"
#include "mod_writer.h"

using formats_test::CellAt;
using formats_test::ExpectFailure;

namespace {

modw::Module OnePattern(const std::string& signature, int channels) {
    modw::Module m;
    m.signature = signature;
    // addPattern sizes the pattern as 64 x channels cells, so channels has to be set before the
    // call. With the default of 4, an 8-channel test would write past the pattern's end.
    m.channels = channels;
    m.addPattern();
    // One sample of 64 bytes, each 40, at full volume. Its loop length of one word means that it
    // does not loop.
    m.samples.push_back({"beep", std::vector<int8_t>(64, 40), 0, 64, 0, 1, -1});
    return m;
}

LoadedModule Load(const std::vector<uint8_t>& bytes) {
    return LoadModModule(bytes.data(), bytes.size());
}

TEST(ModLoader, SignaturesGiveTheirChannelCounts) {
    struct Case {
        const char* signature;
        int channels;
    } cases[] = {{"M.K.", 4},  {"M!K!", 4},  {"FLT4", 4},  {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8},
                 {"10CN", 10}, {"12CH", 12}, {"32CH", 32}, {"CD81", 8}, {"OKTA", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // The signature and the channel count are set apart in the writer, which does not check
        // that they agree. Each case has to pair them correctly.
        modw::Module m = OnePattern(c.signature, c.channels);
        // A note in the last channel of row 1 shows the row stride.
        m.at(0, 1, c.channels - 1) = {modw::Period(2, 0), 1, 0xC, 0x20};
        const auto bytes = modw::Write(m);
        EXPECT_EQ(DetectModuleFormat(bytes.data(), bytes.size()), ModuleFormat::Mod);
        LoadedModule loaded = Load(bytes);
        // ASSERT rather than EXPECT: the lines below read through loaded.song and loaded.info, so
        // the test has to stop here if loading failed.
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        EXPECT_EQ(loaded.song->channelCount, c.channels);
        EXPECT_EQ(loaded.info->variant, c.signature);
        // With 6 channels the cell is number 1 * 6 + 5 = 11 of the pattern. A loader that took the
        // module for 4 channels would find it at row 2, channel 3.
        const MusicCell& cell = CellAt(loaded.song, 0, 1, c.channels - 1);
        EXPECT_EQ(cell.note, 49);
        EXPECT_EQ(cell.instrument, 1);
        EXPECT_EQ(cell.effect, 0xC);
        EXPECT_EQ(cell.parameter, 0x20);
        // The first cell of the same row stays empty, which rules out a note placed at the row's
        // start.
        EXPECT_EQ(CellAt(loaded.song, 0, 1, 0).note, 0);
        EXPECT_EQ(loaded.info->channelPanning.size(), size_t(c.channels));
        // The sample data follows the patterns.
        EXPECT_EQ(loaded.song->instruments[0].samples[0]->data[0], 40 << 8);
    }
}

TEST(ModLoader, Flt8StoresEachPatternAsTwoHalves) {
    modw::Module m = OnePattern("FLT8", 8);
    m.addPattern();
    // The loader halves these numbers, so order 2 means the second 8-channel pattern, index 1.
    m.orders = {0, 2}; // in units of 4-channel halves
    m.at(0, 3, 1) = {modw::Period(1, 0), 1, 0, 0};
    // Channel 6 is the third channel of the second half. The file holds all 64 rows of channels 0
    // to 3 first (1024 bytes), so this cell lies at 1024 + (3 * 4 + 2) * 4 = 1080 bytes into the
    // pattern.
    m.at(0, 3, 6) = {modw::Period(3, 0), 1, 0, 0};
    // The last cell of the last pattern: reading the halves in the wrong order, or too few of
    // them, would miss it. Period(2, 2) is 762 / 2 = 381, two semitones above note 49.
    m.at(1, 63, 7) = {modw::Period(2, 2), 1, 0xF, 0x06};
    LoadedModule loaded = Load(modw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(loaded.song->channelCount, 8);
    EXPECT_EQ(loaded.song->songLength, 2);
    EXPECT_EQ(loaded.song->orders[1], 1);
    EXPECT_EQ(CellAt(loaded.song, 0, 3, 1).note, 37);
    EXPECT_EQ(CellAt(loaded.song, 0, 3, 6).note, 61);
    EXPECT_EQ(CellAt(loaded.song, 1, 63, 7).note, 51);
    // The sample starts after two whole patterns of 2048 bytes, so a wrong count of halves would
    // read cells or run out of data here.
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->data[5], 40 << 8);
}

TEST(ModLoader, CellsBecomeXmNotesInstrumentsAndEffects) {
    modw::Module m = OnePattern("M.K.", 4);
    // Together with the sample from OnePattern this makes 31, so the highest sample number used
    // below, 31, has an entry.
    for (int s = 1; s < 31; ++s)
        m.samples.push_back({"s", {}, 0, 64, 0, 1, -1});
    // The expected notes are 49 + 12 * log2(428 / period), rounded. Period 850 gives 37.12, so 37,
    // and 57 gives 83.9, so 84. Period 0 means no note.
    struct Case {
        modw::Cell cell;
        uint8_t note, instrument, effect, parameter;
    } cases[] = {
        {{856, 1, 0, 0}, 37, 1, 0, 0},          // C-1: XM's C-3
        {{428, 2, 0, 0}, 49, 2, 0, 0},          // C-2: plays at the sample's own rate
        {{113, 3, 0, 0}, 72, 3, 0, 0},          // B-3
        {{1712, 4, 0, 0}, 25, 4, 0, 0},         // octave 0
        {{57, 5, 0, 0}, 84, 5, 0, 0},           // octave 4
        {{850, 6, 0, 0}, 37, 6, 0, 0},          // a finetuned period: the nearest note
        {{0, 17, 0xE, 0x61}, 0, 17, 0xE, 0x61}, // the sample number's high bit
        {{0, 31, 0xF, 0x7D}, 0, 31, 0xF, 0x7D}, // tempo stays as it is
        {{0, 0, 0, 0x37}, 0, 0, 0, 0x37},       // arpeggio
        {{0, 0, 0xB, 0x02}, 0, 0, 0xB, 0x02},
    };
    // Case k goes to row k of channel 2, so the index in a failure's trace is also the row.
    for (size_t k = 0; k < std::size(cases); ++k)
        m.at(0, int(k), 2) = cases[k].cell;
    LoadedModule loaded = Load(modw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const MusicCell& cell = CellAt(loaded.song, 0, int(k), 2);
        EXPECT_EQ(cell.note, cases[k].note);
        EXPECT_EQ(cell.instrument, cases[k].instrument);
        EXPECT_EQ(cell.effect, cases[k].effect);
        EXPECT_EQ(cell.parameter, cases[k].parameter);
    }
}

TEST(ModLoader, SamplesKeepVolumeFinetuneLoopsAndData) {
    modw::Module m = OnePattern("M.K.", 4);
    // Values from -50 to 49, all different, so an offset of even one byte shows in the checks
    // below.
    std::vector<int8_t> ramp(100);
    for (int k = 0; k < 100; ++k)
        ramp[size_t(k)] = int8_t(k - 50);
    // Replaces the sample from OnePattern. The last four numbers are volume, loop start, loop
    // length and the length override. In the "bytes" sample a start of 60 words would be byte 120,
    // past the 100-byte end. Read as bytes, the loop of 10 words runs from 60 to 80 and fits.
    m.samples = {
        {"loop", ramp, -8, 70, 10, 20, -1}, // words: loop 20..60
        {"no loop", ramp, 7, 32, 0, 1, -1}, // a loop of one word is none
        {"bytes", ramp, 1, 64, 60, 10, -1}, // loop start in bytes: 60..80
        {"empty", {}, 0, 64, 0, 1, -1},
    };
    LoadedModule loaded = Load(modw::Write(m));
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    // The header has 31 sample slots whatever is in them, and the unused ones still become
    // instruments.
    ASSERT_EQ(loaded.song->instrumentCount, 31);
    const MusicSample* a = loaded.song->instruments[0].samples[0];
    EXPECT_EQ(a->length, 100u);
    EXPECT_EQ(a->volume, 64);
    // One finetune step of the file is 16 in the engine: -8 becomes -128 here and 7 becomes 112
    // below. The file holds -8 as the nibble 8, so the loader has to extend its sign.
    EXPECT_EQ(a->finetune, -128);
    EXPECT_EQ(a->storedFinetune, -128); // where a song played again starts
    EXPECT_EQ(a->loopType, MUSIC_LOOP_FORWARD);
    EXPECT_EQ(a->loopStart, 20u);
    EXPECT_EQ(a->loopLength, 40u);
    // 8-bit values are widened to 16 bits by a factor of 256.
    EXPECT_EQ(a->data[0], -50 * 256);
    EXPECT_EQ(a->data[99], 49 * 256);
    // The loop covers 20 to 59, so index 60 is the first value after it. The file has 10 there,
    // but the loaded data repeats the loop's first value, -30. The tail at index 99 is left as it
    // was.
    EXPECT_EQ(a->data[60], a->data[20]); // the guard after the loop
    EXPECT_STREQ(loaded.song->instruments[0].name, "loop");
    const MusicSample* b = loaded.song->instruments[1].samples[0];
    EXPECT_EQ(b->finetune, 112);
    EXPECT_EQ(b->volume, 32);
    EXPECT_EQ(b->loopType, MUSIC_LOOP_NONE);
    // The two share the same data and differ in finetune, 7 against -8, so the second has to play
    // faster.
    EXPECT_GT(loaded.info->samples[1].middleRate, loaded.info->samples[0].middleRate);
    const MusicSample* c = loaded.song->instruments[2].samples[0];
    EXPECT_EQ(c->loopStart, 60u);
    EXPECT_EQ(c->loopLength, 20u);
    EXPECT_EQ(loaded.song->instruments[3].samples[0]->length, 0u);
    // An empty sample has no buffer at all, so code that reads data has to look at length first.
    EXPECT_EQ(loaded.song->instruments[3].samples[0]->data, nullptr);
    // Neither the loop start in bytes nor the empty sample counts as damage.
    EXPECT_TRUE(loaded.info->warnings.empty());
}

TEST(ModLoader, MissingSampleDataShortensTheSampleAndSaysSo) {
    modw::Module m = OnePattern("M.K.", 4);
    m.samples[0].values.assign(200, 5);
    auto bytes = modw::Write(m);
    // The sample data is the last thing in the file, so the cut takes only from it: 200 - 150 = 50
    // bytes remain.
    bytes.resize(bytes.size() - 150);
    LoadedModule loaded = Load(bytes);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->length, 50u);
    ASSERT_EQ(loaded.info->warnings.size(), 1u);
    EXPECT_EQ(loaded.info->warnings[0], "sample 1 has 50 of its 200 bytes");
}

// Without a signature the header is 20 + 15 * 30 + 130 = 600 bytes, so the song length is at 470,
// the orders start at 472 and the first cell at 600. The byte positions changed below come from
// this layout.
TEST(ModLoader, FifteenSampleModulesAreRecognisedByTheirContent) {
    modw::Module m;
    m.fifteenSamples = true;
    m.title = "old song";
    m.orders = {0, 1, 0};
    m.addPattern();
    m.addPattern();
    m.at(0, 0, 0) = {modw::Period(2, 0), 1, 0xC, 0x40};
    // The highest sample number this form allows. Period(1, 9) is 508, nine semitones above note
    // 37.
    m.at(1, 5, 3) = {modw::Period(1, 9), 15, 0, 0};
    m.samples.push_back({"st-01:bass", std::vector<int8_t>(300, -3), 0, 50, 0, 1, -1});
    const auto bytes = modw::Write(m);
    EXPECT_EQ(DetectModuleFormat(bytes.data(), bytes.size()), ModuleFormat::Mod);
    LoadedModule loaded = LoadModuleByContent(bytes.data(), bytes.size());
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(loaded.info->variant, "15 samples");
    EXPECT_EQ(loaded.song->instrumentCount, 15);
    EXPECT_EQ(loaded.song->songLength, 3);
    EXPECT_STREQ(loaded.song->title, "old song");
    EXPECT_EQ(CellAt(loaded.song, 1, 5, 3).note, 46);
    EXPECT_EQ(CellAt(loaded.song, 1, 5, 3).instrument, 15);
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->length, 300u);

    // The same bytes fail the checks once a field is out of what a tracker of the time wrote.
    const std::vector<std::vector<std::pair<size_t, uint8_t>>> changes = {
        {{20 + 25, 65}},                          // a volume above 64
        {{470, 0}},                               // no orders
        {{472, 70}},                              // a pattern number above 63
        {{600, 0x35}},                            // a cell's sample number above 15
        {{5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}}, // control bytes in the title
        {{20 + 26, 0x20}, {20 + 29, 4}},          // a loop past the sample's end
    };
    // Each change starts from a fresh copy, so one broken rule at a time has to be enough for
    // refusal. For the loop, both start and length are set, since a length of one word would count
    // as no loop.
    for (const auto& change : changes) {
        auto changed = bytes;
        for (auto [at, value] : change)
            changed[at] = value;
        EXPECT_EQ(DetectModuleFormat(changed.data(), changed.size()), ModuleFormat::Unknown)
            << "byte " << change[0].first;
    }
}

TEST(ModLoader, BrokenFilesSayWhatWasFound) {
    // Long enough for a whole header, so it is the signature that fails and not the size.
    std::vector<uint8_t> text(2000, 'a');
    ExpectFailure(Load(text), ModuleLoadStatus::Format,
                  "the signature at 1080 is \"aaaa\", which no MOD variant uses");
    ExpectFailure(Load(std::vector<uint8_t>(100, 0)), ModuleLoadStatus::Format,
                  "100 bytes, shorter than a MOD header");

    modw::Module noOrders = OnePattern("M.K.", 4);
    // Only the length byte becomes 0; the order table still holds its entry.
    noOrders.songLengthOverride = 0;
    ExpectFailure(Load(modw::Write(noOrders)), ModuleLoadStatus::Corrupt,
                  "a MOD header whose song length is 0");

    modw::Module cut = OnePattern("6CHN", 6);
    cut.addPattern();
    cut.orders = {0, 1};
    auto bytes = modw::Write(cut);
    // A 6-channel pattern takes 64 * 6 * 4 = 1536 bytes. This keeps the header, pattern 0 and 100
    // bytes of pattern 1. A missing part of a pattern is an error, while missing sample data is
    // only a warning.
    bytes.resize(1084 + 1536 + 100);
    ExpectFailure(Load(bytes), ModuleLoadStatus::Truncated,
                  "a MOD whose pattern 1 lies past the end of the file (it needs 4156 bytes, "
                  "the file has 2720)");

    // The same bytes get another message here, because no single format was asked for.
    LoadedModule any = LoadModuleByContent(text.data(), text.size());
    ExpectFailure(any, ModuleLoadStatus::Format, "no MOD, S3M, IT or XM signature");
}

TEST(ModLoader, EveryCutAndChangedByteIsHandled) {
    modw::Module m = OnePattern("M.K.", 4);
    m.at(0, 0, 0) = {modw::Period(2, 0), 1, 0, 0};
    // The loop covers bytes 8 to 24 of the 64, so cuts and changed bytes also reach the loop
    // handling.
    m.samples[0].loopStartWords = 4;
    m.samples[0].loopLengthWords = 8;
    formats_test::ExpectEveryCutHandled(modw::Write(m), LoadModModule);
}

} // namespace
