// fuzz_it_load: loads any bytes as an IT module and, when they load, renders two seconds of
// the song through the engine in each mode, classic and faithful (at 11025 Hz, so that every
// tick, row and effect runs at a fifth of the mixing cost).
// With ORVO_FUZZ_LOAD_ONLY=1 in the environment it only loads, many times faster.
// The loader must refuse with a message or load within bounds, and never read or write outside
// what it allocated; the records it makes must be safe for the engine to play.
#include "intro/music/loaders/module_formats.h"
#include "intro/music/music.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kRate = 11025;
constexpr int32_t kSeconds = 2; // in each mode

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = MusicOfflineOpen(kRate);
    if (!ready) {
        return 0;
    }
    LoadedModule module = LoadItModule(data, size);
    if (!module.ok()) {
        if (module.message.empty() || module.song || module.info) {
            std::abort(); // a failure must say why and leave nothing behind
        }
        return 0;
    }
    static const bool loadOnly = std::getenv("ORVO_FUZZ_LOAD_ONLY") != nullptr;
    if (loadOnly) {
        return 0;
    }
    static std::vector<uint32_t> frames(static_cast<size_t>(kRate));
    for (int32_t mode : {MUSIC_MODE_CLASSIC, MUSIC_MODE_FAITHFUL}) {
        MusicSetEngineMode(mode);
        MusicPlaySong(module.song);
        for (int s = 0; s < kSeconds; ++s) {
            MusicOfflineRender(frames.data(), kRate);
        }
    }
    MusicStopSong(module.song);
    return 0;
}
