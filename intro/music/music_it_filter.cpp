// IT's resonant filters, filter envelopes and random variations (see the header).
#include "intro/music/music_it_filter.h"

#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_it_replay.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint8_t kTonePorta = 0x03, kTonePortaVolumeSlide = 0x05;
constexpr uint8_t kOpenCutoff = 127;
// Seeds the random variations at every song start, so that renders repeat exactly.
constexpr uint32_t kRandomSeed = 0x2545F491u;

bool Filters(const MusicSong* song) {
    return song->behaviour.resonantFilters && ItSong(song);
}

// The next number of the song's xorshift sequence.
uint32_t NextRandom(MusicSong* song) {
    uint32_t x = song->randomState ? song->randomState : kRandomSeed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    song->randomState = x;
    return x;
}
// 0..limit, evenly enough for a variation.
int32_t RandomUpTo(MusicSong* song, int32_t limit) {
    return static_cast<int32_t>(NextRandom(song) % static_cast<uint32_t>(limit + 1));
}

bool NewNote(const MusicCell& cell) {
    return cell.note >= 1 && cell.note <= 96 && cell.effect != kTonePorta &&
           cell.effect != kTonePortaVolumeSlide;
}

// The IT sample the channel's note plays, or null.
const MusicFormatSample* ChannelSample(const MusicSong* song, const MusicChannel* channel) {
    const MusicFormatInfo* info = song->formatInfo;
    size_t index = channel->instrument;
    if (info->instrumentMode) {
        const MusicFormatInstrument* ins = ItInstrument(song, channel->instrument);
        const int32_t itNote = channel->note + 12; // XM note 0 (C-0) is IT note 12
        if (!ins || itNote >= 120 || ins->keyboard[itNote].sample == 0) {
            return nullptr;
        }
        index = ins->keyboard[itNote].sample - 1u;
    }
    return index < info->samples.size() ? &info->samples[index] : nullptr;
}

// IT's sine, 256 steps of -64..64, rising first.
int32_t ItSine(int32_t position) {
    return -AutoVibratoValue(0, position & 255); // the XM table, which falls first
}

// The sample's own vibrato for this tick: its depth grows by the rate (in 256ths) up to the
// depth, its position moves by the speed, and the swing is in 64ths of a semitone.
void SampleVibrato(MusicSong* song, const MusicChannel* channel, ChannelVoice* voice) {
    const MusicFormatSample* sample = ChannelSample(song, channel);
    if (!sample || sample->vibratoDepth == 0 || sample->vibratoSpeed == 0) {
        return;
    }
    int32_t& reached = voice->autoVibratoSweepCount; // the depth reached, in 256ths
    reached = std::min<int32_t>(reached + sample->vibratoRate, sample->vibratoDepth * 256);
    const int32_t depth = reached / 256;
    const int32_t position = voice->autoVibratoPhase & 255;
    voice->autoVibratoPhase = (position + sample->vibratoSpeed) & 255;
    int32_t wave;
    switch (sample->vibratoType & 3) {
    case 1: // ramp down
        wave = 64 - (position + 1) / 2;
        break;
    case 2: // square
        wave = position < 128 ? 64 : 0;
        break;
    case 3: // random
        wave = static_cast<int32_t>(NextRandom(song) & 127) - 64;
        break;
    default:
        wave = ItSine(position);
        break;
    }
    const int32_t swing = wave * depth / 64;
    if (swing == 0) {
        return;
    }
    // A positive swing raises the pitch: the sine rises first.
    if (song->flags & 1) {
        voice->periodOffset += swing; // 64 to a semitone; with the linear table it raises
    } else {
        const int32_t period = voice->period + voice->periodOffset;
        voice->periodOffset += static_cast<int32_t>(period * (std::exp2(-swing / 768.0) - 1.0));
    }
    voice->flags |= UPDATE_FREQUENCY;
}

// The tick after `tick`: back to a held sustain loop's start, or a loop's, at their ends.
int32_t NextEnvelopeTick(const MusicFormatEnvelope& e, int32_t tick, bool released) {
    const auto pointTick = [&](uint8_t k) {
        return e.points[std::min<size_t>(k, e.points.size() - 1)].tick;
    };
    int32_t next = tick + 1;
    if (e.sustain && !released && next > pointTick(e.sustainEnd)) {
        next = pointTick(e.sustainStart);
    } else if (e.loop && next > pointTick(e.loopEnd)) {
        next = pointTick(e.loopStart);
    }
    return std::min<int32_t>(next, e.points.back().tick);
}

const MusicFormatEnvelope* FilterEnvelope(const MusicFormatInstrument* ins) {
    if (!ins || !ins->pitch.enabled || !ins->pitch.filter || ins->pitch.points.empty()) {
        return nullptr;
    }
    return &ins->pitch;
}

// A new note: the instrument's cutoff and resonance, where it has them; its filter envelope
// from the start, or from where the channel's last note of the instrument had it when the
// envelope carries; its random variations.
void StartNote(MusicSong* song, MusicChannel* channel, ChannelVoice* voice) {
    const MusicFormatInstrument* ins = ItInstrument(song, channel->instrument);
    const uint8_t instrument = static_cast<uint8_t>(channel->instrument + 1);
    const bool sameInstrument = channel->filterInstrument == instrument;
    channel->filterInstrument = instrument;
    voice->volumeSwing = 0;
    voice->autoVibratoPhase = 0;
    voice->autoVibratoSweepCount = 0;
    if (!ins) {
        return;
    }
    if (ins->filterCutoff >= 0) {
        channel->filterCutoff = static_cast<uint8_t>(ins->filterCutoff);
    }
    if (ins->filterResonance >= 0) {
        channel->filterResonance = static_cast<uint8_t>(ins->filterResonance);
    }
    if (const MusicFormatEnvelope* e = FilterEnvelope(ins)) {
        const bool carry = e->carry && sameInstrument && song->behaviour.envelopeCarry;
        voice->pitchEnvelopeTick = carry ? channel->filterEnvelopeTick : 0;
    }
    if (song->behaviour.instrumentVariations) {
        if (ins->randomVolume > 0) {
            voice->volumeSwing = RandomUpTo(song, std::min<int32_t>(ins->randomVolume, 100));
        }
        if (ins->randomPanning > 0) {
            const int32_t swing = RandomUpTo(song, ins->randomPanning) - ins->randomPanning / 2;
            voice->panning = std::clamp(voice->panning + swing * 4, 0, 255);
            voice->flags |= UPDATE_PANNING;
        }
    }
}

// The filter envelope's scaling of the cutoff for this tick, -256 (closed) .. 256 (as set),
// stepping the envelope on; 256 without one.
int32_t StepFilterEnvelope(const MusicSong* song, uint8_t instrument, ChannelVoice* voice) {
    const MusicFormatEnvelope* e = FilterEnvelope(ItInstrument(song, instrument));
    if (!e) {
        return 256;
    }
    const int32_t tick = voice->pitchEnvelopeTick;
    const double value = ItEnvelopeValue(*e, tick);
    voice->pitchEnvelopeTick = NextEnvelopeTick(*e, tick, voice->released != 0);
    return std::clamp(static_cast<int32_t>(std::lround(value * 8.0)), -256, 256);
}

// What a macro does to the channel's filter.
struct MacroEffect {
    enum Kind { None, Cutoff, Resonance } kind = None;
    int32_t value = 0; // 0..127
};

// A macro's bytes, its spaces left out: F0 F0 00 vv sets the cutoff and F0 F0 01 vv the
// resonance, vv two hex digits or z for the command's parameter. Anything else would go to a
// MIDI device, which a player without MIDI output leaves alone; so do values past 127.
MacroEffect ReadFilterMacro(const std::string& text, int32_t parameter) {
    std::string macro;
    for (char c : text) {
        if (c != ' ') {
            macro.push_back(c);
        }
    }
    const bool cutoff = macro.rfind("F0F000", 0) == 0, resonance = macro.rfind("F0F001", 0) == 0;
    if (!cutoff && !resonance) {
        return {};
    }
    const std::string value = macro.substr(6);
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
    };
    int32_t v;
    if (value == "z") {
        v = parameter;
    } else if (value.size() == 2 && hex(value[0]) >= 0 && hex(value[1]) >= 0) {
        v = hex(value[0]) * 16 + hex(value[1]);
    } else {
        return {};
    }
    if (v > 127) {
        return {};
    }
    return {cutoff ? MacroEffect::Cutoff : MacroEffect::Resonance, v};
}

} // namespace

double ItFilterFrequency(int32_t cutoff, int32_t mixRate) {
    const float rate = static_cast<float>(mixRate > 0 ? mixRate : 44100);
    // 110 Hz * 2^(0.25 + cutoff / 48): from 131 Hz at 0 to about 5.1 kHz at 254.
    float frequency =
        110.0f * std::pow(2.0f, 0.25f + static_cast<float>(std::clamp(cutoff, 0, 254)) *
                                            (128.0f / (24.0f * 256.0f)));
    return std::min(frequency, rate / 2.0f);
}

ItFilterCoefficients ItFilterCoefficientsFor(int32_t cutoff, int32_t resonance, int32_t mixRate) {
    const float rate = static_cast<float>(mixRate > 0 ? mixRate : 44100);
    const float frequency = static_cast<float>(ItFilterFrequency(cutoff, mixRate));
    const float r = rate / (2.0f * 3.14159265358979f * frequency);
    // The damping: resonance 127 lowers it by 24 dB less 3/16 dB.
    const float damping = std::pow(
        10.0f, -(24.0f / 128.0f) * static_cast<float>(std::clamp(resonance, 0, 127)) / 20.0f);
    const float d = damping * r + damping - 1.0f;
    const float e = r * r;
    const float a0 = 1.0f / (1.0f + d + e);
    const float b0 = (d + e + e) / (1.0f + d + e);
    const float b1 = -e / (1.0f + d + e);
    return {a0, b0, b1};
}

void ItFilterSongStart(MusicSong* song) {
    song->randomState = kRandomSeed;
    for (int32_t c = 0; c < song->channelCount; ++c) {
        MusicChannel& channel = song->channels[c];
        channel.filterCutoff = kOpenCutoff;
        channel.filterResonance = 0;
        channel.activeMacro = 0;
        channel.filterEnvelopeTick = 0;
        channel.filterInstrument = 0;
    }
}

bool ItMacroCommand(MusicSong* song, MusicChannel* channel, const MusicCell& cell) {
    if (!Filters(song)) {
        return false;
    }
    const uint8_t p = cell.parameter;
    if (cell.effect == FormatEffect('S')) {
        if ((p >> 4) != 0xF) {
            return false;
        }
        channel->activeMacro = p & 15;
        return true;
    }
    if (cell.effect != FormatEffect('Z')) {
        return false;
    }
    const MusicFormatInfo* info = song->formatInfo;
    MacroEffect effect;
    if (p < 0x80 && !info->parameteredMacros.empty()) {
        effect = ReadFilterMacro(info->parameteredMacros[channel->activeMacro & 15], p);
    } else if (p >= 0x80 && !info->fixedMacros.empty()) {
        effect = ReadFilterMacro(info->fixedMacros[p - 0x80u], 0);
    } else if (p < 0x80) {
        effect = {channel->activeMacro == 0 ? MacroEffect::Cutoff : MacroEffect::None, p};
    } else if (p < 0x90) {
        effect = {MacroEffect::Resonance, (p & 15) * 8};
    }
    if (effect.kind == MacroEffect::Cutoff) {
        channel->filterCutoff = static_cast<uint8_t>(effect.value);
    } else if (effect.kind == MacroEffect::Resonance) {
        channel->filterResonance = static_cast<uint8_t>(effect.value);
    }
    return true;
}

void ItFilterCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                  const MusicCell& cell, bool row) {
    if (!Filters(song) && !(song->behaviour.instrumentVariations && ItSong(song))) {
        return;
    }
    const bool newNote = row && NewNote(cell);
    if (newNote) {
        StartNote(song, channel, voice);
    }
    if (song->behaviour.instrumentVariations) {
        SampleVibrato(song, channel, voice);
    }
    if (voice->volumeSwing > 0) {
        const int32_t volume = std::clamp(voice->volume + voice->volumeOffset, 0, 64);
        voice->volumeOffset -= volume * voice->volumeSwing / 100;
        voice->flags |= UPDATE_VOLUME;
    }
    if (!Filters(song)) {
        return;
    }
    if (row) {
        ItMacroCommand(song, channel, cell);
    }
    const int32_t modifier = StepFilterEnvelope(song, channel->instrument, voice);
    channel->filterEnvelopeTick = voice->pitchEnvelopeTick;
    voice->filterCutoff = channel->filterCutoff;
    voice->filterResonance = channel->filterResonance;
    const int32_t cutoff = channel->filterCutoff * (modifier + 256) / 256;
    const int32_t resonance = channel->filterResonance;
    if (resonance == 0 && cutoff >= 2 * kOpenCutoff) {
        // An open filter turns off only with a new note; at other times the filter plays on
        // as it was.
        if (newNote) {
            voice->filter.on = false;
        }
        return;
    }
    const ItFilterCoefficients k =
        ItFilterCoefficientsFor(cutoff, resonance, song->player->geometry.mixRate);
    voice->filter.on = true;
    voice->filter.a0 = k.a0;
    voice->filter.b0 = k.b0;
    voice->filter.b1 = k.b1;
}

void ItBackgroundFilter(const MusicSong* song, uint8_t instrument, ChannelVoice* voice,
                        MixerVoice* mixer) {
    if (!Filters(song) || !FilterEnvelope(ItInstrument(song, instrument))) {
        return;
    }
    const int32_t modifier = StepFilterEnvelope(song, instrument, voice);
    const int32_t cutoff = voice->filterCutoff * (modifier + 256) / 256;
    if (voice->filterResonance == 0 && cutoff >= 2 * kOpenCutoff) {
        return; // open: the filter plays on as it was
    }
    const ItFilterCoefficients k =
        ItFilterCoefficientsFor(cutoff, voice->filterResonance, song->player->geometry.mixRate);
    if (!mixer->filter.on) {
        mixer->filter.y1 = mixer->filter.y2 = 0.0;
    }
    voice->filter.on = mixer->filter.on = true;
    voice->filter.a0 = mixer->filter.a0 = k.a0;
    voice->filter.b0 = mixer->filter.b0 = k.b0;
    voice->filter.b1 = mixer->filter.b1 = k.b1;
}

void ItApplyVoiceFilter(const MusicSong* song, ChannelVoice* voice, MixerVoice* mixer) {
    if (!song->behaviour.resonantFilters || !mixer) {
        return;
    }
    const bool restart = (voice->flags & START_SAMPLE) || (voice->filter.on && !mixer->filter.on);
    const double y1 = restart ? 0.0 : mixer->filter.y1;
    const double y2 = restart ? 0.0 : mixer->filter.y2;
    mixer->filter = voice->filter;
    mixer->filter.y1 = y1;
    mixer->filter.y2 = y2;
}
