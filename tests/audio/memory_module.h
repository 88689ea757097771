// Serves module bytes held in memory through the player's five file callbacks: every open of
// any name gets its own position over the bytes last given to SetModuleBytes.
#pragma once

#include "intro/music/music.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace memorymodule {

inline std::vector<uint8_t>& Bytes() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

struct Handle {
    int32_t position = 0;
};

inline void* Open(const char*) {
    return new Handle;
}
inline void Close(void* handle) {
    delete static_cast<Handle*>(handle);
}
inline int32_t Read(void* buffer, int32_t size, void* handle) {
    auto* h = static_cast<Handle*>(handle);
    int32_t total = static_cast<int32_t>(Bytes().size());
    int32_t n = std::max(0, std::min(size, total - h->position));
    std::memcpy(buffer, Bytes().data() + h->position, static_cast<size_t>(n));
    h->position += n;
    return n;
}
inline void Seek(void* handle, int32_t offset, int32_t mode) {
    auto* h = static_cast<Handle*>(handle);
    int32_t total = static_cast<int32_t>(Bytes().size());
    switch (mode) {
    case MUSIC_SEEK_SET:
        h->position = offset;
        break;
    case MUSIC_SEEK_CUR:
        h->position += offset;
        break;
    case MUSIC_SEEK_END:
        h->position = total;
        break;
    default:
        break;
    }
    h->position = std::clamp(h->position, 0, total);
}
inline int32_t Tell(void* handle) {
    return static_cast<Handle*>(handle)->position;
}

// Registers the callbacks over `bytes`.
inline void Use(std::vector<uint8_t> bytes) {
    Bytes() = std::move(bytes);
    MusicSetFileCallbacks(Open, Close, Read, Seek, Tell);
}

} // namespace memorymodule
