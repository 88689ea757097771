// The module player's whole public API: file access, loading and freeing a song, the output
// shell and the playback position, and offline rendering for tools and tests (no sound
// device, no thread).
//
// Units: frames are stereo frames (one 32-bit word: left 16-bit sample in the low half, right in
// the high half); rates are frames per second; times are milliseconds.
#pragma once

#include <cstdint>

// --- File access ---------------------------------------------------------------------------------

// Opens a module by name; a null handle means failure.
using MusicOpenProc = void* (*)(const char* name);
// Releases the handle.
using MusicCloseProc = void (*)(void* handle);
// Copies up to size bytes at the current position into buffer, advances, returns the count.
using MusicReadProc = int32_t (*)(void* buffer, int32_t size, void* handle);
// Moves the position; mode is one of MUSIC_SEEK_*.
using MusicSeekProc = void (*)(void* handle, int32_t offset, int32_t mode);
// Returns the current position.
using MusicTellProc = int32_t (*)(void* handle);

constexpr int32_t MUSIC_SEEK_SET = 0;
constexpr int32_t MUSIC_SEEK_CUR = 1;
constexpr int32_t MUSIC_SEEK_END = 2;

// Stores all five when all are non-null; clears all five slots when any one is null.
void MusicSetFileCallbacks(MusicOpenProc open, MusicCloseProc close, MusicReadProc read,
                           MusicSeekProc seek, MusicTellProc tell);

// --- Loading -------------------------------------------------------------------------------------

// A loaded module; opaque to the host. The player owns it (MusicFreeSong releases it).
struct MusicSong;

// Supplies a sample's data in place of the file's bytes: (destination, byte count, bits per
// sample 8 or 16, instrument index from 0, sample index from 0). Its result is ignored.
using MusicSampleLoader = void (*)(void* destination, int32_t byteCount, int32_t bits,
                                   int32_t instrument, int32_t sample);

// Loads an XM module through the file callbacks; null when the file cannot be opened or is not a
// loadable XM module. sampleLoader may be null.
MusicSong* MusicLoadSong(const char* name, MusicSampleLoader sampleLoader);
// Stops the song (as MusicStopSong) and frees it; false for null.
bool MusicFreeSong(MusicSong* song);

// --- Output and position -------------------------------------------------------------------------

// Opens the wave-out device and starts the output thread; false when a file callback is missing,
// the device cannot be opened or memory runs out. Requires that no song is playing.
bool MusicInit(int32_t mixRate);
// Stops the output thread and closes the device. Requires that no song is playing.
void MusicClose();
// Starts (or restarts) the song from order 0, row 0, time 0; false for null.
bool MusicPlaySong(MusicSong* song);
// Takes the song off the playing list and returns its voices; false for null.
bool MusicStopSong(MusicSong* song);
// The playback position of the most recently mixed tick; each is a single atomic 32-bit value,
// read without a lock. All three return 0 for null.
int32_t MusicGetOrder(const MusicSong* song); // position in the order table
int32_t MusicGetRow(const MusicSong* song);   // row within the pattern
int32_t MusicGetTime(const MusicSong* song);  // milliseconds of sound mixed since the start

// --- Offline rendering ---------------------------------------------------------------------------
//
// The same block-filling step as the output thread, without a device or a thread: an offline
// render of a song is byte-identical to what the thread writes into the ring. Use either
// MusicInit/MusicClose or MusicOfflineOpen/MusicOfflineClose, never both at once.

// Opens the player for offline rendering at mixRate (no file callbacks needed); false on
// allocation failure or a mix rate outside 1000..384000.
bool MusicOfflineOpen(int32_t mixRate);
// Closes it again. Requires that no song is playing.
void MusicOfflineClose();
// Renders the next `frames` frames of every playing song into out (one 32-bit word per frame),
// filling whole ring blocks and handing them out in order. Returns the frames written (frames,
// or 0 when the player is not open offline).
int32_t MusicOfflineRender(uint32_t* out, int32_t frames);

// Called by the replay engine at the start of every row, before the row's first tick runs (so a
// pattern loop's rewrite of the row does not show). frame counts the frames of this song mixed
// before that tick. patternLoopReturn is set when the row follows an E6y that looped back.
struct MusicRowEvent {
    const MusicSong* song;
    int32_t order;
    int32_t row;
    uint64_t frame;
    bool patternLoopReturn;
};
using MusicRowObserver = void (*)(const MusicRowEvent& event, void* user);
// Installs (or, with null, removes) the observer. It runs on the mixing thread, inside the lock.
void MusicSetRowObserver(MusicRowObserver observer, void* user);

// Which frequency table a loaded song uses, and a few header facts, for tools.
struct MusicSongInfo {
    int32_t channelCount;
    int32_t songLength;
    int32_t restartPosition;
    int32_t patternSlots;
    int32_t instrumentCount;
    bool linearFrequencies;
    int32_t defaultSpeed;
    int32_t defaultBpm;
};
bool MusicGetSongInfo(const MusicSong* song, MusicSongInfo* info);

// --- Song facts, position control, muting, levels, pausing (our addition) ----------------------
//
// Every call below is safe from the host thread while the output thread mixes: each takes the
// mixing lock for a moment (the level query reads atomics and takes no lock). A change takes
// effect from the next block the output thread mixes, about 20 ms of sound later; with the
// 140 ms of sound already in the ring, a listener hears it up to that much later still.

// What the file says about a song, and how long it plays once through. Names keep the file's
// bytes up to the first zero, with trailing spaces removed.
struct MusicSongFacts {
    char title[21];
    char trackerName[21];
    int32_t channelCount;
    int32_t orderCount;      // entries of the order table that play (the song length)
    int32_t restartPosition; // the order the song goes back to at its end
    int32_t patternCount;    // patterns stored in the file
    int32_t instrumentCount;
    bool linearFrequencies; // false: the Amiga period table
    int32_t defaultSpeed;   // ticks per row
    int32_t defaultBpm;
    // Milliseconds until the song first returns to an order and row it already played (the
    // returns of pattern loops do not count), at most 30 minutes; -1 when not yet known (see
    // MusicGetSongFacts).
    int32_t onceThroughMs;
};
// Fills facts; false for null arguments. The once-through length is measured on the first call
// made while the song is not playing (a walk through its rows that mixes nothing, a few
// milliseconds for a long song; the row observer does not see it) and remembered; a song first
// asked about while it plays reports -1 until then.
bool MusicGetSongFacts(MusicSong* song, MusicSongFacts* facts);
// The name of instrument `instrument` (from 0) and the number of samples it holds; null and 0
// out of range.
const char* MusicGetInstrumentName(const MusicSong* song, int32_t instrument);
int32_t MusicGetSampleCount(const MusicSong* song, int32_t instrument);
// The name of sample `sample` (from 0) of instrument `instrument`; null out of range.
const char* MusicGetSampleName(const MusicSong* song, int32_t instrument, int32_t sample);

// Why the last MusicLoadSong on this thread returned null, as a short phrase ("not an XM
// module", "the file ends inside pattern 3", ...); empty after a load that succeeded.
const char* MusicGetLoadError();

// Moves a playing song to `row` of order position `order`: its next tick plays that row. Every
// sample that sounds stops at once and pattern loops are forgotten; speed, tempo, global volume
// and the channels' effect memories stay as they are. A row the pattern does not have plays as
// its row 0. False for null, a song that is not playing, or an order outside 0..songLength-1.
bool MusicSeek(MusicSong* song, int32_t order, int32_t row);

// Mutes or unmutes channel `channel` (from 0) of a song: a muted channel plays on (its effects,
// speed and jump commands all act), but its sound is left out of the mix. Mutes survive seeks
// and MusicPlaySong. False for null or a channel outside 0..channelCount-1.
bool MusicSetChannelMuted(MusicSong* song, int32_t channel, bool muted);
bool MusicIsChannelMuted(const MusicSong* song, int32_t channel);

// The loudness of each channel in the block mixed last, for level meters: 0 (silent, muted,
// paused or stopped) to 1 (full scale), the peak of the samples playing scaled by the channel's
// gain on its louder side. Writes min(count, channelCount) values into levels and returns that
// number (0 for null). Cheap: it reads values the mixer keeps up to date anyway.
int32_t MusicGetChannelLevels(const MusicSong* song, float* levels, int32_t count);

// Pauses or resumes a playing song: while paused it is neither ticked nor mixed (the output
// plays silence for it) and its position, voices and time stay as they are. MusicPlaySong and
// MusicStopSong clear the pause. False for null or a song that is not playing.
bool MusicSetPaused(MusicSong* song, bool paused);
bool MusicIsPaused(const MusicSong* song);

// --- Engine mode ---------------------------------------------------------------------------------
//
// MUSIC_MODE_CLASSIC is the engine the intro plays, the default. MUSIC_MODE_FAITHFUL plays any
// module the way other XM players sound: a replaced note fades out on a spare voice while the new
// one ramps in, one-point volume envelopes hold their level, arpeggio counts from the speed down,
// volumes and gains are kept as fractions and frequencies unrounded, vibrato with the Amiga table
// bends the same way as with the linear one, and tremolo plays. Row timing is the same in both.
constexpr int32_t MUSIC_MODE_CLASSIC = 0;
constexpr int32_t MUSIC_MODE_FAITHFUL = 1;

// Chooses the mode of every song started (MusicPlaySong) from now on; a song keeps the mode it
// started with. It stays across MusicInit/MusicClose. Any value other than MUSIC_MODE_FAITHFUL
// means classic.
void MusicSetEngineMode(int32_t mode);
int32_t MusicGetEngineMode();

// Scales everything the player mixes by gain (0 to 4; 1, the default, leaves the sound exactly
// as it is) from the next block on: a master volume for players. False for a gain outside 0..4.
bool MusicSetOutputGain(float gain);
