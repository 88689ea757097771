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
    return out;
}

} // namespace formatmodules
