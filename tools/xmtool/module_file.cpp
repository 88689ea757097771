#include "tools/xmtool/module_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr long long kLargestModule = 0x7FFFFFFF; // the player counts a file's bytes in 32 bits

} // namespace

bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "cannot open " + path + ": " + why;
        return false;
    };
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(std::strerror(errno));
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return fail(S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
    }
    if (info.st_size > kLargestModule) {
        std::fclose(file);
        return fail("it is too large to be a module");
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return fail("read error");
    bytes.resize(got);
    return true;
}

orvo_song* LoadModuleBytes(orvo_player* player, const std::vector<uint8_t>& bytes,
                           const std::string& path, std::string& error) {
    orvo_song* song = orvo_player_load_memory(player, bytes.data(), bytes.size());
    if (!song)
        error = path + " is not a loadable XM module: " + orvo_player_error_message(player);
    return song;
}

orvo_song* LoadModuleFile(orvo_player* player, const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadModuleFile(path, bytes, error))
        return nullptr;
    return LoadModuleBytes(player, bytes, path, error);
}
