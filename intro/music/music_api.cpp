// The library's C interface (orvo_music.h) over the engine: a handle owns one player, its songs,
// its last error and its row observer. Every call takes the player's own lock for as long as it
// reads or changes what a render touches.
#include "intro/music/include/orvo-music/orvo_music.h"
#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

struct orvo_player {
    MusicPlayerState engine;
    std::vector<MusicSong*> songs; // loaded and not yet freed
    orvo_result error = ORVO_OK;
    char message[160] = "";
    orvo_row_observer observer = nullptr;
    void* observerUser = nullptr;
};

namespace {

// A handle is simply the address of the MusicSong under an opaque type, so these casts neither
// allocate nor check anything; only a pointer that came from Handle may be passed.
MusicSong* Song(orvo_song* song) {
    return reinterpret_cast<MusicSong*>(song);
}
const MusicSong* Song(const orvo_song* song) {
    return reinterpret_cast<const MusicSong*>(song);
}
orvo_song* Handle(MusicSong* song) {
    return reinterpret_cast<orvo_song*>(song);
}
// Works because orvo_player_create stores the player in engine.host before any song can be loaded.
// The static_cast from void* has to name the same type that was stored there.
orvo_player* Owner(const MusicSong* song) {
    return static_cast<orvo_player*>(song->player->host);
}

// Records a failure on the player (its lock held); returns the code.
orvo_result FailLocked(orvo_player* player, orvo_result code, const char* message) {
    // The code and the message change together under one lock, so they describe the same failure.
    // Nothing sets the code back to ORVO_OK after a success, so callers learn the outcome of a
    // call from its result, not from here.
    player->error = code;
    // The "%s" format keeps a percent sign in the message literal, and a text longer than 159
    // characters is cut and still ends in a zero.
    std::snprintf(player->message, sizeof player->message, "%s", message);
    return code;
}
orvo_result Fail(orvo_player* player, orvo_result code, const char* message) {
    // Takes the lock itself, so it must not be called while the lock is held: std::mutex is not
    // recursive. Code already inside the lock uses FailLocked.
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    return FailLocked(player, code, message);
}

// Installed once by orvo_player_create and left in place; orvo_player_set_row_observer swaps only
// the host's callback behind it. It runs with the mixing lock held, so an observer that calls a
// function locking the same player, such as orvo_song_stop, would lock the mutex twice on one
// thread.
void ForwardRow(const MusicRowEvent& event, void* user) {
    auto* player = static_cast<orvo_player*>(user);
    if (!player->observer) {
        return;
    }
    const MusicSong* song = event.song;
    // The event lives on this stack frame, so the observer has to copy whatever it wants to keep
    // after it returns.
    orvo_row_event e{};
    e.song = reinterpret_cast<const orvo_song*>(song);
    e.order = event.order;
    // The order is checked against 0..255 before it indexes the table; any other value reports
    // pattern 0 instead of reading outside it.
    e.pattern = event.order >= 0 && event.order < 256 ? song->orders[event.order] : 0;
    e.row = event.row;
    e.frame = event.frame;
    e.pattern_loop_return = event.patternLoopReturn ? 1 : 0;
    player->observer(&e, player->observerUser);
}

// Copies what the caller's struct has room for (its size field says how much).
template <typename T> void CopySized(T* destination, const T& source) {
    // Lets callers built with a shorter or longer struct work. If T has 48 bytes and the caller
    // says 40, the first 40 are copied and size becomes 40; if the caller says 64, 48 are copied,
    // the last 16 stay untouched and size becomes 48. The size must be read before the memcpy,
    // which overwrites it.
    const size_t room = std::min<size_t>(destination->size, sizeof(T));
    std::memcpy(static_cast<void*>(destination), &source, room);
    destination->size = static_cast<uint32_t>(room);
}

// Shared end of the three load functions. The module is parsed without the lock, which is taken
// only to record a failure or to enter the song in the player's list; from then on the player
// frees the song unless orvo_song_free does so first.
orvo_song* LoadBytes(orvo_player* player, const uint8_t* data, size_t size,
                     MusicSampleLoader sampleLoader) {
    MusicLoadError error{};
    MusicSong* song = MusicLoadSongMemory(&player->engine, data, size, sampleLoader, &error);
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(player->engine.mixing);
        if (!song) {
            FailLocked(player, error.code, error.message);
            return nullptr;
        }
        // Growing the vector can throw, and an exception must not leave through the C functions
        // above this one. The song is then in no list, so kept stays false and it is deleted
        // below, once the lock has been released.
        try {
            player->songs.push_back(song);
            kept = true;
        } catch (...) {
            FailLocked(player, ORVO_ERROR_MEMORY, "out of memory");
        }
    }
    if (!kept) {
        MusicDeleteSong(song);
        return nullptr;
    }
    return Handle(song);
}

// The engine mixes a block ahead of what was handed out: after a seek the rest of it is
// dropped, so that the next frame rendered begins the new row.
void DropMixedAhead(MusicPlayerState& engine) {
    // A negative lastBlock means that there is no mixed block to drop. Otherwise marking the whole
    // block as used makes the pending count in orvo_song_position 0 as well, so the position
    // agrees with what is handed out next.
    if (engine.lastBlock >= 0) {
        engine.blockUsed = engine.geometry.blockFrames;
    }
}

bool ValidSample(const MusicSong* song, int32_t instrument, int32_t sample) {
    // Tests the pointer and the instrument index before the instrument is read. The stored sample
    // count is limited to 0..16, so a count of 20 admits samples 0 to 15 only.
    return song->instruments && instrument >= 0 && instrument < song->instrumentCount &&
           sample >= 0 &&
           sample < std::clamp<int32_t>(song->instruments[instrument].sampleCount, 0, 16);
}

} // namespace

extern "C" {

uint32_t orvo_music_version(void) {
    return ORVO_MUSIC_VERSION;
}

const char* orvo_music_version_string(void) {
    return ORVO_MUSIC_VERSION_STRING;
}

// Returns string literals, so the text needs no freeing and stays valid without a player. Values
// outside the known codes get a text too, never null.
const char* orvo_result_name(orvo_result result) {
    switch (result) {
    case ORVO_OK:
        return "no error";
    case ORVO_ERROR_ARGUMENT:
        return "invalid argument";
    case ORVO_ERROR_STATE:
        return "not possible now";
    case ORVO_ERROR_MEMORY:
        return "out of memory";
    case ORVO_ERROR_IO:
        return "cannot read the file";
    case ORVO_ERROR_FORMAT:
        return "not a module";
    case ORVO_ERROR_TRUNCATED:
        return "truncated module";
    case ORVO_ERROR_CORRUPT:
        return "corrupt module";
    default:
        return "unknown result";
    }
}

// --- Players ---

orvo_player* orvo_player_create(int32_t mix_rate, orvo_result* error) {
    // The rate is checked before anything is allocated. The error pointer is optional on each
    // path.
    if (mix_rate < ORVO_MIX_RATE_MIN || mix_rate > ORVO_MIX_RATE_MAX) {
        if (error) {
            *error = ORVO_ERROR_ARGUMENT;
        }
        return nullptr;
    }
    auto* player = new (std::nothrow) orvo_player;
    // A failed allocation short-circuits, so MusicPlayerOpen never sees a null player. Both
    // failures share one exit, since deleting null does nothing, and both are reported as lack of
    // memory.
    if (!player || !MusicPlayerOpen(player->engine, mix_rate)) {
        delete player;
        if (error) {
            *error = ORVO_ERROR_MEMORY;
        }
        return nullptr;
    }
    // Owner depends on this link, so it is set before the player is returned and can be given
    // songs.
    player->engine.host = player;
    // A new player starts as if ORVO_PRESET_AUTO had been chosen: the faithful set together with
    // formatPresets. orvo_player_set_preset writes the same pair.
    player->engine.behaviour = MusicBehaviourPreset(MUSIC_PRESET_FAITHFUL);
    player->engine.formatPresets = true;
    player->engine.loopCount = 1;
    player->engine.rowObserver = ForwardRow;
    player->engine.rowObserverUser = player;
    if (error) {
        *error = ORVO_OK;
    }
    return player;
}

// Songs go first because they point into the engine through song->player, then the engine is
// closed, then the memory is freed. No lock is taken, as the mutex itself dies here: the caller
// must have ended all other use of the player and its songs.
void orvo_player_destroy(orvo_player* player) {
    if (!player) {
        return;
    }
    for (MusicSong* song : player->songs) {
        MusicDeleteSong(song);
    }
    player->songs.clear();
    MusicPlayerClose(player->engine);
    delete player;
}

int32_t orvo_player_mix_rate(const orvo_player* player) {
    return player ? player->engine.geometry.mixRate : 0;
}

orvo_result orvo_player_error(const orvo_player* player) {
    if (!player) {
        return ORVO_ERROR_ARGUMENT;
    }
    // Locking changes the mutex, hence the const_cast; the player is otherwise only read. The
    // other const queries do the same.
    std::lock_guard<std::mutex> lock(const_cast<orvo_player*>(player)->engine.mixing);
    return player->error;
}

const char* orvo_player_error_message(const orvo_player* player) {
    if (!player) {
        return "no player";
    }
    std::lock_guard<std::mutex> lock(const_cast<orvo_player*>(player)->engine.mixing);
    return player->message;
}

// --- Behaviour sets ---

orvo_result orvo_player_set_preset(orvo_player* player, int32_t preset) {
    if (!player) {
        return ORVO_ERROR_ARGUMENT;
    }
    // The range test relies on the presets being numbered without gaps from ORVO_PRESET_AUTO to
    // ORVO_PRESET_IMPULSETRACKER.
    if (preset < ORVO_PRESET_AUTO || preset > ORVO_PRESET_IMPULSETRACKER) {
        return Fail(player, ORVO_ERROR_ARGUMENT, "unknown preset");
    }
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    // The auto preset plays XM songs faithfully and each other format with its tracker's set.
    const bool own = preset == ORVO_PRESET_AUTO;
    player->engine.formatPresets = own;
    // Public preset numbers go straight to MusicBehaviourPreset, so both sets of constants must
    // keep the same values. The whole set is replaced, which discards single changes made earlier
    // with orvo_player_set_behaviour; choose the preset first, then adjust.
    player->engine.behaviour = MusicBehaviourPreset(own ? MUSIC_PRESET_FAITHFUL : preset);
    return ORVO_OK;
}

int32_t orvo_behaviour_count(void) {
    return MusicBehaviourFieldCount();
}

const char* orvo_behaviour_name(int32_t behaviour) {
    if (behaviour < 0 || behaviour >= MusicBehaviourFieldCount()) {
        return nullptr;
    }
    return MusicBehaviourFields()[behaviour].name;
}

// A linear search for the exact name, upper and lower case distinguished. The index found is the
// one that orvo_behaviour_name, orvo_player_set_behaviour and orvo_player_behaviour take.
int32_t orvo_behaviour_find(const char* name) {
    if (!name) {
        return -1;
    }
    for (int32_t k = 0; k < MusicBehaviourFieldCount(); ++k) {
        if (std::strcmp(MusicBehaviourFields()[k].name, name) == 0) {
            return k;
        }
    }
    return -1;
}

orvo_result orvo_player_set_behaviour(orvo_player* player, int32_t behaviour, int32_t value) {
    if (!player) {
        return ORVO_ERROR_ARGUMENT;
    }
    if (behaviour < 0 || behaviour >= MusicBehaviourFieldCount()) {
        return Fail(player, ORVO_ERROR_ARGUMENT, "unknown behaviour");
    }
    if (value != 0 && value != 1) {
        return Fail(player, ORVO_ERROR_ARGUMENT, "a behaviour is 0 or 1");
    }
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    // The table entry holds a pointer to member, so one line sets any switch by its index and a
    // new table entry needs no new code here. The index was checked above, before the table is
    // read.
    player->engine.behaviour.*(MusicBehaviourFields()[behaviour].field) = value != 0;
    return ORVO_OK;
}

int32_t orvo_player_behaviour(const orvo_player* player, int32_t behaviour) {
    // Returns -1 for a bad argument, since 0 and 1 are both real values.
    if (!player || behaviour < 0 || behaviour >= MusicBehaviourFieldCount()) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(const_cast<orvo_player*>(player)->engine.mixing);
    return player->engine.behaviour.*(MusicBehaviourFields()[behaviour].field) ? 1 : 0;
}

// --- Loading ---

orvo_song* orvo_player_load_memory(orvo_player* player, const void* data, size_t size) {
    if (!player) {
        return nullptr;
    }
    // A null pointer is refused only when bytes are claimed; null with size 0 goes on to the
    // loader as an empty module.
    if (!data && size != 0) {
        Fail(player, ORVO_ERROR_ARGUMENT, "no data");
        return nullptr;
    }
    orvo_song* song = LoadBytes(player, static_cast<const uint8_t*>(data), size, nullptr);
    return song;
}

orvo_song* orvo_player_load_file(orvo_player* player, const char* path) {
    if (!player) {
        return nullptr;
    }
    if (!path) {
        Fail(player, ORVO_ERROR_ARGUMENT, "no path");
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        Fail(player, ORVO_ERROR_IO, "the file cannot be opened");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    bool failed = false;
    // Inserting can throw when memory runs out, so the loop sits in a try block whose handler
    // closes the file before reporting.
    try {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        // fread returns 0 both at the end and on an error; only ferror tells them apart, and it
        // has to be asked while the file is still open.
        failed = std::ferror(file) != 0;
    } catch (...) {
        std::fclose(file);
        Fail(player, ORVO_ERROR_MEMORY, "out of memory");
        return nullptr;
    }
    std::fclose(file);
    if (failed) {
        Fail(player, ORVO_ERROR_IO, "the file cannot be read");
        return nullptr;
    }
    return LoadBytes(player, bytes.data(), bytes.size(), nullptr);
}

orvo_song* orvo_player_load_callbacks(orvo_player* player, const orvo_file_callbacks* callbacks,
                                      const char* name) {
    if (!player) {
        return nullptr;
    }
    // The struct up to load_sample is the least a caller must supply. The size is compared before
    // the five pointers are read, so a shorter struct is never read past its end.
    constexpr size_t kRequired = offsetof(orvo_file_callbacks, load_sample);
    if (!callbacks || callbacks->size < kRequired || !callbacks->open || !callbacks->close ||
        !callbacks->read || !callbacks->seek || !callbacks->tell) {
        Fail(player, ORVO_ERROR_ARGUMENT, "the five file callbacks are needed");
        return nullptr;
    }
    // load_sample is read only when the caller's struct is large enough to contain it; otherwise
    // the samples come from the file's bytes.
    const MusicSampleLoader sampleLoader =
        callbacks->size >= sizeof(orvo_file_callbacks) ? callbacks->load_sample : nullptr;
    void* handle = callbacks->open(name ? name : "");
    if (!handle) {
        Fail(player, ORVO_ERROR_IO, "the file cannot be opened");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    try {
        constexpr int32_t kChunk = 65536;
        for (;;) {
            const size_t size = bytes.size();
            // Makes room for a full chunk, reads straight into it, then shrinks to what arrived. A
            // file of 100000 bytes gives 65536, then 34464, and the following read of 0 ends the
            // loop. A short read alone does not end it.
            bytes.resize(size + kChunk);
            int32_t got = callbacks->read(bytes.data() + size, kChunk, handle);
            // A callback's count is not taken as it comes: a negative one becomes 0 and ends the
            // reading, and one above the chunk size is cut so that the vector never claims bytes
            // beyond the room given.
            got = std::clamp(got, 0, kChunk);
            bytes.resize(size + static_cast<size_t>(got));
            if (got == 0 || bytes.size() > (size_t{1} << 31)) {
                break;
            }
        }
    } catch (...) {
        // The handle is closed on this path as well, so each successful open is matched by one
        // close.
        callbacks->close(handle);
        Fail(player, ORVO_ERROR_MEMORY, "out of memory");
        return nullptr;
    }
    callbacks->close(handle);
    return LoadBytes(player, bytes.data(), bytes.size(), sampleLoader);
}

void orvo_song_free(orvo_song* handle) {
    if (!handle) {
        return;
    }
    MusicSong* song = Song(handle);
    orvo_player* player = Owner(song);
    {
        std::lock_guard<std::mutex> lock(player->engine.mixing);
        // The song leaves the list before it is deleted; otherwise orvo_player_destroy would
        // delete it a second time. The deletion itself runs after the lock is released.
        std::erase(player->songs, song);
    }
    MusicDeleteSong(song);
}

// --- Playing and rendering ---

orvo_result orvo_song_play(orvo_song* handle) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    MusicSong* song = Song(handle);
    orvo_player* player = Owner(song);
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    if (!MusicStartSongLocked(song, true)) {
        return FailLocked(player, ORVO_ERROR_MEMORY, "out of memory");
    }
    return ORVO_OK;
}

orvo_result orvo_song_stop(orvo_song* handle) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    MusicSong* song = Song(handle);
    std::lock_guard<std::mutex> lock(song->player->mixing);
    MusicStopSongLocked(song);
    return ORVO_OK;
}

int32_t orvo_song_is_playing(const orvo_song* handle) {
    if (!handle) {
        return 0;
    }
    const MusicSong* song = Song(handle);
    std::lock_guard<std::mutex> lock(song->player->mixing);
    return song->playing ? 1 : 0;
}

orvo_result orvo_song_set_paused(orvo_song* handle, int32_t paused) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    // MusicSetPaused takes the mixing lock itself, so it is called without holding it, and Fail
    // then locks again for the error.
    if (!MusicSetPaused(Song(handle), paused != 0)) {
        return Fail(Owner(Song(handle)), ORVO_ERROR_STATE, "the song is not playing");
    }
    return ORVO_OK;
}

int32_t orvo_song_is_paused(const orvo_song* handle) {
    return handle && MusicIsPaused(Song(handle)) ? 1 : 0;
}

orvo_result orvo_player_set_loop_count(orvo_player* player, int32_t count) {
    if (!player) {
        return ORVO_ERROR_ARGUMENT;
    }
    if (count < 1 && count != ORVO_LOOP_FOREVER) {
        return Fail(player, ORVO_ERROR_ARGUMENT, "a loop count is 1 or more, or forever");
    }
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    player->engine.loopCount = count;
    return ORVO_OK;
}

orvo_result orvo_player_set_gain(orvo_player* player, float gain) {
    if (!player) {
        return ORVO_ERROR_ARGUMENT;
    }
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(gain >= 0.0f && gain <= 4.0f)) {
        return Fail(player, ORVO_ERROR_ARGUMENT, "the gain is out of 0..4");
    }
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    player->engine.outputGain = gain;
    return ORVO_OK;
}

// Whether a render would write frames: a song plays, or frames of the last mixed block are
// still to be handed out.
static bool HasFramesLocked(const MusicPlayerState& engine) {
    // The second half keeps the player going after its last song has left the list: with blockUsed
    // at 300 and blockLive at 800, 500 frames are still to come.
    return !MusicListEmpty(&engine.playingList) ||
           (engine.lastBlock >= 0 && engine.blockUsed < engine.blockLive);
}

// Both sample formats meet here, with exactly one of words and floats in use. A missing buffer is
// accepted when frames is 0.
static int32_t Render(orvo_player* player, void* words, float* floats, int32_t frames) {
    if (!player) {
        return 0;
    }
    if (frames < 0 || (!words && !floats && frames > 0)) {
        Fail(player, ORVO_ERROR_ARGUMENT, "no buffer or a negative frame count");
        return 0;
    }
    {
        // The lock covers only this check and is released before MusicPlayerRender is called. An
        // idle player returns 0 and records ORVO_ERROR_STATE, which distinguishes it from a
        // request for 0 frames while a song plays.
        std::lock_guard<std::mutex> lock(player->engine.mixing);
        if (!HasFramesLocked(player->engine)) {
            FailLocked(player, ORVO_ERROR_STATE, "no song is playing");
            return 0;
        }
    }
    return MusicPlayerRender(player->engine, words, floats, frames, true);
}

int32_t orvo_player_is_playing(const orvo_player* player) {
    if (!player) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(const_cast<orvo_player*>(player)->engine.mixing);
    return HasFramesLocked(player->engine) ? 1 : 0;
}

int32_t orvo_player_render_s16(orvo_player* player, int16_t* interleaved, int32_t frames) {
    return Render(player, interleaved, nullptr, frames);
}

int32_t orvo_player_render_f32(orvo_player* player, float* interleaved, int32_t frames) {
    return Render(player, nullptr, interleaved, frames);
}

// --- Position ---

orvo_result orvo_song_position(const orvo_song* handle, int32_t behind_frames,
                               orvo_position* position) {
    // CopySized reads and writes the size field, so the caller's struct must hold at least that.
    if (!handle || !position || position->size < sizeof(uint32_t) || behind_frames < 0) {
        return ORVO_ERROR_ARGUMENT;
    }
    const MusicSong* song = Song(handle);
    orvo_player* player = Owner(song);
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    if (!song->playing) {
        return FailLocked(player, ORVO_ERROR_STATE, "the song is not playing");
    }
    orvo_position p{};
    p.size = sizeof p;
    // These values stand when no tick has been recorded yet; order, row and tick are then 0 from
    // the initialisation, which is why the pattern is that of order 0.
    p.speed = song->speed;
    p.tempo = song->bpm;
    p.global_volume = song->globalVolume;
    p.pattern = song->orders[0];
    // The engine mixes whole blocks: the frames of the last block not yet handed out are not
    // rendered as far as the caller knows.
    const MusicPlayerState& engine = player->engine;
    // With blocks of 1024 frames, 256 of them used, 768 are pending. If framesMixed is 4096, 3328
    // are rendered, and with behind_frames at 1000 the listener has heard 2328. Each subtraction
    // stops at 0, as the unsigned values would otherwise wrap.
    const uint64_t pending =
        engine.lastBlock >= 0 && !song->paused
            ? static_cast<uint64_t>(std::max(engine.geometry.blockFrames - engine.blockUsed, 0))
            : 0;
    const uint64_t rendered = song->framesMixed > pending ? song->framesMixed - pending : 0;
    const uint64_t heard = rendered > static_cast<uint64_t>(behind_frames)
                               ? rendered - static_cast<uint64_t>(behind_frames)
                               : 0;
    // The tick that the last frame heard belongs to.
    const uint64_t target = heard > 0 ? heard - 1 : 0;
    if (song->history && song->historyCount > 0) {
        // The history is a ring: historyCount counts every tick recorded, and only the last
        // MUSIC_TICK_HISTORY of them are still there. Masking the count gives the slot, which
        // requires the ring's length to be a power of two.
        const uint64_t oldest =
            song->historyCount > MUSIC_TICK_HISTORY ? song->historyCount - MUSIC_TICK_HISTORY : 0;
        uint64_t k = song->historyCount - 1;
        // Walks back from the newest tick to the last one that began at or before the target. With
        // ticks at frames 0, 882 and 1764 and a target of 900, it stops at 882. If the target is
        // older than the whole ring, the oldest tick left is reported.
        while (k > oldest && song->history[k & (MUSIC_TICK_HISTORY - 1)].frame > target) {
            --k;
        }
        const MusicTickPosition& t = song->history[k & (MUSIC_TICK_HISTORY - 1)];
        p.order = t.order;
        p.pattern = t.pattern;
        p.row = t.row;
        p.tick = t.tick;
        p.speed = t.speed;
        p.tempo = t.bpm;
        p.global_volume = t.globalVolume;
        p.pass = t.pass;
    }
    const int32_t rate = player->engine.geometry.mixRate;
    // Multiplies in 64 bits before dividing, which keeps the milliseconds exact: 22050 frames at
    // 44100 per second give 500.
    p.time_ms = static_cast<int32_t>(heard * 1000 / static_cast<uint64_t>(rate));
    CopySized(position, p);
    return ORVO_OK;
}

orvo_result orvo_song_seek(orvo_song* handle, int32_t order, int32_t row) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    MusicSong* song = Song(handle);
    orvo_player* player = Owner(song);
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    if (!song->playing) {
        return FailLocked(player, ORVO_ERROR_STATE, "the song is not playing");
    }
    if (!MusicSeekLocked(song, order, row)) {
        return FailLocked(player, ORVO_ERROR_ARGUMENT, "the order is out of range");
    }
    // Reached only after a successful seek; a refused one leaves the mixed frames to be handed out
    // as before.
    DropMixedAhead(player->engine);
    return ORVO_OK;
}

orvo_result orvo_song_seek_time(orvo_song* handle, int32_t time_ms) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    MusicSong* song = Song(handle);
    orvo_player* player = Owner(song);
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    if (!song->playing) {
        return FailLocked(player, ORVO_ERROR_STATE, "the song is not playing");
    }
    if (time_ms < 0) {
        return FailLocked(player, ORVO_ERROR_ARGUMENT, "a negative time");
    }
    switch (MusicSeekTimeLocked(song, time_ms)) {
    case MusicTimeSeek::Done:
        break;
    case MusicTimeSeek::OutOfMemory:
        return FailLocked(player, ORVO_ERROR_MEMORY, "out of memory");
    // Playing was checked under this same lock, so NotPlaying is not expected here and shares the
    // answer for an order list without a row.
    case MusicTimeSeek::NotPlaying:
    case MusicTimeSeek::NoRow:
        return FailLocked(player, ORVO_ERROR_STATE, "the order list has no row to seek to");
    }
    DropMixedAhead(player->engine);
    return ORVO_OK;
}

orvo_result orvo_player_set_row_observer(orvo_player* player, orvo_row_observer observer,
                                         void* user) {
    if (!player) {
        return ORVO_ERROR_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(player->engine.mixing);
    // Both fields change under the lock that ForwardRow runs in, so an observer is never called
    // with another one's user pointer. A null observer turns the reports off.
    player->observer = observer;
    player->observerUser = user;
    return ORVO_OK;
}

// --- What the song holds ---

orvo_result orvo_song_get_info(const orvo_song* handle, orvo_song_info* info) {
    if (!handle || !info || info->size < sizeof(uint32_t)) {
        return ORVO_ERROR_ARGUMENT;
    }
    MusicSong* song = const_cast<MusicSong*>(Song(handle));
    {
        // Measured on the first ask, by a walk that leaves the song as it is (playing or not).
        std::lock_guard<std::mutex> lock(song->player->mixing);
        // A negative length means not measured yet. The result is stored in the song, which is why
        // a const handle is cast above, and later calls skip the walk.
        if (song->onceThroughMs < 0) {
            song->onceThroughMs = MusicMeasureWithWalkerLocked(song);
        }
    }
    orvo_song_info i{};
    i.size = sizeof i;
    std::snprintf(i.format, sizeof i.format, "%s", MusicSongFormatName(song));
    std::snprintf(i.title, sizeof i.title, "%s", song->title);
    std::snprintf(i.tracker, sizeof i.tracker, "%s", song->trackerName);
    i.channel_count = song->channelCount;
    i.order_count = song->songLength;
    i.restart_position = song->restartPosition;
    i.pattern_count = song->filePatternCount;
    i.instrument_count = song->instrumentCount;
    for (int32_t k = 0; song->instruments && k < song->instrumentCount; ++k) {
        // Uses the same 0..16 limit as ValidSample, so the total matches the samples whose names
        // can be asked for.
        i.sample_count += std::clamp<int32_t>(song->instruments[k].sampleCount, 0, 16);
    }
    i.linear_frequencies = (song->flags & 1) != 0;
    i.default_speed = song->defaultSpeed;
    i.default_tempo = song->defaultBpm;
    i.once_through_ms = song->onceThroughMs;
    i.silent_instrument_count = song->formatInfo ? song->formatInfo->adlibInstruments : 0;
    CopySized(info, i);
    return ORVO_OK;
}

const char* orvo_song_instrument_name(const orvo_song* handle, int32_t instrument) {
    return handle ? MusicGetInstrumentName(Song(handle), instrument) : nullptr;
}

int32_t orvo_song_instrument_sample_count(const orvo_song* handle, int32_t instrument) {
    return handle ? MusicGetSampleCount(Song(handle), instrument) : 0;
}

const char* orvo_song_sample_name(const orvo_song* handle, int32_t instrument, int32_t sample) {
    if (!handle || !ValidSample(Song(handle), instrument, sample)) {
        return nullptr;
    }
    return Song(handle)->instruments[instrument].samples[sample]->name;
}

const char* orvo_song_message(const orvo_song* handle) {
    if (!handle) {
        return nullptr;
    }
    const MusicSong* song = Song(handle);
    return song->message ? song->message : "";
}

int32_t orvo_song_order_pattern(const orvo_song* handle, int32_t order) {
    if (!handle || order < 0 || order >= Song(handle)->songLength) {
        // -1 marks a bad order, because 0 is an ordinary pattern number.
        return -1;
    }
    return Song(handle)->orders[order];
}

int32_t orvo_song_pattern_rows(const orvo_song* handle, int32_t pattern) {
    if (!handle || pattern < 0 || pattern >= Song(handle)->patternSlots ||
        !Song(handle)->patterns) {
        // A bad pattern has 0 rows, which also makes orvo_song_pattern_row refuse every row of it.
        return 0;
    }
    return Song(handle)->patterns[pattern].rows;
}

int32_t orvo_song_pattern_row(const orvo_song* handle, int32_t pattern, int32_t row,
                              orvo_cell* cells, int32_t count) {
    if (!handle || !cells || count <= 0 || row < 0 ||
        row >= orvo_song_pattern_rows(handle, pattern)) {
        return 0;
    }
    const MusicSong* song = Song(handle);
    const MusicPattern& p = song->patterns[pattern];
    const int32_t n = std::min<int32_t>(count, song->channelCount);
    for (int32_t c = 0; c < n; ++c) {
        MusicCell cell{};
        // A pattern may have more rows than it stores cells for; those rows, and patterns without
        // cells, read as empty cells.
        if (p.cells && row < p.storedRows) {
            // Cells lie row after row, one per channel: with 8 channels, row 3 and channel 2 give
            // index 26. The step is channelCount, not n, even when the caller asks for fewer
            // channels.
            cell = p.cells[static_cast<size_t>(row) * song->channelCount + c];
        }
        cells[c].note = cell.note == 255 ? ORVO_NOTE_KEY_OFF : cell.note;
        cells[c].instrument = cell.instrument;
        cells[c].volume = cell.volume;
        cells[c].effect = cell.effect;
        cells[c].parameter = cell.parameter;
    }
    return std::max(n, 0);
}

// --- Channels ---

int32_t orvo_song_channel_states(const orvo_song* handle, orvo_channel_state* states,
                                 int32_t count) {
    if (!handle || !states || count <= 0 || states->size < sizeof(uint32_t)) {
        return 0;
    }
    const MusicSong* song = Song(handle);
    // Only the first element's size is read, and it serves as the distance between elements for
    // the whole array. With a caller's size of 40, element 3 starts at byte 120, whatever this
    // build's own struct measures.
    const size_t stride = states->size;
    std::lock_guard<std::mutex> lock(song->player->mixing);
    const int32_t n = std::min<int32_t>({count, song->channelCount, MUSIC_VOICE_COUNT});
    for (int32_t c = 0; c < n; ++c) {
        orvo_channel_state s{};
        s.size = sizeof s;
        s.level = song->levels[c].load(std::memory_order_relaxed);
        s.muted = song->muted[c] ? 1 : 0;
        if (song->playing && song->channels && !MusicListEmpty(&song->channels[c].voices)) {
            const MusicChannel& channel = song->channels[c];
            // Takes the first voice in the channel's list. The cast from the list link to
            // ChannelVoice holds only while the link is that struct's first member.
            const auto* voice = reinterpret_cast<const ChannelVoice*>(channel.voices.next);
            if (voice->mixerVoice && voice->mixerVoice->sample) {
                // The engine counts notes and instruments from 0, the interface from 1, so that 0
                // can mean that nothing sounds.
                s.note = channel.note + 1;
                s.instrument = channel.instrument + 1;
            }
            s.volume = std::clamp(voice->volume, 0, 64);
            s.panning = std::clamp(voice->panning, 0, 255);
        }
        auto* element = reinterpret_cast<orvo_channel_state*>(
            reinterpret_cast<unsigned char*>(states) + stride * static_cast<size_t>(c));
        const size_t room = std::min(stride, sizeof s);
        // Copies no more than the caller's element holds, then writes the size actually filled, as
        // CopySized does, but with the shared stride in place of each element's own size field.
        std::memcpy(static_cast<void*>(element), &s, room);
        element->size = static_cast<uint32_t>(room);
    }
    return std::max(n, 0);
}

orvo_result orvo_song_set_channel_muted(orvo_song* handle, int32_t channel, int32_t muted) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    // As with pausing, the engine call locks for itself, so the lock is not held here.
    if (!MusicSetChannelMuted(Song(handle), channel, muted != 0)) {
        return Fail(Owner(Song(handle)), ORVO_ERROR_ARGUMENT, "no such channel");
    }
    return ORVO_OK;
}

int32_t orvo_song_channel_muted(const orvo_song* handle, int32_t channel) {
    return handle && MusicIsChannelMuted(Song(handle), channel) ? 1 : 0;
}

orvo_result orvo_song_solo_channel(orvo_song* handle, int32_t channel) {
    if (!handle) {
        return ORVO_ERROR_ARGUMENT;
    }
    MusicSong* song = Song(handle);
    std::lock_guard<std::mutex> lock(song->player->mixing);
    if (channel < -1 || channel >= song->channelCount) {
        return FailLocked(Owner(song), ORVO_ERROR_ARGUMENT, "no such channel");
    }
    song->mutedCount = 0;
    for (int32_t c = 0; c < song->channelCount; ++c) {
        // Channel -1 makes the first test false throughout and so unmutes everything. Soloing
        // channel 2 of 4 mutes 0, 1 and 3. Earlier mutes are overwritten, and mutedCount is
        // rebuilt from 0 in the same loop so that it stays equal to the number of flags set.
        song->muted[c] = channel >= 0 && c != channel;
        song->mutedCount += song->muted[c] ? 1 : 0;
    }
    return ORVO_OK;
}

} // extern "C"
