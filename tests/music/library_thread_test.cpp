// Players on threads of their own: two players at different rates and presets, rendering at the
// same time, each give exactly the bytes of the same render made alone; and calls from another
// thread (seeks, mutes, pauses, queries) while a player renders are safe (run under the thread
// sanitizer as well).
#include "tests/music/render_hash.h"
#include "tools/xmgen/xm_generator.h"

#include <orvo-music/orvo_music.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Job {
    std::vector<uint8_t> module;
    int32_t rate;
    int32_t preset;
    int32_t frames;
};

TEST(LibraryThreadTest, TwoPlayersOnTwoThreadsRenderAsEachAlone) {
    const Job jobs[2] = {{xm::Write(xmgen::Demo()), 44100, ORVO_PRESET_FAITHFUL, 44100 * 6},
                         {xm::Write(xmgen::Varied(3)), 22050, ORVO_PRESET_CLASSIC, 22050 * 6}};
    std::vector<int16_t> alone[2];
    for (int k = 0; k < 2; ++k)
        alone[k] = rendertest::Render(jobs[k].module, jobs[k].rate, jobs[k].preset, jobs[k].frames);
    std::vector<int16_t> together[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            // Odd chunk sizes on one, even on the other: the pieces must not matter either.
            together[k] = rendertest::Render(jobs[k].module, jobs[k].rate, jobs[k].preset,
                                             jobs[k].frames, k == 0 ? 997 : 4096);
        });
    for (std::thread& t : threads)
        t.join();
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(together[k].size(), size_t(jobs[k].frames) * 2) << k;
        EXPECT_EQ(together[k], alone[k]) << k;
    }
}

TEST(LibraryThreadTest, CallsFromAnotherThreadWhileThePlayerRenders) {
    const std::vector<uint8_t> module = xm::Write(xmgen::Varied(1));
    orvo_player* player = orvo_player_create(44100, nullptr);
    ASSERT_NE(player, nullptr);
    orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER);
    orvo_song* song = orvo_player_load_memory(player, module.data(), module.size());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(orvo_song_play(song), ORVO_OK);
    std::atomic<bool> done{false};
    std::atomic<int64_t> rendered{0};
    std::thread renderer([&] {
        std::vector<float> buffer(2 * 512);
        while (!done.load())
            rendered += orvo_player_render_f32(player, buffer.data(), 512);
    });
    orvo_song_info info{};
    info.size = sizeof info;
    orvo_song_get_info(song, &info);
    for (int k = 0; k < 300; ++k) {
        orvo_song_seek(song, k % info.order_count, k % 7);
        orvo_song_set_channel_muted(song, k % info.channel_count, k & 1);
        orvo_song_set_paused(song, k % 5 == 0);
        orvo_player_set_gain(player, 0.5f + float(k % 3) * 0.25f);
        orvo_position position{};
        position.size = sizeof position;
        orvo_song_position(song, 1000, &position);
        orvo_channel_state states[32];
        for (auto& s : states)
            s.size = sizeof s;
        orvo_song_channel_states(song, states, 32);
        if (k % 50 == 0)
            orvo_song_seek_time(song, k * 10);
        std::this_thread::yield();
    }
    orvo_song_set_paused(song, 0);
    // Wait for the renderer to get through some frames after the last change (generous bound).
    const int64_t before = rendered.load();
    for (int k = 0; k < 20000 && rendered.load() < before + 44100; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    renderer.join();
    EXPECT_GE(rendered.load(), before + 44100);
    orvo_player_destroy(player);
}

} // namespace
