// Module files held in memory, served through the player's five file callbacks, for the programs
// that make or fetch a module's bytes themselves: the render tool, the benchmarks and the tests.
// Files are found by name, and the file stored under the empty name answers every name that has
// none of its own. Each open has its own position; seeks stop at both ends of the file.
//
//     MusicMemoryFiles::Use(std::move(bytes));        // the one file, for any name
//     MusicSong* song = MusicLoadSong("song.xm", nullptr);
#pragma once

#include "intro/music/music.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct MusicMemoryFiles {
    static std::map<std::string, std::vector<uint8_t>>& Files() {
        static std::map<std::string, std::vector<uint8_t>> files;
        return files;
    }
    // Opens not yet closed.
    static int& OpenCount() {
        static int count = 0;
        return count;
    }
    struct Handle {
        const std::vector<uint8_t>* bytes;
        int64_t position;
    };

    static void* Open(const char* name) {
        auto it = Files().find(name ? name : "");
        if (it == Files().end())
            it = Files().find("");
        if (it == Files().end())
            return nullptr;
        ++OpenCount();
        return new Handle{&it->second, 0};
    }
    static void Close(void* h) {
        --OpenCount();
        delete static_cast<Handle*>(h);
    }
    static int32_t Read(void* buffer, int32_t size, void* h) {
        auto* f = static_cast<Handle*>(h);
        const int64_t total = static_cast<int64_t>(f->bytes->size());
        int64_t n = size;
        if (f->position + n > total)
            n = total - f->position;
        if (n <= 0)
            return 0;
        std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
        f->position += n;
        return static_cast<int32_t>(n);
    }
    static void Seek(void* h, int32_t offset, int32_t mode) {
        auto* f = static_cast<Handle*>(h);
        const int64_t total = static_cast<int64_t>(f->bytes->size());
        if (mode == MUSIC_SEEK_SET)
            f->position = offset;
        if (mode == MUSIC_SEEK_CUR)
            f->position += offset;
        if (mode == MUSIC_SEEK_END)
            f->position = total;
        if (f->position > total)
            f->position = total;
        if (f->position < 0)
            f->position = 0;
    }
    static int32_t Tell(void* h) { return static_cast<int32_t>(static_cast<Handle*>(h)->position); }

    static void Register() { MusicSetFileCallbacks(Open, Close, Read, Seek, Tell); }
    // Makes `bytes` the only file, answering every name, and registers the callbacks.
    static void Use(std::vector<uint8_t> bytes) {
        Files().clear();
        Files()[""] = std::move(bytes);
        Register();
    }
};
