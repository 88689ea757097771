// IT's resonant filters and instrument-level behaviours through the engine: the coefficients
// for a cutoff and resonance, the channel's filter under Zxx and SFx, the instruments' default
// cutoff and resonance, filter envelopes tick by tick, a filtered noise's lost highs, the random
// variations, samples' own vibrato and instruments of more than sixteen samples.
#include "it_writer.h"

#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_it_filter.h"
#include "tests/music/music_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using musictest::PlayerTest;

constexpr int kRate = 44100;

class ItFilterTest : public PlayerTest {
protected:
    // Two channels, a looped sample (noise when asked), one instrument playing every note on it.
    static itw::Module Basic(bool noise = false) {
        itw::Module m;
        m.channels = 2;
        m.addPattern(8);
        std::vector<int16_t> values;
        uint32_t seed = 12345;
        for (int k = 0; k < 4096; ++k) {
            seed = seed * 1103515245u + 12345u;
            values.push_back(noise ? int16_t(int8_t(seed >> 24))
                                   : int16_t((k / 16) % 2 ? 100 : -100));
        }
        m.addLoopedInstrument(std::move(values));
        return m;
    }
    MusicSong* PlayIt(const itw::Module& m) {
        MusicSong* song = Load(itw::Write(m), "test.it");
        if (song) {
            EXPECT_TRUE(MusicPlaySong(song));
        }
        return song;
    }
    // Channel 0's mixer voice runs the filter for that cutoff (0..254) and resonance.
    static void ExpectFilter(int cutoff, int resonance, const char* where) {
        const MixerFilter& f = Mixer(0).filter;
        const ItFilterCoefficients k = ItFilterCoefficientsFor(cutoff, resonance, kRate);
        EXPECT_TRUE(f.on) << where;
        EXPECT_EQ(f.a0, k.a0) << where;
        EXPECT_EQ(f.b0, k.b0) << where;
        EXPECT_EQ(f.b1, k.b1) << where;
    }
};

// Worked by hand: f = 110 * 2^(0.25 + cutoff / 48), at most half the rate; r = rate / (2 pi f);
// damping g = 10^(-resonance * 24 / 128 / 20); d = g * r + g - 1; e = r^2;
// a0 = 1 / (1 + d + e), b0 = (d + 2e) / (1 + d + e), b1 = -e / (1 + d + e).
TEST(ItFilterCoefficients, MatchTheFormulaWorkedByHand) {
    struct Case {
        int cutoff, resonance, rate;
        double frequency, a0, b0, b1;
    } cases[] = {
        {0, 0, 44100, 130.8128, 0.000340890677, 1.9810278, -0.98136869},    // the lowest
        {100, 0, 44100, 554.3653, 0.00574851873, 1.91572185, -0.921470373}, //
        {128, 64, 48000, 830.6094, 0.0114740187, 1.95913565, -0.970609666}, // resonant
        {254, 127, 44100, 5123.8992, 0.492817718, 1.43188599, -0.92470371}, // the highest
        {254, 0, 8000, 4000.0, 0.704408364, 0.366963125, -0.0713714893},    // half the rate
    };
    for (const Case& c : cases) {
        const ItFilterCoefficients k = ItFilterCoefficientsFor(c.cutoff, c.resonance, c.rate);
        EXPECT_NEAR(ItFilterFrequency(c.cutoff, c.rate), c.frequency, c.frequency * 1e-5)
            << c.cutoff;
        EXPECT_NEAR(k.a0, c.a0, std::fabs(c.a0) * 2e-5) << c.cutoff << " " << c.resonance;
        EXPECT_NEAR(k.b0, c.b0, 2e-6) << c.cutoff << " " << c.resonance;
        EXPECT_NEAR(k.b1, c.b1, 2e-6) << c.cutoff << " " << c.resonance;
        EXPECT_NEAR(k.a0 + k.b0 + k.b1, 1.0, 1e-5); // unity gain for a steady level
    }
}

TEST_F(ItFilterTest, ZxxAndSfxSetTheChannelsFilter) {
    itw::Module m = Basic();
    const uint8_t Z = itw::Command('Z'), S = itw::Command('S');
    m.at(0, 0, 0) = {60, 1, -1, Z, 0x40}; // cutoff 64
    m.at(0, 1, 0) = {-1, 0, -1, Z, 0x85}; // resonance 5 * 8
    m.at(0, 2, 0) = {-1, 0, -1, S, 0xF1}; // Z00..Z7F run macro 1, empty by default
    m.at(0, 3, 0) = {-1, 0, -1, Z, 0x10};
    m.at(0, 4, 0) = {-1, 0, -1, S, 0xF0};
    m.at(0, 5, 0) = {-1, 0, -1, Z, 0x7F};
    m.at(0, 6, 0) = {-1, 0, -1, Z, 0x80}; // open, but without a note the filter plays on
    m.at(0, 7, 0) = {60, 0, -1, 0, 0};    // a note with an open filter plays unfiltered
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    const MusicChannel& channel = song->channels[0];
    EXPECT_EQ(channel.filterCutoff, 127); // every channel starts open
    Ticks(song, 1);
    EXPECT_EQ(channel.filterCutoff, 64);
    ExpectFilter(128, 0, "Z40");
    Ticks(song, 6);
    EXPECT_EQ(channel.filterResonance, 40);
    ExpectFilter(128, 40, "Z85");
    Ticks(song, 12);
    EXPECT_EQ(channel.activeMacro, 1);
    EXPECT_EQ(channel.filterCutoff, 64);
    Ticks(song, 12);
    EXPECT_EQ(channel.filterCutoff, 127);
    ExpectFilter(254, 40, "Z7F");
    Ticks(song, 6);
    EXPECT_EQ(channel.filterResonance, 0);
    ExpectFilter(254, 40, "Z80 without a note");
    Ticks(song, 6);
    EXPECT_FALSE(Mixer(0).filter.on);

    // With the behaviour off the channel plays unfiltered.
    MusicState().formatPresets = false;
    ASSERT_TRUE(MusicPlaySong(song));
    Ticks(song, 1);
    EXPECT_FALSE(Mixer(0).filter.on);
    MusicState().formatPresets = true;
}

TEST_F(ItFilterTest, InstrumentsSetTheirCutoffAndResonanceAndTheChannelKeepsThem) {
    itw::Module m = Basic();
    itw::Instrument plain = m.instruments[0];
    m.instruments[0].cutoff = 32, m.instruments[0].resonance = 100;
    m.instruments.push_back(plain); // 2: sets neither
    itw::Instrument open = plain;
    open.cutoff = 127, open.resonance = 0;
    m.instruments.push_back(open); // 3: sets an open filter
    m.at(0, 0, 0) = {60, 1, -1, 0, 0};
    m.at(0, 1, 0) = {62, 2, -1, 0, 0};
    m.at(0, 2, 0) = {64, 3, -1, 0, 0};
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    Ticks(song, 1);
    ExpectFilter(64, 100, "instrument 1");
    Ticks(song, 6);
    ExpectFilter(64, 100, "instrument 2 keeps the channel's");
    Ticks(song, 6);
    EXPECT_FALSE(Mixer(0).filter.on);
    EXPECT_EQ(song->channels[0].filterCutoff, 127);
}

TEST_F(ItFilterTest, AFilterEnvelopeScalesTheCutoffTickByTick) {
    // cutoffs: per tick, 127 * (256 + 8 * value) / 256, or -1 unfiltered.
    const auto run = [&](const char* name, uint8_t flags,
                         std::vector<std::pair<int8_t, uint16_t>> points, uint8_t sustain,
                         const std::vector<int>& cutoffs) {
        itw::Module m = Basic();
        m.instruments[0].pitch.flags = flags;
        m.instruments[0].pitch.points = std::move(points);
        m.instruments[0].pitch.sustainStart = m.instruments[0].pitch.sustainEnd = sustain;
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 2, 0) = {255, 0, -1, 0, 0}; // key off on row 2 (tick 12)
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 1);
        const int32_t period = Voice(0).period + Voice(0).periodOffset;
        for (size_t t = 0; t < cutoffs.size(); ++t) {
            if (t > 0)
                Ticks(song, 1);
            const std::string where = std::string(name) + " tick " + std::to_string(t);
            if (cutoffs[t] < 0) {
                EXPECT_FALSE(Mixer(0).filter.on) << where;
            } else {
                ExpectFilter(cutoffs[t], 0, where.c_str());
            }
            EXPECT_EQ(Voice(0).period + Voice(0).periodOffset, period) << where; // no bend
        }
        MusicStopSong(song);
    };
    // Falling 8 a tick from the top; open at the note's first tick.
    run("falling", 0x81, {{32, 0}, {-32, 8}}, 0, {-1, 222, 190, 158, 127, 95, 63, 31, 0, 0});
    // Held at its sustain point (value 0: half the cutoff) until the key-off.
    run("sustained", 0x85, {{32, 0}, {0, 4}, {-32, 8}}, 1,
        {-1, 222, 190, 158, 127, 127, 127, 127, 127, 127, 127, 127, 127, 95, 63});
}

// The share of a signal's energy in its first differences: high for noise, low once its highs
// are gone.
double Roughness(const std::vector<uint32_t>& words) {
    double level = 0, change = 0;
    int16_t last = 0;
    for (uint32_t w : words) {
        const int16_t left = int16_t(w & 0xFFFF);
        level += double(left) * left;
        change += double(left - last) * (left - last);
        last = left;
    }
    return level > 0 ? change / level : 0;
}

TEST_F(ItFilterTest, AFilteredNoiseLosesItsHighs) {
    std::vector<uint32_t> renders[2];
    for (int filtered = 0; filtered < 2; ++filtered) {
        itw::Module m = Basic(true);
        if (filtered)
            m.instruments[0].cutoff = 20;  // about 230 Hz
        m.at(0, 0, 0) = {96, 1, -1, 0, 0}; // three octaves up: the noise reaches 8 kHz
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        // The first frames may be the last block of the render before; the second half is this
        // song's alone.
        std::vector<uint32_t> words(16384);
        ASSERT_EQ(MusicOfflineRender(words.data(), 16384), 16384);
        renders[filtered].assign(words.begin() + 8192, words.end());
        MusicStopSong(song);
    }
    const double open = Roughness(renders[0]), closed = Roughness(renders[1]);
    EXPECT_GT(open, 0.5);
    EXPECT_LT(closed, open * 0.02) << open << " " << closed;
    double energy = 0;
    for (uint32_t w : renders[1])
        energy += std::fabs(double(int16_t(w & 0xFFFF)));
    EXPECT_GT(energy, 8192.0); // quieter, not silent
}

TEST_F(ItFilterTest, RandomVariationsRepeatFromPlayToPlay) {
    itw::Module m = Basic();
    m.instruments[0].randomVolume = 50;
    m.instruments[0].randomPanning = 32;
    for (int row = 0; row < 8; ++row)
        m.at(0, row, 0) = {60, 1, -1, 0, 0};
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    std::vector<int32_t> plays[2];
    for (auto& play : plays) {
        ASSERT_TRUE(MusicPlaySong(song));
        for (int row = 0; row < 8; ++row) {
            Ticks(song, row == 0 ? 1 : 6);
            const int32_t swing = Voice(0).volumeSwing, pan = Voice(0).panning;
            EXPECT_GE(swing, 0);
            EXPECT_LE(swing, 50);
            EXPECT_GE(pan, 128 - 64);
            EXPECT_LE(pan, 128 + 64);
            play.push_back(swing);
            play.push_back(pan);
        }
    }
    EXPECT_EQ(plays[0], plays[1]);
    bool varied = false;
    for (size_t k = 2; k < plays[0].size(); k += 2)
        varied |= plays[0][k] != plays[0][0];
    EXPECT_TRUE(varied);
}

TEST_F(ItFilterTest, ASamplesOwnVibratoSwingsItsPitch) {
    // Speed 64 (a quarter turn a tick), depth 2 reached at the rate of 255/256 a tick; the swing
    // is wave * depth / 64 in 64ths of a semitone; periodOffset raises the pitch here (IT plays
    // with the linear table), 64 to a semitone.
    struct Case {
        uint8_t type, rate;
        int offsets[6]; // periodOffset per tick
    } cases[] = {
        {0, 255, {0, 1, 0, -2, 0, 2}}, // sine, rising first
        {1, 255, {0, 0, 0, -1, 2, 1}}, // ramp down
        {2, 255, {0, 1, 0, 0, 2, 2}},  // square: up, then the note itself
        {0, 0, {0, 0, 0, 0, 0, 0}},    // no rate: the depth never grows
    };
    for (const Case& c : cases) {
        itw::Module m = Basic();
        m.samples[0].vibratoSpeed = 64;
        m.samples[0].vibratoDepth = 2;
        m.samples[0].vibratoRate = c.rate;
        m.samples[0].vibratoType = c.type;
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        for (int t = 0; t < 6; ++t) {
            Ticks(song, 1);
            EXPECT_EQ(Voice(0).periodOffset, c.offsets[t]) << int(c.type) << " tick " << t;
        }
        MusicStopSong(song);
    }
}

TEST_F(ItFilterTest, AnInstrumentPlaysAllItsSamplesPastSixteen) {
    itw::Module m = Basic();
    for (int k = 1; k < 20; ++k)
        m.samples.push_back(m.samples[0]);
    for (int n = 40; n < 60; ++n)
        m.instruments[0].keyboard[n][1] = uint8_t(n - 39); // samples 1..20
    m.at(0, 0, 0) = {42, 1, -1, 0, 0};                     // sample 3
    m.at(0, 1, 0) = {58, 1, -1, 0, 0};                     // sample 19
    m.at(0, 2, 0) = {59, 1, -1, 0, 0};                     // sample 20
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->formatInfo->samples.size(), 20u);
    Ticks(song, 1);
    ASSERT_NE(Mixer(0).sample, nullptr);
    EXPECT_EQ(Mixer(0).sample->data, song->formatInfo->samples[2].sample.data);
    Ticks(song, 6);
    EXPECT_EQ(Mixer(0).sample, &song->formatInfo->samples[18].sample);
    Ticks(song, 6);
    EXPECT_EQ(Mixer(0).sample, &song->formatInfo->samples[19].sample);
    EXPECT_EQ(Mixer(0).sample->length, 4096u);
}

TEST_F(ItFilterTest, ACarriedFilterEnvelopeGoesOnFromTheLastNote) {
    for (bool carry : {false, true}) {
        itw::Module m = Basic();
        m.instruments[0].pitch.flags = carry ? 0x89 : 0x81;
        m.instruments[0].pitch.points = {{32, 0}, {-32, 16}}; // down 4 a tick
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {62, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 7);
        if (carry) {
            ExpectFilter(127 * (256 + 8 * 8) / 256, 0, "carried from tick 6"); // value 8
        } else {
            EXPECT_FALSE(Mixer(0).filter.on); // from the top again: open
        }
        MusicStopSong(song);
    }
}

// A note moved to the background (the instrument's new note action: continue) goes on along
// its filter envelope under the cutoff it left with, and along its pitch envelope.
TEST_F(ItFilterTest, BackgroundNotesGoOnAlongTheirEnvelopes) {
    const auto background = []() -> std::pair<ChannelVoice*, MixerVoice*> {
        MusicPlayerState& st = MusicState();
        for (int32_t k = 2; k < st.voiceCount; ++k)
            if (st.channelVoices[k].backgroundInstrument != 0)
                return {&st.channelVoices[k], &st.mixerVoices[k]};
        return {nullptr, nullptr};
    };
    for (bool filter : {true, false}) {
        itw::Module m = Basic();
        m.instruments[0].nna = 1; // continue
        m.instruments[0].pitch.flags = filter ? 0x81 : 0x01;
        m.instruments[0].pitch.points = {{32, 0}, {-32, 16}}; // down 4 a tick
        m.at(0, 0, 0) = {60, 1, -1, 0, 0};
        m.at(0, 1, 0) = {72, 1, -1, 0, 0};
        MusicSong* song = PlayIt(m);
        ASSERT_NE(song, nullptr);
        Ticks(song, 7);
        std::vector<double> a0s;
        std::vector<int32_t> frequencies;
        for (int k = 0; k < 4; ++k) {
            const auto [voice, mixer] = background();
            ASSERT_NE(voice, nullptr) << k;
            a0s.push_back(mixer->filter.on ? mixer->filter.a0 : -1.0);
            frequencies.push_back(mixer->frequency);
            Ticks(song, 1);
        }
        if (filter) {
            // Envelope values 8, 4, 0, -4 on the cutoff of 127.
            std::vector<double> expected;
            for (int value : {8, 4, 0, -4})
                expected.push_back(
                    ItFilterCoefficientsFor(127 * (256 + 8 * value) / 256, 0, kRate).a0);
            EXPECT_EQ(a0s, expected);
        } else {
            // Falling two semitones (4 steps of a half) a tick.
            for (int k = 1; k < 4; ++k)
                EXPECT_LT(frequencies[k], frequencies[k - 1]) << k;
            EXPECT_NEAR(double(frequencies[0]) / frequencies[3], std::exp2(6.0 / 12.0), 0.01);
        }
        MusicStopSong(song);
    }
}

// A file's own macros: SF0 set to the resonance, SF2 to the cutoff, fixed macros setting the
// cutoff to a written value or sending MIDI (which plays nothing).
TEST_F(ItFilterTest, EmbeddedMacrosSetTheFilterTheirWay) {
    itw::Module m = Basic();
    m.macros.assign(16 + 128, "");
    m.macros[0] = "F0F001z";
    m.macros[2] = "F0F000z";
    m.macros[16 + 0x00] = "F0 F0 00 30"; // Z80: cutoff 0x30
    m.macros[16 + 0x01] = "9c n v";      // Z81: a note to a MIDI device
    m.macros[16 + 0x02] = "F0F00190";    // Z82: a resonance past 127, left alone
    const uint8_t Z = itw::Command('Z'), S = itw::Command('S');
    m.at(0, 0, 0) = {60, 1, -1, Z, 0x20};
    m.at(0, 1, 0) = {-1, 0, -1, S, 0xF2};
    m.at(0, 2, 0) = {-1, 0, -1, Z, 0x50};
    m.at(0, 3, 0) = {-1, 0, -1, Z, 0x80};
    m.at(0, 4, 0) = {-1, 0, -1, Z, 0x81};
    m.at(0, 5, 0) = {-1, 0, -1, Z, 0x82};
    MusicSong* song = PlayIt(m);
    ASSERT_NE(song, nullptr);
    const MusicChannel& channel = song->channels[0];
    struct Step {
        int cutoff, resonance;
    } rows[] = {{127, 0x20}, {127, 0x20}, {0x50, 0x20}, {0x30, 0x20}, {0x30, 0x20}, {0x30, 0x20}};
    for (size_t row = 0; row < std::size(rows); ++row) {
        Ticks(song, row == 0 ? 1 : 6);
        EXPECT_EQ(channel.filterCutoff, rows[row].cutoff) << "row " << row;
        EXPECT_EQ(channel.filterResonance, rows[row].resonance) << "row " << row;
    }
    ExpectFilter(0x60, 0x20, "row 5");
    MusicStopSong(song);
}

} // namespace
