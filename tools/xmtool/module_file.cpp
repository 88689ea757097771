#include "tools/xmtool/module_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr long long kLargestModule = 0x7FFFFFFF; // the player counts a file's bytes in 32 bits

} // namespace

ModuleBytes::~ModuleBytes() {
    if (data_)
        munmap(data_, size_);
}

bool ModuleBytes::Open(const std::string& path, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "cannot open " + path + ": " + why;
        return false;
    };
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return fail(std::strerror(errno));
    struct stat info {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file);
        return fail(S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
    }
    if (info.st_size > kLargestModule) {
        close(file);
        return fail("it is too large to be a module");
    }
    if (info.st_size == 0) { // nothing to map: the player says what an empty file is not
        close(file);
        return true;
    }
    // Populated at once: one pass over the page cache instead of a fault per page as the
    // loader reads.
    void* data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ,
                      MAP_PRIVATE | MAP_POPULATE, file, 0);
    const int mapError = errno;
    close(file);
    if (data == MAP_FAILED)
        return fail(std::strerror(mapError));
    data_ = data;
    size_ = static_cast<size_t>(info.st_size);
    return true;
}

orvo_song* LoadModuleBytes(orvo_player* player, const ModuleBytes& bytes, const std::string& path,
                           std::string& error) {
    static const uint8_t kNothing = 0;
    orvo_song* song =
        orvo_player_load_memory(player, bytes.Data() ? bytes.Data() : &kNothing, bytes.Size());
    if (!song)
        error = path + " is not a loadable module: " + orvo_player_error_message(player);
    return song;
}

orvo_song* LoadModuleFile(orvo_player* player, const std::string& path, std::string& error) {
    ModuleBytes bytes;
    if (!bytes.Open(path, error))
        return nullptr;
    return LoadModuleBytes(player, bytes, path, error);
}
