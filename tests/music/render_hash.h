// Renders through the library's interface alone, for tests that compare sounds.
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstdint>
#include <vector>

namespace rendertest {

inline uint64_t Fnv1a(const std::vector<int16_t>& samples) {
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    for (size_t k = 0; k < samples.size() * sizeof(int16_t); ++k) {
        hash ^= bytes[k];
        hash *= 1099511628211ull;
    }
    return hash;
}

// `frames` frames of a module played from its start on a new player, looping for ever; empty
// when the module does not load.
inline std::vector<int16_t> Render(const std::vector<uint8_t>& module, int32_t rate, int32_t preset,
                                   int32_t frames, int32_t chunk = 4096) {
    std::vector<int16_t> sound;
    orvo_player* player = orvo_player_create(rate, nullptr);
    if (!player)
        return sound;
    orvo_player_set_preset(player, preset);
    orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER);
    orvo_song* song = orvo_player_load_memory(player, module.data(), module.size());
    if (song && orvo_song_play(song) == ORVO_OK) {
        sound.resize(size_t(frames) * 2);
        int32_t done = 0;
        while (done < frames) {
            const int32_t n = frames - done < chunk ? frames - done : chunk;
            const int32_t got = orvo_player_render_s16(player, sound.data() + 2 * done, n);
            if (got <= 0)
                break;
            done += got;
        }
        sound.resize(size_t(done) * 2);
    }
    orvo_player_destroy(player);
    return sound;
}

} // namespace rendertest
