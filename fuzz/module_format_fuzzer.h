// The body of the MOD, S3M and IT fuzz targets: loads any bytes through a player (which picks
// its loader by the bytes' content) and, when they load as the target's format, renders two
// seconds of the song with its format's own replay and with XM's classic one (at 11025 Hz, so
// that every tick, row and effect runs at a fifth of the mixing cost), then reads its facts. With
// ORVO_FUZZ_LOAD_ONLY=1 in the environment it only loads, many times faster.
// A loaded song must be safe for the engine to play.
#pragma once

#include "fuzz/fuzz_load.h"

#include <orvo-music/orvo_music.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

inline int FuzzModuleFormat(const char* format, const uint8_t* data, size_t size) {
    constexpr int32_t kRate = 11025;
    constexpr int32_t kSeconds = 2; // with each preset
    static orvo_player* player = orvo_player_create(kRate, nullptr);
    static const bool loadOnly = std::getenv("ORVO_FUZZ_LOAD_ONLY") != nullptr;
    if (!player) {
        std::abort();
    }
    orvo_song* song = FuzzLoad(player, data, size);
    if (!song) {
        return 0;
    }
    orvo_song_info info{};
    info.size = sizeof info;
    if (orvo_song_get_info(song, &info) != ORVO_OK) {
        std::abort();
    }
    // Bytes that another format's signature also fits (an "SCRM" at 44 of a MOD, say) went to
    // that format's loader: its own target plays them.
    if (!loadOnly && std::strcmp(info.format, format) == 0) {
        static std::vector<int16_t> frames(2 * static_cast<size_t>(kRate));
        for (int32_t preset : {ORVO_PRESET_AUTO, ORVO_PRESET_CLASSIC}) {
            orvo_player_set_preset(player, preset);
            orvo_song_play(song);
            for (int s = 0; s < kSeconds; ++s) {
                orvo_player_render_s16(player, frames.data(), kRate);
            }
        }
    }
    orvo_song_free(song);
    return 0;
}
