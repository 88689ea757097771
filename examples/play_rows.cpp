// Plays a module (XM, MOD, S3M or IT) through the sound device and prints each row as it begins,
// from the player's row observer. Build against the installed libraries:
//     c++ -std=c++17 play_rows.cpp $(pkg-config --cflags --libs orvo-music-output) -o play_rows
// Run: ./play_rows song.xm [SECONDS]   (SDL_AUDIODRIVER=dummy plays without a sound card)
#include <orvo-music/orvo_music.h>
#include <orvo-music/orvo_music_output.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Runs on the sound device's thread as each row begins, a little ahead of the sound.
void OnRow(const orvo_row_event* e, void*) {
    std::printf("order %3d row %3d\n", e->order, e->row);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: play_rows FILE [SECONDS]   (an XM, MOD, S3M or IT module)\n");
        return 2;
    }
    orvo_result result = ORVO_OK;
    orvo_player* player = orvo_player_create(44100, &result);
    if (!player)
        return std::fprintf(stderr, "no player: %s\n", orvo_result_name(result)), 1;
    orvo_song* song = orvo_player_load_file(player, argv[1]);
    if (!song) {
        std::fprintf(stderr, "%s: %s\n", argv[1], orvo_player_error_message(player));
        orvo_player_destroy(player);
        return 1;
    }
    orvo_song_info info{};
    info.size = sizeof info;
    orvo_song_get_info(song, &info);
    const double seconds = argc > 2 ? std::atof(argv[2]) : info.once_through_ms / 1000.0;
    std::printf("%s: \"%s\", %d channels, %.1f s\n", argv[1], info.title, info.channel_count,
                seconds);
    std::fflush(stdout);

    orvo_output* output = orvo_output_open(player, &result);
    if (!output) {
        std::fprintf(stderr, "no sound device: %s\n", orvo_result_name(result));
        orvo_player_destroy(player);
        return 1;
    }
    orvo_player_set_row_observer(player, OnRow, nullptr);
    orvo_song_play(song);
    // Until the time asked for, or the song's end has been heard.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end &&
           (orvo_song_is_playing(song) || !orvo_output_finished(output)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    orvo_output_close(output); // the device no longer calls the player or the observer
    orvo_player_destroy(player);
    return 0;
}
