// The player's way into the MOD, S3M and IT loaders: a song of the player with the format's
// facts attached, freed with it.
#include "intro/music/loaders/module_formats.h"

#include <cstdio>
#include <cstring>
#include <new>

// Returns null in two different ways: with *recognised false, error is untouched and the data is
// none of these three formats; with it true, the load failed and error holds the code and message.
MusicSong* MusicLoadFormatSong(MusicPlayerState* player, const uint8_t* data, size_t size,
                               MusicLoadError* error, bool* recognised) {
    const ModuleFormat format = DetectModuleFormat(data, size);
    *recognised =
        format == ModuleFormat::Mod || format == ModuleFormat::S3m || format == ModuleFormat::It;
    if (!*recognised) {
        return nullptr;
    }
    LoadedModule module = LoadModuleByContent(data, size);
    if (!module.ok()) {
        error->code = static_cast<int32_t>(module.status);
        std::snprintf(error->message, sizeof error->message, "%s", module.message.c_str());
        return nullptr;
    }
    MusicSong* song = module.song;
    if (!module.info->message.empty()) {
        song->message = new (std::nothrow) char[module.info->message.size() + 1];
        if (!song->message) {
            error->code = static_cast<int32_t>(ModuleLoadStatus::Memory);
            std::snprintf(error->message, sizeof error->message, "out of memory");
            return nullptr;
        }
        std::memcpy(song->message, module.info->message.c_str(), module.info->message.size() + 1);
    }
    song->player = player;
    // The instruments' sample records point at values inside this info, so it has to live as long
    // as the song does. release() keeps the local module from deleting it on return.
    song->formatInfo = module.info.release();
    module.song = nullptr; // the player owns it now
    return song;
}

void MusicFreeFormatInfo(MusicFormatInfo* info) {
    delete info;
}

const char* MusicSongFormatName(const MusicSong* song) {
    // Songs made by MusicLoadFormatSong carry a formatInfo; one without it is taken to be XM.
    return song->formatInfo ? ModuleFormatName(song->formatInfo->format) : "XM";
}
