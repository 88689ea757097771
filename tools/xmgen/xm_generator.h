// Modules made in code, for listening, cross-checks, benchmarks and the fuzz seeds:
//   Demo()       an 8-channel tune: drums, bass, chords and a lead, 8- and 16-bit samples,
//                forward and ping-pong loops, volume and panning envelopes, arpeggio, vibrato,
//                tone portamento, auto-vibrato, fadeout;
//   Stress32()   32 channels of looped 16-bit samples whose volume and pitch change every tick;
//   LongSamples(seed) shaped like a big real-world module (about 2.5 MB): 24 channels and 24
//                instruments of long 16-bit samples (one-shot or with long loops) played
//                across a wide range of notes with slides, vibrato and portamento;
//   Varied(seed) a seeded mix: 4 to 32 channels, 8/16-bit samples, both frequency tables, every
//                loop kind, envelopes, and the flow commands (Fxx, Bxx, Dxy, E6y, EEy).
#pragma once

#include "tests/music/xm_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace xmgen {

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); } // inclusive
    bool Chance(int percent) { return int(Next() % 100) < percent; }

private:
    uint32_t state_;
};

constexpr double kPi = 3.14159265358979323846;

// One period of a waveform over `period` samples, repeated `periods` times.
inline std::vector<int16_t> Wave(int kind, int period, int periods, int amplitude,
                                 uint32_t seed = 1) {
    std::vector<int16_t> v;
    Random r(seed);
    for (int k = 0; k < period * periods; ++k) {
        double phase = double(k % period) / period;
        double s = 0;
        switch (kind) {
        case 0:
            s = std::sin(2 * kPi * phase);
            break; // sine
        case 1:
            s = phase < 0.5 ? 1.0 : -1.0;
            break; // square
        case 2:
            s = 2 * phase - 1;
            break; // saw
        case 3:
            s = (r.Next() % 2001) / 1000.0 - 1.0;
            break; // noise
        default:
            s = std::sin(2 * kPi * phase) * 0.6 + std::sin(6 * kPi * phase) * 0.3;
            break;
        }
        v.push_back(int16_t(std::lround(s * amplitude)));
    }
    return v;
}

// A decaying drum: a sine falling in pitch, or noise.
inline std::vector<int16_t> Drum(bool noise, int length, int amplitude, uint32_t seed = 7) {
    std::vector<int16_t> v;
    Random r(seed);
    double phase = 0;
    for (int k = 0; k < length; ++k) {
        double env = std::exp(-4.0 * k / length);
        double s;
        if (noise) {
            s = (r.Next() % 2001) / 1000.0 - 1.0;
        } else {
            phase += 2 * kPi * (0.02 + 0.06 * std::exp(-8.0 * k / length));
            s = std::sin(phase);
        }
        v.push_back(int16_t(std::lround(s * env * amplitude)));
    }
    return v;
}

inline xm::Sample MakeSample(std::vector<int16_t> values, bool sixteen, int loopType,
                             uint32_t loopStart, uint32_t loopLength, int relativeNote = 0) {
    xm::Sample s;
    s.values = std::move(values);
    s.sixteenBit = sixteen;
    s.loopType = loopType;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    s.relativeNote = int8_t(relativeNote);
    return s;
}

inline xm::Module Demo() {
    xm::Module m;
    m.name = "orvo demo";
    m.channels = 8;
    m.speed = 6;
    m.bpm = 128;
    m.flags = 1;
    // 1 kick (8-bit), 2 snare (16-bit noise), 3 hat (8-bit noise), 4 bass (8-bit square,
    // ping-pong), 5 pad (16-bit, forward loop, envelopes), 6 lead (16-bit saw, auto-vibrato).
    m.instruments.push_back(xm::SingleSampleInstrument(
        MakeSample(Drum(false, 6000, 120), false, xm::kNoLoop, 0, 0, 12)));
    m.instruments.push_back(xm::SingleSampleInstrument(
        MakeSample(Drum(true, 5000, 20000), true, xm::kNoLoop, 0, 0, 12)));
    m.instruments.push_back(xm::SingleSampleInstrument(
        MakeSample(Drum(true, 1200, 60, 3), false, xm::kNoLoop, 0, 0, 24)));
    {
        xm::Instrument bass = xm::SingleSampleInstrument(
            MakeSample(Wave(1, 64, 2, 90), false, xm::kPingPong, 16, 96, 0));
        bass.volumeEnvelope = {{{0, 64}, {8, 40}, {40, 20}, {80, 0}}, 0, 0, 0, 1};
        bass.fadeout = 512;
        m.instruments.push_back(bass);
    }
    {
        xm::Instrument pad = xm::SingleSampleInstrument(
            MakeSample(Wave(4, 128, 4, 9000), true, xm::kForward, 0, 512, 12));
        pad.volumeEnvelope = {{{0, 0}, {20, 64}, {40, 44}, {60, 52}}, 2, 2, 3, 1 | 2 | 4};
        pad.panningEnvelope = {{{0, 32}, {30, 10}, {60, 54}, {90, 32}}, 0, 0, 3, 1 | 4};
        pad.fadeout = 256;
        m.instruments.push_back(pad);
    }
    {
        xm::Instrument lead = xm::SingleSampleInstrument(
            MakeSample(Wave(2, 64, 4, 12000), true, xm::kForward, 0, 256, 12));
        lead.vibratoType = 0;
        lead.vibratoSweep = 20;
        lead.vibratoDepth = 6;
        lead.vibratoRate = 12;
        lead.volumeEnvelope = {{{0, 64}, {10, 48}, {200, 30}}, 1, 0, 0, 1 | 2};
        lead.fadeout = 1024;
        m.instruments.push_back(lead);
    }
    const int C = m.channels;
    // Am F C G, one bar each pattern.
    const int roots[4] = {57, 53, 48, 55}; // A-4 F-4 C-4 G-4 (1 = C-0)
    const int thirds[4] = {3, 4, 4, 4};
    const int melody[4][8] = {{0, 3, 7, 12, 10, 7, 3, 5},
                              {0, 4, 7, 9, 7, 4, 2, 4},
                              {7, 4, 0, 4, 7, 12, 11, 7},
                              {2, 7, 11, 14, 12, 11, 7, 5}};
    for (int p = 0; p < 4; ++p) {
        xm::Pattern pat(64, C);
        for (int r = 0; r < 64; ++r) {
            if (r % 16 == 0 || r % 16 == 10)
                pat.at(r, 0, C) = {37, 1, 0, 0, 0};
            if (r % 16 == 8)
                pat.at(r, 1, C) = {49, 2, 0x30, 0, 0};
            if (r % 4 == 2)
                pat.at(r, 2, C) = {61, 3, uint8_t(r % 8 == 2 ? 0x40 : 0x28), 8, uint8_t(r * 4)};
            if (r % 8 == 0)
                pat.at(r, 3, C) = {uint8_t(roots[p] - 24), 4, 0, 0, 0};
            if (r % 8 == 6)
                pat.at(r, 3, C) = {97, 0, 0, 0, 0};
            if (r % 8 == 4)
                pat.at(r, 3, C) = {uint8_t(roots[p] - 12), 4, 0, 0, 0};
        }
        pat.at(0, 4, C) = {uint8_t(roots[p]), 5, 0, 0, 0};
        pat.at(0, 5, C) = {uint8_t(roots[p] + thirds[p]), 5, 0x38, 0, 0};
        pat.at(0, 6, C) = {uint8_t(roots[p] + 7), 5, 0x30, 0xE, 0x83};
        pat.at(32, 6, C) = {0, 0, 0, 0, 0x00};
        pat.at(56, 4, C) = {97, 0, 0, 0, 0};
        pat.at(56, 5, C) = {97, 0, 0, 0, 0};
        pat.at(60, 6, C) = {0, 0, 0, 20, 0};
        for (int k = 0; k < 8; ++k) {
            const int row = k * 8;
            const uint8_t note = uint8_t(roots[p] + 12 + melody[p][k]);
            if (k == 3) {
                pat.at(row, 7, C) = {note, 6, 0, 3, 0x18}; // slide into it
            } else {
                pat.at(row, 7, C) = {note, 6, 0, 0, 0};
            }
            pat.at(row + 2, 7, C) = {0, 0, 0, 4, 0x46};
            pat.at(row + 4, 7, C) = {0, 0, 0, 0, 0x37};
            pat.at(row + 6, 7, C) = {0, 0, 0, 0xA, 0x04};
        }
        m.patterns.push_back(pat);
    }
    m.orders = {0, 1, 2, 3, 0, 1, 2, 3};
    return m;
}

inline xm::Module Stress32() {
    xm::Module m;
    m.name = "orvo stress 32";
    m.channels = 32;
    m.speed = 6;
    m.bpm = 125;
    for (int i = 0; i < 4; ++i) {
        m.instruments.push_back(xm::SingleSampleInstrument(
            MakeSample(Wave(i == 3 ? 4 : i, 100 + 20 * i, 20, 6000, uint32_t(i + 1)), true,
                       xm::kForward, 0, uint32_t((100 + 20 * i) * 20), 0)));
    }
    const int C = m.channels;
    for (int p = 0; p < 4; ++p) {
        xm::Pattern pat(64, C);
        for (int c = 0; c < C; ++c) {
            for (int r = 0; r < 64; ++r) {
                xm::Cell& cell = pat.at(r, c, C);
                if ((r + c) % 16 == 0) {
                    cell.note = uint8_t(37 + (c * 5 + p * 7) % 36);
                    cell.instrument = uint8_t(1 + (c + r / 16) % 4);
                    cell.volume = 0x40;
                    cell.effect = 4;
                    cell.parameter = uint8_t(0x40 | ((c % 4) << 4) | (4 + c % 8));
                } else {
                    // Vibrato (pitch every tick) with a volume slide (volume every tick), the
                    // slide turning each row; the volume column pans.
                    cell.effect = 6;
                    cell.parameter = (r % 2) ? 0x20 : 0x02;
                    cell.volume = uint8_t(0xC0 | ((r + c) & 15));
                }
            }
        }
        m.patterns.push_back(pat);
    }
    m.orders = {0, 1, 2, 3};
    return m;
}

inline xm::Module LongSamples(uint32_t seed) {
    Random r(seed);
    xm::Module m;
    m.name = "orvo long samples";
    m.channels = 24;
    m.speed = 5;
    m.bpm = 140;
    for (int i = 0; i < 24; ++i) {
        const int period = r.Range(40, 400);
        const int periods = 50000 / period;
        std::vector<int16_t> values =
            Wave(r.Range(0, 4), period, periods, r.Range(8000, 24000), seed * 31 + uint32_t(i));
        // A slow decay, as recorded instruments have.
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = int16_t(values[k] * std::exp(-2.0 * double(k) / double(values.size())));
        const uint32_t length = uint32_t(values.size());
        const bool looped = r.Chance(40);
        const uint32_t loopStart = looped ? length / 2 : 0;
        xm::Instrument ins = xm::SingleSampleInstrument(
            MakeSample(std::move(values), true, looped ? xm::kForward : xm::kNoLoop, loopStart,
                       looped ? length - loopStart : 0, r.Range(-12, 12)));
        ins.samples[0].panning = uint8_t(r.Range(32, 224));
        ins.fadeout = uint16_t(r.Range(200, 2000));
        if (r.Chance(60)) {
            ins.volumeEnvelope.points = {{0, 0}, {2, 64}, {uint16_t(r.Range(8, 40)), 40},
                                         {uint16_t(r.Range(60, 200)), 0}};
            ins.volumeEnvelope.type = 1;
            ins.panningEnvelope.points = {{0, 16}, {30, 48}, {60, 16}};
            ins.panningEnvelope.type = r.Chance(50) ? 5 : 0; // looped
            ins.panningEnvelope.loopStart = 0;
            ins.panningEnvelope.loopEnd = 2;
        }
        m.instruments.push_back(std::move(ins));
    }
    const int C = m.channels;
    for (int p = 0; p < 4; ++p) {
        xm::Pattern pat(64, C);
        for (int c = 0; c < C; ++c) {
            const int every = 2 << (c % 3);
            for (int row = 0; row < 64; ++row) {
                xm::Cell& cell = pat.at(row, c, C);
                if ((row + c) % every == 0) {
                    cell.note = uint8_t(r.Range(25, 90));
                    cell.instrument = uint8_t(r.Range(1, 24));
                    cell.volume = uint8_t(0x10 + r.Range(24, 64));
                } else if (r.Chance(40)) {
                    static const uint8_t kEffects[] = {0xA, 0x4, 0x1, 0x2, 0x3, 0x0};
                    cell.effect = kEffects[r.Range(0, 5)];
                    cell.parameter = uint8_t(cell.effect == 0xA ? 0x01 : r.Range(1, 0x4F));
                }
            }
        }
        m.patterns.push_back(pat);
    }
    m.orders = {0, 1, 2, 3};
    return m;
}

// A seeded module for the timing cross-check and the fuzz seeds. Flow commands stay within what
// our player and FastTracker 2 agree on: speeds 1..31 (never F00), breaks to rows the next
// pattern has, jumps within the song, pattern loops that start at row 0.
inline xm::Module Varied(uint32_t seed) {
    Random r(seed);
    xm::Module m;
    m.name = "varied";
    const int channelChoices[] = {4, 6, 8, 12, 16, 24, 32};
    m.channels = channelChoices[r.Range(0, 6)];
    m.flags = r.Chance(50) ? 1 : 0;
    m.speed = uint16_t(r.Range(2, 8));
    // BPMs whose ticks last a whole number of frames at 44100 Hz (5 x 44100 / (2 x BPM)), so
    // that a timing cross-check with a player that keeps the fraction compares exact times.
    static const uint16_t kExactBpm[] = {70,  75,  90,  98,  105, 125, 126,
                                         147, 150, 175, 196, 210, 225, 245};
    m.bpm = kExactBpm[r.Range(0, 13)];
    const int instrumentCount = r.Range(2, 6);
    for (int i = 0; i < instrumentCount; ++i) {
        const bool sixteen = r.Chance(50);
        const int period = r.Range(16, 128);
        const int periods = r.Range(2, 16);
        const int amplitude = sixteen ? r.Range(2000, 12000) : r.Range(20, 100);
        const int loopType = r.Range(0, 2);
        const uint32_t length = uint32_t(period * periods);
        const uint32_t loopStart = loopType ? uint32_t(r.Range(0, int(length) / 2)) : 0;
        const uint32_t loopLength = loopType ? length - loopStart : 0;
        xm::Instrument ins;
        const int sampleCount = r.Range(1, 3);
        for (int s = 0; s < sampleCount; ++s) {
            ins.samples.push_back(
                MakeSample(Wave(r.Range(0, 4), period, periods, amplitude, seed + i), sixteen,
                           loopType, loopStart, loopLength, r.Range(-12, 12)));
            ins.samples.back().finetune = int8_t(r.Range(-60, 60));
            ins.samples.back().volume = uint8_t(r.Range(24, 64));
            ins.samples.back().panning = uint8_t(r.Range(0, 255));
        }
        for (int n = 0; n < 96; ++n)
            ins.noteSamples[n] = uint8_t((n / 32) % sampleCount);
        if (r.Chance(60)) {
            ins.volumeEnvelope.points = {{0, 64},
                                         {uint16_t(r.Range(2, 20)), uint16_t(r.Range(10, 64))},
                                         {uint16_t(r.Range(25, 60)), uint16_t(r.Range(0, 64))}};
            ins.volumeEnvelope.type = 1;
            if (r.Chance(50)) {
                ins.volumeEnvelope.type |= 2;
                ins.volumeEnvelope.sustain = 1;
            }
            if (r.Chance(40)) {
                ins.volumeEnvelope.type |= 4;
                ins.volumeEnvelope.loopStart = 1;
                ins.volumeEnvelope.loopEnd = 2;
            }
            ins.fadeout = uint16_t(r.Range(0, 2000));
        }
        if (r.Chance(40)) {
            ins.panningEnvelope.points = {{0, 32},
                                          {uint16_t(r.Range(5, 30)), uint16_t(r.Range(0, 64))},
                                          {uint16_t(r.Range(35, 80)), 32}};
            ins.panningEnvelope.type = 1;
        }
        if (r.Chance(30)) {
            ins.vibratoType = uint8_t(r.Range(0, 3));
            ins.vibratoSweep = uint8_t(r.Range(0, 40));
            ins.vibratoDepth = uint8_t(r.Range(1, 15));
            ins.vibratoRate = uint8_t(r.Range(1, 30));
        }
        m.instruments.push_back(ins);
    }
    const int C = m.channels;
    const int patternCount = r.Range(2, 5);
    std::vector<int> rows;
    for (int p = 0; p < patternCount; ++p) {
        const int rowChoices[] = {16, 32, 48, 64, 64, 64, 96, 128};
        rows.push_back(rowChoices[r.Range(0, 7)]);
    }
    const int songLength = r.Range(3, 8);
    for (int k = 0; k < songLength; ++k)
        m.orders.push_back(uint8_t(r.Range(0, patternCount - 1)));
    m.restart = r.Chance(30) ? r.Range(0, songLength - 1) : 0;

    const uint8_t plainEffects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9,
                                    0xA, 0xC, 16,  17,  20,  21,  25,  27,  29,  33};
    for (int p = 0; p < patternCount; ++p) {
        xm::Pattern pat(rows[size_t(p)], C);
        bool flowUsed = false;
        for (int row = 0; row < pat.rows; ++row) {
            for (int c = 0; c < C; ++c) {
                xm::Cell& cell = pat.at(row, c, C);
                if (r.Chance(30)) {
                    cell.note = uint8_t(r.Chance(8) ? 97 : r.Range(25, 84));
                    cell.instrument = uint8_t(r.Range(1, instrumentCount));
                }
                if (r.Chance(25))
                    cell.volume = uint8_t(r.Range(0x10, 0xFF));
                if (r.Chance(30)) {
                    cell.effect = plainEffects[r.Range(0, int(sizeof plainEffects) - 1)];
                    cell.parameter = uint8_t(r.Next());
                    if (cell.effect == 0x9)
                        cell.parameter = uint8_t(r.Range(0, 8));
                    if (cell.effect == 33)
                        cell.parameter = uint8_t(0x10 * r.Range(1, 2) + r.Range(0, 15));
                    if (cell.effect == 16 || cell.effect == 17)
                        cell.parameter = uint8_t(r.Range(0x20, 0x40));
                }
                if (r.Chance(6)) {
                    const uint8_t extended[] = {0x1, 0x2, 0x4, 0x9, 0xA, 0xB, 0xC, 0xD};
                    cell.effect = 0xE;
                    cell.parameter = uint8_t(extended[r.Range(0, 7)] << 4 | r.Range(1, 5));
                }
            }
            // Flow commands, in channel 0 of chosen rows.
            xm::Cell& flow = pat.at(row, 0, C);
            if (r.Chance(4)) {
                flow.effect = 0xF;
                flow.parameter = uint8_t(r.Chance(50) ? r.Range(1, 12) : kExactBpm[r.Range(0, 13)]);
            } else if (r.Chance(2)) {
                flow.effect = 0xE;
                flow.parameter = uint8_t(0xE0 | r.Range(1, 3));
            }
            if (!flowUsed && row > 4 && r.Chance(3)) {
                flowUsed = true;
                xm::Cell& c1 = pat.at(row, 1 % C, C);
                const int minRows = *std::min_element(rows.begin(), rows.end());
                const int breakRow = r.Range(0, std::min(minRows - 1, 63));
                c1.effect = 0xD;
                c1.parameter = uint8_t((breakRow / 10) << 4 | (breakRow % 10));
                if (r.Chance(40)) {
                    xm::Cell& c2 = pat.at(row, 2 % C, C);
                    c2.effect = 0xB;
                    c2.parameter = uint8_t(r.Range(0, songLength - 1));
                }
                for (int k = row + 1; k < pat.rows; ++k) {
                    for (int c = 0; c < C; ++c) {
                        xm::Cell& later = pat.at(k, c, C);
                        if (later.effect == 0xB || later.effect == 0xD)
                            later = {};
                    }
                }
                break;
            }
        }
        // A pattern loop from row 0 in the last channel, in some patterns.
        if (!flowUsed && r.Chance(40) && C > 2) {
            const int loopEnd = r.Range(2, std::min(pat.rows - 1, 24));
            pat.at(0, C - 1, C).effect = 0xE;
            pat.at(0, C - 1, C).parameter = 0x60;
            pat.at(loopEnd, C - 1, C).effect = 0xE;
            pat.at(loopEnd, C - 1, C).parameter = uint8_t(0x60 | r.Range(1, 3));
            // FastTracker 2 (and libopenmpt after it) goes back to the row after the loop start
            // when a pattern delay shares the loop's row; our player goes back to the start. Keep
            // the two apart so that the cross-check compares what both define alike.
            if (pat.at(loopEnd, 0, C).effect == 0xE &&
                (pat.at(loopEnd, 0, C).parameter >> 4) == 0xE) {
                pat.at(loopEnd, 0, C) = {};
            }
        }
        m.patterns.push_back(pat);
    }
    // A break in the last order goes to order 0 in our player and to the restart position in
    // FastTracker 2: with breaks in the song, restart at 0 so both agree.
    for (const xm::Pattern& p : m.patterns) {
        for (const xm::Cell& c : p.cells) {
            if (c.effect == 0xB || c.effect == 0xD)
                m.restart = 0;
        }
    }
    return m;
}

} // namespace xmgen
