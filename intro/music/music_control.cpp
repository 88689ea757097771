// The host's controls over a song: its facts and once-through length, seeking, muting channels,
// channel levels and pausing. Each takes the mixing lock, so the host may call them while the
// output thread mixes.
#include "intro/music/music_internal.h"
#include "intro/music/music_once_through.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int64_t kLongestOnceThroughSeconds = 30 * 60;
// The most ticks a walk takes: as many as 30 minutes hold at 255 BPM, the fastest tempo a
// tracker saves (102 ticks a second). A broken header's faster tempo would otherwise make a
// few hundred bytes cost minutes of walking; such a song counts as longer than the walk.
constexpr uint64_t kLongestWalkTicks = kLongestOnceThroughSeconds * 255 * 2 / 5;

// The song's player's mixing lock, held for a scope.
struct LockedMixing {
    explicit LockedMixing(const MusicSong* song) : lock(song->player->mixing) {}
    std::lock_guard<std::mutex> lock;
};

void MeasureRow(const MusicRowEvent& event, void* user) {
    static_cast<MusicOnceThrough*>(user)->OnRow(event);
}

// Runs a song that is not playing through its rows, tick by tick, without voices and without
// mixing, and returns its once-through length in milliseconds at the player's mix rate (44100
// while the player is closed). Leaves the song stopped and the player as it was.
// The samples' finetunes as they are, put back after a walk (whose E5x would change them).
class SavedFinetunes {
public:
    explicit SavedFinetunes(MusicSong* song) : song_(song) {
        for (int32_t i = 0; song->instruments && i < song->instrumentCount; ++i) {
            for (int32_t j = 0; j < song->instruments[i].sampleCount && j < 16; ++j) {
                const MusicSample* s = song->instruments[i].samples[j];
                values_.push_back(s ? s->finetune : 0);
            }
        }
    }
    ~SavedFinetunes() {
        size_t k = 0;
        for (int32_t i = 0; song_->instruments && i < song_->instrumentCount; ++i) {
            for (int32_t j = 0; j < song_->instruments[i].sampleCount && j < 16; ++j) {
                MusicSample* s = song_->instruments[i].samples[j];
                if (s && k < values_.size() && s != &g_musicEmptySample) {
                    s->finetune = values_[k];
                }
                ++k;
            }
        }
    }
    SavedFinetunes(const SavedFinetunes&) = delete;
    SavedFinetunes& operator=(const SavedFinetunes&) = delete;

private:
    MusicSong* song_;
    std::vector<int8_t> values_;
};

} // namespace

int32_t MusicMeasureOnceThroughLocked(MusicSong* song) {
    MusicPlayerState& st = *song->player;
    const int64_t rate = st.geometry.mixRate > 0 ? st.geometry.mixRate : 44100;
    const ChannelVoice scratch = MusicScratchVoice(st);
    const MusicRowObserver observer = st.rowObserver;
    void* observerUser = st.rowObserverUser;
    MusicOnceThrough measure;
    st.rowObserver = MeasureRow;
    st.rowObserverUser = &measure;
    st.measuring = true;

    const uint64_t cap = static_cast<uint64_t>(rate * kLongestOnceThroughSeconds);
    uint64_t frames = cap;
    if (MusicResetSongLocked(song)) {
        for (uint64_t ticks = 0;
             !measure.Ended() && song->framesMixed < cap && ticks < kLongestWalkTicks; ++ticks) {
            song->tickHandler(song);
            song->framesMixed += static_cast<uint64_t>(std::max(song->samplesPerTick, 1));
        }
        frames = measure.Ended() ? measure.EndFrame() : cap;
    }
    MusicStopSongLocked(song);

    st.measuring = false;
    st.rowObserver = observer;
    st.rowObserverUser = observerUser;
    MusicScratchVoice(st) = scratch;
    return static_cast<int32_t>(frames * 1000 / static_cast<uint64_t>(rate));
}

namespace {

bool ValidChannel(const MusicSong* song, int32_t channel) {
    return song && channel >= 0 && channel < song->channelCount;
}

// The largest sample magnitude among up to 32 values spread over what the voice played in the
// last block, ending at its position: a cheap stand-in for the peak of its output.
int32_t RecentPeak(const MixerVoice& v, int32_t blockFrames) {
    const MusicSample* s = v.sample;
    if (!s || !s->data || s->length == 0) {
        return 0;
    }
    const uint64_t position = std::min<uint64_t>(v.position, s->length - 1);
    const uint64_t played = static_cast<uint64_t>(blockFrames) * (uint64_t{v.stepInt} + 1);
    const uint64_t span = std::min<uint64_t>(played, position + 1);
    const uint64_t stride = std::max<uint64_t>(span / 32, 1);
    int32_t peak = 0;
    for (uint64_t back = 0; back < span; back += stride) {
        peak = std::max(peak, std::abs(static_cast<int32_t>(s->data[position - back])));
    }
    return peak;
}

} // namespace

void MusicMixSongVoices(MusicSong* song, float* output, int32_t n) {
    MusicPlayerState& st = *song->player;
    MusicListLink muted;
    MusicListInit(&muted);
    for (MusicListLink* link = song->activeVoices.next; link != &song->activeVoices;) {
        MusicListLink* next = link->next;
        const MixerVoice* v = MusicListEntry<MixerVoice>(link);
        if (v->index >= 0 && v->index < MUSIC_VOICE_COUNT && song->muted[v->index]) {
            MusicListRemove(link);
            MusicListAppend(&muted, link);
        }
        link = next;
    }
    MixVoices(st, output, &song->activeVoices, n);
    if (!MusicListEmpty(&muted) && st.mutedOutput) {
        // Mixed all the same, so that the channel's samples, loops and ramps move on exactly as
        // they would be heard, and an unmuted channel comes back in step.
        std::memset(st.mutedOutput, 0, static_cast<size_t>(n) * 8);
        MixVoices(st, st.mutedOutput, &muted, n);
    }
    while (!MusicListEmpty(&muted)) {
        MusicListLink* link = muted.next;
        MusicListRemove(link);
        MusicListAppend(&song->activeVoices, link);
    }
}

void MusicPublishLevelsLocked(MusicSong* song) {
    const MusicPlayerState& st = *song->player;
    const int32_t channels = std::clamp<int32_t>(song->channelCount, 0, MUSIC_VOICE_COUNT);
    float levels[MUSIC_VOICE_COUNT];
    std::fill(levels, levels + channels, 0.0f);
    for (const MusicListLink* link = song->activeVoices.next; link != &song->activeVoices;
         link = link->next) {
        const MixerVoice& v = *reinterpret_cast<const MixerVoice*>(link);
        if (v.index < 0 || v.index >= channels || song->muted[v.index]) {
            continue;
        }
        const float gain =
            v.fine ? static_cast<float>(std::max(v.fineLeft, v.fineRight))
                   : static_cast<float>(std::max(v.currentLeft, v.currentRight)) / 255.0f;
        const float peak =
            static_cast<float>(RecentPeak(v, st.geometry.blockFrames)) / 32768.0f * gain;
        levels[v.index] = std::max(levels[v.index], std::min(peak, 1.0f));
    }
    for (int32_t c = 0; c < channels; ++c) {
        song->levels[c].store(levels[c], std::memory_order_relaxed);
    }
}

bool MusicGetSongFacts(MusicSong* song, MusicSongFacts* facts) {
    if (!song || !facts) {
        return false;
    }
    LockedMixing lock(song);
    if (song->onceThroughMs < 0 && !song->playing) {
        const SavedFinetunes saved(song);
        song->onceThroughMs = MusicMeasureOnceThroughLocked(song);
    }
    *facts = MusicSongFacts{};
    std::memcpy(facts->title, song->title, sizeof facts->title);
    std::memcpy(facts->trackerName, song->trackerName, sizeof facts->trackerName);
    facts->channelCount = song->channelCount;
    facts->orderCount = song->songLength;
    facts->restartPosition = song->restartPosition;
    facts->patternCount = song->filePatternCount;
    facts->instrumentCount = song->instrumentCount;
    facts->linearFrequencies = (song->flags & 1) != 0;
    facts->defaultSpeed = song->defaultSpeed;
    facts->defaultBpm = song->defaultBpm;
    facts->onceThroughMs = song->onceThroughMs;
    return true;
}

const char* MusicGetInstrumentName(const MusicSong* song, int32_t instrument) {
    if (!song || !song->instruments || instrument < 0 || instrument >= song->instrumentCount) {
        return nullptr;
    }
    return song->instruments[instrument].name;
}

int32_t MusicGetSampleCount(const MusicSong* song, int32_t instrument) {
    if (!MusicGetInstrumentName(song, instrument)) {
        return 0;
    }
    return std::clamp<int32_t>(song->instruments[instrument].sampleCount, 0, 16);
}

const char* MusicGetSampleName(const MusicSong* song, int32_t instrument, int32_t sample) {
    if (sample < 0 || sample >= MusicGetSampleCount(song, instrument)) {
        return nullptr;
    }
    return song->instruments[instrument].samples[sample]->name;
}

bool MusicSeek(MusicSong* song, int32_t order, int32_t row) {
    if (!song) {
        return false;
    }
    LockedMixing lock(song);
    return MusicSeekLocked(song, order, row);
}

bool MusicSeekLocked(MusicSong* song, int32_t order, int32_t row) {
    if (!song->playing || !song->channels || order < 0 || order >= song->songLength) {
        return false;
    }
    song->nextOrder = order;
    song->nextRow = row >= 0 ? row : 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->samplesLeftInTick = 0; // the next block begins with the new row's first tick
    song->passTracker.Forget();
    song->rowJumpFlag = song->patternLoopJumped = song->patternLoopReturn = false;
    for (int32_t c = 0; c < song->channelCount; ++c) {
        MusicChannel& channel = song->channels[c];
        channel.loopRow = channel.loopCount = 0;
        for (MusicListLink* link = channel.voices.next; link != &channel.voices;
             link = link->next) {
            MixerStopVoice(*song->player, MusicListEntry<ChannelVoice>(link)->voiceIndex);
        }
    }
    return true;
}

namespace {

// A song that shares the song's patterns and instruments (and owns neither), for walks through
// its rows while the song itself plays on.
MusicSong* NewWalker(const MusicSong* song) {
    auto* walker = new (std::nothrow) MusicSong{};
    if (!walker) {
        return nullptr;
    }
    walker->player = song->player;
    walker->songLength = song->songLength;
    walker->restartPosition = song->restartPosition;
    walker->channelCount = song->channelCount;
    walker->orderPatternCount = song->orderPatternCount;
    walker->patternSlots = song->patternSlots;
    walker->instrumentCount = song->instrumentCount;
    walker->flags = song->flags;
    walker->defaultSpeed = song->defaultSpeed;
    walker->defaultBpm = song->defaultBpm;
    std::memcpy(walker->orders, song->orders, sizeof walker->orders);
    walker->patterns = song->patterns;
    walker->instruments = song->instruments;
    walker->initialGlobalVolume = song->initialGlobalVolume;
    walker->tickHandler = song->tickHandler;
    MusicListInit(&walker->playingLinks);
    MusicListInit(&walker->activeVoices);
    return walker;
}

// The row a walk is looking for: the last that begins at or before a frame.
struct TimeSearch {
    uint64_t target;
    const MusicSong* walker;
    bool found = false;
    bool passed = false; // a row beginning after the target was seen
    int32_t order = 0, row = 0, speed = 0, bpm = 0, globalVolume = 0;
    uint64_t frame = 0;
    MusicOnceThrough once;
};

void SearchRow(const MusicRowEvent& event, void* user) {
    auto* search = static_cast<TimeSearch*>(user);
    if (!search->once.OnRow(event) || event.frame > search->target) {
        search->passed = true;
        return;
    }
    const MusicSong* s = search->walker;
    search->found = true;
    search->order = event.order;
    search->row = event.row;
    search->speed = s->speed;
    search->bpm = s->bpm;
    search->globalVolume = s->globalVolume;
    search->frame = event.frame;
}

} // namespace

void MusicRestoreFinetunesLocked(MusicSong* song) {
    for (int32_t i = 0; song->instruments && i < song->instrumentCount; ++i) {
        const MusicInstrument& instrument = song->instruments[i];
        for (int32_t j = 0; j < instrument.sampleCount && j < 16; ++j) {
            if (instrument.samples[j] && instrument.samples[j] != &g_musicEmptySample) {
                instrument.samples[j]->finetune = instrument.samples[j]->storedFinetune;
            }
        }
    }
}

int32_t MusicMeasureWithWalkerLocked(MusicSong* song) {
    MusicSong* walker = NewWalker(song);
    if (!walker) {
        return -1;
    }
    const SavedFinetunes saved(song);
    const int32_t ms = MusicMeasureOnceThroughLocked(walker);
    delete walker; // stopped by the walk, its channels freed; the records are the song's
    return ms;
}

MusicTimeSeek MusicSeekTimeLocked(MusicSong* song, int32_t timeMs) {
    MusicPlayerState& st = *song->player;
    if (!song->playing || !song->channels || timeMs < 0) {
        return MusicTimeSeek::NotPlaying;
    }
    // A stand-in with the song's patterns and instruments walks from the start without voices.
    MusicSong* walker = NewWalker(song);
    if (!walker) {
        return MusicTimeSeek::OutOfMemory;
    }

    const int64_t rate = st.geometry.mixRate > 0 ? st.geometry.mixRate : 44100;
    const SavedFinetunes saved(song);
    TimeSearch search;
    search.target = static_cast<uint64_t>(timeMs) * static_cast<uint64_t>(rate) / 1000;
    search.walker = walker;
    const ChannelVoice scratch = MusicScratchVoice(st);
    const MusicRowObserver observer = st.rowObserver;
    void* observerUser = st.rowObserverUser;
    st.rowObserver = SearchRow;
    st.rowObserverUser = &search;
    st.measuring = true;
    if (MusicResetSongLocked(walker)) {
        walker->behaviour = song->behaviour;
        const uint64_t cap = static_cast<uint64_t>(rate * kLongestOnceThroughSeconds);
        for (uint64_t ticks = 0;
             !search.passed && walker->framesMixed < cap && ticks < kLongestWalkTicks; ++ticks) {
            walker->tickHandler(walker);
            walker->framesMixed += static_cast<uint64_t>(std::max(walker->samplesPerTick, 1));
        }
    }
    MusicStopSongLocked(walker);
    delete walker;
    st.measuring = false;
    st.rowObserver = observer;
    st.rowObserverUser = observerUser;
    MusicScratchVoice(st) = scratch;

    // No row found, or none to land on: an empty order list.
    if (!search.found || !MusicSeekLocked(song, search.order, search.row)) {
        return MusicTimeSeek::NoRow;
    }
    song->speed = search.speed;
    SetSongBpm(song, search.bpm);
    song->globalVolume = search.globalVolume;
    song->framesMixed = search.frame;
    song->time = static_cast<float>(static_cast<double>(search.frame) / static_cast<double>(rate));
    song->publishedTimeMs.store(
        static_cast<int32_t>(search.frame * 1000 / static_cast<uint64_t>(rate)),
        std::memory_order_relaxed);
    return MusicTimeSeek::Done;
}

bool MusicSetChannelMuted(MusicSong* song, int32_t channel, bool muted) {
    if (!ValidChannel(song, channel)) {
        return false;
    }
    LockedMixing lock(song);
    if (song->muted[channel] != muted) {
        song->muted[channel] = muted;
        song->mutedCount += muted ? 1 : -1;
    }
    return true;
}

bool MusicIsChannelMuted(const MusicSong* song, int32_t channel) {
    if (!ValidChannel(song, channel)) {
        return false;
    }
    LockedMixing lock(song);
    return song->muted[channel];
}

int32_t MusicGetChannelLevels(const MusicSong* song, float* levels, int32_t count) {
    if (!song || !levels || count <= 0) {
        return 0;
    }
    const int32_t n = std::min<int32_t>({count, song->channelCount, MUSIC_VOICE_COUNT});
    for (int32_t c = 0; c < n; ++c) {
        levels[c] = song->levels[c].load(std::memory_order_relaxed);
    }
    return std::max(n, 0);
}

bool MusicSetPaused(MusicSong* song, bool paused) {
    if (!song) {
        return false;
    }
    LockedMixing lock(song);
    if (!song->playing) {
        return false;
    }
    song->paused = paused;
    if (paused) {
        for (auto& level : song->levels) {
            level.store(0.0f, std::memory_order_relaxed);
        }
    }
    return true;
}

bool MusicIsPaused(const MusicSong* song) {
    if (!song) {
        return false;
    }
    LockedMixing lock(song);
    return song->paused;
}
