/* The installed header as a C99 program sees it (built with -std=c99 -pedantic -Werror), calling
 * every function of the interface once on a real module: c_api_test MODULE.xm */
#include <orvo-music/orvo_music.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Takes one player through its whole life: creation, a load that must fail, presets, two loads of
   the same module, queries, playback, seeking, muting, pausing and destruction. CHECK counts a
   failure and carries on, so one run can report several broken calls; a missing argument, player
   or song ends the run early. The row observer reports back to main through a static counter, and
   the file callbacks wrap the C library's stdio. The exit status is 0 when all checks held, 1
   after a failure and 2 without an argument. */
static int failures = 0;
/* The do-while makes the macro a single statement that takes its own semicolon, also under an if
   without braces. The condition is evaluated once, so calls with side effects can stand inside it. */
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                      \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static int32_t rows_seen = 0;
/* Counts just the events that carry a song and a row of 0 or more, so the later check on rows_seen
   also vouches for their contents. */
static void on_row(const orvo_row_event* event, void* user) {
    (void)user;
    if (event->song != NULL && event->row >= 0) {
        ++rows_seen;
    }
}

static FILE* opened = NULL;
/* When fopen fails, its NULL goes back as the handle. */
static void* file_open(const char* name) {
    opened = fopen(name, "rb");
    return opened;
}
static void file_close(void* handle) {
    fclose((FILE*)handle);
}
/* An element size of 1 makes fread return a count of bytes; near the end of the file it is smaller
   than size. */
static int32_t file_read(void* buffer, int32_t size, void* handle) {
    return (int32_t)fread(buffer, 1, (size_t)size, (FILE*)handle);
}
/* Translates the interface's seek modes into the C library's, whose values the C standard leaves
   open. A mode that is neither SET nor CUR counts from the end. */
static void file_seek(void* handle, int32_t offset, int32_t mode) {
    fseek((FILE*)handle, offset, mode == ORVO_SEEK_SET ? SEEK_SET : mode == ORVO_SEEK_CUR ? SEEK_CUR : SEEK_END);
}
/* ftell gives a long, narrowed here to the interface's 32 bits, so positions must stay below 2 GB. */
static int32_t file_tell(void* handle) {
    return (int32_t)ftell((FILE*)handle);
}

int main(int argc, char** argv) {
    orvo_result error = ORVO_OK;
    orvo_player* player;
    orvo_song* song;
    orvo_song* other;
    orvo_song_info info;
    orvo_position position;
    orvo_channel_state states[64];
    orvo_cell cells[64];
    orvo_file_callbacks callbacks;
    /* Room for 1024 stereo frames. The render calls count frames, so they pass 1024, not 2048. */
    int16_t words[2 * 1024];
    float floats[2 * 1024];
    int32_t k;
    int32_t behaviour;
    unsigned char junk[4] = {1, 2, 3, 4};

    if (argc < 2) {
        fprintf(stderr, "usage: c_api_test MODULE.xm\n");
        return 2;
    }
    CHECK(orvo_music_version() == ORVO_MUSIC_VERSION);
    CHECK(strcmp(orvo_music_version_string(), ORVO_MUSIC_VERSION_STRING) == 0);
    CHECK(strcmp(orvo_result_name(ORVO_ERROR_FORMAT), "not a module") == 0);

    /* A refused mix rate leaves no player to ask, so the reason comes through the second argument. */
    CHECK(orvo_player_create(10, &error) == NULL && error == ORVO_ERROR_ARGUMENT);
    player = orvo_player_create(48000, &error);
    CHECK(player != NULL && error == ORVO_OK);
    /* CHECK does not stop the run, so a null player has to be caught here before it is used. */
    if (player == NULL) {
        return 1;
    }
    CHECK(orvo_player_mix_rate(player) == 48000);
    /* The failed load must leave the player usable: the real module is loaded through the same
       player further down. */
    CHECK(orvo_player_load_memory(player, junk, sizeof junk) == NULL);
    CHECK(orvo_player_error(player) == ORVO_ERROR_FORMAT);
    CHECK(strlen(orvo_player_error_message(player)) > 0);

    CHECK(orvo_player_set_preset(player, ORVO_PRESET_CLASSIC) == ORVO_OK);
    CHECK(orvo_behaviour_count() > 0);
    /* A round trip: index 0 to its name and back to index 0. */
    behaviour = orvo_behaviour_find(orvo_behaviour_name(0));
    CHECK(behaviour == 0);
    CHECK(orvo_player_set_behaviour(player, behaviour, 1) == ORVO_OK);
    CHECK(orvo_player_behaviour(player, behaviour) == 1);
    CHECK(orvo_player_set_preset(player, ORVO_PRESET_FAITHFUL) == ORVO_OK);

    song = orvo_player_load_file(player, argv[1]);
    CHECK(song != NULL);
    /* Zeroing first leaves no field with stray stack contents; size is then set to the struct's
       own size. The info, position and channel state structs are prepared the same way. */
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.size = sizeof callbacks;
    callbacks.open = file_open;
    callbacks.close = file_close;
    callbacks.read = file_read;
    callbacks.seek = file_seek;
    callbacks.tell = file_tell;
    /* The same file again, this time through the stdio callbacks, so two songs live on one player
       at once. */
    other = orvo_player_load_callbacks(player, &callbacks, argv[1]);
    CHECK(other != NULL);
    if (song == NULL || other == NULL) {
        orvo_player_destroy(player);
        return 1;
    }

    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    CHECK(orvo_song_get_info(song, &info) == ORVO_OK);
    CHECK(strcmp(info.format, "XM") == 0);
    CHECK(info.channel_count > 0 && info.order_count > 0 && info.once_through_ms > 0);
    CHECK(orvo_song_instrument_name(song, 0) != NULL);
    CHECK(orvo_song_instrument_sample_count(song, 0) >= 0);
    (void)orvo_song_sample_name(song, 0, 0);
    CHECK(orvo_song_message(song) != NULL);
    CHECK(orvo_song_order_pattern(song, 0) >= 0);
    CHECK(orvo_song_pattern_rows(song, orvo_song_order_pattern(song, 0)) > 0);
    /* One cell per channel, capped by the buffer: 8 channels give 8, 80 would give 64. */
    CHECK(orvo_song_pattern_row(song, orvo_song_order_pattern(song, 0), 0, cells, 64) ==
          (info.channel_count < 64 ? info.channel_count : 64));

    CHECK(orvo_player_set_row_observer(player, on_row, NULL) == ORVO_OK);
    CHECK(orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER) == ORVO_OK);
    CHECK(orvo_player_set_gain(player, 0.8f) == ORVO_OK);
    CHECK(orvo_player_is_playing(player) == 0);
    CHECK(orvo_song_play(song) == ORVO_OK);
    CHECK(orvo_song_is_playing(song) == 1);
    CHECK(orvo_player_is_playing(player) == 1);
    /* 48 x 1024 = 49152 frames, just over a second at 48000 Hz, so that rows have passed and the
       time is above zero when both are checked. */
    for (k = 0; k < 48; ++k) {
        CHECK(orvo_player_render_s16(player, words, 1024) == 1024);
    }
    CHECK(orvo_player_render_f32(player, floats, 1024) == 1024);
    CHECK(rows_seen > 0);
    memset(&position, 0, sizeof position);
    position.size = sizeof position;
    CHECK(orvo_song_position(song, 4800, &position) == ORVO_OK);
    CHECK(position.time_ms > 0 && position.speed > 0 && position.tempo > 0);
    CHECK(orvo_song_seek(song, 0, 4) == ORVO_OK);
    CHECK(orvo_song_seek_time(song, 500) == ORVO_OK);
    /* Every array element carries its own size, so all 64 are set before the call. */
    for (k = 0; k < 64; ++k) {
        states[k].size = sizeof states[k];
    }
    CHECK(orvo_song_channel_states(song, states, 64) > 0);
    CHECK(orvo_song_set_channel_muted(song, 0, 1) == ORVO_OK);
    CHECK(orvo_song_channel_muted(song, 0) == 1);
    CHECK(orvo_song_solo_channel(song, -1) == ORVO_OK);
    CHECK(orvo_song_set_paused(song, 1) == ORVO_OK);
    CHECK(orvo_song_is_paused(song) == 1);
    CHECK(orvo_song_set_paused(song, 0) == ORVO_OK);
    CHECK(orvo_song_stop(song) == ORVO_OK);
    CHECK(orvo_song_is_playing(song) == 0);
    /* Both songs are freed before the player they were loaded through. */
    orvo_song_free(other);
    orvo_song_free(song);
    orvo_player_destroy(player);
    if (failures == 0) {
        printf("c_api_test: every call works from C\n");
    }
    return failures == 0 ? 0 : 1;
}
