// The IT loader: Impulse Tracker modules ("IMPM") in sample mode and instrument mode, with the
// instrument format of files made before IT 2.00, compressed samples (2.14 and 2.15), stereo
// samples, sustain loops and the song message.
//
// IT numbers notes from C-0 = 0 and plays a sample at its own rate on C-5; XM's C-4 (49) does
// that, so an IT note n is XM note n - 11, and the octaves below C-1 and above B-8 fall outside.
// Order entries 254 are dropped and the list ends at the first 255; jumps are renumbered.
#include "intro/music/loaders/format_common.h"
#include "intro/music/loaders/it_sample_compression.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace formats {
namespace {

constexpr uint32_t kHeaderSize = 0xC0;
// Covers both instrument layouts: the old one's 25 node pairs from 0x1F8 end at 504 + 50 = 554,
// and the new one's last envelope, from 0x1D4, ends at 468 + 6 + 75 = 549.
constexpr uint32_t kInstrumentSize = 554;
constexpr uint32_t kSampleHeaderSize = 80;
constexpr uint32_t kPatternHeaderSize = 8;
// The length field has 32 bits, so this bounds what a header can make the loader allocate:
// 67,108,864 values per channel.
constexpr uint32_t kMaxSampleLength = 1u << 26;
constexpr int32_t kMaxRows = 1024;
constexpr int32_t kChannels = 64;

// The top four bits of the version name the program. Impulse Tracker's own versions read as
// decimal when printed in hex: 0x0214 gives "Impulse Tracker 2.14".
std::string TrackerName(uint16_t version) {
    char text[64];
    switch (version >> 12) {
    case 0:
        std::snprintf(text, sizeof text, "Impulse Tracker %u.%02x", (version >> 8) & 0x0F,
                      version & 0xFF);
        break;
    case 1:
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

// Marks a note XM has no number for while it sits in a channel's packing memory.
constexpr uint8_t kNoteOutOfRange = 252;

// The XM note of an IT note, kNoteOutOfRange when XM has none.
uint8_t XmNote(uint8_t note) {
    if (note == 255) {
        return MUSIC_NOTE_KEY_OFF;
    }
    if (note == 254) {
        return MUSIC_NOTE_CUT;
    }
    if (note >= 120) {
        return MUSIC_NOTE_FADE;
    }
    if (note < 12 || note > 107) {
        return kNoteOutOfRange;
    }
    return static_cast<uint8_t>(note - 11);
}

// IT's volume column in XM's where XM has the command; pitch slides, exact pans and
// portamento speeds that XM's column cannot hold go to the effect column when it is free.
// Returns whether the cell lost part of the byte (the effect column was busy): the replay then
// takes it from the pattern's kept volume column.
bool ConvertVolumeColumn(uint8_t v, MusicCell& cell) {
    static const uint8_t kPortaSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
    // Effect 0 with parameter 0 is an empty effect column. The caller must therefore fill in the
    // cell's effect before this call, or a volume command would take a place that is in use.
    const bool effectFree = cell.effect == 0 && cell.parameter == 0;
    if (v <= 64) {
        // XM's column stores a set volume as 0x10 to 0x50, so volume 64 becomes 0x50.
        cell.volume = static_cast<uint8_t>(0x10 + v);
    } else if (v <= 74) {
        cell.volume = static_cast<uint8_t>(0x90 + (v - 65)); // fine up
    } else if (v <= 84) {
        cell.volume = static_cast<uint8_t>(0x80 + (v - 75)); // fine down
    } else if (v <= 94) {
        cell.volume = static_cast<uint8_t>(0x70 + (v - 85)); // slide up
    } else if (v <= 104) {
        cell.volume = static_cast<uint8_t>(0x60 + (v - 95)); // slide down
    } else if (v <= 124) {
        // XM's volume column has no pitch slide, so with the effect column busy the cell stays as
        // it is and the byte is reported lost.
        if (!effectFree) {
            return true;
        }
        cell.effect = v <= 114 ? 0x02 : 0x01;
        // 105..114 slide down and 115..124 slide up, each step worth 4 effect units: 118 gives
        // effect 0x01 with parameter 12.
        cell.parameter = static_cast<uint8_t>(((v - 105) % 10) * 4);
    } else if (v >= 128 && v <= 192) {
        const int32_t pan = v - 128; // 0..64
        if (effectFree) {
            cell.effect = 0x08;
            // Pan 32 becomes 128, the middle, and 64 would become 256, so it is capped at 255.
            cell.parameter = static_cast<uint8_t>(std::min(255, pan * 4));
        } else {
            // The volume column has 16 pan positions, so pan 32 becomes 0xC8 and pans 33 to 35
            // land on the same one. True is returned so that the exact byte is kept as well.
            cell.volume = static_cast<uint8_t>(0xC0 + std::min(15, pan / 4));
            return true;
        }
    } else if (v >= 193 && v <= 202) {
        const uint8_t speed = kPortaSpeeds[v - 193];
        if (effectFree) {
            cell.effect = 0x03;
            cell.parameter = speed;
        } else {
            // Rounds to the nearest sixteenth: speed 64 gives 0xF4, speed 1 gives 0xF0, and 255
            // would give 16, so it is capped at 15.
            cell.volume = static_cast<uint8_t>(0xF0 + std::min(15, (speed + 8) / 16));
            return true;
        }
    } else if (v >= 203 && v <= 212) {
        cell.volume = static_cast<uint8_t>(0xB0 + (v - 203)); // vibrato depth
    }
    // Bytes 125..127 and those above 212 match no branch and leave the cell unchanged, with
    // nothing to keep.
    return false;
}

// Decodes one pattern of `rows` rows into cells of `channels` channels (cells may be null to
// only scan it; kept, if not null, gets 1 + the volume byte of each cell that lost it); returns the
// highest channel with data, or -1, and sets *storedRows to the rows up to the last one with data.
int32_t DecodePattern(const Bytes& file, uint64_t at, uint32_t length, int32_t rows,
                      MusicCell* cells, int32_t channels, MusicFormatInfo& info,
                      int32_t* storedRows, uint8_t* kept = nullptr) {
    // IT packs a cell by leaving out what repeats: each channel remembers its last mask, note,
    // instrument, volume and effect across rows. The memory starts empty in each pattern, so
    // patterns decode independently of each other.
    uint8_t lastMask[kChannels] = {};
    MusicCell last[kChannels] = {};
    uint8_t lastVolume[kChannels] = {};
    int32_t highest = -1;
    const uint64_t end = at + length;
    uint64_t p = at;
    // Each turn consumes at least one byte, so the loop ends even when row ends are missing. Reads
    // past the file give zeros, which count as row ends.
    for (int32_t row = 0; row < rows && p < end;) {
        const uint8_t what = file.U8(p++);
        if (what == 0) {
            ++row;
            continue;
        }
        // The low bits hold the channel plus one and the top bit says a new mask follows: 0x81 is
        // channel 0 with a mask, 0x01 is channel 0 with its last mask again.
        const int32_t channel = (what - 1) & 63;
        uint8_t mask = lastMask[channel];
        if (what & 0x80) {
            mask = lastMask[channel] = file.U8(p++);
        }
        MusicCell cell{};
        MusicCell& memory = last[channel];
        // The mask's low four bits say a new value follows in the data; the high four bits reuse
        // the remembered one. The reads must keep this order, note, instrument, volume, effect,
        // since the bytes carry no other label.
        if (mask & 0x01) {
            memory.note = XmNote(file.U8(p++));
        }
        if (mask & 0x02) {
            memory.instrument = file.U8(p++);
        }
        if (mask & 0x04) {
            lastVolume[channel] = file.U8(p++);
        }
        if (mask & 0x08) {
            // The memory holds the converted command, so a repeat copies it without converting
            // again.
            const ConvertedEffect e =
                ConvertCommand(file.U8(p), file.U8(p + 1), CommandDialect::It);
            p += 2;
            memory.effect = e.effect;
            memory.parameter = e.parameter;
        }
        if (mask & (0x01 | 0x10)) {
            cell.note = memory.note;
            // The marker stays in the memory and is replaced only in the cell, so a repeat of such
            // a note is counted again too.
            if (cell.note == kNoteOutOfRange) {
                cell.note = 0;
                ++info.notesOutOfRange;
            }
        }
        if (mask & (0x02 | 0x20)) {
            cell.instrument = memory.instrument;
        }
        if (mask & (0x08 | 0x80)) {
            cell.effect = memory.effect;
            cell.parameter = memory.parameter;
        }
        // Runs after the effect is in place because the conversion looks for a free effect column.
        // It may write an effect into the cell but not into the memory, so a later repeat does not
        // pick it up. It is called before kept is tested, so the cell is converted either way.
        if ((mask & (0x04 | 0x40)) && ConvertVolumeColumn(lastVolume[channel], cell) && kept &&
            channel < channels) {
            // The added 1 leaves 0 free to mean that nothing was lost. The highest byte that can
            // be lost is 202, so the sum fits.
            kept[size_t(row) * channels + channel] = static_cast<uint8_t>(1 + lastVolume[channel]);
        }
        // An entry with an empty mask carries no data, so it raises neither the channel count nor
        // the number of stored rows.
        if (mask != 0) {
            highest = std::max(highest, channel);
            *storedRows = row + 1;
        }
        // Entries for channels past the array are still read in full to keep the position right,
        // but not stored. cells must hold rows * channels entries.
        if (cells && channel < channels) {
            cells[size_t(row) * channels + channel] = cell;
        }
    }
    return highest;
}

bool LoadSample(LoadedModule& module, const Bytes& file, MusicFormatInfo& info, uint32_t index,
                uint64_t at, std::string& name) {
    MusicFormatSample& s = info.samples[index];
    if (!file.Matches(at, "IMPS", 4)) {
        info.warnings.push_back("sample " + std::to_string(index + 1) +
                                " has no \"IMPS\" signature");
    }
    name = file.Text(at + 0x14, 26);
    CopyField(s.sample.name, name);
    s.globalVolume = std::min<uint8_t>(file.U8(at + 0x11), 64);
    const uint8_t flags = file.U8(at + 0x12);
    s.sample.volume = std::min<uint8_t>(file.U8(at + 0x13), 64);
    const uint8_t convert = file.U8(at + 0x2E);
    const uint8_t pan = file.U8(at + 0x2F);
    // The top bit says that the sample has a default panning at all. Without it the engine's
    // record gets the middle, 128, and defaultPanning keeps its initial value.
    if (pan & 0x80) {
        s.defaultPanning = std::min<int16_t>(pan & 0x7F, 64);
        s.sample.panning = std::min(255, s.defaultPanning * 4);
    } else {
        s.sample.panning = 128;
    }
    uint32_t length = file.U32(at + 0x30);
    SetMiddleRate(s, file.U32(at + 0x3C));
    s.vibratoSpeed = file.U8(at + 0x4C);
    s.vibratoDepth = file.U8(at + 0x4D);
    s.vibratoRate = file.U8(at + 0x4E);
    s.vibratoType = file.U8(at + 0x4F);
    s.sixteenBit = flags & 0x02;
    s.stereo = flags & 0x04;
    s.compressed = flags & 0x08;
    // Bits 0x10 and 0x20 switch on the loop and the sustain loop; 0x40 and 0x80 make them
    // ping-pong. The points are taken as stored, because FinishSample clamps them once the final
    // length is known.
    if (flags & 0x10) {
        s.loop = (flags & 0x40) ? SampleLoopKind::PingPong : SampleLoopKind::Forward;
        s.loopStart = file.U32(at + 0x34);
        s.loopEnd = file.U32(at + 0x38);
    }
    if (flags & 0x20) {
        s.sustainLoop = (flags & 0x80) ? SampleLoopKind::PingPong : SampleLoopKind::Forward;
        s.sustainStart = file.U32(at + 0x40);
        s.sustainEnd = file.U32(at + 0x44);
    }
    const uint64_t dataAt = file.U32(at + 0x48);
    // Without the data bit the sample counts as empty whatever its length field says, and
    // FinishSample then drops its loops.
    if (!(flags & 0x01) || length == 0) {
        length = 0;
    }
    if (length > kMaxSampleLength) {
        info.warnings.push_back("sample " + std::to_string(index + 1) + " is cut to 2^26 values");
        length = kMaxSampleLength;
    }
    const int32_t channels = s.stereo ? 2 : 1;
    const uint64_t unit = s.sixteenBit ? 2 : 1;
    const uint64_t have = dataAt < file.Size() ? file.Size() - dataAt : 0;
    // No more values than the data can hold: a compressed value takes at least one bit.
    const uint64_t most = s.compressed ? have * 8 / uint64_t(channels) : have / unit / channels;
    if (length > most) {
        if (length > 0) {
            info.warnings.push_back("sample " + std::to_string(index + 1) +
                                    " has less data than its length says");
        }
        length = static_cast<uint32_t>(most);
    }
    s.hasData = length > 0;
    if (!AllocateValues(s, length)) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    if (length == 0) {
        FinishSample(s);
        return true;
    }
    std::vector<int16_t> left, right;
    try {
        // Cleared first, so values that the file or the decompressor does not supply stay silent.
        left.assign(length, 0);
        if (s.stereo) {
            right.assign(length, 0);
        }
    } catch (const std::bad_alloc&) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    const bool isSigned = convert & 0x01;
    uint32_t got = 0;
    if (s.compressed) {
        const bool it215 = convert & 0x04;
        size_t consumed = 0;
        got = DecompressItSample(file.Data() + dataAt, have, length, s.sixteenBit, it215,
                                 left.data(), &consumed);
        // The right channel's compressed blocks begin where the left channel's end, so consumed
        // gives their offset.
        if (s.stereo) {
            DecompressItSample(file.Data() + dataAt + consumed, have - consumed, length,
                               s.sixteenBit, it215, right.data(), nullptr);
        }
    } else {
        got = ReadPcm(file, dataAt, length, s.sixteenBit, isSigned, left.data());
        // Uncompressed stereo is not interleaved: the right channel's values follow after length
        // left ones.
        if (s.stereo) {
            ReadPcm(file, dataAt + length * unit, length, s.sixteenBit, isSigned, right.data());
        }
    }
    if (got < length) {
        info.warnings.push_back("sample " + std::to_string(index + 1) + " decodes to " +
                                std::to_string(got) + " of its " + std::to_string(length) +
                                " values");
    }
    for (uint32_t k = 0; k < length; ++k) {
        // The engine plays a mono mix. The sum is made in int, so two values of 32767 average to
        // 32767 without overflow.
        s.sample.data[k] = s.stereo ? static_cast<int16_t>((left[k] + right[k]) / 2) : left[k];
    }
    // Moved only now, since the mix above reads both vectors.
    if (s.stereo) {
        s.left = std::move(left);
        s.right = std::move(right);
    }
    // Comes last because the guard values are copied from the mixed data.
    FinishSample(s);
    return true;
}

void ReadEnvelope(const Bytes& file, uint64_t at, MusicFormatEnvelope& e, bool filterFlag) {
    const uint8_t flags = file.U8(at);
    // An envelope has room for 25 nodes of 3 bytes each, a signed value and then a 16-bit tick; a
    // larger count would read into what follows.
    const int32_t count = std::min<int32_t>(file.U8(at + 1), 25);
    e.enabled = flags & 0x01;
    e.loop = flags & 0x02;
    e.sustain = flags & 0x04;
    e.carry = flags & 0x08;
    // Bit 0x80 is read for the pitch envelope alone, where it turns the envelope into a filter
    // one.
    e.filter = filterFlag && (flags & 0x80);
    e.loopStart = file.U8(at + 2);
    e.loopEnd = file.U8(at + 3);
    e.sustainStart = file.U8(at + 4);
    e.sustainEnd = file.U8(at + 5);
    uint16_t tick = 0;
    for (int32_t k = 0; k < count; ++k) {
        const uint64_t point = at + 6 + 3 * uint64_t(k);
        // Ticks never go back, so an envelope always moves forward.
        tick = std::max<uint16_t>(tick, file.U16(point + 1));
        e.points.push_back({tick, static_cast<int8_t>(file.U8(point))});
    }
    // Loop ends are node indexes and inclusive. With 3 nodes the last is 2, so a loop end of 3
    // switches the loop off, and readers of the points need no check of their own.
    const int32_t last = std::max<int32_t>(count - 1, 0);
    if (e.loopStart > e.loopEnd || e.loopEnd > last) {
        e.loop = false;
    }
    if (e.sustainStart > e.sustainEnd || e.sustainEnd > last) {
        e.sustain = false;
    }
    if (count == 0) {
        e.enabled = false;
    }
}

void ReadInstrument(const Bytes& file, uint64_t at, bool oldFormat, MusicFormatInstrument& ins) {
    ins.oldFormat = oldFormat;
    for (int32_t n = 0; n < 120; ++n) {
        // The 120 keyboard entries are pairs of note and sample number. The note is limited here;
        // the sample number is kept as stored, and MakeInstrument checks it against the samples
        // loaded.
        ins.keyboard[n].note = std::min<uint8_t>(file.U8(at + 0x40 + 2 * uint32_t(n)), 119);
        ins.keyboard[n].sample = file.U8(at + 0x41 + 2 * uint32_t(n));
    }
    // The older layout has a volume envelope but no panning or pitch envelope, so the fields it
    // lacks keep their defaults and the function returns early.
    if (oldFormat) {
        const uint8_t flags = file.U8(at + 0x11);
        ins.volume.enabled = flags & 0x01;
        ins.volume.loop = flags & 0x02;
        ins.volume.sustain = flags & 0x04;
        ins.volume.loopStart = file.U8(at + 0x12);
        ins.volume.loopEnd = file.U8(at + 0x13);
        ins.volume.sustainStart = file.U8(at + 0x14);
        ins.volume.sustainEnd = file.U8(at + 0x15);
        // Both layouts end on one scale, where 65536 is a whole volume per tick: 512 * 128 here
        // and 1024 * 64 in the newer layout. An old fade of 256 gives 32768, half the volume per
        // tick.
        ins.fadeout = std::min<uint32_t>(file.U16(at + 0x18), 256) * 128; // of 512 per tick
        // Limited before the cast, so the enum cannot hold a value outside 0..3.
        ins.newNoteAction = static_cast<NewNoteAction>(std::min<uint8_t>(file.U8(at + 0x1A), 3));
        ins.duplicateCheck = file.U8(at + 0x1B) ? DuplicateCheck::Note : DuplicateCheck::Off;
        // Node points: (tick, value) pairs until a tick of 255.
        for (int32_t k = 0; k < 25; ++k) {
            const uint8_t tick = file.U8(at + 0x1F8 + 2 * uint32_t(k));
            if (tick == 0xFF) {
                break;
            }
            // As in ReadEnvelope, ticks may not go back: a tick of 5 after one of 8 is stored as
            // 8.
            const uint16_t previous = ins.volume.points.empty() ? 0 : ins.volume.points.back().tick;
            ins.volume.points.push_back(
                {std::max<uint16_t>(tick, previous),
                 static_cast<int8_t>(std::min<uint8_t>(file.U8(at + 0x1F9 + 2 * k), 64))});
        }
        const int32_t last = std::max<int32_t>(int32_t(ins.volume.points.size()) - 1, 0);
        if (ins.volume.loopStart > ins.volume.loopEnd || ins.volume.loopEnd > last) {
            ins.volume.loop = false;
        }
        if (ins.volume.sustainStart > ins.volume.sustainEnd || ins.volume.sustainEnd > last) {
            ins.volume.sustain = false;
        }
        if (ins.volume.points.empty()) {
            ins.volume.enabled = false;
        }
        return;
    }
    ins.newNoteAction = static_cast<NewNoteAction>(std::min<uint8_t>(file.U8(at + 0x11), 3));
    ins.duplicateCheck = static_cast<DuplicateCheck>(std::min<uint8_t>(file.U8(at + 0x12), 3));
    ins.duplicateAction = static_cast<DuplicateAction>(std::min<uint8_t>(file.U8(at + 0x13), 2));
    ins.fadeout = std::min<uint32_t>(file.U16(at + 0x14), 1024) * 64; // of 1024 per tick
    // The byte is signed, so it is cast to int8_t before clamping; 0xF0 means -16, not 240.
    ins.pitchPanSeparation =
        static_cast<int8_t>(std::clamp<int>(static_cast<int8_t>(file.U8(at + 0x16)), -32, 32));
    ins.pitchPanCentre = std::min<uint8_t>(file.U8(at + 0x17), 119);
    ins.globalVolume = std::min<uint8_t>(file.U8(at + 0x18), 128);
    const uint8_t pan = file.U8(at + 0x19);
    // The top bit has the opposite sense from the sample header: here a set bit means that the
    // instrument has no default panning.
    if (!(pan & 0x80)) {
        ins.defaultPanning = std::min<int16_t>(pan, 64);
    }
    ins.randomVolume = std::min<uint8_t>(file.U8(at + 0x1A), 100);
    ins.randomPanning = std::min<uint8_t>(file.U8(at + 0x1B), 64);
    const uint8_t cutoff = file.U8(at + 0x3A), resonance = file.U8(at + 0x3B);
    // The top bit says the value is in use and the low seven bits hold it; 0x80 is therefore a
    // cutoff of 0, which differs from no cutoff.
    if (cutoff & 0x80) {
        ins.filterCutoff = cutoff & 0x7F;
    }
    if (resonance & 0x80) {
        ins.filterResonance = resonance & 0x7F;
    }
    ReadEnvelope(file, at + 0x130, ins.volume, false);
    ReadEnvelope(file, at + 0x182, ins.panning, false);
    ReadEnvelope(file, at + 0x1D4, ins.pitch, true);
    // ReadEnvelope keeps node values as signed bytes, so each kind gets its range here: volume
    // 0..64, panning and pitch -32..32.
    for (auto& p : ins.volume.points) {
        p.value = std::clamp<int8_t>(p.value, 0, 64);
    }
    for (auto* e : {&ins.panning, &ins.pitch}) {
        for (auto& p : e->points) {
            p.value = std::clamp<int8_t>(p.value, -32, 32);
        }
    }
}

// An XM envelope from an IT one: up to 12 points, the sustain loop's start as XM's sustain
// point; offset shifts panning's -32..32 into XM's 0..64.
void ToXmEnvelope(const MusicFormatEnvelope& e, int32_t offset, MusicEnvelopePoint* points,
                  uint8_t& count, uint8_t& type, uint8_t& sustain, uint8_t& loopStart,
                  uint8_t& loopEnd) {
    count = static_cast<uint8_t>(std::min<size_t>(e.points.size(), 12));
    for (uint8_t k = 0; k < count; ++k) {
        points[k].tick = e.points[k].tick;
        points[k].value = static_cast<uint16_t>(std::clamp(e.points[k].value + offset, 0, 64));
    }
    type = 0;
    // XM needs two points for an envelope to run. Type bit 1 switches it on, 2 adds sustain and 4
    // the loop; the last two are set only when their nodes are among the points kept.
    if (e.enabled && count >= 2) {
        type = 1;
        if (e.sustain && e.sustainStart < count) {
            type |= 2;
            sustain = e.sustainStart;
        }
        // Checking the end is enough, because the reading of the instrument has already dropped
        // loops that start after they end.
        if (e.loop && e.loopEnd < count) {
            type |= 4;
            loopStart = e.loopStart;
            loopEnd = e.loopEnd;
        }
    }
}

// The engine's instrument for an IT instrument: its first 16 distinct samples (notes of any
// further one play the sample the keyboard names), the notes XM has, the volume and panning
// envelopes and the fade-out.
bool MakeInstrument(const MusicFormatInstrument& source, const std::string& name,
                    const MusicFormatInfo& info, MusicInstrument& ins) {
    for (auto& s : ins.samples) {
        s = &g_musicEmptySample;
    }
    CopyField(ins.name, name);
    int32_t used[16];
    int32_t count = 0;
    for (int32_t xm = 1; xm <= 96; ++xm) {
        // Undoes XmNote: XM note 49 is IT note 60, so the 96 XM notes cover IT notes 12..107. The
        // result goes to noteSamples[48].
        const int32_t sample = source.keyboard[xm + 11].sample;
        // 255 stands for a note without a sample and is what gets stored when the keyboard names 0
        // or a sample that does not exist.
        uint8_t slot = 255;
        if (sample >= 1 && size_t(sample) <= info.samples.size()) {
            for (int32_t k = 0; k < count; ++k) {
                if (used[k] == sample) {
                    slot = static_cast<uint8_t>(k);
                }
            }
            // Slots go to samples in the order in which the notes first name them. A copy shares
            // its values with info.samples, so the samples must be loaded and finished before this
            // runs.
            if (slot == 255 && count < 16) {
                auto* copy =
                    new (std::nothrow) MusicSample(info.samples[size_t(sample - 1)].sample);
                if (!copy) {
                    return false;
                }
                copy->allocation = nullptr; // the data belongs to info.samples
                ins.samples[count] = copy;
                used[count] = sample;
                slot = static_cast<uint8_t>(count++);
                ins.sampleCount = count;
            } else if (slot == 255) {
                // The 17th distinct sample and later ones get no slot; this marker sends their
                // notes back to the IT keyboard table.
                slot = MUSIC_KEYBOARD_SAMPLE;
            }
        }
        ins.noteSamples[xm - 1] = slot;
    }
    ToXmEnvelope(source.volume, 0, ins.volumePoints, ins.volumePointCount, ins.volumeType,
                 ins.volumeSustain, ins.volumeLoopStart, ins.volumeLoopEnd);
    ToXmEnvelope(source.panning, 32, ins.panningPoints, ins.panningPointCount, ins.panningType,
                 ins.panningSustain, ins.panningLoopStart, ins.panningLoopEnd);
    ins.storedVolumeType = ins.volumeType;
    ins.storedPanningType = ins.panningType;
    // The largest fade is 1024 * 64 = 65536, one more than 16 bits hold, so it is lowered to
    // 65535.
    ins.fadeout = static_cast<uint16_t>(std::min<uint32_t>(source.fadeout, 65535));
    return true;
}

// Rewrites jump targets from the file's order numbers to those of the shortened list. It must run
// exactly once, after the cells are decoded, since a second pass would map the new numbers again.
// orderMap needs 256 entries, as a parameter can be any byte.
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

std::string ReadMessage(const Bytes& file, uint32_t at, uint32_t length, MusicFormatInfo& info) {
    std::string text;
    // An offset exactly at the file's end passes and gives an empty message; only one beyond it
    // draws the warning.
    if (!file.Has(at, 0)) {
        info.warnings.push_back("the song message lies past the end of the file");
        return text;
    }
    for (uint32_t k = 0; k < length && uint64_t(at) + k < file.Size(); ++k) {
        const uint8_t c = file.U8(uint64_t(at) + k);
        if (c == 0) {
            break;
        }
        // IT ends message lines with a carriage return, which becomes a newline here.
        text.push_back(c == '\r' ? '\n' : static_cast<char>(c));
    }
    return text;
}

// The embedded MIDI configuration after the pointer tables (and the edit history, when the file
// keeps one): 9 global macros, then 16 parametered and 128 fixed ones, 32 bytes each. A block
// the file cuts short is left out with a warning, and the default macros play.
void ReadMacros(const Bytes& file, uint64_t at, uint16_t special, MusicFormatInfo& info) {
    constexpr uint64_t kMacroSize = 32, kGlobalMacros = 9, kParametered = 16, kFixed = 128;
    if (special & 0x02) {
        // The history is a 16-bit count followed by 8 bytes per entry: 3 entries move the position
        // by 26 bytes.
        at += 2 + 8ull * file.U16(at); // the edit history
    }
    // The block is 153 macros of 32 bytes, 4896 in all. Checking it whole means that the two lists
    // are either both complete or both empty.
    if (!file.Has(at, (kGlobalMacros + kParametered + kFixed) * kMacroSize)) {
        info.warnings.push_back("the embedded MIDI configuration runs past the end of the file; "
                                "the default macros play");
        return;
    }
    // The global macros are passed over; only the parametered and fixed ones are stored.
    at += kGlobalMacros * kMacroSize;
    for (uint64_t k = 0; k < kParametered; ++k, at += kMacroSize) {
        info.parameteredMacros.push_back(file.Text(at, kMacroSize));
    }
    for (uint64_t k = 0; k < kFixed; ++k, at += kMacroSize) {
        info.fixedMacros.push_back(file.Text(at, kMacroSize));
    }
}

// Patterns are scanned for their size, the song and its orders are built, the patterns are
// decoded, and then samples and instruments follow. The info stays local until the load succeeds,
// while the song goes into module as soon as it exists, so that Finish can free it after a later
// failure.
bool LoadIt(LoadedModule& module, const Bytes& file) {
    if (!file.Matches(0, "IMPM", 4)) {
        return Fail(module, ModuleLoadStatus::Format,
                    "not an IT module (it does not begin with \"IMPM\")");
    }
    if (!file.Has(0, kHeaderSize)) {
        return Fail(module, ModuleLoadStatus::Truncated,
                    "an IT header of %zu bytes, shorter than the 192 it needs", file.Size());
    }
    const uint32_t orderCount = file.U16(0x20);
    uint32_t instrumentCount = file.U16(0x22);
    uint32_t sampleCount = file.U16(0x24);
    uint32_t patternCount = file.U16(0x26);
    const uint16_t version = file.U16(0x28), compatible = file.U16(0x2A);
    const uint16_t flags = file.U16(0x2C), special = file.U16(0x2E);
    // The order list takes one byte per entry and the three pointer tables after it four bytes
    // each. The offsets use the counts from the file, so they must be worked out before those
    // counts are lowered below.
    const uint64_t instrumentPointers = kHeaderSize + orderCount;
    const uint64_t samplePointers = instrumentPointers + 4ull * instrumentCount;
    const uint64_t patternPointers = samplePointers + 4ull * sampleCount;
    if (!file.Has(0, patternPointers + 4ull * patternCount)) {
        return Fail(module, ModuleLoadStatus::Truncated,
                    "an IT header whose order and pointer tables (%u orders, %u instruments, "
                    "%u samples, %u patterns) run past the end of the file",
                    orderCount, instrumentCount, sampleCount, patternCount);
    }
    auto info = std::make_unique<MusicFormatInfo>();
    info->format = ModuleFormat::It;
    info->variant = "IMPM";
    info->tracker = TrackerName(version);
    info->createdWith = version;
    info->compatibleWith = compatible;
    info->stereo = flags & 0x01;
    info->instrumentMode = flags & 0x04;
    info->linearSlides = flags & 0x08;
    info->oldEffects = flags & 0x10;
    info->compatibleGxx = flags & 0x20;
    info->globalVolume = std::min<uint8_t>(file.U8(0x30), 128);
    info->mixingVolume = std::min<uint8_t>(file.U8(0x31), 128);
    info->panSeparation = std::min<uint8_t>(file.U8(0x34), 128);
    if (special & 0x01) {
        info->message = ReadMessage(file, file.U32(0x38), file.U16(0x36), *info);
    }
    if ((special & 0x08) || (flags & 0x80)) {
        ReadMacros(file, patternPointers + 4ull * patternCount, special, *info);
    }
    if (sampleCount > 255 || instrumentCount > 255) {
        info->warnings.push_back("only the first 255 instruments and samples can be named");
        sampleCount = std::min(sampleCount, 255u);
        instrumentCount = std::min(instrumentCount, 255u);
    }
    if (patternCount > 256) {
        info->warnings.push_back("patterns past 255 cannot be named by an order");
        patternCount = 256;
    }

    // Patterns are scanned first to learn how many channels the song uses.
    struct PatternPlace {
        uint64_t at = 0; // 0: an empty 64-row pattern
        uint32_t length = 0;
        int32_t rows = 64;
        int32_t storedRows = 0; // rows up to the last with data: only these get cells
    };
    std::vector<PatternPlace> places(patternCount);
    int32_t highest = -1;
    for (uint32_t p = 0; p < patternCount; ++p) {
        const uint64_t at = file.U32(patternPointers + 4ull * p);
        if (at == 0) {
            continue;
        }
        if (!file.Has(at, kPatternHeaderSize)) {
            return Fail(module, ModuleLoadStatus::Truncated,
                        "an IT header whose pattern %u points past the end of the file", p);
        }
        const uint32_t length = file.U16(at);
        const int32_t rows = file.U16(at + 2);
        if (rows < 1 || rows > kMaxRows) {
            return Fail(module, ModuleLoadStatus::Corrupt, "IT pattern %u has %d rows (1 to %d)", p,
                        rows, kMaxRows);
        }
        // Only a warning: the missing bytes read as zeros, which decode as empty rows.
        if (!file.Has(at + kPatternHeaderSize, length)) {
            info->warnings.push_back("pattern " + std::to_string(p) +
                                     "'s data runs past the end of the file");
        }
        places[p] = {at + kPatternHeaderSize, length, rows, 0};
        // With null cells this pass finds just the highest channel and the last row with data,
        // which set how many cells are allocated later.
        highest = std::max(highest, DecodePattern(file, places[p].at, length, rows, nullptr, 0,
                                                  *info, &places[p].storedRows));
    }
    info->notesOutOfRange = 0; // counted again below, once
    // A song whose patterns are all empty still gets one channel.
    const int32_t channels = std::max(highest + 1, 1);
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t pan = file.U8(0x40 + uint32_t(c));
        const uint8_t level = pan & 0x7F;
        // Level 100 marks surround and is stored as -1; the others scale from 0..64 to 0..256, so
        // 32 becomes 128. The top bit of the same byte mutes the channel.
        info->channelPanning.push_back(
            static_cast<int16_t>(level == 100 ? -1 : std::min(256, std::min<int>(level, 64) * 4)));
        info->channelVolume.push_back(std::min<uint8_t>(file.U8(0x80 + uint32_t(c)), 64));
        info->channelMuted.push_back((pan & 0x80) != 0);
    }

    MusicSong* song = NewSong();
    if (!song) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    module.song = song;
    CopyField(song->title, file.Text(4, 26));
    CopyField(song->trackerName, info->tracker);
    song->channelCount = static_cast<int16_t>(channels);
    song->flags = info->linearSlides ? 1 : 0;
    const uint8_t speed = file.U8(0x32), tempo = file.U8(0x33);
    song->defaultSpeed = static_cast<int16_t>(speed == 0 ? 6 : speed);
    // Tempos below 32 fall back to 125.
    song->defaultBpm = static_cast<int16_t>(tempo < 32 ? 125 : tempo);
    // IT's global volume runs to 128 and the engine's to 64, so it is halved.
    song->initialGlobalVolume = static_cast<uint8_t>(info->globalVolume / 2);
    uint8_t orders[256] = {}, orderMap[256] = {};
    int32_t kept = 0;
    {
        uint32_t k = 0;
        for (; k < orderCount && k < 256; ++k) {
            const uint8_t o = file.U8(kHeaderSize + k);
            // Each file position maps to the number of orders kept before it, so a jump to a
            // dropped 254 lands on the next kept order. Orders 3, 254, 7, 255 keep 3 and 7 and map
            // to 0, 1, 1, 2.
            orderMap[k] = static_cast<uint8_t>(std::min(kept, 255));
            if (o == 255) {
                break;
            }
            if (o != 254 && kept < 256) {
                orders[kept++] = o;
            }
        }
        // Positions from the end of the list on map to the number of orders kept, or 255 at most,
        // just past the last order of a shorter list.
        for (; k < 256; ++k) {
            orderMap[k] = static_cast<uint8_t>(std::min(kept, 255));
        }
    }
    // Sets patternSlots to cover both the stored patterns and those the orders name, so it must
    // come before AllocatePatterns.
    SetOrders(song, orders, kept, static_cast<int32_t>(patternCount));
    if (!AllocatePatterns(song, song->patternSlots)) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    // In sample mode a cell's instrument number names a sample directly.
    const uint32_t instrumentLimit = info->instrumentMode ? instrumentCount : sampleCount;
    for (uint32_t p = 0; p < patternCount; ++p) {
        MusicPattern& pattern = song->patterns[p];
        const int32_t stored = places[p].storedRows;
        // Called for empty patterns too, because it also sets their row count.
        if (!AllocatePatternCells(pattern, places[p].rows, stored, channels)) {
            return Fail(module, ModuleLoadStatus::Memory, "out of memory");
        }
        if (stored == 0) {
            continue;
        }
        int32_t storedAgain = 0;
        std::vector<uint8_t> lostVolumes(size_t(stored) * size_t(channels), 0);
        // The second pass writes the cells. It is given only the stored rows, so it cannot write
        // past the cells just allocated, and it counts the out-of-range notes for good.
        DecodePattern(file, places[p].at, places[p].length, stored, pattern.cells, channels, *info,
                      &storedAgain, lostVolumes.data());
        if (std::any_of(lostVolumes.begin(), lostVolumes.end(), [](uint8_t b) { return b != 0; })) {
            // Grown only when a cell lost part of its volume byte, so a song without such cells
            // keeps the list empty. Resizing again to the same size leaves earlier patterns in
            // place.
            info->keptVolumeColumn.resize(patternCount);
            info->keptVolumeColumn[p] = std::move(lostVolumes);
        }
        for (int64_t k = 0; k < int64_t(stored) * channels; ++k) {
            // A number past the last instrument becomes 0, no instrument, so the numbers left in
            // the cells have a record to refer to.
            if (pattern.cells[k].instrument > instrumentLimit) {
                pattern.cells[k].instrument = 0;
            }
        }
    }
    RenumberJumps(song, orderMap);

    // Sized once, before records are copied from it; the instruments point at these samples, so
    // the vector must not grow after this.
    info->samples.resize(sampleCount);
    std::vector<std::string> sampleNames(sampleCount);
    for (uint32_t s = 0; s < sampleCount; ++s) {
        const uint64_t at = file.U32(samplePointers + 4ull * s);
        if (!file.Has(at, kSampleHeaderSize)) {
            return Fail(module, ModuleLoadStatus::Truncated,
                        "an IT header whose sample %u points past the end of the file", s + 1);
        }
        if (!LoadSample(module, file, *info, s, at, sampleNames[s])) {
            return false;
        }
    }

    if (!info->instrumentMode) {
        if (!MakeSampleInstruments(song, *info, sampleNames.data())) {
            return Fail(module, ModuleLoadStatus::Memory, "out of memory");
        }
        module.info = std::move(info);
        return true;
    }
    // Files whose compatible version is below 2.00 use the older instrument layout.
    const bool oldFormat = compatible < 0x200;
    info->instruments.resize(instrumentCount);
    song->instruments = new (std::nothrow) MusicInstrument[instrumentCount ? instrumentCount : 1]{};
    if (!song->instruments) {
        return Fail(module, ModuleLoadStatus::Memory, "out of memory");
    }
    song->instrumentCount = static_cast<int16_t>(instrumentCount);
    // Fills the slots of every instrument before any is built, so that a failure partway leaves no
    // null sample pointer among those not yet reached.
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        for (auto& s : song->instruments[i].samples) {
            s = &g_musicEmptySample;
        }
    }
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        const uint64_t at = file.U32(instrumentPointers + 4ull * i);
        if (!file.Has(at, kInstrumentSize)) {
            return Fail(module, ModuleLoadStatus::Truncated,
                        "an IT header whose instrument %u points past the end of the file", i + 1);
        }
        if (!file.Matches(at, "IMPI", 4)) {
            info->warnings.push_back("instrument " + std::to_string(i + 1) +
                                     " has no \"IMPI\" signature");
        }
        ReadInstrument(file, at, oldFormat, info->instruments[i]);
        const std::string name = file.Text(at + 0x20, 26);
        // Copies records out of info->samples, which is why the samples are loaded before the
        // instruments.
        if (!MakeInstrument(info->instruments[i], name, *info, song->instruments[i])) {
            return Fail(module, ModuleLoadStatus::Memory, "out of memory");
        }
    }
    module.info = std::move(info);
    return true;
}

} // namespace
} // namespace formats

LoadedModule LoadItModule(const uint8_t* data, size_t size) {
    LoadedModule module;
    // The file is only viewed during this call: text, cells and sample values are copied out, so
    // the caller may release data afterwards.
    const bool loaded = formats::LoadIt(module, formats::Bytes(data, size));
    return formats::Finish(std::move(module), loaded);
}
