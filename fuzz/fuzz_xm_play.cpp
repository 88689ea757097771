// fuzz_xm_play: loads any bytes as a module through the library's interface and, when they load,
// plays them in both presets (at 11025 Hz, so that every tick, row and effect runs at a fifth of
// the mixing cost): half a second, a seek to an order and row taken from the input, a seek by
// time, half a second more, with positions and channel states asked for on the way.
#include <orvo-music/orvo_music.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
constexpr int32_t kRate = 11025;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvo_player* player = orvo_player_create(kRate, nullptr);
    static std::vector<int16_t> frames(static_cast<size_t>(kRate) * 2);
    if (!player) {
        std::abort();
    }
    orvo_song* song = orvo_player_load_memory(player, data, size);
    if (!song) {
        return 0;
    }
    orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER);
    const int32_t order = size > 0 ? data[size - 1] : 0;
    const int32_t row = size > 1 ? data[size - 2] : 0;
    for (int32_t preset : {ORVO_PRESET_CLASSIC, ORVO_PRESET_FAITHFUL}) {
        orvo_player_set_preset(player, preset);
        orvo_song_play(song);
        orvo_player_render_s16(player, frames.data(), kRate / 2);
        orvo_song_seek(song, order, row);
        orvo_player_render_s16(player, frames.data(), kRate / 4);
        orvo_song_seek_time(song, row * 100);
        orvo_player_render_s16(player, frames.data(), kRate / 4);
        orvo_position position{};
        position.size = sizeof position;
        orvo_song_position(song, kRate / 8, &position);
        orvo_channel_state states[32];
        for (orvo_channel_state& s : states) {
            s.size = sizeof s;
        }
        orvo_song_channel_states(song, states, 32);
    }
    orvo_song_free(song);
    return 0;
}
