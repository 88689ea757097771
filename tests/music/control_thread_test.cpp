// The host's controls called while another thread mixes, as a host calls them while the output
// thread runs; run under ThreadSanitizer too.
#include "tests/music/music_test_helpers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace musictest {
namespace {

TEST_F(PlayerTest, ControlsAreSafeWhileAnotherThreadMixes) {
    xm::Module m = BasicModule(4, 16);
    m.orders = {0, 0, 0};
    for (int c = 0; c < 4; ++c) {
        m.patterns[0].at(0, c, 4).note = 49;
        m.patterns[0].at(0, c, 4).instrument = 1;
    }
    MusicSong* song = Play(m);
    ASSERT_NE(song, nullptr);
    MusicSong* other = Load(xm::Write(m), "other.xm");
    ASSERT_NE(other, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int64_t> mixed{0};
    std::thread mixer([&] {
        std::vector<uint32_t> out(512);
        while (!done.load())
            mixed += MusicOfflineRender(out.data(), int32_t(out.size()));
    });
    float levels[4];
    MusicSongFacts facts{};
    // Until a second is mixed; a mixer that stalls meanwhile ends the loop after two minutes
    // (generous, for sanitizer builds on a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (int k = 0;
         k < 300 || (mixed.load() < 44100 && std::chrono::steady_clock::now() < deadline); ++k) {
        MusicSeek(song, k % 3, k % 16);
        MusicSetChannelMuted(song, k % 4, k % 2 == 0);
        MusicSetPaused(song, k % 5 == 0);
        MusicGetChannelLevels(song, levels, 4);
        MusicGetSongFacts(other, &facts);
        std::this_thread::yield();
    }
    done = true;
    mixer.join();
    EXPECT_GE(mixed.load(), 44100);
    EXPECT_EQ(facts.onceThroughMs, 3 * 16 * 6 * 882 * 1000 / 44100);
}

} // namespace
} // namespace musictest
