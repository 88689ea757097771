// ProTracker's rules for MOD songs (see the header).
#include "intro/music/music_mod_replay.h"

#include "intro/music/loaders/module_formats.h"

#include <algorithm>

namespace {

constexpr uint8_t kPortaUp = 0x1, kPortaDown = 0x2, kTonePorta = 0x3, kVibrato = 0x4,
                  kTonePortaSlide = 0x5, kVibratoSlide = 0x6, kSampleOffset = 0x9,
                  kVolumeSlide = 0xA, kExtended = 0xE, kSpeed = 0xF;
// The highest note the Amiga period table is searched to.
constexpr int32_t kHighestNote = 120;

bool Extended(const MusicCell& cell, uint8_t x) {
    return cell.effect == kExtended && (cell.parameter >> 4) == x;
}

bool OwnVoice(const MusicSong* song, const ChannelVoice* voice) {
    return voice && voice != &MusicScratchVoice(*song->player);
}

// A row's note that starts the sample: a note without tone portamento.
bool StartsNote(const MusicCell& cell) {
    return cell.note != 0 && cell.note <= 96 && cell.effect != kTonePorta &&
           cell.effect != kTonePortaSlide;
}

// The effect a zero parameter leaves when the slides have no memory: none, or for 500 and 600
// the tone portamento or vibrato alone; `effect` itself when the cell is not one of them.
uint8_t WithoutMemory(const MusicCell& cell) {
    if (cell.effect == kExtended) {
        return cell.parameter == 0xA0 || cell.parameter == 0xB0 ? 0 : cell.effect;
    }
    if (cell.parameter != 0) {
        return cell.effect;
    }
    switch (cell.effect) {
    case kPortaUp:
    case kPortaDown:
    case kVolumeSlide:
        return 0;
    case kTonePortaSlide:
        return kTonePorta;
    case kVibratoSlide:
        return kVibrato;
    default:
        return cell.effect;
    }
}

// The period of the nearest semitone at or above the pitch of `period` (the first table period
// not longer than it), as glissando sounds it.
int32_t SemitonePeriod(int32_t period, int32_t finetune) {
    for (int32_t n = 0; n < kHighestNote; ++n) {
        const int32_t p = AmigaPeriod(n, finetune);
        if (p <= period) {
            return p;
        }
    }
    return period;
}

// Where a row's note starts in its sample. With sampleOffsetStacks the channel keeps the offset
// its notes start from: 9xx adds to it once before its note starts and once after (so the next
// note without an instrument number starts further on), and an instrument number clears it.
void SampleOffset(const MusicBehaviour& b, MusicChannel* channel, ChannelVoice* voice,
                  const MusicSample* sample, const MusicCell& cell) {
    const bool offset = cell.effect == kSampleOffset;
    if (b.sampleOffsetStacks && cell.instrument != 0) {
        channel->stackedOffset = 0;
    }
    if (!StartsNote(cell)) {
        if (offset && b.sampleOffsetPastEndLoops) {
            // The offset belongs to a note being started; none is.
            voice->flags &= static_cast<uint8_t>(~STOP_SAMPLE);
            voice->mixerVoice->startOffset = 0;
        }
        return;
    }
    uint64_t start = offset ? uint64_t(channel->offsetMemory) * 256 : 0;
    if (b.sampleOffsetStacks) {
        start += channel->stackedOffset;
        channel->stackedOffset = static_cast<uint32_t>(
            std::min<uint64_t>(start + start - channel->stackedOffset, 1u << 24));
    }
    if (start == 0 || (!b.sampleOffsetStacks && !b.sampleOffsetPastEndLoops)) {
        return;
    }
    const uint64_t end = uint64_t(sample->loopStart) + sample->loopLength;
    const bool looped =
        (sample->loopType & (MUSIC_LOOP_FORWARD | MUSIC_LOOP_PINGPONG)) && sample->loopLength > 0;
    voice->flags &= static_cast<uint8_t>(~STOP_SAMPLE);
    voice->flags |= START_SAMPLE;
    if (start < end) {
        voice->mixerVoice->startOffset = static_cast<uint32_t>(start);
    } else if (looped && b.sampleOffsetPastEndLoops) {
        voice->mixerVoice->startOffset = sample->loopStart;
    } else {
        voice->flags &= static_cast<uint8_t>(~START_SAMPLE);
        voice->flags |= STOP_SAMPLE;
    }
}

} // namespace

bool MusicModSong(const MusicSong* song) {
    return song->formatInfo && song->formatInfo->format == ModuleFormat::Mod;
}

const MusicCell& MusicModRowCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell) {
    const MusicBehaviour& b = song->behaviour;
    const bool plainNote =
        b.noteDelayZeroPlays && cell.effect == kExtended && cell.parameter == 0xD0;
    const bool keepSpeed = b.speedZeroIgnored && cell.effect == kSpeed && cell.parameter == 0;
    const uint8_t effect = b.slidesWithoutMemory ? WithoutMemory(cell) : cell.effect;
    if (!plainNote && !keepSpeed && effect == cell.effect) {
        return cell;
    }
    channel->memoryCell = cell;
    channel->memoryCell.effect = plainNote || keepSpeed ? 0 : effect;
    channel->memoryCell.parameter = plainNote || keepSpeed || effect == 0 ? 0 : cell.parameter;
    channel->memoryCellUsed = true;
    return channel->memoryCell;
}

int32_t MusicModRowFinetune(const MusicSong* song, MusicChannel* channel, const MusicCell& cell,
                            const MusicSample* sample) {
    if (!song->behaviour.channelFinetune || !MusicModSong(song)) {
        return sample->finetune;
    }
    if (cell.instrument != 0 || !channel->finetuneSet) {
        channel->finetune = sample->finetune;
        channel->finetuneSet = true;
    }
    if (Extended(cell, 0x5)) {
        // A signed nibble, -8..7, in the engine's sixteenths of a semitone's step.
        const int32_t y = cell.parameter & 15;
        channel->finetune = static_cast<int8_t>((y < 8 ? y : y - 16) * 16);
    }
    return channel->finetune;
}

int32_t MusicModFinetune(const MusicSong* song, const MusicChannel* channel,
                         const MusicSample* sample) {
    return song->behaviour.channelFinetune && channel->finetuneSet && MusicModSong(song)
               ? channel->finetune
               : sample->finetune;
}

void MusicModCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                  const MusicSample* sample, const MusicCell& cell, bool row) {
    const MusicBehaviour& b = song->behaviour;
    if (!OwnVoice(song, voice) || !MusicModSong(song)) {
        return;
    }
    const bool porta = cell.effect == kTonePorta || cell.effect == kTonePortaSlide;
    if (b.tonePortamentoTargetClears && porta) {
        if (!row) {
            if (voice->period == channel->portaTarget) {
                channel->wantedPeriod = 0;
            }
        } else {
            if (cell.note != 0 && cell.note <= 96) {
                channel->wantedPeriod = channel->notePeriod;
            }
            // No target: the slide stays where it is.
            channel->portaTarget = channel->wantedPeriod ? channel->wantedPeriod : voice->period;
        }
    }
    if (row && b.glissando && Extended(cell, 0x3)) {
        channel->glissando = (cell.parameter & 15) != 0;
    }
    if (!row && b.glissando && channel->glissando && !(song->flags & 1) &&
        (cell.effect == kTonePorta || cell.effect == kTonePortaSlide)) {
        const int32_t heard =
            SemitonePeriod(voice->period, MusicModFinetune(song, channel, sample));
        voice->periodOffset = heard - voice->period;
        voice->flags |= UPDATE_FREQUENCY;
    }
    if (row && voice->mixerVoice) {
        SampleOffset(b, channel, voice, sample, cell);
    }
    if (row && b.retriggerOnFirstTick && Extended(cell, 0x9) && (cell.parameter & 15) != 0 &&
        cell.note == 0) {
        voice->flags |= START_SAMPLE | UPDATE_FREQUENCY | UPDATE_VOLUME;
    }
}
