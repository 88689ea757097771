// fuzz_xm_load: loads any bytes as an XM module and, when they load, renders two seconds of
// the song in each engine mode, classic and faithful (at 11025 Hz, so that every tick, row and
// effect runs at a fifth of the mixing cost).
// The player must refuse or load within bounds and never read or write outside what it
// allocated.
#include "intro/music/music.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const uint8_t* g_data;
size_t g_size;

struct Handle {
    size_t position;
};

void* Open(const char*) {
    return new Handle{0};
}
void Close(void* h) {
    delete static_cast<Handle*>(h);
}
int32_t Read(void* buffer, int32_t size, void* h) {
    auto* f = static_cast<Handle*>(h);
    if (size <= 0 || f->position >= g_size)
        return 0;
    size_t n = static_cast<size_t>(size);
    if (n > g_size - f->position)
        n = g_size - f->position;
    std::memcpy(buffer, g_data + f->position, n);
    f->position += n;
    return static_cast<int32_t>(n);
}
void Seek(void* h, int32_t offset, int32_t mode) {
    auto* f = static_cast<Handle*>(h);
    int64_t p = static_cast<int64_t>(f->position);
    if (mode == MUSIC_SEEK_SET)
        p = offset;
    if (mode == MUSIC_SEEK_CUR)
        p += offset;
    if (mode == MUSIC_SEEK_END)
        p = static_cast<int64_t>(g_size);
    if (p < 0)
        p = 0;
    if (p > static_cast<int64_t>(g_size))
        p = static_cast<int64_t>(g_size);
    f->position = static_cast<size_t>(p);
}
int32_t Tell(void* h) {
    return static_cast<int32_t>(static_cast<Handle*>(h)->position);
}

constexpr int32_t kRate = 11025;
constexpr int32_t kSeconds = 2; // in each mode

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MusicSetFileCallbacks(Open, Close, Read, Seek, Tell);
        return MusicOfflineOpen(kRate);
    }();
    if (!ready)
        return 0;
    g_data = data;
    g_size = size;
    MusicSong* song = MusicLoadSong("fuzz.xm", nullptr);
    if (!song)
        return 0;
    static std::vector<uint32_t> frames(static_cast<size_t>(kRate));
    for (int32_t mode : {MUSIC_MODE_CLASSIC, MUSIC_MODE_FAITHFUL}) {
        MusicSetEngineMode(mode);
        MusicPlaySong(song);
        for (int s = 0; s < kSeconds; ++s) {
            MusicOfflineRender(frames.data(), kRate);
        }
    }
    MusicGetOrder(song);
    MusicGetRow(song);
    MusicGetTime(song);
    MusicStopSong(song);
    MusicFreeSong(song);
    return 0;
}
