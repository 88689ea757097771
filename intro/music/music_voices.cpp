// Channel voices, envelopes, pitch and volume.
#include "intro/music/music_internal.h"
#include "intro/music/music_it_filter.h"
#include "intro/music/music_it_replay.h"
#include "intro/music/music_mod_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

// p(k) = floor(13.375 * 2^((132 - k) / 12)) for k = 0..257 (notes reach 255, plus one above).
struct AmigaTable {
    int32_t p[258];
    AmigaTable() {
        for (int k = 0; k < 258; ++k) {
            // The floor makes entry 48 exactly 1712, since 13.375 * 2^7 is whole, and turns
            // entries 177 and up into 0, since 13.375 * 2^(-45/12) is about 0.994. A period taken
            // from that top range can thus be 0, which is why ApplyVoiceChanges tests the period
            // before dividing by it.
            p[k] = static_cast<int32_t>(std::floor(13.375 * std::exp2((132 - k) / 12.0)));
        }
    }
};
const AmigaTable& Amiga() {
    // Built on the first call and read-only afterwards; the language makes that first construction
    // happen once even when threads race for it.
    static const AmigaTable table;
    return table;
}

// FastTracker 2's auto-vibrato sine, -64..64 (it falls first).
constexpr int8_t kAutoVibratoSine[256] = {
    0,   -2,  -3,  -5,  -6,  -8,  -9,  -11, -12, -14, -16, -17, -19, -20, -22, -23, -24, -26, -27,
    -29, -30, -32, -33, -34, -36, -37, -38, -39, -41, -42, -43, -44, -45, -46, -47, -48, -49, -50,
    -51, -52, -53, -54, -55, -56, -56, -57, -58, -59, -59, -60, -60, -61, -61, -62, -62, -62, -63,
    -63, -63, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -63, -63, -63, -62, -62, -62,
    -61, -61, -60, -60, -59, -59, -58, -57, -56, -56, -55, -54, -53, -52, -51, -50, -49, -48, -47,
    -46, -45, -44, -43, -42, -41, -39, -38, -37, -36, -34, -33, -32, -30, -29, -27, -26, -24, -23,
    -22, -20, -19, -17, -16, -14, -12, -11, -9,  -8,  -6,  -5,  -3,  -2,  0,   2,   3,   5,   6,
    8,   9,   11,  12,  14,  16,  17,  19,  20,  22,  23,  24,  26,  27,  29,  30,  32,  33,  34,
    36,  37,  38,  39,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  56,  57,  58,  59,  59,  60,  60,  61,  61,  62,  62,  62,  63,  63,  63,  64,  64,  64,
    64,  64,  64,  64,  64,  64,  64,  64,  63,  63,  63,  62,  62,  62,  61,  61,  60,  60,  59,
    59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,  45,  44,  43,  42,
    41,  39,  38,  37,  36,  34,  33,  32,  30,  29,  27,  26,  24,  23,  22,  20,  19,  17,  16,
    14,  12,  11,  9,   8,   6,   5,   3,   2};

// Slope from point j to point j + 1 in 16.16 per tick, truncated toward zero; 0 when they share
// a tick.
int32_t EnvelopeSlope(const MusicEnvelopePoint* points, int32_t j) {
    int32_t d = points[j + 1].tick - points[j].tick;
    if (d == 0) {
        return 0;
    }
    // From value 64 at tick 0 to value 32 at tick 10 the rise is -2097152 and the slope -209715.
    // The lost fraction does not pile up along the envelope, because StepEnvelope reloads the
    // exact value at every point it passes.
    int32_t rise = (points[j + 1].value - points[j].value) * 65536;
    return rise / d;
}

} // namespace

// Binds channel c to the mixer voice and channel voice of the same index, and returns null when
// the player is not open, is measuring, has no such voice or the voice belongs to another song. A
// null result leaves all lists and voices untouched.
ChannelVoice* AllocChannelVoice(MusicSong* song, MusicChannel* channel, int32_t c) {
    MusicPlayerState& st = *song->player;
    if (!st.open || st.measuring || c < 0 || c >= st.voiceCount) {
        return nullptr;
    }
    MixerVoice* m = &st.mixerVoices[c];
    ChannelVoice* v = &st.channelVoices[c];
    // Channel c of every song uses voice c; a voice held by another playing song stays there
    // (only one song plays at a time) and this channel keeps running on the scratch voice.
    if (m->ownerSong && m->ownerSong != song) {
        return nullptr;
    }
    // Both links leave their old lists before joining new ones, so a repeated call for the same
    // song moves the voice instead of linking it twice. The channel's list is the one
    // ApplyVoiceChanges walks.
    MusicListRemove(&m->links);
    MusicListAppend(&song->activeVoices, &m->links);
    m->ownerSong = song;
    MusicListRemove(&v->links);
    MusicListPrepend(&channel->voices, &v->links);
    v->mixerVoice = m;
    v->voiceIndex = c;
    m->fine = song->behaviour.fineGains;
    m->fadingOut = false;
    m->filter = MixerFilter{}; // a filter left by another song's note is not this song's
    if (m->fine) {
        // A new voice of a faithful song starts silent, so its first note ramps in.
        m->fineTargetLeft = m->fineTargetRight = 0.0;
        m->fineLeft = m->fineRight = 0.0;
        m->fineAimLeft = m->fineAimRight = 0.0;
        m->fineRampRemaining = 0;
    }
    return v;
}

// Puts a voice back to its state at the start of a note. Pitch is not touched here, and nothing
// reaches the mixer until ApplyVoiceChanges acts on the flags raised at the end.
void ResetVoiceForInstrument(ChannelVoice* voice, MusicChannel* channel,
                             const MusicSample* sample) {
    voice->volume = sample->volume;
    voice->panning = sample->panning;
    for (EnvelopeState* e : {&voice->volumeEnvelope, &voice->panningEnvelope}) {
        e->tick = 0;
        e->nextPoint = 0;
        e->slope = 0;
        e->done = 0;
    }
    // Neutral outputs, for a voice whose envelopes are not stepped: 64 is full scale in the volume
    // product, and 32 is the centre that ApplyVoiceChanges subtracts, so it moves the panning by
    // nothing.
    voice->volumeEnvelope.output = 64;
    voice->volumeEnvelope.fine = 64 << 16;
    voice->panningEnvelope.output = 32;
    voice->panningEnvelope.fine = 32 << 16;
    voice->released = 0;
    voice->fading = 0;
    voice->pitchEnvelopeTick = 0;
    voice->fadeoutVolume = 65536;
    voice->autoVibratoSweepCount = 0;
    voice->autoVibratoPhase = 0;
    // The low four bits of waveControl belong to vibrato and the high four to tremolo. A value of
    // 4 or more lets that waveform run on across notes instead of restarting.
    if ((channel->waveControl & 15) < 4) {
        channel->vibratoPosition = 0;
    }
    if ((channel->waveControl >> 4) < 4) {
        channel->tremoloPosition = 0;
    }
    channel->tremorCount = 0;
    voice->flags |= UPDATE_VOLUME | UPDATE_PANNING;
}

// Advances an envelope by one tick: between points it adds the slope, and on a point it reloads
// the exact value and works out the next slope. output holds the whole part and fine the same
// value in 16.16, for the two modes of ApplyVoiceChanges.
void StepEnvelope(ChannelVoice* voice, EnvelopeState* e, const MusicEnvelopePoint* points,
                  int32_t pointCount, uint8_t type, int32_t sustain, int32_t loopStart,
                  int32_t loopEnd, uint8_t flag) {
    int32_t p = e->nextPoint;
    // Reached with an empty envelope, or when nextPoint lies beyond a shorter one; the last value
    // is simply held.
    if (p >= pointCount) {
        e->output = e->value >> 16;
        e->fine = e->value;
        e->tick += 1;
    } else if (points[p].tick != e->tick) {
        // Wrapping add: a hostile envelope cannot overflow into undefined behaviour.
        e->value =
            static_cast<int32_t>(static_cast<uint32_t>(e->value) + static_cast<uint32_t>(e->slope));
        e->output = e->value >> 16;
        e->fine = e->value;
        e->tick += 1;
    } else {
        // The jump comes before the value is read, so the loop's end point is never output itself.
        // With a loop from tick 10 to tick 20, tick 20 becomes tick 10 and the pattern repeats
        // every 10 ticks. It also comes before the sustain test, so a sustain point on the loop
        // end does not hold unless the loop starts there too.
        if ((type & 4) && p == loopEnd) {
            p = loopStart;
            e->nextPoint = p;
            e->tick = points[p].tick;
        }
        if (p == pointCount - 1) {
            e->output = points[p].value;
            e->fine = points[p].value * 65536;
            e->done = 1;
        } else if ((type & 2) && p == sustain && !voice->released) {
            e->output = points[p].value;
            e->fine = points[p].value * 65536;
        } else {
            e->slope = EnvelopeSlope(points, p);
            e->value = points[p].value * 65536;
            e->nextPoint = p + 1;
            e->output = e->value >> 16;
            e->fine = e->value;
            e->tick += 1;
        }
    }
    voice->flags |= flag;
}

// Moves the volume envelope to a given tick as if it had been stepped there; the panning envelope
// stays where it is.
void SetEnvelopePosition(ChannelVoice* voice, const MusicInstrument* instrument, int32_t position) {
    const MusicEnvelopePoint* points = instrument->volumePoints;
    const int32_t count = instrument->volumePointCount;
    EnvelopeState& e = voice->volumeEnvelope;
    if (count <= 0) {
        return;
    }
    int32_t j = 0;
    // Stops at the segment whose end is at or after position. With points at ticks 0, 10 and 20,
    // position 10 picks the first segment, and the next StepEnvelope then finds itself on the
    // point at 10 and reloads its exact value.
    while (j < count - 1 && position > points[j + 1].tick) {
        ++j;
    }
    e.nextPoint = j;
    if (j == count - 1) {
        e.output = points[count - 1].value;
        e.fine = points[count - 1].value * 65536;
        e.done = 1;
        return;
    }
    e.done = 0;
    e.tick = position;
    e.slope = EnvelopeSlope(points, j);
    // With value 64 at tick 0, 32 at tick 10 and position 5, this gives 5 * -209715 + 4194304 =
    // 3145729, an output of 48.
    e.value = (e.tick - points[j].tick) * e.slope + points[j].value * 65536;
    e.nextPoint = j + 1;
    e.output = e.value >> 16;
    e.fine = e.value;
}

int32_t AmigaPeriod(int32_t n, int32_t finetune) {
    if (n < 0)
        n = 0;
    // 256 is the highest note whose upper neighbour, entry 257, is still in the table.
    if (n > 256)
        n = 256;
    const int32_t* p = Amiga().p;
    // Finetune is in 128ths of the way to the neighbouring note: note 48 with finetune 64 gives
    // 1712 - 97 * 64 / 128 = 1664. Note 0 has no lower neighbour, so a negative finetune there
    // extends the step between entries 0 and 1 downwards.
    if (finetune >= 0 || n == 0) {
        return p[n] - (p[n] - p[n + 1]) * finetune / 128;
    }
    return p[n] + (p[n - 1] - p[n]) * -finetune / 128;
}

int32_t NotePeriod(bool linear, int32_t note, int32_t finetune) {
    if (linear) {
        // 64 units make a semitone and 768 an octave. Note 48 gives 4608, the period
        // ApplyVoiceChanges turns into 8363 Hz; finetune 64 takes off 32 units, half a semitone.
        return 7680 - 64 * note - finetune / 2;
    }
    return AmigaPeriod(note, finetune);
}

int32_t AutoVibratoValue(int32_t type, int32_t phase) {
    phase &= 255;
    switch (type) {
    case 1: // square
        return phase > 127 ? 64 : -64;
    case 2: // ramp down (FastTracker 2's formula for its type 2)
        // Climbs from 0 to 63 over phases 0 to 127, jumps to -64 at 128 and climbs to -1. Type 3
        // is its mirror, falling from 0 to -64 and then from 63 to 1.
        return (((phase >> 1) + 64) & 127) - 64;
    case 3: // ramp up
        return ((64 - (phase >> 1)) & 127) - 64;
    default: // sine
        return kAutoVibratoSine[phase];
    }
}

void AutoVibrato(ChannelVoice* voice, const MusicInstrument* instrument, int32_t sign) {
    int32_t amount = instrument->autoVibratoDepth *
                     AutoVibratoValue(instrument->autoVibratoType, voice->autoVibratoPhase);
    // The sweep fades the vibrato in: the count starts at 0, so the first tick adds nothing. With
    // depth 8, a wave value of -64, sweep 10 and count 5, amount goes from -512 to -256 and the
    // offset is -4. A sweep of 0 means full depth at once and must skip the division.
    if (instrument->autoVibratoSweep != 0) {
        amount = voice->autoVibratoSweepCount * amount / instrument->autoVibratoSweep;
    }
    // Added to whatever periodOffset already holds. The offset lowers the pitch when it enlarges
    // an Amiga period but raises it in the linear formula, so sign decides the direction.
    voice->periodOffset += sign * (amount >> 6);
    if (voice->autoVibratoSweepCount < instrument->autoVibratoSweep) {
        voice->autoVibratoSweepCount += 1;
    }
    voice->autoVibratoPhase = (voice->autoVibratoPhase + instrument->autoVibratoRate) & 255;
    voice->flags |= UPDATE_FREQUENCY;
}

namespace {

// Amiga periods give the frequency 8363 * 1712 / period; with the PAL Amiga's clock, 4 x 3546895
// / period (the engine's periods are four to an Amiga period).
constexpr double kAmigaClock = 8363.0 * 1712.0;
constexpr double kPalAmigaClock = 4.0 * 3546895.0;

// ApplyVoiceChanges in the faithful mode: volume, panning and frequency reach the mixer as
// fractions, and a new note takes over from the old sound with a cross-fade.
void ApplyFaithfulVoiceChanges(MusicChannel* channel, const MusicSample* sample, MusicSong* song) {
    for (MusicListLink* link = channel->voices.next; link != &channel->voices; link = link->next) {
        ChannelVoice* v = MusicListEntry<ChannelVoice>(link);
        MixerVoice* m = v->mixerVoice;
        const int32_t period = v->period + v->periodOffset;
        // Amiga periods are divisors, so without a positive one the voice keeps its last
        // frequency. Linear periods go into an exponent, where zero and negative values are
        // usable.
        if (period <= 0 && !(song->flags & 1)) {
            v->flags &= static_cast<uint8_t>(~UPDATE_FREQUENCY);
        }
        // Has to run before MixerStartVoice or MixerStopVoice, while the mixer voice still carries
        // the old sound.
        if ((v->flags & (START_SAMPLE | STOP_SAMPLE)) && song->behaviour.crossFadeReplacedNotes) {
            MixerFadeToSpare(m, song);
        }
        if (v->flags & START_SAMPLE) {
            v->voiceIndex = MixerStartVoice(*song->player, v->voiceIndex, sample);
        }
        ItApplyVoiceFilter(song, v, m);
        if (v->flags & UPDATE_VOLUME) {
            const int32_t volume = std::clamp(v->volume + v->volumeOffset, 0, 64);
            double gain = volume / 64.0 * (v->volumeEnvelope.fine / (64.0 * 65536.0)) *
                          (v->fadeoutVolume / 65536.0) * (song->globalVolume / 64.0);
            if (song->behaviour.globalVolumes) {
                gain *= ItNoteGain(song, channel);
            }
            MixerSetFineVolume(m, gain);
        }
        if (v->flags & UPDATE_PANNING) {
            const double envelope = v->panningEnvelope.fine / 65536.0 - 32.0;
            // Limits the envelope's swing to the nearer edge: panning 128 has a reach of 4 and can
            // go from 0 to 256, panning 192 has a reach of 2 and stays within 128 to 256.
            const double reach = (128 - std::abs(v->panning - 128)) / 32.0;
            MixerSetFinePanning(m, v->panning + reach * envelope);
        }
        if (v->flags & UPDATE_FREQUENCY) {
            if (song->flags & 1) {
                const double exponent = 4608.0 - v->period + v->periodOffset;
                MixerSetFrequencyExact(m, 8363.0 * std::exp2(exponent / 768.0));
            } else {
                const bool pal = song->behaviour.palClock && MusicModSong(song);
                MixerSetFrequencyExact(m, (pal ? kPalAmigaClock : kAmigaClock) / period);
            }
        }
        if (v->flags & STOP_SAMPLE) {
            MixerStopVoice(*song->player, v->voiceIndex);
            m->startOffset = 0;
        }
    }
}

} // namespace

// Sends the flagged changes of every voice on the channel to the mixer. It clears no flag itself
// except an unusable UPDATE_FREQUENCY, so a flag left set acts again on the next call.
void ApplyVoiceChanges(MusicChannel* channel, const MusicSample* sample, MusicSong* song) {
    if (song->behaviour.fineGains) {
        ApplyFaithfulVoiceChanges(channel, sample, song);
        return;
    }
    for (MusicListLink* link = channel->voices.next; link != &channel->voices; link = link->next) {
        ChannelVoice* v = MusicListEntry<ChannelVoice>(link);
        MixerVoice* m = v->mixerVoice;
        const int32_t period = v->period + v->periodOffset;
        if (period == 0) {
            v->flags &= static_cast<uint8_t>(~UPDATE_FREQUENCY);
        }
        if (v->flags & START_SAMPLE) {
            v->voiceIndex = MixerStartVoice(*song->player, v->voiceIndex, sample);
        }
        ItApplyVoiceFilter(song, v, m);
        if (v->flags & UPDATE_VOLUME) {
            // Full settings multiply to 2^34 * 255, far beyond 32 bits, hence the cast on the
            // first factor. The shift by 35 brings that down to 127, the loudest value with every
            // factor at its full scale.
            const int64_t product = static_cast<int64_t>(v->volume + v->volumeOffset) *
                                    v->volumeEnvelope.output * v->fadeoutVolume *
                                    song->globalVolume * 255;
            int32_t volume = static_cast<int32_t>(product >> 35);
            if (song->behaviour.globalVolumes) {
                volume = static_cast<int32_t>(volume * ItNoteGain(song, channel));
            }
            MixerSetVolume(m, volume);
        }
        if (v->flags & UPDATE_PANNING) {
            // Whole-number division here, unlike the faithful mode: panning 150 gets a reach of 3
            // rather than 3.3125.
            const int32_t reach = (128 - std::abs(v->panning - 128)) / 32;
            MixerSetPanning(m, v->panning + reach * (v->panningEnvelope.output - 32));
        }
        if (v->flags & UPDATE_FREQUENCY) {
            if (song->flags & 1) {
                const double factor = static_cast<double>(1.0f / 768.0f);
                const double exponent = static_cast<double>(4608 - v->period + v->periodOffset);
                double f = 8363.0 * std::exp2(exponent * factor);
                // Converting a double beyond the int32_t range is undefined, so the limit must
                // come before the cast.
                if (f > 2147483647.0) {
                    f = 2147483647.0; // the mixer clamps to 705600 anyway
                }
                MixerSetFrequency(m, static_cast<int32_t>(f));
            } else {
                const bool pal = song->behaviour.palClock && MusicModSong(song);
                MixerSetFrequency(m, (pal ? 14187580 : 14317056) / period);
            }
        }
        // Comes last and uses the index MixerStartVoice returned, so a voice flagged for both
        // start and stop ends up stopped. Clearing startOffset keeps an old sample offset from
        // carrying over.
        if (v->flags & STOP_SAMPLE) {
            MixerStopVoice(*song->player, v->voiceIndex);
            m->startOffset = 0;
        }
    }
}
