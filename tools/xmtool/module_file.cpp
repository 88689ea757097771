#include "tools/xmtool/module_file.h"

#include "intro/music/music_memory_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long long kLargestModule = 0x7FFFFFFF; // the file callbacks count in 32 bits

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
        std::fclose(file);
        return false;
    }
    if (info.st_size > kLargestModule) {
        error = "it is too large to be a module";
        std::fclose(file);
        return false;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "read error";
        return false;
    }
    bytes.resize(got);
    return true;
}

} // namespace

MusicSong* LoadModuleFile(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) {
        error = "cannot open " + path + ": " + why;
        return nullptr;
    }
    MusicMemoryFiles::Use(std::move(bytes));
    MusicSong* song = MusicLoadSong(path.c_str(), nullptr);
    MusicMemoryFiles::Files().clear(); // the song keeps what it needs
    if (!song) {
        error = path + " is not a loadable XM module: " + MusicGetLoadError();
    }
    return song;
}
