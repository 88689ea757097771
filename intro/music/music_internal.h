// The module player's inside: the song, channel and voice records, the player that owns voices
// and lock, and the interface between the engine (loader, replay engine, mixer, channel voices),
// the library's C interface (music_api.cpp), the intro's layer (music_intro.cpp) and its output
// thread (music_output.cpp). Tests include it to step the engine and read voice state.
//
// [SECTION] Lists          circular doubly linked lists, head points to itself when empty
// [SECTION] Song records   MusicSample, MusicInstrument, MusicPattern, MusicCell, MusicSong
// [SECTION] Voices         MixerVoice (mixer), ChannelVoice and EnvelopeState (channel voices)
// [SECTION] Output shell   geometry, MusicPlayerOpen/Close, MusicFillBlock, rendering
// [SECTION] Engine         the player (MusicPlayerState) and the replay, mixer and channel-voice
//                          operations, callable one by one
// [SECTION] The intro's player   the one player of music.h, for its layer, the output thread and
//                                the tests
#pragma once

#include "intro/music/music.h"
#include "intro/music/music_behaviour.h"
#include "intro/music/music_format_effect_state.h"
#include "intro/music/music_once_through.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// [SECTION] Lists ---------------------------------------------------------------------------------

struct MusicListLink {
    MusicListLink* next;
    MusicListLink* prev;
};

inline void MusicListInit(MusicListLink* head) {
    head->next = head->prev = head;
}
inline bool MusicListEmpty(const MusicListLink* head) {
    return head->next == head;
}
// Unlinks node (a no-op on a node that points to itself) and leaves it pointing to itself.
inline void MusicListRemove(MusicListLink* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
}
inline void MusicListAppend(MusicListLink* head, MusicListLink* node) {
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
}
inline void MusicListPrepend(MusicListLink* head, MusicListLink* node) {
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}
// The record whose first member is the link.
template <typename T> T* MusicListEntry(MusicListLink* link) {
    return reinterpret_cast<T*>(link);
}

// [SECTION] Song records --------------------------------------------------------------------------

// Loop types of MusicSample::loopType; 0 (the empty sample) also counts as no loop.
constexpr uint8_t MUSIC_LOOP_NONE = 1;
constexpr uint8_t MUSIC_LOOP_FORWARD = 2;
constexpr uint8_t MUSIC_LOOP_PINGPONG = 4;

struct MusicSample {
    int16_t* data;       // length values, the guard value at loopStart + loopLength, then padding;
                         // data[-1] exists too (a spare value before the first); null if length 0
    int16_t* allocation; // what data points into; owned
    uint32_t length;     // in samples
    uint32_t loopStart;  // in samples
    uint32_t loopLength; // in samples
    uint8_t volume;      // 0..64
    int8_t finetune;     // -128..127
    int32_t panning;     // 0..255
    uint8_t bits;        // 16 once loaded
    uint8_t loopType;    // MUSIC_LOOP_*
    int8_t relativeNote; // semitones
    char name[23];       // the file's 22 bytes, zero-terminated
    int8_t storedFinetune; // the file's finetune, which E5x overwrites in play
};

struct MusicEnvelopePoint {
    uint16_t tick;
    uint16_t value;
};

// A noteSamples entry of an IT instrument with more than sixteen samples: the note plays the
// sample its keyboard names (music_it_samples.cpp).
constexpr uint8_t MUSIC_KEYBOARD_SAMPLE = 16;

struct MusicInstrument {
    int32_t sampleCount;      // 0..16
    MusicSample* samples[16]; // entries at and beyond sampleCount point to the empty sample
    uint8_t noteSamples[96];
    MusicEnvelopePoint volumePoints[12];
    MusicEnvelopePoint panningPoints[12];
    uint8_t volumePointCount, panningPointCount;
    uint8_t volumeSustain, volumeLoopStart, volumeLoopEnd;
    uint8_t panningSustain, panningLoopStart, panningLoopEnd;
    uint8_t volumeType, panningType; // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t autoVibratoType, autoVibratoSweep, autoVibratoDepth, autoVibratoRate;
    uint16_t fadeout; // twice the file's value
    char name[23];    // the file's 22 bytes, zero-terminated
    // The file's type bytes before the loader switches off an envelope of fewer than two
    // points; the faithful mode keeps a one-point envelope as a constant level.
    uint8_t storedVolumeType, storedPanningType;
};

struct MusicCell {
    uint8_t note;       // 0 none, 1..96 a note (1 = C-0), 255 key off; 98..254 play as no note
    uint8_t instrument; // 0 none, else 1-based
    uint8_t volume;     // volume-column byte
    uint8_t effect;
    uint8_t parameter;
};

struct MusicPattern {
    int32_t rows;       // rows the pattern plays
    int32_t storedRows; // rows that have cells (rows past it play empty; 0 when cells is null)
    MusicCell* cells;   // storedRows x channelCount, row after row; owned
};

constexpr int32_t MUSIC_VOICE_COUNT = 256;

struct MusicChannel;
struct MusicPlayerState;

// A resonant two-pole low-pass filter on one voice's sample stream (IT's): each output is
// a0 * input + b0 * previous output + b1 * the output before it. Voices without one (every voice
// of an XM song) never run it.
struct MixerFilter {
    bool on;
    double a0, b0, b1;
    double y1, y2; // the last two outputs
};

// Where a song was at the start of one of its ticks, for the position a listener hears.
struct MusicTickPosition {
    uint64_t frame; // the song's frames mixed before the tick
    int32_t order, pattern, row, tick, speed, bpm, globalVolume, timeMs, pass;
};
constexpr int32_t MUSIC_TICK_HISTORY = 4096; // a power of two

struct MusicSong {
    MusicListLink playingLinks; // membership of the playing list; first member
    MusicListLink activeVoices; // the song's active MixerVoice list

    // Loaded from the file.
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t orderPatternCount;
    int32_t patternSlots;
    int16_t instrumentCount;
    int16_t flags; // bit 0: linear frequency table
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orders[256];
    MusicPattern* patterns;
    MusicInstrument* instruments;
    uint8_t initialGlobalVolume;
    MusicSampleLoader sampleLoader;
    void (*tickHandler)(MusicSong* song);

    // Replay state.
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t samplesPerTick;
    int32_t row;
    int32_t playedRow; // the row whose first tick ProcessRow ran; ProcessTick reads its cells
    int32_t orderPosition;
    int32_t nextRow, nextOrder;
    int32_t patternDelayTicks;
    int32_t globalVolume;
    uint8_t globalSlideMemory;
    bool rowJumpFlag;       // a Bxx was read in an earlier channel of this row
    bool patternLoopJumped; // an E6y looped back in this row
    bool patternLoopReturn; // the next row begins because of that loop
    MusicChannel* channels;
    MusicBehaviour behaviour; // the player's set when the song started

    // The player whose voices, lock and rate the song plays with; set when it is made.
    MusicPlayerState* player;

    // Output state.
    uint8_t playing;
    int32_t samplesLeftInTick;
    float time;           // seconds of sound mixed since the start, single precision
    uint64_t framesMixed; // frames mixed since the start, for row events
    std::atomic<int32_t> publishedOrder;
    std::atomic<int32_t> publishedRow;
    std::atomic<int32_t> publishedTimeMs;

    // Facts and host controls (music.h's song facts, seek, mute, levels and pause).
    char title[21];       // the file's 20 bytes, zero-terminated
    char trackerName[21]; // the file's 20 bytes, zero-terminated
    int32_t filePatternCount;
    int32_t onceThroughMs; // -1 until measured
    bool paused;
    int32_t mutedCount;
    bool muted[MUSIC_VOICE_COUNT];
    std::atomic<float> levels[MUSIC_VOICE_COUNT]; // of the block mixed last, 0..1

    // Passes and the end of play (a player with a loop count): the song stops where a row would
    // begin for the loopCount-th time over.
    MusicOnceThrough passTracker;
    int32_t pass;               // 0 on the first pass
    bool endRequested;          // set by the row that ends the last pass; the block filler stops it
    MusicTickPosition* history; // MUSIC_TICK_HISTORY entries, or null; owned
    uint64_t historyCount;      // ticks recorded since the start
    char* message;              // the file's free text, or null; owned
    // What a MOD, S3M or IT file says beyond the records (null for XM); owned. Its samples
    // hold the data that the instruments' sample records play.
    struct MusicFormatInfo* formatInfo;
    MusicKeptSong kept; // the S3M and IT commands beyond XM's (music_format_effects.cpp)
    // The pseudo-random sequence of IT's random volume and panning variations, seeded when the
    // song starts so that every play sounds the same.
    uint32_t randomState;
};

// [SECTION] Voices --------------------------------------------------------------------------------

struct MixerVoice {
    MusicListLink links; // free list or one song's active list; first member
    int32_t index;
    int32_t volume;    // 0..127
    int32_t frequency; // Hz, before clamping
    int32_t panning;   // 0..256
    uint32_t startOffset;
    const MusicSample* sample; // null: silent, skipped
    uint8_t gainLeft, gainRight;
    uint32_t position;
    uint32_t fraction;
    uint32_t stepInt, stepFrac;
    int32_t direction; // 1 forward, 2 backward
    uint8_t rampTargetLeft, rampTargetRight;
    uint8_t currentLeft, currentRight;
    float rampStepLeft, rampStepRight;
    uint32_t rampRemaining;
    double rampGainLeft, rampGainRight; // exact gains the current ramp has reached (1.0 = full)
    const MusicSong* ownerSong;     // the song whose active list holds it; null on the free list
    const MusicPlayerState* player; // the player whose voice it is; null for a loose record

    // The faithful mode's gains: fractions of full scale that ramp to a new target over the
    // ramp length, from wherever they are.
    bool fine;      // mixed with these gains (set for every voice of a faithful song)
    bool fadingOut; // a replaced note fading out on a spare voice; freed once silent
    double fineVolume, finePanning;         // 0..1 and 0..255
    double fineTargetLeft, fineTargetRight; // the gains they give
    double fineLeft, fineRight;             // the gains reached
    double fineAimLeft, fineAimRight;       // the target of the ramp under way
    double fineStepLeft, fineStepRight;     // per frame
    uint32_t fineRampRemaining;
    // IT's resonant filter (music_it_filter.cpp); off unless an IT channel sets it.
    MixerFilter filter;
};

constexpr int32_t MIXER_FORWARD = 1;
constexpr int32_t MIXER_BACKWARD = 2;

struct EnvelopeState {
    int32_t tick;
    int32_t nextPoint;
    int32_t value;  // 16.16
    int32_t output; // 0..64
    int32_t slope;  // 16.16 per tick
    int32_t fine;   // output in 16.16, between points too (the faithful mode's level)
    uint8_t done;
};

// Voice update flags, set by the replay engine and applied once per tick.
constexpr uint8_t UPDATE_FREQUENCY = 1;
constexpr uint8_t UPDATE_VOLUME = 2;
constexpr uint8_t UPDATE_PANNING = 4;
constexpr uint8_t START_SAMPLE = 8;
constexpr uint8_t STOP_SAMPLE = 32;

struct ChannelVoice {
    MusicListLink links; // membership of the owning channel's voices; first member
    MixerVoice* mixerVoice;
    int32_t voiceIndex;
    uint8_t flags;
    int32_t period;
    int32_t volume;  // 0..64
    int32_t panning; // 0..255
    int32_t volumeOffset;
    int32_t periodOffset;
    EnvelopeState volumeEnvelope, panningEnvelope;
    int32_t fadeoutVolume; // 65536 down to 0
    int32_t autoVibratoPhase;
    int32_t autoVibratoSweepCount;
    uint8_t released;
    uint8_t fading; // fading out without being released (an IT note fade)
    // A note an IT new note action left playing on a voice of its own (music_it_nna.cpp): the
    // instrument (1-based, 0 for a channel's own voice), channel and note it came from.
    uint8_t backgroundInstrument;
    uint8_t backgroundNote;
    int16_t backgroundChannel;
    // The channel's new note action for its playing note, set by S73..S76: 0 the instrument's,
    // else 1 + the action.
    uint8_t newNoteAction;
    int32_t pitchEnvelopeTick; // an IT instrument's pitch envelope's position
    // The filter the voice's note plays through (music_it_filter.cpp), handed to its mixer
    // voice with the tick's other changes.
    MixerFilter filter;
    // The percentage an IT instrument's random volume variation takes off this note's volume.
    int32_t volumeSwing;
    // The channel's cutoff and resonance as the note last played them, which a note moved to
    // the background keeps under its filter envelope.
    uint8_t filterCutoff;
    uint8_t filterResonance;
};

struct MusicChannel {
    MusicListLink voices; // empty, or this channel's one ChannelVoice
    uint8_t instrument;   // from 0
    uint8_t note;         // from 0
    uint8_t realNote;
    int32_t notePeriod;
    int32_t offsetMemory;
    uint8_t portaUpMemory, portaDownMemory;
    uint8_t extraFineUpMemory, extraFineDownMemory;
    uint8_t volumeSlideMemory;
    uint8_t fineVolumeMemory;
    uint8_t panningSlideMemory;
    uint8_t retrigType, retrigInterval;
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPosition; // -32..31
    uint8_t vibratoSpeed, vibratoDepth;
    uint8_t waveControl;
    uint8_t tremorCount, tremorOn, tremorOff;
    int8_t tremoloPosition; // -32..31, faithful mode only
    uint8_t tremoloSpeed, tremoloDepth;
    int32_t loopRow, loopCount;
    int16_t formatPanning; // the channel's own pan 0..255 when the song plays format pans
    uint8_t sharedMemory;  // S3M: the last parameter of the commands that share one memory
    bool memoryCellUsed;   // this row plays memoryCell, its cell with the memory filled in
    MusicCell memoryCell;
    // MOD: the channel's own finetune (E5x, or its sample's since its last instrument number)
    // and E3x's glissando switch.
    int8_t finetune;
    bool finetuneSet;
    bool glissando;
    int32_t wantedPeriod;   // MOD: the tone portamento's target until it is reached, 0 none
    uint32_t stackedOffset; // MOD: where a note starts in its sample (9xx adds to it twice)
    MusicKeptChannel kept;  // the S3M and IT commands beyond XM's (music_format_effects.cpp)
    // IT's filter and macros (music_it_filter.cpp): the channel's cutoff and resonance, 0..127,
    // kept across notes; the parametered macro Z00..Z7F runs (SFx); the filter envelope's
    // position of the last tick, for a note that carries it.
    uint8_t filterCutoff, filterResonance;
    uint8_t activeMacro;
    int32_t filterEnvelopeTick;
    uint8_t filterInstrument; // 1-based instrument of the channel's last note, 0 before any
};

// [SECTION] Output shell --------------------------------------------------------------------------

struct MusicOutputGeometry {
    int32_t mixRate;     // frames per second
    int32_t blockFrames; // frames per ring block (a multiple of 4)
    int32_t ringFrames;  // frames in the ring
    int32_t blockCount;  // ringFrames / blockFrames
    float secondsPerFrame;
};

// MusicInit's non-device steps on a player: voiceCount, mixRate, geometry, ramp, accumulation
// buffer, free list, the 256 + 256 voice records, the offline ring. False on allocation failure
// (or a mix rate outside 1000..384000); the player is then closed.
bool MusicPlayerOpen(MusicPlayerState& player, int32_t mixRate);
// MusicClose's non-device steps: stop every song, empty the free list, free the buffers and the
// voice arrays.
void MusicPlayerClose(MusicPlayerState& player);
// The output thread's step "to fill W": takes the mixing lock itself; zeroes accumulation block
// `block`; ticks every playing song and mixes it; ConvertBlock into ring block `block` (ring is
// the start of the ringFrames-frame ring); voicesMixed = 0; releases the lock.
void MusicFillBlock(MusicPlayerState& player, int32_t block, uint32_t* ring);
// The same with the lock held; returns the frames of the block in which some song still played
// (blockFrames, or where the last song ended by itself, or 0 when none played).
int32_t MusicFillBlockLocked(MusicPlayerState& player, int32_t block, uint32_t* ring);
// Renders the next frames (16-bit words or, with floats, pairs of floats at full scale 1.0)
// through the player's own ring, block by block, taking the lock for each block. Returns the
// frames written: fewer than asked once no song is left playing and stopAtEnd is set.
int32_t MusicPlayerRender(MusicPlayerState& player, void* words, float* floats, int32_t frames,
                          bool stopAtEnd);

// [SECTION] Engine --------------------------------------------------------------------------------

// A player: the voices, lists, geometry and lock that its songs share. Any number may live in a
// process; songs point at theirs.
struct MusicPlayerState {
    MusicPlayerState() {
        MusicListInit(&freeList);
        MusicListInit(&playingList);
    }
    MusicPlayerState(const MusicPlayerState&) = delete;
    MusicPlayerState& operator=(const MusicPlayerState&) = delete;

    bool open = false;
    int32_t voiceCount = 0;
    MusicOutputGeometry geometry{};
    int32_t rampFrames = 0;
    float rampFactor = 0.0f;
    int32_t voicesMixed = 0;
    float* accumulation = nullptr; // ringFrames stereo float frames (+256 bytes), 16-byte aligned
    void* accumulationAllocation = nullptr;
    MixerVoice* mixerVoices = nullptr;     // 256
    ChannelVoice* channelVoices = nullptr; // 256
    MusicListLink freeList;
    MusicListLink playingList;
    MusicRowObserver rowObserver = nullptr;
    void* rowObserverUser = nullptr;
    float* mutedOutput = nullptr; // blockFrames stereo floats: muted channels are mixed here
    bool measuring = false;       // a walk through a song's rows is running: songs get no voices
    MusicBehaviour behaviour = MusicBehaviourPreset(MUSIC_PRESET_CLASSIC); // for songs started
    bool formatPresets = true; // songs of other formats than XM start with their format's set
    float outputGain = 1.0f;
    void* host = nullptr;   // what the player belongs to (the library's handle), if anything
    int32_t loopCount = -1; // passes a song plays before it stops by itself; -1 for ever
    // The voice a channel without one of its own runs on (music_replay.cpp).
    ChannelVoice scratchVoice{};
    // The ring that renders are pulled through: ringFrames words.
    uint32_t* ring = nullptr;
    int32_t nextBlock = 0;
    int32_t blockUsed = 0;  // frames of the last filled block already handed out
    int32_t lastBlock = -1; // -1 before the first fill
    int32_t blockLive = 0;  // frames of the last filled block in which a song played
    std::mutex mixing;
};

// The shared empty sample and empty instrument.
extern MusicSample g_musicEmptySample;
extern const MusicInstrument g_musicEmptyInstrument;

// Replay engine.
void SongTick(MusicSong* song);
void ProcessRow(MusicSong* song);
void ProcessTick(MusicSong* song);
void SetSongBpm(MusicSong* song, int32_t bpm);
// The vibrato waveform 0 table (32 steps of the tracker sine) used by Vibrato.
int32_t VibratoSineValue(int32_t position);
// The size (0..255) of a vibrato or tremolo waveform at a position from -32 to 31: 0 sine,
// 1 ramp down, 2 and 3 square; the sign comes from the position's half.
int32_t WaveformValue(int32_t waveform, int32_t position);

// Mixer.
void MixerSetFrequency(MixerVoice* voice, int32_t frequency);
void MixerSetVolume(MixerVoice* voice, int32_t volume);
void MixerSetPanning(MixerVoice* voice, int32_t panning);
int32_t MixerStartVoice(MusicPlayerState& player, int32_t index, const MusicSample* sample);
// The faithful mode's setters: the exact frequency in Hz, a volume of 0..1 and a panning of
// 0..255 (0 left, 255 right), each kept as a fraction.
void MixerSetFrequencyExact(MixerVoice* voice, double frequency);
void MixerSetFineVolume(MixerVoice* voice, double volume);
void MixerSetFinePanning(MixerVoice* voice, double panning);
// Moves what the voice plays onto a spare voice of the song, which fades it out, and leaves the
// voice silent, so the next note on it ramps in. Without a spare voice the old sound just
// stops.
void MixerFadeToSpare(MixerVoice* voice, MusicSong* song);
void MixerStopVoice(MusicPlayerState& player, int32_t index);
// Adds every voice of `voices` (a song's active list) into n stereo float frames.
void MixVoices(MusicPlayerState& player, float* output, MusicListLink* voices, int32_t n);
// The widest frame loop MixVoices may use where the processor has it: 1 (frame by frame), 4
// (AVX2) or 8 (AVX-512, the default). All give the same bits; tests compare them.
void MusicMixerSetWidestLoop(int32_t frames);
int32_t MusicMixerGetWidestLoop();
// The widest frame loop this processor runs: 1, 4 or 8.
int32_t MusicMixerWidestLoopAvailable();
// n frames of floats into 16-bit stereo words, rounding ties to even, saturating; silence when
// the player mixed no voice since the last block.
void ConvertBlock(const MusicPlayerState& player, uint32_t* destination, const float* source,
                  int32_t n);

// Channel voices.
ChannelVoice* AllocChannelVoice(MusicSong* song, MusicChannel* channel, int32_t c);
void ResetVoiceForInstrument(ChannelVoice* voice, MusicChannel* channel, const MusicSample* sample);
void StepEnvelope(ChannelVoice* voice, EnvelopeState* envelope, const MusicEnvelopePoint* points,
                  int32_t pointCount, uint8_t type, int32_t sustain, int32_t loopStart,
                  int32_t loopEnd, uint8_t flag);
void SetEnvelopePosition(ChannelVoice* voice, const MusicInstrument* instrument, int32_t position);
int32_t NotePeriod(bool linear, int32_t note, int32_t finetune);
int32_t AmigaPeriod(int32_t note, int32_t finetune);
// Instrument auto-vibrato waveform value, -64..64, for type 0..3 at phase 0..255.
int32_t AutoVibratoValue(int32_t type, int32_t phase);
// sign -1 subtracts the swing from periodOffset instead of adding it (the faithful mode with the
// linear table, where periodOffset raises the pitch).
void AutoVibrato(ChannelVoice* voice, const MusicInstrument* instrument, int32_t sign = 1);
void ApplyVoiceChanges(MusicChannel* channel, const MusicSample* sample, MusicSong* song);

// Host controls (music_control.cpp). With the mixing lock held: resets a song's run-time state
// to order 0, row 0, time 0 and gives it fresh channels (false on allocation failure); and
// publishes the levels of its channels after a block.
bool MusicResetSongLocked(MusicSong* song);
// As MusicResetSongLocked, and also what a song's earlier play leaves behind (the global volume
// slide's memory, the samples' finetunes, the free voices' ramps and order, the scratch voice
// while no other song plays), so that it sounds exactly as its first play.
bool MusicResetSongFreshLocked(MusicSong* song);
// The set a song starts with: its player's, or its format's own (music_format_presets.cpp).
MusicBehaviour MusicSongBehaviour(const MusicSong* song);
// Puts the song on its player's playing list from order 0 with the player's behaviour set.
bool MusicStartSongLocked(MusicSong* song, bool fresh);
void MusicStopSongLocked(MusicSong* song);
// The once-through walk (music_control.cpp): milliseconds at the player's rate.
int32_t MusicMeasureOnceThroughLocked(MusicSong* song);
// Every sample's finetune as the file has it (E5x overwrites them in play).
void MusicRestoreFinetunesLocked(MusicSong* song);
// The same walk by a stand-in that shares the song's records, so that it may run while the song
// plays; -1 when memory runs out.
int32_t MusicMeasureWithWalkerLocked(MusicSong* song);
// MusicSeek's work with the lock held; false for a song that is not playing or an order out of
// range.
bool MusicSeekLocked(MusicSong* song, int32_t order, int32_t row);
// Moves a playing song to the row that plays at timeMs of its first pass (the last row that
// begins at or before it, found by a walk of a stand-in song through its rows), with the speed,
// tempo and global volume it has there.
enum class MusicTimeSeek { Done, NotPlaying, NoRow, OutOfMemory };
MusicTimeSeek MusicSeekTimeLocked(MusicSong* song, int32_t timeMs);
// Called by the replay engine at the start of every row: counts passes, ends the song after its
// player's loop count, then tells the row observer.
void MusicRowBegins(MusicSong* song, const MusicRowEvent& event);
void MusicPublishLevelsLocked(MusicSong* song);
// Mixes n frames of a song's voices into output, the voices of muted channels elsewhere.
void MusicMixSongVoices(MusicSong* song, float* output, int32_t n);
// The voice a channel without one of its own runs on; a walk through a song's rows saves and
// restores it, so that the walk leaves no trace in later playback.
ChannelVoice& MusicScratchVoice(MusicPlayerState& player);

// Frees a song's loaded records (instruments with their samples, patterns, history, message,
// format facts) and the song itself.
void MusicFreeSongRecords(MusicSong* song);

// Loading (music_loader.cpp): parses a module held in memory into a song of `player`. On failure
// returns null with a code (ORVO_ERROR_*) and a short message in *error.
struct MusicLoadError {
    int32_t code;
    char message[160];
};
MusicSong* MusicLoadSongMemory(MusicPlayerState* player, const uint8_t* data, size_t size,
                               MusicSampleLoader sampleLoader, MusicLoadError* error);
// The MOD, S3M and IT loaders behind it (loaders/format_song.cpp): null when the bytes are none
// of those formats, with *error untouched; otherwise the song, or null with the error set.
MusicSong* MusicLoadFormatSong(MusicPlayerState* player, const uint8_t* data, size_t size,
                               MusicLoadError* error, bool* recognised);
void MusicFreeFormatInfo(MusicFormatInfo* info);
// "MOD", "S3M", "IT" or "XM".
const char* MusicSongFormatName(const MusicSong* song);
// Stops the song and frees it (MusicFreeSong's work).
void MusicDeleteSong(MusicSong* song);

// [SECTION] The intro's player
// ---------------------------------------------------------------------- music.h's calls run on one
// player of the process (music_intro.cpp, not part of the library); the output thread and the tests
// reach it through these.

MusicPlayerState& MusicState();
// All five file callbacks are registered.
bool MusicFileCallbacksSet();
bool MusicPlayerIsOpen();
const MusicOutputGeometry& MusicGetOutputGeometry();
void MusicFillBlock(int32_t block, uint32_t* ring);
void MusicLockMixing();
void MusicUnlockMixing();
// Whether the intro's player is open for offline rendering (MusicOfflineOpen).
bool MusicOfflineIsOpen();
