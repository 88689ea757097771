/*
 * Builds the engine's song records from what a tracker file stores: songs, pattern cells, order
 * lists, guarded sample buffers, one-sample instruments and effect commands. A sample passes
 * through AllocateValues, a fill of its values (by ReadPcm, for instance) and then FinishSample,
 * which needs the length, loop points and values in place because it derives the guards from them.
 * MakeSampleInstruments copies the finished records, so it runs after that. A loader reports
 * trouble through Fail and hands its result to Finish, which marks the module loaded or frees the
 * half-built song.
 */
#include "intro/music/loaders/format_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace formats {

// The range check runs first, so memcmp stays inside the buffer; a signature cut short by the
// file's end does not match.
bool Bytes::Matches(uint64_t at, const char* text, size_t count) const {
    return Has(at, count) && std::memcmp(data_ + at, text, count) == 0;
}

std::string Bytes::Text(uint64_t at, size_t count) const {
    std::string out;
    for (size_t k = 0; k < count; ++k) {
        // U8 gives zero past the end of the file, so a field the file cuts short ends there as if
        // at its terminator.
        const uint8_t c = U8(at + k);
        if (c == 0) {
            break;
        }
        out.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

bool Fail(LoadedModule& module, ModuleLoadStatus status, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    module.status = status;
    module.message = text;
    return false;
}

MusicSong* NewSong() {
    auto* song = new (std::nothrow) MusicSong{};
    if (!song) {
        return nullptr;
    }
    MusicListInit(&song->playingLinks);
    MusicListInit(&song->activeVoices);
    song->onceThroughMs = -1;
    song->tickHandler = SongTick;
    song->initialGlobalVolume = 64;
    song->defaultSpeed = 6;
    song->defaultBpm = 125;
    return song;
}

// patternSlots keeps the true count even when one spare record is allocated for a count of 0, and
// drops to 0 on failure, so a loop up to patternSlots stays inside the array.
bool AllocatePatterns(MusicSong* song, int32_t count) {
    song->patternSlots = count;
    song->patterns = new (std::nothrow) MusicPattern[count > 0 ? count : 1]{};
    if (!song->patterns) {
        song->patternSlots = 0;
        return false;
    }
    for (int32_t p = 0; p < count; ++p) {
        song->patterns[p].rows = 64;
    }
    return true;
}

bool AllocatePatternCells(MusicPattern& pattern, int32_t rows, int32_t storedRows,
                          int32_t channels) {
    pattern.rows = rows;
    // storedRows stays 0 until the cells exist, so a failed allocation claims no rows. With 64
    // rows, 10 of them stored, and 4 channels, 40 cells are made.
    pattern.storedRows = 0;
    storedRows = std::min(storedRows, rows);
    if (storedRows <= 0 || channels <= 0) {
        return true;
    }
    pattern.cells = new (std::nothrow) MusicCell[static_cast<size_t>(storedRows) * channels]{};
    if (!pattern.cells) {
        return false;
    }
    pattern.storedRows = storedRows;
    return true;
}

void SetOrders(MusicSong* song, const uint8_t* orders, int32_t count, int32_t storedPatterns) {
    count = std::clamp(count, 0, 256);
    std::memset(song->orders, 0, sizeof song->orders);
    std::memcpy(song->orders, orders, static_cast<size_t>(count));
    // One more than the highest pattern named: orders 0, 3, 1 with 2 stored patterns give used 4
    // and 4 patternSlots, so each order has a slot to play.
    int32_t used = 0;
    for (int32_t k = 0; k < count; ++k) {
        used = std::max(used, orders[k] + 1);
    }
    song->songLength = static_cast<int16_t>(count);
    song->orderPatternCount = used;
    song->filePatternCount = storedPatterns;
    song->patternSlots = std::max(used, storedPatterns);
}

void SetMiddleRate(MusicFormatSample& s, uint32_t rate) {
    s.middleRate = rate;
    if (rate == 0) {
        rate = 8363;
    }
    // The XM engine tunes a sample by semitones and 1/128 semitones from 8363 Hz at C-4.
    const double steps = std::round(12.0 * 128.0 * std::log2(rate / 8363.0));
    const int32_t total = static_cast<int32_t>(std::clamp(steps, -96.0 * 128.0, 96.0 * 128.0));
    // Rounds down rather than toward zero, which keeps finetune in 0..127: a total of -1 gives
    // semitone -1 and finetune 127. A rate of 16726 Hz, twice 8363, gives 1536 steps, semitone 12
    // and finetune 0.
    const int32_t semitones = total >= 0 ? total / 128 : -((-total + 127) / 128);
    s.sample.relativeNote = static_cast<int8_t>(semitones);
    s.sample.finetune = static_cast<int8_t>(total - semitones * 128);
}

bool AllocateValues(MusicFormatSample& s, uint32_t length) {
    s.sample.length = length;
    if (length == 0) {
        s.sample.data = nullptr;
        return true;
    }
    try {
        // One guard sits before the first value and nine after the last, so data[-1] to
        // data[length + 8] exist. s.sample.data points into this vector, which must not be
        // reallocated afterwards.
        s.values.assign(static_cast<size_t>(length) + 10, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.sample.data = s.values.data() + 1;
    return true;
}

namespace {

// Keeps a loop inside the data; a loop that cannot fit is dropped.
void ClampLoop(SampleLoopKind& kind, uint32_t& start, uint32_t& end, uint32_t length) {
    // The end is exclusive. In 100 values a loop of 20..150 becomes 20..100, while 120..150
    // becomes 120..100 and is dropped.
    end = std::min(end, length);
    if (kind == SampleLoopKind::None || start >= end) {
        kind = SampleLoopKind::None;
        start = end = 0;
    }
}

} // namespace

void FinishSample(MusicFormatSample& s) {
    MusicSample& e = s.sample;
    e.bits = 16;
    e.storedFinetune = e.finetune; // what a song played again starts from
    ClampLoop(s.loop, s.loopStart, s.loopEnd, e.length);
    ClampLoop(s.sustainLoop, s.sustainStart, s.sustainEnd, e.length);
    // Chosen after clamping, so a sustain loop that lies outside the data gives way to the
    // ordinary loop.
    const bool sustain = s.sustainLoop != SampleLoopKind::None;
    const SampleLoopKind kind = sustain ? s.sustainLoop : s.loop;
    e.loopType = kind == SampleLoopKind::Forward    ? MUSIC_LOOP_FORWARD
                 : kind == SampleLoopKind::PingPong ? MUSIC_LOOP_PINGPONG
                                                    : MUSIC_LOOP_NONE;
    if (kind == SampleLoopKind::None) {
        e.loopStart = 0;
        e.loopLength = e.length;
    } else {
        e.loopStart = sustain ? s.sustainStart : s.loopStart;
        e.loopLength = (sustain ? s.sustainEnd : s.loopEnd) - e.loopStart;
    }
    if (!e.data) {
        return;
    }
    // The value after the loop end that interpolation reads, and the spare value before the first.
    const uint32_t end = e.loopStart + e.loopLength;
    // A ping-pong loop turns back at its last value, so that value is repeated; otherwise the
    // value at loopStart follows. A forward loop of 20..100 puts data[20] into data[100].
    e.data[end] = e.loopType == MUSIC_LOOP_PINGPONG ? e.data[end - 1] : e.data[e.loopStart];
    e.data[-1] = e.data[0];
}

// names may be null, which leaves the instrument names empty; otherwise it must hold one string
// per sample.
bool MakeSampleInstruments(MusicSong* song, MusicFormatInfo& info, const std::string* names) {
    const int32_t count = static_cast<int32_t>(info.samples.size());
    song->instrumentCount = static_cast<int16_t>(count);
    song->instruments = new (std::nothrow) MusicInstrument[count > 0 ? count : 1]{};
    if (!song->instruments) {
        song->instrumentCount = 0;
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        MusicInstrument& ins = song->instruments[i];
        for (auto& s : ins.samples) {
            s = &g_musicEmptySample;
        }
        CopyField(ins.name, names ? names[i] : std::string());
        auto* copy = new (std::nothrow) MusicSample(info.samples[static_cast<size_t>(i)].sample);
        if (!copy) {
            return false;
        }
        copy->allocation = nullptr; // the data belongs to info.samples
        ins.samples[0] = copy;
        ins.sampleCount = 1;
    }
    return true;
}

uint32_t ReadPcm(const Bytes& file, uint64_t at, uint32_t count, bool sixteenBit, bool isSigned,
                 int16_t* out) {
    const uint64_t unit = sixteenBit ? 2 : 1;
    // Whole values only: 5 bytes left at 16 bits give 2. Entries of out past the returned count
    // are not written, so the caller clears the buffer first.
    const uint64_t available = at < file.Size() ? (file.Size() - at) / unit : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    const uint8_t* p = file.Data() + at;
    for (uint32_t k = 0; k < n; ++k) {
        if (sixteenBit) {
            uint16_t v = static_cast<uint16_t>(p[2 * k] | (p[2 * k + 1] << 8));
            if (!isSigned) {
                // Flipping the top bit moves the unsigned midpoint to zero: 0x8000 becomes 0 and 0
                // becomes -32768.
                v = static_cast<uint16_t>(v ^ 0x8000);
            }
            out[k] = static_cast<int16_t>(v);
        } else {
            uint8_t v = p[k];
            if (!isSigned) {
                v = static_cast<uint8_t>(v ^ 0x80);
            }
            // Scales 8 bits to the 16-bit range: 0x7F becomes 32512 and 0x80 becomes -32768.
            out[k] = static_cast<int16_t>(static_cast<uint16_t>(v << 8));
        }
    }
    return n;
}

namespace {

// Numbers above 0x0F continue XM's effect digits through the alphabet: G is 0x10, R is 0x1B and X
// is 0x21.
constexpr uint8_t kArpeggio = 0x00, kPortaUp = 0x01, kPortaDown = 0x02, kTonePorta = 0x03,
                  kVibrato = 0x04, kTonePortaSlide = 0x05, kVibratoSlide = 0x06, kTremolo = 0x07,
                  kPanning = 0x08, kOffset = 0x09, kVolumeSlide = 0x0A, kJump = 0x0B, kBreak = 0x0D,
                  kExtended = 0x0E, kSpeed = 0x0F, kGlobalVolume = 0x10, kRetrig = 0x1B,
                  kExtraFinePorta = 0x21;

// A command without an XM equal keeps its letter number (A is 1) above MUSIC_EFFECT_FORMAT_BASE
// and its raw parameter, so it cannot be mistaken for an XM effect.
ConvertedEffect Kept(uint8_t letter, uint8_t parameter) {
    return {static_cast<uint8_t>(MUSIC_EFFECT_FORMAT_BASE + letter), parameter};
}
ConvertedEffect Extended(uint8_t command, uint8_t value) {
    return {kExtended, static_cast<uint8_t>((command << 4) | (value & 15))};
}

// A D-style slide that XM's Axy plays the same: 00 (memory), x0 or 0y.
bool PlainSlide(uint8_t parameter) {
    return (parameter & 0x0F) == 0 || (parameter & 0xF0) == 0;
}

ConvertedEffect VolumeSlide(uint8_t parameter) {
    const uint8_t up = parameter >> 4, down = parameter & 15;
    // Plain slides are taken out first, so 0F stays a slide down by 15 and is not read as a fine
    // one. After that 3F becomes EA3, F3 becomes EB3, FF counts as up, and 35 is kept.
    if (PlainSlide(parameter)) {
        return {kVolumeSlide, parameter};
    }
    if (down == 15) {
        return Extended(0xA, up); // fine slide up, once on the first tick
    }
    if (up == 15) {
        return Extended(0xB, down);
    }
    return Kept(4, parameter); // both halves set: the tracker's own rule decides
}

// The high digit picks the kind. For command E, F4 becomes E24, E4 becomes effect 0x21 with
// parameter 0x24, and 35 stays an ordinary slide down.
ConvertedEffect Porta(uint8_t parameter, uint8_t normal, uint8_t fine, uint8_t extraFine) {
    if ((parameter >> 4) == 0xF) {
        return Extended(fine, parameter & 15);
    }
    if ((parameter >> 4) == 0xE) {
        return {kExtraFinePorta, static_cast<uint8_t>((extraFine << 4) | (parameter & 15))};
    }
    return {normal, parameter};
}

ConvertedEffect Special(uint8_t parameter) {
    const uint8_t value = parameter & 15;
    switch (parameter >> 4) {
    case 0x1:
        return Extended(0x3, value); // glissando
    case 0x3:
        return Extended(0x4, value); // vibrato waveform
    case 0x4:
        return Extended(0x7, value); // tremolo waveform
    case 0x8:
        // Multiplying by 0x11 spreads 0..15 evenly over 0..255: 8 becomes 0x88.
        return {kPanning, static_cast<uint8_t>(value * 0x11)};
    case 0xB:
        return Extended(0x6, value); // pattern loop
    case 0xC:
        return Extended(0xC, value); // note cut
    case 0xD:
        return Extended(0xD, value); // note delay
    case 0xE:
        return Extended(0xE, value); // pattern delay
    default:
        return Kept(19, parameter);
    }
}

} // namespace

// Letters run from 1 for A to 26 for Z; 0 or a number above 26 gives the empty effect.
ConvertedEffect ConvertCommand(uint8_t letter, uint8_t parameter, CommandDialect dialect) {
    const bool it = dialect == CommandDialect::It;
    switch (letter) {
    case 1: // A: speed
        // XM's F sets the speed below 0x20 and the tempo from 0x20 up, so a speed outside 1..0x1F
        // cannot go there and is kept.
        return parameter >= 1 && parameter < 0x20 ? ConvertedEffect{kSpeed, parameter}
                                                  : Kept(letter, parameter);
    case 2: // B: order jump
        return {kJump, parameter};
    case 3: // C: pattern break; IT's row is binary, XM's and S3M's decimal digits
        if (!it) {
            return {kBreak, parameter};
        }
        // Row 18 becomes 0x18, one decimal digit in each half; 100 and more do not fit two digits.
        return parameter < 100
                   ? ConvertedEffect{kBreak, static_cast<uint8_t>(((parameter / 10) << 4) |
                                                                  (parameter % 10))}
                   : Kept(letter, parameter);
    case 4:
        return VolumeSlide(parameter);
    case 5:
        return Porta(parameter, kPortaDown, 0x2, 0x2);
    case 6:
        return Porta(parameter, kPortaUp, 0x1, 0x1);
    case 7:
        return {kTonePorta, parameter};
    case 8:
        return {kVibrato, parameter};
    case 10: // J: arpeggio; J00 repeats the last one, XM's 000 is nothing
        return parameter ? ConvertedEffect{kArpeggio, parameter} : Kept(letter, parameter);
    case 11:
        return PlainSlide(parameter) ? ConvertedEffect{kVibratoSlide, parameter}
                                     : Kept(letter, parameter);
    case 12:
        return PlainSlide(parameter) ? ConvertedEffect{kTonePortaSlide, parameter}
                                     : Kept(letter, parameter);
    case 15:
        return {kOffset, parameter};
    case 17:
        return {kRetrig, parameter};
    case 18:
        return {kTremolo, parameter};
    case 19:
        return Special(parameter);
    case 20: // T: tempo; below 0x20 IT slides it
        return parameter >= 0x20 ? ConvertedEffect{kSpeed, parameter} : Kept(letter, parameter);
    case 22: // V: global volume, 0..64 in S3M, 0..128 in IT
        return it ? Kept(letter, parameter) : ConvertedEffect{kGlobalVolume, parameter};
    case 24: // X: panning, 0..0x80 in S3M (0xA4 surround), 0..0xFF in IT
        if (it) {
            return {kPanning, parameter};
        }
        return parameter <= 0x80
                   ? ConvertedEffect{kPanning, static_cast<uint8_t>(std::min(255, parameter * 2))}
                   : Kept(letter, parameter);
    case 9:  // I: tremor (on and off counts differ from XM's by one)
    case 13: // M: channel volume
    case 14: // N: channel volume slide
    case 16: // P: panning slide
    case 21: // U: fine vibrato
    case 23: // W: global volume slide
    case 25: // Y: panbrello
    case 26: // Z: MIDI macro
        return Kept(letter, parameter);
    default:
        return {0, 0};
    }
}

// On failure the status and message stay as Fail set them, so the caller can still report the
// reason.
LoadedModule Finish(LoadedModule&& module, bool loaded) {
    if (loaded) {
        module.status = ModuleLoadStatus::Ok;
        module.message.clear();
    } else {
        FreeFormatSongRecords(module.song);
        module.song = nullptr;
        module.info.reset();
    }
    return std::move(module);
}

} // namespace formats
