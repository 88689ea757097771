// Serves one module from memory through the player's five file callbacks (bench and xmcheck).
#pragma once

#include "intro/music/music.h"

#include <cstring>
#include <vector>

namespace bench {

// Every handle reads the same static byte vector and owns nothing but its position, so several can
// be open at once and move independently. Load fills that vector before it registers the callbacks
// and asks for the song, because Open ignores the name it is given. Another Load replaces the
// bytes under handles still open.
struct MemoryModule {
    static std::vector<uint8_t>& Bytes() {
        static std::vector<uint8_t> bytes;
        return bytes;
    }
    struct Handle {
        int64_t position;
    };
    static void* Open(const char*) { return new Handle{0}; }
    static void Close(void* h) { delete static_cast<Handle*>(h); }
    static int32_t Read(void* buffer, int32_t size, void* h) {
        auto* f = static_cast<Handle*>(h);
        const int64_t total = static_cast<int64_t>(Bytes().size());
        int64_t n = size;
        // A read past the end is cut short: with 10 bytes, position 8 and size 4, n becomes 2.
        if (f->position + n > total)
            n = total - f->position;
        // Leaves before the cast to size_t, which would turn a negative n into a huge count.
        if (n <= 0)
            return 0;
        std::memcpy(buffer, Bytes().data() + f->position, static_cast<size_t>(n));
        f->position += n;
        return static_cast<int32_t>(n);
    }
    static void Seek(void* h, int32_t offset, int32_t mode) {
        auto* f = static_cast<Handle*>(h);
        const int64_t total = static_cast<int64_t>(Bytes().size());
        if (mode == MUSIC_SEEK_SET)
            f->position = offset;
        if (mode == MUSIC_SEEK_CUR)
            f->position += offset;
        if (mode == MUSIC_SEEK_END)
            f->position = total;
        // Keeps the position within 0..total, which Read relies on for its source pointer.
        if (f->position > total)
            f->position = total;
        if (f->position < 0)
            f->position = 0;
    }
    static int32_t Tell(void* h) { return static_cast<int32_t>(static_cast<Handle*>(h)->position); }

    // Loads the module from bytes (the player must be open offline).
    static MusicSong* Load(const std::vector<uint8_t>& bytes) {
        Bytes() = bytes;
        MusicSetFileCallbacks(Open, Close, Read, Seek, Tell);
        return MusicLoadSong("memory", nullptr);
    }
};

} // namespace bench
