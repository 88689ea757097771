// The MOD loader: ProTracker's 31-sample form with its signature at 1080 ("M.K.", "M!K!",
// "FLT4", "4CHN", the multi-channel "6CHN", "8CHN", "xxCH", "xxCN", "CD81", "OKTA", "FLT8") and
// the old 15-sample form, which has no signature and is recognised by plausibility checks.
//
// Periods become XM notes: ProTracker's C-1 (period 856) is XM's C-3, so a sample plays at the
// rate it does on the Amiga's PAL clock; finetune (-8..7) is XM finetune x 16.
#include "intro/music/loaders/format_common.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <cmath>

namespace formats {
namespace {

constexpr uint32_t kOldHeader = 600;  // 20 + 15 x 30 + 2 + 128
constexpr uint32_t kNewHeader = 1084; // 20 + 31 x 30 + 2 + 128 + 4
// The two constants pair one period with one note; NoteOfPeriod counts every other note in
// semitones from this pair, so they must change together.
constexpr int32_t kPeriodC0 = 1712;   // ProTracker's octave-0 C, XM note 25
constexpr int32_t kXmNoteOfPeriodC0 = 25;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// What LoadMod learns from the signature or the plausibility check; the offsets of orders,
// patterns and sample data are derived from it. `variant` is the signature text, or "15 samples"
// for the old form.
struct Layout {
    int32_t samples;    // 15 or 31
    int32_t channels;   // 1..99
    bool splitPatterns; // FLT8: each pattern stored as two 4-channel halves
    uint32_t headerSize;
    std::string variant;
};

// Returns the channel count a signature stands for, or 0 when it is unknown. `s` must have four
// readable bytes, and `split` is written on every path, true for FLT8 alone.
int32_t ChannelsOfSignature(const uint8_t* s, bool* split) {
    *split = false;
    auto is = [&](const char* text) { return std::equal(s, s + 4, text); };
    if (is("M.K.") || is("M!K!") || is("FLT4") || is("4CHN") || is("M&K!")) {
        return 4;
    }
    if (is("CD81") || is("OKTA") || is("OCTA")) {
        return 8;
    }
    if (is("FLT8")) {
        *split = true;
        return 8;
    }
    // A single digit, "1CHN" to "9CHN"; a leading '0' is refused here since it would mean no
    // channels.
    if (IsDigit(s[0]) && s[1] == 'C' && s[2] == 'H' && s[3] == 'N' && s[0] != '0') {
        return s[0] - '0';
    }
    // Two digits, so "16CH" and "16CN" both give 16 and "08CH" gives 8. "00CH" gives 0, which the
    // callers treat as no signature.
    if (IsDigit(s[0]) && IsDigit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) {
        const int32_t n = (s[0] - '0') * 10 + (s[1] - '0');
        return n > 0 ? n : 0;
    }
    return 0;
}

// Highest pattern number in the whole order table plus one (ProTracker stores every pattern
// the 128 entries name, played or not).
int32_t StoredPatterns(const Bytes& file, uint32_t ordersAt) {
    // Each entry is a byte, so the result runs from 1 (a table of zeros still names pattern 0) to
    // 256.
    int32_t count = 0;
    for (uint32_t k = 0; k < 128; ++k) {
        count = std::max<int32_t>(count, file.U8(ordersAt + k) + 1);
    }
    return count;
}

// The XM note nearest to a period, 0 when there is no period; -1 when it lies outside XM's
// 96 notes.
int32_t NoteOfPeriod(int32_t period) {
    // Zero has to be caught before the division below.
    if (period == 0) {
        return 0;
    }
    // Halving the period raises the pitch an octave, hence 12 times the log2 of the ratio. Period
    // 856 gives log2(2) = 1, so 25 + 12 = 37; period 428 gives 49.
    const int32_t note =
        kXmNoteOfPeriodC0 +
        static_cast<int32_t>(std::lround(12.0 * std::log2(double(kPeriodC0) / period)));
    // Very short periods fall off the top: 28 still rounds to note 96, while 27 comes to 97 and
    // returns -1.
    return note >= 1 && note <= 96 ? note : -1;
}

} // namespace

// Judges by the signature alone and returns 0 for a file too short to hold one. The split flag is
// dropped, since only the channel count is asked for.
int32_t ModSignatureChannels(const Bytes& file) {
    if (!file.Has(1080, 4)) {
        return 0;
    }
    bool split = false;
    return ChannelsOfSignature(file.Data() + 1080, &split);
}

// With no signature to go by, every header field must hold a believable value and the sizes must
// add up. The cheap header tests run first, the cells of the first pattern last.
bool LooksLikeFifteenSampleMod(const Bytes& file) {
    // Header plus one 4-channel pattern, 1624 bytes; this keeps all the fixed offsets read below,
    // first pattern included, inside the file.
    if (!file.Has(0, kOldHeader + 1024)) {
        return false;
    }
    // Counts control characters in the title and the 15 sample names. Zero bytes don't count
    // because they pad short names, and up to four others are tolerated.
    int32_t controls = 0;
    auto countControls = [&](uint32_t at, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t c = file.U8(at + k);
            controls += (c != 0 && c < 0x20) ? 1 : 0;
        }
    };
    countControls(0, 20);
    uint64_t sampleBytes = 0;
    for (uint32_t s = 0; s < 15; ++s) {
        const uint32_t h = 20 + 30 * s;
        countControls(h, 22);
        const uint32_t length = file.U16BigEndian(h + 22) * 2u;
        // Kept as stored, not doubled, so the test below uses the smaller of the two readings.
        // With length 1000, a stored start of 600 and a loop of 400 bytes pass, though 600 words
        // would not fit.
        const uint32_t loopStart = file.U16BigEndian(h + 26);
        const uint32_t loopLength = file.U16BigEndian(h + 28) * 2u;
        if (file.U8(h + 24) > 15 || file.U8(h + 25) > 64) {
            return false;
        }
        // The loop start is in bytes or words depending on the tracker: either must fit.
        if (length != 0 && loopLength > 2 && loopStart + loopLength > length + 2) {
            return false;
        }
        sampleBytes += length;
    }
    if (controls > 4) {
        return false;
    }
    // Offset 470 is 20 + 15 x 30, the byte right after the last sample header; the order table
    // follows at 472.
    const uint32_t songLength = file.U8(470);
    if (songLength == 0 || songLength > 128) {
        return false;
    }
    // Unplayed entries are tested too, because StoredPatterns below counts them as well. Passing
    // this bounds the pattern count at 64.
    for (uint32_t k = 0; k < 128; ++k) {
        if (file.U8(472 + k) >= 64) {
            return false;
        }
    }
    // The patterns must be there in full, while the sample data may fall up to 4096 bytes short,
    // so a slightly cut file is still recognised.
    const uint64_t patternBytes = uint64_t(StoredPatterns(file, 472)) * 1024;
    if (kOldHeader + patternBytes > file.Size() ||
        kOldHeader + patternBytes + sampleBytes > file.Size() + 4096) {
        return false;
    }
    // The cells of the first pattern: sample numbers up to 15, periods a tracker writes.
    int32_t bad = 0;
    // 64 rows of 4 channels make 256 cells of 4 bytes. The top half of a cell's first byte is the
    // high part of the sample number, so anything but 0 there would mean sample 16 or more. One
    // bad cell is enough to reject the file.
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t at = kOldHeader + 4 * k;
        const int32_t period = ((file.U8(at) & 0x0F) << 8) | file.U8(at + 1);
        if ((file.U8(at) & 0xF0) != 0 || (period != 0 && (period < 100 || period > 1000))) {
            ++bad;
        }
    }
    return bad == 0;
}

namespace {

// Settles the layout, proves that the patterns lie inside the file, and only then allocates the
// song and fills in cells, samples and instruments. Each early exit goes through Fail, which is
// given the status and message.
bool LoadMod(LoadedModule& module, const Bytes& file) {
    Layout layout{};
    bool split = false;
    // The signature decides first; the 15-sample guess runs only when this is 0, so a signed file
    // is not put through the plausibility checks.
    const int32_t signed31 =
        file.Has(1080, 4) ? ChannelsOfSignature(file.Data() + 1080, &split) : 0;
    if (signed31 > 0) {
        layout = {31, signed31, split, kNewHeader, file.Text(1080, 4)};
    } else if (LooksLikeFifteenSampleMod(file)) {
        layout = {15, 4, false, kOldHeader, "15 samples"};
    } else if (file.Size() < kNewHeader) {
        return Fail(module, ModuleLoadStatus::Format,
                    "not a MOD: %zu bytes, shorter than a MOD header, and not a plausible "
                    "15-sample MOD",
                    file.Size());
    } else {
        // The file has at least 1084 bytes on this branch, so the four bytes quoted in the message
        // exist.
        const std::string tag = file.Text(1080, 4);
        return Fail(module, ModuleLoadStatus::Format,
                    "not a MOD: the signature at 1080 is \"%s\", which no MOD variant uses, and "
                    "it is not a plausible 15-sample MOD",
                    tag.c_str());
    }
    auto info = std::make_unique<MusicFormatInfo>();
    info->format = ModuleFormat::Mod;
    info->variant = layout.variant;
    // The order of the tests matters only for the fallback at the end; `rfind("FLT", 0) == 0` is a
    // prefix test covering both FLT4 and FLT8.
    info->tracker = layout.samples == 15                  ? "Ultimate Soundtracker"
                    : layout.variant == "M.K."            ? "ProTracker"
                    : layout.variant == "M!K!"            ? "ProTracker (more than 64 patterns)"
                    : layout.variant.rfind("FLT", 0) == 0 ? "StarTrekker"
                    : layout.variant == "CD81" || layout.variant == "OKTA" ? "Oktalyzer"
                                                                           : "multi-channel";
    info->globalVolume = 64;

    // 950 for 31 samples and 470 for 15. The song length is here, the restart byte follows, then
    // the 128 orders; in the 31-sample form these end at 1080, where the signature starts.
    const uint32_t songAt = 20 + 30 * uint32_t(layout.samples);
    const uint32_t ordersAt = songAt + 2;
    uint32_t songLength = file.U8(songAt);
    if (songLength == 0) {
        return Fail(module, ModuleLoadStatus::Corrupt,
                    "a MOD header whose song length is 0 (it plays no pattern)");
    }
    if (songLength > 128) {
        info->warnings.push_back("the song length " + std::to_string(songLength) +
                                 " is cut to 128");
        songLength = 128;
    }
    int32_t stored = StoredPatterns(file, ordersAt);
    uint8_t orders[128];
    for (uint32_t k = 0; k < 128; ++k) {
        orders[k] = file.U8(ordersAt + k);
    }
    const uint64_t patternSize = 64ull * 4 * uint32_t(layout.channels);
    // Entries past the song length may hold junk that names patterns the file lacks.
    if (layout.headerSize + uint64_t(stored) * patternSize > file.Size() && !layout.splitPatterns) {
        // Counts again from the played entries alone. If the song plays up to pattern 9 and a
        // later entry says 200, 201 patterns would not fit and the count drops to 10. The sample
        // data offset depends on this count too.
        int32_t played = 0;
        for (uint32_t k = 0; k < songLength; ++k) {
            played = std::max<int32_t>(played, orders[k] + 1);
        }
        stored = played;
    }
    int32_t patterns = stored;
    if (layout.splitPatterns) {
        // An FLT8 order names the first half of a pair: entry 6 means stored halves 6 and 7, which
        // become pattern 3. A count of 7 is rounded up to 8 halves, giving 4 patterns.
        stored = (stored + 1) & ~1; // halves come in pairs
        patterns = stored / 2;
        for (auto& o : orders) {
            o = static_cast<uint8_t>(o / 2);
        }
    }
    const uint64_t storedSize = layout.splitPatterns ? patternSize / 2 : patternSize;
    // Checked before anything is allocated, so the cell loop below can read without testing each
    // offset.
    for (int32_t p = 0; p < stored; ++p) {
        const uint64_t at = layout.headerSize + uint64_t(p) * storedSize;
        if (!file.Has(at, storedSize)) {
            return Fail(module, ModuleLoadStatus::Truncated,
                        "a MOD whose pattern %d lies past the end of the file (it needs %llu "
                        "bytes, the file has %zu)",
                        p, static_cast<unsigned long long>(at + storedSize), file.Size());
        }
    }

    MusicSong* song = NewSong();
    if (!song) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    // The module holds the song from here on, so the failure returns below leave it reachable
    // through `module`.
    module.song = song;
    CopyField(song->title, file.Text(0, 20));
    CopyField(song->trackerName, info->tracker);
    song->channelCount = static_cast<int16_t>(layout.channels);
    song->flags = 0; // Amiga periods
    // Each played order is below `patterns`, since the count covers at least the highest played
    // entry and halving for FLT8 shrinks both alike.
    SetOrders(song, orders, static_cast<int32_t>(songLength), patterns);
    const uint8_t restart = file.U8(songAt + 1);
    // A restart at or past the song's end falls back to 0: with 40 orders, a stored 127 becomes 0.
    song->restartPosition = static_cast<int16_t>(restart < songLength ? restart : 0);
    if (!AllocatePatterns(song, song->patternSlots)) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    for (int32_t c = 0; c < layout.channels; ++c) {
        // The Amiga's hard stereo: channels 1 and 4 left, 2 and 3 right, and so on.
        const bool left = (c & 3) == 0 || (c & 3) == 3;
        info->channelPanning.push_back(left ? 0 : 256);
        info->channelVolume.push_back(64);
        info->channelMuted.push_back(false);
    }

    for (int32_t p = 0; p < patterns; ++p) {
        MusicPattern& pattern = song->patterns[p];
        if (!AllocatePatternCells(pattern, 64, 64, layout.channels)) {
            return Fail(module, ModuleLoadStatus::Memory, "out of memory");
        }
        for (int32_t row = 0; row < 64; ++row) {
            for (int32_t c = 0; c < layout.channels; ++c) {
                uint64_t at;
                if (layout.splitPatterns) {
                    // Channels 0 to 3 come from stored half 2p and 4 to 7 from 2p + 1, each with
                    // rows of 16 bytes. Pattern 1, row 2, channel 5 is read at 1084 + 3 x 1024 +
                    // 32 + 4 = 4192.
                    const int32_t half = c / 4;
                    at = layout.headerSize + uint64_t(2 * p + half) * storedSize +
                         uint64_t(row) * 16 + uint64_t(c % 4) * 4;
                    if (2 * p + half >= stored) {
                        continue;
                    }
                } else {
                    at = layout.headerSize + uint64_t(p) * patternSize +
                         (uint64_t(row) * layout.channels + c) * 4;
                }
                // A cell packs a 12-bit period, a sample number split over two bytes, a 4-bit
                // effect and its parameter. Bytes 13 58 2C 40 (hex) give period 856, so note 37,
                // sample 18, effect C and parameter 64.
                const uint8_t b0 = file.U8(at), b1 = file.U8(at + 1), b2 = file.U8(at + 2),
                              b3 = file.U8(at + 3);
                MusicCell& cell = pattern.cells[size_t(row) * layout.channels + c];
                const int32_t note = NoteOfPeriod(((b0 & 0x0F) << 8) | b1);
                // An unusable period is only counted; the cell gets no note but keeps its
                // instrument and effect.
                if (note < 0) {
                    ++info->notesOutOfRange;
                }
                cell.note = static_cast<uint8_t>(note > 0 ? note : 0);
                cell.instrument = static_cast<uint8_t>((b0 & 0xF0) | (b2 >> 4));
                // A number with no sample header behind it would point past the instruments, so it
                // becomes 0, no instrument.
                if (cell.instrument > layout.samples) {
                    cell.instrument = 0;
                }
                cell.effect = b2 & 0x0F;
                cell.parameter = b3;
            }
        }
    }

    // Sample headers, then their data after the patterns, one after another.
    std::vector<std::string> names;
    // Starts after the stored patterns, not the played ones or the joined FLT8 ones; a wrong
    // `stored` would shift every sample.
    uint64_t dataAt = layout.headerSize + uint64_t(stored) * storedSize;
    info->samples.resize(static_cast<size_t>(layout.samples));
    for (int32_t s = 0; s < layout.samples; ++s) {
        const uint32_t h = 20 + 30 * uint32_t(s);
        MusicFormatSample& fs = info->samples[size_t(s)];
        names.push_back(file.Text(h, 22));
        CopyField(fs.sample.name, names.back());
        uint32_t length = file.U16BigEndian(h + 22) * 2u;
        // Flipping bit 3 turns the signed nibble into an ordered 0..15: 0 becomes 8 (finetune 0),
        // 7 becomes 15 (+7), 8 becomes 0 (-8) and 15 becomes 7 (-1). Times 16, the range is
        // -128..112, which fits int8_t.
        const int32_t finetune = (file.U8(h + 24) & 0x0F) ^ 0x08; // 0..15 for -8..7
        fs.sample.finetune = static_cast<int8_t>((finetune - 8) * 16);
        // A finetune step is an eighth of a semitone, 1/96 of an octave: 0 gives 8363 and -8, a
        // full semitone down, gives 7894.
        fs.middleRate =
            static_cast<uint32_t>(std::lround(8363.0 * std::exp2((finetune - 8) / 96.0)));
        fs.sample.volume = std::min<uint8_t>(file.U8(h + 25), 64);
        fs.sample.panning = 128;
        uint32_t loopStart = file.U16BigEndian(h + 26) * 2u;
        const uint32_t loopLength = file.U16BigEndian(h + 28) * 2u;
        // Some trackers store the loop start in bytes rather than words.
        if (loopLength > 2 && loopStart + loopLength > length &&
            loopStart / 2 + loopLength <= length) {
            // For length 1000, stored start 600 and a loop of 400 bytes, the doubled start ends at
            // 1600, past the sample, but 600 + 400 fits, so 600 was already in bytes.
            loopStart /= 2;
        }
        // A loop length of one word (2 bytes) or less means the sample does not loop.
        if (loopLength > 2 && length > 0) {
            fs.loop = SampleLoopKind::Forward;
            fs.loopStart = loopStart;
            fs.loopEnd = loopStart + loopLength;
        }
        if (length > 0 && !file.Has(dataAt, length)) {
            // A cut sample is a warning, not a failure. When an earlier sample already ran past
            // the end, `dataAt` exceeds the file size and the subtraction would wrap, so 0 is
            // used.
            const uint32_t kept = dataAt < file.Size() ? uint32_t(file.Size() - dataAt) : 0;
            info->warnings.push_back("sample " + std::to_string(s + 1) + " has " +
                                     std::to_string(kept) + " of its " + std::to_string(length) +
                                     " bytes");
        }
        fs.hasData = length > 0;
        if (!AllocateValues(fs, length)) {
            return Fail(module, ModuleLoadStatus::Memory, "out of memory");
        }
        if (length > 0) {
            // The length becomes what was actually read, which can be less than the header says;
            // with nothing read the data pointer is cleared so that both agree.
            fs.sample.length = ReadPcm(file, dataAt, length, false, true, fs.sample.data);
            if (fs.sample.length == 0) {
                fs.sample.data = nullptr;
            }
        }
        // Moves on by the length in the header even if less was read, since the next sample's
        // place depends on the headers alone.
        dataAt += length;
        FinishSample(fs);
    }
    if (!MakeSampleInstruments(song, *info, names.data())) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    // Handed over only after the last step that can fail, because MakeSampleInstruments still
    // reads it.
    module.info = std::move(info);
    return true;
}

} // namespace
} // namespace formats

// Finish receives the module together with the outcome, so success and failure leave by the same
// path.
LoadedModule LoadModModule(const uint8_t* data, size_t size) {
    LoadedModule module;
    const bool loaded = formats::LoadMod(module, formats::Bytes(data, size));
    return formats::Finish(std::move(module), loaded);
}
