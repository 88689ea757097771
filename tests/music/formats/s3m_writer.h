// A little S3M writer for the format tests and fuzz seeds: header, orders, parapointers,
// instruments of 80 bytes, packed patterns and sample data, each aligned to 16 bytes.
#pragma once

#include "byte_writer.h"

namespace s3mw {

// The S3M note byte: octave in the high nibble, semitone in the low; 254 cut, 255 none.
inline uint8_t Note(int octave, int semitone) {
    return uint8_t((octave << 4) | semitone);
}
// Letters count from 1, so 'A' gives 1 and 'Z' gives 26; 0 stays free to mean no command in a
// Cell.
inline uint8_t Command(char letter) {
    return uint8_t(letter - 'A' + 1);
}

// A default Cell is an empty one: Write compares against these very defaults and stores no byte at
// all for it.
struct Cell {
    uint8_t note = 255;
    uint8_t instrument = 0;
    uint8_t volume = 255;
    uint8_t command = 0; // 1 = A
    // Stored together with the command, so an info value beside command 0 doesn't reach the file.
    uint8_t info = 0;
};

struct Sample {
    int type = 1; // 0 empty, 1 sample, 2.. AdLib
    std::string name = "sample";
    std::vector<int16_t> values; // -128..127 for 8-bit
    // Write stores this block right after values and sets the stereo flag when it is not empty;
    // the header's length counts values alone.
    std::vector<int16_t> right;  // stereo: the right channel, as many values
    bool sixteenBit = false;
    bool loop = false;
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t volume = 64;
    uint32_t c2spd = 8363;
    uint8_t pack = 0;
    // Replaces the length in the header when 0 or more; the data written stays as long as values,
    // so the two can disagree on purpose.
    int64_t lengthOverride = -1;
    int64_t dataPointerOverride = -1; // in 16-byte units
};

// Set channels before adding patterns. addPattern sizes the cells by it, and at and Write index by
// it again, so a later change would misplace or overrun them.
struct Module {
    std::string title = "s3m test";
    int channels = 4; // channel settings 0, 8, 1, 9, ... (left, right, left, ...)
    std::vector<uint8_t> orders = {0};
    std::vector<std::vector<Cell>> patterns; // 64 x channels cells each
    std::vector<Sample> samples;
    uint16_t flags = 0;
    uint16_t version = 0x1320;
    uint16_t sampleFormat = 2; // 1 signed, 2 unsigned
    uint8_t globalVolume = 64, speed = 6, tempo = 125, masterVolume = 0xB0;
    std::vector<uint8_t> panTable;        // written with default-pan byte 252 when not empty
    std::vector<uint8_t> channelSettings; // overrides the default settings when not empty
    std::vector<int64_t> patternPointerOverrides; // per pattern, -1 keeps the real one
    std::vector<int64_t> instrumentPointerOverrides;
    // 0xFFFF means the real count is written. Another value changes the count field alone, not the
    // order bytes that follow.
    uint16_t orderCountOverride = 0xFFFF;

    // The reference holds until the next addPattern, which may move the patterns in memory.
    std::vector<Cell>& addPattern() {
        patterns.emplace_back(size_t(64 * channels));
        return patterns.back();
    }
    // Cells lie row by row: with 6 channels, row 2, channel 3 is cell 15. Nothing is range-checked
    // here.
    Cell& at(size_t pattern, int row, int channel) {
        return patterns[pattern][size_t(row * channels + channel)];
    }
};

// Unsigned data is the signed value with its top bit flipped: -128 becomes 0x00, 0 becomes 0x80
// and 127 becomes 0xFF.
inline void WriteValues(formats_test::ByteWriter& w, const std::vector<int16_t>& values,
                        bool sixteenBit, bool isSigned) {
    for (int16_t v : values) {
        if (sixteenBit)
            w.u16(uint16_t(v) ^ (isSigned ? 0 : 0x8000));
        else
            w.u8(uint8_t(v) ^ (isSigned ? 0 : 0x80));
    }
}

// Offsets aren't known in advance, so the pointer tables and the data pointers are first written
// as zeros and patched once their targets have a place.
inline std::vector<uint8_t> Write(const Module& m) {
    formats_test::ByteWriter w;
    w.text(m.title, 28);
    w.u8(0x1A);
    w.u8(16);
    w.u16(0);
    w.u16(m.orderCountOverride != 0xFFFF ? m.orderCountOverride : uint32_t(m.orders.size()));
    w.u16(uint32_t(m.samples.size()));
    w.u16(uint32_t(m.patterns.size()));
    w.u16(m.flags);
    w.u16(m.version);
    w.u16(m.sampleFormat);
    w.text("SCRM", 4);
    w.u8(m.globalVolume);
    w.u8(m.speed);
    w.u8(m.tempo);
    w.u8(m.masterVolume);
    w.u8(0);
    w.u8(m.panTable.empty() ? 0 : 252);
    w.zeros(10);
    // Odd channels take 8 and up: 4 channels give 0, 8, 1, 9, then 255 for the other 28. An
    // override entry wins even past m.channels.
    for (int c = 0; c < 32; ++c) {
        uint8_t setting = c < m.channels ? uint8_t((c & 1) ? 8 + c / 2 : c / 2) : 255;
        if (size_t(c) < m.channelSettings.size())
            setting = m.channelSettings[size_t(c)];
        w.u8(setting);
    }
    for (uint8_t o : m.orders)
        w.u8(o);
    const size_t instrumentPointers = w.size();
    w.zeros(2 * m.samples.size());
    const size_t patternPointers = w.size();
    w.zeros(2 * m.patterns.size());
    if (!m.panTable.empty())
        for (int c = 0; c < 32; ++c)
            w.u8(size_t(c) < m.panTable.size() ? m.panTable[size_t(c)] : 0);

    std::vector<size_t> headers;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        w.align(16);
        headers.push_back(w.size());
        const int64_t o =
            i < m.instrumentPointerOverrides.size() ? m.instrumentPointerOverrides[i] : -1;
        // Pointers count 16-byte units, hence the align before them: a header at byte 112 gets
        // pointer 7.
        w.put16(instrumentPointers + 2 * i, uint32_t(o >= 0 ? o : int64_t(w.size() / 16)));
        const Sample& s = m.samples[i];
        w.u8(uint32_t(s.type));
        w.text("file.smp", 12);
        w.zeros(3); // the data pointer, filled in below
        w.u32(s.lengthOverride >= 0 ? uint64_t(s.lengthOverride) : s.values.size());
        w.u32(s.loopStart);
        w.u32(s.loopEnd);
        w.u8(s.volume);
        w.u8(0);
        w.u8(s.pack);
        // A looped, stereo, 16-bit sample gets 1 + 2 + 4 = 7.
        w.u8(uint32_t((s.loop ? 1 : 0) | (s.right.empty() ? 0 : 2) | (s.sixteenBit ? 4 : 0)));
        w.u32(s.c2spd);
        w.zeros(12);
        w.text(s.name, 28);
        w.text(s.type >= 2 ? "SCRI" : "SCRS", 4);
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        w.align(16);
        const int64_t o = p < m.patternPointerOverrides.size() ? m.patternPointerOverrides[p] : -1;
        w.put16(patternPointers + 2 * p, uint32_t(o >= 0 ? o : int64_t(w.size() / 16)));
        const size_t start = w.size();
        w.u16(0);
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < m.channels; ++c) {
                const Cell& x = m.patterns[p][size_t(row * m.channels + c)];
                // The channel sits in the low five bits, below the three flags that say which
                // fields follow.
                uint8_t what = uint8_t(c);
                if (x.note != 255 || x.instrument)
                    what |= 0x20;
                if (x.volume != 255)
                    what |= 0x40;
                if (x.command)
                    what |= 0x80;
                // An empty cell on channel 0 would otherwise write a 0 byte, which is the mark
                // that ends the row.
                if (what == c)
                    continue;
                w.u8(what);
                if (what & 0x20)
                    w.u8(x.note), w.u8(x.instrument);
                if (what & 0x40)
                    w.u8(x.volume);
                if (what & 0x80)
                    w.u8(x.command), w.u8(x.info);
            }
            w.u8(0);
        }
        // The packed length includes its own two bytes.
        w.put16(start, uint32_t(w.size() - start));
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const Sample& s = m.samples[i];
        if (s.type != 1)
            continue;
        w.align(16);
        const uint64_t pointer =
            s.dataPointerOverride >= 0 ? uint64_t(s.dataPointerOverride) : w.size() / 16;
        // The pointer's high byte comes first, at offset 13 after the type and the 12-byte name.
        // Data at byte 0x123450 has pointer 0x12345: 0x01 here, then 0x2345 at offset 14.
        w.bytes[headers[i] + 13] = uint8_t(pointer >> 16);
        w.put16(headers[i] + 14, uint32_t(pointer));
        WriteValues(w, s.values, s.sixteenBit, m.sampleFormat == 1);
        WriteValues(w, s.right, s.sixteenBit, m.sampleFormat == 1);
    }
    return w.bytes;
}

} // namespace s3mw
