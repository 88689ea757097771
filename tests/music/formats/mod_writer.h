// A little MOD writer for the format tests and fuzz seeds: a 31-sample module with any of the
// signatures (FLT8's patterns as two 4-channel halves) or the signature-less 15-sample form.
#pragma once

#include "byte_writer.h"

#include <array>

namespace modw {

// ProTracker's periods at finetune 0, octaves 1 to 3 (C-1 = 856).
inline int Period(int octave, int semitone) {
    // Indexed by semitone, which must be 0 to 11 as nothing checks it.
    static const std::array<int, 12> kOctave1 = {856, 808, 762, 720, 678, 640,
                                                 604, 570, 538, 508, 480, 453};
    int p = kOctave1[size_t(semitone)];
    // At most one of the two loops runs. Higher octaves halve and round down: B-3 is 453 / 2 =
    // 226, then 113. Octave 0 doubles once, so C-0 is 1712.
    for (int o = 1; o < octave; ++o)
        p /= 2;
    for (int o = octave; o < 1; ++o)
        p *= 2;
    return p;
}

// WriteCell keeps 12 bits of period, 8 of sample and 4 of effect. A period or sample of 0 means
// none.
struct Cell {
    int period = 0;
    int sample = 0; // 1-based
    int effect = 0;
    int parameter = 0;
};

// The tests fill this by position, so the order of the fields matters to them.
struct Sample {
    std::string name = "sample";
    // The header counts words while Write puts out every byte, so an odd count would shift all
    // samples after it.
    std::vector<int8_t> values; // an even count
    int finetune = 0;           // -8..7
    int volume = 64;
    uint32_t loopStartWords = 0, loopLengthWords = 1;
    // When 0 or more, replaces the length in the header but not the data written.
    int64_t lengthWordsOverride = -1;
};

struct Module {
    std::string title = "mod test";
    std::string signature = "M.K.";
    bool fifteenSamples = false;
    int channels = 4;
    std::vector<uint8_t> orders = {0}; // up to 128
    int songLengthOverride = -1;
    int restart = 127;
    std::vector<std::vector<Cell>> patterns; // 64 x channels cells each
    std::vector<Sample> samples;             // up to 31 (15)
    // When false the headers still state their lengths, but no data follows the patterns.
    bool writeSampleData = true;

    // The reference is good only until the next call, which may move the patterns.
    std::vector<Cell>& addPattern() {
        patterns.emplace_back(size_t(64 * channels));
        return patterns.back();
    }
    Cell& at(size_t pattern, int row, int channel) {
        return patterns[pattern][size_t(row * channels + channel)];
    }
};

// Period 428 (0x1AC), sample 17, effect 0xC and parameter 0x20 become 11 AC 1C 20: the sample
// number is split between the first and third bytes.
inline void WriteCell(formats_test::ByteWriter& w, const Cell& c) {
    w.u8(uint32_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
    w.u8(uint32_t(c.period & 0xFF));
    w.u8(uint32_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
    w.u8(uint32_t(c.parameter));
}

inline std::vector<uint8_t> Write(const Module& m) {
    formats_test::ByteWriter w;
    const size_t sampleCount = m.fifteenSamples ? 15 : 31;
    w.text(m.title, 20);
    for (size_t s = 0; s < sampleCount; ++s) {
        // Fills the header slots past the given samples, as the header has a fixed size.
        const Sample blank{"", {}, 0, 0, 0, 1, -1};
        const Sample& x = s < m.samples.size() ? m.samples[s] : blank;
        w.text(x.name, 22);
        w.u16be(uint32_t(x.lengthWordsOverride >= 0 ? x.lengthWordsOverride
                                                    : int64_t(x.values.size() / 2)));
        w.u8(uint32_t(x.finetune & 0x0F));
        w.u8(uint32_t(x.volume));
        w.u16be(x.loopStartWords);
        w.u16be(x.loopLengthWords);
    }
    w.u8(uint32_t(m.songLengthOverride >= 0 ? m.songLengthOverride : int(m.orders.size())));
    w.u8(uint32_t(m.restart));
    for (size_t k = 0; k < 128; ++k)
        w.u8(k < m.orders.size() ? m.orders[k] : 0);
    if (!m.fifteenSamples)
        w.text(m.signature, 4);
    // This form needs 8 channels: the index below steps 8 cells a row. Half 1, row 3, c 2 is cell
    // 24 + 4 + 2 = 30, which is channel 6.
    const bool split = m.signature == "FLT8";
    for (const auto& p : m.patterns) {
        if (split) {
            for (int half = 0; half < 2; ++half)
                for (int row = 0; row < 64; ++row)
                    for (int c = 0; c < 4; ++c)
                        WriteCell(w, p[size_t(row * 8 + half * 4 + c)]);
        } else {
            for (const Cell& c : p)
                WriteCell(w, c);
        }
    }
    // The data follows in header order without gaps, so a sample's place depends on the lengths of
    // those before it.
    if (m.writeSampleData)
        for (const Sample& s : m.samples)
            for (int8_t v : s.values)
                w.u8(uint8_t(v));
    return w.bytes;
}

} // namespace modw
