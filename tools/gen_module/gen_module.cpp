// gen_module: composes the intro's music and writes it as an XM module.
//
//   gen_module [OUT.xm]      (default: intro/data/intro_module.xm)
//
// Every sample is synthesised here and every note is written here; the program is deterministic,
// so the same source always writes the same bytes.
//
// [SECTION] index
//   1. Small DSP helpers: random numbers, filters
//   2. Samples: drums from noise and pitched sine sweeps, additive bass, pad, lead and pluck
//   3. Instruments: envelopes, fadeout, panning
//   4. Patterns: cells and the parts that fill them (drums, bass, pad, arpeggio, lead)
//   5. The arrangement: which part plays what in each order position
//   6. The XM writer: header, packed patterns, instruments, delta-coded samples
//
// The music: D minor, 125 BPM at speed 6 (a 16th note per row, a bar per 16 rows, a pattern per
// four bars). Orders 0-3 are a calm intro that builds to a fill on rows 60-62 of order 3; from
// order 4 on the kick plays the rows the scene pulses on (0, 10, 16, 24, 26, 32, 42, 45, 48, 57,
// 58, 59) and every pattern opens with an impact on row 1, which launches the particle burst.
// Sections: groove (4-7), lead theme (6-9 over a second progression from 8), the theme an octave up
// with a doubled voice (10-11), a breakdown (12-13), the climax (14-17), a wind-down (18-19) that
// slows into the jump back to order 4.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- 1. Small DSP helpers ----------------------------------------------------------------------

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // White noise in -1..1.
    double Noise() { return static_cast<double>(Next()) / 2147483648.0 - 1.0; }
    double Unit() { return static_cast<double>(Next()) / 4294967296.0; }

private:
    uint32_t state_;
};

// Second-order filter (the usual cookbook biquad).
class Biquad {
public:
    enum class Kind { LowPass, HighPass, BandPass };
    Biquad(Kind kind, double frequency, double q, double rate) {
        const double w = 2.0 * kPi * frequency / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        double b0 = 0, b1 = 0, b2 = 0;
        switch (kind) {
        case Kind::LowPass:
            b0 = (1 - c) / 2;
            b1 = 1 - c;
            b2 = (1 - c) / 2;
            break;
        case Kind::HighPass:
            b0 = (1 + c) / 2;
            b1 = -(1 + c);
            b2 = (1 + c) / 2;
            break;
        case Kind::BandPass:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            break;
        }
        const double a0 = 1 + alpha;
        b0_ = b0 / a0;
        b1_ = b1 / a0;
        b2_ = b2 / a0;
        a1_ = -2 * c / a0;
        a2_ = (1 - alpha) / a0;
    }
    double Run(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// ---- 2. Samples --------------------------------------------------------------------------------

enum class Loop { None, Forward, PingPong };

struct Sample {
    std::string name;
    std::vector<double> data; // -1..1
    bool sixteenBit = false;
    Loop loop = Loop::None;
    size_t loopStart = 0;
    size_t loopLength = 0;
    int volume = 64;
    int panning = 128;
    // The rate the sample plays at for the note C-4: the recording rate for drums, 261.63 Hz times
    // the cycle length for pitched waveforms (so that note names sound at concert pitch).
    double rateAtC4 = 8363.0;
};

constexpr double kMiddleC = 261.6255653;

void Normalise(std::vector<double>& data, double peak) {
    double most = 0.0;
    for (double v : data) {
        most = std::max(most, std::fabs(v));
    }
    if (most > 0.0) {
        for (double& v : data) {
            v *= peak / most;
        }
    }
}

// A short fade at the end so that an unlooped sample stops without a click.
void FadeTail(std::vector<double>& data, size_t frames) {
    frames = std::min(frames, data.size());
    for (size_t i = 0; i < frames; ++i) {
        data[data.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(frames);
    }
}

// Kick: a sine swept from 170 Hz down to 48 Hz, a little click, gentle saturation.
Sample MakeKick() {
    const double rate = 8363.0;
    const size_t length = 1900;
    Sample s{"kick", {}, false, Loop::None, 0, 0, 64, 128, rate};
    Random random(0x6b1c);
    Biquad click(Biquad::Kind::LowPass, 2500.0, 0.7, rate);
    double phase = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double frequency = 48.0 + 122.0 * std::exp(-t / 0.032);
        phase += 2.0 * kPi * frequency / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.16) * std::min(1.0, t / 0.0015);
        const double tick = click.Run(random.Noise()) * std::exp(-t / 0.004) * 0.6;
        s.data.push_back(std::tanh(1.6 * (body + tick)));
    }
    FadeTail(s.data, 200);
    Normalise(s.data, 0.98);
    return s;
}

// Snare: two damped tones for the drum head, high-passed noise for the wires.
Sample MakeSnare() {
    const double rate = 16726.0;
    const size_t length = 2400;
    Sample s{"snare", {}, false, Loop::None, 0, 0, 64, 128, rate};
    Random random(0x5a4e);
    Biquad wiresLow(Biquad::Kind::HighPass, 1800.0, 0.7, rate);
    Biquad wiresHigh(Biquad::Kind::LowPass, 7600.0, 0.7, rate);
    double phaseA = 0.0, phaseB = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        phaseA += 2.0 * kPi * (180.0 + 40.0 * std::exp(-t / 0.01)) / rate;
        phaseB += 2.0 * kPi * 330.0 / rate;
        const double head = 0.75 * std::sin(phaseA) * std::exp(-t / 0.045) +
                            0.3 * std::sin(phaseB) * std::exp(-t / 0.025);
        const double wires = wiresHigh.Run(wiresLow.Run(random.Noise())) * std::exp(-t / 0.065);
        const double attack = std::min(1.0, t / 0.0008);
        s.data.push_back(std::tanh(1.3 * attack * (head + 1.1 * wires)));
    }
    FadeTail(s.data, 300);
    Normalise(s.data, 0.98);
    return s;
}

// Hi-hat: six detuned square waves and noise, high-passed; steady, with a ping-pong loop (noise
// does not mind being played backwards) so that the instrument envelope alone shapes open and
// closed hats.
Sample MakeHat() {
    const double rate = 33452.0; // 8363 * 4: plays at this rate on C-4
    const size_t length = 1280;
    Sample s{"hihat", {}, false, Loop::PingPong, 256, length - 256, 64, 144, rate};
    Random random(0x4a7);
    Biquad highA(Biquad::Kind::HighPass, 6500.0, 0.7, rate);
    Biquad highB(Biquad::Kind::HighPass, 6500.0, 0.7, rate);
    const std::array<double, 6> partials{263.0, 400.0, 421.0, 474.0, 587.0, 845.0};
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        double metal = 0.0;
        for (double f : partials) {
            metal += std::sin(2.0 * kPi * f * 7.3 * t) >= 0.0 ? 1.0 : -1.0;
        }
        const double x = 0.35 * metal / 6.0 + 0.65 * random.Noise();
        s.data.push_back(highB.Run(highA.Run(x)));
    }
    Normalise(s.data, 0.98);
    return s;
}

// Impact: a deep sine drop under a burst of band-passed noise; the noise tail loops forward and
// the instrument envelope fades it, like a crash cymbal over a sub drop.
Sample MakeImpact() {
    const double rate = 11163.0;
    const size_t length = 3072;
    const size_t loopStart = 2048;
    Sample s{"impact", {}, false, Loop::Forward, loopStart, length - loopStart, 64, 128, rate};
    Random random(0x1337);
    Biquad bandLow(Biquad::Kind::HighPass, 400.0, 0.7, rate);
    Biquad bandHigh(Biquad::Kind::LowPass, 5000.0, 0.6, rate);
    double phase = 0.0;
    const double boomEnd = static_cast<double>(loopStart - 64) / rate;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * kPi * (36.0 + 90.0 * std::exp(-t / 0.06)) / rate;
        const double fade = t < boomEnd ? std::cos(0.5 * kPi * t / boomEnd) : 0.0;
        const double boom = std::sin(phase) * std::exp(-t / 0.11) * fade;
        const double crash = bandHigh.Run(bandLow.Run(random.Noise()));
        const double crashLevel = 0.45 + 0.55 * std::exp(-t / 0.05);
        s.data.push_back(std::tanh(1.2 * (boom + 0.9 * crash * crashLevel)));
    }
    Normalise(s.data, 0.98);
    return s;
}

// A periodic waveform built from harmonics, one cycle of `period` samples. Each harmonic k has the
// amplitude shape(k); `brightness` (a harmonic number) rolls off what lies above it. An attack of
// `attackCycles` cycles starts bright and settles into the final cycle, which is the loop.
template <typename Shape>
Sample MakeAdditive(const std::string& name, int period, int attackCycles, double startBrightness,
                    double endBrightness, int maxHarmonic, Shape shape, bool sixteenBit) {
    const size_t length = static_cast<size_t>(period) * static_cast<size_t>(attackCycles + 1);
    Sample s{name,
             {},
             sixteenBit,
             Loop::Forward,
             static_cast<size_t>(period) * static_cast<size_t>(attackCycles),
             static_cast<size_t>(period),
             64,
             128,
             kMiddleC * period};
    const size_t attackLength = static_cast<size_t>(period) * static_cast<size_t>(attackCycles);
    for (size_t i = 0; i < length; ++i) {
        const double progress =
            attackLength == 0 ? 1.0 : std::min(1.0, static_cast<double>(i) / attackLength);
        const double settle = 1.0 - (1.0 - progress) * (1.0 - progress);
        const double brightness = startBrightness + (endBrightness - startBrightness) * settle;
        double value = 0.0;
        for (int k = 1; k <= maxHarmonic; ++k) {
            const double roll = 1.0 / (1.0 + std::pow(k / brightness, 4.0));
            value += shape(k) * roll *
                     std::sin(2.0 * kPi * k * static_cast<double>(i % static_cast<size_t>(period)) /
                              period);
        }
        s.data.push_back(value);
    }
    Normalise(s.data, 0.98);
    return s;
}

// Bass: saw and square mixed, bright at the pluck, dark in the loop; a strong fundamental.
Sample MakeBass() {
    return MakeAdditive(
        "bass", 64, 12, 16.0, 4.5, 28,
        [](int k) { return (k == 1 ? 1.4 : 1.0) * (k % 2 == 1 ? 1.0 : 0.55) / k; }, true);
}

// Lead: a saw with a narrow pulse mixed in, a little brighter at the start of each note.
Sample MakeLead(const std::string& name) {
    return MakeAdditive(
        name, 32, 10, 12.0, 8.0, 14,
        [](int k) { return 0.6 / k + 0.5 * std::sin(kPi * k * 0.2) / k; }, true);
}

// Pluck for the arpeggios: hollow, mostly odd harmonics.
Sample MakePluck() {
    return MakeAdditive(
        "pluck", 32, 4, 13.0, 6.0, 14, [](int k) { return (k % 2 == 1 ? 1.0 : 0.2) / k; }, false);
}

// Pad: a whole loop of 4096 samples holding 128 cycles of a soft saw; each harmonic comes with
// two partners one cycle per loop above and below it, so the loop beats slowly like a chorus of
// three detuned voices and still joins seamlessly.
Sample MakePad() {
    const int period = 32;
    const int cycles = 128;
    const size_t length = static_cast<size_t>(period * cycles);
    Sample s{"pad", {}, false, Loop::Forward, 0, length, 64, 128, kMiddleC * period};
    Random random(0x9ad);
    struct Partial {
        int cyclesPerLoop;
        double amplitude;
        double phase;
    };
    std::vector<Partial> partials;
    for (int k = 1; k <= 13; ++k) {
        const double amplitude = 1.0 / std::pow(k, 1.15) / (1.0 + std::pow(k / 7.0, 4.0));
        for (int spread : {0, -1, 1}) {
            partials.push_back({k * cycles + spread, amplitude * (spread == 0 ? 1.0 : 0.75),
                                random.Unit() * 2 * kPi});
        }
    }
    for (size_t i = 0; i < length; ++i) {
        double value = 0.0;
        for (const Partial& p : partials) {
            value +=
                p.amplitude *
                std::sin(2.0 * kPi * p.cyclesPerLoop * static_cast<double>(i) / length + p.phase);
        }
        s.data.push_back(value);
    }
    Normalise(s.data, 0.98);
    return s;
}

// ---- 3. Instruments ----------------------------------------------------------------------------

struct EnvelopePoint {
    int tick;
    int value;
};

struct Envelope {
    std::vector<EnvelopePoint> points; // empty: off
    int sustain = -1;                  // point number, or -1
    int loopStart = -1;                // point numbers, or -1
    int loopEnd = -1;
};

struct Instrument {
    Sample sample;
    Envelope volume;
    Envelope panning;
    int fadeout = 0; // as stored in the file
};

// Instrument numbers as the patterns use them (1-based).
enum InstrumentNumber : uint8_t {
    kKick = 1,
    kSnare,
    kHat,
    kImpact,
    kBass,
    kPad,
    kLead,
    kDouble, // the lead's doubling voice, a few cents sharp
    kPluck,
};

std::vector<Instrument> MakeInstruments() {
    std::vector<Instrument> list;

    list.push_back({MakeKick(), {}, {}, 0});

    list.push_back({MakeSnare(), {}, {}, 0});

    Instrument hat{MakeHat(), {}, {}, 0};
    hat.volume.points = {{0, 64}, {4, 34}, {12, 13}, {30, 0}};
    list.push_back(hat);

    Instrument impact{MakeImpact(), {}, {}, 0};
    impact.volume.points = {{0, 64}, {8, 46}, {30, 22}, {96, 0}};
    // The crash wanders left and right while it rings.
    impact.panning.points = {{0, 32}, {10, 16}, {22, 48}, {34, 32}};
    impact.panning.loopStart = 0;
    impact.panning.loopEnd = 3;
    list.push_back(impact);

    Instrument bass{MakeBass(), {}, {}, 1024};
    bass.volume.points = {{0, 64}, {6, 54}, {24, 46}, {30, 0}};
    bass.volume.sustain = 2;
    list.push_back(bass);

    Instrument pad{MakePad(), {}, {}, 200};
    pad.volume.points = {{0, 0}, {20, 56}, {56, 46}, {90, 40}};
    pad.volume.sustain = 2;
    pad.panning.points = {{0, 32}, {48, 24}, {96, 40}, {144, 32}};
    pad.panning.loopStart = 0;
    pad.panning.loopEnd = 3;
    list.push_back(pad);

    Instrument lead{MakeLead("lead"), {}, {}, 600};
    lead.volume.points = {{0, 58}, {2, 64}, {12, 52}, {40, 48}, {60, 40}};
    lead.volume.sustain = 3;
    list.push_back(lead);

    Instrument doubling{MakeLead("lead double"), {}, {}, 600};
    doubling.sample.rateAtC4 *= std::pow(2.0, 8.0 / 1200.0);
    doubling.volume = lead.volume;
    doubling.sample.panning = 176;
    // The doubling voice leans further out while the note is held and comes back on release.
    doubling.panning.points = {{0, 30}, {16, 44}, {40, 32}};
    doubling.panning.sustain = 1;
    list.push_back(doubling);

    // The pluck's envelope loops once per row (6 ticks), so a held arpeggio pulses in 16ths.
    Instrument pluck{MakePluck(), {}, {}, 1200};
    pluck.volume.points = {{0, 64}, {2, 38}, {5, 18}, {6, 64}};
    pluck.volume.loopStart = 0;
    pluck.volume.loopEnd = 3;
    pluck.sample.panning = 96;
    list.push_back(pluck);

    return list;
}

// ---- 4. Patterns -------------------------------------------------------------------------------

constexpr int kRows = 64;
constexpr int kChannels = 11;
constexpr uint8_t kKeyOff = 97;

// Channels.
enum Channel : int {
    kChKick = 0,
    kChSnare,
    kChHat,
    kChImpact, // also toms and risers, and the song's speed, loop and jump commands
    kChBass,
    kChPadLow,
    kChPadMid,
    kChPadHigh,
    kChLead,
    kChArp,
    kChDouble,
};

// Effect numbers.
enum Effect : uint8_t {
    kArpeggio = 0x0,
    kPortaUp = 0x1,
    kPortaDown = 0x2,
    kTonePorta = 0x3,
    kVibrato = 0x4,
    kPanning = 0x8,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kJump = 0xB,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSpeed = 0xF,
    kRetrigger = 0x1B, // Rxy
};
constexpr uint8_t kPatternLoop = 0x60;  // E6y
constexpr uint8_t kNoteRetrig = 0x90;   // E9y
constexpr uint8_t kNoteCut = 0xC0;      // ECy
constexpr uint8_t kNoteDelay = 0xD0;    // EDy
constexpr uint8_t kFineVolumeUp = 0xA0; // EAy

// Every note's volume goes through Vol(); kMixLevel sets the level of the whole mix, so that the
// loudest moment of the song peaks a few decibels below full scale in the intro's player.
constexpr double kMixLevel = 0.85;
uint8_t Vol(int volume) {
    const int scaled = static_cast<int>(std::lround(std::clamp(volume, 0, 64) * kMixLevel));
    return static_cast<uint8_t>(0x10 + scaled);
}
constexpr uint8_t kVolSlideUp = 0x70; // + y per tick after the first
constexpr uint8_t kVolPanning = 0xC0; // panning 16 * y
constexpr uint8_t kVolVibrato = 0xB0; // vibrato depth y

struct Cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
    bool operator==(const Cell&) const = default;
};

struct Pattern {
    std::array<std::array<Cell, kChannels>, kRows> cells{};
    bool operator==(const Pattern&) const = default;

    Cell& At(int row, int channel) {
        return cells.at(static_cast<size_t>(row)).at(static_cast<size_t>(channel));
    }
    void Note(int row, int channel, int note, int instrument, uint8_t volume = 0,
              uint8_t effect = 0, uint8_t parameter = 0) {
        if (row < 0 || row >= kRows) {
            return;
        }
        Cell& c = At(row, channel);
        c.note = static_cast<uint8_t>(note);
        c.instrument = static_cast<uint8_t>(instrument);
        c.volume = volume;
        c.effect = effect;
        c.parameter = parameter;
    }
    void Fx(int row, int channel, uint8_t effect, uint8_t parameter) {
        if (row < 0 || row >= kRows) {
            return;
        }
        At(row, channel).effect = effect;
        At(row, channel).parameter = parameter;
    }
    void VolumeColumn(int row, int channel, uint8_t volume) {
        if (row >= 0 && row < kRows) {
            At(row, channel).volume = volume;
        }
    }
    void KeyOff(int row, int channel) {
        if (row >= 0 && row < kRows) {
            At(row, channel) = Cell{kKeyOff, 0, 0, 0, 0};
        }
    }
};

// Notes: semitone 0 = C; octave as in the tracker (C-4 is middle C). XM note 1 is C-0.
int NoteOf(int semitone, int octave) {
    return 1 + octave * 12 + semitone;
}

// "D-5", "C#4", "Bb3".
int ParseNote(const char* text) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    int semitone = base[text[0] - 'A'];
    if (text[1] == '#') {
        semitone += 1;
    } else if (text[1] == 'b') {
        semitone -= 1;
    }
    const int octave = text[2] - '0';
    return 1 + octave * 12 + semitone;
}

struct Chord {
    int root; // semitone of the root
    bool minor;
    std::array<const char*, 3> pad; // voicing
};

const Chord kDm{2, true, {"D-4", "F-4", "A-4"}};
const Chord kBb{10, false, {"D-4", "F-4", "Bb4"}};
const Chord kF{5, false, {"C-4", "F-4", "A-4"}};
const Chord kC{0, false, {"C-4", "E-4", "G-4"}};
const Chord kGm{7, true, {"D-4", "G-4", "Bb4"}};
const Chord kA{9, false, {"C#4", "E-4", "A-4"}};
const Chord kAm{9, true, {"C-4", "E-4", "A-4"}};

using Progression = std::array<const Chord*, 4>; // one chord per bar

const Progression kMain{&kDm, &kBb, &kF, &kC};
const Progression kSecond{&kGm, &kBb, &kDm, &kA};
const Progression kBreak{&kBb, &kC, &kAm, &kDm};

// Bass notes lie between A-1 and G#2.
int BassNote(int semitone) {
    return semitone >= 9 ? NoteOf(semitone, 1) : NoteOf(semitone, 2);
}

// --- drums ---

constexpr std::array<int, 12> kBeatRows{0, 10, 16, 24, 26, 32, 42, 45, 48, 57, 58, 59};

enum class Drums { None, Hats, Light, Build, Full, Breakdown, BreakdownBuild };

// Closed hats are cut after a few ticks; the open ones ring through the envelope.
void ClosedHat(Pattern& p, int row, int volume) {
    p.Note(row, kChHat, ParseNote("D-4"), kHat, Vol(volume), kExtended, kNoteCut | 2);
}
void OpenHat(Pattern& p, int row, int volume) {
    p.Note(row, kChHat, ParseNote("C-4"), kHat, Vol(volume));
}

void Snare(Pattern& p, int row, int volume, uint8_t effect = 0, uint8_t parameter = 0) {
    p.Note(row, kChSnare, ParseNote("C-4"), kSnare, Vol(volume), effect, parameter);
}

void Kick(Pattern& p, int row, int volume) {
    p.Note(row, kChKick, ParseNote("C-4"), kKick, Vol(volume));
}

void WriteDrums(Pattern& p, Drums style) {
    switch (style) {
    case Drums::None:
        break;
    case Drums::Hats:
        for (int row = 32; row < kRows; row += 4) {
            ClosedHat(p, row + 2, 18 + (row - 32) / 4);
        }
        break;
    case Drums::Light:
        for (int row = 0; row < kRows; row += 2) {
            if (row % 4 == 2) {
                ClosedHat(p, row, 30);
            } else if (row != 0) {
                ClosedHat(p, row, 14);
            }
        }
        for (int row = 12; row < kRows; row += 16) {
            Snare(p, row, 18); // a soft rim on the fourth beat
        }
        Kick(p, 0, 40);
        Kick(p, 32, 36);
        break;
    case Drums::Build:
        for (int row = 0; row < 48; row += 4) {
            Kick(p, row, 44);
        }
        for (int row = 0; row < 60; ++row) {
            if (row % 4 == 2) {
                OpenHat(p, row, 24);
            } else if (row != 0) {
                ClosedHat(p, row, row % 2 == 0 ? 20 : 10);
            }
        }
        for (int row = 4; row < 48; row += 8) {
            Snare(p, row, 34);
        }
        // The last bar rolls up: 8ths, then 16ths, louder all the way.
        for (int row = 48; row < 60; row += row < 56 ? 2 : 1) {
            Snare(p, row, 20 + (row - 48) * 3);
        }
        break;
    case Drums::Full:
    case Drums::Breakdown:
    case Drums::BreakdownBuild: {
        const bool breakdown = style != Drums::Full;
        const int kickVolume = breakdown ? 48 : 64;
        for (int row : kBeatRows) {
            int volume = kickVolume;
            if (row == 57 || row == 58) {
                volume = kickVolume - 16 + (row - 57) * 8;
            } else if (row == 10 || row == 26 || row == 45) {
                volume = kickVolume - 6;
            }
            Kick(p, row, volume);
        }
        if (style == Drums::Full) {
            for (int row = 4; row < kRows; row += 8) {
                Snare(p, row, 64);
            }
            // Ghost notes, the second one late by half a row, started into the decay.
            Snare(p, 14, 14);
            Snare(p, 30, 12, kExtended, kNoteDelay | 3);
            Snare(p, 47, 14, kSampleOffset, 0x04);
            for (int row = 0; row < kRows; ++row) {
                if (row == 1) {
                    OpenHat(p, row, 44); // brightens the impact
                } else if (row % 4 == 2) {
                    OpenHat(p, row, 30);
                } else if (row % 4 != 0) {
                    ClosedHat(p, row, row % 2 == 0 ? 22 : 13);
                } else {
                    ClosedHat(p, row, 26);
                }
            }
        } else if (style == Drums::Breakdown) {
            for (int row = 12; row < kRows; row += 16) {
                Snare(p, row, 20);
            }
        } else {
            for (int row = 0; row < 32; row += 4) {
                OpenHat(p, row + 2, 20);
            }
            for (int row = 32; row < 48; row += 2) {
                ClosedHat(p, row, row % 4 == 2 ? 30 : 18);
            }
            // 32nd-note hats through the last bar, from the note-retrigger command.
            for (int row = 48; row < 60; row += 2) {
                p.Note(row, kChHat, ParseNote("D-4"), kHat, Vol(14 + (row - 48) * 2), kExtended,
                       kNoteRetrig | 3);
            }
            for (int row = 32; row < 60; row += row < 48 ? 4 : 2) {
                Snare(p, row, 16 + (row - 32));
            }
        }
        break;
    }
    }
}

// --- fills (rows 56 to 63; the kick's beat rows stay as they are) ---

enum class Fill { None, Intro, Small, Big };

void Tom(Pattern& p, int row, const char* note, int volume) {
    p.Note(row, kChImpact, ParseNote(note), kKick, Vol(volume));
}

void WriteFill(Pattern& p, Fill fill) {
    switch (fill) {
    case Fill::None:
        break;
    case Fill::Intro:
        // Rows 60, 61 and 62 are the scene's fill pulses: three big hits, then a breath.
        Kick(p, 60, 56);
        Kick(p, 61, 54);
        Kick(p, 62, 58);
        Snare(p, 60, 44, kRetrigger, 0x03);
        Snare(p, 61, 46, kRetrigger, 0x03);
        Snare(p, 62, 50, kRetrigger, 0x02);
        Tom(p, 60, "C-5", 52);
        Tom(p, 61, "G-4", 52);
        Tom(p, 62, "D-4", 56);
        p.KeyOff(63, kChHat);
        break;
    case Fill::Small:
        Snare(p, 61, 40);
        Snare(p, 62, 46, kRetrigger, 0x93); // retriggers every 3 ticks, one louder each time
        Snare(p, 63, 54);
        break;
    case Fill::Big:
        Tom(p, 56, "C-5", 54);
        Tom(p, 58, "A-4", 56);
        Tom(p, 60, "F-4", 60);
        Tom(p, 62, "C-4", 64);
        Snare(p, 60, 40, kRetrigger, 0x03);
        Snare(p, 61, 44, kRetrigger, 0x03);
        Snare(p, 62, 50, kRetrigger, 0x02);
        Snare(p, 63, 58, kRetrigger, 0x02);
        break;
    }
}

// --- impact on row 1 ---

void WriteImpact(Pattern& p, bool drop) {
    // A pitch drop (portamento down) in the breakdown makes the hit sink.
    p.Note(1, kChImpact, ParseNote("C-4"), kImpact, Vol(64), drop ? kPortaDown : 0,
           drop ? 0x03 : 0);
}

// --- bass ---

enum class Bass { None, Long, Pulse, Groove, Slide };

struct BassStep {
    int row;      // within the bar
    int interval; // semitones above the root
    int length;   // rows
    int volume;
    bool slide = false; // glides into this note from the one before (tone portamento)
};

const std::vector<BassStep>& BassBar(int bar, bool slides) {
    static const std::vector<BassStep> plain[4] = {
        {{0, 0, 3, 64},
         {3, 0, 2, 46},
         {6, 12, 1, 40},
         {8, 0, 2, 54},
         {10, 0, 2, 60},
         {12, 12, 1, 40},
         {14, 7, 2, 48}},
        {{0, 0, 3, 64},
         {3, 0, 2, 46},
         {6, 12, 1, 40},
         {8, 0, 2, 60},
         {10, 0, 2, 58},
         {12, 12, 1, 40},
         {14, 7, 2, 48}},
        {{0, 0, 3, 64},
         {3, 0, 2, 46},
         {6, 12, 1, 40},
         {8, 0, 2, 54},
         {10, 0, 2, 60},
         {13, 0, 1, 52},
         {14, 12, 2, 44}},
        {{0, 0, 3, 64},
         {3, 0, 2, 46},
         {6, 12, 1, 40},
         {9, 0, 1, 50},
         {10, 0, 1, 56},
         {11, 0, 1, 60},
         {12, 12, 2, 46},
         {14, 10, 2, 44}},
    };
    static const std::vector<BassStep> sliding[4] = {
        {{0, 0, 3, 64},
         {3, 0, 3, 46},
         {6, 12, 2, 44, true},
         {8, 0, 2, 54},
         {10, 0, 2, 60},
         {12, 12, 1, 40},
         {14, 7, 2, 48}},
        {{0, 0, 3, 64},
         {3, 0, 2, 46},
         {6, 12, 1, 40},
         {8, 0, 2, 60},
         {10, 0, 4, 58},
         {14, 7, 2, 48, true}},
        {{0, 0, 3, 64},
         {3, 0, 3, 46},
         {6, 12, 2, 44, true},
         {8, 0, 2, 54},
         {10, 0, 2, 60},
         {13, 0, 1, 52},
         {14, 12, 2, 44}},
        {{0, 0, 3, 64},
         {3, 0, 2, 46},
         {6, 12, 1, 40},
         {9, 0, 1, 50},
         {10, 0, 1, 56},
         {11, 0, 1, 60},
         {12, 12, 2, 46},
         {14, 10, 2, 44}},
    };
    return slides ? sliding[bar] : plain[bar];
}

void WriteBass(Pattern& p, const Progression& chords, Bass style) {
    std::vector<BassStep> steps; // absolute rows
    for (int bar = 0; bar < 4; ++bar) {
        const int base = bar * 16;
        switch (style) {
        case Bass::None:
            break;
        case Bass::Long:
            steps.push_back({base, 0, 14, 50, false});
            break;
        case Bass::Pulse:
            for (int row = 0; row < 16; row += 2) {
                steps.push_back({base + row, 0, 1, row % 4 == 0 ? 46 : 34, false});
            }
            break;
        case Bass::Groove:
        case Bass::Slide:
            for (BassStep step : BassBar(bar, style == Bass::Slide)) {
                step.row += base;
                steps.push_back(step);
            }
            break;
        }
    }
    if (style == Bass::None) {
        p.KeyOff(0, kChBass);
        return;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const BassStep& s = steps[i];
        const int note = BassNote(chords[static_cast<size_t>(s.row / 16)]->root) + s.interval;
        if (s.slide) {
            p.Note(s.row, kChBass, note, 0, Vol(s.volume * 4 / 5), kTonePorta, 0x20);
        } else {
            p.Note(s.row, kChBass, note, kBass, Vol(s.volume * 4 / 5));
        }
        const int end = s.row + s.length;
        const int next = i + 1 < steps.size() ? steps[i + 1].row : kRows;
        if (end < next) {
            p.KeyOff(end, kChBass);
        }
    }
}

// --- pad ---

enum class Pad { Swell, Soft, Full, Breakdown };

void WritePad(Pattern& p, const Progression& chords, Pad style) {
    const int volume = style == Pad::Swell  ? 4
                       : style == Pad::Full ? 30
                       : style == Pad::Soft ? 36
                                            : 42;
    const std::array<int, 3> channels{kChPadLow, kChPadMid, kChPadHigh};
    const std::array<uint8_t, 3> pans{0x50, 0x80, 0xB0};
    for (size_t voice = 0; voice < 3; ++voice) {
        const int channel = channels[voice];
        int previous = -1;
        for (int bar = 0; bar < 4; ++bar) {
            const int note = ParseNote(chords[static_cast<size_t>(bar)]->pad[voice]);
            const int row = bar * 16;
            if (note == previous) {
                continue; // held across the bar line
            }
            // A swell starts from silence; the chords after it come in at the usual level.
            p.Note(row, channel, note, kPad, Vol(style == Pad::Swell && row > 0 ? 36 : volume));
            previous = note;
        }
        p.Fx(0, channel, kPanning, pans[voice]);
        if (style == Pad::Swell) {
            // Fade in from silence through the first two bars: one step per row (fine volume
            // slide), then a few faster rows (volume slide).
            for (int row = 1; row < 24; ++row) {
                p.Fx(row, channel, kExtended, kFineVolumeUp | 1);
            }
            for (int row = 24; row < 26; ++row) {
                p.Fx(row, channel, kVolumeSlide, 0x10);
            }
        }
    }
}

// --- arpeggio ---

void WriteArp(Pattern& p, const Progression& chords, int volume) {
    if (volume == 0) {
        p.KeyOff(0, kChArp);
        return;
    }
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = *chords[static_cast<size_t>(bar)];
        const int note = NoteOf(chord.root, chord.root >= 9 ? 4 : 5);
        const uint8_t shape = chord.minor ? 0x37 : 0x47;
        for (int row = bar * 16; row < bar * 16 + 16; ++row) {
            if (row % 16 == 0 || row % 16 == 8) {
                p.Note(row, kChArp, note, kPluck, Vol(volume), kArpeggio, shape);
            } else {
                p.Fx(row, kChArp, kArpeggio, shape);
            }
        }
        // Sway from left to right and back through each bar (volume-column panning).
        p.VolumeColumn(bar * 16 + 4, kChArp, kVolPanning | 0x4);
        p.VolumeColumn(bar * 16 + 12, kChArp, kVolPanning | 0xB);
    }
    p.KeyOff(63, kChArp);
}

// --- lead ---

struct MelodyNote {
    int row;
    const char* note;
    int length;
    bool vibrato = false;
    bool glide = false;
};

using Melody = std::vector<MelodyNote>;

// Theme over Dm Bb F C.
const Melody kThemeA{
    {0, "D-5", 6},  {6, "E-5", 4},        {10, "F-5", 6},        {16, "A-5", 8, true},
    {24, "G-5", 2}, {26, "F-5", 6},       {32, "F-5", 10, true}, {42, "E-5", 3},
    {45, "C-5", 3}, {48, "D-5", 9, true}, {57, "E-5", 1},        {58, "D-5", 1},
    {59, "C-5", 5},
};
const Melody kThemeAEnd{
    {0, "D-5", 6},
    {6, "E-5", 4},
    {10, "F-5", 6},
    {16, "A-5", 6},
    {22, "Bb5", 2, false, true},
    {24, "A-5", 2},
    {26, "F-5", 6},
    {32, "G-5", 10, true},
    {42, "F-5", 3},
    {45, "E-5", 3},
    {48, "E-5", 6, true},
    {54, "D-5", 3},
    {57, "C-5", 1},
    {58, "D-5", 1},
    {59, "E-5", 5},
};
// Theme over Gm Bb Dm A.
const Melody kThemeB{
    {0, "Bb5", 6},  {6, "A-5", 4},        {10, "G-5", 6},        {16, "F-5", 8, true},
    {24, "D-5", 2}, {26, "F-5", 6},       {32, "A-5", 10, true}, {42, "G-5", 3},
    {45, "F-5", 3}, {48, "E-5", 9, true}, {57, "C#5", 1},        {58, "D-5", 1},
    {59, "E-5", 5},
};
const Melody kThemeBEnd{
    {0, "D-6", 6},         {6, "C-6", 4},  {10, "Bb5", 6},
    {16, "A-5", 8, true},  {24, "F-5", 2}, {26, "A-5", 6, false, true},
    {32, "D-6", 10, true}, {42, "C-6", 3}, {45, "A-5", 3},
    {48, "C#6", 9, true},  {57, "A-5", 1}, {58, "Bb5", 1},
    {59, "C#6", 5},
};
// Breakdown over Bb C Am Dm: long notes.
const Melody kThemeC{
    {0, "F-5", 12, true},  {12, "D-5", 4}, {16, "E-5", 10, true}, {26, "G-5", 6},
    {32, "E-5", 12, true}, {44, "C-5", 4}, {48, "D-5", 15, true},
};

enum class Double { None, Echo };

void WriteLead(Pattern& p, const Melody* melody, int octaveShift, int volume, Double doubling) {
    if (melody == nullptr) {
        p.KeyOff(0, kChLead);
        p.KeyOff(0, kChDouble);
        return;
    }
    const Melody& m = *melody;
    for (size_t i = 0; i < m.size(); ++i) {
        const MelodyNote& n = m[i];
        const int note = ParseNote(n.note) + 12 * octaveShift;
        if (n.glide) {
            p.Note(n.row, kChLead, note, 0, Vol(volume), kTonePorta, 0x0C);
        } else {
            p.Note(n.row, kChLead, note, kLead, Vol(volume));
        }
        if (n.vibrato) {
            for (int row = n.row + 3; row < n.row + n.length; ++row) {
                p.Fx(row, kChLead, kVibrato, row == n.row + 3 ? 0x63 : 0x00); // 400: keep going
            }
        }
        const int end = n.row + n.length;
        const int next = i + 1 < m.size() ? m[i + 1].row : kRows;
        if (end < next) {
            p.KeyOff(end, kChLead);
        }
        if (doubling == Double::Echo) {
            // The doubling voice enters half a row late (note delay), softer and to the right;
            // its vibrato comes from the volume column.
            p.Note(n.row, kChDouble, note, kDouble, Vol(volume / 2), kExtended, kNoteDelay | 3);
            if (n.vibrato) {
                for (int row = n.row + 4; row < n.row + n.length; ++row) {
                    p.VolumeColumn(row, kChDouble, kVolVibrato | 0x3);
                }
            }
            if (end < next) {
                p.KeyOff(end, kChDouble);
            }
        }
    }
    if (doubling == Double::None) {
        p.KeyOff(0, kChDouble);
    }
}

// A pad note that climbs from row 32 (portamento up) and swells (volume column) until the fill's
// first tom cuts it at `end`.
void WriteRiser(Pattern& p, int end) {
    p.Note(32, kChImpact, ParseNote("A-3"), kPad, Vol(4), kPortaUp, 0x01);
    for (int row = 33; row < end; ++row) {
        p.Fx(row, kChImpact, kPortaUp, 0x01);
        if (row < 48 && row % 2 == 1) {
            p.VolumeColumn(row, kChImpact, kVolSlideUp | 0x1); // to about the pads' level
        }
    }
}

// ---- 5. The arrangement ------------------------------------------------------------------------

struct Section {
    const Progression* chords;
    Drums drums;
    Fill fill;
    Bass bass;
    Pad pad;
    int arp; // arpeggio volume, 0 off
    const Melody* melody;
    int octave;
    Double doubling;
    bool riser = false;
};

const std::vector<Section>& Arrangement() {
    static const std::vector<Section> song{
        // intro
        {&kMain, Drums::None, Fill::None, Bass::None, Pad::Swell, 0, nullptr, 0, Double::None},
        {&kMain, Drums::Hats, Fill::None, Bass::Long, Pad::Soft, 0, nullptr, 0, Double::None},
        {&kMain, Drums::Light, Fill::None, Bass::Pulse, Pad::Soft, 20, nullptr, 0, Double::None},
        {&kMain, Drums::Build, Fill::Intro, Bass::Pulse, Pad::Soft, 26, nullptr, 0, Double::None,
         true},
        // groove (order 4: the restart position)
        {&kMain, Drums::Full, Fill::None, Bass::Groove, Pad::Full, 0, nullptr, 0, Double::None},
        {&kMain, Drums::Full, Fill::Small, Bass::Groove, Pad::Full, 24, nullptr, 0, Double::None},
        {&kMain, Drums::Full, Fill::None, Bass::Groove, Pad::Full, 22, &kThemeA, 0, Double::None},
        {&kMain, Drums::Full, Fill::Small, Bass::Groove, Pad::Full, 22, &kThemeAEnd, 0,
         Double::None},
        // second progression
        {&kSecond, Drums::Full, Fill::None, Bass::Slide, Pad::Full, 22, &kThemeB, 0, Double::None},
        {&kSecond, Drums::Full, Fill::Small, Bass::Slide, Pad::Full, 22, &kThemeBEnd, 0,
         Double::None},
        // the theme an octave up, doubled
        {&kMain, Drums::Full, Fill::None, Bass::Groove, Pad::Full, 20, &kThemeA, 1, Double::Echo},
        {&kMain, Drums::Full, Fill::Big, Bass::Groove, Pad::Full, 20, &kThemeAEnd, 1, Double::Echo},
        // breakdown
        {&kBreak, Drums::Breakdown, Fill::None, Bass::None, Pad::Breakdown, 0, &kThemeC, 0,
         Double::None},
        {&kBreak, Drums::BreakdownBuild, Fill::Big, Bass::Pulse, Pad::Breakdown, 20, &kThemeC, 1,
         Double::None, true},
        // climax
        {&kSecond, Drums::Full, Fill::None, Bass::Slide, Pad::Full, 20, &kThemeB, 0, Double::Echo},
        {&kSecond, Drums::Full, Fill::Small, Bass::Slide, Pad::Full, 20, &kThemeBEnd, 0,
         Double::Echo},
        {&kMain, Drums::Full, Fill::None, Bass::Groove, Pad::Full, 20, &kThemeA, 1, Double::Echo},
        {&kMain, Drums::Full, Fill::Big, Bass::Groove, Pad::Full, 20, &kThemeAEnd, 1, Double::Echo},
        // wind-down, back to order 4
        {&kMain, Drums::Full, Fill::Small, Bass::Groove, Pad::Full, 24, nullptr, 0, Double::None},
        {&kMain, Drums::Full, Fill::Big, Bass::Slide, Pad::Full, 26, nullptr, 0, Double::None},
    };
    return song;
}

constexpr int kRestartPosition = 4;
constexpr int kBreakdownOrder = 12;

Pattern BuildPattern(size_t order, const Section& s) {
    Pattern p;
    WriteDrums(p, s.drums);
    WriteFill(p, s.fill);
    WriteImpact(p, s.drums == Drums::Breakdown || s.drums == Drums::BreakdownBuild);
    WriteBass(p, *s.chords, s.bass);
    WritePad(p, *s.chords, s.pad);
    WriteArp(p, *s.chords, s.arp);
    WriteLead(p, s.melody, s.octave, s.octave > 0 ? 40 : 44, s.doubling);
    if (s.riser) {
        WriteRiser(p, s.fill == Fill::Big ? 56 : 60);
    }

    const size_t last = Arrangement().size() - 1;
    if (order == 0 || order == static_cast<size_t>(kRestartPosition)) {
        // Speed and tempo stated where the song starts and where it loops back to.
        p.Fx(0, kChImpact, kSpeed, 6);
        p.Fx(0, kChSnare, kSpeed, 125);
    }
    if (order == static_cast<size_t>(kBreakdownOrder)) {
        // The breakdown's third bar plays twice (pattern loop), a breath before it resolves.
        p.Fx(32, kChImpact, kExtended, kPatternLoop | 0);
        p.Fx(47, kChImpact, kExtended, kPatternLoop | 1);
        // Some players carry a loop's start row into the next pattern; an explicit break to
        // row 0 keeps every player on the same rows.
        p.Fx(63, kChImpact, kPatternBreak, 0x00);
    }
    if (order == last) {
        // Slow down through the last bar, then jump back to the restart position.
        const std::array<std::pair<int, int>, 4> slowing{
            {{52, 120}, {56, 114}, {59, 108}, {62, 100}}};
        for (auto [row, bpm] : slowing) {
            p.Fx(row, kChKick, kSpeed, static_cast<uint8_t>(bpm));
        }
        p.Fx(63, kChImpact, kJump, kRestartPosition);
    }
    return p;
}

// ---- 6. The XM writer --------------------------------------------------------------------------

class Writer {
public:
    void U8(int v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(int v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v) {
        U16(static_cast<int>(v & 0xFFFF));
        U16(static_cast<int>(v >> 16));
    }
    void Text(const std::string& text, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        }
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> PackPattern(const Pattern& p) {
    std::vector<uint8_t> out;
    for (const auto& row : p.cells) {
        for (const Cell& c : row) {
            const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
            uint8_t mask = 0;
            for (int i = 0; i < 5; ++i) {
                if (fields[i] != 0) {
                    mask |= static_cast<uint8_t>(1 << i);
                }
            }
            if (mask == 0x1F) {
                out.insert(out.end(), fields, fields + 5); // all five present: stored unpacked
                continue;
            }
            out.push_back(static_cast<uint8_t>(0x80 | mask));
            for (int i = 0; i < 5; ++i) {
                if (fields[i] != 0) {
                    out.push_back(fields[i]);
                }
            }
        }
    }
    return out;
}

// Relative note and finetune that make C-4 play at the sample's rate.
void TuningOf(double rate, int& relativeNote, int& finetune) {
    const double semitones = 12.0 * std::log2(rate / 8363.0);
    relativeNote = static_cast<int>(std::lround(semitones));
    finetune = static_cast<int>(std::lround((semitones - relativeNote) * 128.0));
    finetune = std::clamp(finetune, -128, 127);
}

// Quantised, delta-coded sample bytes.
std::vector<uint8_t> SampleBytes(const Sample& s) {
    std::vector<uint8_t> out;
    int previous = 0;
    for (double v : s.data) {
        if (s.sixteenBit) {
            const int q = static_cast<int>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            const auto delta = static_cast<uint16_t>(q - previous);
            out.push_back(static_cast<uint8_t>(delta & 0xFF));
            out.push_back(static_cast<uint8_t>(delta >> 8));
            previous = q;
        } else {
            const int q = static_cast<int>(std::lround(std::clamp(v, -1.0, 1.0) * 127.0));
            out.push_back(static_cast<uint8_t>(q - previous));
            previous = q;
        }
    }
    return out;
}

void WriteEnvelopePoints(Writer& w, const Envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        if (i < e.points.size()) {
            w.U16(e.points[i].tick);
            w.U16(e.points[i].value);
        } else {
            w.U16(0);
            w.U16(0);
        }
    }
}

int EnvelopeType(const Envelope& e) {
    if (e.points.size() < 2) {
        return 0;
    }
    return 1 | (e.sustain >= 0 ? 2 : 0) | (e.loopStart >= 0 ? 4 : 0);
}

void WriteInstrument(Writer& w, const Instrument& in) {
    const Sample& s = in.sample;
    const size_t headerStart = w.bytes.size();
    w.U32(263); // instrument header size, this field included
    w.Text(s.name, 22);
    w.U8(0);   // type
    w.U16(1);  // one sample
    w.U32(40); // sample header size
    for (int i = 0; i < 96; ++i) {
        w.U8(0); // every note plays sample 0
    }
    WriteEnvelopePoints(w, in.volume);
    WriteEnvelopePoints(w, in.panning);
    w.U8(static_cast<int>(in.volume.points.size()));
    w.U8(static_cast<int>(in.panning.points.size()));
    w.U8(std::max(in.volume.sustain, 0));
    w.U8(std::max(in.volume.loopStart, 0));
    w.U8(std::max(in.volume.loopEnd, 0));
    w.U8(std::max(in.panning.sustain, 0));
    w.U8(std::max(in.panning.loopStart, 0));
    w.U8(std::max(in.panning.loopEnd, 0));
    w.U8(EnvelopeType(in.volume));
    w.U8(EnvelopeType(in.panning));
    w.U8(0); // auto-vibrato type, sweep, depth, rate: none
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.U16(in.fadeout);
    while (w.bytes.size() < headerStart + 263) {
        w.U8(0); // reserved
    }

    const uint32_t unit = s.sixteenBit ? 2 : 1;
    int relativeNote = 0, finetune = 0;
    TuningOf(s.rateAtC4, relativeNote, finetune);
    w.U32(static_cast<uint32_t>(s.data.size()) * unit);
    w.U32(static_cast<uint32_t>(s.loopStart) * unit);
    w.U32(s.loop == Loop::None ? 0 : static_cast<uint32_t>(s.loopLength) * unit);
    w.U8(s.volume);
    w.U8(static_cast<uint8_t>(static_cast<int8_t>(finetune)));
    int type = s.loop == Loop::None ? 0 : s.loop == Loop::Forward ? 1 : 2;
    if (s.sixteenBit) {
        type |= 0x10;
    }
    w.U8(type);
    w.U8(s.panning);
    w.U8(static_cast<uint8_t>(static_cast<int8_t>(relativeNote)));
    w.U8(0); // reserved
    w.Text(s.name, 22);
    const std::vector<uint8_t> data = SampleBytes(s);
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
}

struct Module {
    std::vector<uint8_t> bytes;
    size_t patternCount = 0;
    size_t patternBytes = 0;
    size_t sampleBytes = 0;
};

Module WriteModule() {
    const std::vector<Instrument> instruments = MakeInstruments();
    const std::vector<Section>& song = Arrangement();

    std::vector<Pattern> patterns;
    std::vector<int> orders;
    for (size_t order = 0; order < song.size(); ++order) {
        const Pattern p = BuildPattern(order, song[order]);
        const auto same = std::find(patterns.begin(), patterns.end(), p);
        if (same != patterns.end()) {
            orders.push_back(static_cast<int>(same - patterns.begin()));
        } else {
            orders.push_back(static_cast<int>(patterns.size()));
            patterns.push_back(p);
        }
    }

    Module m;
    Writer w;
    w.Text("Extended Module: ", 17);
    w.Text("vuk 25 - red tube", 20);
    w.U8(0x1A);
    w.Text("orvo gen_module", 20);
    w.U16(0x0104);
    w.U32(276); // header size from here
    w.U16(static_cast<int>(orders.size()));
    w.U16(kRestartPosition);
    w.U16(kChannels);
    w.U16(static_cast<int>(patterns.size()));
    w.U16(static_cast<int>(instruments.size()));
    w.U16(1); // linear frequency table
    w.U16(6);
    w.U16(125);
    for (int i = 0; i < 256; ++i) {
        w.U8(i < static_cast<int>(orders.size()) ? orders[static_cast<size_t>(i)] : 0);
    }
    for (const Pattern& p : patterns) {
        const std::vector<uint8_t> packed = PackPattern(p);
        w.U32(9);
        w.U8(0);
        w.U16(kRows);
        w.U16(static_cast<int>(packed.size()));
        w.bytes.insert(w.bytes.end(), packed.begin(), packed.end());
        m.patternBytes += packed.size() + 9;
    }
    for (const Instrument& in : instruments) {
        WriteInstrument(w, in);
        m.sampleBytes += in.sample.data.size() * (in.sample.sixteenBit ? 2 : 1);
    }
    m.bytes = std::move(w.bytes);
    m.patternCount = patterns.size();
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
        std::fprintf(stderr, "usage: gen_module [OUT.xm]   (default intro/data/intro_module.xm)\n");
        return argc == 2 ? 0 : 2;
    }
    const char* path = argc == 2 ? argv[1] : "intro/data/intro_module.xm";
    const Module m = WriteModule();
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "gen_module: cannot write %s\n", path);
        return 1;
    }
    const bool written = std::fwrite(m.bytes.data(), 1, m.bytes.size(), file) == m.bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "gen_module: cannot finish %s\n", path);
        return 1;
    }
    std::printf("wrote %s: %zu bytes (%zu patterns in %zu bytes, samples %zu bytes)\n", path,
                m.bytes.size(), m.patternCount, m.patternBytes, m.sampleBytes);
    return 0;
}
