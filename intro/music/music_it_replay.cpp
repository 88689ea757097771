// IT notes' keyboard, volumes, pannings and the cut and fade cells.
#include "intro/music/music_it_replay.h"

#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_format_effects.h"

#include <algorithm>
#include <cmath>

namespace {

// The gate for the IT paths below: a null result, whether the song has no format facts or those of
// another format, makes each caller hand back its neutral value or do nothing.
const MusicFormatInfo* ItInfo(const MusicSong* song) {
    const MusicFormatInfo* info = song->formatInfo;
    return info && info->format == ModuleFormat::It ? info : nullptr;
}

// `channel` must point into `song->channels`, since the index is a plain pointer difference. The
// per-channel tables can be shorter, so callers check the index against their size.
int32_t ChannelIndex(const MusicSong* song, const MusicChannel* channel) {
    return static_cast<int32_t>(channel - song->channels);
}

// IT notes run 0..119 with C-5 (60) at a sample's own rate; XM's 1..96 have it at 49.
constexpr int32_t kItNoteOfXmNote = 11;

// In sample mode a channel's instrument number names a sample directly, so there is no instrument
// record to return, even for a number in range.
const MusicFormatInstrument* Instrument(const MusicFormatInfo& info, uint8_t instrument) {
    if (!info.instrumentMode || instrument >= info.instruments.size()) {
        return nullptr;
    }
    return &info.instruments[instrument];
}
const MusicFormatInstrument* Instrument(const MusicFormatInfo& info, const MusicChannel* channel) {
    return Instrument(info, channel->instrument);
}

// The IT sample that a note (0-based, XM numbering) of an instrument (0-based) plays, or null.
const MusicFormatSample* Sample(const MusicFormatInfo& info, uint8_t instrument, uint8_t note) {
    size_t index = instrument;
    if (info.instrumentMode) {
        const MusicFormatInstrument* ins = Instrument(info, instrument);
        // The note is 0-based here, so 1 is added before the XM to IT shift: note 48 becomes XM
        // 49, then IT 60.
        const int32_t itNote = note + 1 + kItNoteOfXmNote;
        if (!ins || itNote < 0 || itNote >= 120 || ins->keyboard[itNote].sample == 0) {
            return nullptr;
        }
        // Keyboard entries number samples from 1, with 0 for none. The zero test above keeps this
        // subtraction from wrapping.
        index = ins->keyboard[itNote].sample - 1u;
    }
    return index < info.samples.size() ? &info.samples[index] : nullptr;
}
const MusicFormatSample* Sample(const MusicFormatInfo& info, const MusicChannel* channel) {
    return Sample(info, channel->instrument, channel->note);
}

} // namespace

bool ItSong(const MusicSong* song) {
    return ItInfo(song) != nullptr;
}

bool ItInstrumentMode(const MusicSong* song) {
    const MusicFormatInfo* info = ItInfo(song);
    return info && info->instrumentMode;
}

int32_t ItKeyboardNote(const MusicSong* song, const MusicChannel* channel, int32_t note) {
    const MusicFormatInfo* info = ItInfo(song);
    const MusicFormatInstrument* ins = info ? Instrument(*info, channel) : nullptr;
    // Here `note` is already 1-based, unlike the note `Sample` takes, so only the shift of 11 is
    // added.
    const int32_t itNote = note + kItNoteOfXmNote;
    if (!ins || itNote < 0 || itNote >= 120) {
        return note;
    }
    // IT's keyboard reaches further than XM's 1..96 both ways, so the ends are clamped: IT 5 would
    // give -6 and becomes 1, IT 119 would give 108 and becomes 96.
    return std::clamp(ins->keyboard[itNote].note - kItNoteOfXmNote, 1, 96);
}

double ItNoteGain(const MusicSong* song, const MusicChannel* channel) {
    return ItGain(song, ChannelIndex(song, channel), channel->instrument, channel->note);
}

// Multiplies up to three factors, and one whose record is missing counts as 1. Channel volume 32
// of 64, sample volume 64 of 64 and instrument volume 64 of 128 give 0.5 * 1 * 0.5 = 0.25.
double ItGain(const MusicSong* song, int32_t c, uint8_t instrument, uint8_t note) {
    const MusicFormatInfo* info = ItInfo(song);
    if (!info) {
        return 1.0;
    }
    double gain = 1.0;
    if (c >= 0 && static_cast<size_t>(c) < info->channelVolume.size()) {
        gain *= MusicKeptChannelVolume(song, c, info->channelVolume[static_cast<size_t>(c)]) / 64.0;
    }
    if (const MusicFormatSample* sample = Sample(*info, instrument, note)) {
        gain *= sample->globalVolume / 64.0;
    }
    if (const MusicFormatInstrument* ins = Instrument(*info, instrument)) {
        gain *= ins->globalVolume / 128.0;
    }
    return gain;
}

const MusicFormatInstrument* ItInstrument(const MusicSong* song, uint8_t instrument) {
    const MusicFormatInfo* info = ItInfo(song);
    return info ? Instrument(*info, instrument) : nullptr;
}

int32_t ItNotePanning(const MusicSong* song, const MusicChannel* channel, int32_t current) {
    const MusicFormatInfo* info = ItInfo(song);
    if (!info) {
        return current;
    }
    const MusicFormatInstrument* ins = Instrument(*info, channel);
    if (ins && ins->defaultPanning >= 0) {
        // Default pannings run in steps of 4, so 64 would give 256 and is held at 255. A negative
        // default means none is set, and the next source is tried.
        return std::min(255, ins->defaultPanning * 4);
    }
    const MusicFormatSample* sample = Sample(*info, channel);
    if (sample && sample->defaultPanning >= 0) {
        return std::min(255, sample->defaultPanning * 4);
    }
    const int32_t c = ChannelIndex(song, channel);
    if (c < 0 || static_cast<size_t>(c) >= info->channelPanning.size()) {
        return current;
    }
    // Channel pannings are not multiplied by 4 as the defaults above are; a negative one stands
    // for surround.
    const int32_t pan = info->channelPanning[static_cast<size_t>(c)];
    // Surround plays centred; X, P and S8x move the channel's pan for later notes.
    return MusicKeptChannelPan(song, c, pan < 0 ? 128 : std::min(255, pan));
}

void ItCarryEnvelopes(const MusicSong* song, ChannelVoice* voice, uint8_t previousInstrument,
                      uint8_t instrument, const EnvelopeState& volume, const EnvelopeState& panning,
                      int32_t pitchTick) {
    const MusicFormatInstrument* ins = ItInstrument(song, instrument);
    // Another instrument's envelope position would mean nothing on this one's points, so a change
    // of instrument carries nothing.
    if (!ins || previousInstrument != instrument) {
        return;
    }
    if (ins->volume.carry) {
        voice->volumeEnvelope = volume;
    }
    if (ins->panning.carry) {
        voice->panningEnvelope = panning;
    }
    if (ins->pitch.carry && !ins->pitch.filter) {
        voice->pitchEnvelopeTick = pitchTick;
    }
}

void ItRestartEnvelopes(const MusicSong* song, ChannelVoice* voice, uint8_t instrument) {
    const MusicFormatInstrument* ins = ItInstrument(song, instrument);
    if (!ins) {
        return;
    }
    // Must be read before `released` and `fading` are cleared below, or a released note would
    // carry its envelopes too.
    const bool carry = song->behaviour.envelopeCarry && !voice->released && !voice->fading;
    const auto restart = [](EnvelopeState& e, int32_t level) {
        e.tick = 0;
        e.nextPoint = 0;
        e.slope = 0;
        e.done = 0;
        e.output = level;
        // `fine` holds the level with 16 fractional bits, so it has to be set together with
        // `output`: 64 becomes 4194304.
        e.fine = level << 16;
    };
    if (!(carry && ins->volume.carry)) {
        // The neutral levels are 64 for full volume and 32 for centred panning.
        restart(voice->volumeEnvelope, 64);
    }
    if (!(carry && ins->panning.carry)) {
        restart(voice->panningEnvelope, 32);
    }
    if (!(carry && ins->pitch.carry)) {
        voice->pitchEnvelopeTick = 0;
    }
    voice->released = 0;
    voice->fading = 0;
    voice->fadeoutVolume = 65536;
}

// `e.points` must not be empty. With points (0, 0) and (10, 20), tick 5 gives 0 + 20 * 0.5 = 10.
// Where two later points share a tick, the second one's value counts from that tick on, which
// makes a sudden step.
double ItEnvelopeValue(const MusicFormatEnvelope& e, int32_t tick) {
    const auto& p = e.points;
    if (tick <= p.front().tick) {
        return p.front().value;
    }
    for (size_t k = 1; k < p.size(); ++k) {
        if (tick < p[k].tick) {
            const int32_t span = p[k].tick - p[k - 1].tick;
            const double part = span > 0 ? double(tick - p[k - 1].tick) / span : 1.0;
            return p[k - 1].value + (p[k].value - p[k - 1].value) * part;
        }
    }
    return p.back().value;
}

namespace {

// Steps the instrument's pitch envelope, adding its bend to the voice's period offset; false
// when the instrument has none.
bool StepPitchEnvelope(const MusicSong* song, const MusicFormatInstrument* ins,
                       ChannelVoice* voice) {
    if (!ins || !ins->pitch.enabled || ins->pitch.filter || ins->pitch.points.empty()) {
        return false;
    }
    const MusicFormatEnvelope& e = ins->pitch;
    const int32_t tick = voice->pitchEnvelopeTick;
    // The value is taken at the current tick before advancing, so a new note's first step uses
    // tick 0.
    const double value = ItEnvelopeValue(e, tick);
    // The next tick: back to a held sustain loop's start, or a loop's, at their ends.
    const auto pointTick = [&](uint8_t k) {
        return e.points[std::min<size_t>(k, e.points.size() - 1)].tick;
    };
    int32_t next = tick + 1;
    // The end point's own tick is still played before the jump: a sustain loop over ticks 4 to 8
    // runs 4, 5, 6, 7, 8, 4. Release turns this test off, and the position runs on from where it
    // is.
    if (e.sustain && !voice->released && next > pointTick(e.sustainEnd)) {
        next = pointTick(e.sustainStart);
    } else if (e.loop && next > pointTick(e.loopEnd)) {
        next = pointTick(e.loopStart);
    }
    // Holding the tick at the last point keeps the final value sounding and stops the counter from
    // growing.
    voice->pitchEnvelopeTick = std::min<int32_t>(next, e.points.back().tick);
    if (song->flags & 1) {
        // With linear frequencies a positive offset raises the pitch: value 2 adds 64, one
        // semitone.
        voice->periodOffset += static_cast<int32_t>(value * 32.0); // 64 to a semitone
    } else {
        const int32_t period = voice->period + voice->periodOffset;
        // Here a higher pitch needs a smaller period, so the offset goes down: value 24 is an
        // octave, and period 428 gets -214. The bend scales the period with the offset it already
        // has.
        voice->periodOffset += static_cast<int32_t>(period * (std::exp2(-value / 24.0) - 1.0));
    }
    return true;
}

} // namespace

void ItPitchEnvelope(const MusicSong* song, const MusicChannel* channel, ChannelVoice* voice) {
    if (StepPitchEnvelope(song, ItInstrument(song, channel->instrument), voice)) {
        // The bend only changes the voice's offset; the flag marks the frequency as needing an
        // update. The background version below sets the mixer itself.
        voice->flags |= UPDATE_FREQUENCY;
    }
}

void ItBackgroundPitchEnvelope(const MusicSong* song, uint8_t instrument, ChannelVoice* voice,
                               MixerVoice* mixer) {
    // The step adds to the offset, so without this reset the bends of successive ticks would pile
    // up.
    voice->periodOffset = 0;
    if (!song->behaviour.pitchEnvelopes ||
        !StepPitchEnvelope(song, ItInstrument(song, instrument), voice)) {
        return;
    }
    if (song->flags & 1) {
        // 768 units make an octave. Period 4608 with no offset gives 8363 Hz, and an offset of 64
        // raises that to about 8860 Hz.
        const double exponent = 4608.0 - voice->period + voice->periodOffset;
        const double frequency = 8363.0 * std::exp2(exponent / 768.0);
        if (mixer->fine) {
            MixerSetFrequencyExact(mixer, frequency);
        } else {
            // The limit comes before the cast because converting a double beyond int32_t's range
            // is undefined.
            MixerSetFrequency(mixer, static_cast<int32_t>(std::min(frequency, 2147483647.0)));
        }
        return;
    }
    const int32_t period = voice->period + voice->periodOffset;
    // A bend can bring the period to zero or below, which cannot be divided by; the mixer voice
    // then keeps its last frequency.
    if (period <= 0) {
        return;
    }
    if (mixer->fine) {
        MixerSetFrequencyExact(mixer, 8363.0 * 1712.0 / period);
    } else {
        MixerSetFrequency(mixer, 14317056 / period);
    }
}

void ItNoteCutOrFade(const MusicSong* song, ChannelVoice* voice, uint8_t cellNote) {
    if (!ItInfo(song)) {
        return;
    }
    if (cellNote == MUSIC_NOTE_CUT) {
        voice->volume = 0;
        voice->flags |= UPDATE_VOLUME | STOP_SAMPLE;
    } else if (cellNote == MUSIC_NOTE_FADE) {
        // Only marks the voice as fading and leaves its volume alone, unlike the cut.
        // `ItRestartEnvelopes` clears the mark again.
        voice->fading = 1;
    }
}
