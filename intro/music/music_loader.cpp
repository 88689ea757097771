// The XM module loader and MusicFreeSong. Modules are parsed from memory; every failure leaves a
// code and a short message with the caller.
//
// Bad input (any file, truncated, hostile or with huge counts) is either loaded within bounds or
// refused with null: every header read must come back whole (a file whose headers are cut is
// refused), every allocation is bounded by data actually read or by a fixed limit, and every
// count, loop point and envelope index is clamped into what was allocated. Sample data that a
// truncated file lacks is left out (the sample ends where the data ends), so it plays as silence.
#include "intro/music/include/orvo-music/orvo_music.h"
#include "intro/music/music_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

MusicSample g_musicEmptySample{};
const MusicInstrument g_musicEmptyInstrument{};

namespace {

constexpr char kMagic[] = "Extended Module: ";
constexpr int32_t kMaxInstruments = 128;       // cell instrument numbers above 128 become 0
constexpr int32_t kInstrumentHeaderSize = 263; // FastTracker 2's full instrument header
constexpr int32_t kSampleHeaderSize = 40;
constexpr int32_t kPatternHeaderSize = 9;
constexpr uint32_t kMaxSampleBytes = 1u << 30; // keeps positions far below 2^31
constexpr uint32_t kReadChunk = 1u << 20;

// Copies a fixed-size text field, stopping at its first zero and dropping trailing spaces.
template <size_t N> void CopyName(char (&to)[N], const uint8_t* from, size_t size) {
    size_t n = 0;
    while (n < size && n + 1 < N && from[n] != 0) {
        to[n] = static_cast<char>(from[n]);
        ++n;
    }
    while (n > 0 && to[n - 1] == ' ') {
        --n;
    }
    to[n] = 0;
}

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the module's bytes at a position of its own, which may lie past the end (reads there
// come back empty); every seek is an absolute one within 0..INT32_MAX. Keeps the reason a load
// fails.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, MusicLoadError& error)
        : data_(data), size_(size), error_(error) {}

    // Reads exactly size bytes; false when fewer came back.
    bool ReadExact(void* buffer, int64_t size) {
        if (size < 0 || size > INT32_MAX) {
            return false;
        }
        int32_t got = ReadSome(buffer, static_cast<int32_t>(size));
        return got == size;
    }
    // Reads up to size bytes, returning the count.
    int32_t ReadSome(void* buffer, int32_t size) {
        if (size <= 0 || position_ >= static_cast<int64_t>(size_)) {
            return 0;
        }
        const int64_t left = static_cast<int64_t>(size_) - position_;
        const int32_t got = static_cast<int32_t>(std::min<int64_t>(size, left));
        std::memcpy(buffer, data_ + position_, static_cast<size_t>(got));
        position_ += got;
        return got;
    }
    bool SeekTo(int64_t position) {
        if (position < 0 || position > INT32_MAX) {
            return false;
        }
        position_ = position;
        return true;
    }
    int64_t Position() const { return position_; }
    // The bytes left from the position on.
    int64_t Available() const {
        return position_ < static_cast<int64_t>(size_) ? static_cast<int64_t>(size_) - position_
                                                       : 0;
    }

    // Records why the load fails; returns false for the caller to return.
    template <typename... Args> bool Fail(int32_t code, const char* format, Args... args) {
        error_.code = code;
        std::snprintf(error_.message, sizeof error_.message, format, args...);
        return false;
    }
    bool Fail(int32_t code, const char* reason) {
        error_.code = code;
        std::snprintf(error_.message, sizeof error_.message, "%s", reason);
        return false;
    }

private:
    const uint8_t* data_;
    size_t size_;
    MusicLoadError& error_;
    int64_t position_ = 0;
};

// Envelope sanity: at most 12 points, values 0..64, ticks starting at 0 and never decreasing,
// sustain and loop points inside the point count (so the stepper never indexes past the table
// and its output stays in 0..64).
void SanitizeEnvelope(MusicEnvelopePoint* points, uint8_t& count, uint8_t& type, uint8_t sustain,
                      uint8_t& loopStart, uint8_t& loopEnd) {
    if (count > 12) {
        count = 12;
    }
    if (count < 2) {
        type = 0;
    }
    for (int k = 0; k < 12; ++k) {
        if (points[k].value > 64) {
            points[k].value = 64;
        }
    }
    points[0].tick = 0;
    for (int k = 1; k < count; ++k) {
        if (points[k].tick < points[k - 1].tick) {
            points[k].tick = points[k - 1].tick;
        }
    }
    if (loopStart >= count || loopEnd >= count) {
        type &= static_cast<uint8_t>(~4);
        loopStart = loopEnd = 0;
    }
    (void)sustain; // a sustain point at or past the count is never reached: harmless
}

void DecodeEnvelopePoints(const uint8_t* p, MusicEnvelopePoint* points) {
    for (int k = 0; k < 12; ++k) {
        points[k].tick = U16(p + 4 * k);
        points[k].value = U16(p + 4 * k + 2);
    }
}

// Decodes the packed cells of one pattern from its S bytes. Cells that the data does not reach
// stay empty; only the rows that the data reaches are stored.
bool DecodePattern(MusicPattern& pattern, const std::vector<uint8_t>& packed, int32_t channels) {
    const int64_t total = static_cast<int64_t>(channels) * pattern.rows;
    if (total == 0 || packed.empty()) {
        return true;
    }
    // Every cell takes at least one byte, so the data covers at most packed.size() cells.
    int64_t coverable = std::min<int64_t>(total, static_cast<int64_t>(packed.size()));
    int32_t storedRows = static_cast<int32_t>((coverable + channels - 1) / channels);
    pattern.cells = new (std::nothrow) MusicCell[static_cast<size_t>(storedRows) * channels]{};
    if (!pattern.cells) {
        return false;
    }
    pattern.storedRows = storedRows;
    const int64_t storedCells = static_cast<int64_t>(storedRows) * channels;
    size_t at = 0;
    const size_t size = packed.size();
    auto next = [&]() -> uint8_t { return at < size ? packed[at++] : 0; };
    for (int64_t k = 0; k < storedCells && at < size; ++k) {
        MusicCell& cell = pattern.cells[k];
        uint8_t b = next();
        if (b & 0x80) {
            if (b & 0x01)
                cell.note = next();
            if (b & 0x02)
                cell.instrument = next();
            if (b & 0x04)
                cell.volume = next();
            if (b & 0x08)
                cell.effect = next();
            if (b & 0x10)
                cell.parameter = next();
        } else {
            cell.note = b;
            cell.instrument = next();
            cell.volume = next();
            cell.effect = next();
            cell.parameter = next();
        }
        if (cell.note == 97) {
            cell.note = 255;
        }
        if (cell.instrument > 128) {
            cell.instrument = 0;
        }
    }
    return true;
}

// Keeps a loaded sample's loop inside its (possibly shortened) length.
void SanitizeLoop(MusicSample& s) {
    if (s.loopType == MUSIC_LOOP_FORWARD || s.loopType == MUSIC_LOOP_PINGPONG) {
        if (s.loopStart >= s.length) {
            s.loopType = MUSIC_LOOP_NONE;
        } else if (static_cast<uint64_t>(s.loopStart) + s.loopLength > s.length) {
            s.loopLength = s.length - s.loopStart;
        }
        if (s.loopLength == 0) {
            s.loopType = MUSIC_LOOP_NONE;
        }
    }
    if (s.loopType != MUSIC_LOOP_FORWARD && s.loopType != MUSIC_LOOP_PINGPONG) {
        s.loopType = MUSIC_LOOP_NONE;
        s.loopStart = 0;
        s.loopLength = s.length;
    }
}

// Reads up to byteCount bytes of sample data in chunks, so that nothing is allocated for data
// the file does not have.
std::vector<uint8_t> ReadSampleBytes(Reader& reader, uint32_t byteCount) {
    std::vector<uint8_t> bytes;
    uint32_t done = 0;
    while (done < byteCount) {
        // No more than the module still holds: nothing is allocated for data it lacks.
        const uint32_t want = static_cast<uint32_t>(
            std::min<int64_t>(std::min(byteCount - done, kReadChunk), reader.Available()));
        if (want == 0) {
            break;
        }
        bytes.resize(done + want);
        int32_t got = reader.ReadSome(bytes.data() + done, static_cast<int32_t>(want));
        done += static_cast<uint32_t>(got);
        if (static_cast<uint32_t>(got) < want) {
            break;
        }
    }
    bytes.resize(done);
    return bytes;
}

// Gives the sample its data array: one spare value before the first, length values, the guard
// value and padding (length x 2 + 16 bytes, plus the spare value).
bool AllocateSampleData(MusicSample& s) {
    if (s.length == 0) {
        return true;
    }
    s.allocation = new (std::nothrow) int16_t[static_cast<size_t>(s.length) + 9]{};
    if (!s.allocation) {
        return false;
    }
    s.data = s.allocation + 1;
    return true;
}

// The value after the loop end (or after a loopless sample's last value) that interpolation
// reads, and the spare value before the first.
void PlaceGuards(MusicSample& s) {
    if (!s.data) {
        return;
    }
    uint32_t end = s.loopStart + s.loopLength;
    s.data[end] = s.loopType == MUSIC_LOOP_PINGPONG ? s.data[end - 1] : s.data[s.loopStart];
    s.data[-1] = s.data[0];
}

struct SampleHeader {
    uint32_t byteLength; // as stored, in bytes
    bool sixteenBit;
};

bool LoadInstruments(MusicSong* song, Reader& reader) {
    const int32_t count = song->instrumentCount;
    song->instruments = new (std::nothrow) MusicInstrument[count > 0 ? count : 1]{};
    if (!song->instruments) {
        return reader.Fail(ORVO_ERROR_MEMORY, "out of memory");
    }
    for (int32_t i = 0; i < count; ++i) {
        MusicInstrument& ins = song->instruments[i];
        for (auto& s : ins.samples) {
            s = &g_musicEmptySample;
        }
        const int64_t start = reader.Position();
        uint8_t header[kInstrumentHeaderSize] = {};
        if (!reader.ReadExact(header, 4)) {
            return reader.Fail(ORVO_ERROR_TRUNCATED, "the file ends before instrument %d", i + 1);
        }
        int64_t size = U32(header);
        // FastTracker 2 reads its full header when the stored size is below the size field.
        if (size < 4) {
            size = kInstrumentHeaderSize;
        }
        int64_t readable = std::min<int64_t>(size, kInstrumentHeaderSize) - 4;
        if (!reader.ReadExact(header + 4, readable)) {
            return reader.Fail(ORVO_ERROR_TRUNCATED, "the file ends inside instrument %d's header",
                               i + 1);
        }
        CopyName(ins.name, header + 4, 22);
        const int32_t sampleCount = U16(header + 27);
        if (sampleCount > 16) {
            return reader.Fail(ORVO_ERROR_CORRUPT, "instrument %d has %d samples, more than 16",
                               i + 1, sampleCount);
        }
        ins.sampleCount = sampleCount;
        if (sampleCount == 0) {
            if (!reader.SeekTo(start + size)) {
                return reader.Fail(ORVO_ERROR_CORRUPT,
                                   "instrument %d's header size is out of range", i + 1);
            }
            continue;
        }
        int64_t sampleHeaderSize = U32(header + 29);
        if (sampleHeaderSize < kSampleHeaderSize) {
            sampleHeaderSize = kSampleHeaderSize; // too small to hold the fields: the usual 40
        }
        std::memcpy(ins.noteSamples, header + 33, 96);
        DecodeEnvelopePoints(header + 129, ins.volumePoints);
        DecodeEnvelopePoints(header + 177, ins.panningPoints);
        const uint8_t* c = header + 225;
        ins.volumePointCount = c[0];
        ins.panningPointCount = c[1];
        ins.volumeSustain = c[2];
        ins.volumeLoopStart = c[3];
        ins.volumeLoopEnd = c[4];
        ins.panningSustain = c[5];
        ins.panningLoopStart = c[6];
        ins.panningLoopEnd = c[7];
        ins.volumeType = c[8];
        ins.panningType = c[9];
        ins.autoVibratoType = c[10];
        ins.autoVibratoSweep = c[11];
        ins.autoVibratoDepth = c[12];
        ins.autoVibratoRate = c[13];
        ins.fadeout = static_cast<uint16_t>(U16(c + 14) * 2);
        ins.storedVolumeType = ins.volumeType;
        ins.storedPanningType = ins.panningType;
        SanitizeEnvelope(ins.volumePoints, ins.volumePointCount, ins.volumeType, ins.volumeSustain,
                         ins.volumeLoopStart, ins.volumeLoopEnd);
        SanitizeEnvelope(ins.panningPoints, ins.panningPointCount, ins.panningType,
                         ins.panningSustain, ins.panningLoopStart, ins.panningLoopEnd);
        if (!reader.SeekTo(start + size)) {
            return reader.Fail(ORVO_ERROR_CORRUPT, "instrument %d's header size is out of range",
                               i + 1);
        }

        SampleHeader stored[16];
        for (int32_t j = 0; j < sampleCount; ++j) {
            const int64_t sampleStart = reader.Position();
            uint8_t h[kSampleHeaderSize];
            if (!reader.ReadExact(h, kSampleHeaderSize)) {
                return reader.Fail(ORVO_ERROR_TRUNCATED,
                                   "the file ends inside sample %d of instrument %d", j + 1, i + 1);
            }
            auto* s = new (std::nothrow) MusicSample{};
            if (!s) {
                return reader.Fail(ORVO_ERROR_MEMORY, "out of memory");
            }
            CopyName(s->name, h + 18, 22);
            ins.samples[j] = s;
            uint32_t length = U32(h);
            uint32_t loopStart = U32(h + 4);
            uint32_t loopLength = U32(h + 8);
            s->volume = h[12] > 64 ? 64 : h[12];
            s->finetune = static_cast<int8_t>(h[13]);
            s->storedFinetune = s->finetune;
            const uint8_t type = h[14];
            s->loopType = MUSIC_LOOP_NONE;
            if (type & 1)
                s->loopType = MUSIC_LOOP_FORWARD;
            if (type & 2)
                s->loopType = MUSIC_LOOP_PINGPONG;
            const bool sixteen = (type & 0x10) != 0;
            stored[j] = {length, sixteen};
            if (s->loopType == MUSIC_LOOP_NONE) {
                loopStart = 0;
                loopLength = length;
            }
            if (sixteen) {
                length /= 2;
                loopStart /= 2;
                loopLength /= 2;
            }
            if (loopLength == 0) {
                loopStart = 0;
                loopLength = length;
                s->loopType = MUSIC_LOOP_NONE;
            }
            s->length = length;
            s->loopStart = loopStart;
            s->loopLength = loopLength;
            s->panning = h[15];
            s->relativeNote = static_cast<int8_t>(h[16]);
            s->bits = sixteen ? 16 : 8;
            if (!reader.SeekTo(sampleStart + sampleHeaderSize)) {
                return reader.Fail(ORVO_ERROR_CORRUPT,
                                   "instrument %d's sample header size is out of range", i + 1);
            }
        }

        // The samples' data, in header order. A short read shortens the sample.
        for (int32_t j = 0; j < sampleCount; ++j) {
            MusicSample& s = *ins.samples[j];
            const bool sixteen = stored[j].sixteenBit;
            const int64_t dataStart = reader.Position();
            uint32_t byteCount = sixteen ? s.length * 2 : s.length;
            if (byteCount > kMaxSampleBytes) {
                byteCount = kMaxSampleBytes;
            }
            std::vector<uint8_t> bytes;
            if (byteCount != 0) {
                if (song->sampleLoader) {
                    bytes.assign(byteCount + 16, 0);
                    song->sampleLoader(bytes.data(), static_cast<int32_t>(byteCount),
                                       sixteen ? 16 : 8, i, j);
                    bytes.resize(byteCount);
                } else {
                    bytes = ReadSampleBytes(reader, byteCount);
                }
            }
            s.length = static_cast<uint32_t>(sixteen ? bytes.size() / 2 : bytes.size());
            SanitizeLoop(s);
            if (!AllocateSampleData(s)) {
                return reader.Fail(ORVO_ERROR_MEMORY, "out of memory");
            }
            if (sixteen) {
                for (uint32_t k = 0; k < s.length; ++k) {
                    s.data[k] = static_cast<int16_t>(U16(&bytes[2 * k]));
                }
            } else {
                for (uint32_t k = 0; k < s.length; ++k) {
                    s.data[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[k] << 8));
                }
            }
            s.bits = 16;
            if (!song->sampleLoader) {
                uint16_t value = 0;
                for (uint32_t k = 0; k < s.length; ++k) {
                    value = static_cast<uint16_t>(value + static_cast<uint16_t>(s.data[k]));
                    s.data[k] = static_cast<int16_t>(value);
                }
            }
            PlaceGuards(s);
            // The next sample's data follows the stored byte length (odd 16-bit lengths too).
            if (!reader.SeekTo(dataStart + stored[j].byteLength) && j + 1 < sampleCount) {
                return reader.Fail(ORVO_ERROR_CORRUPT, "sample %d of instrument %d is too long",
                                   j + 1, i + 1);
            }
        }
    }
    return true;
}

bool LoadSong(MusicSong* song, Reader& reader) {
    uint8_t head[60];
    if (!reader.SeekTo(0) || !reader.ReadExact(head, 17) || std::memcmp(head, kMagic, 17) != 0) {
        return reader.Fail(ORVO_ERROR_FORMAT,
                           "not an XM module (it does not begin with \"Extended Module: \")");
    }
    if (!reader.ReadExact(head + 17, 43)) {
        return reader.Fail(ORVO_ERROR_TRUNCATED, "the file ends inside its header");
    }
    CopyName(song->title, head + 17, 20);
    CopyName(song->trackerName, head + 38, 20);
    song->tickHandler = SongTick;
    song->initialGlobalVolume = 64;

    uint8_t header[276];
    if (!reader.SeekTo(60) || !reader.ReadExact(header, sizeof header)) {
        return reader.Fail(ORVO_ERROR_TRUNCATED, "the file ends inside its header");
    }
    const uint32_t headerSize = U32(header);
    uint32_t songLength = U16(header + 4);
    uint32_t restart = U16(header + 6);
    const uint32_t channels = U16(header + 8);
    const uint32_t patternCount = U16(header + 10);
    uint32_t instruments = U16(header + 12);
    if (channels > static_cast<uint32_t>(MUSIC_VOICE_COUNT)) {
        // Each channel plays on its own one of the 256 mixer voices.
        return reader.Fail(ORVO_ERROR_CORRUPT, "it has %u channels, more than %d", channels,
                           MUSIC_VOICE_COUNT);
    }
    if (songLength > 256) {
        songLength = 256;
    }
    if (restart >= songLength) {
        restart = 0;
    }
    if (instruments > static_cast<uint32_t>(kMaxInstruments)) {
        instruments = kMaxInstruments; // no cell can name the others
    }
    song->songLength = static_cast<int16_t>(songLength);
    song->restartPosition = static_cast<int16_t>(restart);
    song->channelCount = static_cast<int16_t>(channels);
    song->instrumentCount = static_cast<int16_t>(instruments);
    song->flags = static_cast<int16_t>(U16(header + 14));
    song->defaultSpeed = static_cast<int16_t>(U16(header + 16));
    song->defaultBpm = static_cast<int16_t>(U16(header + 18));
    std::memcpy(song->orders, header + 20, 256);
    song->filePatternCount = static_cast<int32_t>(patternCount);
    if (!reader.SeekTo(60 + static_cast<int64_t>(headerSize))) {
        return reader.Fail(ORVO_ERROR_CORRUPT, "its header size is out of range");
    }

    int32_t orderPatterns = 0;
    for (uint32_t k = 0; k < songLength; ++k) {
        if (song->orders[k] >= orderPatterns) {
            orderPatterns = song->orders[k] + 1;
        }
    }
    song->orderPatternCount = orderPatterns;
    song->patternSlots = std::max<int32_t>(orderPatterns, static_cast<int32_t>(patternCount));
    song->patterns =
        new (std::nothrow) MusicPattern[song->patternSlots > 0 ? song->patternSlots : 1]{};
    if (!song->patterns) {
        return reader.Fail(ORVO_ERROR_MEMORY, "out of memory");
    }

    std::vector<uint8_t> packed;
    for (uint32_t p = 0; p < patternCount; ++p) {
        const int64_t start = reader.Position();
        uint8_t h[kPatternHeaderSize];
        if (!reader.ReadExact(h, kPatternHeaderSize)) {
            return reader.Fail(ORVO_ERROR_TRUNCATED, "the file ends inside pattern %u's header", p);
        }
        int64_t length = U32(h);
        if (length < kPatternHeaderSize) {
            length = kPatternHeaderSize; // too small to hold its own fields
        }
        MusicPattern& pattern = song->patterns[p];
        pattern.rows = U16(h + 5);
        const uint32_t packedSize = U16(h + 7);
        if (!reader.SeekTo(start + length)) {
            return reader.Fail(ORVO_ERROR_CORRUPT, "pattern %u's header size is out of range", p);
        }
        if (packedSize != 0) {
            packed.resize(packedSize);
            int32_t got = reader.ReadSome(packed.data(), static_cast<int32_t>(packedSize));
            packed.resize(static_cast<size_t>(got));
            if (!DecodePattern(pattern, packed, static_cast<int32_t>(channels))) {
                return reader.Fail(ORVO_ERROR_MEMORY, "out of memory");
            }
            if (!reader.SeekTo(start + length + packedSize)) {
                return reader.Fail(ORVO_ERROR_CORRUPT, "pattern %u's size is out of range", p);
            }
        }
    }
    for (int32_t p = static_cast<int32_t>(patternCount); p < orderPatterns; ++p) {
        song->patterns[p].rows = 64;
    }
    return LoadInstruments(song, reader);
}

} // namespace

void MusicFreeSongRecords(MusicSong* song) {
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            MusicInstrument& ins = song->instruments[i];
            for (int32_t j = 0; j < ins.sampleCount && j < 16; ++j) {
                MusicSample* s = ins.samples[j];
                if (s && s != &g_musicEmptySample) {
                    delete[] s->allocation;
                    delete s;
                }
            }
        }
        delete[] song->instruments;
    }
    if (song->patterns) {
        for (int32_t p = 0; p < song->patternSlots; ++p) {
            delete[] song->patterns[p].cells;
        }
        delete[] song->patterns;
    }
    delete[] song->history;
    delete[] song->message;
    MusicFreeFormatInfo(song->formatInfo);
    delete song;
}

MusicSong* MusicLoadSongMemory(MusicPlayerState* player, const uint8_t* data, size_t size,
                               MusicSampleLoader sampleLoader, MusicLoadError* error) {
    MusicLoadError ignored{};
    MusicLoadError& e = error ? *error : ignored;
    e = MusicLoadError{};
    bool recognised = false;
    MusicSong* other = MusicLoadFormatSong(player, data, size, &e, &recognised);
    if (recognised) {
        return other;
    }
    auto* song = new (std::nothrow) MusicSong{};
    if (!song) {
        e.code = ORVO_ERROR_MEMORY;
        std::snprintf(e.message, sizeof e.message, "out of memory");
        return nullptr;
    }
    song->player = player;
    song->onceThroughMs = -1;
    MusicListInit(&song->playingLinks);
    MusicListInit(&song->activeVoices);
    song->sampleLoader = sampleLoader;
    Reader reader(data, data ? size : 0, e);
    if (!LoadSong(song, reader)) {
        if (e.code == ORVO_OK) {
            reader.Fail(ORVO_ERROR_FORMAT, "it is not a loadable XM module");
        }
        MusicFreeSongRecords(song);
        return nullptr;
    }
    return song;
}

void MusicDeleteSong(MusicSong* song) {
    {
        std::lock_guard<std::mutex> lock(song->player->mixing);
        MusicStopSongLocked(song);
    }
    MusicFreeSongRecords(song);
}

bool MusicFreeSong(MusicSong* song) {
    if (!song) {
        return false;
    }
    MusicDeleteSong(song);
    return true;
}

bool MusicGetSongInfo(const MusicSong* song, MusicSongInfo* info) {
    if (!song || !info) {
        return false;
    }
    info->channelCount = song->channelCount;
    info->songLength = song->songLength;
    info->restartPosition = song->restartPosition;
    info->patternSlots = song->patternSlots;
    info->instrumentCount = song->instrumentCount;
    info->linearFrequencies = (song->flags & 1) != 0;
    info->defaultSpeed = song->defaultSpeed;
    info->defaultBpm = song->defaultBpm;
    return true;
}
