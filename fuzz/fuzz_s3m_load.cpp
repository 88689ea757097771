// fuzz_s3m_load: loads any bytes as an S3M module and, when they load, loads them again through a
// player (which picks the loader by content) and renders two seconds of the song with each
// preset, classic and faithful (at 11025 Hz, so that every tick, row and effect runs at a fifth
// of the mixing cost). With ORVO_FUZZ_LOAD_ONLY=1 in the environment it only loads, many times
// faster.
// The loader must refuse with a message or load within bounds, and never read or write outside
// what it allocated; the records it makes must be safe for the engine to play.
#include "intro/music/loaders/module_formats.h"
#include "orvo-music/orvo_music.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kRate = 11025;
constexpr int32_t kSeconds = 2; // with each preset

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        LoadedModule module = LoadS3mModule(data, size);
        if (!module.ok()) {
            if (module.message.empty() || module.song || module.info) {
                std::abort(); // a failure must say why and leave nothing behind
            }
            return 0;
        }
    }
    static const bool loadOnly = std::getenv("ORVO_FUZZ_LOAD_ONLY") != nullptr;
    static orvo_player* player = orvo_player_create(kRate, nullptr);
    // The player picks its loader by content: bytes that another format's signature also
    // fits (an "SCRM" at 44 of a MOD, say) go elsewhere there.
    if (loadOnly || !player || DetectModuleFormat(data, size) != ModuleFormat::S3m) {
        return 0;
    }
    orvo_song* song = orvo_player_load_memory(player, data, size);
    if (!song) {
        std::abort(); // it loaded above
    }
    static std::vector<int16_t> frames(2 * static_cast<size_t>(kRate));
    for (int32_t preset : {ORVO_PRESET_CLASSIC, ORVO_PRESET_FAITHFUL}) {
        orvo_player_set_preset(player, preset);
        orvo_song_play(song);
        for (int s = 0; s < kSeconds; ++s) {
            orvo_player_render_s16(player, frames.data(), kRate);
        }
    }
    orvo_song_info info{};
    info.size = sizeof info;
    orvo_song_get_info(song, &info);
    orvo_song_free(song);
    return 0;
}
