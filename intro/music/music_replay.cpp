// The replay engine. SongTick advances ticks, rows and order positions; ProcessRow runs a row's
// first tick, ProcessTick every later one; the effect and volume-column commands act on the
// channels' voices (music_voices.cpp).
//
// Three places where a straightforward reading of the row and pattern rules goes wrong (see the
// notes where they happen):
//   - ProcessTick reads the cells of the row that ProcessRow played, not song.row, which an E6y
//     loop has rewritten to loopRow - 1 by then (and which is -1 for a loop at row 0);
//   - a pattern stored without cells (packed size 0) plays as empty rows, exactly like the same
//     pattern stored cell by cell, instead of skipping every channel's first tick;
//   - a row at or beyond the end of the pattern it is reached in plays as row 0 of it.
#include "intro/music/music_format_replay.h"
#include "intro/music/music_internal.h"
#include "intro/music/music_it_nna.h"
#include "intro/music/music_it_replay.h"
#include "intro/music/music_mod_replay.h"
#include "intro/music/music_it_samples.h"

#include <algorithm>

namespace {

// The voice a channel without one of its own runs on: its player's.
ChannelVoice* Scratch(MusicSong* song) {
    return &song->player->scratchVoice;
}
constexpr MusicCell kEmptyCell{};

// Effect numbers (0-9, then A = 10 ... Z = 35).
enum Effect : uint8_t {
    kArpeggio = 0x0,
    kPortaUp = 0x1,
    kPortaDown = 0x2,
    kTonePorta = 0x3,
    kVibrato = 0x4,
    kTonePortaVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kTremolo = 0x7,
    kPanning = 0x8,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSpeed = 0xF,
    kGlobalVolume = 16,      // G
    kGlobalVolumeSlide = 17, // H
    kKeyOff = 20,            // K
    kEnvelopePosition = 21,  // L
    kPanningSlide = 25,      // P
    kMultiRetrigger = 27,    // R
    kTremor = 29,            // T
    kExtraFine = 33,         // X
    kItSpecial = 0x40 + 19,  // IT's S, kept as stored
};

ChannelVoice* OwnVoice(MusicChannel* channel) {
    return MusicListEmpty(&channel->voices) ? nullptr
                                            : MusicListEntry<ChannelVoice>(channel->voices.next);
}

const MusicPattern* PatternAt(const MusicSong* song, int32_t order) {
    const int32_t index = song->orders[order & 255];
    if (!song->patterns || index >= song->patternSlots) {
        return nullptr;
    }
    return &song->patterns[index];
}

// Rows of the pattern at an order position; a pattern the song does not have counts as 64
// empty rows (as the loader makes for patterns named but not stored).
int32_t PatternRows(const MusicSong* song, int32_t order) {
    const MusicPattern* pattern = PatternAt(song, order);
    return pattern ? pattern->rows : 64;
}

const MusicCell* RowCells(const MusicSong* song, int32_t order, int32_t row) {
    const MusicPattern* pattern = PatternAt(song, order);
    if (!pattern || !pattern->cells || row < 0 || row >= pattern->storedRows ||
        row >= pattern->rows) {
        return nullptr;
    }
    return pattern->cells + static_cast<size_t>(row) * song->channelCount;
}

struct Resolved {
    const MusicInstrument* instrument;
    MusicSample* sample;
};

Resolved Resolve(const MusicSong* song, const MusicChannel* channel) {
    if (channel->instrument >= song->instrumentCount) {
        return {&g_musicEmptyInstrument, &g_musicEmptySample};
    }
    const MusicInstrument* instrument = &song->instruments[channel->instrument];
    const int32_t s = channel->note < 96 ? instrument->noteSamples[channel->note] : 255;
    MusicSample* sample = s < 16                       ? instrument->samples[s]
                          : s == MUSIC_KEYBOARD_SAMPLE ? ItKeyboardSample(song, channel)
                                                       : &g_musicEmptySample;
    return {instrument, sample ? sample : &g_musicEmptySample};
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The voice's volume moved by delta, stopping at 0 going down and 64 going up, and marked for
// the mixer.
void SlideVolume(ChannelVoice* voice, int32_t delta) {
    voice->volume =
        delta >= 0 ? std::min(voice->volume + delta, 64) : std::max(voice->volume + delta, 0);
    voice->flags |= UPDATE_VOLUME;
}

// The same for panning, stopping at 0 and 255.
void SlidePanning(ChannelVoice* voice, int32_t delta) {
    voice->panning =
        delta >= 0 ? std::min(voice->panning + delta, 255) : std::max(voice->panning + delta, 0);
    voice->flags |= UPDATE_PANNING;
}

// A slide parameter: up by the high nibble when it is set, else down by the low one.
int32_t SlideDelta(uint8_t m) {
    return (m >> 4) ? (m >> 4) : -(m & 15);
}

void TonePortamento(MusicChannel* channel) {
    ChannelVoice* voice = OwnVoice(channel);
    if (!voice) {
        return;
    }
    const int32_t delta = 4 * channel->portaSpeed;
    if (voice->period < channel->portaTarget) {
        voice->period = std::min(voice->period + delta, channel->portaTarget);
    } else if (voice->period > channel->portaTarget) {
        voice->period = std::max(voice->period - delta, channel->portaTarget);
    }
    voice->flags |= UPDATE_FREQUENCY;
}

void Vibrato(const MusicSong* song, MusicChannel* channel) {
    ChannelVoice* voice = OwnVoice(channel);
    if (!voice) {
        return;
    }
    const int32_t position = channel->vibratoPosition;
    const int32_t value = WaveformValue(channel->waveControl & 3, position);
    int32_t offset = ((value * channel->vibratoDepth) >> 5) & ~3;
    if (position >= 0) {
        offset = -offset;
    }
    // The offset is a frequency offset for the linear table but a period offset for the Amiga
    // one, where the classic engine bends the other way round; the faithful mode bends both
    // tables down first.
    if (song->behaviour.amigaVibratoDownFirst && !(song->flags & 1)) {
        offset = -offset;
    }
    voice->periodOffset = offset;
    voice->flags |= UPDATE_FREQUENCY;
}

void AdvanceVibrato(MusicChannel* channel) {
    int32_t position = channel->vibratoPosition + channel->vibratoSpeed;
    if (position > 31) {
        position -= 64;
    }
    channel->vibratoPosition = static_cast<int8_t>(position);
}

// Which of the arpeggio's three notes a later tick plays: 0 the row's note, 1 and 2 the two
// offsets. The classic engine counts the ticks up; the faithful mode counts them down from the
// speed, as trackers do, so at speeds that are not a multiple of 3 the order differs. A pattern
// delay repeats the row's ticks.
int32_t ArpeggioPhase(const MusicSong* song, int32_t tick) {
    if (!song->behaviour.arpeggioFromSpeed || song->speed <= 0) {
        return tick % 3;
    }
    return (song->speed - tick % song->speed) % 3;
}

// The instrument's auto-vibrato falls in period first, so rises in pitch first. The classic
// engine adds it to the offset with either table, which with the linear one (a frequency offset)
// turns it round; the faithful mode subtracts it there.
int32_t AutoVibratoSign(const MusicSong* song) {
    return song->behaviour.autoVibratoLinearUpFirst && (song->flags & 1) ? -1 : 1;
}

// Tremolo (7xy, faithful mode): the volume swings around the channel's volume, up first.
void Tremolo(MusicChannel* channel, ChannelVoice* voice) {
    const int32_t position = channel->tremoloPosition;
    const int32_t value = WaveformValue((channel->waveControl >> 4) & 3, position);
    int32_t offset = (value * channel->tremoloDepth) >> 6;
    if (position < 0) {
        offset = -offset;
    }
    voice->volumeOffset = std::clamp(voice->volume + offset, 0, 64) - voice->volume;
    voice->flags |= UPDATE_VOLUME;
    int32_t next = channel->tremoloPosition + channel->tremoloSpeed;
    if (next > 31) {
        next -= 64;
    }
    channel->tremoloPosition = static_cast<int8_t>(next);
}

void TremorStep(MusicChannel* channel, ChannelVoice* voice) {
    if (channel->tremorCount >= channel->tremorOn) {
        voice->volumeOffset = -voice->volume;
    }
    channel->tremorCount += 1;
    if (channel->tremorCount >= channel->tremorOn + channel->tremorOff) {
        channel->tremorCount = 0;
    }
    voice->flags |= UPDATE_VOLUME;
}

// Volume-column byte, first tick. Acts on the channel's own voice only.
void VolumeColumnFirst(MusicChannel* channel, uint8_t v) {
    ChannelVoice* voice = OwnVoice(channel);
    if (!voice) {
        return;
    }
    const int32_t y = v & 15;
    if (v >= 0x10 && v <= 0x50) {
        voice->volume = v - 16;
        voice->flags |= UPDATE_VOLUME;
        return;
    }
    switch (v >> 4) {
    case 0x6:
    case 0x8:
        SlideVolume(voice, -y);
        break;
    case 0x7:
    case 0x9:
        SlideVolume(voice, y);
        break;
    case 0xA:
        channel->vibratoSpeed = static_cast<uint8_t>(y);
        break;
    case 0xB:
        channel->vibratoDepth = static_cast<uint8_t>(y);
        break;
    case 0xC:
        voice->panning = 16 * y;
        voice->flags |= UPDATE_PANNING;
        break;
    case 0xD:
        SlidePanning(voice, -y);
        break;
    case 0xE:
        SlidePanning(voice, y);
        break;
    case 0xF:
        if (y != 0) {
            channel->portaSpeed = static_cast<uint8_t>(16 * y);
        }
        channel->portaTarget = channel->notePeriod;
        voice->flags &= static_cast<uint8_t>(~START_SAMPLE);
        break;
    default:
        break;
    }
}

// Volume-column byte, later ticks.
void VolumeColumnLater(const MusicSong* song, MusicChannel* channel, uint8_t v) {
    ChannelVoice* voice = OwnVoice(channel);
    if (!voice) {
        return;
    }
    const int32_t y = v & 15;
    switch (v >> 4) {
    case 0x6:
        SlideVolume(voice, -y);
        break;
    case 0x7:
        SlideVolume(voice, y);
        break;
    case 0xB:
        channel->vibratoDepth = static_cast<uint8_t>(y);
        Vibrato(song, channel);
        AdvanceVibrato(channel);
        break;
    case 0xD:
        SlidePanning(voice, -y);
        break;
    case 0xE:
        SlidePanning(voice, y);
        break;
    case 0xF:
        TonePortamento(channel);
        break;
    default:
        break;
    }
}

// An envelope's type as the engine reads it. The loader switches off envelopes of fewer than
// two points; the faithful mode keeps a one-point envelope on, as a constant level.
uint8_t EnvelopeType(const MusicSong* song, uint8_t type, uint8_t storedType, uint8_t count) {
    if (song->behaviour.onePointEnvelopes && count == 1) {
        return storedType & 1;
    }
    return type;
}
uint8_t VolumeType(const MusicSong* song, const MusicInstrument* ins) {
    return EnvelopeType(song, ins->volumeType, ins->storedVolumeType, ins->volumePointCount);
}
uint8_t PanningType(const MusicSong* song, const MusicInstrument* ins) {
    return EnvelopeType(song, ins->panningType, ins->storedPanningType, ins->panningPointCount);
}

void StepEnvelopes(const MusicSong* song, ChannelVoice* voice, const MusicInstrument* ins) {
    const uint8_t type = VolumeType(song, ins);
    if ((type & 1) && !voice->volumeEnvelope.done) {
        StepEnvelope(voice, &voice->volumeEnvelope, ins->volumePoints, ins->volumePointCount, type,
                     ins->volumeSustain, ins->volumeLoopStart, ins->volumeLoopEnd, UPDATE_VOLUME);
    }
}

void StepPanningEnvelope(const MusicSong* song, ChannelVoice* voice, const MusicInstrument* ins) {
    const uint8_t type = PanningType(song, ins);
    if ((type & 1) && !voice->panningEnvelope.done) {
        StepEnvelope(voice, &voice->panningEnvelope, ins->panningPoints, ins->panningPointCount,
                     type, ins->panningSustain, ins->panningLoopStart, ins->panningLoopEnd,
                     UPDATE_PANNING);
    }
}

// Key-off in the middle of a row (Kxx at tick xx, faithful mode): as a key-off on the row's
// first tick, without an envelope the note falls silent.
void ReleaseVoice(const MusicSong* song, ChannelVoice* voice, const MusicInstrument* ins) {
    voice->released = 1;
    if (!(VolumeType(song, ins) & 1)) {
        voice->volumeEnvelope.output = 0;
        voice->volumeEnvelope.fine = 0;
    }
    voice->flags |= UPDATE_VOLUME;
}

struct Remembered {
    int32_t volume, period, panning;
};

// Exy, first tick.
void ExtendedFirst(MusicSong* song, MusicChannel* channel, ChannelVoice* voice, MusicSample* sample,
                   uint8_t parameter, const Remembered& before) {
    const int32_t y = parameter & 15;
    switch (parameter >> 4) {
    case 0x1:
        voice->period -= 4 * y;
        break;
    case 0x2:
        voice->period += 4 * y;
        break;
    case 0x4:
        channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0xF0) | y);
        break;
    case 0x7:
        if (song->behaviour.tremoloWaveform) {
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0x0F) | (y << 4));
        }
        break;
    case 0x5:
        // Written into the shared sample, so it stays for every later note of that sample (the
        // shared empty sample is left alone). MOD's channel finetune keeps it in the channel.
        if (sample != &g_musicEmptySample &&
            !(song->behaviour.channelFinetune && MusicModSong(song))) {
            sample->finetune = static_cast<int8_t>(y);
        }
        break;
    case 0x6:
        if (y == 0) {
            channel->loopRow = song->row;
        } else {
            channel->loopCount = channel->loopCount == 0 ? y : channel->loopCount - 1;
            if (channel->loopCount != 0) {
                song->row = channel->loopRow - 1;
                song->patternLoopJumped = true;
            }
        }
        break;
    case 0x8:
        voice->panning = 16 * y;
        voice->flags |= UPDATE_PANNING;
        break;
    case 0xA:
        if (y != 0)
            channel->fineVolumeMemory = static_cast<uint8_t>(y);
        SlideVolume(voice, channel->fineVolumeMemory);
        break;
    case 0xB:
        if (y != 0)
            channel->fineVolumeMemory = static_cast<uint8_t>(y);
        SlideVolume(voice, -channel->fineVolumeMemory);
        break;
    case 0xD:
        voice->flags &= static_cast<uint8_t>(
            ~(START_SAMPLE | UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING));
        voice->volume = before.volume;
        voice->period = before.period;
        voice->panning = before.panning;
        break;
    case 0xE:
        song->patternDelayTicks = y * song->speed;
        break;
    default:
        break;
    }
}

// The effect column, first tick (ProcessRow step 13).
void EffectFirst(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                 const Resolved& resolved, const MusicCell& cell, const Remembered& before) {
    const uint8_t xy = cell.parameter;
    const uint8_t x = xy >> 4;
    const uint8_t y = xy & 15;
    switch (cell.effect) {
    case kPortaUp:
        if (xy)
            channel->portaUpMemory = xy;
        break;
    case kPortaDown:
        if (xy)
            channel->portaDownMemory = xy;
        break;
    case kTonePorta:
        if (xy)
            channel->portaSpeed = xy;
        channel->portaTarget = channel->notePeriod;
        voice->flags &= static_cast<uint8_t>(~(START_SAMPLE | UPDATE_FREQUENCY));
        break;
    case kVibrato:
        if (x)
            channel->vibratoSpeed = x;
        if (y)
            channel->vibratoDepth = y;
        Vibrato(song, channel);
        break;
    case kTonePortaVolumeSlide:
        channel->portaTarget = channel->notePeriod;
        if (xy)
            channel->volumeSlideMemory = xy;
        voice->flags &= static_cast<uint8_t>(~(START_SAMPLE | UPDATE_FREQUENCY));
        break;
    case kVibratoVolumeSlide:
        if (xy)
            channel->volumeSlideMemory = xy;
        Vibrato(song, channel);
        break;
    case kPanning:
        voice->panning = xy;
        voice->flags |= UPDATE_PANNING;
        break;
    case kTremolo:
        if (song->behaviour.tremolo) {
            if (x)
                channel->tremoloSpeed = x;
            if (y)
                channel->tremoloDepth = y;
        }
        break;
    case kSampleOffset: {
        if (xy)
            channel->offsetMemory = xy;
        const uint32_t offset = static_cast<uint32_t>(channel->offsetMemory) * 256;
        if (voice->mixerVoice && voice != Scratch(song)) {
            const MusicSample* s = resolved.sample;
            if (static_cast<uint64_t>(offset) <
                static_cast<uint64_t>(s->loopStart) + s->loopLength) {
                voice->mixerVoice->startOffset = offset;
            } else {
                voice->flags &= static_cast<uint8_t>(~START_SAMPLE);
                voice->flags |= STOP_SAMPLE;
            }
        }
        break;
    }
    case kVolumeSlide:
        if (xy)
            channel->volumeSlideMemory = xy;
        break;
    case kPositionJump:
        song->nextRow = 0;
        song->nextOrder = xy >= song->songLength ? 0 : xy;
        song->rowJumpFlag = true;
        break;
    case kSetVolume:
        voice->volume = std::min<int32_t>(xy, 64);
        voice->flags |= UPDATE_VOLUME;
        break;
    case kPatternBreak:
        song->nextRow = 10 * x + y;
        if (song->nextRow > 63) {
            song->nextRow = 0;
        }
        if (!song->rowJumpFlag) {
            song->nextOrder = song->orderPosition + 1;
        }
        if (song->nextOrder >= song->songLength) {
            song->nextOrder = 0;
        }
        break;
    case kExtended:
        ExtendedFirst(song, channel, voice, resolved.sample, xy, before);
        break;
    case kSpeed:
        if (xy < 32 || (song->behaviour.vblankTiming && MusicModSong(song))) {
            song->speed = xy;
        } else {
            SetSongBpm(song, xy);
        }
        break;
    case kGlobalVolume:
        song->globalVolume = std::min<int32_t>(xy, 64);
        voice->flags |= UPDATE_VOLUME;
        break;
    case kGlobalVolumeSlide:
        if (xy)
            song->globalSlideMemory = xy;
        break;
    case kEnvelopePosition:
        if (VolumeType(song, resolved.instrument) & 1) {
            SetEnvelopePosition(voice, resolved.instrument, xy);
        }
        break;
    case kPanningSlide:
        if (xy) {
            channel->panningSlideMemory = xy;
            voice->flags |= UPDATE_PANNING;
        }
        break;
    case kMultiRetrigger:
        if (xy) {
            channel->retrigType = x;
            channel->retrigInterval = y;
        }
        break;
    case kTremor:
        if (xy) {
            channel->tremorOn = static_cast<uint8_t>(x + 1);
            channel->tremorOff = static_cast<uint8_t>(y + 1);
        }
        TremorStep(channel, voice);
        break;
    case kExtraFine:
        if (x == 1) {
            if (y)
                channel->extraFineUpMemory = y;
            voice->period -= channel->extraFineUpMemory;
        } else if (x == 2) {
            if (y)
                channel->extraFineDownMemory = y;
            voice->period += channel->extraFineDownMemory;
        }
        break;
    default: // 0xy arpeggio, Kxx (step 9) and unknown numbers: nothing
        break;
    }
}

int32_t RetriggerVolume(int32_t type, int32_t v) {
    switch (type) {
    case 1:
        return v - 1;
    case 2:
        return v - 2;
    case 3:
        return v - 4;
    case 4:
        return v - 8;
    case 5:
        return v - 16;
    case 6:
        return 2 * v / 3;
    case 7:
        return v >> 1;
    case 9:
        return v + 1;
    case 10:
        return v + 2;
    case 11:
        return v + 4;
    case 12:
        return v + 8;
    case 13:
        return v + 16;
    case 14:
        return 3 * v / 2;
    case 15:
        return 2 * v;
    default:
        return v; // 0 and 8: none
    }
}

// Exy, later ticks.
void ExtendedLater(MusicSong* song, MusicChannel* channel, ChannelVoice* voice, int32_t c,
                   const Resolved& resolved, const MusicCell& cell) {
    const int32_t y = cell.parameter & 15;
    const int32_t tick = song->tick;
    switch (cell.parameter >> 4) {
    case 0x9:
        if (y != 0 && tick % y == 0) {
            voice->flags |= START_SAMPLE | UPDATE_FREQUENCY | UPDATE_VOLUME;
        }
        break;
    case 0xC:
        if (tick == y) {
            voice->volume = 0;
            voice->flags |= UPDATE_VOLUME;
        }
        break;
    case 0xD:
        if (tick == y) {
            if (!OwnVoice(channel)) {
                if (ChannelVoice* own = AllocChannelVoice(song, channel, c)) {
                    voice = own;
                }
            }
            ResetVoiceForInstrument(voice, channel, resolved.sample);
            voice->period = channel->notePeriod;
            voice->flags |= UPDATE_FREQUENCY;
            if (cell.volume != 0) {
                VolumeColumnFirst(channel, cell.volume);
            }
            voice->flags |= START_SAMPLE;
        } else {
            voice->flags &= static_cast<uint8_t>(
                ~(START_SAMPLE | UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING));
        }
        break;
    default:
        break;
    }
}

// The effect column, later ticks (ProcessTick step 5).
void EffectLater(MusicSong* song, MusicChannel* channel, ChannelVoice* voice, int32_t c,
                 const Resolved& resolved, const MusicCell& cell) {
    const uint8_t xy = cell.parameter;
    const int32_t tick = song->tick;
    switch (cell.effect) {
    case kArpeggio: {
        if (xy == 0) {
            break;
        }
        int32_t n = -1;
        switch (ArpeggioPhase(song, tick)) {
        case 1:
            n = xy >> 4;
            break;
        case 2:
            n = xy & 15;
            break;
        default:
            break;
        }
        if (n >= 0) {
            if (song->flags & 1) {
                voice->periodOffset = 64 * n;
            } else {
                const int32_t finetune = MusicModFinetune(song, channel, resolved.sample);
                voice->periodOffset = AmigaPeriod(channel->realNote + n, finetune) -
                                      AmigaPeriod(channel->realNote, finetune);
            }
        }
        voice->flags |= UPDATE_FREQUENCY;
        break;
    }
    case kPortaUp:
        voice->periodOffset = 0;
        voice->period = std::max(voice->period - 4 * channel->portaUpMemory, 56);
        voice->flags |= UPDATE_FREQUENCY;
        break;
    case kPortaDown:
        voice->periodOffset = 0;
        voice->period += 4 * channel->portaDownMemory;
        voice->flags |= UPDATE_FREQUENCY;
        break;
    case kTonePorta:
        voice->periodOffset = 0;
        TonePortamento(channel);
        break;
    case kVibrato:
        Vibrato(song, channel);
        AdvanceVibrato(channel);
        break;
    case kTonePortaVolumeSlide:
        voice->periodOffset = 0;
        TonePortamento(channel);
        SlideVolume(voice, SlideDelta(channel->volumeSlideMemory));
        break;
    case kVibratoVolumeSlide:
        Vibrato(song, channel);
        AdvanceVibrato(channel);
        SlideVolume(voice, SlideDelta(channel->volumeSlideMemory));
        break;
    case kVolumeSlide:
        SlideVolume(voice, SlideDelta(channel->volumeSlideMemory));
        break;
    case kGlobalVolumeSlide: {
        const uint8_t m = song->globalSlideMemory;
        if (m >> 4) {
            song->globalVolume = std::min(song->globalVolume + (m >> 4), 64);
        } else {
            song->globalVolume = std::max(song->globalVolume - (m & 15), 0);
        }
        break;
    }
    case kPanningSlide: {
        SlidePanning(voice, SlideDelta(channel->panningSlideMemory));
        break;
    }
    case kMultiRetrigger:
        if (channel->retrigInterval != 0 && tick % channel->retrigInterval == 0) {
            if (channel->retrigType != 0) {
                voice->volume = Clamp(RetriggerVolume(channel->retrigType, voice->volume), 0, 64);
                voice->flags |= UPDATE_VOLUME;
            }
            voice->flags |= START_SAMPLE;
        }
        break;
    case kTremor:
        TremorStep(channel, voice);
        break;
    case kTremolo:
        if (song->behaviour.tremolo) {
            Tremolo(channel, voice);
        }
        break;
    case kKeyOff:
        if (song->behaviour.keyOffAtTick && tick == xy) {
            ReleaseVoice(song, voice, resolved.instrument);
        }
        break;
    case kExtended:
        ExtendedLater(song, channel, voice, c, resolved, cell);
        break;
    default:
        break;
    }
}

void Fadeout(ChannelVoice* voice, const MusicInstrument* ins) {
    voice->fadeoutVolume = std::max(voice->fadeoutVolume - ins->fadeout, 0);
    voice->flags |= UPDATE_VOLUME;
}

// Notes 98..254 (not in valid XM data) play as no note.
uint8_t CellNote(const MusicCell& cell) {
    return cell.note > 96 && cell.note != 255 ? 0 : cell.note;
}

} // namespace

int32_t VibratoSineValue(int32_t position) {
    static constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                          224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                          212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
    return kSine[position & 31];
}

int32_t WaveformValue(int32_t waveform, int32_t position) {
    switch (waveform) {
    case 0:
        return VibratoSineValue(position);
    case 1:
        return position >= 0 ? (8 * position) & 255 : 255 - ((8 * position) & 255);
    default:
        return 255;
    }
}

void SetSongBpm(MusicSong* song, int32_t bpm) {
    song->bpm = bpm;
    const int32_t mixRate = song->player ? song->player->geometry.mixRate : 0;
    const int32_t rate = mixRate > 0 ? mixRate : 44100;
    // A header BPM of 0 or less would divide by zero: it plays as BPM 1. A tick is at least one
    // frame, so the block filler always moves on.
    const int64_t b = bpm > 0 ? bpm : 1;
    song->samplesPerTick = static_cast<int32_t>(std::max<int64_t>(5 * int64_t{rate} / (2 * b), 1));
}

void ProcessRow(MusicSong* song) {
    song->nextOrder = song->nextRow = -1;
    song->rowJumpFlag = false;
    song->playedRow = song->row;
    if (song->channelCount <= 0 || !song->channels) {
        return;
    }
    // Mended: rows without stored cells play as empty cells (see the file's head).
    const MusicCell* cells = RowCells(song, song->orderPosition, song->row);
    const bool linear = (song->flags & 1) != 0;
    for (int32_t c = 0; c < song->channelCount; ++c) {
        MusicChannel* channel = &song->channels[c];
        const MusicCell& cell = MusicFormatRowCell(song, channel, cells ? cells[c] : kEmptyCell);
        const uint8_t note = CellNote(cell);
        // 1.
        ChannelVoice* voice = OwnVoice(channel);
        if (!voice)
            voice = Scratch(song);
        const bool porta = cell.effect == kTonePorta || cell.effect == kTonePortaVolumeSlide;
        const bool newNoteActions = song->behaviour.newNoteActions && ItInstrumentMode(song);
        const uint8_t previousInstrument = channel->instrument, previousNote = channel->note;
        const bool playedBefore = channel->notePeriod != 0; // a song's channels start at 0
        // 2.
        if (cell.instrument != 0 && !porta) {
            channel->instrument = static_cast<uint8_t>(cell.instrument - 1);
        }
        if (note != 0 && note != 255 && !porta) {
            channel->note = static_cast<uint8_t>(note - 1);
        }
        // 3.
        if (channel->instrument < song->instrumentCount && !OwnVoice(channel)) {
            if (ChannelVoice* own = AllocChannelVoice(song, channel, c)) {
                voice = own;
            }
        }
        const Resolved resolved = Resolve(song, channel);
        const MusicInstrument* ins = resolved.instrument;
        MusicSample* sample = resolved.sample;
        const int32_t finetune = MusicModRowFinetune(song, channel, cell, sample);
        // 4.
        const Remembered before{voice->volume, voice->period, voice->panning};
        // The faithful mode holds a tremolo's swing through the first tick of a row that goes on
        // with it, as other players do.
        if (!(song->behaviour.tremoloHoldsFirstTick && cell.effect == kTremolo && note == 0)) {
            voice->volumeOffset = 0;
        }
        voice->flags = 0;
        // 5.
        if (note != 0 && note != 255) {
            if (!OwnVoice(channel)) {
                if (ChannelVoice* own = AllocChannelVoice(song, channel, c)) {
                    voice = own;
                    voice->volumeOffset = 0;
                    voice->flags = 0;
                }
            }
            const int32_t played =
                song->behaviour.instrumentKeyboard ? ItKeyboardNote(song, channel, note) : note;
            const uint8_t realNote = static_cast<uint8_t>(sample->relativeNote + played - 1);
            channel->realNote = realNote;
            channel->notePeriod = NotePeriod(linear, realNote, finetune);
            if (!porta) {
                voice->period = channel->notePeriod;
                if (newNoteActions) {
                    ItNewNote(song, c, previousInstrument, previousNote, channel->instrument,
                              channel->note);
                }
            }
            voice->flags = START_SAMPLE;
        }
        // 6.
        voice->periodOffset = 0;
        voice->flags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
        // 7.
        if (cell.instrument != 0) {
            const EnvelopeState volumeBefore = voice->volumeEnvelope;
            const EnvelopeState panningBefore = voice->panningEnvelope;
            const int32_t pitchBefore = voice->pitchEnvelopeTick;
            ResetVoiceForInstrument(voice, channel, sample);
            if (song->behaviour.envelopeCarry && playedBefore && note != 0 && note != 255) {
                ItCarryEnvelopes(song, voice, previousInstrument, channel->instrument, volumeBefore,
                                 panningBefore, pitchBefore);
            }
            if (song->behaviour.channelPans) {
                voice->panning = ItNotePanning(song, channel, voice->panning);
            }
        } else if (song->behaviour.noteRestartsEnvelopes && note >= 1 && note <= 96 && !porta) {
            ItRestartEnvelopes(song, voice, channel->instrument);
        }
        // 8.
        if (cell.volume != 0) {
            VolumeColumnFirst(channel, cell.volume);
        }
        // 9. The faithful mode keys Kxx off at tick xx.
        if (note == 255 ||
            (cell.effect == kKeyOff && (!song->behaviour.keyOffAtTick || cell.parameter == 0))) {
            voice->released = 1;
        }
        if (song->behaviour.noteCutAndFade) {
            ItNoteCutOrFade(song, voice, cell.note);
        }
        // 10., 11.
        StepEnvelopes(song, voice, ins);
        if (song->behaviour.envelopeEndFades && (VolumeType(song, ins) & 1) &&
            voice->volumeEnvelope.done && ItSong(song)) {
            voice->fading = 1;
        }
        if (!(VolumeType(song, ins) & 1) && voice->released &&
            !(song->behaviour.noteOffFades && ItSong(song))) {
            voice->volumeEnvelope.output = 0;
            voice->volumeEnvelope.fine = 0;
        }
        StepPanningEnvelope(song, voice, ins);
        // 12.
        if (voice->released || voice->fading) {
            Fadeout(voice, ins);
        }
        // 13.
        EffectFirst(song, channel, voice, resolved, cell, before);
        MusicFormatCell(song, channel, voice, cell, true);
        MusicModCell(song, channel, voice, sample, cell, true);
        if (newNoteActions && cell.effect == kItSpecial) {
            ItNoteActionCommand(song, c, cell.parameter);
        }
        // 14.
        if (song->behaviour.pitchEnvelopes) {
            ItPitchEnvelope(song, channel, voice);
        }
        AutoVibrato(voice, ins, AutoVibratoSign(song));
        ApplyVoiceChanges(channel, sample, song);
    }
}

void ProcessTick(MusicSong* song) {
    if (song->channelCount <= 0 || !song->channels) {
        return;
    }
    // Mended: the cells of the row that ProcessRow played, not song.row.
    const MusicCell* cells = RowCells(song, song->orderPosition, song->playedRow);
    for (int32_t c = 0; c < song->channelCount; ++c) {
        MusicChannel* channel = &song->channels[c];
        const MusicCell& cell = MusicFormatTickCell(channel, cells ? cells[c] : kEmptyCell);
        ChannelVoice* voice = OwnVoice(channel);
        if (!voice)
            voice = Scratch(song);
        const Resolved resolved = Resolve(song, channel);
        const MusicInstrument* ins = resolved.instrument;
        voice->volumeOffset = 0;
        voice->periodOffset = 0;
        voice->flags = 0;
        StepEnvelopes(song, voice, ins);
        if (song->behaviour.envelopeEndFades && (VolumeType(song, ins) & 1) &&
            voice->volumeEnvelope.done && ItSong(song)) {
            voice->fading = 1;
        }
        StepPanningEnvelope(song, voice, ins);
        if (voice->released || voice->fading) {
            Fadeout(voice, ins);
        }
        if (cell.volume != 0) {
            VolumeColumnLater(song, channel, cell.volume);
        }
        EffectLater(song, channel, voice, c, resolved, cell);
        // EDy may have given the channel its voice on this tick.
        if (voice == Scratch(song) && OwnVoice(channel)) {
            voice = OwnVoice(channel);
        }
        MusicFormatCell(song, channel, voice, cell, false);
        MusicModCell(song, channel, voice, resolved.sample, cell, false);
        if (song->behaviour.pitchEnvelopes) {
            ItPitchEnvelope(song, channel, voice);
        }
        AutoVibrato(voice, ins, AutoVibratoSign(song));
        ApplyVoiceChanges(channel, resolved.sample, song);
    }
}

void SongTick(MusicSong* song) {
    if (song->tick == 0) {
        const bool loopReturn = song->patternLoopReturn;
        song->patternLoopReturn = false;
        if (song->nextOrder >= 0) {
            song->orderPosition = song->nextOrder;
        }
        if (song->nextRow >= 0) {
            song->row = song->nextRow;
        }
        // Mended: a break or loop to a row the pattern does not have plays its row 0.
        const int32_t rows = PatternRows(song, song->orderPosition);
        if (song->row < 0 || (song->row >= rows && rows > 0)) {
            song->row = 0;
        }
        song->publishedOrder.store(song->orderPosition, std::memory_order_relaxed);
        song->publishedRow.store(song->row, std::memory_order_relaxed);
        const MusicRowEvent event{song, song->orderPosition, song->row, song->framesMixed,
                                  loopReturn};
        MusicRowBegins(song, event);
        song->patternLoopJumped = false;
        ProcessRow(song);
        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            if (song->nextRow >= PatternRows(song, song->orderPosition)) {
                song->nextOrder = song->orderPosition + 1;
                if (song->nextOrder >= song->songLength) {
                    song->nextOrder = song->restartPosition;
                }
                song->nextRow = 0;
            }
            song->patternLoopReturn = song->patternLoopJumped;
        }
    } else {
        ProcessTick(song);
    }
    if (song->behaviour.newNoteActions && ItInstrumentMode(song)) {
        ItStepBackgroundVoices(song);
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->tick = 0;
        song->patternDelayTicks = 0;
    }
}

ChannelVoice& MusicScratchVoice(MusicPlayerState& player) {
    return player.scratchVoice;
}
