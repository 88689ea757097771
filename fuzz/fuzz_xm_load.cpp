// fuzz_xm_load: loads any bytes as a module through the library's interface and asks for what a
// player shows of it (names, order table and every pattern row), without rendering or walking:
// fast enough for a million runs in minutes. The library must refuse with a code and a message,
// or load within bounds, and never read or write outside what it allocated.
#include "fuzz/fuzz_load.h"

#include <orvo-music/orvo_music.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvo_player* player = orvo_player_create(44100, nullptr);
    if (!player) {
        std::abort();
    }
    orvo_song* song = FuzzLoad(player, data, size);
    if (!song) {
        return 0;
    }
    // What a pattern view shows, without the walk that measures the song's length.
    for (int32_t i = -1; i <= 128; ++i) {
        orvo_song_instrument_name(song, i);
        for (int32_t s = -1; s <= orvo_song_instrument_sample_count(song, i); ++s) {
            orvo_song_sample_name(song, i, s);
        }
    }
    for (int32_t order = -1; order <= 256; ++order) {
        orvo_song_order_pattern(song, order);
    }
    orvo_cell cells[256];
    for (int32_t pattern = -1; pattern <= 256; ++pattern) {
        const int32_t rows = orvo_song_pattern_rows(song, pattern);
        for (int32_t row = -1; row <= rows && row < 256; ++row) {
            orvo_song_pattern_row(song, pattern, row, cells, 256);
        }
    }
    orvo_song_free(song);
    return 0;
}
