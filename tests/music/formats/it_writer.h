// A little IT writer for the format tests and fuzz seeds: header with its tables, instruments in
// the new or the old format, samples plain or compressed (2.14 or 2.15, with width changes on
// the way), packed patterns (optionally reusing each channel's last values) and a message.
#pragma once

#include "byte_writer.h"

#include <algorithm>
#include <utility>

namespace itw {

// 'A' gives 1, 'D' 4 and 'S' 19. Numbering starts at 1 because a Cell's command of 0 means none.
// The letter has to be an upper-case one.
inline uint8_t Command(char letter) {
    return uint8_t(letter - 'A' + 1);
}

struct Cell {
    int note = -1; // 0..119, 254 cut, 255 off; -1 none
    int instrument = 0;
    int volume = -1; // the volume column 0..212; -1 none
    uint8_t command = 0;
    uint8_t parameter = 0;
};

// Cells lie row by row and their count must be rows x channels of the module that owns the
// pattern, since both at() and PackPattern index them that way without checking.
struct Pattern {
    int rows = 64;
    std::vector<Cell> cells; // rows x channels
    // In every struct here a negative override means the true value. Zero or more replaces just
    // the number written to the file; the data itself still goes out whole and in its usual place.
    int64_t pointerOverride = -1;
    int64_t lengthOverride = -1;
};

enum class Compression { None, It214, It215 };

struct Sample {
    std::string name = "sample";
    std::vector<int16_t> values; // -128..127 for 8-bit
    // The header's length is taken from `values` alone, so a right channel should hold as many
    // values as the left.
    std::vector<int16_t> right;  // stereo: the right channel
    bool sixteenBit = false;
    bool isSigned = true;
    Compression compression = Compression::None;
    bool loop = false, pingPong = false;
    // Loop ends are one past the last value played: addLoopedInstrument sets loopEnd to the size
    // to loop the whole sample.
    uint32_t loopStart = 0, loopEnd = 0;
    bool sustain = false, sustainPingPong = false;
    uint32_t sustainStart = 0, sustainEnd = 0;
    uint8_t volume = 64, globalVolume = 64;
    int panning = -1; // 0..64
    uint32_t c5Speed = 8363;
    uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
    int64_t lengthOverride = -1;
    int64_t pointerOverride = -1;
};

struct Envelope {
    uint8_t flags = 0; // 1 on, 2 loop, 4 sustain, 8 carry, 0x80 filter (pitch)
    // WriteEnvelope lays out 25 slots but writes this vector's size as the count, so keep to 25
    // points or fewer.
    std::vector<std::pair<int8_t, uint16_t>> points; // (value, tick)
    uint8_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
};

struct Instrument {
    std::string name = "instrument";
    uint8_t nna = 0, dct = 0, dca = 0;
    uint16_t fadeout = 0;
    uint8_t globalVolume = 128;
    int panning = -1; // 0..64
    uint8_t randomVolume = 0, randomPanning = 0;
    int8_t pitchPanSeparation = 0;
    uint8_t pitchPanCentre = 60;
    int cutoff = -1, resonance = -1; // 0..127
    // Sample numbers count from 1. Left at zero, every note would point at note 0 and sample 0, so
    // call map() or fill the table before writing.
    uint8_t keyboard[120][2] = {};   // (note, sample); filled by Instrument()'s caller
    Envelope volume, panning_, pitch;
    int64_t pointerOverride = -1;

    // Every note plays itself on `sample`.
    void map(int sample) {
        for (int n = 0; n < 120; ++n)
            keyboard[n][0] = uint8_t(n), keyboard[n][1] = uint8_t(sample);
    }
};

struct Module {
    std::string title = "it test";
    int channels = 4;
    std::vector<uint8_t> orders = {0, 255};
    std::vector<Pattern> patterns;
    std::vector<Sample> samples;
    std::vector<Instrument> instruments; // instrument mode when not empty
    // Bit 4, the instrument mode, is added by Write() when there are instruments. Clearing 8 turns
    // the linear slides off.
    uint16_t flags = 0x09;               // stereo, linear slides (instrument mode added)
    // `compatible` is more than a header field: below 0x200 it makes Write() use the old
    // instrument layout. `version` is just stored.
    uint16_t version = 0x0214, compatible = 0x0214;
    uint8_t globalVolume = 128, mixingVolume = 48, speed = 6, tempo = 125, separation = 128;
    std::vector<uint8_t> channelPan; // default 32 for each
    std::vector<uint8_t> channelVolume;
    std::string message;
    bool reuseValues = false; // pack with each channel's last mask and values
    int64_t messageOffsetOverride = -1;
    // An embedded MIDI configuration when not empty: 16 parametered then 128 fixed macros (the
    // global ones left blank); cut to macroBlockLength bytes when that is set.
    std::vector<std::string> macros;
    // It has an effect only when macros are given. The full block is 9 * 32 + 144 * 32 = 4896
    // bytes; a larger length pads it with zeros.
    int64_t macroBlockLength = -1;

    // A sample of `values`, looped whole, and an instrument that plays it on every note.
    void addLoopedInstrument(std::vector<int16_t> values) {
        Sample s;
        s.values = std::move(values);
        s.loop = true;
        // Reads the size from the sample, because `values` has been moved from by now.
        s.loopEnd = uint32_t(s.values.size());
        samples.push_back(s);
        Instrument ins;
        // Taken after the push, the size is the 1-based number of the new sample: 1 for the first
        // call on an empty module.
        ins.map(int(samples.size()));
        instruments.push_back(ins);
    }
    // Set `channels` before the first call, as it fixes the size of the cells here and the stride
    // in at(). The returned reference lasts until the next pattern is added, which may move the
    // vector.
    Pattern& addPattern(int rows = 64) {
        patterns.push_back(Pattern{rows, std::vector<Cell>(size_t(rows * channels)), -1, -1});
        return patterns.back();
    }
    // Pattern, row and channel count from 0 and are not range-checked. With 2 channels, row 3 of
    // channel 1 is cell 3 * 2 + 1 = 7.
    Cell& at(size_t pattern, int row, int channel) {
        return patterns[pattern].cells[size_t(row * channels + channel)];
    }
};

// --- Compression -------------------------------------------------------------------------------

class BitWriter {
public:
    std::vector<uint8_t> bytes;
    // Bits go in from the lowest up, and a value may straddle bytes. put(5, 3) then put(3, 2)
    // gives the bits 1,0,1,1,1 and so the byte 0x1D. A byte is added when its first bit arrives,
    // which leaves the unused top bits of the last one zero.
    void put(uint32_t value, int bits) {
        for (int k = 0; k < bits; ++k, ++count_) {
            if ((count_ & 7) == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> k) & 1) << (count_ & 7));
        }
    }

private:
    uint64_t count_ = 0;
};

// Tells whether v can be written in w bits without looking like a code that changes the width.
// Below 7 bits one pattern, -half, is reserved. From 7 bits up to top a band around the sign
// change is: for 8-bit at width 7 the patterns 60..67, leaving -60..59 for values. The top width
// has an extra bit for the codes, so everything fits, which also ends the caller's search.
inline bool FitsWidth(int32_t v, int w, bool sixteenBit) {
    const int top = sixteenBit ? 17 : 9;
    const int32_t half = 1 << (w - 1);
    if (w < 7)
        return v > -half && v < half;
    if (w < top) {
        const int32_t span = sixteenBit ? 8 : 4;
        return v >= -half + span && v <= half - span - 1;
    }
    return true;
}

// One block's values as the decoder reads them, switching width where it pays.
inline std::vector<uint8_t> CompressBlock(const int16_t* values, size_t count, bool sixteenBit,
                                          bool it215) {
    const int top = sixteenBit ? 17 : 9;
    const uint32_t mask = sixteenBit ? 0xFFFF : 0xFF;
    BitWriter out;
    // Each block starts at the top width with both predictors at zero, because a decoder resets
    // there too; nothing may carry over from the block before.
    int width = top;
    int32_t previous = 0, previousDelta = 0;
    for (size_t k = 0; k < count; ++k) {
        const int32_t x = sixteenBit ? values[k] : int8_t(values[k]);
        const int32_t delta = x - previous;
        // 2.14 stores differences, 2.15 differences of differences. The values 10, 13, 17 become
        // 10, 3, 4 in the first and 10, -7, 1 in the second.
        int32_t e = it215 ? delta - previousDelta : delta;
        previous = x;
        previousDelta = delta;
        // The value as a signed number of the sample's size.
        e = sixteenBit ? int16_t(uint16_t(e & 0xFFFF)) : int8_t(uint8_t(e & 0xFF));
        int need = 1;
        while (!FitsWidth(e, need, sixteenBit))
            ++need;
        // Widening is forced when the value does not fit. Narrowing waits for a gain of at least 3
        // bits, since the code itself takes room. Either way `need` differs from `width`, which
        // the codes below rely on.
        if (!FitsWidth(e, width, sixteenBit) || width - need >= 3) {
            // The code that changes the width to `need`.
            if (width < 7) {
                // The reserved pattern, then the new width in 3 or 4 bits. The current width is
                // left out of the numbering so that the rest fits: going from 3 to 5 in 8-bit data
                // writes 4 in three bits, then 3 in three.
                out.put(1u << (width - 1), width);
                out.put(uint32_t(need < width ? need - 1 : need - 2), sixteenBit ? 4 : 3);
            } else if (width < top) {
                // The codes follow right after `border`, the largest plain value, and again skip
                // the current width. For 8-bit data at width 8, border is 127 - 4 = 123, so going
                // to width 4 writes 127 and to width 9 writes 131.
                const uint32_t border = (mask >> (top - width)) - (sixteenBit ? 8 : 4);
                out.put(border + uint32_t(need < width ? need : need - 1), width);
            } else {
                // The extra top bit marks a code and the low bits hold the width less one: 0x103
                // goes from 9 to 4. Nothing is skipped, as `need` can only be smaller here.
                out.put((1u << (top - 1)) | uint32_t(need - 1), width);
            }
            width = need;
        }
        // At the top width the extra bit must stay clear, or a negative value would read as a
        // width code: -1 in 8 bits goes out as 0x0FF, not 0x1FF.
        out.put(uint32_t(e) & ((1u << width) - 1) & (width == top ? mask : 0xFFFFFFFFu), width);
    }
    return out.bytes;
}

inline std::vector<uint8_t> Compress(const std::vector<int16_t>& values, bool sixteenBit,
                                     bool it215) {
    formats_test::ByteWriter w;
    // Both sizes are 32768 bytes of unpacked data. Each block is preceded by its packed size in
    // bytes, so 0x18000 8-bit values make three blocks; no values make no output.
    const size_t block = sixteenBit ? 0x4000 : 0x8000;
    for (size_t at = 0; at < values.size(); at += block) {
        const size_t n = std::min(block, values.size() - at);
        const auto bytes = CompressBlock(values.data() + at, n, sixteenBit, it215);
        w.u16(uint32_t(bytes.size()));
        w.append(bytes);
    }
    return w.bytes;
}

// --- Writing -----------------------------------------------------------------------------------

inline void WriteEnvelope(formats_test::ByteWriter& w, const Envelope& e) {
    w.u8(e.flags);
    w.u8(uint32_t(e.points.size()));
    w.u8(e.loopStart), w.u8(e.loopEnd), w.u8(e.sustainStart), w.u8(e.sustainEnd);
    for (size_t k = 0; k < 25; ++k) {
        if (k < e.points.size())
            w.u8(uint8_t(e.points[k].first)), w.u16(e.points[k].second);
        else
            w.zeros(3);
    }
    w.u8(0);
}

inline void WriteInstrument(formats_test::ByteWriter& w, const Instrument& ins, bool oldFormat) {
    const size_t start = w.size();
    w.text("IMPI", 4);
    w.text("file.iti", 12);
    w.u8(0);
    if (oldFormat) {
        // The old layout has just the volume envelope, with its on, loop and sustain bits. The pan
        // and pitch envelopes, filter, panning and random values are dropped.
        w.u8(ins.volume.flags & 7);
        w.u8(ins.volume.loopStart), w.u8(ins.volume.loopEnd);
        w.u8(ins.volume.sustainStart), w.u8(ins.volume.sustainEnd);
        w.u16(0);
        w.u16(ins.fadeout);
        w.u8(ins.nna), w.u8(ins.dct);
        w.u16(0x0100);
        w.u8(0), w.u8(0);
        w.text(ins.name, 26);
        w.zeros(6);
    } else {
        w.u8(ins.nna), w.u8(ins.dct), w.u8(ins.dca);
        w.u16(ins.fadeout);
        w.u8(uint8_t(ins.pitchPanSeparation)), w.u8(ins.pitchPanCentre);
        w.u8(ins.globalVolume);
        // Here bit 0x80 means that no pan is set, the reverse of the sample header, where it marks
        // a pan in use.
        w.u8(ins.panning >= 0 ? uint32_t(ins.panning) : 0x80 | 32);
        w.u8(ins.randomVolume), w.u8(ins.randomPanning);
        w.u16(0x0214);
        w.u8(0), w.u8(0);
        w.text(ins.name, 26);
        // Bit 0x80 marks the value as in use, which tells a cutoff of 0 from none.
        w.u8(ins.cutoff >= 0 ? 0x80 | uint32_t(ins.cutoff) : 0);
        w.u8(ins.resonance >= 0 ? 0x80 | uint32_t(ins.resonance) : 0);
        w.zeros(4);
    }
    for (int n = 0; n < 120; ++n)
        w.u8(ins.keyboard[n][0]), w.u8(ins.keyboard[n][1]);
    if (oldFormat) {
        w.zeros(200); // the tick-by-tick volume table, which loaders rebuild from the nodes
        // Nodes are (tick, value) here, the other way round from WriteEnvelope. No count is
        // stored; a tick of 0xFF ends the list.
        for (size_t k = 0; k < 25; ++k) {
            if (k < ins.volume.points.size())
                w.u8(ins.volume.points[k].second), w.u8(uint8_t(ins.volume.points[k].first));
            else
                w.u8(0xFF), w.u8(0);
        }
    } else {
        WriteEnvelope(w, ins.volume);
        WriteEnvelope(w, ins.panning_);
        WriteEnvelope(w, ins.pitch);
    }
    // Both layouts take 554 bytes. The old one has filled them by now and the new one has 4 left;
    // a field added above must stay within that, or the unsigned difference wraps.
    w.zeros(start + 554 - w.size());
}

inline std::vector<uint8_t> PackPattern(const Module& m, const Pattern& p, bool reuse) {
    formats_test::ByteWriter w;
    // The starting values, -1 or 0, equal nothing that a cell can send, so a value is not reused
    // before it has been written once for its channel.
    std::vector<Cell> last(size_t(m.channels));
    std::vector<int> lastMask(size_t(m.channels), -1);
    for (int row = 0; row < p.rows; ++row) {
        for (int c = 0; c < m.channels; ++c) {
            const Cell& x = p.cells[size_t(row * m.channels + c)];
            Cell& l = last[size_t(c)];
            uint32_t mask = 0;
            if (x.note >= 0)
                mask |= reuse && x.note == l.note ? 0x10 : 0x01;
            if (x.instrument)
                mask |= reuse && x.instrument == l.instrument ? 0x20 : 0x02;
            if (x.volume >= 0)
                mask |= reuse && x.volume == l.volume ? 0x40 : 0x04;
            if (x.command)
                mask |= reuse && x.command == l.command && x.parameter == l.parameter ? 0x80 : 0x08;
            if (!mask)
                continue;
            // With reuse on, a repeated mask is left out and the clear top bit of the channel byte
            // says so: channel 0 writes 0x81 and a mask at first, then 0x01. Channels count from 1
            // because a 0 byte ends the row.
            const bool sameMask = reuse && int(mask) == lastMask[size_t(c)];
            w.u8(uint32_t(c + 1) | (sameMask ? 0 : 0x80));
            if (!sameMask)
                w.u8(mask);
            lastMask[size_t(c)] = int(mask);
            // The low four bits are followed by data; the high four stand for the same fields
            // taken from the channel's memory and bring no bytes.
            if (mask & 0x01)
                w.u8(uint32_t(x.note)), l.note = x.note;
            if (mask & 0x02)
                w.u8(uint32_t(x.instrument)), l.instrument = x.instrument;
            if (mask & 0x04)
                w.u8(uint32_t(x.volume)), l.volume = x.volume;
            if (mask & 0x08)
                w.u8(x.command), w.u8(x.parameter), l.command = x.command,
                                                    l.parameter = x.parameter;
        }
        w.u8(0);
    }
    return w.bytes;
}

// Writes front to back. The offset tables are reserved as zeros and patched once the position of
// each part is known, counted from the start of the file. Sample data comes last, so its pointers
// are patched into the sample headers.
inline std::vector<uint8_t> Write(const Module& m) {
    formats_test::ByteWriter w;
    const bool instrumentMode = !m.instruments.empty();
    w.text("IMPM", 4);
    w.text(m.title, 26);
    w.u16(0x1004);
    w.u16(uint32_t(m.orders.size()));
    w.u16(uint32_t(m.instruments.size()));
    w.u16(uint32_t(m.samples.size()));
    w.u16(uint32_t(m.patterns.size()));
    w.u16(m.version);
    w.u16(m.compatible);
    w.u16(uint32_t(m.flags | (instrumentMode ? 4 : 0)));
    w.u16((m.message.empty() ? 0 : 1) | (m.macros.empty() ? 0 : 8));
    w.u8(m.globalVolume), w.u8(m.mixingVolume), w.u8(m.speed), w.u8(m.tempo);
    w.u8(m.separation), w.u8(0);
    w.u16(uint32_t(m.message.size()));
    const size_t messageOffset = w.size();
    w.u32(0);
    w.u32(0);
    // The header has 64 slots for pan and volume however many channels the module uses.
    for (size_t c = 0; c < 64; ++c)
        w.u8(c < m.channelPan.size() ? m.channelPan[c] : 32);
    for (size_t c = 0; c < 64; ++c)
        w.u8(c < m.channelVolume.size() ? m.channelVolume[c] : 64);
    for (uint8_t o : m.orders)
        w.u8(o);
    const size_t instrumentTable = w.size();
    w.zeros(4 * m.instruments.size());
    const size_t sampleTable = w.size();
    w.zeros(4 * m.samples.size());
    const size_t patternTable = w.size();
    w.zeros(4 * m.patterns.size());
    if (!m.macros.empty()) {
        formats_test::ByteWriter block;
        // No pointer leads to this block: it has to follow the pattern table directly. These are
        // the nine global macros, 32 bytes each.
        block.zeros(9 * 32);
        for (size_t k = 0; k < 16 + 128; ++k)
            block.text(k < m.macros.size() ? m.macros[k] : std::string(), 32);
        if (m.macroBlockLength >= 0)
            block.bytes.resize(size_t(m.macroBlockLength));
        w.append(block.bytes);
    }

    if (!m.message.empty()) {
        w.put32(messageOffset,
                m.messageOffsetOverride >= 0 ? uint64_t(m.messageOffsetOverride) : w.size());
        // IT ends the lines of a message with a carriage return.
        for (char c : m.message)
            w.u8(c == '\n' ? '\r' : uint8_t(c));
        w.u8(0);
    }
    const bool oldFormat = m.compatible < 0x200;
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const auto& ins = m.instruments[i];
        w.put32(instrumentTable + 4 * i,
                ins.pointerOverride >= 0 ? uint64_t(ins.pointerOverride) : w.size());
        WriteInstrument(w, ins, oldFormat);
    }
    std::vector<size_t> headers;
    for (size_t s = 0; s < m.samples.size(); ++s) {
        const Sample& x = m.samples[s];
        // Keeps the true position, since the table entry may be overridden and the data pointer
        // still has to land in this header.
        headers.push_back(w.size());
        w.put32(sampleTable + 4 * s,
                x.pointerOverride >= 0 ? uint64_t(x.pointerOverride) : w.size());
        w.text("IMPS", 4);
        w.text("file.its", 12);
        w.u8(0);
        w.u8(x.globalVolume);
        uint32_t flags = x.values.empty() ? 0 : 1;
        flags |= x.sixteenBit ? 2 : 0;
        flags |= x.right.empty() ? 0 : 4;
        flags |= x.compression != Compression::None ? 8 : 0;
        flags |= x.loop ? 0x10 : 0;
        flags |= x.sustain ? 0x20 : 0;
        flags |= x.pingPong ? 0x40 : 0;
        flags |= x.sustainPingPong ? 0x80 : 0;
        w.u8(flags);
        w.u8(x.volume);
        w.text(x.name, 26);
        w.u8((x.isSigned ? 1 : 0) | (x.compression == Compression::It215 ? 4 : 0));
        w.u8(x.panning >= 0 ? 0x80 | uint32_t(x.panning) : 32);
        // Counted in values of one channel, not in bytes.
        w.u32(x.lengthOverride >= 0 ? uint64_t(x.lengthOverride) : x.values.size());
        w.u32(x.loopStart), w.u32(x.loopEnd);
        w.u32(x.c5Speed);
        w.u32(x.sustainStart), w.u32(x.sustainEnd);
        w.u32(0); // the data pointer, filled in below
        w.u8(x.vibratoSpeed), w.u8(x.vibratoDepth), w.u8(x.vibratoRate), w.u8(x.vibratoType);
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const Pattern& x = m.patterns[p];
        const auto data = PackPattern(m, x, m.reuseValues);
        w.put32(patternTable + 4 * p,
                x.pointerOverride >= 0 ? uint64_t(x.pointerOverride) : w.size());
        w.u16(x.lengthOverride >= 0 ? uint32_t(x.lengthOverride) : uint32_t(data.size()));
        w.u16(uint32_t(x.rows));
        w.u32(0);
        w.append(data);
    }
    for (size_t s = 0; s < m.samples.size(); ++s) {
        const Sample& x = m.samples[s];
        if (x.values.empty())
            continue;
        // 0x48 is where the data pointer sits in the 80-byte sample header. A sample without
        // values skips this and keeps a pointer of 0.
        w.put32(headers[s] + 0x48, w.size());
        // Stereo is not interleaved: the whole left channel comes first, then the right, each with
        // its own run of blocks when compressed.
        for (const auto* channel : {&x.values, &x.right}) {
            if (channel->empty())
                continue;
            if (x.compression != Compression::None) {
                w.append(Compress(*channel, x.sixteenBit, x.compression == Compression::It215));
                continue;
            }
            for (int16_t v : *channel) {
                // Flipping the top bit turns signed into unsigned: in 8 bits -128 becomes 0 and 0
                // becomes 0x80.
                if (x.sixteenBit)
                    w.u16(uint16_t(v) ^ (x.isSigned ? 0 : 0x8000));
                else
                    w.u8(uint8_t(v) ^ (x.isSigned ? 0 : 0x80));
            }
        }
    }
    return w.bytes;
}

} // namespace itw
