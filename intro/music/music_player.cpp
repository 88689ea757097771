// The player's side of the output: the player's state, MusicPlayerOpen/Close (MusicInit's and
// MusicClose's non-device steps), the block-filling step, play and stop, the position queries,
// the mixing lock, and offline rendering. The device and the output thread live in
// music_output.cpp.
#include "intro/music/music_internal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The list heads point to themselves, so the state is built in place.
struct StateHolder {
    MusicPlayerState state{};
    StateHolder() {
        MusicListInit(&state.freeList);
        MusicListInit(&state.playingList);
    }
};
StateHolder g_holder;
MusicPlayerState& g_state = g_holder.state;

std::mutex g_mixing;

MusicRowObserver g_rowObserver;
void* g_rowObserverUser;
int32_t g_engineMode = MUSIC_MODE_CLASSIC;

struct OfflineState {
    bool open;
    uint32_t* ring;
    int32_t nextBlock;
    int32_t blockUsed; // frames of the last filled block already handed out
    int32_t lastBlock; // -1 before the first fill
};
OfflineState g_offline{};

float g_outputGain = 1.0f; // guarded by the mixing lock

} // namespace

MusicPlayerState& MusicState() {
    return g_state;
}

void MusicLockMixing() {
    g_mixing.lock();
}
void MusicUnlockMixing() {
    g_mixing.unlock();
}

const MusicOutputGeometry& MusicGetOutputGeometry() {
    return g_state.geometry;
}
bool MusicPlayerIsOpen() {
    return g_state.open;
}

void MusicSetEngineMode(int32_t mode) {
    std::lock_guard<std::mutex> lock(g_mixing);
    g_engineMode = mode == MUSIC_MODE_FAITHFUL ? MUSIC_MODE_FAITHFUL : MUSIC_MODE_CLASSIC;
    g_state.engineMode = g_engineMode;
}

int32_t MusicGetEngineMode() {
    std::lock_guard<std::mutex> lock(g_mixing);
    return g_engineMode;
}

void MusicSetRowObserver(MusicRowObserver observer, void* user) {
    std::lock_guard<std::mutex> lock(g_mixing);
    g_rowObserver = observer;
    g_rowObserverUser = user;
    g_state.rowObserver = observer;
    g_state.rowObserverUser = user;
}

bool MusicPlayerOpen(int32_t mixRate) {
    MusicPlayerClose();
    if (mixRate < 1000 || mixRate > 384000) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mixing);
    MusicPlayerState& st = g_state;
    st.voiceCount = MUSIC_VOICE_COUNT;
    MusicOutputGeometry& g = st.geometry;
    g.mixRate = mixRate;
    const int32_t latencyMs = 140;
    g.blockFrames = (mixRate * 20 / 1000 + 3) & ~3;
    g.ringFrames = (latencyMs / 20) * g.blockFrames * 2;
    g.blockCount = g.ringFrames / g.blockFrames;
    g.secondsPerFrame = 1.0f / static_cast<float>(mixRate);
    st.rampFrames = static_cast<int32_t>(int64_t{mixRate} * 128 / 44100);
    st.rampFactor = 1.0f / static_cast<float>(st.rampFrames);
    st.voicesMixed = 0;

    const size_t bytes = static_cast<size_t>(g.ringFrames) * 8 + 256;
    st.accumulationAllocation = std::calloc(1, bytes + 16);
    st.mixerVoices = new (std::nothrow) MixerVoice[MUSIC_VOICE_COUNT]{};
    st.channelVoices = new (std::nothrow) ChannelVoice[MUSIC_VOICE_COUNT]{};
    st.mutedOutput = new (std::nothrow) float[static_cast<size_t>(g.blockFrames) * 2]{};
    MusicListInit(&st.freeList);
    if (!st.accumulationAllocation || !st.mixerVoices || !st.channelVoices || !st.mutedOutput) {
        std::free(st.accumulationAllocation);
        delete[] st.mixerVoices;
        delete[] st.channelVoices;
        delete[] st.mutedOutput;
        st = MusicPlayerState{};
        MusicListInit(&st.freeList);
        MusicListInit(&st.playingList);
        st.rowObserver = g_rowObserver;
        st.rowObserverUser = g_rowObserverUser;
        st.engineMode = g_engineMode;
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(st.accumulationAllocation);
    st.accumulation = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    for (int32_t k = 0; k < MUSIC_VOICE_COUNT; ++k) {
        MixerVoice& m = st.mixerVoices[k];
        m.index = k;
        MusicListInit(&m.links);
        MusicListAppend(&st.freeList, &m.links);
        MusicListInit(&st.channelVoices[k].links);
    }
    st.rowObserver = g_rowObserver;
    st.rowObserverUser = g_rowObserverUser;
    st.engineMode = g_engineMode;
    st.open = true;
    return true;
}

bool MusicResetSongLocked(MusicSong* song) {
    song->nextOrder = song->nextRow = -1;
    song->globalVolume = song->initialGlobalVolume;
    song->time = 0.0f;
    song->framesMixed = 0;
    song->speed = song->defaultSpeed;
    song->row = song->orderPosition = 0;
    song->playedRow = 0;
    song->samplesLeftInTick = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->patternLoopJumped = song->patternLoopReturn = false;
    song->faithful = g_state.engineMode == MUSIC_MODE_FAITHFUL;
    SetSongBpm(song, song->defaultBpm);
    const int32_t count = song->channelCount > 0 ? song->channelCount : 0;
    song->channels = new (std::nothrow) MusicChannel[count > 0 ? count : 1]{};
    if (!song->channels) {
        return false;
    }
    for (int32_t c = 0; c < count; ++c) {
        MusicListInit(&song->channels[c].voices);
    }
    song->publishedOrder.store(0, std::memory_order_relaxed);
    song->publishedRow.store(0, std::memory_order_relaxed);
    song->publishedTimeMs.store(0, std::memory_order_relaxed);
    return true;
}

void MusicStopSongLocked(MusicSong* song) {
    MusicListRemove(&song->playingLinks);
    song->playing = 0;
    song->paused = false;
    for (auto& level : song->levels) {
        level.store(0.0f, std::memory_order_relaxed);
    }
    if (song->channels) {
        for (int32_t c = 0; c < song->channelCount; ++c) {
            MusicChannel& channel = song->channels[c];
            while (!MusicListEmpty(&channel.voices)) {
                ChannelVoice* v = MusicListEntry<ChannelVoice>(channel.voices.next);
                MusicListRemove(&v->links);
                MixerStopVoice(v->voiceIndex);
                if (MixerVoice* m = v->mixerVoice) {
                    MusicListRemove(&m->links);
                    MusicListAppend(&g_state.freeList, &m->links);
                    m->ownerSong = nullptr;
                }
            }
        }
        delete[] song->channels;
        song->channels = nullptr;
    }
    // Any voice still on the active list (none in normal play) goes back too.
    while (!MusicListEmpty(&song->activeVoices)) {
        MusicListLink* link = song->activeVoices.next;
        MusicListRemove(link);
        MixerVoice* m = MusicListEntry<MixerVoice>(link);
        m->ownerSong = nullptr;
        m->sample = nullptr;
        MusicListAppend(&g_state.freeList, link);
    }
}

void MusicPlayerClose() {
    std::lock_guard<std::mutex> lock(g_mixing);
    MusicPlayerState& st = g_state;
    // MusicClose requires that no song plays; any that still does is stopped, so that no song
    // keeps voices of the arrays freed here.
    while (!MusicListEmpty(&st.playingList)) {
        MusicStopSongLocked(MusicListEntry<MusicSong>(st.playingList.next));
    }
    MusicListInit(&st.freeList);
    std::free(st.accumulationAllocation);
    st.accumulationAllocation = nullptr;
    st.accumulation = nullptr;
    delete[] st.mixerVoices;
    delete[] st.channelVoices;
    delete[] st.mutedOutput;
    st.mixerVoices = nullptr;
    st.channelVoices = nullptr;
    st.mutedOutput = nullptr;
    st.open = false;
}

void MusicFillBlock(int32_t block, uint32_t* ring) {
    std::lock_guard<std::mutex> lock(g_mixing);
    MusicPlayerState& st = g_state;
    const MusicOutputGeometry& g = st.geometry;
    if (!st.open || !ring || block < 0 || block >= g.blockCount) {
        return;
    }
    float* accumulation = st.accumulation + static_cast<size_t>(block) * g.blockFrames * 2;
    std::memset(accumulation, 0, static_cast<size_t>(g.blockFrames) * 8);
    for (MusicListLink* link = st.playingList.next; link != &st.playingList;) {
        MusicSong* song = MusicListEntry<MusicSong>(link);
        link = link->next;
        if (!song->playing || song->paused) {
            continue;
        }
        int32_t left = song->samplesLeftInTick;
        int32_t done = 0;
        while (done < g.blockFrames) {
            if (left <= 0) {
                song->tickHandler(song);
                left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
            }
            const int32_t n = left < g.blockFrames - done ? left : g.blockFrames - done;
            if (song->mutedCount > 0) {
                MusicMixSongVoices(song, accumulation + 2 * done, n);
            } else {
                MixVoices(accumulation + 2 * done, &song->activeVoices, n);
            }
            song->time += static_cast<float>(n) * g.secondsPerFrame;
            song->framesMixed += static_cast<uint64_t>(n);
            done += n;
            left -= n;
        }
        song->samplesLeftInTick = left;
        MusicPublishLevelsLocked(song);
        song->publishedTimeMs.store(static_cast<int32_t>(static_cast<double>(song->time) * 1000.0),
                                    std::memory_order_relaxed);
    }
    if (g_outputGain != 1.0f) {
        for (int32_t k = 0; k < 2 * g.blockFrames; ++k) {
            accumulation[k] *= g_outputGain;
        }
    }
    ConvertBlock(ring + static_cast<size_t>(block) * g.blockFrames, accumulation, g.blockFrames);
    st.voicesMixed = 0;
}

bool MusicPlaySong(MusicSong* song) {
    if (!song) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mixing);
    MusicStopSongLocked(song);
    if (!g_state.open) {
        return false; // no voices to play on
    }
    if (!MusicResetSongLocked(song)) {
        return false;
    }
    MusicListAppend(&g_state.playingList, &song->playingLinks);
    song->playing = 1;
    return true;
}

bool MusicStopSong(MusicSong* song) {
    if (!song) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mixing);
    MusicStopSongLocked(song);
    return true;
}

int32_t MusicGetOrder(const MusicSong* song) {
    return song ? song->publishedOrder.load(std::memory_order_relaxed) : 0;
}
int32_t MusicGetRow(const MusicSong* song) {
    return song ? song->publishedRow.load(std::memory_order_relaxed) : 0;
}
int32_t MusicGetTime(const MusicSong* song) {
    return song ? song->publishedTimeMs.load(std::memory_order_relaxed) : 0;
}

// --- Offline rendering ---

bool MusicOfflineOpen(int32_t mixRate) {
    MusicOfflineClose();
    if (!MusicPlayerOpen(mixRate)) {
        return false;
    }
    const MusicOutputGeometry& g = g_state.geometry;
    g_offline.ring = new (std::nothrow) uint32_t[static_cast<size_t>(g.ringFrames)]{};
    if (!g_offline.ring) {
        MusicPlayerClose();
        return false;
    }
    g_offline.open = true;
    g_offline.nextBlock = 0;
    g_offline.lastBlock = -1;
    g_offline.blockUsed = 0;
    return true;
}

void MusicOfflineClose() {
    if (!g_offline.open) {
        return;
    }
    MusicPlayerClose();
    delete[] g_offline.ring;
    g_offline = OfflineState{};
}

int32_t MusicOfflineRender(uint32_t* out, int32_t frames) {
    if (!g_offline.open || !out || frames <= 0) {
        return 0;
    }
    const MusicOutputGeometry& g = g_state.geometry;
    int32_t written = 0;
    while (written < frames) {
        if (g_offline.lastBlock < 0 || g_offline.blockUsed >= g.blockFrames) {
            MusicFillBlock(g_offline.nextBlock, g_offline.ring);
            g_offline.lastBlock = g_offline.nextBlock;
            g_offline.nextBlock =
                g_offline.nextBlock + 1 < g.blockCount ? g_offline.nextBlock + 1 : 0;
            g_offline.blockUsed = 0;
        }
        int32_t n = g.blockFrames - g_offline.blockUsed;
        if (n > frames - written) {
            n = frames - written;
        }
        std::memcpy(out + written,
                    g_offline.ring + static_cast<size_t>(g_offline.lastBlock) * g.blockFrames +
                        g_offline.blockUsed,
                    static_cast<size_t>(n) * 4);
        g_offline.blockUsed += n;
        written += n;
    }
    return written;
}

bool MusicSetOutputGain(float gain) {
    if (!(gain >= 0.0f && gain <= 4.0f)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mixing);
    g_outputGain = gain;
    return true;
}
