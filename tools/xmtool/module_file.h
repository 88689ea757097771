// Loading a module file for the tools: the whole file is mapped into memory and handed to a
// player, and every failure comes back as one line that names the file's fault.
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A module file's bytes, mapped read-only from the page cache: no copy of a file the player reads
// once and keeps no reference to.
class ModuleBytes {
public:
    ModuleBytes() = default;
    ~ModuleBytes();
    ModuleBytes(const ModuleBytes&) = delete;
    ModuleBytes& operator=(const ModuleBytes&) = delete;

    // Maps the file at `path`; false with `error` set ("cannot open x.xm: No such file or
    // directory", "cannot open x: it is a directory").
    bool Open(const std::string& path, std::string& error);
    const void* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// Loads the module in `bytes` into `player`; null with `error` set ("x.xm is not a loadable
// module: the file ends inside pattern 3"). `path` names the file in the message.
orvo_song* LoadModuleBytes(orvo_player* player, const ModuleBytes& bytes, const std::string& path,
                           std::string& error);

// Both: loads the XM module at `path` into `player`. The song belongs to the player.
orvo_song* LoadModuleFile(orvo_player* player, const std::string& path, std::string& error);
