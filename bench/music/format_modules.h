// Generated MOD, S3M and IT modules for the comparison with other players: the same four
// features written in each format (a melody, volume slides, vibrato, tone portamento), four
// channels of looped tones, one 64-row pattern played twice. They show how each format's
// commands sound through our player next to the peers. Effects tables add, for S3M and IT,
// the commands that XM has no twin of, four to a module (one a channel).
#pragma once

#include "tests/music/formats/it_writer.h"
#include "tests/music/formats/mod_writer.h"
#include "tests/music/formats/s3m_writer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace formatmodules {

enum class Feature { Melody, VolumeSlide, Vibrato, Portamento };

// One channel's command on a row: what the feature does between notes.
struct Step {
    int semitone = -1; // a note to play (semitones above the channel's base), -1 none
    char command = 0;  // S3M/IT letter; MOD uses its own number for the same command
    int parameter = 0;
    int volume = -1; // the volume column, -1 none
};
using Steps = std::function<Step(int channel, int block, int row)>;

// The rows of channel `channel` in block `block` (16 rows each).
inline Step StepAt(Feature feature, int channel, int block, int row) {
    const int base = (channel * 5 + block * 7) % 12;
    if (row == 0)
        return {base, 0, 0};
    switch (feature) {
    case Feature::Melody:
        return row % 4 == 0 ? Step{base + row / 4 * 2, 0, 0} : Step{};
    case Feature::VolumeSlide:
        return {-1, 'D', 0x02}; // two steps down a tick
    case Feature::Vibrato:
        return {-1, 'H', 0x46};
    case Feature::Portamento:
        if (row == 8)
            return {base + 5, 'G', 0x10};
        return row > 8 ? Step{-1, 'G', 0x00} : Step{};
    }
    return {};
}

inline std::vector<int16_t> Wave(int kind, int amplitude) {
    std::vector<int16_t> v;
    for (int k = 0; k < 64; ++k) {
        const int saw = (k * 2 * amplitude) / 64 - amplitude;
        v.push_back(int16_t(kind % 2 == 0 ? saw : (k < 32 ? amplitude : -amplitude)));
    }
    return v;
}

inline std::vector<uint8_t> Mod(Feature feature) {
    modw::Module m;
    m.title = "format bench";
    m.orders = {0, 0};
    for (int c = 0; c < 4; ++c) {
        modw::Sample s;
        for (int16_t v : Wave(c, 90))
            s.values.push_back(int8_t(v));
        s.loopLengthWords = 32;
        m.samples.push_back(s);
    }
    m.addPattern();
    auto effect = [](char letter) { return letter == 'D' ? 0xA : letter == 'H' ? 0x4 : 0x3; };
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 64; ++row) {
            const Step s = StepAt(feature, c, row / 16, row % 16);
            modw::Cell& cell = m.at(0, row, c);
            if (s.semitone >= 0)
                cell.period = modw::Period(2 + s.semitone / 12, s.semitone % 12),
                cell.sample = s.command == 'G' ? 0 : c + 1;
            if (s.command)
                cell.effect = effect(s.command), cell.parameter = s.parameter;
        }
    return modw::Write(m);
}

inline std::vector<uint8_t> S3m(const Steps& steps) {
    s3mw::Module m;
    m.title = "format bench";
    m.orders = {0, 0};
    for (int c = 0; c < 4; ++c) {
        s3mw::Sample s;
        s.values = Wave(c, 90);
        s.loop = true;
        s.loopEnd = 64;
        m.samples.push_back(s);
    }
    m.addPattern();
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 64; ++row) {
            const Step s = steps(c, row / 16, row % 16);
            s3mw::Cell& cell = m.at(0, row, c);
            if (s.volume >= 0)
                cell.volume = uint8_t(s.volume);
            if (s.semitone >= 0)
                cell.note = s3mw::Note(5 + s.semitone / 12, s.semitone % 12),
                cell.instrument = uint8_t(s.command == 'G' ? 0 : c + 1);
            if (s.command)
                cell.command = s3mw::Command(s.command), cell.info = uint8_t(s.parameter);
        }
    return s3mw::Write(m);
}

inline std::vector<uint8_t> It(const Steps& steps) {
    itw::Module m;
    m.title = "format bench";
    m.orders = {0, 0, 255};
    for (int c = 0; c < 4; ++c) {
        itw::Sample s;
        s.values = Wave(c, 90);
        s.loop = true;
        s.loopEnd = 64;
        m.samples.push_back(s);
    }
    m.addPattern();
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 64; ++row) {
            const Step s = steps(c, row / 16, row % 16);
            itw::Cell& cell = m.at(0, row, c);
            cell.volume = s.volume;
            if (s.semitone >= 0)
                cell.note = 60 + s.semitone, cell.instrument = s.command == 'G' ? 0 : c + 1;
            if (s.command)
                cell.command = itw::Command(s.command), cell.parameter = uint8_t(s.parameter);
        }
    return itw::Write(m);
}

inline Steps FeatureSteps(Feature feature) {
    return [feature](int c, int block, int row) { return StepAt(feature, c, block, row); };
}

// A command on the row after each block's note, `then` on the rows after it; the note sets
// volume 40 so that slides both ways are heard.
struct Kept {
    char command;
    int parameter, then;
    char thenCommand = 0; // the command of the later rows, 0 the same
};

inline Steps KeptSteps(const std::vector<Kept>& channels) {
    return [channels](int c, int block, int row) {
        const int base = (c * 5 + block * 7) % 12;
        if (row == 0)
            return Step{base, 0, 0, 40};
        const Kept& k = channels[size_t(c) % channels.size()];
        const char later = k.thenCommand ? k.thenCommand : k.command;
        return Step{-1, row == 1 ? k.command : later, row == 1 ? k.parameter : k.then, -1};
    };
}

// The effects tables: (name, the four channels' commands).
inline std::vector<std::pair<std::string, std::vector<Kept>>> S3mEffectsTables() {
    return {
        {"both-halves slides",
         {{'D', 0x32, 0x00}, {'K', 0x23, 0x00}, {'D', 0x2F, 0}, {'H', 0x46, 0}}},
        {"tremor and J00",
         {{'I', 0x21, 0x00}, {'J', 0x37, 0x00}, {'I', 0x13, 0x13}, {'J', 0x47, 0}}},
        {"fine vibrato and surround",
         {{'U', 0x48, 0}, {'U', 0x2F, 0}, {'X', 0xA4, 0xA4}, {'H', 0x48, 0}}},
    };
}
inline std::vector<std::pair<std::string, std::vector<Kept>>> ItEffectsTables() {
    return {
        {"slides and memory",
         {{'D', 0xF2, 0x00}, {'D', 0x32, 0x00}, {'K', 0x2F, 0x00}, {'D', 0x0F, 0x00}}},
        {"tremor and J00",
         {{'I', 0x21, 0x00}, {'J', 0x37, 0x00}, {'I', 0x13, 0x13}, {'U', 0x48, 0}}},
        {"channel volume",
         {{'M', 0x20, 0x00}, {'N', 0x02, 0x00}, {'N', 0x40, 0x00}, {'N', 0xF1, 0}}},
        {"pans and panbrello",
         {{'P', 0x02, 0x00}, {'P', 0x20, 0x00}, {'Y', 0x48, 0x00}, {'P', 0x1F, 0}}},
        {"global volume and tempo",
         {{'V', 0x40, 0x10, 'W'}, {'T', 0x1A, 0x01}, {'D', 0x01, 0}, {'S', 0x61, 0x61}}},
    };
}

enum class FilterUse { Sweep, Envelope, Instrument, Macros };

// IT modules whose instruments play through resonant filters: four channels of bright tones and
// noise with the cutoff swept by Zxx (and resonance by Z8x), driven by a looping filter
// envelope, or set by each instrument's own cutoff and resonance.
inline std::vector<uint8_t> ItFilter(FilterUse use) {
    itw::Module m;
    m.title = "filter bench";
    m.orders = {0, 0, 255};
    uint32_t seed = 2024;
    for (int c = 0; c < 4; ++c) {
        itw::Sample s;
        if (c == 3) {
            for (int k = 0; k < 2048; ++k) {
                seed = seed * 1103515245u + 12345u;
                s.values.push_back(int16_t(int8_t(seed >> 24) / 2));
            }
            s.loopEnd = 2048;
        } else {
            s.values = Wave(c, 100);
            s.loopEnd = 64;
        }
        s.loop = true;
        m.samples.push_back(s);
        itw::Instrument ins;
        ins.map(c + 1);
        ins.fadeout = 256;
        if (use == FilterUse::Envelope) {
            ins.resonance = 32 + 24 * c;
            ins.pitch.flags = 0x81 | 0x02; // on, looped, a filter envelope
            ins.pitch.points = {{32, 0}, {-24, uint16_t(12 + 4 * c)}, {32, uint16_t(24 + 8 * c)}};
            ins.pitch.loopStart = 0, ins.pitch.loopEnd = 2;
        } else if (use == FilterUse::Instrument) {
            ins.cutoff = 30 + 25 * c;
            ins.resonance = 120 - 30 * c;
        }
        m.instruments.push_back(ins);
    }
    if (use == FilterUse::Macros) {
        m.macros.assign(16 + 128, "");
        m.macros[0] = "F0F001z";
        m.macros[1] = "F0F000z";
        for (int k = 0; k < 128; ++k) {
            static const char* const kHex = "0123456789ABCDEF";
            const int cutoff = (k * 7) % 128;
            m.macros[size_t(16 + k)] =
                std::string("F0F000") + kHex[cutoff / 16] + kHex[cutoff % 16];
        }
    }
    m.addPattern();
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 64; ++row) {
            const Step s = StepAt(Feature::Melody, c, row / 16, row % 16);
            itw::Cell& cell = m.at(0, row, c);
            if (s.semitone >= 0)
                cell.note = 48 + s.semitone, cell.instrument = c + 1;
            if (use == FilterUse::Macros) {
                // The file's own macros: SF0 the resonance, SF1 the cutoff, Z80..ZFF cutoffs.
                cell.command = itw::Command(row % 8 == 0 ? 'S' : 'Z');
                cell.parameter = row % 8 == 0   ? uint8_t(0xF0 + (row / 8 + c) % 2)
                                 : row % 8 == 4 ? uint8_t(0x80 + (row * 5 + c * 17) % 128)
                                                : uint8_t((row * 6 + c * 20) % 128);
                continue;
            }
            if (use != FilterUse::Sweep)
                continue;
            cell.command = itw::Command('Z');
            // Z8x on each block's first row sets the resonance; the other rows sweep the cutoff.
            cell.parameter = row % 16 == 0 ? uint8_t(0x80 + (row / 16 + c) * 3 % 16)
                                           : uint8_t((row * 4 + c * 24) % 128);
        }
    return itw::Write(m);
}

// An IT module whose samples carry their own vibrato: each channel a waveform (sine, ramp down,
// square and a slow sine), speed and depth, reached at its own rate.
inline std::vector<uint8_t> ItSampleVibrato() {
    itw::Module m;
    m.title = "sample vibrato bench";
    m.orders = {0, 0, 255};
    const uint8_t speeds[4] = {12, 20, 8, 4}, depths[4] = {24, 16, 32, 48},
                  rates[4] = {255, 64, 16, 128}, types[4] = {0, 1, 2, 0};
    for (int c = 0; c < 4; ++c) {
        itw::Sample s;
        s.values = Wave(c, 100);
        s.loop = true;
        s.loopEnd = 64;
        s.vibratoSpeed = speeds[c], s.vibratoDepth = depths[c];
        s.vibratoRate = rates[c], s.vibratoType = types[c];
        m.samples.push_back(s);
    }
    m.addPattern();
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 64; ++row) {
            const Step s = StepAt(Feature::Melody, c, row / 16, row % 16);
            if (s.semitone >= 0)
                m.at(0, row, c).note = 60 + s.semitone, m.at(0, row, c).instrument = c + 1;
        }
    return itw::Write(m);
}

// An IT module whose instruments bend their notes with pitch envelopes: a looped one, a carried
// and looped one (each note goes on where the last left it), a sustain loop released by note
// offs, and a one-shot fall; every other note comes without its instrument number.
inline std::vector<uint8_t> ItPitchEnvelope() {
    itw::Module m;
    m.title = "pitch envelope bench";
    m.orders = {0, 0, 255};
    for (int c = 0; c < 4; ++c) {
        itw::Sample s;
        s.values = Wave(c, 100);
        s.loop = true;
        s.loopEnd = 64;
        m.samples.push_back(s);
        itw::Instrument ins;
        ins.map(c + 1);
        ins.fadeout = 128;
        itw::Envelope& e = ins.pitch;
        switch (c) {
        case 0:
            e.flags = 0x01 | 0x02;
            e.points = {{0, 0}, {8, 6}, {-8, 18}, {0, 24}};
            e.loopStart = 0, e.loopEnd = 3;
            break;
        case 1:
            e.flags = 0x01 | 0x02 | 0x08;
            e.points = {{0, 0}, {12, 10}, {-6, 30}, {4, 45}};
            e.loopStart = 1, e.loopEnd = 3;
            break;
        case 2:
            e.flags = 0x01 | 0x04;
            e.points = {{-4, 0}, {4, 5}, {-4, 10}, {-20, 40}};
            e.sustainStart = 1, e.sustainEnd = 2;
            break;
        default:
            e.flags = 0x01;
            e.points = {{16, 0}, {0, 8}, {-12, 30}};
            break;
        }
        m.instruments.push_back(ins);
    }
    m.addPattern();
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 64; ++row) {
            const Step s = StepAt(Feature::Melody, c, row / 16, row % 16);
            itw::Cell& cell = m.at(0, row, c);
            if (s.semitone >= 0)
                cell.note = 60 + s.semitone, cell.instrument = row % 8 == 4 ? 0 : c + 1;
            else if (c == 2 && row % 4 == 2)
                cell.note = 255; // note off: out of the sustain loop
        }
    return itw::Write(m);
}

// (name, bytes) of every generated module, format by format.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> FormatModules() {
    const std::pair<const char*, Feature> features[] = {{"melody", Feature::Melody},
                                                        {"volume slide", Feature::VolumeSlide},
                                                        {"vibrato", Feature::Vibrato},
                                                        {"portamento", Feature::Portamento}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto& [name, feature] : features)
        out.emplace_back(std::string("MOD ") + name, Mod(feature));
    for (const auto& [name, feature] : features)
        out.emplace_back(std::string("S3M ") + name, S3m(FeatureSteps(feature)));
    for (const auto& [name, channels] : S3mEffectsTables())
        out.emplace_back("S3M effects table: " + name, S3m(KeptSteps(channels)));
    for (const auto& [name, feature] : features)
        out.emplace_back(std::string("IT ") + name, It(FeatureSteps(feature)));
    for (const auto& [name, channels] : ItEffectsTables())
        out.emplace_back("IT effects table: " + name, It(KeptSteps(channels)));
    out.emplace_back("IT filter sweep", ItFilter(FilterUse::Sweep));
    out.emplace_back("IT filter envelope", ItFilter(FilterUse::Envelope));
    out.emplace_back("IT filter instrument", ItFilter(FilterUse::Instrument));
    out.emplace_back("IT filter macros", ItFilter(FilterUse::Macros));
    out.emplace_back("IT sample vibrato", ItSampleVibrato());
    out.emplace_back("IT pitch envelope", ItPitchEnvelope());
    return out;
}

} // namespace formatmodules
