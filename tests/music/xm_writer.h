// A little XM writer: tests, the module generator and the benchmarks build modules in code, cell
// by cell, and write them as FastTracker 2 would (header 276 bytes, pattern headers of 9 bytes,
// instrument headers of 263, sample headers of 40, packed cells, delta-coded sample data).
// Every size field can be overridden to write odd or hostile files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xm {

// One cell as stored in the file. A 0 means an empty column, and PackCells leaves it out of packed
// data, so a cell cannot tell an explicit 0 from nothing.
struct Cell {
    uint8_t note = 0; // 1..96, 97 key off
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

// The pattern does not know its channel count: cells must hold rows x the module's channels,
// because Write walks them with that width.
struct Pattern {
    int rows = 64;
    std::vector<Cell> cells;  // rows x channels, row after row
    bool storeEmpty = false;  // write packed size 0 (no data) whatever the cells hold
    bool packed = true;       // pack cells (else every cell is written as five bytes)
    // Above 9 the writer adds zero bytes to match; below 9 only the stored number changes.
    int64_t headerLength = 9; // the pattern header length field
    // Here as in the other overrides a negative value means the real one is written. An override
    // changes the stored number, not the data that follows.
    int64_t packedSizeOverride = -1;

    Pattern() = default;
    Pattern(int rowCount, int channels) : rows(rowCount), cells(size_t(rowCount) * channels) {}
    // The caller gives the row width: at(4, 2, 4) is cell 4 x 4 + 2 = 18. It must be the width the
    // cells were made with.
    Cell& at(int row, int channel, int channels) { return cells[size_t(row) * channels + channel]; }
};

// The values go into the low two bits of the sample type byte, beside the 0x10 that marks 16-bit
// data.
enum LoopType { kNoLoop = 0, kForward = 1, kPingPong = 2 };

struct Sample {
    std::string name = "sample";
    std::vector<int16_t> values; // 8-bit samples hold values -128..127
    bool sixteenBit = false;
    // Write turns both loop fields into bytes, so a 16-bit loop of 100 samples is stored as 200.
    // The overrides below are stored as given, without that step.
    uint32_t loopStart = 0; // in samples
    uint32_t loopLength = 0;
    int loopType = kNoLoop;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    int64_t lengthOverride = -1; // bytes, as stored in the header
    int64_t loopStartOverride = -1;
    int64_t loopLengthOverride = -1;
    // Replaces the whole type byte, the 16-bit mark included, while the data is still written
    // according to sixteenBit.
    int typeOverride = -1;
};

struct Envelope {
    std::vector<std::pair<uint16_t, uint16_t>> points; // (tick, value)
    // Indexes into points, not ticks.
    uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
    uint8_t type = 0; // bit 0 on, bit 1 sustain, bit 2 loop
};

struct Instrument {
    std::string name = "instrument";
    std::vector<Sample> samples;
    // For each of the 96 notes, the index of the sample it plays. All zeros means the first sample
    // for every note.
    uint8_t noteSamples[96] = {};
    Envelope volumeEnvelope, panningEnvelope;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0; // the file's value
    int64_t headerSizeOverride = -1;
    // Above 40 each sample header is padded with zeros to this size; below 40 the header is still
    // written whole.
    int64_t sampleHeaderSize = 40;
    int sampleCountOverride = -1;
};

// Plain data with no checks: the fields may contradict each other, and Write stores them as they
// stand. The defaults give a 4-channel song in linear mode at speed 6 and 125 BPM, but patterns
// and instruments have to be added.
struct Module {
    std::string name = "test";
    std::string tracker = "orvo xm writer";
    int channels = 4;
    int restart = 0;
    uint16_t flags = 1; // linear
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders = {0};
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    int64_t headerSizeOverride = -1;
    int songLengthOverride = -1;
    int patternCountOverride = -1;
    int instrumentCountOverride = -1;
};

class Writer {
public:
    std::vector<uint8_t> bytes;
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    // Low byte first, whatever the machine: 0x0104 is written as 04 01.
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    // Takes 64 bits so that the int64_t overrides fit, and keeps the low 32.
    void u32(uint64_t v) { u16(uint32_t(v)), u16(uint32_t(v >> 16)); }
    // Fills exactly size bytes: short text is padded with zeros, long text is cut, and text that
    // fills the field has no final zero.
    void text(const std::string& s, size_t size) {
        for (size_t k = 0; k < size; ++k)
            u8(k < s.size() ? uint8_t(s[k]) : 0);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

// A packed cell is a mask byte with bit 7 set, then the fields that are not 0, in the order of the
// mask bits. Note 49 with instrument 1 becomes 0x83, 49, 1, and an empty cell is the single byte
// 0x80.
inline std::vector<uint8_t> PackCells(const Pattern& p, int channels) {
    std::vector<uint8_t> out;
    for (int k = 0; k < p.rows * channels; ++k) {
        const Cell& c = p.cells[size_t(k)];
        if (!p.packed) {
            out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
            continue;
        }
        uint8_t mask = 0x80;
        if (c.note)
            mask |= 1;
        if (c.instrument)
            mask |= 2;
        if (c.volume)
            mask |= 4;
        if (c.effect)
            mask |= 8;
        if (c.parameter)
            mask |= 16;
        // With all five fields present the mask would only add a sixth byte, so the plain form is
        // used. That works only for notes below 0x80, since a first byte with bit 7 set is read as
        // a mask.
        if (mask == 0x9F && c.note < 0x80) {
            out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
            continue;
        }
        out.push_back(mask);
        if (c.note)
            out.push_back(c.note);
        if (c.instrument)
            out.push_back(c.instrument);
        if (c.volume)
            out.push_back(c.volume);
        if (c.effect)
            out.push_back(c.effect);
        if (c.parameter)
            out.push_back(c.parameter);
    }
    return out;
}

// The file has room for twelve points whatever the envelope uses, 48 bytes in all. Empty slots are
// zeros, so the fields after them keep their place.
inline void WriteEnvelopePoints(Writer& w, const Envelope& e) {
    for (size_t k = 0; k < 12; ++k) {
        if (k < e.points.size()) {
            w.u16(e.points[k].first);
            w.u16(e.points[k].second);
        } else {
            w.u32(0);
        }
    }
}

inline std::vector<uint8_t> Write(const Module& m) {
    Writer w;
    w.text("Extended Module: ", 17);
    w.text(m.name, 20);
    w.u8(0x1A);
    w.text(m.tracker, 20);
    w.u16(0x0104);
    // The size counts from this field itself: 4 bytes, eight 16-bit fields and 256 orders make
    // 276.
    w.u32(m.headerSizeOverride >= 0 ? uint64_t(m.headerSizeOverride) : 276);
    w.u16(m.songLengthOverride >= 0 ? uint32_t(m.songLengthOverride) : uint32_t(m.orders.size()));
    w.u16(uint32_t(m.restart));
    w.u16(uint32_t(m.channels));
    w.u16(m.patternCountOverride >= 0 ? uint32_t(m.patternCountOverride)
                                      : uint32_t(m.patterns.size()));
    w.u16(m.instrumentCountOverride >= 0 ? uint32_t(m.instrumentCountOverride)
                                         : uint32_t(m.instruments.size()));
    w.u16(m.flags);
    w.u16(m.speed);
    w.u16(m.bpm);
    // The order table has a fixed length; the song length above says how much of it counts.
    for (size_t k = 0; k < 256; ++k)
        w.u8(k < m.orders.size() ? m.orders[k] : 0);
    if (m.headerSizeOverride > 276)
        w.zeros(size_t(m.headerSizeOverride - 276));

    for (const Pattern& p : m.patterns) {
        // Packed before the header is written, because the header holds the data's size.
        std::vector<uint8_t> data =
            p.storeEmpty ? std::vector<uint8_t>{} : PackCells(p, m.channels);
        w.u32(uint64_t(p.headerLength));
        w.u8(0);
        w.u16(uint32_t(p.rows));
        w.u16(p.packedSizeOverride >= 0 ? uint32_t(p.packedSizeOverride) : uint32_t(data.size()));
        if (p.headerLength > 9)
            w.zeros(size_t(p.headerLength - 9));
        w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    }

    for (const Instrument& ins : m.instruments) {
        const size_t count = ins.samples.size();
        // Without samples the header stops after the sample count, at 4 + 22 + 1 + 2 = 29 bytes.
        // With samples the note table, envelopes, vibrato, fadeout and 22 reserved bytes bring it
        // to 263.
        const uint64_t size = ins.headerSizeOverride >= 0 ? uint64_t(ins.headerSizeOverride)
                              : count                     ? 263
                                                          : 29;
        const size_t start = w.bytes.size();
        w.u32(size);
        w.text(ins.name, 22);
        w.u8(0);
        w.u16(ins.sampleCountOverride >= 0 ? uint32_t(ins.sampleCountOverride) : uint32_t(count));
        if (count) {
            w.u32(uint64_t(ins.sampleHeaderSize));
            for (uint8_t n : ins.noteSamples)
                w.u8(n);
            WriteEnvelopePoints(w, ins.volumeEnvelope);
            WriteEnvelopePoints(w, ins.panningEnvelope);
            w.u8(uint32_t(ins.volumeEnvelope.points.size()));
            w.u8(uint32_t(ins.panningEnvelope.points.size()));
            w.u8(ins.volumeEnvelope.sustain);
            w.u8(ins.volumeEnvelope.loopStart);
            w.u8(ins.volumeEnvelope.loopEnd);
            w.u8(ins.panningEnvelope.sustain);
            w.u8(ins.panningEnvelope.loopStart);
            w.u8(ins.panningEnvelope.loopEnd);
            w.u8(ins.volumeEnvelope.type);
            w.u8(ins.panningEnvelope.type);
            w.u8(ins.vibratoType);
            w.u8(ins.vibratoSweep);
            w.u8(ins.vibratoDepth);
            w.u8(ins.vibratoRate);
            w.u16(ins.fadeout);
            w.zeros(22);
        }
        // Honour the stated header size: pad or cut to it.
        const size_t want = start + size_t(size);
        if (w.bytes.size() < want)
            w.zeros(want - w.bytes.size());
        // Cuts only on an explicit override. A size of 29 with samples, for example, drops
        // everything after the sample count, and the sample headers follow directly.
        if (w.bytes.size() > want && ins.headerSizeOverride >= 0)
            w.bytes.resize(want);
        if (!count)
            continue;
        // All sample headers of an instrument come before the data of any of them, hence two loops
        // over the same samples.
        for (const Sample& s : ins.samples) {
            const uint32_t unit = s.sixteenBit ? 2 : 1;
            const size_t headerStart = w.bytes.size();
            w.u32(s.lengthOverride >= 0 ? uint64_t(s.lengthOverride) : s.values.size() * unit);
            w.u32(s.loopStartOverride >= 0 ? uint64_t(s.loopStartOverride) : s.loopStart * unit);
            w.u32(s.loopLengthOverride >= 0 ? uint64_t(s.loopLengthOverride) : s.loopLength * unit);
            w.u8(s.volume);
            w.u8(uint8_t(s.finetune));
            w.u8(s.typeOverride >= 0 ? uint32_t(s.typeOverride)
                                     : uint32_t(s.loopType | (s.sixteenBit ? 0x10 : 0)));
            w.u8(s.panning);
            w.u8(uint8_t(s.relativeNote));
            w.u8(0);
            w.text(s.name, 22);
            const size_t sampleWant = headerStart + size_t(ins.sampleHeaderSize);
            if (w.bytes.size() < sampleWant)
                w.zeros(sampleWant - w.bytes.size());
        }
        for (const Sample& s : ins.samples) {
            // Deltas start from 0 again for each sample. Values 10, 30, 20 are stored as 10, 20,
            // -10.
            int32_t previous = 0;
            for (int16_t v : s.values) {
                if (s.sixteenBit) {
                    // The difference may not fit in 16 bits, and wrapping is right here: 20000 to
                    // -20000 is -40000, stored as 25536, and a reader adding in 16 bits wraps back
                    // to -20000.
                    w.u16(uint16_t(v - previous));
                } else {
                    w.u8(uint8_t(v - previous));
                }
                previous = v;
            }
        }
    }
    return w.bytes;
}

// A looped 16-bit square wave of 100 samples, half at +amplitude and half at -amplitude: loud
// and steady, for level meters and for tests that only need something to sound.
inline Sample SquareWave(int16_t amplitude) {
    Sample s;
    s.sixteenBit = true;
    for (int k = 0; k < 100; ++k)
        s.values.push_back(k < 50 ? amplitude : int16_t(-amplitude));
    s.loopType = kForward;
    // The loop covers all the values from 0, so the sound does not end by itself.
    s.loopLength = 100;
    return s;
}

// An instrument with one sample played on every note.
inline Instrument SingleSampleInstrument(Sample s) {
    // noteSamples stays all zero, which points each note at the sample added here.
    Instrument ins;
    ins.samples.push_back(std::move(s));
    return ins;
}

} // namespace xm
