// The S3M loader: Scream Tracker 3 modules ("SCRM" at 44) with 8-bit and 16-bit, signed and
// unsigned, mono and stereo samples; AdLib instruments are read and counted but stay silent.
//
// Offsets in the file are "parapointers" in units of 16 bytes. Order entries 254 (a marker the
// player skips) are dropped and the list ends at the first 255; jumps are renumbered to match.
#include "intro/music/loaders/format_common.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace formats {
namespace {

// Turns an S3M file in memory into the engine's song records plus the format's own facts. LoadS3m
// checks the header and its tables first, then sets up channels and orders, unpacks the patterns,
// renumbers their jumps and finally reads the samples, from which the instruments are made. The
// order matters: cells are checked against the instrument count while patterns load, and jumps can
// be renumbered only once the cells exist. Damage to the header or its pointers ends the load with
// a status, while a pattern or sample that is cut short gives a warning and keeps what was read.
constexpr uint32_t kHeaderSize = 0x60;
constexpr uint32_t kInstrumentSize = 0x50;
constexpr uint32_t kMaxSampleLength = 1u << 24;

// The top four bits pick the tracker, the next four are the major version and the low byte is the
// minor one, printed in hexadecimal because its digits are stored that way: 0x1320 gives "Scream
// Tracker 3.20".
std::string TrackerName(uint16_t version) {
    char text[64];
    const unsigned major = (version >> 8) & 0x0F, minor = version & 0xFF;
    switch (version >> 12) {
    case 1:
        std::snprintf(text, sizeof text, "Scream Tracker %u.%02x", major, minor);
        break;
    case 2:
        std::snprintf(text, sizeof text, "Imago Orpheus %u.%02x", major, minor);
        break;
    case 3:
        std::snprintf(text, sizeof text, "Impulse Tracker %u.%02x", major, minor);
        break;
    case 4:
        std::snprintf(text, sizeof text, "Schism Tracker");
        break;
    case 5:
        std::snprintf(text, sizeof text, "OpenMPT");
        break;
    default:
        std::snprintf(text, sizeof text, "unknown tracker %04X", version);
        break;
    }
    return text;
}

// Keeps the order entries that name patterns: drops 254, stops at 255. orderMap[k] is the kept
// position that stored position k lands on.
int32_t KeepOrders(const Bytes& file, uint32_t at, uint32_t count, uint8_t* kept,
                   uint8_t* orderMap) {
    int32_t n = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        orderMap[k] = 0;
    }
    uint32_t k = 0;
    for (; k < count && k < 256; ++k) {
        const uint8_t o = file.U8(at + k);
        // Recorded before the entry is kept or dropped, so a dropped marker maps to the next kept
        // pattern. Stored orders 5, 254, 7, 255 keep 5 and 7, and positions 0 to 3 map to 0, 1, 1
        // and 2.
        orderMap[k] = static_cast<uint8_t>(std::min(n, 255));
        if (o == 255) {
            break;
        }
        if (o != 254 && n < 256) {
            kept[n++] = o;
        }
    }
    // A jump parameter can be any byte, so the positions from the end of the list up to 255 need
    // an entry too; they map to one past the last kept order, capped at 255.
    for (; k < 256; ++k) {
        orderMap[k] = static_cast<uint8_t>(std::min(n, 255));
    }
    return n;
}

// Rewrites position jumps (effect 0x0B) from stored to kept order positions. It must run exactly
// once, after all patterns are loaded, since a second pass would map parameters that are already
// mapped.
void RenumberJumps(MusicSong* song, const uint8_t* orderMap) {
    for (int32_t p = 0; p < song->patternSlots; ++p) {
        MusicPattern& pattern = song->patterns[p];
        const int64_t cells = int64_t(pattern.storedRows) * song->channelCount;
        for (int64_t k = 0; k < cells; ++k) {
            if (pattern.cells[k].effect == 0x0B) {
                pattern.cells[k].parameter = orderMap[pattern.cells[k].parameter];
            }
        }
    }
}

// Unpacks one pattern of 64 rows. A zero byte ends a row; any other byte names a channel in its
// low five bits and says with its top three which fields follow. Each pass consumes at least one
// byte, so the loop ends at row 64 or at the end of the file. Running out of bytes still counts as
// success: the rows read so far stay.
bool LoadPattern(LoadedModule& module, const Bytes& file, MusicSong* song, MusicFormatInfo& info,
                 int32_t index, uint64_t at) {
    MusicPattern& pattern = song->patterns[index];
    if (!AllocatePatternCells(pattern, 64, 64, song->channelCount)) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    uint64_t p = at + 2; // after the packed length, which players ignore
    for (int32_t row = 0; row < 64;) {
        if (p >= file.Size()) {
            info.warnings.push_back("pattern " + std::to_string(index) + " ends at row " +
                                    std::to_string(row) + " with the file");
            break;
        }
        const uint8_t what = file.U8(p++);
        if (what == 0) {
            ++row;
            continue;
        }
        const int32_t channel = what & 31;
        // Entries for channels past the song's count are decoded into a throwaway cell, because
        // their bytes must still be consumed to keep the stream in step.
        MusicCell scratch{};
        MusicCell& cell = channel < song->channelCount
                              ? pattern.cells[size_t(row) * song->channelCount + channel]
                              : scratch;
        if (what & 0x20) {
            const uint8_t note = file.U8(p), instrument = file.U8(p + 1);
            p += 2;
            if (note == 254) {
                cell.note = MUSIC_NOTE_CUT;
            } else if (note != 255) {
                // The octave is in the high four bits and the semitone in the low four. 0x40 gives
                // 4 * 12 + 0 + 1 = 49, and 0x7B gives 96, the highest note that fits; 0x80 would
                // be 97 and is only counted.
                const int32_t octave = note >> 4, semitone = note & 15;
                const int32_t xm = octave * 12 + semitone + 1;
                if (semitone < 12 && xm <= 96) {
                    cell.note = static_cast<uint8_t>(xm);
                } else {
                    ++info.notesOutOfRange;
                }
            }
            // The caller sets instrumentCount before any pattern is loaded; a number above it
            // becomes 0, no instrument, so a cell cannot name a record that will not exist.
            cell.instrument = instrument <= song->instrumentCount ? instrument : 0;
        }
        if (what & 0x40) {
            const uint8_t volume = file.U8(p++);
            if (volume != 255) {
                // The volume column holds a set volume as 0x10 to 0x50, so volume 32 is stored as
                // 0x30 and volume 0 as 0x10, which stays distinct from an empty column.
                cell.volume = static_cast<uint8_t>(0x10 + std::min<uint8_t>(volume, 64));
            }
        }
        if (what & 0x80) {
            const ConvertedEffect e =
                ConvertCommand(file.U8(p), file.U8(p + 1), CommandDialect::S3m);
            p += 2;
            cell.effect = e.effect;
            cell.parameter = e.parameter;
        }
    }
    return true;
}

// Reads one instrument header and, for type 1, its sample data. The caller has checked that the
// whole header lies in the file. Every path that returns true goes through FinishSample, also for
// silent entries; false is returned only when memory runs out.
bool LoadSample(LoadedModule& module, const Bytes& file, MusicFormatInfo& info, int32_t index,
                uint64_t at, bool signedData, std::string& name) {
    MusicFormatSample& s = info.samples[size_t(index)];
    const uint8_t type = file.U8(at);
    name = file.Text(at + 0x30, 28);
    CopyField(s.sample.name, name);
    s.sample.panning = 128;
    s.sample.volume = std::min<uint8_t>(file.U8(at + 0x1C), 64);
    SetMiddleRate(s, file.U32(at + 0x20));
    if (type >= 2) {
        s.adlib = true;
        ++info.adlibInstruments;
        for (int k = 0; k < 12; ++k) {
            s.adlibBytes[k] = file.U8(at + 0x10 + uint32_t(k));
        }
        FinishSample(s);
        return true;
    }
    if (type != 1) {
        FinishSample(s);
        return true;
    }
    // The data's parapointer has 24 bits, with the high byte stored apart, ahead of the low word.
    // High byte 0x01 and low word 0x0234 give 0x010234 * 16 = 0x102340.
    const uint64_t dataAt = ((uint64_t(file.U8(at + 0x0D)) << 16) | file.U16(at + 0x0E)) * 16;
    uint32_t length = file.U32(at + 0x10);
    const uint8_t pack = file.U8(at + 0x1E), flags = file.U8(at + 0x1F);
    s.stereo = (flags & 2) != 0;
    s.sixteenBit = (flags & 4) != 0;
    if (length > kMaxSampleLength) {
        info.warnings.push_back("sample " + std::to_string(index + 1) + " is cut to 2^24 values");
        length = kMaxSampleLength;
    }
    if (pack != 0) {
        info.warnings.push_back("sample " + std::to_string(index + 1) +
                                " is packed in a form no player reads; it stays silent");
        length = 0;
    }
    if (flags & 1) {
        s.loop = SampleLoopKind::Forward;
        s.loopStart = file.U32(at + 0x14);
        s.loopEnd = file.U32(at + 0x18);
    }
    const uint64_t unit = s.sixteenBit ? 2 : 1;
    // The length counts values per channel, not bytes. The 64-bit type keeps the products and the
    // range check below from wrapping.
    const uint64_t channelBytes = uint64_t(length) * unit;
    const uint64_t wanted = channelBytes * (s.stereo ? 2 : 1);
    if (length > 0 && !file.Has(dataAt, wanted)) {
        info.warnings.push_back("sample " + std::to_string(index + 1) +
                                " has less data than its length says");
        // Keep what the file has of each channel.
        const uint64_t have = dataAt < file.Size() ? file.Size() - dataAt : 0;
        length = static_cast<uint32_t>(have / unit / (s.stereo ? 2 : 1));
    }
    // Set only now because packing or missing data may have brought the length down to 0.
    s.hasData = length > 0;
    if (!AllocateValues(s, length)) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    if (length == 0) {
        FinishSample(s);
        return true;
    }
    if (!s.stereo) {
        ReadPcm(file, dataAt, length, s.sixteenBit, signedData, s.sample.data);
    } else {
        try {
            s.left.assign(length, 0);
            s.right.assign(length, 0);
        } catch (const std::bad_alloc&) {
            return Fail(module, ModuleLoadStatus::Memory, "out of memory");
        }
        ReadPcm(file, dataAt, length, s.sixteenBit, signedData, s.left.data());
        // The channels are stored one after the other, not interleaved: with 1000 values of 16
        // bits, the right one starts 2000 bytes after the left.
        ReadPcm(file, dataAt + channelBytes, length, s.sixteenBit, signedData, s.right.data());
        for (uint32_t k = 0; k < length; ++k) {
            // The sum is formed as an int, so it cannot overflow 16 bits before it is halved:
            // 30000 and 20000 give 25000.
            s.sample.data[k] = static_cast<int16_t>((s.left[k] + s.right[k]) / 2);
        }
    }
    FinishSample(s);
    return true;
}

bool LoadS3m(LoadedModule& module, const Bytes& file) {
    if (!file.Matches(44, "SCRM", 4)) {
        return Fail(module, ModuleLoadStatus::Format, "not an S3M module (no \"SCRM\" at 44)");
    }
    if (!file.Has(0, kHeaderSize)) {
        return Fail(module, ModuleLoadStatus::Truncated,
                    "an S3M header of %zu bytes, shorter than the 96 it needs", file.Size());
    }
    const uint32_t orderCount = file.U16(0x20);
    uint32_t instrumentCount = file.U16(0x22);
    uint32_t patternCount = file.U16(0x24);
    const uint16_t flags = file.U16(0x26), version = file.U16(0x28), sampleFormat = file.U16(0x2A);
    const uint8_t defaultPan = file.U8(0x35);
    // The three tables follow the orders without gaps. With 4 orders, 2 instruments and 3 patterns
    // they start at 100, 104 and 110. These offsets need the counts as stored, so they are worked
    // out before the counts are limited below.
    const uint64_t instrumentPointers = kHeaderSize + orderCount;
    const uint64_t patternPointers = instrumentPointers + 2ull * instrumentCount;
    const uint64_t panTable = patternPointers + 2ull * patternCount;
    // The panning table's 32 bytes exist only when the header byte is 252, so only then are they
    // required.
    if (!file.Has(0, panTable + (defaultPan == 252 ? 32 : 0))) {
        return Fail(module, ModuleLoadStatus::Truncated,
                    "an S3M header whose order and pointer tables (%u orders, %u instruments, "
                    "%u patterns) run past the end of the file",
                    orderCount, instrumentCount, patternCount);
    }
    if (sampleFormat != 1 && sampleFormat != 2) {
        return Fail(module, ModuleLoadStatus::Corrupt,
                    "an S3M header whose sample format is %u (1 signed or 2 unsigned)",
                    sampleFormat);
    }
    auto info = std::make_unique<MusicFormatInfo>();
    info->format = ModuleFormat::S3m;
    info->variant = "SCRM";
    info->tracker = TrackerName(version);
    info->createdWith = version;
    info->compatibleWith = sampleFormat;
    info->st2Vibrato = flags & 0x01;
    info->st2Tempo = flags & 0x02;
    info->zeroVolumeOptimise = flags & 0x08;
    info->amigaLimits = flags & 0x10;
    info->fastVolumeSlides = (flags & 0x40) || version == 0x1300;
    info->globalVolume = std::min<uint8_t>(file.U8(0x30), 64);
    // One byte holds both settings: 0xB0 means a mixing volume of 48 with the stereo bit set.
    info->mixingVolume = file.U8(0x33) & 0x7F;
    info->stereo = (file.U8(0x33) & 0x80) != 0;
    if (instrumentCount > 255) {
        info->warnings.push_back("only the first 255 of " + std::to_string(instrumentCount) +
                                 " instruments can be named by a cell");
        instrumentCount = 255;
    }
    if (patternCount > 256) {
        info->warnings.push_back("patterns past 255 cannot be named by an order");
        patternCount = 256;
    }

    // Channels: the highest one in use sets the count; bit 7 mutes, 255 is unused.
    int32_t channels = 0;
    // An unused channel below the highest used one keeps its place, so that channel numbers in the
    // patterns still match: settings 0, 255, 8 give three channels.
    for (int32_t c = 0; c < 32; ++c) {
        if (file.U8(0x40 + uint32_t(c)) != 255) {
            channels = c + 1;
        }
    }
    channels = std::max(channels, 1);
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t setting = file.U8(0x40 + uint32_t(c));
        int32_t pan = 128;
        if (info->stereo && (setting & 0x7F) < 16) {
            // Settings 0 to 7 are left channels and 8 to 15 right ones, placed at 3 and 12 of 15
            // steps, which is 51 and 204 on the scale of 256.
            pan = (setting & 0x7F) < 8 ? 3 * 256 / 15 : 12 * 256 / 15;
        }
        // Bit 0x20 marks a table entry as set; its low four bits then replace the default, from 0
        // for hard left to 15, which gives 256.
        if (defaultPan == 252 && (file.U8(panTable + uint32_t(c)) & 0x20)) {
            pan = (file.U8(panTable + uint32_t(c)) & 15) * 256 / 15;
        }
        info->channelPanning.push_back(static_cast<int16_t>(pan));
        info->channelVolume.push_back(64);
        info->channelMuted.push_back(setting != 255 && (setting & 0x80) != 0);
    }

    MusicSong* song = NewSong();
    if (!song) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    // The module takes the song at once, so the early returns below need no cleanup of their own.
    module.song = song;
    CopyField(song->title, file.Text(0, 28));
    CopyField(song->trackerName, info->tracker);
    song->channelCount = static_cast<int16_t>(channels);
    song->flags = 0; // Amiga periods
    const uint8_t speed = file.U8(0x31), tempo = file.U8(0x32);
    // Speeds 0 and 255 count as not set and become 6; likewise a tempo of 32 or less becomes 125.
    song->defaultSpeed = static_cast<int16_t>(speed == 0 || speed == 255 ? 6 : speed);
    song->defaultBpm = static_cast<int16_t>(tempo < 33 ? 125 : tempo);
    song->initialGlobalVolume = info->globalVolume;
    uint8_t orders[256] = {}, orderMap[256];
    const int32_t kept = KeepOrders(file, kHeaderSize, orderCount, orders, orderMap);
    SetOrders(song, orders, kept, static_cast<int32_t>(patternCount));
    if (!AllocatePatterns(song, song->patternSlots)) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    song->instrumentCount = static_cast<int16_t>(instrumentCount); // bounds cell instruments

    for (uint32_t p = 0; p < patternCount; ++p) {
        const uint64_t at = uint64_t(file.U16(patternPointers + 2 * p)) * 16;
        if (at == 0) {
            continue; // an empty 64-row pattern
        }
        // Only the packed length must fit here. A pointer outside the file fails the load, whereas
        // a pattern that starts inside and runs out is kept with a warning.
        if (!file.Has(at, 2)) {
            return Fail(module, ModuleLoadStatus::Truncated,
                        "an S3M header whose pattern %u points past the end of the file", p);
        }
        if (!LoadPattern(module, file, song, *info, static_cast<int32_t>(p), at)) {
            return false;
        }
    }
    RenumberJumps(song, orderMap);

    // Sized once before the loop, so that the sample records stay in place while they are filled.
    info->samples.resize(instrumentCount);
    std::vector<std::string> names(instrumentCount);
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        const uint64_t at = uint64_t(file.U16(instrumentPointers + 2 * i)) * 16;
        if (at == 0) {
            FinishSample(info->samples[i]);
            continue;
        }
        if (!file.Has(at, kInstrumentSize)) {
            return Fail(module, ModuleLoadStatus::Truncated,
                        "an S3M header whose instrument %u points past the end of the file", i + 1);
        }
        if (!LoadSample(module, file, *info, static_cast<int32_t>(i), at, sampleFormat == 1,
                        names[i])) {
            return false;
        }
    }
    // Until here the count only served as a limit for the cells, with no instruments behind it; it
    // starts from zero again before they are made.
    song->instrumentCount = 0;
    if (!MakeSampleInstruments(song, *info, names.data())) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    // Moving the pointer leaves the sample records where they are, so the data the song's samples
    // point to stays valid.
    module.info = std::move(info);
    return true;
}

} // namespace
} // namespace formats

// LoadS3m fills the module in place and tells by its result whether it got through; Finish turns
// both into what the caller receives.
LoadedModule LoadS3mModule(const uint8_t* data, size_t size) {
    LoadedModule module;
    const bool loaded = formats::LoadS3m(module, formats::Bytes(data, size));
    return formats::Finish(std::move(module), loaded);
}
