// Format recognition, the loaded module's lifetime and the records' release.
#include "intro/music/loaders/module_formats.h"
#include "intro/music/loaders/format_common.h"

#include <utility>

// Tells a module's format from its bytes, hands the bytes to the matching loader and governs how
// long the result lives. LoadModuleByContent switches on the answer of DetectModuleFormat, and a
// LoadedModule is the sole owner of its song and info. Moves pass that ownership on, and the
// destructor releases the song through FreeFormatSongRecords, which accepts null.
void FreeFormatSongRecords(MusicSong* song) {
    if (song) {
        MusicFreeSongRecords(song);
    }
}

LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : status(other.status), message(std::move(other.message)), song(other.song),
      info(std::move(other.info)) {
    // The raw pointer was copied above, so without this both destructors would free the same
    // records.
    other.song = nullptr;
}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        // The old song goes first, while the old info still holds its sample data; the move into
        // info below destroys that data.
        FreeFormatSongRecords(song);
        status = other.status;
        message = std::move(other.message);
        song = other.song;
        info = std::move(other.info);
        other.song = nullptr;
    }
    return *this;
}

LoadedModule::~LoadedModule() {
    FreeFormatSongRecords(song); // before info, whose samples hold the data the song plays
}

ModuleFormat DetectModuleFormat(const uint8_t* data, size_t size) {
    const formats::Bytes file(data, size);
    if (file.Matches(0, "Extended Module: ", 17)) {
        return ModuleFormat::Xm;
    }
    if (file.Matches(0, "IMPM", 4)) {
        return ModuleFormat::It;
    }
    if (file.Matches(44, "SCRM", 4)) {
        return ModuleFormat::S3m;
    }
    // Tried last because a 15-sample MOD is only judged plausible, and a file with a clear
    // signature must not reach that guess.
    if (formats::ModSignatureChannels(file) > 0 || formats::LooksLikeFifteenSampleMod(file)) {
        return ModuleFormat::Mod;
    }
    return ModuleFormat::Unknown;
}

const char* ModuleFormatName(ModuleFormat format) {
    switch (format) {
    case ModuleFormat::Xm:
        return "XM";
    case ModuleFormat::Mod:
        return "MOD";
    case ModuleFormat::S3m:
        return "S3M";
    case ModuleFormat::It:
        return "IT";
    default:
        return "";
    }
}

LoadedModule LoadModuleByContent(const uint8_t* data, size_t size) {
    switch (DetectModuleFormat(data, size)) {
    case ModuleFormat::Mod:
        return LoadModModule(data, size);
    case ModuleFormat::S3m:
        return LoadS3mModule(data, size);
    case ModuleFormat::It:
        return LoadItModule(data, size);
    case ModuleFormat::Xm: {
        LoadedModule module;
        formats::Fail(module, ModuleLoadStatus::Format, "an XM module (the XM loader reads it)");
        return module;
    }
    default: {
        LoadedModule module;
        formats::Fail(module, ModuleLoadStatus::Format,
                      "not a module: %zu bytes with no MOD, S3M, IT or XM signature, and not "
                      "a plausible 15-sample MOD",
                      size);
        return module;
    }
    }
}
