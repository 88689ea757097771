// A small XM module written cell by cell, for the output tests and the xmplay test: four
// channels, three instruments (a looped 8-bit saw with a volume envelope, a ping-pong 16-bit sine
// with a panning envelope, an unlooped 8-bit noise hit), three patterns in the order 0 1 0 2 with
// restart at 1, and pattern loop, speed, tempo, slide, arpeggio, vibrato, portamento, offset and
// key-off commands, so the mixer's ramps, loops and tick lengths all change along the song.
#pragma once

#include "tests/music/xm_writer.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace xmfixture {

// Notes: 1 = C-0; 49 = C-4.
inline std::vector<uint8_t> BuildModule() {
    xm::Module m;
    m.name = "output test";
    m.orders = {0, 1, 0, 2};
    m.restart = 1;
    m.channels = 4; // linear frequencies, speed 6, BPM 125

    using Rows = std::vector<std::vector<xm::Cell>>;
    Rows p0(32, std::vector<xm::Cell>(4));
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

    Rows p1(32, std::vector<xm::Cell>(4));
    p1[0][0] = {25, 1, 0, 0x0F, 0x03};  // speed 3
    p1[16][0] = {32, 1, 0, 0x0F, 0x8C}; // BPM 140
    for (int r = 0; r < 32; r += 2) {
        p1[r][1] = {static_cast<uint8_t>(49 + (r / 2) % 12), 2, 0, 0x01, 0x02}; // porta up
        p1[r + 1][2] = {static_cast<uint8_t>(r % 4 ? 61 : 54), 3, 0x28, 0, 0};
    }
    p1[8][3] = {30, 1, 0, 0x08, 0xC0};
    p1[31][3] = {0, 0, 0, 0x0F, 0x06}; // speed 6 again

    Rows p2(16, std::vector<xm::Cell>(4));
    p2[0][0] = {20, 1, 0, 0x0F, 0x7D}; // BPM 125 again
    p2[4][1] = {58, 2, 0x40, 0x02, 0x03};
    p2[8][2] = {49, 3, 0, 0x09, 0x04};
    p2[12][3] = {42, 1, 0, 0x0E, 0xC2}; // note cut on tick 2
    p2[4][0] = {0, 0, 0, 0x0E, 0x60};   // pattern loop start
    p2[7][0] = {0, 0, 0, 0x0E, 0x61};   // ... back to row 4 once

    for (const Rows* rows : {&p0, &p1, &p2}) {
        xm::Pattern& p = m.patterns.emplace_back(static_cast<int>(rows->size()), 4);
        for (size_t r = 0; r < rows->size(); ++r)
            for (int c = 0; c < 4; ++c)
                p.at(static_cast<int>(r), c, 4) = (*rows)[r][c];
    }

    xm::Sample saw;
    for (int i = 0; i < 64; ++i) {
        saw.values.push_back(static_cast<int16_t>(i * 2 - 64));
    }
    saw.loopLength = 64;
    saw.loopType = xm::kForward;
    saw.volume = 40;
    saw.relativeNote = 12;
    xm::Instrument& sawInstrument = m.instruments.emplace_back(xm::SingleSampleInstrument(saw));
    sawInstrument.volumeEnvelope.points = {{0, 0}, {4, 64}, {20, 40}, {60, 0}};
    sawInstrument.volumeEnvelope.sustain = 2;
    sawInstrument.volumeEnvelope.type = 1 | 2;
    sawInstrument.fadeout = 400;

    xm::Sample sine;
    sine.sixteenBit = true;
    for (int i = 0; i < 128; ++i) {
        sine.values.push_back(
            static_cast<int16_t>(std::lround(12000.0 * std::sin(i * 3.14159265358979 / 64.0))));
    }
    sine.loopStart = 32;
    sine.loopLength = 64;
    sine.loopType = xm::kPingPong;
    sine.finetune = -16;
    xm::Instrument& sineInstrument = m.instruments.emplace_back(xm::SingleSampleInstrument(sine));
    sineInstrument.panningEnvelope.points = {{0, 0}, {30, 64}, {60, 32}};
    sineInstrument.panningEnvelope.type = 1;

    xm::Sample noise;
    uint32_t state = 1;
    for (int i = 0; i < 3000; ++i) {
        state = state * 214013u + 2531011u;
        int amplitude = 127 - i * 127 / 3000;
        int value = static_cast<int>((state >> 16) & 0xFF) - 128;
        noise.values.push_back(static_cast<int16_t>(value * amplitude / 128));
    }
    noise.panning = 90;
    m.instruments.push_back(xm::SingleSampleInstrument(noise));
    return xm::Write(m);
}

} // namespace xmfixture
