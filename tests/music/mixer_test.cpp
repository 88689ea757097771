// The mixer: frequency steps, gains, ramps, loop boundaries, ping-pong reflection, the frame
// formula, and the conversion's rounding and saturation.
#include "tests/music/music_test_helpers.h"

#include <cmath>

namespace {

using musictest::PlayerTest;

// A sample built by hand, with the loader's layout (spare value, guard, padding).
struct TestSample {
    // Owns the memory that s.data points into. A copied TestSample would still point into the
    // storage of the first one, so the tests hand on &t.s and keep the object alive while the
    // voice plays.
    std::vector<int16_t> storage;
    MusicSample s{};
    TestSample(std::vector<int16_t> values, uint8_t loopType, uint32_t loopStart,
               uint32_t loopLength) {
        // One extra value goes in front, for index -1, and eight behind, the first of which can
        // serve as the guard when the range ends at the last value.
        storage.assign(values.size() + 9, 0);
        std::copy(values.begin(), values.end(), storage.begin() + 1);
        s.data = storage.data() + 1;
        s.length = uint32_t(values.size());
        s.loopType = loopType;
        // Without a loop the arguments are ignored and the range is the whole sample, so end below
        // equals the length in that case.
        s.loopStart = loopType == MUSIC_LOOP_NONE ? 0 : loopStart;
        s.loopLength = loopType == MUSIC_LOOP_NONE ? s.length : loopLength;
        const uint32_t end = s.loopStart + s.loopLength;
        // Interpolation at the last position of the range reads one value further. With loop start
        // 10 and length 20, index 30 gets value 29 for ping-pong and value 10 for a forward loop;
        // without a loop it gets value 0. An ordinary value at that index is overwritten, which is
        // harmless as play does not go past the range.
        s.data[end] = loopType == MUSIC_LOOP_PINGPONG ? s.data[end - 1] : s.data[s.loopStart];
        // Read when a ping-pong loop that starts at 0 turns and the position falls just below 0.
        s.data[-1] = s.data[0];
    }
};

// Value k is k * scale, so a mixed frame divided by the gain tells which position was read.
std::vector<int16_t> Ramp(int n, int scale = 100) {
    std::vector<int16_t> v;
    for (int k = 0; k < n; ++k)
        v.push_back(int16_t(k * scale));
    return v;
}

// Drives the mixer without a song: Setup puts voice 0 on a private list, Mix renders that list
// alone, and a frame is then simply the sample value times the gain. TearDown gives the voice
// back.
class MixerTest : public PlayerTest {
protected:
    // Voice 0 alone on a private active list, gains settled (no ramp).
    MixerVoice& Setup(const MusicSample* sample, int32_t volume = 127, int32_t panning = 128) {
        MusicListInit(&list_);
        MixerVoice& v = Mixer(0);
        // A voice has a single pair of links, so it must leave the list it is on before it joins
        // another.
        MusicListRemove(&v.links);
        MusicListAppend(&list_, &v.links);
        MixerSetPanning(&v, panning);
        MixerSetVolume(&v, volume);
        // The mixer starts a ramp when the gains differ from the ramp's targets. Making current,
        // target and gain equal stops the first frames from fading in, which would spoil the exact
        // comparisons.
        v.currentLeft = v.rampTargetLeft = v.gainLeft;
        v.currentRight = v.rampTargetRight = v.gainRight;
        v.rampRemaining = 0;
        // Starting the voice sets its position, so tests that need another place in the sample
        // assign it after Setup.
        EXPECT_EQ(MixerStartVoice(MusicState(), 0, sample), 0);
        return v;
    }
    std::vector<float> Mix(int n) {
        // Frames are interleaved, with frame k at 2k for left and 2k + 1 for right. Position and
        // ramp live in the voice, so a second call continues where the first stopped.
        std::vector<float> out(size_t(2 * n), 0.0f);
        MixVoices(MusicState(), out.data(), &list_, n);
        return out;
    }
    void TearDown() override {
        // The private list dies with the fixture, so the voice goes back to the free list before
        // the base class tears down.
        MusicListRemove(&Mixer(0).links);
        MusicListAppend(&MusicState().freeList, &Mixer(0).links);
        PlayerTest::TearDown();
    }
    MusicListLink list_{};
};

TEST_F(MixerTest, FrequencySteps) {
    MixerVoice& v = Mixer(1);
    MixerSetFrequency(&v, 8363);
    EXPECT_EQ(v.stepInt, 0u);
    // Steps are 32.32 fixed point in sample values per output frame: 8363 / 44100 is about 0.19,
    // and this is that fraction times 2^32.
    EXPECT_EQ(v.stepFrac, 814485521u);
    MixerSetFrequency(&v, 44100);
    EXPECT_EQ(v.stepInt, 1u);
    EXPECT_EQ(v.stepFrac, 0u);
    MixerSetFrequency(&v, 50);
    // The requested frequency is stored as given, but the step is computed as if it were 100, the
    // lower bound.
    EXPECT_EQ(v.frequency, 50);
    EXPECT_EQ(v.stepFrac, uint32_t((uint64_t{100} << 32) / 44100));
    MixerSetFrequency(&v, 1000000);
    // The upper bound is 705600, sixteen times the output rate, so the step is exactly 16 and the
    // fraction is 0.
    EXPECT_EQ(v.stepInt, 16u);
    EXPECT_EQ(v.stepFrac, uint32_t((uint64_t{705600 % 44100} << 32) / 44100));
}

TEST_F(MixerTest, GainsFromVolumeAndPanning) {
    MixerVoice& v = Mixer(1);
    MixerSetPanning(&v, 128);
    MixerSetVolume(&v, 127);
    // At the centre each side gets half the volume, rounded down: 127 * 128 / 256 is 63.5 and
    // gives 63.
    EXPECT_EQ(v.gainLeft, 63);
    EXPECT_EQ(v.gainRight, 63);
    // No volume call follows, so setting the panning has to recompute both gains itself.
    MixerSetPanning(&v, 256);
    EXPECT_EQ(v.gainLeft, 0);
    EXPECT_EQ(v.gainRight, 127);
    MixerSetPanning(&v, 0);
    EXPECT_EQ(v.gainLeft, 127);
    EXPECT_EQ(v.gainRight, 0);
}

TEST_F(MixerTest, RampFromSilenceOverRampFrames) {
    // With a constant value of 1000, each frame shows the gain and nothing else.
    TestSample t(std::vector<int16_t>(1000, 1000), MUSIC_LOOP_FORWARD, 0, 1000);
    MixerVoice& v = Setup(&t.s, 0);
    MixerSetFrequency(&v, 44100);
    Mix(10); // settle at gains 0
    MixerSetVolume(&v, 127);
    EXPECT_EQ(MusicState().rampFrames, 128);
    std::vector<float> out = Mix(100);
    // Gains are whole numbers out of 255, and the long constant is 1 / 255 as a float. The change
    // from 0 to 63 is spread over 128 frames.
    const float step = 63.0f * 0.003921568859368563f * (1.0f / 128.0f);
    EXPECT_FLOAT_EQ(v.rampStepLeft, step);
    EXPECT_NEAR(v.rampStepLeft, 0.0019301, 1e-7);
    EXPECT_EQ(v.rampRemaining, 28u);
    // Frame k has gain k * step (in double): value 1000.
    for (int k = 0; k < 100; ++k) {
        // Frame 0 still has the old gain; the step is added after a frame, not before it.
        const double gain = 0.0 + double(step) * k;
        EXPECT_EQ(out[size_t(2 * k)], float(0.0 + 1000.0 * gain)) << k;
    }
    // The ramp continues into the next call with its stored steps, then ends at the target.
    EXPECT_EQ(v.currentLeft, uint8_t(std::nearbyint((double(step) * 100) * 255)));
    // Plays the 28 frames that are left. The stored gain after 100 frames is 49, from 63 * 100 /
    // 128 = 49.2, and the end of the ramp must set it to exactly 63.
    Mix(28);
    EXPECT_EQ(v.rampRemaining, 0u);
    EXPECT_EQ(v.currentLeft, 63);
    std::vector<float> steady = Mix(4);
    EXPECT_EQ(steady[0], float(1000.0 * (63 * double(0.003921568859368563f))));
}

TEST_F(MixerTest, VolumeChangeMidRampStartsANewRampFromTheGainsReached) {
    TestSample t(std::vector<int16_t>(1000, 1000), MUSIC_LOOP_FORWARD, 0, 1000);
    MixerVoice& v = Setup(&t.s, 0);
    MixerSetFrequency(&v, 44100);
    Mix(1);
    MixerSetVolume(&v, 127);
    // Half of the 128 frames pass, so the gain stops near 31.5, between the two bounds checked
    // below.
    Mix(64);
    const uint8_t reached = v.currentLeft;
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 63);
    MixerSetVolume(&v, 0);
    Mix(1);
    // The new ramp has its full 128 frames again, one of them already mixed; the rest of the old
    // ramp is dropped.
    EXPECT_EQ(v.rampRemaining, 127u);
    EXPECT_FLOAT_EQ(v.rampStepLeft, float(0 - reached) * 0.003921568859368563f * (1.0f / 128.0f));
}

TEST_F(MixerTest, RampCutIntoManySegmentsEndsAtItsTarget) {
    // Mended: a ramp resumed at every loop boundary (or call) goes on from the exact gain it
    // reached; resumed from the 8-bit rounding it would stall (33 / 128 per frame rounds back
    // to 33) and the volume change would be lost. The stored gain stays within 0..255.
    for (int volume : {127, 90, 33}) {
        TestSample t(std::vector<int16_t>(8, 1000), MUSIC_LOOP_FORWARD, 0, 3);
        MixerVoice& v = Setup(&t.s, volume, 0);
        // The step is about 2.03 values while the loop has only 3, so the voice meets the loop end
        // every frame or two and the ramp is cut each time.
        MixerSetFrequency(&v, 44100 * 2 + 1234);
        MixerSetVolume(&v, 0);
        // 200 calls of one frame cut the ramp at every call as well, and are more than the 128
        // frames it needs.
        for (int k = 0; k < 200; ++k)
            Mix(1);
        EXPECT_EQ(v.rampRemaining, 0u);
        EXPECT_LE(v.currentLeft, 1) << volume;
        std::vector<float> out = Mix(8);
        // Allows one gain step out of 255 on a value of 1000, about 3.9, plus one percent.
        EXPECT_LE(std::fabs(out[0]), 1000.0f * 1.0f / 255.0f * 1.01f) << volume;
    }
}

TEST_F(MixerTest, SampleWithoutLoopEndsAndBlendsTowardItsFirstValue) {
    TestSample t(Ramp(100, 100), MUSIC_LOOP_NONE, 0, 0);
    t.s.data[0] = 0;
    MixerVoice& v = Setup(&t.s, 127, 0); // all left, gain 127
    MixerSetFrequency(&v, 44100);
    MusicState().voicesMixed = 0;
    std::vector<float> out = Mix(150);
    // The voice ran out at frame 100 of 150 and let go of its sample by itself, yet it still
    // counts as mixed for this call.
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(MusicState().voicesMixed, 1);
    const double g = 127 * double(0.003921568859368563f);
    EXPECT_EQ(out[2 * 99], float(9900 * g));
    EXPECT_EQ(out[2 * 100], 0.0f); // nothing after the end

    // At step 0.5: 200 frames, the last at 99.5, halfway between value 99 and the guard (0).
    TestSample h(Ramp(100, 100), MUSIC_LOOP_NONE, 0, 0);
    MixerStartVoice(MusicState(), 0, &h.s);
    MixerSetFrequency(&v, 22050);
    out = Mix(250);
    // Position 99.5 lies between 9900 and the guard, 0, so the value is 4950.
    EXPECT_EQ(out[2 * 199], float(4950 * g));
    EXPECT_EQ(out[2 * 200], 0.0f);
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(MixerTest, ForwardLoopRepeatsItsPositions) {
    TestSample t(Ramp(40, 1), MUSIC_LOOP_FORWARD, 10, 20);
    MixerVoice& v = Setup(&t.s, 127, 0);
    MixerSetFrequency(&v, 44100);
    std::vector<float> out = Mix(100);
    const double g = 127 * double(0.003921568859368563f);
    for (int k = 0; k < 100; ++k) {
        // The first pass runs from 0 to 29, then positions 10 to 29 repeat: frame 30 gives 10,
        // frame 49 gives 29 and frame 50 gives 10 again.
        const int position = k < 30 ? k : 10 + (k - 10) % 20;
        EXPECT_EQ(out[size_t(2 * k)], float(position * g)) << k;
    }
    EXPECT_NE(v.sample, nullptr);
}

TEST_F(MixerTest, PingPongReflection) {
    TestSample t(Ramp(40, 1), MUSIC_LOOP_PINGPONG, 10, 20);
    MixerVoice& v = Setup(&t.s, 127, 0);
    MixerSetFrequency(&v, 44100);
    v.position = 28;
    Mix(2); // 28, 29; then the reflection gives 30 - 2^-32, moving backward
    EXPECT_EQ(v.direction, MIXER_BACKWARD);
    EXPECT_EQ(v.position, 29u);
    EXPECT_EQ(v.fraction, 0xFFFFFFFFu);
    Mix(1); // the lowest fraction bit is cleared before the step back
    EXPECT_EQ(v.position, 28u);
    EXPECT_EQ(v.fraction, 0xFFFFFFFEu);

    // The checks above left the voice moving backward, so it is started afresh to reach the same
    // turn and look at the sound this time.
    MixerStartVoice(MusicState(), 0, &t.s);
    v.position = 28;
    Mix(2);
    std::vector<float> once = Mix(1);
    const double g = 127 * double(0.003921568859368563f);
    // Value at 29 + (2^31 - 1) * 2^-31 between s[29] = 29 and s[30] = 29 (the guard).
    EXPECT_EQ(once[0], float(29 * g));
    // Then 20 frames back down to 10.x, reflecting at the start to move forward again.
    Mix(20);
    // Eighteen steps bring the position to just under 11, the nineteenth passes the loop start at
    // 10 and turns the voice, and the last one already moves forward.
    EXPECT_EQ(v.direction, MIXER_FORWARD);
    EXPECT_GE(v.position, 10u);
}

TEST_F(MixerTest, PingPongAtLoopStartZeroReadsTheSpareValue) {
    TestSample t(Ramp(8, 1000), MUSIC_LOOP_PINGPONG, 0, 8);
    MixerVoice& v = Setup(&t.s, 127, 0);
    MixerSetFrequency(&v, 44100);
    v.position = 1;
    v.direction = MIXER_BACKWARD;
    Mix(1); // position 1; the step back lands exactly on 0, which reflects to -2^-32
    EXPECT_EQ(v.direction, MIXER_FORWARD);
    // The position is unsigned and wraps below 0: an integer part of -1 with a fraction of 1 -
    // 2^-32 together mean -2^-32.
    EXPECT_EQ(int32_t(v.position), -1);
    EXPECT_EQ(v.fraction, 0xFFFFFFFFu);
    std::vector<float> out = Mix(1);
    EXPECT_EQ(out[0], 0.0f); // s[-1] = s[0] = 0
}

TEST_F(MixerTest, FrameFormulaInterpolatesWithThirtyOneBitWeights) {
    // The neighbours 32767 and -32768 differ by more than 16 bits can hold, so the difference has
    // to be taken in a wider type.
    std::vector<int16_t> values = {1000, -3000, 32767, -32768, 5, 17, 0, 0};
    TestSample t(values, MUSIC_LOOP_FORWARD, 0, 8);
    MixerVoice& v = Setup(&t.s, 100, 90);
    // The step is about 0.28, so frame 29 falls at about 8.12 and the run crosses the loop end
    // once.
    MixerSetFrequency(&v, 12345);
    const uint64_t step = (uint64_t(v.stepInt) << 32) | v.stepFrac;
    std::vector<float> out = Mix(30);
    const double gl = v.gainLeft * double(0.003921568859368563f);
    const double gr = v.gainRight * double(0.003921568859368563f);
    uint64_t x = 0;
    for (int k = 0; k < 30; ++k) {
        const uint32_t p = uint32_t(x >> 32);
        // The lowest bit of the fraction is dropped, which leaves 31 bits, hence the division by
        // 2^31.
        const double w = double(uint32_t(x) >> 1) / 2147483648.0;
        // At p = 7 the right neighbour is index 8, the guard, which holds value 0 of the loop.
        const double a = t.s.data[p], b = t.s.data[p + 1];
        const double value = a + w * (b - a);
        EXPECT_EQ(out[size_t(2 * k)], float(0.0 + value * gl)) << k;
        EXPECT_EQ(out[size_t(2 * k + 1)], float(0.0 + value * gr)) << k;
        // The mixer clears the lowest fraction bit before each step. The expected position must do
        // so too, or the two would drift apart and the exact comparison fail.
        x = (x & ~uint64_t{1}) + step;
        if ((x >> 32) >= 8)
            x -= uint64_t{8} << 32;
    }
}

TEST_F(MixerTest, StartOffsetAndStop) {
    TestSample t(Ramp(100), MUSIC_LOOP_NONE, 0, 0);
    MixerVoice& v = Mixer(2);
    v.startOffset = 60;
    EXPECT_EQ(MixerStartVoice(MusicState(), 2, &t.s), 2);
    EXPECT_EQ(v.position, 60u);
    // An offset serves one start only; left in place, it would also shift the next note.
    EXPECT_EQ(v.startOffset, 0u);
    v.startOffset = 100; // at the end: starts from 0
    MixerStartVoice(MusicState(), 2, &t.s);
    EXPECT_EQ(v.position, 0u);
    EXPECT_EQ(MixerStartVoice(MusicState(), 2, nullptr), -1);
    MixerStopVoice(MusicState(), 2);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0u);
}

TEST_F(MixerTest, ConvertRoundsTiesToEvenAndSaturates) {
    // With a count of 0 the conversion would write silence without looking at the input.
    MusicState().voicesMixed = 1;
    // Pairs of left and right. Ties go to the even neighbour, so 2.5 and 1.5 both give 2 and -0.5
    // gives 0, while 32767.5 rounds up to 32768 and must then be held at 32767.
    const float in[] = {40000.4f, -40000.0f, 2.5f,      1.5f,  -0.5f,
                        -1.5f,    32767.5f,  -32768.6f, 0.49f, -2.5f};
    uint32_t out[5];
    ConvertBlock(MusicState(), out, in, 5);
    // A frame is one 32-bit word with left in the low half and right in the high half.
    auto left = [&](int k) { return int16_t(out[k] & 0xFFFF); };
    auto right = [&](int k) { return int16_t(out[k] >> 16); };
    EXPECT_EQ(left(0), 32767);
    EXPECT_EQ(right(0), -32768);
    EXPECT_EQ(left(1), 2);
    EXPECT_EQ(right(1), 2);
    EXPECT_EQ(left(2), 0);
    EXPECT_EQ(right(2), -2);
    EXPECT_EQ(left(3), 32767);
    EXPECT_EQ(right(3), -32768);
    EXPECT_EQ(left(4), 0);
    EXPECT_EQ(right(4), -2);
    MusicState().voicesMixed = 0;
}

TEST_F(MixerTest, SilentBlockDoesNotReadTheFloats) {
    MusicState().voicesMixed = 0;
    std::vector<float> garbage(64, std::nanf(""));
    // Filled with a nonzero pattern, so the zeros must have been written: a silent block still has
    // to overwrite the old output.
    std::vector<uint32_t> out(32, 0xDEADBEEF);
    ConvertBlock(MusicState(), out.data(), garbage.data(), 32);
    for (uint32_t w : out)
        EXPECT_EQ(w, 0u);
}

TEST_F(MixerTest, SilentVoiceMovesExactlyAsAnAudibleOne) {
    // A voice at volume 0 is not mixed frame by frame; its position must still follow the
    // audible voice's, across loop ends and ping-pong turns, with odd and even steps.
    TestSample forward(Ramp(300), MUSIC_LOOP_FORWARD, 100, 200);
    TestSample pingpong(Ramp(300), MUSIC_LOOP_PINGPONG, 50, 151);
    for (const MusicSample* sample : {&forward.s, &pingpong.s}) {
        // These give steps of about 0.19, 0.68 and 2.2 values per frame, and 5000 frames go round
        // both loops several times at each.
        for (int32_t frequency : {8363, 30011, 97000}) {
            uint32_t position[2], fraction[2];
            int32_t direction[2];
            std::vector<float> out[2];
            for (int32_t volume : {0, 127}) {
                MixerVoice& v = Setup(sample, volume);
                MixerSetFrequency(&v, frequency);
                out[volume ? 1 : 0] = Mix(5000);
                position[volume ? 1 : 0] = v.position;
                fraction[volume ? 1 : 0] = v.fraction;
                direction[volume ? 1 : 0] = v.direction;
                MusicListRemove(&v.links);
                MusicListAppend(&MusicState().freeList, &v.links);
            }
            // Positions must match to the last bit, because a voice that becomes audible later
            // goes on from where its silent stretch left it.
            EXPECT_EQ(position[0], position[1]) << frequency;
            EXPECT_EQ(fraction[0], fraction[1]) << frequency;
            EXPECT_EQ(direction[0], direction[1]) << frequency;
            // 5000 frames of two channels, all exactly 0: the silent voice adds nothing to the
            // buffer.
            EXPECT_EQ(out[0], std::vector<float>(10000, 0.0f));
        }
    }
}

} // namespace
