// The library through its installed header: misuse and load errors, passes and the end of a
// render, positions heard, seeks, playing again, behaviours, song contents and channels.
#include "bench/music/feature_modules.h"
#include "tests/music/library_modules.h"
#include "tests/music/render_hash.h"

#include <orvo-music/orvo_music.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using librarytest::kPassFrames;
using librarytest::kRowFrames;
using librarytest::kTickFrames;

// Owns one player at 44100 Hz for the length of a scope. Songs loaded through it are used while it
// lives.
struct Player {
    orvo_player* p = orvo_player_create(44100, nullptr);
    ~Player() { orvo_player_destroy(p); }
    // The file's bytes are gone when this returns, so the tests that use it also rely on the song
    // keeping no pointer into them.
    orvo_song* Load(const xm::Module& m) {
        const std::vector<uint8_t> bytes = xm::Write(m);
        return orvo_player_load_memory(p, bytes.data(), bytes.size());
    }
    // Renders up to `frames` in chunks; returns the frames rendered.
    int64_t Render(int64_t frames, int32_t chunk = 1000) {
        // Stereo: two values a frame.
        std::vector<int16_t> buffer(size_t(chunk) * 2);
        int64_t done = 0;
        while (done < frames) {
            // The last chunk is cut to what is left: 2500 frames go as 1000, 1000 and 500.
            const int32_t n = int32_t(std::min<int64_t>(chunk, frames - done));
            const int32_t got = orvo_player_render_s16(p, buffer.data(), n);
            done += got;
            // Fewer frames than asked for means the music has ended; without the break, a finished
            // song returning 0 would loop here forever.
            if (got < n)
                break;
        }
        return done;
    }
    std::vector<int16_t> Sound(int32_t frames) {
        std::vector<int16_t> sound(size_t(frames) * 2);
        // Shrinks to the frames really rendered, so comparing two sounds compares their lengths as
        // well.
        sound.resize(size_t(orvo_player_render_s16(p, sound.data(), frames)) * 2);
        return sound;
    }
};

// Feeds wrong handles, states and values to one player and song, expecting a particular code from
// each call, then shows that the player can still load and play.
TEST(LibraryTest, MisuseGivesItsCodeAndCrashesNothing) {
    Player player;
    orvo_player* p = player.p;
    ASSERT_NE(p, nullptr);
    orvo_song* song = player.Load(librarytest::Short());
    ASSERT_NE(song, nullptr);
    int16_t frames[64];
    orvo_position position{};
    // The caller states how large its struct is, and the library fills no more than that. The same
    // line comes before the other position and info queries.
    position.size = sizeof position;
    struct Case {
        const char* what;
        // A render returns a frame count and not a code, so the render cases turn 0 frames into
        // the player's error and any other count into -1.
        std::function<orvo_result()> call;
        orvo_result expected;
    };
    // The order matters, as the calls run from top to bottom and share song. Cases for a stopped
    // song come first, one further down starts it, and the last one frees it.
    const Case cases[] = {
        {"preset of a null player", [] { return orvo_player_set_preset(nullptr, 0); },
         ORVO_ERROR_ARGUMENT},
        {"error of a null player", [] { return orvo_player_error(nullptr); }, ORVO_ERROR_ARGUMENT},
        {"play a null song", [] { return orvo_song_play(nullptr); }, ORVO_ERROR_ARGUMENT},
        {"seek a null song", [] { return orvo_song_seek(nullptr, 0, 0); }, ORVO_ERROR_ARGUMENT},
        {"observer on a null player",
         [] { return orvo_player_set_row_observer(nullptr, nullptr, nullptr); },
         ORVO_ERROR_ARGUMENT},
        {"render before play",
         [&] { return orvo_player_render_s16(p, frames, 32) == 0 ? orvo_player_error(p) : -1; },
         ORVO_ERROR_STATE},
        {"seek a stopped song", [&] { return orvo_song_seek(song, 0, 0); }, ORVO_ERROR_STATE},
        {"seek a stopped song by time", [&] { return orvo_song_seek_time(song, 100); },
         ORVO_ERROR_STATE},
        {"pause a stopped song", [&] { return orvo_song_set_paused(song, 1); }, ORVO_ERROR_STATE},
        {"position of a stopped song", [&] { return orvo_song_position(song, 0, &position); },
         ORVO_ERROR_STATE},
        {"preset 7", [&] { return orvo_player_set_preset(p, 7); }, ORVO_ERROR_ARGUMENT},
        {"behaviour -1", [&] { return orvo_player_set_behaviour(p, -1, 1); }, ORVO_ERROR_ARGUMENT},
        {"behaviour value 2", [&] { return orvo_player_set_behaviour(p, 0, 2); },
         ORVO_ERROR_ARGUMENT},
        {"loop count 0", [&] { return orvo_player_set_loop_count(p, 0); }, ORVO_ERROR_ARGUMENT},
        {"gain 5", [&] { return orvo_player_set_gain(p, 5.0f); }, ORVO_ERROR_ARGUMENT},
        {"gain NaN",
         [&] { return orvo_player_set_gain(p, std::numeric_limits<float>::quiet_NaN()); },
         ORVO_ERROR_ARGUMENT},
        {"mute channel 2 of 2", [&] { return orvo_song_set_channel_muted(song, 2, 1); },
         ORVO_ERROR_ARGUMENT},
        {"solo channel -2", [&] { return orvo_song_solo_channel(song, -2); }, ORVO_ERROR_ARGUMENT},
        {"render -1 frames",
         [&] { return orvo_player_render_s16(p, frames, -1) == 0 ? orvo_player_error(p) : -1; },
         ORVO_ERROR_ARGUMENT},
        {"render into null",
         [&] { return orvo_player_render_f32(p, nullptr, 8) == 0 ? orvo_player_error(p) : -1; },
         ORVO_ERROR_ARGUMENT},
        {"play, then seek order 1 of 1",
         [&] {
             // The song has a single order, number 0, so 1 is just past the end. It stays playing
             // afterwards, which lets the next two cases fail for their argument and not for a
             // stopped song.
             orvo_song_play(song);
             return orvo_song_seek(song, 1, 0);
         },
         ORVO_ERROR_ARGUMENT},
        {"seek by a negative time", [&] { return orvo_song_seek_time(song, -5); },
         ORVO_ERROR_ARGUMENT},
        {"position behind -1", [&] { return orvo_song_position(song, -1, &position); },
         ORVO_ERROR_ARGUMENT},
        {"render after the song was freed",
         [&] {
             // Freed while it plays, which must leave the player with nothing to render. The
             // lambda holds song by reference, so clearing it drops the dangling pointer for the
             // whole test.
             orvo_song_free(song);
             song = nullptr;
             return orvo_player_render_s16(p, frames, 32) == 0 ? orvo_player_error(p) : -1;
         },
         ORVO_ERROR_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        // A call on a null handle has no player to record its error in, so the message is checked
        // when this player holds an error.
        if (c.expected != ORVO_OK && orvo_player_error(p) != ORVO_OK) {
            EXPECT_STRNE(orvo_player_error_message(p), "");
        }
    }
    // Queries on null handles answer with their null values.
    EXPECT_EQ(orvo_player_mix_rate(nullptr), 0);
    EXPECT_EQ(orvo_player_behaviour(nullptr, 0), -1);
    EXPECT_EQ(orvo_player_load_memory(nullptr, "x", 1), nullptr);
    EXPECT_EQ(orvo_player_render_s16(nullptr, frames, 32), 0);
    EXPECT_EQ(orvo_song_is_playing(nullptr), 0);
    EXPECT_EQ(orvo_song_order_pattern(nullptr, 0), -1);
    EXPECT_EQ(orvo_song_instrument_name(nullptr, 0), nullptr);
    EXPECT_EQ(orvo_song_channel_states(nullptr, nullptr, 4), 0);
    orvo_song_free(nullptr);
    orvo_player_destroy(nullptr);
    // Rates out of range make no player and say why.
    for (int32_t rate : {0, -44100, ORVO_MIX_RATE_MIN - 1, ORVO_MIX_RATE_MAX + 1}) {
        // Starts as OK, so a create that left it untouched would fail the check below.
        orvo_result error = ORVO_OK;
        EXPECT_EQ(orvo_player_create(rate, &error), nullptr) << rate;
        EXPECT_EQ(error, ORVO_ERROR_ARGUMENT) << rate;
    }
    // The player still works after all of it.
    orvo_song* again = player.Load(librarytest::Short());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(orvo_song_play(again), ORVO_OK);
    // A full count shows that the earlier errors don't stick to the player.
    EXPECT_EQ(orvo_player_render_s16(p, frames, 32), 32);
}

// Damaged files must fail with the right code and a message naming the place. Then one good file
// goes through the path and callback loaders, and both songs must sound alike.
TEST(LibraryTest, LoadErrorsGiveACodeAndSayWhere) {
    const std::vector<uint8_t> good = xm::Write(librarytest::Short());
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    xm::Module twoPatterns = librarytest::Short();
    // Pattern 0 stores no cells this way, so pattern 1's header starts at 336 + 9 = 345 and the
    // cut at 348 below falls three bytes into it.
    twoPatterns.patterns[0].storeEmpty = true;
    twoPatterns.patterns.push_back(xm::Pattern(16, 2));
    const std::vector<uint8_t> two = xm::Write(twoPatterns);
    xm::Module wide = librarytest::Short();
    wide.channels = 300;
    // The pattern is rebuilt to match the new channel count, so that the count itself is what the
    // loader objects to.
    wide.patterns[0] = xm::Pattern(16, 300);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        orvo_result code;
        // A part of the message is enough, such as the count or the place; the wording around it
        // may change.
        const char* message;
    };
    const Case cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, ORVO_ERROR_FORMAT, "not an XM module"},
        {"nothing", {}, ORVO_ERROR_FORMAT, "not an XM module"},
        {"cut in the header", cut(40), ORVO_ERROR_TRUNCATED, "the file ends inside its header"},
        {"cut in pattern 1's header", std::vector<uint8_t>(two.begin(), two.begin() + 348),
         ORVO_ERROR_TRUNCATED, "the file ends inside pattern 1's header"},
        {"cut before the instrument", cut(336 + 9 + 30), ORVO_ERROR_TRUNCATED, "instrument 1"},
        {"300 channels", xm::Write(wide), ORVO_ERROR_CORRUPT, "300 channels"},
    };
    Player player;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the "nothing" case the size is 0 and data() may be null, yet a format error is
        // expected, not an argument error.
        EXPECT_EQ(orvo_player_load_memory(player.p, c.bytes.data(), c.bytes.size()), nullptr);
        EXPECT_EQ(orvo_player_error(player.p), c.code);
        EXPECT_NE(std::string(orvo_player_error_message(player.p)).find(c.message),
                  std::string::npos)
            << orvo_player_error_message(player.p);
    }
    // The same bytes load through the path and the callbacks, and sound the same.
    const std::string path = testing::TempDir() + "library_test_short.xm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(good.data(), 1, good.size(), file);
    // Closing flushes the bytes to disk before the loader opens the same path.
    std::fclose(file);
    EXPECT_EQ(orvo_player_load_file(player.p, (path + ".missing").c_str()), nullptr);
    EXPECT_EQ(orvo_player_error(player.p), ORVO_ERROR_IO);
    orvo_song* fromPath = orvo_player_load_file(player.p, path.c_str());
    ASSERT_NE(fromPath, nullptr);
    static FILE* opened;
    orvo_file_callbacks callbacks{};
    callbacks.size = sizeof callbacks;
    // None of these lambdas captures anything, so they convert to plain function pointers. The
    // handle the library passes around is the FILE* returned here.
    callbacks.open = [](const char* name) -> void* { return opened = std::fopen(name, "rb"); };
    callbacks.close = [](void* f) { std::fclose(static_cast<FILE*>(f)); };
    callbacks.read = [](void* b, int32_t n, void* f) {
        return int32_t(std::fread(b, 1, size_t(n), static_cast<FILE*>(f)));
    };
    // Translates the library's seek origins to those of the C library; anything but set and
    // current counts as the end.
    callbacks.seek = [](void* f, int32_t o, int32_t m) {
        std::fseek(static_cast<FILE*>(f), o,
                   m == ORVO_SEEK_SET   ? SEEK_SET
                   : m == ORVO_SEEK_CUR ? SEEK_CUR
                                        : SEEK_END);
    };
    callbacks.tell = [](void* f) { return int32_t(std::ftell(static_cast<FILE*>(f))); };
    orvo_song* fromCallbacks = orvo_player_load_callbacks(player.p, &callbacks, path.c_str());
    ASSERT_NE(fromCallbacks, nullptr);
    // With one callback missing, the load must be refused as a bad argument.
    callbacks.tell = nullptr;
    EXPECT_EQ(orvo_player_load_callbacks(player.p, &callbacks, path.c_str()), nullptr);
    EXPECT_EQ(orvo_player_error(player.p), ORVO_ERROR_ARGUMENT);
    orvo_song_play(fromPath);
    const std::vector<int16_t> a = player.Sound(20000);
    // Both songs live on the same player, so the first is stopped before the second is rendered
    // for the comparison.
    orvo_song_stop(fromPath);
    orvo_song_play(fromCallbacks);
    const std::vector<int16_t> b = player.Sound(20000);
    EXPECT_EQ(a, b);
    std::remove(path.c_str());
}

// Once through ends where a row would begin a second time; the loop count says how often.
TEST(LibraryTest, RendersEndAfterTheLoopCount) {
    // One pass is 84672 frames. The loop count multiplies it, and starting the song again must
    // give the full number once more.
    for (int32_t loops : {1, 3}) {
        Player player;
        orvo_song* song = player.Load(librarytest::Short());
        ASSERT_NE(song, nullptr);
        orvo_song_info info{};
        info.size = sizeof info;
        ASSERT_EQ(orvo_song_get_info(song, &info), ORVO_OK);
        // 16 rows of 120 ms.
        EXPECT_EQ(info.once_through_ms, 1920);
        EXPECT_EQ(orvo_player_set_loop_count(player.p, loops), ORVO_OK);
        ASSERT_EQ(orvo_song_play(song), ORVO_OK);
        // Asks for more than there is, in chunks that don't divide a pass: 84672 is 84 * 999 +
        // 756, so the end falls inside a chunk and comes back as a short count.
        EXPECT_EQ(player.Render(int64_t(kPassFrames) * 5, 999), int64_t(kPassFrames) * loops);
        int16_t frames[64];
        EXPECT_EQ(orvo_player_render_s16(player.p, frames, 32), 0);
        EXPECT_EQ(orvo_song_is_playing(song), 0);
        // Started again, it plays its passes again.
        ASSERT_EQ(orvo_song_play(song), ORVO_OK);
        EXPECT_EQ(player.Render(int64_t(kPassFrames) * 5), int64_t(kPassFrames) * loops);
    }
    Player forever;
    orvo_song* song = forever.Load(librarytest::Short());
    orvo_player_set_loop_count(forever.p, ORVO_LOOP_FOREVER);
    orvo_song_play(song);
    // With no loop limit the render never comes back short, so all four passes are delivered.
    EXPECT_EQ(forever.Render(int64_t(kPassFrames) * 4), int64_t(kPassFrames) * 4);
    orvo_position position{};
    position.size = sizeof position;
    ASSERT_EQ(orvo_song_position(song, 0, &position), ORVO_OK);
    // Passes count from 0, so the last frame of the fourth belongs to pass 3, and to row 15, the
    // last of the pattern.
    EXPECT_EQ(position.pass, 3);
    EXPECT_EQ(position.row, 15);
}

// A broken header's tempo, far past any tracker's 255 BPM, with 25600 ticks a row: one pass is
// five minutes of 8-frame ticks. The walk stops at the ticks 30 minutes hold at 255 BPM and
// counts the song as 30 minutes long, instead of spending seconds on a few hundred bytes.
TEST(LibraryTest, TheLengthWalkIsBoundedInTicks) {
    xm::Module m = librarytest::Short();
    // 255 BPM is 102 ticks a second, so 30 minutes hold 183600 ticks. At 25600 a row, the walk
    // uses them up inside its eighth row.
    m.speed = 25600;
    m.bpm = 12302;
    Player player;
    orvo_song* song = player.Load(m);
    ASSERT_NE(song, nullptr);
    orvo_song_info info{};
    info.size = sizeof info;
    ASSERT_EQ(orvo_song_get_info(song, &info), ORVO_OK);
    EXPECT_EQ(info.once_through_ms, 30 * 60 * 1000);
    // A seek walks no further either: it lands on the last row the walk reached.
    ASSERT_EQ(orvo_song_play(song), ORVO_OK);
    // A minute lies far from where the walk stopped; what is checked is that the seek still
    // succeeds.
    EXPECT_EQ(orvo_song_seek_time(song, 60 * 1000), ORVO_OK);
}

// Asks the player, not the song: it counts as playing while a render would hand out frames, even
// silent ones.
TEST(LibraryTest, IsPlayingWhileARenderWouldWriteFrames) {
    Player player;
    EXPECT_EQ(orvo_player_is_playing(nullptr), 0);
    EXPECT_EQ(orvo_player_is_playing(player.p), 0); // and no error for asking
    EXPECT_EQ(orvo_player_error(player.p), ORVO_OK);
    orvo_song* song = player.Load(librarytest::Short());
    ASSERT_EQ(orvo_song_play(song), ORVO_OK);
    EXPECT_EQ(orvo_player_is_playing(player.p), 1);
    ASSERT_EQ(orvo_song_set_paused(song, 1), ORVO_OK); // a paused song renders silence
    EXPECT_EQ(orvo_player_is_playing(player.p), 1);
    ASSERT_EQ(orvo_song_set_paused(song, 0), ORVO_OK);
    // Played through: the last frames handed out, nothing is left to render.
    player.Render(int64_t(kPassFrames) + 10 * kRowFrames);
    EXPECT_EQ(orvo_song_is_playing(song), 0);
    EXPECT_EQ(orvo_player_is_playing(player.p), 0);
}

TEST(LibraryTest, SeekByTimeInASongWithoutOrders) {
    // An empty order list loads and plays silence, but holds no row to seek to.
    xm::Module m = librarytest::Short();
    // Loading and playing must still succeed, so the error below comes from the seek alone.
    m.orders = {};
    Player player;
    orvo_song* song = player.Load(m);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(orvo_song_play(song), ORVO_OK);
    EXPECT_EQ(orvo_song_seek_time(song, 100), ORVO_ERROR_STATE);
    EXPECT_STREQ(orvo_player_error_message(player.p), "the order list has no row to seek to");
}

// A position can be asked for some frames behind the newest one rendered, as a caller needs when
// its output is buffered. Seeks are then checked through the same query.
TEST(LibraryTest, PositionsHeardAndMixedAndSeeks) {
    Player player;
    orvo_song* song = player.Load(librarytest::Short());
    ASSERT_EQ(orvo_song_play(song), ORVO_OK);
    // Ten rows rendered in odd pieces: the last frame belongs to row 9's last tick.
    ASSERT_EQ(player.Render(10 * kRowFrames, 777), 10 * kRowFrames);
    struct Case {
        int32_t behind, row, tick, timeMs;
    };
    // 52920 frames are 1200 ms. One frame back is 1199.98, cut to 1199. One tick back leaves 52038
    // frames, or 1180 ms, ending in tick 4. Three rows back ends row 6 at 840 ms. Fifty rows back
    // lies before the start and clamps to zero.
    for (const Case& c : {Case{0, 9, 5, 1200}, Case{1, 9, 5, 1199}, Case{kTickFrames, 9, 4, 1180},
                          Case{kRowFrames * 3, 6, 5, 840}, Case{kRowFrames * 50, 0, 0, 0}}) {
        orvo_position position{};
        position.size = sizeof position;
        ASSERT_EQ(orvo_song_position(song, c.behind, &position), ORVO_OK);
        EXPECT_EQ(position.order, 0) << c.behind;
        EXPECT_EQ(position.pattern, 0) << c.behind;
        EXPECT_EQ(position.row, c.row) << c.behind;
        EXPECT_EQ(position.tick, c.tick) << c.behind;
        EXPECT_EQ(position.time_ms, c.timeMs) << c.behind;
        EXPECT_EQ(position.speed, 6);
        EXPECT_EQ(position.tempo, 125);
        EXPECT_EQ(position.global_volume, 64);
    }
    // A caller with an older, smaller struct gets only what it has room for.
    struct {
        orvo_position p;
        int32_t guard;
    } small{};
    // Claims a struct that ends just before row. The -5 in row and the 77 behind the struct must
    // both survive the call.
    small.p.size = offsetof(orvo_position, row);
    small.guard = 77;
    small.p.row = -5;
    ASSERT_EQ(orvo_song_position(song, 0, &small.p), ORVO_OK);
    EXPECT_EQ(small.p.row, -5);
    EXPECT_EQ(small.guard, 77);

    ASSERT_EQ(orvo_song_seek(song, 0, 12), ORVO_OK);
    // The position describes frames already rendered, so one frame is rendered after a seek before
    // asking.
    player.Render(1);
    orvo_position position{};
    position.size = sizeof position;
    orvo_song_position(song, 0, &position);
    EXPECT_EQ(position.row, 12);
    EXPECT_EQ(position.tick, 0);
    // 1000 ms is inside row 8 (960..1080 ms).
    ASSERT_EQ(orvo_song_seek_time(song, 1000), ORVO_OK);
    player.Render(1);
    orvo_song_position(song, 0, &position);
    EXPECT_EQ(position.row, 8);
    // A seek by time goes to the start of the row that holds it: 8 * 120 = 960, not 1000.
    EXPECT_EQ(position.time_ms, 960);
}

TEST(LibraryTest, ASongStartedAgainSoundsExactlyAsItsFirstPlay) {
    // E5x rewrites a sample's finetune for every later note of it: a module that sets one
    // (after its first notes) must begin again with the file's finetune.
    xm::Module finetuned = librarytest::Short();
    // Row 8 starts at frame 8 * 5292 = 42336, so the finetune changes well within the stretch
    // compared below.
    finetuned.patterns[0].at(8, 0, 2) = {49, 1, 0, 0xE, 0x5F};
    const std::vector<uint8_t> finetunedBytes = xm::Write(finetuned);
    const std::vector<uint8_t> other = xm::Write(xmgen::Varied(2));
    // The third entry is the finetuned module, although the loop variable is called demo for it
    // too.
    for (const auto& [preset, demo] : {std::pair{ORVO_PRESET_CLASSIC, xm::Write(xmgen::Demo())},
                                       std::pair{ORVO_PRESET_FAITHFUL, xm::Write(xmgen::Demo())},
                                       std::pair{ORVO_PRESET_FAITHFUL, finetunedBytes}}) {
        SCOPED_TRACE(preset);
        Player player;
        orvo_player_set_preset(player.p, preset);
        orvo_song* song = orvo_player_load_memory(player.p, demo.data(), demo.size());
        // Loaded on the same player, so that whatever it leaves behind there could reach the first
        // song.
        orvo_song* second = orvo_player_load_memory(player.p, other.data(), other.size());
        ASSERT_TRUE(song && second);
        orvo_song_play(song);
        // The reference for both repeats: one started over the running song, the other after a
        // stop and a second song.
        const std::vector<int16_t> first = player.Sound(3 * 44100 + 123);
        orvo_song_play(song); // while it plays
        EXPECT_EQ(player.Sound(3 * 44100 + 123), first);
        orvo_song_stop(song);
        orvo_song_play(second); // another song in between
        player.Sound(44100);
        orvo_song_stop(second);
        orvo_song_play(song);
        EXPECT_EQ(player.Sound(3 * 44100 + 123), first);
    }
}

// Checks that names and numbers map both ways, then takes the presets apart by rendering the
// feature modules under different sets of behaviours and comparing hashes.
TEST(LibraryTest, BehavioursAreNamedAndMakeUpThePresets) {
    const int32_t count = orvo_behaviour_count();
    // A lower bound, so that adding behaviours doesn't break the test.
    ASSERT_GE(count, 10);
    for (int32_t k = 0; k < count; ++k) {
        ASSERT_NE(orvo_behaviour_name(k), nullptr);
        EXPECT_EQ(orvo_behaviour_find(orvo_behaviour_name(k)), k);
    }
    // Numbers run from 0 to count - 1, so count itself has no name.
    EXPECT_EQ(orvo_behaviour_name(count), nullptr);
    EXPECT_EQ(orvo_behaviour_find("no such behaviour"), -1);
    EXPECT_EQ(orvo_behaviour_find(nullptr), -1);

    // The classic preset with every behaviour of the faithful one switched on one by one is the
    // faithful one, and the faithful preset without any one of them sounds different on some
    // feature module. The rest are other formats' (IT's) and leave XM files alone.
    std::vector<int32_t> faithfulOnes;
    {
        // The set is read back from the preset itself, so the checks below follow it when it
        // changes.
        Player player;
        orvo_player_set_preset(player.p, ORVO_PRESET_FAITHFUL);
        for (int32_t k = 0; k < count; ++k)
            if (orvo_player_behaviour(player.p, k) == 1)
                faithfulOnes.push_back(k);
    }
    ASSERT_GE(faithfulOnes.size(), 10u);
    std::vector<std::vector<uint8_t>> modules;
    for (auto& [name, make] : features::FeatureModules())
        modules.push_back(xm::Write(make()));
    // Renders four seconds of each module on a fresh player, configured before the song is loaded,
    // and returns the hashes in module order. Two results are equal when all modules sound the
    // same.
    auto renderAll = [&](const std::function<void(orvo_player*)>& configure) {
        std::vector<uint64_t> hashes;
        for (const auto& bytes : modules) {
            Player player;
            configure(player.p);
            orvo_song* song = orvo_player_load_memory(player.p, bytes.data(), bytes.size());
            orvo_song_play(song);
            hashes.push_back(rendertest::Fnv1a(player.Sound(4 * 44100)));
        }
        return hashes;
    };
    const auto classic =
        renderAll([](orvo_player* p) { orvo_player_set_preset(p, ORVO_PRESET_CLASSIC); });
    const auto faithful =
        renderAll([](orvo_player* p) { orvo_player_set_preset(p, ORVO_PRESET_FAITHFUL); });
    const auto built = renderAll([&](orvo_player* p) {
        orvo_player_set_preset(p, ORVO_PRESET_CLASSIC);
        // The classic preset must start with all behaviours off, or the ones switched on below
        // wouldn't be the whole difference.
        for (int32_t k = 0; k < count; ++k)
            EXPECT_EQ(orvo_player_behaviour(p, k), 0);
        for (int32_t k : faithfulOnes)
            orvo_player_set_behaviour(p, k, 1);
    });
    EXPECT_EQ(built, faithful);
    EXPECT_NE(classic, faithful);
    // IT's own behaviours on an XM file change nothing.
    const auto everything = renderAll([&](orvo_player* p) {
        // The preset comes first, since it sets the behaviours and would undo a choice made before
        // it.
        orvo_player_set_preset(p, ORVO_PRESET_FAITHFUL);
        for (int32_t k = 0; k < count; ++k)
            orvo_player_set_behaviour(p, k, 1);
    });
    EXPECT_EQ(everything, faithful);
    for (int32_t k : faithfulOnes) {
        const auto without = renderAll([&](orvo_player* p) {
            orvo_player_set_preset(p, ORVO_PRESET_FAITHFUL);
            orvo_player_set_behaviour(p, k, 0);
        });
        // One differing module is enough for the lists to differ. If none does, no feature module
        // covers this behaviour, and its name is printed.
        EXPECT_NE(without, faithful) << orvo_behaviour_name(k) << " changes nothing";
    }
}

// Compares what the library reports about the song with what Short put into it, then follows the
// channels while it plays and while one is soloed.
TEST(LibraryTest, SongContentsAndChannels) {
    Player player;
    xm::Module m = librarytest::Short();
    orvo_song* song = player.Load(m);
    ASSERT_NE(song, nullptr);
    orvo_song_info info{};
    info.size = sizeof info;
    ASSERT_EQ(orvo_song_get_info(song, &info), ORVO_OK);
    EXPECT_STREQ(info.format, "XM");
    EXPECT_STREQ(info.title, "short one");
    EXPECT_STREQ(info.tracker, "orvo xm writer");
    EXPECT_EQ(info.channel_count, 2);
    EXPECT_EQ(info.order_count, 1);
    EXPECT_EQ(info.pattern_count, 1);
    EXPECT_EQ(info.instrument_count, 1);
    EXPECT_EQ(info.sample_count, 1);
    EXPECT_EQ(info.linear_frequencies, 1);
    EXPECT_EQ(info.default_speed, 6);
    EXPECT_EQ(info.default_tempo, 125);
    EXPECT_STREQ(orvo_song_instrument_name(song, 0), "saw");
    EXPECT_EQ(orvo_song_instrument_sample_count(song, 0), 1);
    EXPECT_STREQ(orvo_song_sample_name(song, 0, 0), "sample");
    // Short's instrument has one sample, so index 1 is past the end and gives null, not an empty
    // name.
    EXPECT_EQ(orvo_song_sample_name(song, 0, 1), nullptr);
    EXPECT_STREQ(orvo_song_message(song), "");
    EXPECT_EQ(orvo_song_order_pattern(song, 0), 0);
    EXPECT_EQ(orvo_song_order_pattern(song, 1), -1);
    EXPECT_EQ(orvo_song_pattern_rows(song, 0), 16);
    EXPECT_EQ(orvo_song_pattern_rows(song, 1), 0);
    orvo_cell cells[4]{};
    // Returns the cells filled in: the row has 2 although there is room for 4. Below, room for 1
    // gives 1, and row 16, past the end, gives 0.
    ASSERT_EQ(orvo_song_pattern_row(song, 0, 4, cells, 4), 2);
    EXPECT_EQ(cells[1].note, 56);
    EXPECT_EQ(cells[1].instrument, 1);
    // Cells keep the file's raw volume byte; the channel state below has it decoded.
    EXPECT_EQ(cells[1].volume, 0x30);
    EXPECT_EQ(cells[1].effect, 0xA);
    EXPECT_EQ(cells[1].parameter, 0x01);
    ASSERT_EQ(orvo_song_pattern_row(song, 0, 12, cells, 1), 1);
    EXPECT_EQ(cells[0].note, ORVO_NOTE_KEY_OFF);
    EXPECT_EQ(orvo_song_pattern_row(song, 0, 16, cells, 4), 0);

    orvo_song_play(song);
    // Stops at the end of row 4, with the first note still held, since its key-off comes at row
    // 12.
    player.Render(5 * kRowFrames);
    // One more than the song has channels, so the count returned must be 2 and not the room
    // offered.
    orvo_channel_state states[3];
    for (auto& s : states)
        s.size = sizeof s;
    ASSERT_EQ(orvo_song_channel_states(song, states, 3), 2);
    EXPECT_EQ(states[0].note, 49);
    EXPECT_EQ(states[1].note, 56);
    EXPECT_EQ(states[1].instrument, 1);
    // Volume byte 0x30 sets 0x30 - 0x10 = 32, and the slide takes it to 27; it skips the first of
    // the row's six ticks.
    EXPECT_EQ(states[1].volume, 0x20 - 5); // A01 on the five ticks since row 4 began
    EXPECT_GT(states[0].level, 0.0f);
    EXPECT_GT(states[1].level, 0.0f);
    ASSERT_EQ(orvo_song_solo_channel(song, 1), ORVO_OK);
    EXPECT_EQ(orvo_song_channel_muted(song, 0), 1);
    EXPECT_EQ(orvo_song_channel_muted(song, 1), 0);
    // The levels come from rendered sound, so a further row has to be rendered before the mute
    // shows in them.
    player.Render(kRowFrames);
    orvo_song_channel_states(song, states, 2);
    EXPECT_EQ(states[0].muted, 1);
    EXPECT_EQ(states[0].level, 0.0f);
    EXPECT_GT(states[1].level, 0.0f);
    // -1 ends the solo and lets the other channel sound again.
    ASSERT_EQ(orvo_song_solo_channel(song, -1), ORVO_OK);
    EXPECT_EQ(orvo_song_channel_muted(song, 0), 0);
}

// Floats carry the same mix as the 16-bit words, before their rounding; the gain scales both.
TEST(LibraryTest, FloatRendersMatchTheIntegerOnes) {
    const std::vector<uint8_t> demo = xm::Write(xmgen::Demo());
    for (float gain : {1.0f, 0.5f}) {
        Player words, floats;
        // Two players with the same song and gain, as one player's renders would follow each other
        // in time instead of covering the same frames.
        for (Player* p : {&words, &floats}) {
            orvo_player_set_gain(p->p, gain);
            orvo_song_play(orvo_player_load_memory(p->p, demo.data(), demo.size()));
        }
        std::vector<int16_t> w(2 * 44100);
        std::vector<float> f(2 * 44100);
        ASSERT_EQ(orvo_player_render_s16(words.p, w.data(), 44100), 44100);
        ASSERT_EQ(orvo_player_render_f32(floats.p, f.data(), 44100), 44100);
        // Counts values well above silence; two silent renders would match as well and prove
        // nothing.
        int loud = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            // Redoes the conversion to 16 bits: scale, round to nearest, clamp. A float of 1.0
            // gives 32768, which the clamp takes to 32767.
            const float scaled = std::clamp(std::nearbyint(f[k] * 32768.0f), -32768.0f, 32767.0f);
            ASSERT_EQ(int(scaled), w[k]) << k;
            loud += std::abs(w[k]) > 1000;
        }
        EXPECT_GT(loud, 1000);
    }
}

} // namespace
