// Loaders for the module formats beside XM: ProTracker-style MOD, Scream Tracker 3 S3M and
// Impulse Tracker IT. Each parses a whole file held in memory into the engine's song records
// (MusicSong, MusicInstrument, MusicSample, MusicPattern, MusicCell) and keeps what the format
// says beyond them in a format-neutral MusicFormatInfo that a replay mode of the format reads.
//
// Cells use the engine's XM effect numbers where the effect is the same; a command that has no
// XM twin is kept as stored under MUSIC_EFFECT_FORMAT_BASE + its letter (A = 1 ... Z = 26).
// Notes use XM numbering (1 = C-0, 49 = the note that plays a sample at its own middle rate).
//
// Bad input never crashes: every read is bounds-checked, every count is bounded by the bytes
// the file has, and a file that cannot be loaded gives a status and a message naming what was
// found ("an S3M header whose pattern 7 points past the end of the file").
#pragma once

#include "intro/music/music_internal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ModuleFormat : uint8_t { Unknown, Xm, Mod, S3m, It };

// The format the bytes hold, judged by content alone (signatures, then the 15-sample MOD's
// plausibility checks); Unknown when none fits.
ModuleFormat DetectModuleFormat(const uint8_t* data, size_t size);
const char* ModuleFormatName(ModuleFormat format); // "MOD", "S3M", "IT", "XM", ""

// The same values as the player interface's result codes.
enum class ModuleLoadStatus : int32_t {
    Ok = 0,
    Memory = 3,    // an allocation failed
    Format = 5,    // not a module of the format asked for
    Truncated = 6, // the file ends inside data the module needs
    Corrupt = 7,   // the header or data contradicts itself
};

// Cell notes past the XM range that the formats have.
constexpr uint8_t MUSIC_NOTE_KEY_OFF = 255; // XM key off; IT note off; S3M has none
constexpr uint8_t MUSIC_NOTE_CUT = 254;     // S3M "^^", IT note cut
constexpr uint8_t MUSIC_NOTE_FADE = 253;    // IT note fade
// An S3M or IT command kept as stored: MUSIC_EFFECT_FORMAT_BASE + letter (A = 1).
constexpr uint8_t MUSIC_EFFECT_FORMAT_BASE = 0x40;
constexpr uint8_t FormatEffect(char letter) {
    return static_cast<uint8_t>(MUSIC_EFFECT_FORMAT_BASE + (letter - 'A' + 1));
}

enum class SampleLoopKind : uint8_t { None, Forward, PingPong };

// A sample as its format stores it. `sample` is what the engine plays: its data points into
// `values` (allocation stays null: the record owns the data); a stereo sample plays its two
// channels mixed to one there and keeps them apart in `left` and `right`.
struct MusicFormatSample {
    MusicSample sample{};
    std::vector<int16_t> values; // the spare value, length values, the guard, padding
    std::vector<int16_t> left, right;
    uint32_t middleRate = 8363;  // Hz at the note that plays it unshifted (C-4 in XM numbering)
    uint8_t globalVolume = 64;   // 0..64 (IT)
    int16_t defaultPanning = -1; // 0..64 when the sample sets the channel's panning, else -1
    bool stereo = false;
    bool sixteenBit = false; // as stored
    bool compressed = false; // IT 2.14 / 2.15 compressed data
    bool adlib = false;      // an S3M AdLib instrument: loaded, counted, silent
    bool hasData = false;
    SampleLoopKind loop = SampleLoopKind::None;
    uint32_t loopStart = 0, loopEnd = 0; // in samples, end exclusive
    SampleLoopKind sustainLoop = SampleLoopKind::None;
    uint32_t sustainStart = 0, sustainEnd = 0;
    uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0; // IT
    uint8_t adlibBytes[12] = {}; // an AdLib instrument's operator settings
};

struct MusicFormatEnvelopePoint {
    uint16_t tick;
    int8_t value; // volume 0..64; panning and pitch -32..32
};

struct MusicFormatEnvelope {
    bool enabled = false, loop = false, sustain = false, carry = false;
    bool filter = false; // the pitch envelope drives the filter cutoff instead
    uint8_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    std::vector<MusicFormatEnvelopePoint> points;
};

enum class NewNoteAction : uint8_t { Cut, Continue, NoteOff, NoteFade };
enum class DuplicateCheck : uint8_t { Off, Note, Sample, Instrument };
enum class DuplicateAction : uint8_t { Cut, NoteOff, NoteFade };

// An IT instrument's facts (MOD and S3M have none: their instruments are samples).
struct MusicFormatInstrument {
    bool oldFormat = false; // the instrument format of files made before IT 2.00
    NewNoteAction newNoteAction = NewNoteAction::Cut;
    DuplicateCheck duplicateCheck = DuplicateCheck::Off;
    DuplicateAction duplicateAction = DuplicateAction::Cut;
    uint32_t fadeout = 0;          // subtracted per tick from a fade level of 65536
    uint8_t globalVolume = 128;    // 0..128
    int16_t defaultPanning = -1;   // 0..64, -1 when not set
    uint8_t randomVolume = 0;      // percent
    uint8_t randomPanning = 0;     // 0..64
    int8_t pitchPanSeparation = 0; // -32..32
    uint8_t pitchPanCentre = 60;   // IT note 0..119
    int16_t filterCutoff = -1;     // 0..127 when set
    int16_t filterResonance = -1;  // 0..127 when set
    struct KeyboardEntry {
        uint8_t note;   // IT note 0..119 that plays
        uint8_t sample; // 1-based, 0 none
    } keyboard[120] = {};
    MusicFormatEnvelope volume, panning, pitch;
};

struct MusicFormatInfo {
    ModuleFormat format = ModuleFormat::Unknown;
    std::string variant; // "M.K.", "8CHN", "15 samples", "SCRM", "IMPM"
    std::string tracker; // "ProTracker", "Scream Tracker 3.20", "Impulse Tracker 2.14"
    std::string message; // IT's song message, lines ended by '\n'
    uint16_t createdWith = 0, compatibleWith = 0; // S3M / IT version words

    // Channels, as many as the song's channelCount.
    std::vector<int16_t> channelPanning; // 0..256 (128 centre), or -1 for surround
    std::vector<uint8_t> channelVolume;  // 0..64
    std::vector<bool> channelMuted;

    uint8_t globalVolume = 64; // S3M 0..64, IT 0..128 as stored
    uint8_t mixingVolume = 48; // S3M master volume, IT mixing volume
    uint8_t panSeparation = 128;
    bool stereo = true;

    // S3M
    bool fastVolumeSlides = false; // volume slides on every tick (flag, or files of ST 3.00)
    bool amigaLimits = false;
    bool st2Vibrato = false, st2Tempo = false, zeroVolumeOptimise = false;
    int32_t adlibInstruments = 0; // loaded, silent

    // IT
    bool instrumentMode = false;
    bool linearSlides = false;
    bool oldEffects = false;
    bool compatibleGxx = false;
    // The volume-column bytes that XM's column cannot hold beside a busy effect column (pitch
    // slides, exact pans, exact portamento speeds), per pattern: 1 + the byte for each cell
    // (rows x channels, row after row), 0 for the rest; empty for a pattern without any.
    std::vector<std::vector<uint8_t>> keptVolumeColumn;
    // The file's own macros, from its embedded MIDI configuration: SF0..SFF's parametered ones
    // and Z80..ZFF's fixed ones, as written; both empty when it has none (the default macros).
    std::vector<std::string> parameteredMacros; // 16
    std::vector<std::string> fixedMacros;       // 128

    int32_t notesOutOfRange = 0;       // notes outside XM's 96 that the cells leave out
    std::vector<std::string> warnings; // e.g. sample data the file lacks

    std::vector<MusicFormatSample> samples;
    std::vector<MusicFormatInstrument> instruments; // IT instrument mode only
};

// What a loader gives: the song records and the format's facts, or a status and message. The
// song's samples play data that `info` owns, so the two live and die together.
struct LoadedModule {
    LoadedModule() = default;
    LoadedModule(LoadedModule&& other) noexcept;
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    ~LoadedModule();

    ModuleLoadStatus status = ModuleLoadStatus::Format;
    std::string message;
    MusicSong* song = nullptr;
    std::unique_ptr<MusicFormatInfo> info;

    bool ok() const { return status == ModuleLoadStatus::Ok; }
};

LoadedModule LoadModModule(const uint8_t* data, size_t size);
LoadedModule LoadS3mModule(const uint8_t* data, size_t size);
LoadedModule LoadItModule(const uint8_t* data, size_t size);
// Picks the loader by content; an XM or unknown file gets status Format and says what it is.
LoadedModule LoadModuleByContent(const uint8_t* data, size_t size);

// Frees a song's records as the engine's own loader allocates them (instruments with their
// sample records, patterns with their cells, the song).
void FreeFormatSongRecords(MusicSong* song);
