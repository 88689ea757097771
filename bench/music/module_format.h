// The format our player reads a module as, for the benches' tables: the whole test is a load
// through the installed header.
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstdint>
#include <string>
#include <vector>

// "XM", "MOD", "S3M" or "IT"; `unknown` when our player cannot load the bytes.
inline std::string ModuleFormat(const std::vector<uint8_t>& bytes, const char* unknown) {
    orvo_player* player = orvo_player_create(44100, nullptr);
    orvo_song* song =
        player ? orvo_player_load_memory(player, bytes.data(), bytes.size()) : nullptr;
    orvo_song_info info{};
    info.size = sizeof info;
    const bool known = song && orvo_song_get_info(song, &info) == ORVO_OK;
    orvo_song_free(song);
    orvo_player_destroy(player);
    return known ? info.format : unknown;
}
