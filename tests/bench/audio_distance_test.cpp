// The distance the player's comparisons decide by, on signals whose distances are known: a tone
// against itself, a quieter copy of itself, its octave and silence; noise against the same noise
// turned down 6 dB half way.
#include "bench/music/audio_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using audiodistance::Compare;
using audiodistance::Stereo;

constexpr int kRate = 44100;

Stereo Tone(double hz, double amplitude, size_t frames) {
    Stereo s(2 * frames);
    for (size_t k = 0; k < frames; ++k)
        s[2 * k] = s[2 * k + 1] = float(amplitude * std::sin(2 * M_PI * hz * double(k) / kRate));
    return s;
}

// Uniform noise from a seed, each side its own.
Stereo Noise(size_t frames, uint32_t seed) {
    Stereo s(2 * frames);
    uint32_t state = seed;
    for (float& v : s) {
        state = state * 1664525u + 1013904223u;
        v = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 24);
    }
    return s;
}

TEST(AudioDistance, ATonesDistanceFromItselfAndFromAQuieterCopyIsNone) {
    const Stereo tone = Tone(440, 0.5, kRate);
    const auto same = Compare(tone, tone, kRate);
    EXPECT_EQ(same.melDb, 0.0);
    EXPECT_NEAR(same.envelopeR, 1.0, 1e-9);
    // The level is matched first: a player's master gain does not count.
    Stereo quieter = tone;
    for (float& v : quieter)
        v *= 0.25f;
    const auto gain = Compare(tone, quieter, kRate);
    EXPECT_LT(gain.melDb, 0.01);
    EXPECT_NEAR(gain.envelopeR, 1.0, 1e-6);
}

// Tones an octave apart light different bands: each frame then differs by both tones' levels
// above the floor, as if each were compared with silence, less what their bands share (a tone
// lights four or five of the forty). The measure is the same both ways round.
TEST(AudioDistance, AnOctaveApartIsAsFarAsBothTonesFromSilence) {
    const Stereo low = Tone(440, 0.5, kRate), high = Tone(880, 0.5, kRate);
    const Stereo silence(low.size(), 0.0f);
    const double lowAlone = Compare(low, silence, kRate).melDb;
    const double highAlone = Compare(high, silence, kRate).melDb;
    const double disjoint = std::sqrt(lowAlone * lowAlone + highAlone * highAlone);
    const auto d = Compare(low, high, kRate);
    EXPECT_LE(d.melDb, disjoint * (1 + 1e-6)); // steady tones: every frame alike
    EXPECT_GT(d.melDb, 0.95 * disjoint);
    const auto back = Compare(high, low, kRate);
    EXPECT_DOUBLE_EQ(d.melDb, back.melDb);
    EXPECT_DOUBLE_EQ(d.envelopeR, back.envelopeR);
}

// Against silence every band of the tone counts from the floor (-90 dB): the distance is the
// root mean square of the tone's band levels above it, and a flat envelope says nothing.
TEST(AudioDistance, AgainstSilenceEachBandCountsFromTheFloor) {
    const Stereo tone = Tone(440, 0.5, kRate);
    const Stereo silence(tone.size(), 0.0f);
    const auto d = Compare(tone, silence, kRate);
    const auto bands = audiodistance::MelFrames(audiodistance::LevelMatched(tone), 0, kRate);
    double expected = 0;
    for (const auto& frame : bands) {
        double squares = 0;
        for (double level : frame)
            squares += (level + 90) * (level + 90);
        expected += std::sqrt(squares / audiodistance::kBands);
    }
    expected /= double(bands.size());
    EXPECT_NEAR(d.melDb, expected, 1e-9);
    EXPECT_GT(d.melDb, 10.0) << "a tone is far from silence";
    EXPECT_EQ(d.envelopeR, 0.0);
    const auto both = Compare(silence, silence, kRate);
    EXPECT_EQ(both.melDb, 0.0);
    EXPECT_EQ(both.envelopeR, 1.0);
}

// Noise turned down 6.02 dB from the middle on, against the same noise steady: after the levels
// are matched, the first half stands 2.04 dB above the steady noise and the second 3.98 dB
// below, in every band. Of 41 frames, 20 lie in each half and one straddles the step.
TEST(AudioDistance, ALevelStepShowsAsItsDecibelsInEveryBand) {
    const size_t frames = 42 * audiodistance::kHop, step = 21 * audiodistance::kHop;
    const Stereo steady = Noise(frames, 1);
    Stereo stepped = steady;
    for (size_t k = 2 * step; k < stepped.size(); ++k)
        stepped[k] *= 0.5f;
    const double above = -10 * std::log10(0.625), below = 20 * std::log10(2.0) - above;
    const double lowest = 20 * (above + below) / 41, highest = lowest + below / 41;
    const auto d = Compare(steady, stepped, kRate);
    EXPECT_GE(d.melDb, lowest - 1e-3);
    EXPECT_LE(d.melDb, highest + 1e-3);
    // The loudness envelope follows the step, which stands far above the noise's own flutter
    // from one 10 ms to the next: two different noises stepped alike correlate, the same noise
    // stepped and steady hardly.
    Stereo otherStepped = Noise(frames, 2);
    for (size_t k = 2 * step; k < otherStepped.size(); ++k)
        otherStepped[k] *= 0.5f;
    EXPECT_GT(Compare(stepped, otherStepped, kRate).envelopeR, 0.95);
    EXPECT_LT(Compare(steady, stepped, kRate).envelopeR, 0.3);
}

} // namespace
