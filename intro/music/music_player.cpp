// A player's block filling: MusicPlayerOpen/Close (the steps of opening a player that need no
// device), the block-filling step, starting and stopping songs, passes and positions, and the
// pulled render through the player's own ring. Every player has its own voices and lock; the
// sound device and its thread live in music_output.cpp.
#include "intro/music/music_format_replay.h"
#include "intro/music/music_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Works on a half-opened player too, because free and delete[] accept null, and nulling each
// pointer makes a second call harmless. accumulation is only an aligned address inside
// accumulationAllocation, so it is cleared but never freed. The free list is emptied because its
// links live inside the mixerVoices array that was just deleted.
void FreeBuffers(MusicPlayerState& st) {
    std::free(st.accumulationAllocation);
    delete[] st.mixerVoices;
    delete[] st.channelVoices;
    delete[] st.mutedOutput;
    delete[] st.ring;
    st.accumulationAllocation = nullptr;
    st.accumulation = nullptr;
    st.mixerVoices = nullptr;
    st.channelVoices = nullptr;
    st.mutedOutput = nullptr;
    st.ring = nullptr;
    MusicListInit(&st.freeList);
    st.open = false;
}

// The voice records as a new player has them, all on the free list in index order.
void ResetVoiceRecords(MusicPlayerState& st) {
    // The old links are dropped without being unlinked one by one, so no song may hold a voice
    // when this runs.
    MusicListInit(&st.freeList);
    for (int32_t k = 0; k < MUSIC_VOICE_COUNT; ++k) {
        MixerVoice& m = st.mixerVoices[k];
        // The assignment wipes the index, owner and links, so they have to be set after it.
        m = MixerVoice{};
        m.index = k;
        m.player = &st;
        MusicListInit(&m.links);
        MusicListAppend(&st.freeList, &m.links);
        st.channelVoices[k] = ChannelVoice{};
        MusicListInit(&st.channelVoices[k].links);
    }
}

// Where the song is at the start of the tick that begins at its frame `frame`.
void RecordTick(MusicSong* song, int32_t tick) {
    // MusicStartSongLocked lets a song play when the history could not be allocated; it then goes
    // unrecorded.
    if (!song->history) {
        return;
    }
    // historyCount keeps counting and the mask picks the slot, so the newest entries overwrite the
    // oldest. The mask only works while MUSIC_TICK_HISTORY is a power of two.
    MusicTickPosition& p = song->history[song->historyCount & (MUSIC_TICK_HISTORY - 1)];
    const int32_t rate = song->player->geometry.mixRate > 0 ? song->player->geometry.mixRate : 1;
    p.frame = song->framesMixed;
    p.order = song->orderPosition;
    p.pattern = song->orderPosition >= 0 && song->orderPosition < 256
                    ? song->orders[song->orderPosition]
                    : 0;
    p.row = song->playedRow;
    p.tick = tick;
    p.speed = song->speed;
    p.bpm = song->bpm;
    p.globalVolume = song->globalVolume;
    // Worked out from whole frames, so no rounding piles up: 66150 frames at 44100 Hz give 1500
    // ms.
    p.timeMs = static_cast<int32_t>(song->framesMixed * 1000 / static_cast<uint64_t>(rate));
    p.pass = song->pass;
    song->historyCount += 1;
}

} // namespace

bool MusicPlayerOpen(MusicPlayerState& st, int32_t mixRate) {
    // Closing comes before the lock, as MusicPlayerClose takes the same non-recursive mutex. A
    // rate refused below therefore still leaves the player closed.
    MusicPlayerClose(st);
    if (mixRate < 1000 || mixRate > 384000) {
        return false;
    }
    std::lock_guard<std::mutex> lock(st.mixing);
    st.voiceCount = MUSIC_VOICE_COUNT;
    MusicOutputGeometry& g = st.geometry;
    g.mixRate = mixRate;
    const int32_t latencyMs = 140;
    // 20 ms rounded up to a multiple of four frames: 44100 Hz gives 882, then 885 & ~3 = 884. The
    // ring is 7 x 884 x 2 = 12376 frames, which makes 14 blocks.
    g.blockFrames = (mixRate * 20 / 1000 + 3) & ~3;
    g.ringFrames = (latencyMs / 20) * g.blockFrames * 2;
    g.blockCount = g.ringFrames / g.blockFrames;
    g.secondsPerFrame = 1.0f / static_cast<float>(mixRate);
    // 128 frames at 44100 Hz, scaled to the rate: 48000 Hz gives 139. The lowest accepted rate,
    // 1000 Hz, still gives 2, so the division below never meets zero.
    st.rampFrames = static_cast<int32_t>(int64_t{mixRate} * 128 / 44100);
    st.rampFactor = 1.0f / static_cast<float>(st.rampFrames);
    st.voicesMixed = 0;

    // Eight bytes a frame, for two floats. The 16 bytes added at the allocation leave room to
    // round the start up to a 16-byte boundary.
    const size_t bytes = static_cast<size_t>(g.ringFrames) * 8 + 256;
    st.accumulationAllocation = std::calloc(1, bytes + 16);
    st.mixerVoices = new (std::nothrow) MixerVoice[MUSIC_VOICE_COUNT]{};
    st.channelVoices = new (std::nothrow) ChannelVoice[MUSIC_VOICE_COUNT]{};
    st.mutedOutput = new (std::nothrow) float[static_cast<size_t>(g.blockFrames) * 2]{};
    st.ring = new (std::nothrow) uint32_t[static_cast<size_t>(g.ringFrames)]{};
    if (!st.accumulationAllocation || !st.mixerVoices || !st.channelVoices || !st.mutedOutput ||
        !st.ring) {
        FreeBuffers(st);
        st.geometry = MusicOutputGeometry{};
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(st.accumulationAllocation);
    st.accumulation = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    ResetVoiceRecords(st);
    st.nextBlock = 0;
    // -1 means that no block has been rendered yet, so MusicPlayerRender fills one before it
    // copies anything.
    st.lastBlock = -1;
    st.blockUsed = 0;
    st.blockLive = 0;
    st.open = true;
    return true;
}

// Needs the player's lock and a stopped song: the channels pointer is overwritten, not freed, and
// MusicStopSongLocked is what frees the old array. Returns false when the new channels cannot be
// allocated.
bool MusicResetSongLocked(MusicSong* song) {
    song->nextOrder = song->nextRow = -1;
    song->globalVolume = song->initialGlobalVolume;
    song->time = 0.0f;
    song->framesMixed = 0;
    song->speed = song->defaultSpeed;
    song->row = song->orderPosition = 0;
    song->playedRow = 0;
    // With nothing left in the tick, the first block filled runs the tick handler before it mixes
    // a frame.
    song->samplesLeftInTick = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->patternLoopJumped = song->patternLoopReturn = false;
    song->behaviour = MusicSongBehaviour(song);
    song->pass = 0;
    song->endRequested = false;
    song->historyCount = 0;
    song->passTracker.Forget();
    SetSongBpm(song, song->defaultBpm);
    const int32_t count = song->channelCount > 0 ? song->channelCount : 0;
    song->channels = new (std::nothrow) MusicChannel[count > 0 ? count : 1]{};
    if (!song->channels) {
        return false;
    }
    for (int32_t c = 0; c < count; ++c) {
        MusicListInit(&song->channels[c].voices);
    }
    MusicFormatSongStart(song);
    song->publishedOrder.store(0, std::memory_order_relaxed);
    song->publishedRow.store(0, std::memory_order_relaxed);
    song->publishedTimeMs.store(0, std::memory_order_relaxed);
    return true;
}

// Also clears what a plain reset leaves alone: the slide memory, the row jump flag and the
// finetunes. The voices are renewed only when the playing list is empty, since another song's
// voices would be torn out of its lists.
bool MusicResetSongFreshLocked(MusicSong* song) {
    MusicPlayerState& st = *song->player;
    song->globalSlideMemory = 0;
    song->rowJumpFlag = false;
    MusicRestoreFinetunesLocked(song);
    if (MusicListEmpty(&st.playingList) && st.mixerVoices) {
        // No other song holds a voice: the player starts as new, at a fresh block.
        ResetVoiceRecords(st);
        st.scratchVoice = ChannelVoice{};
        st.lastBlock = -1;
        st.blockUsed = 0;
        st.blockLive = 0;
    }
    return MusicResetSongLocked(song);
}

bool MusicStartSongLocked(MusicSong* song, bool fresh) {
    MusicPlayerState& st = *song->player;
    // Stopping first gives back the song's voices and channels, and takes it off the playing list,
    // which the fresh reset tests for being empty.
    MusicStopSongLocked(song);
    if (!st.open) {
        return false; // no voices to play on
    }
    if (!song->history) {
        song->history = new (std::nothrow) MusicTickPosition[MUSIC_TICK_HISTORY]{};
    }
    if (!(fresh ? MusicResetSongFreshLocked(song) : MusicResetSongLocked(song))) {
        return false;
    }
    // Listed only after the reset has succeeded, so block filling never meets a song without
    // channels.
    MusicListAppend(&st.playingList, &song->playingLinks);
    song->playing = 1;
    return true;
}

void MusicStopSongLocked(MusicSong* song) {
    MusicPlayerState& st = *song->player;
    MusicListRemove(&song->playingLinks);
    song->playing = 0;
    song->paused = false;
    for (auto& level : song->levels) {
        level.store(0.0f, std::memory_order_relaxed);
    }
    if (song->channels) {
        for (int32_t c = 0; c < song->channelCount; ++c) {
            MusicChannel& channel = song->channels[c];
            // The voice is unlinked at the start of each pass, which is what ends the loop. Its
            // mixer voice moves to the free list, and the channels can be deleted only afterwards
            // because they hold the list heads.
            while (!MusicListEmpty(&channel.voices)) {
                ChannelVoice* v = MusicListEntry<ChannelVoice>(channel.voices.next);
                MusicListRemove(&v->links);
                MixerStopVoice(st, v->voiceIndex);
                if (MixerVoice* m = v->mixerVoice) {
                    MusicListRemove(&m->links);
                    MusicListAppend(&st.freeList, &m->links);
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
        MusicListAppend(&st.freeList, link);
    }
}

// Counts passes and passes the row on to the observer. With loopCount 2 the song is heard as pass
// 0 and pass 1; the row that would open pass 2 sets endRequested, and MusicFillBlockLocked stops
// the song once the tick handler returns. A loopCount of 0 never ends it, and no passes are
// counted while measuring.
void MusicRowBegins(MusicSong* song, const MusicRowEvent& event) {
    MusicPlayerState& st = *song->player;
    if (!st.measuring && song->playing) {
        if (!song->passTracker.OnRow(event)) {
            // The row begins a pass over: count it and start remembering rows afresh.
            song->pass += 1;
            song->passTracker.Forget();
            // The tracker has just been emptied, so this row is entered again as the first of the
            // new pass.
            song->passTracker.OnRow(event);
            if (st.loopCount > 0 && song->pass >= st.loopCount) {
                song->endRequested = true;
                return; // a row that is never heard is not reported
            }
        }
    }
    if (st.rowObserver) {
        st.rowObserver(event, st.rowObserverUser);
    }
}

void MusicPlayerClose(MusicPlayerState& st) {
    std::lock_guard<std::mutex> lock(st.mixing);
    // Any song that still plays is stopped, so that no song keeps voices of the arrays freed here.
    while (!MusicListEmpty(&st.playingList)) {
        MusicStopSongLocked(MusicListEntry<MusicSong>(st.playingList.next));
    }
    FreeBuffers(st);
}

// Mixes one block of all playing songs and converts it into the ring; the caller holds the lock.
// Returns how many frames are live, the furthest point a song reached, or 0 when the player is
// closed or the arguments are unusable.
int32_t MusicFillBlockLocked(MusicPlayerState& st, int32_t block, uint32_t* ring) {
    const MusicOutputGeometry& g = st.geometry;
    if (!st.open || !ring || block < 0 || block >= g.blockCount) {
        return 0;
    }
    int32_t live = 0;
    float* accumulation = st.accumulation + static_cast<size_t>(block) * g.blockFrames * 2;
    std::memset(accumulation, 0, static_cast<size_t>(g.blockFrames) * 8);
    for (MusicListLink* link = st.playingList.next; link != &st.playingList;) {
        MusicSong* song = MusicListEntry<MusicSong>(link);
        // Taken before the song is handled, because MusicStopSongLocked may unlink it below.
        link = link->next;
        if (!song->playing || song->paused) {
            // A paused song counts as live for the whole block, so a render that stops at the end
            // gives silence instead of finishing.
            live = song->playing ? g.blockFrames : live;
            continue;
        }
        int32_t left = song->samplesLeftInTick;
        int32_t done = 0;
        // Ticks and blocks need not line up. With 882 samples a tick and 884 frames a block, the
        // second tick gets 2 frames here and the other 880 are carried over in samplesLeftInTick.
        while (done < g.blockFrames) {
            if (left <= 0) {
                // Read before the handler runs, as the handler may move it on; framesMixed still
                // stands at the tick's first frame when RecordTick stores it.
                const int32_t tick = song->tick;
                song->tickHandler(song);
                if (song->endRequested) {
                    break;
                }
                RecordTick(song, tick);
                // At least one frame, so the loop always moves forward.
                left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
            }
            const int32_t n = left < g.blockFrames - done ? left : g.blockFrames - done;
            if (song->mutedCount > 0) {
                MusicMixSongVoices(song, accumulation + 2 * done, n);
            } else {
                MixVoices(st, accumulation + 2 * done, &song->activeVoices, n);
            }
            song->time += static_cast<float>(n) * g.secondsPerFrame;
            song->framesMixed += static_cast<uint64_t>(n);
            done += n;
            left -= n;
        }
        song->samplesLeftInTick = left;
        live = std::max(live, done);
        MusicPublishLevelsLocked(song);
        song->publishedTimeMs.store(static_cast<int32_t>(static_cast<double>(song->time) * 1000.0),
                                    std::memory_order_relaxed);
        if (song->endRequested) {
            // Comes after the levels are published, so the zeros that stopping writes are the ones
            // that remain.
            MusicStopSongLocked(song);
        }
    }
    if (st.outputGain != 1.0f) {
        for (int32_t k = 0; k < 2 * g.blockFrames; ++k) {
            accumulation[k] *= st.outputGain;
        }
    }
    if (st.voicesMixed == 0) {
        std::memset(accumulation, 0, static_cast<size_t>(g.blockFrames) * 8);
    }
    ConvertBlock(st, ring + static_cast<size_t>(block) * g.blockFrames, accumulation,
                 g.blockFrames);
    st.voicesMixed = 0;
    return live;
}

void MusicFillBlock(MusicPlayerState& st, int32_t block, uint32_t* ring) {
    std::lock_guard<std::mutex> lock(st.mixing);
    MusicFillBlockLocked(st, block, ring);
}

// Copies frames out of the player's own ring, filling a new block whenever the last is used up.
// Either output may be null. The lock is taken afresh on each pass, so songs can be started or
// stopped between pieces. Returns fewer frames than asked when the player is closed or, with
// stopAtEnd, when the songs are over.
int32_t MusicPlayerRender(MusicPlayerState& st, void* words, float* floats, int32_t frames,
                          bool stopAtEnd) {
    int32_t written = 0;
    while (written < frames) {
        std::lock_guard<std::mutex> lock(st.mixing);
        const MusicOutputGeometry& g = st.geometry;
        if (!st.open) {
            break;
        }
        if (st.lastBlock < 0 || st.blockUsed >= g.blockFrames) {
            if (stopAtEnd && MusicListEmpty(&st.playingList)) {
                break;
            }
            st.blockLive = MusicFillBlockLocked(st, st.nextBlock, st.ring);
            st.lastBlock = st.nextBlock;
            st.nextBlock = st.nextBlock + 1 < g.blockCount ? st.nextBlock + 1 : 0;
            st.blockUsed = 0;
        }
        // If the last song ends at frame 300 of an 884-frame block, only 300 frames are handed
        // out; the next pass finds the playing list empty and leaves.
        const int32_t limit = stopAtEnd ? st.blockLive : g.blockFrames;
        if (st.blockUsed >= limit) {
            if (MusicListEmpty(&st.playingList)) {
                break; // every song ended inside this block
            }
            st.blockUsed = g.blockFrames; // a song started since: it begins a new block
            continue;
        }
        const int32_t n = std::min(limit - st.blockUsed, frames - written);
        const size_t first = static_cast<size_t>(st.lastBlock) * g.blockFrames + st.blockUsed;
        if (words) {
            std::memcpy(static_cast<uint8_t*>(words) + static_cast<size_t>(written) * 4,
                        st.ring + first, static_cast<size_t>(n) * 4);
        }
        if (floats) {
            const float* source = st.accumulation + 2 * first;
            for (int32_t k = 0; k < 2 * n; ++k) {
                // The accumulation is on the 16-bit scale, so 16384 becomes 0.5. Nothing is
                // clamped here.
                floats[2 * written + k] = source[k] * (1.0f / 32768.0f);
            }
        }
        st.blockUsed += n;
        written += n;
    }
    return written;
}

// --- The song calls of music.h that act through the song's own player ---

bool MusicPlaySong(MusicSong* song) {
    if (!song) {
        return false;
    }
    std::lock_guard<std::mutex> lock(song->player->mixing);
    return MusicStartSongLocked(song, false);
}

// Returns true for any song given, even one that was not playing.
bool MusicStopSong(MusicSong* song) {
    if (!song) {
        return false;
    }
    std::lock_guard<std::mutex> lock(song->player->mixing);
    MusicStopSongLocked(song);
    return true;
}

// Reads without the lock, so a caller never waits for mixing; order and row are separate loads and
// may belong to different moments.
int32_t MusicGetOrder(const MusicSong* song) {
    return song ? song->publishedOrder.load(std::memory_order_relaxed) : 0;
}
int32_t MusicGetRow(const MusicSong* song) {
    return song ? song->publishedRow.load(std::memory_order_relaxed) : 0;
}
// Stored once per filled block, so it advances in steps of about 20 ms, and it keeps its last
// value after the song stops.
int32_t MusicGetTime(const MusicSong* song) {
    return song ? song->publishedTimeMs.load(std::memory_order_relaxed) : 0;
}
