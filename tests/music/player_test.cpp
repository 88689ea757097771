// The player's side of the output: geometry, block filling, time, play and stop, the position
// queries, and the offline render's identity with the block filler.
#include "tests/music/music_test_helpers.h"
#include "tools/xmgen/xm_generator.h"

#include <cmath>

namespace {

using musictest::BasicModule;
using musictest::MemoryFiles;
using musictest::PlayerTest;

// Drives a player that has no device or thread and draws its output in two ways:
// MusicOfflineRender hands out any number of frames, while MusicFillBlock mixes one block of fixed
// size into a ring. The fixture opens the player at 44100 Hz before each test; tests that need
// another rate or a fresh start open it again, and songs stay loaded until teardown frees them.
// Output is one 32-bit word per frame, so buffers can be compared whole or against zero. The
// expected positions rest on ticks of 882 frames and rows of 6 ticks.
class OutputTest : public PlayerTest {};

// The expected blocks are 20 ms rounded up to a multiple of 4 frames, and the ring is 14 of them:
// at 44100 Hz, 882 becomes 884 and 14 * 884 = 12376. The ramp follows the rate with the fraction
// dropped: 128 * 48000 / 44100 = 139.3 gives 139.
TEST_F(OutputTest, GeometryAtCommonRates) {
    struct Case {
        int32_t rate, block, ring, count, ramp;
    };
    for (const Case& c : {Case{44100, 884, 12376, 14, 128}, Case{48000, 960, 13440, 14, 139},
                          Case{22050, 444, 6216, 14, 64}}) {
        // Opens over the player the fixture already opened, with no close in between.
        ASSERT_TRUE(MusicOfflineOpen(c.rate));
        const MusicOutputGeometry& g = MusicGetOutputGeometry();
        EXPECT_EQ(g.mixRate, c.rate);
        EXPECT_EQ(g.blockFrames, c.block);
        EXPECT_EQ(g.ringFrames, c.ring);
        EXPECT_EQ(g.blockCount, c.count);
        EXPECT_EQ(MusicState().rampFrames, c.ramp);
        EXPECT_FLOAT_EQ(g.secondsPerFrame, 1.0f / float(c.rate));
    }
    // By the same scaling the ramp would be 128 * 100 / 44100 = 0.29, less than one frame.
    EXPECT_FALSE(MusicOfflineOpen(100)); // no ramp would fit
}

TEST_F(OutputTest, NullSongsAndQueries) {
    EXPECT_FALSE(MusicPlaySong(nullptr));
    EXPECT_FALSE(MusicStopSong(nullptr));
    EXPECT_EQ(MusicGetOrder(nullptr), 0);
    EXPECT_EQ(MusicGetRow(nullptr), 0);
    EXPECT_EQ(MusicGetTime(nullptr), 0);
}

TEST_F(OutputTest, SilenceWithoutASong) {
    // Prefilled with ones, so a word the render skipped cannot pass for silence.
    std::vector<uint32_t> out(5000, 0xFFFFFFFF);
    EXPECT_EQ(MusicOfflineRender(out.data(), 5000), 5000);
    for (uint32_t w : out)
        EXPECT_EQ(w, 0u);
}

TEST_F(OutputTest, TimeAdvancesByBlockAndTicksStraddleBlocks) {
    xm::Module m = BasicModule();
    m.patterns[0].at(0, 0, 4) = {49, 1, 0, 0, 0};
    MusicSong* song = Play(m);
    const MusicOutputGeometry& g = MusicGetOutputGeometry();
    std::vector<uint32_t> ring(size_t(g.ringFrames));
    MusicFillBlock(0, ring.data());
    // 884 frames: one tick of 882 and 2 frames of the next.
    EXPECT_EQ(song->tick, 2);
    // Two ticks have begun, 1764 frames, and 884 of those are mixed: 880 remain.
    EXPECT_EQ(song->samplesLeftInTick, 880);
    // The time grows per mixed stretch (882 frames, then 2), in single precision.
    EXPECT_EQ(song->time, 0.0f + 882.0f * g.secondsPerFrame + 2.0f * g.secondsPerFrame);
    EXPECT_EQ(MusicGetTime(song), 20);
    // Starts at 1 because block 0 is filled above, which makes 50 blocks in all. The index wraps
    // after 13, so the ring ends up with the last 14 blocks.
    for (int k = 1; k < 50; ++k) {
        MusicFillBlock(k % g.blockCount, ring.data());
    }
    EXPECT_NEAR(song->time, 50 * 884 / 44100.0, 1e-5);
    EXPECT_EQ(MusicGetTime(song), int32_t(double(song->time) * 1000));
    EXPECT_EQ(MusicGetTime(song), 1002);
    // 44200 / 882 gives 50 whole ticks, and 50 / 6 gives row 8.
    EXPECT_EQ(MusicGetRow(song), int32_t(50 * 884 / 882 / 6));
    bool sound = false;
    for (uint32_t w : ring)
        sound |= w != 0;
    EXPECT_TRUE(sound);
}

TEST_F(OutputTest, OfflineRenderEqualsTheBlockFiller) {
    const std::vector<uint8_t> bytes = xm::Write(xmgen::Demo());
    MusicSong* song = Load(bytes, "demo.xm");
    ASSERT_NE(song, nullptr);
    MusicPlaySong(song);
    std::vector<uint32_t> offline(44100 * 3);
    // Odd chunk sizes: the hand-out must not depend on them.
    size_t done = 0;
    // The sizes run 1, 8, 57, 400, 2801, 4599 and so on. The final + 1 keeps a chunk from being 0,
    // which would stall the loop.
    for (int32_t chunk = 1; done < offline.size(); chunk = chunk * 7 % 5003 + 1) {
        const int32_t n = int32_t(std::min<size_t>(size_t(chunk), offline.size() - done));
        EXPECT_EQ(MusicOfflineRender(offline.data() + done, n), n);
        done += size_t(n);
    }
    MusicStopSong(song);

    // The same song through the block filler, as the output thread would.
    ASSERT_TRUE(MusicOfflineOpen(44100));
    // Playing starts the song from the top again, so both buffers cover the same 3 seconds.
    MusicPlaySong(song);
    const MusicOutputGeometry& g = MusicGetOutputGeometry();
    std::vector<uint32_t> ring(size_t(g.ringFrames));
    std::vector<uint32_t> threaded;
    for (int32_t block = 0; threaded.size() < offline.size(); block = (block + 1) % g.blockCount) {
        MusicFillBlock(block, ring.data());
        // Copied out at once, because the same ring slot is written again 14 blocks later.
        threaded.insert(threaded.end(), ring.begin() + block * g.blockFrames,
                        ring.begin() + (block + 1) * g.blockFrames);
    }
    // 150 blocks are needed for 132300 frames and hold 132600; the 300 extra are cut before the
    // comparison.
    threaded.resize(offline.size());
    EXPECT_EQ(threaded, offline);
}

TEST_F(OutputTest, WideFrameLoopsGiveTheSameBitsAsTheFrameByFrameLoop) {
    // Each wide loop this processor runs, against the frame-by-frame loop.
    std::vector<int32_t> wideLoops;
    for (int32_t width : {4, 8})
        if (width <= MusicMixerWidestLoopAvailable())
            wideLoops.push_back(width);
    if (wideLoops.empty())
        GTEST_SKIP() << "this processor runs no wide frame loop";
    // The setting is the player's own: put it back however the test ends.
    struct RestoreWidestLoop {
        // Read when `restore` is declared, which must stay ahead of the first render, since that
        // changes the setting.
        int32_t saved = MusicMixerGetWidestLoop();
        ~RestoreWidestLoop() { MusicMixerSetWidestLoop(saved); }
    } restore;
    auto render = [&](const std::vector<uint8_t>& bytes, int32_t widest) {
        MusicMixerSetWidestLoop(widest);
        std::vector<uint32_t> result(44100 * 4);
        EXPECT_TRUE(MusicOfflineOpen(44100));
        MusicSong* song = Load(bytes, "wide.xm");
        // A null song would render silence at each width and the buffers would still compare
        // equal, so the load is checked here. ASSERT_NE cannot be used in a lambda that returns a
        // value.
        EXPECT_NE(song, nullptr);
        MusicPlaySong(song);
        MusicOfflineRender(result.data(), int32_t(result.size()));
        MusicStopSong(song);
        return result;
    };

    std::vector<xm::Module> modules = {xmgen::Demo(), xmgen::Stress32()};
    for (uint32_t seed = 1; seed <= 12; ++seed)
        modules.push_back(xmgen::Varied(seed));
    for (const xm::Module& m : modules) {
        const std::vector<uint8_t> bytes = xm::Write(m);
        const std::vector<uint32_t> frameByFrame = render(bytes, 1);
        for (int32_t width : wideLoops)
            EXPECT_EQ(render(bytes, width), frameByFrame)
                << m.name << " " << m.channels << " channels, " << width << " frames a step";
    }
}

TEST_F(OutputTest, PlayAgainRestartsAndStopKeepsThePosition) {
    MusicSong* song = Play(BasicModule());
    std::vector<uint32_t> out(44100);
    MusicOfflineRender(out.data(), 44100);
    // One second is 50 ticks, which reaches row 8 of 64, so the pattern has not wrapped back to
    // row 0.
    EXPECT_GT(MusicGetRow(song), 0);
    const int32_t row = MusicGetRow(song);
    const int32_t time = MusicGetTime(song);
    EXPECT_TRUE(MusicStopSong(song));
    MusicOfflineRender(out.data(), 44100);
    EXPECT_EQ(MusicGetRow(song), row);
    EXPECT_EQ(MusicGetTime(song), time);
    for (uint32_t w : out)
        EXPECT_EQ(w, 0u);
    EXPECT_TRUE(MusicPlaySong(song));
    EXPECT_EQ(MusicGetRow(song), 0);
    EXPECT_EQ(MusicGetOrder(song), 0);
    EXPECT_EQ(MusicGetTime(song), 0);
    EXPECT_TRUE(MusicPlaySong(song)); // while playing: restarts, still once on the list
    int playing = 0;
    // The list is circular and its head is no song: the walk ends on returning to the head.
    for (MusicListLink* l = MusicState().playingList.next; l != &MusicState().playingList;
         l = l->next) {
        ++playing;
    }
    EXPECT_EQ(playing, 1);
}

TEST_F(OutputTest, StoredEmptyPatternsPlayLikeEmptyCells) {
    // Mended: a pattern stored with packed size 0 plays exactly as the same empty pattern stored
    // cell by cell (envelopes keep stepping on every row's first tick).
    xm::Module m = BasicModule(2, 16);
    m.instruments[0].volumeEnvelope = {{{0, 64}, {40, 0}}, 0, 0, 0, 1};
    m.instruments[0].panningEnvelope = {{{0, 0}, {40, 64}}, 0, 0, 0, 1};
    m.patterns[0].at(0, 0, 2) = {49, 1, 0, 0, 0};
    m.patterns.push_back(xm::Pattern(16, 2));
    m.orders = {0, 1, 1};
    // Changes `m` by reference: the cells are the same in both calls and only the stored form of
    // pattern 1 differs, so that pattern must be added first.
    auto render = [&](bool storeEmpty) {
        m.patterns[1].storeEmpty = storeEmpty;
        MusicSong* song = Load(xm::Write(m), storeEmpty ? "empty.xm" : "cells.xm");
        EXPECT_TRUE(MusicOfflineOpen(44100));
        MusicPlaySong(song);
        // Pattern 0 lasts 16 * 6 * 882 = 84672 frames. The render must be longer than that to
        // reach pattern 1; 88200 frames go 3528 into it.
        std::vector<uint32_t> out(44100 * 2);
        MusicOfflineRender(out.data(), int32_t(out.size()));
        MusicStopSong(song);
        return out;
    };
    EXPECT_EQ(render(true), render(false));
}

TEST_F(OutputTest, SecondSongCannotTakeTheFirstSongsVoices) {
    MusicSong* a = Play(BasicModule(2));
    MusicSong* b = Play(BasicModule(2));
    std::vector<uint32_t> out(10000);
    MusicOfflineRender(out.data(), 10000);
    EXPECT_EQ(Mixer(0).ownerSong, a);
    EXPECT_TRUE(MusicListEmpty(&b->activeVoices));
    MusicStopSong(a);
    MusicStopSong(b);
    // Teardown later frees both songs and closes once more, so both calls also run on a closed
    // player.
    MusicOfflineClose();            // with songs still playing it would stop them first
    EXPECT_FALSE(MusicPlaySong(a)); // no player open
}

} // namespace
