// The load every module fuzz target starts with: any bytes through the player (which picks its
// loader by their content). A refusal must say why; null is returned for it.
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline orvo_song* FuzzLoad(orvo_player* player, const uint8_t* data, size_t size) {
    orvo_song* song = orvo_player_load_memory(player, data, size);
    if (!song && (orvo_player_error(player) == ORVO_OK || !*orvo_player_error_message(player))) {
        std::abort(); // a refusal must say why
    }
    return song;
}
