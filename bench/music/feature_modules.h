// Generated modules for the comparison with other players: each feature module stresses one
// thing a player can get audibly wrong (note restarts, key-off, envelopes, arpeggio order, slow
// fades, vibrato with both frequency tables, tone portamento, retrigger, sample offset,
// auto-vibrato, tremolo); the songs mix them as a tracker tune does. Every module plays its
// pattern twice, about 15 seconds at speed 6.
#pragma once

#include "tools/xmgen/xm_generator.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace features {

constexpr int kRows = 64;
constexpr int kChannels = 4;
// One past the 96 playable notes of the XM format, in the same cell field as a note.
constexpr uint8_t kKeyOff = 97;

// Notes in tracker numbering: 1 = C-0, 49 = C-4.
constexpr uint8_t kC4 = 49;

// A sustained looped tone (saw, square or a two-partial sine) of 64 samples a period.
inline xm::Sample Tone(int kind, bool sixteen = true) {
    const int amplitude = sixteen ? 20000 : 90;
    std::vector<int16_t> v = xmgen::Wave(kind, 64, 64, amplitude);
    // The length has to be taken before the move below, which may leave v empty; it becomes the
    // loop length, so the loop spans the whole sample.
    const uint32_t length = uint32_t(v.size());
    xm::Sample s = xmgen::MakeSample(std::move(v), sixteen, xm::kForward, 0, length);
    return s;
}

// A drum-like one-shot.
inline xm::Sample Hit(bool noise) {
    return xmgen::MakeSample(xmgen::Drum(noise, 9000, 24000), true, xm::kNoLoop, 0, 0);
}

// Holds one module while a feature function fills it. The order list names pattern 0 twice, so
// whatever is written there is heard in two passes. Instruments are added first, because notes
// refer to them by the number Add returns.
struct Builder {
    xm::Module m;
    // Bit 0 of flags selects the linear frequency table, 0 the Amiga one; speed is the number of
    // ticks a row.
    Builder(uint16_t flags = 1, uint16_t speed = 6) {
        m.channels = kChannels;
        m.flags = flags;
        m.speed = speed;
        m.orders = {0, 0};
        m.patterns.push_back(xm::Pattern(kRows, kChannels));
    }
    // Returns the size after the push, so the first instrument is number 1; 0 in a cell means that
    // no instrument is given.
    int Add(xm::Instrument ins) {
        m.instruments.push_back(std::move(ins));
        return int(m.instruments.size());
    }
    int Add(xm::Sample s) { return Add(xm::SingleSampleInstrument(std::move(s))); }
    xm::Cell& At(int row, int channel) { return m.patterns[0].at(row, channel, kChannels); }
    // Overwrites all five fields of the cell, defaults included, so an Effect or volume set
    // earlier on the same cell is lost.
    void Note(int row, int channel, uint8_t note, int instrument = 0, uint8_t effect = 0,
              uint8_t parameter = 0, uint8_t volume = 0) {
        xm::Cell& c = At(row, channel);
        c.note = note;
        c.instrument = uint8_t(instrument);
        c.effect = effect;
        c.parameter = parameter;
        c.volume = volume;
    }
    // Leaves the note, instrument and volume of the cell as they are.
    void Effect(int row, int channel, uint8_t effect, uint8_t parameter) {
        At(row, channel).effect = effect;
        At(row, channel).parameter = parameter;
    }
};

// Semitones above a base note; callers wrap their step count modulo 8 to stay inside the table.
inline const uint8_t kMelody[8] = {0, 3, 7, 12, 10, 7, 5, 3};

// Without withInstrument, only the notes of the first loop step (rows 0 and 1) carry an instrument
// number. The later ones have 0 there and must restart on the instrument the channel already has.
inline xm::Module Restarts(bool withInstrument) {
    Builder b;
    const int saw = b.Add(Tone(2));
    const int square = b.Add(Tone(1));
    for (int row = 0; row < kRows; row += 2) {
        const bool first = row == 0;
        const uint8_t n = uint8_t(kC4 - 12 + kMelody[(row / 2) % 8]);
        b.Note(row, 0, n, withInstrument || first ? saw : 0);
        b.Note(row + 1, 1, uint8_t(n + 7), withInstrument || first ? square : 0);
        if (row % 8 == 0) {
            // Volume column 0x30 sets volume 32, as 0x10 stands for volume 0.
            b.Note(row, 2, uint8_t(n - 12), withInstrument || first ? saw : 0, 0, 0, 0x30);
        }
    }
    return b.m;
}

// Points are (tick, level 0..64). In type, bit 0 turns the envelope on and bit 1 the sustain,
// which holds at the point with index sustain until key-off. A larger fadeout silences a released
// note sooner.
inline xm::Instrument Enveloped(xm::Sample s, std::vector<std::pair<uint16_t, uint16_t>> points,
                                uint8_t type, uint8_t sustain, uint16_t fadeout) {
    xm::Instrument ins = xm::SingleSampleInstrument(std::move(s));
    ins.volumeEnvelope.points = std::move(points);
    ins.volumeEnvelope.type = type;
    ins.volumeEnvelope.sustain = sustain;
    ins.fadeout = fadeout;
    return ins;
}

// Notes released four rows after they start; key-off by note and by Kxx.
inline xm::Module KeyOffs(bool envelope) {
    Builder b;
    // The envelope falls to 40 by tick 8 and holds there at point 1; after key-off it runs on to 0
    // while the fade-out also acts. With type 0 there is no envelope, and an XM key-off then cuts
    // the note.
    const int ins =
        envelope ? b.Add(Enveloped(Tone(4), {{0, 64}, {8, 40}, {60, 40}, {120, 0}}, 3, 1, 800))
                 : b.Add(Enveloped(Tone(4), {}, 0, 0, 800));
    const int hit = b.Add(Hit(false));
    for (int row = 0; row < kRows; row += 8) {
        b.Note(row, 0, uint8_t(kC4 + kMelody[(row / 8) % 8]), ins);
        b.Note(row + 4, 0, kKeyOff);
        b.Note(row + 2, 1, uint8_t(kC4 - 12 + kMelody[(row / 8 + 3) % 8]), ins);
        // Effects past F go on with letters, so 16 is G and 20 is K. The key is released on tick 3
        // of this row, 21 ticks after the note at speed 6, against 24 ticks on channel 0.
        b.Effect(row + 5, 1, 20, 3); // K03
        b.Note(row, 2, kC4 - 24, hit);
    }
    return b.m;
}

// Drums whose volume envelope has a single point: a constant level that key-off and the
// fade-out act on.
inline xm::Module OnePointEnvelope() {
    Builder b;
    // The kick's fade-out is four times as fast as the snare's, and each is released one row after
    // it starts.
    const int kick = b.Add(Enveloped(Hit(false), {{0, 48}}, 1, 0, 1200));
    const int snare = b.Add(Enveloped(Hit(true), {{0, 40}}, 1, 0, 300));
    const int pad = b.Add(Enveloped(Tone(4), {{0, 32}}, 3, 0, 200));
    for (int row = 0; row < kRows; row += 4) {
        b.Note(row, 0, kC4 - 12, kick);
        b.Note(row + 1, 0, kKeyOff);
        b.Note(row + 2, 1, kC4, snare);
        b.Note(row + 3, 1, kKeyOff);
    }
    for (int row = 0; row < kRows; row += 16) {
        b.Note(row, 2, uint8_t(kC4 + kMelody[(row / 16) % 8]), pad);
        b.Note(row + 6, 2, kKeyOff);
    }
    return b.m;
}

// The speed decides how the three-step arpeggio cycle fits a row: 3 and 6 ticks hold whole cycles,
// 8 ends in the middle of one. It also scales the length, from 384 ticks for both passes at speed
// 3 to 1024 at speed 8.
inline xm::Module Arpeggio(uint16_t speed) {
    Builder b(1, speed);
    const int square = b.Add(Tone(1));
    const int saw = b.Add(Tone(2));
    // Each nibble is a semitone offset from the note: 0x37 cycles through 0, 3 and 7.
    const uint8_t chords[4] = {0x37, 0x47, 0x38, 0x59};
    for (int row = 0; row < kRows; ++row) {
        if (row % 8 == 0) {
            b.Note(row, 0, uint8_t(kC4 + kMelody[(row / 8) % 8]), square, 0, chords[(row / 8) % 4]);
            b.Note(row, 1, uint8_t(kC4 - 12 + kMelody[(row / 8) % 8]), saw, 0, 0x0C);
        } else {
            // An arpeggio lasts only for its own row and 000 means no effect, so the full
            // parameter is repeated until the next note.
            b.Effect(row, 0, 0, chords[(row / 8) % 4]);
            b.Effect(row, 1, 0, 0x0C);
        }
    }
    return b.m;
}

// Notes that fade over seconds: a long fade-out after key-off, and a slow volume slide.
inline xm::Module SlowFades() {
    Builder b(1, 6);
    // Both points are at 64, so after key-off the level falls by the fade-out alone.
    const int pad = b.Add(Enveloped(Tone(4), {{0, 64}, {4, 64}}, 3, 1, 30));
    const int saw = b.Add(Tone(0));
    b.Note(0, 0, kC4, pad);
    b.Note(4, 0, kKeyOff);
    b.Note(0, 1, kC4 + 7, saw);
    for (int row = 1; row < kRows; ++row) {
        // Lowers the volume by 1 on every tick but the first of a row, 5 a row at speed 6; even a
        // full 64 is gone after 13 rows.
        b.Effect(row, 1, 0xA, 0x01);
    }
    b.Note(32, 2, kC4 - 5, pad);
    b.Note(33, 2, kKeyOff);
    return b.m;
}

inline xm::Module Vibratos(bool linear) {
    Builder b(linear ? 1 : 0, 6);
    const int sine = b.Add(Tone(0));
    const int saw = b.Add(Tone(2));
    // High nibble speed, low nibble depth: 0x48 is speed 4, depth 8.
    const uint8_t params[4] = {0x48, 0x2C, 0x86, 0x4F};
    for (int row = 0; row < kRows; ++row) {
        if (row % 16 == 0) {
            b.Note(row, 0, uint8_t(kC4 + kMelody[(row / 16) % 8]), sine, 4, params[(row / 16) % 4]);
            b.Note(row, 1, uint8_t(kC4 - 12), saw, 0, 0, 0xA4); // volume-column speed
        } else {
            // A zero parameter keeps the speed and depth of the block's first row.
            b.Effect(row, 0, 4, 0);
            // The depth runs from 4 (0xB4 on row 1) to 11 (0xBB on row 28), so it stays within the
            // low nibble.
            b.At(row, 1).volume = uint8_t(0xB0 | ((row / 4) % 8 + 4)); // volume-column vibrato
        }
    }
    return b.m;
}

inline xm::Module TonePortamento(bool linear) {
    Builder b(linear ? 1 : 0, 6);
    const int saw = b.Add(Tone(2));
    for (int row = 0; row < kRows; ++row) {
        if (row == 0) {
            b.Note(row, 0, kC4, saw);
            b.Note(row, 1, kC4 - 12, saw);
        } else if (row % 8 == 0) {
            // With tone portamento the note is a target to slide to, not a restart; only row 0
            // starts the samples.
            b.Note(row, 0, uint8_t(kC4 + kMelody[(row / 8) % 8]), 0, 3, 0x10);
            // The volume column's F4 counts in sixteens, so it equals 340, four times the speed of
            // channel 0. Effect 300 and volume F0 on the following rows keep the slide going.
            b.Note(row, 1, uint8_t(kC4 - 12 + kMelody[(row / 8 + 4) % 8]), 0, 0, 0, 0xF4);
        } else {
            b.Effect(row, 0, 3, 0);
            b.At(row, 1).volume = 0xF0;
        }
    }
    return b.m;
}

inline xm::Module Retrigger() {
    Builder b(1, 6);
    const int hit = b.Add(Hit(true));
    const int saw = b.Add(Tone(2));
    for (int row = 0; row < kRows; row += 4) {
        // E92 restarts the sample every 2 ticks.
        b.Note(row, 0, kC4, hit, 0xE, 0x92);
        b.Note(row, 1, kC4 - 12, saw, 27, 0x63); // R63: retrigger every 3 ticks, quieter
        // R00 repeats the last interval and volume change; RA2 on the next row retriggers every 2
        // ticks and adds 2 to the volume each time.
        b.Effect(row + 1, 1, 27, 0x00);
        b.Effect(row + 2, 1, 27, 0xA2);
    }
    return b.m;
}

inline xm::Module SampleOffset() {
    Builder b(1, 6);
    const int hit = b.Add(Hit(false));
    std::vector<int16_t> tone = xmgen::Wave(4, 64, 512, 20000);
    const int pad =
        b.Add(xmgen::MakeSample(std::move(tone), true, xm::kNoLoop, 0, 0)); // 32768 samples
    for (int row = 0; row < kRows; row += 2) {
        // The offset counts in units of 256 samples, here 0, 2048, 4096 and 6144 in turn. A zero
        // parameter recalls the last offset, so row 8 starts at 6144 and only the very first note
        // at 0.
        b.Note(row, 0, kC4, hit, 9, uint8_t((row * 4) % 32));
        // The parameter passes 127 on rows 30, 46 and 62 (130, 134 and 138), which points beyond
        // the 32768 samples of the pad and tests how a player treats such notes.
        b.Note(row, 1, uint8_t(kC4 - 12 + kMelody[(row / 2) % 8]), pad, 9,
               uint8_t((row * 9) % 140));
    }
    return b.m;
}

inline xm::Module AutoVibrato(bool linear) {
    Builder b(linear ? 1 : 0, 6);
    xm::Instrument ins = xm::SingleSampleInstrument(Tone(0));
    ins.vibratoType = 0;
    // The depth grows over 40 ticks; a note lasts 8 rows, 48 ticks, so the full depth is heard
    // only at its end.
    ins.vibratoSweep = 40;
    ins.vibratoDepth = 12;
    ins.vibratoRate = 10;
    const int wobbly = b.Add(std::move(ins));
    for (int row = 0; row < kRows; row += 8) {
        b.Note(row, 0, uint8_t(kC4 + kMelody[(row / 8) % 8]), wobbly);
    }
    return b.m;
}

inline xm::Module Tremolo() {
    Builder b(1, 6);
    const int saw = b.Add(Tone(4));
    const uint8_t params[4] = {0x48, 0x8F, 0x2C, 0x66};
    for (int row = 0; row < kRows; ++row) {
        if (row % 16 == 0) {
            b.Note(row, 0, kC4, saw, 7, params[(row / 16) % 4]);
            // E7x picks the tremolo waveform: sine, ramp, square, then sine again over the four
            // blocks. The 755 on the following rows makes it audible.
            b.Note(row, 1, kC4 + 7, saw, 0xE, uint8_t(0x70 | ((row / 16) % 3)));
        } else {
            b.Effect(row, 0, 7, 0);
            b.Effect(row, 1, 7, 0x55);
        }
    }
    return b.m;
}

inline std::vector<std::pair<std::string, std::function<xm::Module()>>> FeatureModules() {
    // Each entry pairs a label with a function, so a module is built only when its entry is
    // called. Lambdas fix the argument where a generator takes one.
    return {
        {"restart-with-instrument", [] { return Restarts(true); }},
        {"restart-note-only", [] { return Restarts(false); }},
        {"keyoff-envelope", [] { return KeyOffs(true); }},
        {"keyoff-no-envelope", [] { return KeyOffs(false); }},
        {"one-point-envelope", OnePointEnvelope},
        {"arpeggio-speed-3", [] { return Arpeggio(3); }},
        {"arpeggio-speed-6", [] { return Arpeggio(6); }},
        {"arpeggio-speed-8", [] { return Arpeggio(8); }},
        {"slow-fades", SlowFades},
        {"vibrato-linear", [] { return Vibratos(true); }},
        {"vibrato-amiga", [] { return Vibratos(false); }},
        {"tone-porta-linear", [] { return TonePortamento(true); }},
        {"tone-porta-amiga", [] { return TonePortamento(false); }},
        {"retrigger", Retrigger},
        {"sample-offset", SampleOffset},
        {"auto-vibrato-linear", [] { return AutoVibrato(true); }},
        {"auto-vibrato-amiga", [] { return AutoVibrato(false); }},
        {"tremolo", Tremolo},
    };
}

// Longer songs that mix the features as tracker tunes do.
inline std::vector<std::pair<std::string, std::function<xm::Module()>>> Songs() {
    // Same shape as FeatureModules, so one loop can serve both lists.
    return {
        {"song-demo", xmgen::Demo},
        {"song-varied-1", [] { return xmgen::Varied(1); }},
        {"song-varied-2", [] { return xmgen::Varied(2); }},
        {"song-varied-3", [] { return xmgen::Varied(3); }},
        {"song-varied-4", [] { return xmgen::Varied(4); }},
    };
}

} // namespace features
