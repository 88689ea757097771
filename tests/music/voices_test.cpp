// Channel voices: periods, frequencies, mixer volume and panning, envelopes, fadeout, auto-vibrato.
#include "tests/music/music_test_helpers.h"

namespace {

using musictest::BasicModule;
using musictest::PlayerTest;

// Tests that need a song play a one-channel module and read voice 0 and its mixer channel after a
// tick. The envelope and auto-vibrato tests instead call the step functions on a ChannelVoice
// built by hand, so that single steps can be checked without rows and effects in the way.
class VoicesTest : public PlayerTest {};

TEST_F(VoicesTest, LinearPeriodsAndFrequency) {
    // Linear periods fall by 64 per semitone: 7680 - 48 x 64 = 4608.
    EXPECT_EQ(NotePeriod(true, 48, 0), 4608);
    EXPECT_EQ(NotePeriod(true, 48, 16), 4600);
    // Finetune counts by halves and rounds toward zero: 16 takes off 8, while -1 changes nothing.
    // A right shift would round -1 down and give 4609.
    EXPECT_EQ(NotePeriod(true, 48, -1), 4608);
    xm::Module m = BasicModule(1);
    m.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0}; // C-4: note 48
    MusicSong* song = Play(m);
    Ticks(song, 1);
    EXPECT_EQ(Voice(0).period, 4608);
    EXPECT_EQ(Mixer(0).frequency, 8363);
}

TEST_F(VoicesTest, AmigaPeriodsAndFrequency) {
    EXPECT_EQ(AmigaPeriod(48, 0), 1712);
    // Four octaves lower, and the period doubles with each: 1712 x 16 = 27392.
    EXPECT_EQ(AmigaPeriod(0, 0), 27392);
    // Finetune 64 of 128 is half way to the next note; a negative one goes toward the note below,
    // whose period is larger.
    EXPECT_EQ(AmigaPeriod(48, 64), 1712 - (1712 - AmigaPeriod(49, 0)) * 64 / 128);
    EXPECT_EQ(AmigaPeriod(48, -64), 1712 + (AmigaPeriod(47, 0) - 1712) * 64 / 128);
    xm::Module m = BasicModule(1);
    // Clears the linear bit, so the song uses Amiga periods.
    m.flags = 0;
    m.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
    MusicSong* song = Play(m);
    Ticks(song, 1);
    EXPECT_EQ(Voice(0).period, 1712);
    EXPECT_EQ(Mixer(0).frequency, 8362); // 14317056 / 1712
}

TEST_F(VoicesTest, MixerVolumeFromAllFactors) {
    xm::Module m = BasicModule(1);
    m.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
    m.patterns[0].at(1, 0, 1) = {0, 0, 0, 16, 32}; // G20
    MusicSong* song = Play(m);
    Ticks(song, 1);
    EXPECT_EQ(Mixer(0).volume, 127);
    Ticks(song, 6);
    EXPECT_EQ(song->globalVolume, 32);
    // Global volume 32 of 64 halves 127 to 63.5, and the fraction is dropped.
    EXPECT_EQ(Mixer(0).volume, 63);
}

TEST_F(VoicesTest, PanningEnvelopeReach) {
    xm::Module m = BasicModule(1);
    MusicSong* song = Play(m);
    Ticks(song, 1);
    MusicChannel* channel = &song->channels[0];
    ChannelVoice& v = Voice(0);
    // Sets panning and envelope output by hand and applies them, so the formula can be tried
    // without playing an envelope. Output 32 is the centre, and the reach shrinks toward both
    // edges. For 100 and 40 the sum is 100 + (40 - 32) x (100 / 32) = 124, with the inner division
    // cut to 3 first.
    auto pan = [&](int panning, int envelope) {
        v.panning = panning;
        v.panningEnvelope.output = envelope;
        // Assigned rather than added, so no other pending change is applied along with the
        // panning.
        v.flags = UPDATE_PANNING;
        ApplyVoiceChanges(channel, &g_musicEmptySample, song);
        return Mixer(0).panning;
    };
    EXPECT_EQ(pan(128, 64), 256);
    EXPECT_EQ(pan(128, 0), 0);
    EXPECT_EQ(pan(0, 64), 0);
    EXPECT_EQ(pan(255, 0), 255);
    EXPECT_EQ(pan(100, 40), 124);
}

TEST_F(VoicesTest, PeriodPlusOffsetZeroKeepsTheFrequency) {
    xm::Module m = BasicModule(1);
    m.flags = 0;
    m.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
    MusicSong* song = Play(m);
    Ticks(song, 1);
    ChannelVoice& v = Voice(0);
    v.period = 100;
    // The sum is 0, which cannot be divided by in Amiga mode. The mixer has to keep the 8362 it
    // got from the note.
    v.periodOffset = -100;
    v.flags = UPDATE_FREQUENCY;
    ApplyVoiceChanges(&song->channels[0], &g_musicEmptySample, song);
    EXPECT_EQ(Mixer(0).frequency, 8362);
}

// Steps one envelope tick by tick from a reset, as ProcessRow and ProcessTick do.
std::vector<int32_t> StepOutputs(const MusicInstrument& ins, ChannelVoice& v, int steps) {
    std::vector<int32_t> out;
    for (int k = 0; k < steps; ++k) {
        // A finished envelope must not be stepped again. Its last output is still pushed, so the
        // result has one entry per step.
        if (!v.volumeEnvelope.done) {
            StepEnvelope(&v, &v.volumeEnvelope, ins.volumePoints, ins.volumePointCount,
                         ins.volumeType, ins.volumeSustain, ins.volumeLoopStart, ins.volumeLoopEnd,
                         UPDATE_VOLUME);
        }
        out.push_back(v.volumeEnvelope.output);
    }
    return out;
}

// The value-initialised instrument leaves the rest at 0. Sustain and loop indexes have an effect
// only when their bits are set in type.
MusicInstrument Envelope(std::vector<std::pair<int, int>> points, uint8_t type, int sustain = 0,
                         int loopStart = 0, int loopEnd = 0) {
    MusicInstrument ins{};
    for (size_t k = 0; k < points.size(); ++k) {
        ins.volumePoints[k] = {uint16_t(points[k].first), uint16_t(points[k].second)};
    }
    ins.volumePointCount = uint8_t(points.size());
    ins.volumeType = type;
    ins.volumeSustain = uint8_t(sustain);
    ins.volumeLoopStart = uint8_t(loopStart);
    ins.volumeLoopEnd = uint8_t(loopEnd);
    return ins;
}

TEST_F(VoicesTest, EnvelopeInterpolatesAndEnds) {
    MusicInstrument ins = Envelope({{0, 64}, {10, 32}, {20, 0}}, 1);
    ChannelVoice v{};
    MusicChannel channel{};
    ResetVoiceForInstrument(&v, &channel, &g_musicEmptySample);
    std::vector<int32_t> out = StepOutputs(ins, v, 22);
    const std::vector<int32_t> first = {64, 60, 57, 54, 51, 48, 44, 41, 38, 35, 32};
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 11), first);
    // The slope is 16.16 fixed point: -32 x 65536 / 10, cut to -209715. The output is the running
    // value shifted down by 16, so tick 1 is 60.8 and shows as 60.
    EXPECT_EQ(v.volumeEnvelope.slope, -209715);
    EXPECT_EQ(out[11], 28);
    EXPECT_EQ(out[12], 25);
    EXPECT_EQ(out[19], 3);
    EXPECT_EQ(out[20], 0);
    EXPECT_EQ(v.volumeEnvelope.done, 1);
}

TEST_F(VoicesTest, EnvelopeHoldsAtSustainUntilRelease) {
    // Point 1 is at tick 10, so the output stands at 32 from there for as long as the voice is not
    // released.
    MusicInstrument ins = Envelope({{0, 64}, {10, 32}, {20, 0}}, 1 | 2, 1);
    ChannelVoice v{};
    MusicChannel channel{};
    ResetVoiceForInstrument(&v, &channel, &g_musicEmptySample);
    std::vector<int32_t> out = StepOutputs(ins, v, 30);
    for (int k = 10; k < 30; ++k)
        EXPECT_EQ(out[size_t(k)], 32) << k;
    v.released = 1;
    out = StepOutputs(ins, v, 3);
    // The first step after the release still gives the sustain value; the next one is 28.8, shown
    // as 28.
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[1], 28);
}

TEST_F(VoicesTest, EnvelopeLoopsAndSamePointLoopDoesNotHold) {
    // The loop runs from point 0 to point 2, 8 ticks long, so the peak of tick 4 comes back at
    // tick 12 and the envelope is not done.
    MusicInstrument looped = Envelope({{0, 0}, {4, 64}, {8, 0}}, 1 | 4, 0, 0, 2);
    ChannelVoice v{};
    MusicChannel channel{};
    ResetVoiceForInstrument(&v, &channel, &g_musicEmptySample);
    std::vector<int32_t> out = StepOutputs(looped, v, 20);
    EXPECT_EQ(out[4], 64);
    EXPECT_EQ(out[8], 0); // the loop end: back to point 0's tick
    EXPECT_EQ(out[12], 64);
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(v.volumeEnvelope.done, 0);

    // Loop start and end are both point 1. Jumping back to it at each arrival would hold the
    // envelope at 32, so it has to go on to point 2 and finish.
    MusicInstrument same = Envelope({{0, 64}, {5, 32}, {10, 0}}, 1 | 4, 0, 1, 1);
    // The same voice is used again, so the position left by the first envelope must be cleared.
    ResetVoiceForInstrument(&v, &channel, &g_musicEmptySample);
    out = StepOutputs(same, v, 12);
    EXPECT_EQ(out[5], 32);
    EXPECT_EQ(out[6], 25); // (32 * 65536 - 419430) >> 16
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(v.volumeEnvelope.done, 1);
}

TEST_F(VoicesTest, SetEnvelopePosition) {
    MusicInstrument ins = Envelope({{0, 64}, {10, 32}, {20, 0}}, 1);
    ChannelVoice v{};
    SetEnvelopePosition(&v, &ins, 15);
    // Tick 15 lies between point 1 at 10 and point 2 at 20, so the output is five slopes on from
    // 32, which is 16.
    EXPECT_EQ(v.volumeEnvelope.nextPoint, 2);
    EXPECT_EQ(v.volumeEnvelope.tick, 15);
    EXPECT_EQ(v.volumeEnvelope.output, (5 * -209715 + 32 * 65536) >> 16);
    // A position past the last point takes that point's value and ends the envelope.
    SetEnvelopePosition(&v, &ins, 200);
    EXPECT_EQ(v.volumeEnvelope.output, 0);
    EXPECT_EQ(v.volumeEnvelope.done, 1);
}

TEST_F(VoicesTest, FadeoutOf256TakesTwoHundredFiftySixTicks) {
    xm::Module m = BasicModule(1, 300);
    m.instruments[0].fadeout = 128; // 256 once loaded
    // A flat envelope at full level. Without one the key off would silence the voice at once and
    // there would be no fade to measure.
    m.instruments[0].volumeEnvelope = {{{0, 64}, {10, 64}}, 0, 0, 0, 1};
    // One tick per row puts the key off on the second tick, and 300 rows keep the 257 ticks of
    // this test inside the pattern.
    m.speed = 1;
    m.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
    m.patterns[0].at(1, 0, 1) = {97, 0, 0, 0, 0};
    MusicSong* song = Play(m);
    Ticks(song, 1);
    EXPECT_EQ(Voice(0).fadeoutVolume, 65536);
    Ticks(song, 1); // release: the first fadeout step
    EXPECT_EQ(Voice(0).fadeoutVolume, 65536 - 256);
    EXPECT_EQ(Mixer(0).volume, 127);
    Ticks(song, 127);
    // 128 steps of 256 have been taken, half of 65536.
    EXPECT_EQ(Voice(0).fadeoutVolume, 32768);
    EXPECT_EQ(Mixer(0).volume, 63) << "the mixer volume follows the fade: half way, half";
    Ticks(song, 127);
    EXPECT_EQ(Voice(0).fadeoutVolume, 256);
    EXPECT_EQ(Mixer(0).volume, 0) << "1/256 of full volume is below the mixer's last step";
    Ticks(song, 1);
    // The 256th step lands exactly on 0.
    EXPECT_EQ(Voice(0).fadeoutVolume, 0);
    EXPECT_EQ(Mixer(0).volume, 0);
}

TEST_F(VoicesTest, AutoVibratoWaveformsAndSweep) {
    EXPECT_EQ(AutoVibratoValue(0, 0), 0);
    EXPECT_EQ(AutoVibratoValue(0, 64), -64);
    EXPECT_EQ(AutoVibratoValue(0, 192), 64);
    EXPECT_EQ(AutoVibratoValue(1, 0), -64);
    EXPECT_EQ(AutoVibratoValue(1, 200), 64);
    // The value is scaled by depth later, so no waveform may leave -64..64 at any phase.
    for (int type = 0; type < 4; ++type) {
        for (int phase = 0; phase < 256; ++phase) {
            EXPECT_GE(AutoVibratoValue(type, phase), -64);
            EXPECT_LE(AutoVibratoValue(type, phase), 64);
        }
    }
    MusicInstrument ins{};
    ins.autoVibratoType = 1;
    ins.autoVibratoDepth = 8;
    ins.autoVibratoSweep = 4;
    // The phase moves on by 100 after each step and wraps at 256.
    ins.autoVibratoRate = 100;
    ChannelVoice v{};
    std::vector<int32_t> offsets;
    for (int k = 0; k < 6; ++k) {
        // Cleared so that each entry is the share of one step alone.
        v.periodOffset = 0;
        AutoVibrato(&v, &ins);
        offsets.push_back(v.periodOffset);
        EXPECT_TRUE(v.flags & UPDATE_FREQUENCY);
    }
    // Square -64 at phases 0, 100; 64 at 200; -64 at 44 (300 mod 256), 144 -> 64 ...
    // amount = 8 * w * sweepCount / 4, then >> 6.
    EXPECT_EQ(offsets[0], 0);
    // 8 x -64 x 1 / 4 is -128, and shifted down by 6 it is -2.
    EXPECT_EQ(offsets[1], (8 * -64 * 1 / 4) >> 6);
    EXPECT_EQ(offsets[2], (8 * 64 * 2 / 4) >> 6);
    // The sweep has reached its full length, so the whole depth counts: 512 >> 6 = 8.
    EXPECT_EQ(offsets[4], (8 * 64 * 4 / 4) >> 6);
    // Six steps were taken, but the count stops at the sweep length.
    EXPECT_EQ(v.autoVibratoSweepCount, 4);
}

} // namespace
