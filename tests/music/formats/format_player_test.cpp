// MOD, S3M and IT files through a player: picked by content, reported with their format and
// message, played by the engine, and refused with the loader's code and message when broken.
#include "it_writer.h"
#include "mod_writer.h"
#include "s3m_writer.h"

#include "orvo-music/orvo_music.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using PlayerPtr = std::unique_ptr<orvo_player, decltype(&orvo_player_destroy)>;

// Gives each test its own player at 22050 Hz, to which the tests hand files built in memory by the
// writers below. The deleter is part of the pointer's type, so the player is destroyed on every
// way out of a scope, failed assertions included.
PlayerPtr NewPlayer() {
    return PlayerPtr(orvo_player_create(22050, nullptr), orvo_player_destroy);
}

// One period is 32 samples, 16 at -100 and then 16 at 100. The 64 samples used below hold two
// whole periods, so looping from the end to the start continues the wave without a break.
std::vector<int8_t> Square(size_t n) {
    std::vector<int8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = (k / 16) % 2 ? 100 : -100;
    return v;
}

std::vector<uint8_t> ModFile() {
    modw::Module m;
    m.signature = "6CHN";
    m.channels = 6;
    m.addPattern();
    // The only note sits in the last of the six channels, so the preset test can tell from the two
    // output sides where that channel is panned.
    m.at(0, 0, 5) = {modw::Period(2, 0), 1, 0, 0};
    m.samples.push_back({"square", Square(64), 0, 64, 0, 32, -1});
    return modw::Write(m);
}

std::vector<uint8_t> S3mFile() {
    s3mw::Module m;
    m.addPattern();
    m.at(0, 0, 1) = {s3mw::Note(4, 0), 1, 255, 0, 0};
    s3mw::Sample s;
    for (int8_t v : Square(64))
        s.values.push_back(v);
    s.loop = true;
    s.loopEnd = 64;
    m.samples.push_back(s);
    return s3mw::Write(m);
}

std::vector<uint8_t> ItFile() {
    itw::Module m;
    m.message = "made in code\nfor the player";
    m.addPattern();
    // Channel index 2 is the highest one used, which matches the 3 channels the loading test
    // expects.
    m.at(0, 0, 2) = {60, 1, -1, 0, 0};
    itw::Sample s;
    for (int8_t v : Square(64))
        s.values.push_back(v);
    s.loop = true;
    s.loopEnd = 64;
    // With compressed sample data, the peak check on the IT file also covers the loader's
    // unpacking.
    s.compression = itw::Compression::It215;
    m.samples.push_back(s);
    itw::Instrument ins;
    ins.map(1);
    m.instruments.push_back(ins);
    return itw::Write(m);
}

TEST(FormatPlayer, EachFormatLoadsByContentAndPlays) {
    struct Case {
        const char* format;
        std::vector<uint8_t> bytes;
        int channels;
        const char* message;
    } cases[] = {{"MOD", ModFile(), 6, ""},
                 {"S3M", S3mFile(), 4, ""},
                 {"IT", ItFile(), 3, "made in code\nfor the player"}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.format);
        PlayerPtr player = NewPlayer();
        ASSERT_TRUE(player);
        // Only bytes and a length are passed, no file name, so the format has to be recognised
        // from the content.
        orvo_song* song = orvo_player_load_memory(player.get(), c.bytes.data(), c.bytes.size());
        ASSERT_NE(song, nullptr) << orvo_player_error_message(player.get());
        orvo_song_info info{};
        // The caller fills in the size before the call; the other fields start at zero.
        info.size = sizeof info;
        ASSERT_EQ(orvo_song_get_info(song, &info), ORVO_OK);
        EXPECT_STREQ(info.format, c.format);
        EXPECT_EQ(info.channel_count, c.channels);
        EXPECT_STREQ(orvo_song_message(song), c.message);
        ASSERT_EQ(orvo_song_play(song), ORVO_OK);
        // Two interleaved values per frame: 11025 frames are half a second at 22050 Hz.
        std::vector<int16_t> frames(2 * 11025);
        ASSERT_EQ(orvo_player_render_s16(player.get(), frames.data(), 11025), 11025);
        int peak = 0;
        for (int16_t v : frames)
            peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 2000); // the square wave sounds
        // The song goes first, while the player that loaded it still exists; the player follows at
        // the end of the pass.
        orvo_song_free(song);
    }
}

// A new player plays a MOD with its tracker's preset: channel 6 of six is hard right. The
// faithful XM preset plays it in the middle; naming the tracker's preset equals the default.
TEST(FormatPlayer, ModPlaysWithItsTrackersPresetUnlessThePlayerNamesAnother) {
    const std::vector<uint8_t> bytes = ModFile();
    // Every call uses a fresh player, so no preset or song position carries over from one render
    // to the next. The preset is set before the file is loaded.
    auto render = [&](bool setPreset, int32_t preset) {
        PlayerPtr player = NewPlayer();
        if (setPreset) {
            EXPECT_EQ(orvo_player_set_preset(player.get(), preset), ORVO_OK);
        }
        orvo_song* song = orvo_player_load_memory(player.get(), bytes.data(), bytes.size());
        EXPECT_NE(song, nullptr);
        orvo_song_play(song);
        std::vector<int16_t> frames(2 * 4096);
        EXPECT_EQ(orvo_player_render_s16(player.get(), frames.data(), 4096), 4096);
        return frames;
    };
    // Even indices are the left side and odd ones the right, so the pair holds the loudest left
    // and right values.
    auto peaks = [](const std::vector<int16_t>& frames) {
        std::pair<int, int> p{0, 0};
        for (size_t k = 0; k + 1 < frames.size(); k += 2) {
            p.first = std::max(p.first, std::abs(int(frames[k])));
            p.second = std::max(p.second, std::abs(int(frames[k + 1])));
        }
        return p;
    };
    const auto own = render(false, 0);
    EXPECT_EQ(peaks(own).first, 0);
    EXPECT_GT(peaks(own).second, 2000);
    const auto faithful = peaks(render(true, ORVO_PRESET_FAITHFUL));
    EXPECT_GT(faithful.first, 2000);
    // The sides may differ by a twentieth: a left peak of 4000 allows 200.
    EXPECT_NEAR(faithful.first, faithful.second, faithful.first / 20);
    // Compares every sample rather than the peaks, so rendering has to be repeatable from one
    // player to another.
    EXPECT_EQ(render(true, ORVO_PRESET_PROTRACKER), own);
    EXPECT_EQ(render(true, ORVO_PRESET_AUTO), own);
    PlayerPtr player = NewPlayer();
    EXPECT_EQ(orvo_player_set_preset(player.get(), -2), ORVO_ERROR_ARGUMENT);
}

TEST(FormatPlayer, BrokenFilesGiveTheLoadersCodeAndMessage) {
    s3mw::Module m;
    for (int p = 0; p < 8; ++p)
        m.addPattern();
    // One entry per pattern: only the last, index 7, gets a bad pointer, and the message counts
    // from zero too.
    m.patternPointerOverrides = {-1, -1, -1, -1, -1, -1, -1, 0x7000};
    const auto bytes = s3mw::Write(m);
    PlayerPtr player = NewPlayer();
    EXPECT_EQ(orvo_player_load_memory(player.get(), bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(orvo_player_error(player.get()), ORVO_ERROR_TRUNCATED);
    EXPECT_STREQ(orvo_player_error_message(player.get()),
                 "an S3M header whose pattern 7 points past the end of the file");

    auto it = ItFile();
    // Cuts into the fixed header itself. The same player is used again, and as both failures share
    // one code, only the message shows that the earlier error was replaced.
    it.resize(150);
    EXPECT_EQ(orvo_player_load_memory(player.get(), it.data(), it.size()), nullptr);
    EXPECT_EQ(orvo_player_error(player.get()), ORVO_ERROR_TRUNCATED);
    EXPECT_STREQ(orvo_player_error_message(player.get()),
                 "an IT header of 150 bytes, shorter than the 192 it needs");
}

} // namespace
