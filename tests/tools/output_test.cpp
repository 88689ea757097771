// The sound-device output library on SDL's dummy driver: a short song plays out and is reported
// finished, the heard position trails the mixed one by the queued frames, the player outlives
// its output, pulls of silence leave the player's last error alone, and bad calls fail cleanly.
#include "tests/audio/xm_fixture.h"

#include <orvo-music/orvo_music.h>
#include <orvo-music/orvo_music_output.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;

// One order of pattern 2 (16 rows with a pattern loop, about 2.4 s), looping to itself.
std::vector<uint8_t> ShortModule() {
    std::vector<uint8_t> module = xmfixture::BuildModule();
    module[64] = 1; // song length
    module[66] = 0; // restart position
    module[80] = 2; // order 0 plays pattern 2
    return module;
}

// Waits (at most `limit`) until `done` holds; whether it did.
template <class Done> bool WaitFor(Done done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        player_ = orvo_player_create(kRate, nullptr);
        ASSERT_NE(player_, nullptr);
        const std::vector<uint8_t> bytes = ShortModule();
        song_ = orvo_player_load_memory(player_, bytes.data(), bytes.size());
        ASSERT_NE(song_, nullptr) << orvo_player_error_message(player_);
    }
    void TearDown() override { orvo_player_destroy(player_); }
    orvo_player* player_ = nullptr;
    orvo_song* song_ = nullptr;
};

TEST_F(Output, PlaysASongOutAndTheHeardPositionTrailsTheMixedOne) {
    orvo_result error = -1;
    orvo_output* output = orvo_output_open(player_, &error);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(error, ORVO_OK);
    ASSERT_EQ(orvo_song_play(song_), ORVO_OK);
    ASSERT_TRUE(
        WaitFor([&] { return orvo_output_queued_frames(output) > 0; }, std::chrono::seconds(20)));

    // What is queued is at most a few of the device's pulls: well under half a second.
    const int32_t queued = orvo_output_queued_frames(output);
    EXPECT_LT(queued, kRate / 2);
    orvo_position heard{}, mixed{};
    heard.size = mixed.size = sizeof(orvo_position);
    ASSERT_EQ(orvo_song_position(song_, queued, &heard), ORVO_OK);
    ASSERT_EQ(orvo_song_position(song_, 0, &mixed), ORVO_OK);
    EXPECT_LE(heard.time_ms, mixed.time_ms);
    EXPECT_EQ(orvo_output_finished(output), 0);

    // Once through (the default loop count), then played out.
    EXPECT_TRUE(
        WaitFor([&] { return !orvo_song_is_playing(song_) && orvo_output_finished(output) == 1; },
                std::chrono::seconds(60)));
    EXPECT_EQ(orvo_output_queued_frames(output), 0);

    // Started again, it plays again: not finished until it ends once more.
    ASSERT_EQ(orvo_song_play(song_), ORVO_OK);
    EXPECT_TRUE(
        WaitFor([&] { return orvo_output_finished(output) == 0; }, std::chrono::seconds(20)));
    orvo_output_close(output);
}

TEST_F(Output, ThePlayerOutlivesItsOutput) {
    orvo_output* output = orvo_output_open(player_, nullptr);
    ASSERT_NE(output, nullptr);
    orvo_player_set_loop_count(player_, ORVO_LOOP_FOREVER);
    ASSERT_EQ(orvo_song_play(song_), ORVO_OK);
    ASSERT_TRUE(
        WaitFor([&] { return orvo_output_queued_frames(output) > 0; }, std::chrono::seconds(20)));
    orvo_output_close(output); // the device's thread no longer renders the player
    std::vector<int16_t> frames(2 * 1024);
    EXPECT_EQ(orvo_player_render_s16(player_, frames.data(), 1024), 1024);
    // A second output on the same player, opened and closed at once.
    output = orvo_output_open(player_, nullptr);
    ASSERT_NE(output, nullptr);
    orvo_output_close(output);
}

TEST_F(Output, PullsWhileNothingPlaysLeaveTheLastErrorAlone) {
    // The application's own failing call keeps its reason while the device pulls silence.
    EXPECT_EQ(orvo_song_seek(song_, 0, 0), ORVO_ERROR_STATE);
    EXPECT_EQ(orvo_player_is_playing(player_), 0);
    orvo_output* output = orvo_output_open(player_, nullptr);
    ASSERT_NE(output, nullptr);
    // Finished: the device has pulled at least once and found nothing playing.
    ASSERT_TRUE(WaitFor([&] { return orvo_output_finished(output) == 1; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(orvo_player_error(player_), ORVO_ERROR_STATE);
    EXPECT_STREQ(orvo_player_error_message(player_), "the song is not playing");
    orvo_output_close(output);
}

TEST(OutputMisuse, FailsCleanly) {
    orvo_result error = ORVO_OK;
    EXPECT_EQ(orvo_output_open(nullptr, &error), nullptr);
    EXPECT_EQ(error, ORVO_ERROR_ARGUMENT);
    EXPECT_EQ(orvo_output_open(nullptr, nullptr), nullptr);
    orvo_output_close(nullptr);
    EXPECT_EQ(orvo_output_queued_frames(nullptr), 0);
    EXPECT_EQ(orvo_output_finished(nullptr), 0);

    // No such sound driver: no output, and the player stays usable.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    orvo_player* player = orvo_player_create(kRate, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(orvo_output_open(player, &error), nullptr);
    EXPECT_EQ(error, ORVO_ERROR_IO);
    EXPECT_EQ(orvo_player_mix_rate(player), kRate);
    orvo_player_destroy(player);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

} // namespace
