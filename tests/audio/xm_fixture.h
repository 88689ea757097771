// A small XM module written cell by cell, for the output tests and the xmplay test: four
// channels, three instruments (a looped 8-bit saw with a volume envelope, a ping-pong 16-bit sine
// with a panning envelope, an unlooped 8-bit noise hit), three patterns in the order 0 1 0 2 with
// restart at 1, and pattern loop, speed, tempo, slide, arpeggio, vibrato, portamento, offset and
// key-off commands, so the mixer's ramps, loops and tick lengths all change along the song.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xmfixture {

struct Cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

class Writer {
public:
    void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void Text(const char* text, size_t size) {
        size_t n = std::strlen(text);
        for (size_t i = 0; i < size; ++i) {
            U8(i < n ? static_cast<uint8_t>(text[i]) : 0);
        }
    }
    std::vector<uint8_t> bytes;
};

struct Sample {
    std::vector<int16_t> values; // written as 8-bit when eightBit
    bool eightBit = false;
    uint32_t loopStart = 0, loopLength = 0;
    uint8_t loopType = 0; // 0 none, 1 forward, 2 ping-pong
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct Instrument {
    Sample sample;
    std::vector<std::pair<uint16_t, uint16_t>> volumeEnvelope, panningEnvelope;
    uint8_t volumeSustain = 0;
    uint8_t volumeType = 0, panningType = 0;
    uint16_t fadeout = 0;
};

inline void WriteInstrument(Writer& w, const Instrument& instrument) {
    w.U32(263);
    w.Text("instrument", 22);
    w.U8(0);
    w.U16(1);
    w.U32(40);
    for (int i = 0; i < 96; ++i) {
        w.U8(0);
    }
    auto points = [&](const std::vector<std::pair<uint16_t, uint16_t>>& envelope) {
        for (size_t i = 0; i < 12; ++i) {
            w.U16(i < envelope.size() ? envelope[i].first : 0);
            w.U16(i < envelope.size() ? envelope[i].second : 0);
        }
    };
    points(instrument.volumeEnvelope);
    points(instrument.panningEnvelope);
    w.U8(static_cast<uint32_t>(instrument.volumeEnvelope.size()));
    w.U8(static_cast<uint32_t>(instrument.panningEnvelope.size()));
    w.U8(instrument.volumeSustain);
    w.U8(0); // volume loop start, end
    w.U8(0);
    w.U8(0); // panning sustain, loop start, end
    w.U8(0);
    w.U8(0);
    w.U8(instrument.volumeType);
    w.U8(instrument.panningType);
    w.U8(0); // auto-vibrato type, sweep, depth, rate
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.U16(instrument.fadeout);
    for (int i = 0; i < 22; ++i) {
        w.U8(0);
    }
    const Sample& s = instrument.sample;
    uint32_t unit = s.eightBit ? 1 : 2;
    w.U32(static_cast<uint32_t>(s.values.size()) * unit);
    w.U32(s.loopStart * unit);
    w.U32(s.loopLength * unit);
    w.U8(s.volume);
    w.U8(static_cast<uint8_t>(s.finetune));
    w.U8(s.loopType | (s.eightBit ? 0 : 0x10));
    w.U8(s.panning);
    w.U8(static_cast<uint8_t>(s.relativeNote));
    w.U8(0);
    w.Text("sample", 22);
    int32_t previous = 0; // delta coded
    for (int16_t v : s.values) {
        int32_t value = s.eightBit ? v >> 8 : v;
        int32_t delta = value - previous;
        previous = value;
        if (s.eightBit) {
            w.U8(static_cast<uint32_t>(delta) & 0xFF);
        } else {
            w.U16(static_cast<uint32_t>(delta) & 0xFFFF);
        }
    }
}

// One pattern of `rows` rows on four channels, packed with the XM compression.
inline void WritePattern(Writer& w, int rows, const std::vector<std::vector<Cell>>& cells) {
    Writer data;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 4; ++c) {
            Cell cell = cells[r][c];
            uint8_t mask = 0x80;
            mask |= cell.note ? 1 : 0;
            mask |= cell.instrument ? 2 : 0;
            mask |= cell.volume ? 4 : 0;
            mask |= cell.effect ? 8 : 0;
            mask |= cell.parameter ? 16 : 0;
            data.U8(mask);
            if (cell.note)
                data.U8(cell.note);
            if (cell.instrument)
                data.U8(cell.instrument);
            if (cell.volume)
                data.U8(cell.volume);
            if (cell.effect)
                data.U8(cell.effect);
            if (cell.parameter)
                data.U8(cell.parameter);
        }
    }
    w.U32(9);
    w.U8(0);
    w.U16(static_cast<uint32_t>(rows));
    w.U16(static_cast<uint32_t>(data.bytes.size()));
    w.bytes.insert(w.bytes.end(), data.bytes.begin(), data.bytes.end());
}

// Notes: 1 = C-0; 49 = C-4.
inline std::vector<uint8_t> BuildModule() {
    Writer w;
    w.Text("Extended Module: ", 17);
    w.Text("output test", 20);
    w.U8(0x1A);
    w.Text("orvo tests", 20);
    w.U16(0x0104);
    w.U32(276);
    const uint8_t orders[] = {0, 1, 0, 2};
    w.U16(sizeof orders); // song length
    w.U16(1);             // restart position
    w.U16(4);             // channels
    w.U16(3);             // patterns
    w.U16(3);             // instruments
    w.U16(1);             // linear frequencies
    w.U16(6);             // speed
    w.U16(125);           // BPM
    for (int i = 0; i < 256; ++i) {
        w.U8(i < static_cast<int>(sizeof orders) ? orders[i] : 0);
    }

    using Rows = std::vector<std::vector<Cell>>;
    Rows p0(32, std::vector<Cell>(4));
    for (int r = 0; r < 32; r += 4) {
        p0[r][0] = {static_cast<uint8_t>(r % 8 ? 32 : 25), 1, 0, 0, 0}; // bass
    }
    for (int r = 0; r < 32; r += 8) {
        p0[r][2] = {49, 3, 0x30, 0, 0}; // noise hit at volume 32
    }
    p0[0][1] = {49, 2, 0, 0x00, 0x47};  // arpeggio
    p0[6][1] = {0, 0, 0, 0x0A, 0x04};   // volume slide down
    p0[12][1] = {56, 2, 0, 0x04, 0x46}; // vibrato
    p0[20][1] = {61, 0, 0, 0x03, 0x10}; // tone portamento towards C#-5
    p0[24][1] = {97, 0, 0, 0, 0};       // key off
    p0[2][3] = {37, 1, 0x20, 0x08, 0x40};
    p0[10][3] = {0, 0, 0x92, 0, 0}; // volume column slide
    p0[18][3] = {44, 2, 0, 0x09, 0x02};
    p0[28][3] = {0, 0, 0, 0x0C, 0x00}; // cut by volume 0

    Rows p1(32, std::vector<Cell>(4));
    p1[0][0] = {25, 1, 0, 0x0F, 0x03};  // speed 3
    p1[16][0] = {32, 1, 0, 0x0F, 0x8C}; // BPM 140
    for (int r = 0; r < 32; r += 2) {
        p1[r][1] = {static_cast<uint8_t>(49 + (r / 2) % 12), 2, 0, 0x01, 0x02}; // porta up
        p1[r + 1][2] = {static_cast<uint8_t>(r % 4 ? 61 : 54), 3, 0x28, 0, 0};
    }
    p1[8][3] = {30, 1, 0, 0x08, 0xC0};
    p1[31][3] = {0, 0, 0, 0x0F, 0x06}; // speed 6 again

    Rows p2(16, std::vector<Cell>(4));
    p2[0][0] = {20, 1, 0, 0x0F, 0x7D}; // BPM 125 again
    p2[4][1] = {58, 2, 0x40, 0x02, 0x03};
    p2[8][2] = {49, 3, 0, 0x09, 0x04};
    p2[12][3] = {42, 1, 0, 0x0E, 0xC2}; // note cut on tick 2
    p2[4][0] = {0, 0, 0, 0x0E, 0x60};   // pattern loop start
    p2[7][0] = {0, 0, 0, 0x0E, 0x61};   // ... back to row 4 once

    WritePattern(w, 32, p0);
    WritePattern(w, 32, p1);
    WritePattern(w, 16, p2);

    Instrument saw;
    for (int i = 0; i < 64; ++i) {
        saw.sample.values.push_back(static_cast<int16_t>((i * 2 - 64) * 256));
    }
    saw.sample.eightBit = true;
    saw.sample.loopStart = 0;
    saw.sample.loopLength = 64;
    saw.sample.loopType = 1;
    saw.sample.volume = 40;
    saw.sample.relativeNote = 12;
    saw.volumeEnvelope = {{0, 0}, {4, 64}, {20, 40}, {60, 0}};
    saw.volumeSustain = 2;
    saw.volumeType = 1 | 2;
    saw.fadeout = 400;

    Instrument sine;
    for (int i = 0; i < 128; ++i) {
        sine.sample.values.push_back(
            static_cast<int16_t>(std::lround(12000.0 * std::sin(i * 3.14159265358979 / 64.0))));
    }
    sine.sample.loopStart = 32;
    sine.sample.loopLength = 64;
    sine.sample.loopType = 2;
    sine.sample.finetune = -16;
    sine.panningEnvelope = {{0, 0}, {30, 64}, {60, 32}};
    sine.panningType = 1;

    Instrument noise;
    uint32_t state = 1;
    for (int i = 0; i < 3000; ++i) {
        state = state * 214013u + 2531011u;
        int amplitude = 127 - i * 127 / 3000;
        int value = static_cast<int>((state >> 16) & 0xFF) - 128;
        noise.sample.values.push_back(static_cast<int16_t>(value * amplitude / 128 * 256));
    }
    noise.sample.eightBit = true;
    noise.sample.panning = 90;

    WriteInstrument(w, saw);
    WriteInstrument(w, sine);
    WriteInstrument(w, noise);
    return w.bytes;
}

} // namespace xmfixture
