// music.h's calls that are not about one song: the process's one player that the intro, its
// output thread and the older tools use, with its engine mode, row observer, gain, loading
// through the five file callbacks, and offline rendering.
#include "intro/music/music_internal.h"
#include "intro/music/music_stream.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int32_t g_engineMode = MUSIC_MODE_CLASSIC;
bool g_offlineOpen = false;
// Why the last MusicLoadSong on this thread failed.
thread_local char g_loadError[160];

// The whole file behind an open stream: as many bytes as its end says, then whatever more the
// reads give.
bool ReadWholeFile(MusicStream& stream, std::vector<uint8_t>& bytes) {
    constexpr int32_t kChunk = 1 << 16;
    stream.Seek(0, MUSIC_SEEK_END);
    const int32_t told = stream.Tell();
    stream.Seek(0, MUSIC_SEEK_SET);
    size_t size = 0;
    if (told > 0) {
        bytes.resize(static_cast<size_t>(told));
        size = static_cast<size_t>(stream.Read(bytes.data(), told));
    }
    uint8_t chunk[kChunk];
    for (int32_t got; (got = stream.Read(chunk, kChunk)) > 0;) {
        bytes.resize(size);
        bytes.insert(bytes.end(), chunk, chunk + got);
        size += static_cast<size_t>(got);
        if (size > (size_t{1} << 31)) {
            return false;
        }
    }
    bytes.resize(size);
    return true;
}

} // namespace

MusicPlayerState& MusicState() {
    static MusicPlayerState player;
    return player;
}

void MusicLockMixing() {
    MusicState().mixing.lock();
}
void MusicUnlockMixing() {
    MusicState().mixing.unlock();
}
const MusicOutputGeometry& MusicGetOutputGeometry() {
    return MusicState().geometry;
}
bool MusicPlayerIsOpen() {
    return MusicState().open;
}
void MusicFillBlock(int32_t block, uint32_t* ring) {
    MusicFillBlock(MusicState(), block, ring);
}
bool MusicOfflineIsOpen() {
    return g_offlineOpen;
}

void MusicSetEngineMode(int32_t mode) {
    MusicPlayerState& st = MusicState();
    std::lock_guard<std::mutex> lock(st.mixing);
    g_engineMode = mode == MUSIC_MODE_FAITHFUL ? MUSIC_MODE_FAITHFUL : MUSIC_MODE_CLASSIC;
    st.behaviour = MusicBehaviourPreset(g_engineMode == MUSIC_MODE_FAITHFUL ? MUSIC_PRESET_FAITHFUL
                                                                            : MUSIC_PRESET_CLASSIC);
}

int32_t MusicGetEngineMode() {
    std::lock_guard<std::mutex> lock(MusicState().mixing);
    return g_engineMode;
}

void MusicSetRowObserver(MusicRowObserver observer, void* user) {
    MusicPlayerState& st = MusicState();
    std::lock_guard<std::mutex> lock(st.mixing);
    st.rowObserver = observer;
    st.rowObserverUser = user;
}

bool MusicSetOutputGain(float gain) {
    if (!(gain >= 0.0f && gain <= 4.0f)) {
        return false;
    }
    MusicPlayerState& st = MusicState();
    std::lock_guard<std::mutex> lock(st.mixing);
    st.outputGain = gain;
    return true;
}

MusicSong* MusicLoadSong(const char* name, MusicSampleLoader sampleLoader) {
    g_loadError[0] = 0;
    MusicStream stream;
    if (!stream.Open(name ? name : "")) {
        std::snprintf(g_loadError, sizeof g_loadError, "%s",
                      MusicFileCallbacksSet() ? "it cannot be opened"
                                              : "no file callbacks are set");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    const bool read = ReadWholeFile(stream, bytes);
    stream.Close();
    if (!read) {
        std::snprintf(g_loadError, sizeof g_loadError, "it is too large");
        return nullptr;
    }
    MusicLoadError error{};
    MusicSong* song =
        MusicLoadSongMemory(&MusicState(), bytes.data(), bytes.size(), sampleLoader, &error);
    if (!song) {
        std::snprintf(g_loadError, sizeof g_loadError, "%s", error.message);
    }
    return song;
}

const char* MusicGetLoadError() {
    return g_loadError;
}

// --- Offline rendering ---

bool MusicOfflineOpen(int32_t mixRate) {
    // The output thread fills its ring from this player: rebuilding the player's geometry under
    // it would leave the thread writing into a ring of the old size.
    if (MusicPlayerIsOpen() && !g_offlineOpen) {
        return false;
    }
    MusicOfflineClose();
    if (!MusicPlayerOpen(MusicState(), mixRate)) {
        return false;
    }
    g_offlineOpen = true;
    return true;
}

void MusicOfflineClose() {
    if (!g_offlineOpen) {
        return;
    }
    MusicPlayerClose(MusicState());
    g_offlineOpen = false;
}

int32_t MusicOfflineRender(uint32_t* out, int32_t frames) {
    if (!g_offlineOpen || !out || frames <= 0) {
        return 0;
    }
    return MusicPlayerRender(MusicState(), out, nullptr, frames, false);
}
