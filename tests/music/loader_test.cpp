// File callbacks, the XM loader's decoding, guard values, and bad input.
#include "tests/music/music_test_helpers.h"

namespace {

using musictest::BasicModule;
using musictest::MemoryFiles;
using musictest::PlayerTest;
using musictest::RampSample;

// Adds nothing to PlayerTest; it only groups these tests. A typical test builds an xm::Module,
// changes the few fields it is about, turns it into bytes with xm::Write, loads them and then
// reads the MusicSong fields directly. Some edit the bytes or use the writer's override fields, so
// that the header can claim something the data does not bear out.
class LoaderTest : public PlayerTest {};

TEST_F(LoaderTest, OneNullCallbackClearsAllAndLoadFails) {
    // Only the second of the five callbacks is null, yet the whole set counts as unset.
    MusicSetFileCallbacks(MemoryFiles::Open, nullptr, MemoryFiles::Read, MemoryFiles::Seek,
                          MemoryFiles::Tell);
    EXPECT_FALSE(MusicFileCallbacksSet());
    MemoryFiles::Files()["a.xm"] = xm::Write(BasicModule());
    // The file is present in MemoryFiles by now, so the null result can come only from the cleared
    // callbacks.
    EXPECT_EQ(MusicLoadSong("a.xm", nullptr), nullptr);
    MemoryFiles::Register();
    EXPECT_TRUE(MusicFileCallbacksSet());
}

TEST_F(LoaderTest, OpenFailureAndBadMagicGiveNullAndCloseTheStream) {
    EXPECT_EQ(MusicLoadSong("missing.xm", nullptr), nullptr);
    std::vector<uint8_t> bytes = xm::Write(BasicModule());
    // Byte 9 lies inside the text that identifies an XM file, so the stream opens and the refusal
    // comes while the header is read.
    bytes[9] = 'X';
    EXPECT_EQ(Load(bytes), nullptr);
    // The refused load opened a stream and has to close it on its way out; the check below asks
    // the same of a load that succeeds.
    EXPECT_EQ(MemoryFiles::OpenCount(), 0);
    Load(xm::Write(BasicModule()));
    EXPECT_EQ(MemoryFiles::OpenCount(), 0);
}

TEST_F(LoaderTest, HeaderFields) {
    xm::Module m = BasicModule(6);
    m.flags = 0;
    m.speed = 3;
    m.bpm = 140;
    // Three orders name the same pattern, so a songLength of 3 shows that orders are counted, not
    // patterns.
    m.orders = {0, 0, 0};
    // Restart 2 is the last valid index for three orders and is kept; a value past the end becomes
    // 0, as HostileCountsAreClampedOrRefused shows.
    m.restart = 2;
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->channelCount, 6);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 140);
    EXPECT_EQ(song->instrumentCount, 1);
    // The XM header has no field for this, so 64 is the loader's own starting value.
    EXPECT_EQ(song->initialGlobalVolume, 64);
    EXPECT_EQ(song->tickHandler, &SongTick);
}

TEST_F(LoaderTest, PackedSizeZeroGivesEmptyRows) {
    xm::Module m = BasicModule();
    m.patterns[0].storeEmpty = true;
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rows, 64);
    // An empty pattern keeps its row count but has no cell array, so code that walks the rows must
    // test cells for null first.
    EXPECT_EQ(song->patterns[0].cells, nullptr);
}

TEST_F(LoaderTest, PatternsNamedButNotStoredAreSixtyFourEmptyRows) {
    xm::Module m = BasicModule();
    m.patterns.assign(10, xm::Pattern(16, 4)); // 0..9 stored; 9 is named by no order
    // Order 12 reaches past the ten stored patterns, so the slot count follows the highest pattern
    // named: 12 + 1 = 13. Slots 10 to 12 are filled in as empty, while pattern 9 keeps its own 16
    // rows.
    m.orders = {0, 12, 3};
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->orderPatternCount, 13);
    EXPECT_EQ(song->patternSlots, 13);
    EXPECT_EQ(song->patterns[9].rows, 16);
    for (int p = 10; p <= 12; ++p) {
        EXPECT_EQ(song->patterns[p].rows, 64);
        EXPECT_EQ(song->patterns[p].cells, nullptr);
    }
}

TEST_F(LoaderTest, CellsDecodeAndStoreUnchanged) {
    xm::Module m = BasicModule(2, 4);
    // The arguments of at are row, channel and channel count. The loaded cells lie row by row, so
    // the index is row * 2 + channel: these four land in cells 0, 3, 4 and 7.
    m.patterns[0].at(0, 0, 2) = {12, 1, 0x45, 0xF, 0x80};
    m.patterns[0].at(1, 1, 2) = {97, 0, 0, 0, 0};
    m.patterns[0].at(2, 0, 2) = {120, 200, 0xFF, 35, 0xFF};
    m.patterns[0].at(3, 1, 2) = {0, 0, 0, 0xE, 0x61};
    // The same cells are written once packed and once as plain cells; both forms must decode to
    // the same values.
    for (bool packed : {true, false}) {
        m.patterns[0].packed = packed;
        MusicSong* song = Load(m);
        ASSERT_NE(song, nullptr);
        const MusicCell* c = song->patterns[0].cells;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[0].note, 12);
        EXPECT_EQ(c[0].instrument, 1);
        EXPECT_EQ(c[0].volume, 0x45);
        EXPECT_EQ(c[0].effect, 0xF);
        EXPECT_EQ(c[0].parameter, 0x80);
        EXPECT_EQ(c[3].note, 255);     // 97: key off
        EXPECT_EQ(c[4].note, 120);     // other notes unchanged
        EXPECT_EQ(c[4].instrument, 0); // 200 > 128
        EXPECT_EQ(c[4].volume, 0xFF);
        EXPECT_EQ(c[4].effect, 35);
        EXPECT_EQ(c[7].effect, 0xE);
        EXPECT_EQ(c[7].parameter, 0x61);
    }
}

TEST_F(LoaderTest, SampleTypesLoopsAndGuards) {
    xm::Module m = BasicModule();
    xm::Instrument ins;
    xm::Sample pingpong = RampSample(40);
    pingpong.typeOverride = 3 | 0x10; // both loop bits: ping-pong wins
    pingpong.loopStart = 10;
    pingpong.loopLength = 20;
    xm::Sample forward = RampSample(40);
    forward.loopType = xm::kForward;
    forward.loopStart = 10;
    forward.loopLength = 20;
    xm::Sample zeroLoop = RampSample(30);
    zeroLoop.loopType = xm::kForward;
    // A forward loop of length 0 cannot be played, so the loader drops the loop type and sets the
    // range to the whole sample, 0 to 30. A sample without a loop gets the same kind of range, so
    // start + length marks the end of play for every type.
    zeroLoop.loopStart = 5;
    zeroLoop.loopLength = 0;
    xm::Sample none = RampSample(25);
    ins.samples = {pingpong, forward, zeroLoop, none};
    m.instruments = {ins};
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    const MusicInstrument& i = song->instruments[0];
    EXPECT_EQ(i.sampleCount, 4);
    const MusicSample& p = *i.samples[0];
    EXPECT_EQ(p.loopType, MUSIC_LOOP_PINGPONG);
    EXPECT_EQ(p.length, 40u);
    EXPECT_EQ(p.loopStart, 10u);
    EXPECT_EQ(p.loopLength, 20u);
    EXPECT_EQ(p.bits, 16);
    // The loop covers 10 to 29, and interpolation from position 29 reads index 30 as its right
    // neighbour. That guard value must fit the loop type: a turn repeats value 29, a forward loop
    // goes on with value 10.
    EXPECT_EQ(p.data[30], p.data[29]); // ping-pong: the last value of the loop again
    const MusicSample& f = *i.samples[1];
    EXPECT_EQ(f.loopType, MUSIC_LOOP_FORWARD);
    EXPECT_EQ(f.data[30], 1000); // index 10 copied into index 30
    const MusicSample& z = *i.samples[2];
    EXPECT_EQ(z.loopType, MUSIC_LOOP_NONE);
    EXPECT_EQ(z.loopStart, 0u);
    EXPECT_EQ(z.loopLength, 30u);
    const MusicSample& n = *i.samples[3];
    EXPECT_EQ(n.loopType, MUSIC_LOOP_NONE);
    EXPECT_EQ(n.loopLength, 25u);
    EXPECT_EQ(n.data[25], n.data[0]); // the first value after the end
    // Slots without a sample point to one shared empty sample instead of null, so a slot can be
    // followed without a null test.
    for (int k = 4; k < 16; ++k)
        EXPECT_EQ(i.samples[k], &g_musicEmptySample);
}

TEST_F(LoaderTest, EightBitDeltasWidenIntoTheHighByte) {
    xm::Module m = BasicModule();
    xm::Sample s;
    // The running sum is kept in eight bits: 1, then 2, then 2 + 0xFE = 0x100, which wraps to 0.
    // Each sum is then multiplied by 256, giving 256, 512 and 0.
    s.values = {1, 2, 0}; // stored as the deltas 1, 1, -2 (0x01, 0x01, 0xFE)
    m.instruments = {xm::SingleSampleInstrument(s)};
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    const MusicSample& d = *song->instruments[0].samples[0];
    // Reports the form in memory, not the one in the file: eight-bit data is widened on loading.
    EXPECT_EQ(d.bits, 16);
    EXPECT_EQ(d.data[0], 256);
    EXPECT_EQ(d.data[1], 512);
    EXPECT_EQ(d.data[2], 0);
}

TEST_F(LoaderTest, SixteenBitLengthsHalveAndInstrumentFields) {
    xm::Module m = BasicModule();
    xm::Instrument ins;
    xm::Sample s = RampSample(100);
    s.loopType = xm::kForward;
    s.loopStart = 20;
    s.loopLength = 50;
    s.volume = 40;
    s.finetune = -16;
    s.panning = 200;
    s.relativeNote = -5;
    ins.samples = {s};
    // The note map is stored as it is, even though this instrument has no sample 3; the slot it
    // names holds the shared empty sample.
    ins.noteSamples[10] = 3;
    ins.volumeEnvelope = {{{0, 64}, {10, 32}, {20, 0}}, 1, 0, 2, 1 | 2};
    ins.panningEnvelope = {{{0, 32}}, 0, 0, 0, 1}; // one point: the envelope is off
    ins.vibratoType = 2;
    ins.vibratoSweep = 3;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 5;
    ins.fadeout = 128;
    m.instruments = {ins};
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    const MusicInstrument& i = song->instruments[0];
    const MusicSample& d = *i.samples[0];
    EXPECT_EQ(d.length, 100u);
    EXPECT_EQ(d.loopStart, 20u);
    EXPECT_EQ(d.loopLength, 50u);
    EXPECT_EQ(d.volume, 40);
    EXPECT_EQ(d.finetune, -16);
    EXPECT_EQ(d.panning, 200);
    EXPECT_EQ(d.relativeNote, -5);
    // The ramp rises by 100 a step, so the last value, 99 * 100, comes out right only if every
    // delta before it was summed.
    EXPECT_EQ(d.data[99], 9900);
    EXPECT_EQ(i.noteSamples[10], 3);
    EXPECT_EQ(i.volumePointCount, 3);
    EXPECT_EQ(i.volumePoints[1].tick, 10);
    EXPECT_EQ(i.volumePoints[1].value, 32);
    EXPECT_EQ(i.volumeType, 3);
    EXPECT_EQ(i.volumeSustain, 1);
    EXPECT_EQ(i.panningType, 0);
    EXPECT_EQ(i.autoVibratoType, 2);
    EXPECT_EQ(i.autoVibratoSweep, 3);
    EXPECT_EQ(i.autoVibratoDepth, 4);
    EXPECT_EQ(i.autoVibratoRate, 5);
    // The loader doubles the fadeout: 128 in the file becomes 256 in memory.
    EXPECT_EQ(i.fadeout, 256);
}

TEST_F(LoaderTest, MoreThanSixteenSamplesIsRefused) {
    xm::Module m = BasicModule();
    // Only the stated count changes. An instrument has 16 sample slots, and the whole file is
    // refused rather than the count cut to 16.
    m.instruments[0].sampleCountOverride = 17;
    EXPECT_EQ(Load(m), nullptr);
}

TEST_F(LoaderTest, SampleLoaderSuppliesTheDataAsItComes) {
    // Static, so that the lambda can reach it without a capture and still convert to a plain
    // function pointer. It outlives the test body, hence the clear before use.
    static std::vector<std::vector<int32_t>> calls;
    calls.clear();
    auto loader = [](void* destination, int32_t bytes, int32_t bits, int32_t instrument,
                     int32_t sample) {
        calls.push_back({bytes, bits, instrument, sample});
        auto* p = static_cast<uint8_t*>(destination);
        for (int32_t k = 0; k < bytes; ++k)
            p[k] = uint8_t(k + 1);
    };
    xm::Module m = BasicModule();
    xm::Sample eight = RampSample(4, false);
    m.instruments.push_back(xm::SingleSampleInstrument(eight));
    MusicSong* song = Load(xm::Write(m), "loader.xm", loader);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(calls.size(), 2u);
    // The size is in bytes and describes the data as stored: 1000 values of 16 bits make 2000
    // bytes, while the eight-bit sample asks for 4. The instrument and sample indexes follow, both
    // counted from 0.
    EXPECT_EQ(calls[0], (std::vector<int32_t>{2000, 16, 0, 0}));
    EXPECT_EQ(calls[1], (std::vector<int32_t>{4, 8, 1, 0}));
    const MusicSample& s16 = *song->instruments[0].samples[0];
    // The bytes 1, 2, 3, 4 pair up low byte first into 0x0201 and 0x0403. Delta decoding would
    // have made the second value 0x0604.
    EXPECT_EQ(s16.data[0], 0x0201); // not delta-decoded
    EXPECT_EQ(s16.data[1], 0x0403);
    const MusicSample& s8 = *song->instruments[1].samples[0];
    // Eight-bit data from the callback is still widened, so byte 1 becomes 0x0100 and byte 4
    // becomes 0x0400.
    EXPECT_EQ(s8.data[0], 0x0100);
    EXPECT_EQ(s8.data[3], 0x0400);
}

TEST_F(LoaderTest, OtherTrackersHeaderSizesAreHonoured) {
    xm::Module m = BasicModule(2, 8);
    // Each header here is longer than the usual one, so the reader must move on by the size the
    // file states. With fixed sizes it would take padding for the next header, and the note and
    // the last sample value checked below would be lost.
    m.headerSizeOverride = 300;
    m.patterns[0].headerLength = 13;
    m.patterns[0].at(3, 1, 2) = {30, 1, 0, 0, 0};
    m.instruments[0].headerSizeOverride = 300;
    m.instruments[0].sampleHeaderSize = 48;
    MusicSong* song = Load(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].cells[7].note, 30);
    const MusicSample& s = *song->instruments[0].samples[0];
    EXPECT_EQ(s.length, 1000u);
    // 99900 does not fit in 16 bits; the ramp wraps to -31172, and the cast makes the expected
    // value wrap in the same way.
    EXPECT_EQ(s.data[999], int16_t(99900));
}

TEST_F(LoaderTest, PackedSizeIsHonouredBeyondTheCells) {
    // A writer that pads its packed data: the next pattern starts after the stated size.
    xm::Module m = BasicModule(1, 2);
    m.patterns.push_back(xm::Pattern(2, 1));
    m.patterns[1].at(1, 0, 1) = {40, 1, 0, 0, 0};
    m.patterns[0].packedSizeOverride = 6; // two empty cells (0x80, 0x80) and four bytes more
    std::vector<uint8_t> bytes = xm::Write(m);
    // Insert the four padding bytes after pattern 0's two packed bytes.
    const size_t at = 336 + 9 + 2;
    // The file header ends at 336, the pattern header takes 9 bytes and the two empty cells take
    // 2, so the padding goes in at 347. These bytes would themselves pass for packed cells with
    // note 0x11, so a reader that does not stop after two cells would find plausible data.
    bytes.insert(bytes.begin() + long(at), {0x81, 0x11, 0x81, 0x11});
    MusicSong* song = Load(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].cells[0].note, 0);
    // This note is found only if the reader skips all six stated bytes before it looks for the
    // second pattern's header.
    EXPECT_EQ(song->patterns[1].cells[1].note, 40);
}

TEST_F(LoaderTest, HostileCountsAreClampedOrRefused) {
    {
        xm::Module m = BasicModule();
        m.channels = 300;
        // Patterns that are named but not stored load as empty ones, so the channel count is left
        // as the reason for the refusal.
        m.patterns.clear();
        EXPECT_EQ(Load(m), nullptr);
    }
    {
        xm::Module m = BasicModule();
        // The length is cut to 256 orders. Restart 5000 lies outside even that range and falls
        // back to 0, not to the last order.
        m.songLengthOverride = 1000;
        m.restart = 5000;
        MusicSong* song = Load(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->songLength, 256);
        EXPECT_EQ(song->restartPosition, 0);
    }
    {
        xm::Module m = BasicModule();
        xm::Envelope& e = m.instruments[0].volumeEnvelope;
        for (int k = 0; k < 12; ++k)
            e.points.push_back({uint16_t(k * 3), uint16_t(90)});
        // Sets the on, sustain and loop bits together; the loop bit must be gone after loading,
        // because points 40 and 60 do not exist among twelve. The point values of 90 are cut to
        // 64.
        e.type = 7;
        e.sustain = 200;
        e.loopStart = 40;
        e.loopEnd = 60;
        std::vector<uint8_t> bytes = xm::Write(m);
        MusicSong* song = Load(bytes);
        ASSERT_NE(song, nullptr);
        const MusicInstrument& i = song->instruments[0];
        EXPECT_EQ(i.volumePointCount, 12);
        EXPECT_EQ(i.volumePoints[0].value, 64);
        EXPECT_EQ(i.volumeType & 4, 0); // loop points beyond the count: no loop
    }
    {
        xm::Module m = BasicModule();
        m.instruments[0].samples[0].loopStartOverride = 1500;     // bytes: 750 samples
        m.instruments[0].samples[0].loopLengthOverride = 4000000; // far past the end
        MusicSong* song = Load(m);
        ASSERT_NE(song, nullptr);
        const MusicSample& s = *song->instruments[0].samples[0];
        EXPECT_EQ(s.loopStart, 750u);
        // The start at 750 leaves 1000 - 750 = 250 values, and the loop is cut to that. Start +
        // length must not pass the sample's end, because the guard value is written there.
        EXPECT_EQ(s.loopLength, 250u);
    }
    {
        // A sample claiming 2 GB in a small file loads as the data that is there.
        xm::Module m = BasicModule();
        m.instruments[0].samples[0].lengthOverride = 0x7FFFFFF0;
        MusicSong* song = Load(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->instruments[0].samples[0]->length, 1000u);
    }
}

TEST_F(LoaderTest, TruncatedFiles) {
    xm::Module m = BasicModule(2, 4);
    // With two equal instruments, a cut inside the first one's sample data also loses the second
    // one's headers, so it must fail like a cut in a header.
    m.instruments.push_back(m.instruments[0]);
    const std::vector<uint8_t> whole = xm::Write(m);
    // Where the last instrument's sample data begins: every header lies before it.
    const size_t dataStart = whole.size() - 2000;
    // Every byte position is tried up to the last sample's data, then every 97th. The odd stride
    // also leaves half values: 97 bytes give 48 samples. At dataStart itself the song loads with
    // an empty last sample.
    for (size_t cut = 0; cut < whole.size(); cut += (cut < dataStart ? 1 : 97)) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
        MusicSong* song = Load(bytes, "cut.xm");
        if (cut < dataStart) {
            EXPECT_EQ(song, nullptr) << "cut at " << cut;
        } else {
            ASSERT_NE(song, nullptr) << "cut at " << cut;
            const MusicSample& s = *song->instruments[1].samples[0];
            EXPECT_EQ(s.length, (cut - dataStart) / 2);
            // The loop has to shrink along with the length, or the mixer would play past the data
            // that was read.
            EXPECT_LE(s.loopStart + s.loopLength, s.length);
        }
    }
}

TEST_F(LoaderTest, FreeSong) {
    EXPECT_FALSE(MusicFreeSong(nullptr));
    MusicSong* song = Play(BasicModule());
    ASSERT_NE(song, nullptr);
    Forget(song);
    EXPECT_TRUE(MusicFreeSong(song));
    // Freeing a song that is playing must also unlink it, or the list would keep a link into freed
    // memory.
    EXPECT_TRUE(MusicListEmpty(&MusicState().playingList));
}

} // namespace
