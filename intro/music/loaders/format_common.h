// What the MOD, S3M and IT loaders share: bounds-checked reads of the file in memory, the failure
// record, building the engine's song records and the commands S3M and IT have in common.
#pragma once

#include "intro/music/loaders/module_formats.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

// The file in memory. Every read outside it yields zeros; callers check `Has` where a short
// file is an error rather than padding.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    uint8_t U8(uint64_t at) const { return at < size_ ? data_[at] : 0; }
    uint16_t U16(uint64_t at) const { return static_cast<uint16_t>(U8(at) | (U8(at + 1) << 8)); }
    uint32_t U32(uint64_t at) const {
        return static_cast<uint32_t>(U16(at)) | (static_cast<uint32_t>(U16(at + 2)) << 16);
    }
    uint16_t U16BigEndian(uint64_t at) const {
        return static_cast<uint16_t>((U8(at) << 8) | U8(at + 1));
    }
    bool Matches(uint64_t at, const char* text, size_t count) const;
    // A fixed-size text field: up to its first zero, control characters as spaces, trailing
    // spaces dropped.
    std::string Text(uint64_t at, size_t count) const;

private:
    const uint8_t* data_;
    size_t size_;
};

// Records the status and message of a failing load; returns false for the caller to return.
bool Fail(LoadedModule& module, ModuleLoadStatus status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// What a format's loader hands back: the module marked loaded, or emptied of whatever the
// failed load had made (its message kept).
LoadedModule Finish(LoadedModule&& module, bool loaded);

// Copies text into a fixed field of the song records, zero-terminated.
template <size_t N> void CopyField(char (&to)[N], const std::string& from) {
    size_t n = 0;
    for (; n < from.size() && n + 1 < N; ++n) {
        to[n] = from[n];
    }
    to[n] = 0;
}

// A new song with the engine's defaults (tick handler, global volume 64, once-through unknown);
// null when memory runs out.
MusicSong* NewSong();
// Allocates `count` patterns (at least one) of 64 rows without cells.
bool AllocatePatterns(MusicSong* song, int32_t count);
// Gives a pattern of `rows` rows cells for its first storedRows rows (the rows after them play
// empty, so that a short file cannot make the loader allocate much).
bool AllocatePatternCells(MusicPattern& pattern, int32_t rows, int32_t storedRows,
                          int32_t channels);
// Sets songLength, orderPatternCount and patternSlots from the orders kept.
void SetOrders(MusicSong* song, const uint8_t* orders, int32_t count, int32_t storedPatterns);

// The XM note and finetune that play a sample stored at `rate` Hz for its middle note.
void SetMiddleRate(MusicFormatSample& s, uint32_t rate);
// Gives s.values length + guards, pointing s.sample.data at it; false on allocation failure.
bool AllocateValues(MusicFormatSample& s, uint32_t length);
// Sets the engine's loop from the format's (the sustain loop where there is one, as notes
// are held far more often than released), clamps it into the data and places the guards.
void FinishSample(MusicFormatSample& s);
// One instrument per sample (MOD, S3M, IT in sample mode): instrument k plays sample k on
// every note. The records point at info.samples, which must no longer grow.
bool MakeSampleInstruments(MusicSong* song, MusicFormatInfo& info, const std::string* names);

// The sample values in `info` as int16 from 8-bit or 16-bit, signed or unsigned, little-endian
// PCM at `at`, taking what the file has; returns the values that came from the file.
uint32_t ReadPcm(const Bytes& file, uint64_t at, uint32_t count, bool sixteenBit, bool isSigned,
                 int16_t* out);

// An S3M or IT cell's command in the engine's numbering (see module_formats.h).
struct ConvertedEffect {
    uint8_t effect;
    uint8_t parameter;
};
enum class CommandDialect { S3m, It };
ConvertedEffect ConvertCommand(uint8_t letter, uint8_t parameter, CommandDialect dialect);

// MOD recognition (mod_loader.cpp): the channel count a signature at 1080 names (0 for none),
// and whether a file without one passes for the old 15-sample form.
int32_t ModSignatureChannels(const Bytes& file);
bool LooksLikeFifteenSampleMod(const Bytes& file);

} // namespace formats
