// The S3M and IT commands beyond XM's (see the header). Where the engine already plays the same
// thing (arpeggio for J00, tremor for I, vibrato and tone portamento for K and L) the row's cell
// is rewritten into the engine's command and only the rest is done here.
#include "intro/music/music_format_effects.h"

#include "intro/music/loaders/module_formats.h"

#include <algorithm>

namespace {

constexpr uint8_t kArpeggio = 0x0, kPortaUp = 0x1, kPortaDown = 0x2, kTonePorta = 0x3,
                  kVibrato = 0x4, kTonePortaSlide = 0x5, kVibratoSlide = 0x6, kPanning = 0x8,
                  kSampleOffset = 0x9, kVolumeSlide = 0xA, kPatternBreak = 0xD, kExtended = 0xE,
                  kTremor = 29;

// The engine's highest pitch with Amiga periods, where a slide up stops.
constexpr int32_t kHighestPeriod = 56;

ModuleFormat FormatOf(const MusicSong* song) {
    return song && song->formatInfo ? song->formatInfo->format : ModuleFormat::Unknown;
}

bool Kept(const MusicSong* song) {
    const ModuleFormat f = FormatOf(song);
    return f == ModuleFormat::S3m || f == ModuleFormat::It;
}

bool ItOf(const MusicSong* song) {
    return FormatOf(song) == ModuleFormat::It;
}

// A slide parameter's steps: `first` once on the row's first tick, `later` on every later tick.
struct SlideSteps {
    int32_t first, later;
};

// The trackers' reading of a D-style parameter: xF slides up by x once (x > 0), Fy down by y
// once (y > 0), x0 up and 0y down on every later tick. With both halves otherwise set, Scream
// Tracker 3 slides down by y and Impulse Tracker does nothing.
SlideSteps Slide(uint8_t q, bool it) {
    const int32_t x = q >> 4, y = q & 15;
    if (y == 15 && x != 0) {
        return {x, 0};
    }
    if (x == 15 && y != 0) {
        return {-y, 0};
    }
    if (y != 0) {
        return {0, (x == 0 || !it) ? -y : 0};
    }
    return {0, x};
}

bool PlainSlide(uint8_t q) {
    return (q & 0x0F) == 0 || (q & 0xF0) == 0;
}

MusicCell& Rewrite(MusicChannel* channel, const MusicCell& cell) {
    if (&cell != &channel->memoryCell) {
        channel->memoryCell = cell;
    }
    channel->memoryCellUsed = true;
    return channel->memoryCell;
}

void SlideVolume(ChannelVoice* voice, int32_t delta) {
    voice->volume = std::clamp(voice->volume + delta, 0, 64);
    voice->flags |= UPDATE_VOLUME;
}

// Vibrato at a depth of 1 / 2^shift of the waveform's size a depth step (the engine's XM
// vibrato is shift 5), without rounding to whole Amiga periods; `position` is where it swings.
void VibratoAt(const MusicSong* song, MusicChannel* channel, ChannelVoice* voice, int32_t position,
               int32_t shift) {
    const int32_t value = WaveformValue(channel->waveControl & 3, position);
    int32_t offset = (value * channel->vibratoDepth) >> shift;
    if (position >= 0) {
        offset = -offset;
    }
    if (song->behaviour.amigaVibratoDownFirst && !(song->flags & 1)) {
        offset = -offset;
    }
    voice->periodOffset = offset;
    voice->flags |= UPDATE_FREQUENCY;
}

int32_t VibratoStep(int32_t position, int32_t step) {
    int32_t next = position + step;
    while (next > 31) {
        next -= 64;
    }
    while (next < -32) {
        next += 64;
    }
    return next;
}

// IT's vibrato (H, K and, `finer` 2, U), in place of the XM one the engine swung this tick:
// half as deep as XM's and rising first, swung and moved on from the row's first tick. With
// the old-effects flag, XM's depth, direction and first tick.
void ItVibrato(const MusicSong* song, MusicChannel* channel, ChannelVoice* voice, bool row,
               int32_t finer) {
    const bool old = song->formatInfo->oldEffects;
    const bool engineMoved = !row && finer == 0; // U is all this file's
    const int32_t at = engineMoved ? VibratoStep(channel->vibratoPosition, -channel->vibratoSpeed)
                                   : channel->vibratoPosition;
    VibratoAt(song, channel, voice, at, (old ? 5 : 6) + finer);
    if (!old) {
        voice->periodOffset = -voice->periodOffset;
    }
    if (!engineMoved && (!row || !old)) {
        channel->vibratoPosition = static_cast<int8_t>(VibratoStep(at, channel->vibratoSpeed));
    }
}

// U in S3M: a quarter of the engine's vibrato.
void FineVibrato(const MusicSong* song, MusicChannel* channel, ChannelVoice* voice, bool row) {
    if (ItOf(song)) {
        ItVibrato(song, channel, voice, row, 2);
        return;
    }
    VibratoAt(song, channel, voice, channel->vibratoPosition, 7);
    if (!row) {
        channel->vibratoPosition =
            static_cast<int8_t>(VibratoStep(channel->vibratoPosition, channel->vibratoSpeed));
    }
}

// Panbrello's swing (-64..64) at a phase of 0..255: sine, ramp down, square or random.
int32_t PanbrelloValue(MusicKeptChannel& k) {
    const int32_t phase = k.panbrelloPhase;
    switch (k.panbrelloWaveform) {
    case 1:
        return 64 - phase / 2;
    case 2:
        return phase < 128 ? 64 : -64;
    case 3:
        k.randomState = k.randomState * 1103515245u + 12345u;
        return static_cast<int32_t>((k.randomState >> 16) % 129) - 64;
    default: {
        const int32_t v = VibratoSineValue(phase / 4) / 4; // 0..63
        return phase < 128 ? v : -v;
    }
    }
}

void SetPan(MusicChannel* channel, ChannelVoice* voice, int32_t pan) {
    MusicKeptChannel& k = channel->kept;
    voice->panning = std::clamp(pan, 0, 255);
    voice->flags |= UPDATE_PANNING;
    k.channelPan = static_cast<int16_t>(voice->panning);
    k.panbrelloBase = k.channelPan;
    if (channel->formatPanning >= 0) {
        channel->formatPanning = k.channelPan;
    }
}

// Oxx on a note, with SAx's bits 16..19: past the sample's end IT plays the sample from its
// start, or with the old-effects flag from its end (a looped sample from its loop, another not
// at all). Without a note it does nothing.
void ItSampleOffset(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                    const MusicCell& cell) {
    if (!voice->mixerVoice || voice == &song->player->scratchVoice ||
        channel->instrument >= song->instrumentCount || channel->note >= 96) {
        return;
    }
    const MusicInstrument& ins = song->instruments[channel->instrument];
    const int32_t s = ins.noteSamples[channel->note];
    const MusicSample* sample = s < 16 ? ins.samples[s] : nullptr;
    if (!sample) {
        return;
    }
    const uint64_t end = uint64_t{sample->loopStart} + sample->loopLength;
    const uint64_t low = uint64_t(channel->offsetMemory) * 256;
    const uint64_t offset = (uint64_t{channel->kept.highOffset} << 16) + low;
    const bool note = cell.note >= 1 && cell.note <= 96;
    const bool porta = (cell.volume >> 4) == 0xF; // the volume column's portamento
    if (!note) {
        voice->mixerVoice->startOffset = 0; // nor for a later note without one
        if (low >= end) {
            voice->flags &= static_cast<uint8_t>(~STOP_SAMPLE); // the engine stopped the note
        }
        return;
    }
    uint64_t from = offset;
    if (offset >= end) {
        const bool looped =
            sample->loopType == MUSIC_LOOP_FORWARD || sample->loopType == MUSIC_LOOP_PINGPONG;
        if (song->formatInfo->oldEffects && !looped) {
            voice->flags &= static_cast<uint8_t>(~START_SAMPLE);
            voice->flags |= STOP_SAMPLE;
            return;
        }
        from = song->formatInfo->oldEffects ? sample->loopStart : 0;
    }
    voice->mixerVoice->startOffset = static_cast<uint32_t>(from);
    voice->flags &= static_cast<uint8_t>(~STOP_SAMPLE);
    if (!porta) {
        voice->flags |= START_SAMPLE;
    }
}

void Special(MusicSong* song, MusicChannel* channel, ChannelVoice* voice, uint8_t p, bool row) {
    MusicKeptChannel& k = channel->kept;
    const uint8_t y = p & 15;
    switch (p >> 4) {
    case 0x5:
        if (row) {
            k.panbrelloWaveform = y & 3;
        }
        break;
    case 0x6: // fine pattern delay: the row lasts y ticks longer
        if (row) {
            song->patternDelayTicks += y;
        }
        break;
    case 0x9: // surround plays centred, as the channels' own surround does
        if (row && y == 1) {
            SetPan(channel, voice, 128);
        }
        break;
    case 0xA:
        if (row) {
            k.highOffset = y;
        }
        break;
    case 0xF: // MIDI macro choice: the filter's part, not played here
    default:
        break;
    }
}

// The volume-column byte the loader kept for the cell the channel plays (IT, where XM's column
// could not hold it beside the effect), or -1.
int32_t KeptVolumeByte(const MusicSong* song, const MusicChannel* channel) {
    const auto& table = song->formatInfo->keptVolumeColumn;
    const size_t pattern = song->orders[song->orderPosition & 255];
    if (pattern >= table.size() || table[pattern].empty() || song->playedRow < 0) {
        return -1;
    }
    const size_t at =
        size_t(song->playedRow) * size_t(song->channelCount) + size_t(channel - song->channels);
    return at < table[pattern].size() ? table[pattern][at] - 1 : -1;
}

// What the kept byte does beyond the XM column the engine played: pitch slides (sharing E's and
// F's memories), the exact pan and the exact portamento speed.
void KeptVolumeColumn(MusicChannel* channel, ChannelVoice* voice, int32_t v, bool row) {
    static const uint8_t kPortaSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
    if (v >= 105 && v <= 124) {
        const bool down = v <= 114;
        uint8_t& memory = down ? channel->portaDownMemory : channel->portaUpMemory;
        const int32_t amount = ((v - 105) % 10) * 4;
        if (row) {
            if (amount != 0) {
                memory = static_cast<uint8_t>(amount);
            }
            return;
        }
        voice->period = down ? voice->period + 4 * memory : std::max(voice->period - 4 * memory, 1);
        voice->flags |= UPDATE_FREQUENCY;
    } else if (v >= 128 && v <= 192 && row) {
        SetPan(channel, voice, std::min(255, (v - 128) * 4));
    } else if (v >= 193 && v <= 202 && row && kPortaSpeeds[v - 193] != 0) {
        channel->portaSpeed = kPortaSpeeds[v - 193];
    }
}

int32_t ItGlobalVolume(MusicSong* song) {
    int32_t g = song->kept.globalVolume;
    if (g / 2 != song->globalVolume) {
        g = song->globalVolume * 2; // moved by something else (a seek's walk)
    }
    return g;
}

void SetItGlobalVolume(MusicSong* song, ChannelVoice* voice, int32_t g) {
    g = std::clamp(g, 0, 128);
    song->kept.globalVolume = static_cast<int16_t>(g);
    song->globalVolume = g / 2;
    voice->flags |= UPDATE_VOLUME;
}

} // namespace

void MusicKeptSongStart(MusicSong* song) {
    const MusicFormatInfo* info = song->formatInfo;
    song->kept.globalVolume = static_cast<int16_t>(
        ItOf(song) ? std::min<int32_t>(info->globalVolume, 128) : song->globalVolume * 2);
    for (int32_t c = 0; c < song->channelCount; ++c) {
        MusicKeptChannel& k = song->channels[c].kept;
        k = MusicKeptChannel{};
        k.channelVolume = 64;
        k.channelPan = -1;
        k.randomState = 0x2545F491u + uint32_t(c);
        k.seenGlobalVolume = -1;
        if (!info) {
            continue;
        }
        const size_t i = static_cast<size_t>(c);
        if (i < info->channelVolume.size()) {
            k.channelVolume = std::min<int16_t>(info->channelVolume[i], 64);
        }
        if (i < info->channelPanning.size()) {
            const int16_t pan = info->channelPanning[i];
            k.channelPan = pan < 0 ? int16_t{128} : std::min<int16_t>(pan, 255);
        }
    }
}

int32_t MusicKeptChannelVolume(const MusicSong* song, int32_t c, int32_t stored) {
    if (!song->channels || c < 0 || c >= song->channelCount) {
        return stored;
    }
    return song->channels[c].kept.channelVolume;
}

int32_t MusicKeptChannelPan(const MusicSong* song, int32_t c, int32_t stored) {
    if (!song->channels || c < 0 || c >= song->channelCount ||
        song->channels[c].kept.channelPan < 0) {
        return stored;
    }
    return song->channels[c].kept.channelPan;
}

const MusicCell& MusicKeptRowCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell) {
    if (!Kept(song)) {
        return cell;
    }
    MusicKeptChannel& k = channel->kept;
    const bool it = ItOf(song);
    k.rowSlide = 0;
    k.fineVibrato = false;
    const uint8_t e = cell.effect, p = cell.parameter;
    // D, K and L share one memory; the engine plays the plain slides, this file the rest.
    if (e == kVolumeSlide || e == kVibratoSlide || e == kTonePortaSlide || e == FormatEffect('D') ||
        e == FormatEffect('K') || e == FormatEffect('L')) {
        const uint8_t q = p ? p : k.volumeSlide;
        k.volumeSlide = q;
        if (PlainSlide(q)) {
            channel->volumeSlideMemory = q;
            return cell;
        }
        k.rowSlide = q;
        MusicCell& out = Rewrite(channel, cell);
        out.effect = e == kVolumeSlide || e == FormatEffect('D')    ? FormatEffect('D')
                     : e == kVibratoSlide || e == FormatEffect('K') ? kVibrato
                                                                    : kTonePorta;
        out.parameter = 0;
        return out;
    }
    if (e == kExtended && ((p >> 4) == 0xA || (p >> 4) == 0xB)) {
        // DxF and DFy, loaded as fine slides: D00 repeats them.
        k.volumeSlide = (p >> 4) == 0xA ? uint8_t(((p & 15) << 4) | 15) : uint8_t(0xF0 | (p & 15));
        return cell;
    }
    if (!it && p != 0 && (e == kPortaUp || e == kPortaDown)) {
        // In every S3M, E and F share one memory (in Scream Tracker 3's own files the memory
        // all the commands share has given the cell its parameter already).
        channel->portaUpMemory = channel->portaDownMemory = p;
        return cell;
    }
    if (it && p != 0 && (e == kPortaUp || e == kPortaDown || e == kTonePorta)) {
        // IT's E and F share one memory, and G shares it too unless the song asks for
        // compatible Gxx.
        const bool compatible = song->formatInfo->compatibleGxx;
        if (e != kTonePorta || !compatible) {
            channel->portaUpMemory = channel->portaDownMemory = p;
        }
        if (e == kTonePorta || !compatible) {
            channel->portaSpeed = p;
        }
        return cell;
    }
    if (e == kArpeggio && p != 0) {
        k.arpeggio = p;
        return cell;
    }
    if (e == FormatEffect('J')) {
        MusicCell& out = Rewrite(channel, cell);
        out.effect = kArpeggio;
        out.parameter = k.arpeggio;
        return out;
    }
    if (e == FormatEffect('I')) {
        if (p != 0) {
            // Impulse Tracker counts x ticks on and y off (0 as 1); Scream Tracker 3 and IT's old
            // effects one more of each.
            const bool plusOne = !it || song->formatInfo->oldEffects;
            const int32_t on = plusOne ? (p >> 4) + 1 : std::max(p >> 4, 1);
            const int32_t off = plusOne ? (p & 15) + 1 : std::max(p & 15, 1);
            channel->tremorOn = static_cast<uint8_t>(on);
            channel->tremorOff = static_cast<uint8_t>(off);
        }
        MusicCell& out = Rewrite(channel, cell);
        out.effect = kTremor;
        out.parameter = 0;
        return out;
    }
    if (e == FormatEffect('U')) {
        if (p >> 4) {
            channel->vibratoSpeed = p >> 4;
        }
        if (p & 15) {
            channel->vibratoDepth = p & 15;
        }
        k.fineVibrato = true;
    }
    return cell;
}

void MusicKeptEffect(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                     const MusicCell& cell, bool row) {
    if (!Kept(song)) {
        return;
    }
    MusicKeptChannel& k = channel->kept;
    const bool it = ItOf(song);
    const uint8_t e = cell.effect, p = cell.parameter;
    if (k.rowSlide != 0) {
        const SlideSteps s = Slide(k.rowSlide, it);
        const bool fast =
            !it && song->behaviour.fastVolumeSlides && song->formatInfo->fastVolumeSlides;
        const int32_t delta = row ? s.first + (fast ? s.later : 0) : s.later;
        if (delta != 0) {
            SlideVolume(voice, delta);
        }
    }
    if (row && k.panbrelloActive && e != FormatEffect('Y')) {
        k.panbrelloActive = false;
        if (cell.instrument == 0 && e != kPanning) {
            voice->panning = k.panbrelloBase;
            voice->flags |= UPDATE_PANNING;
        }
    }
    if (e == FormatEffect('A')) {
        if (row && p >= 0x20) {
            song->speed = p; // A00 does nothing
        }
    } else if (e == FormatEffect('T')) {
        // IT slides the tempo by T0x down and T1x up on every tick after the first; Scream
        // Tracker 3 takes no tempo below 0x20.
        if (it) {
            if (row && p != 0) {
                k.tempoSlide = p;
            }
            const uint8_t q = k.tempoSlide;
            if (!row && (q >> 4) <= 1) {
                const int32_t step = (q >> 4) ? (q & 15) : -(q & 15);
                SetSongBpm(song, std::clamp(song->bpm + step, 32, 255));
            }
        }
    } else if (e == FormatEffect('X')) {
        if (row && !it && p == 0xA4) {
            SetPan(channel, voice, 128); // surround plays centred
        }
    } else if (e == FormatEffect('U')) {
        FineVibrato(song, channel, voice, row);
    }
    if (!it) {
        return;
    }
    if (k.seenGlobalVolume != song->globalVolume) {
        // A global volume changed on a later tick reaches every channel's level.
        k.seenGlobalVolume = static_cast<int16_t>(song->globalVolume);
        voice->flags |= UPDATE_VOLUME;
    }
    if (!row && e == kPortaUp && !(song->flags & 1) && voice->period <= kHighestPeriod) {
        // With Amiga periods a slide up past the highest pitch silences the note.
        voice->fadeoutVolume = 0;
        voice->flags |= UPDATE_VOLUME;
    }
    if (e == kVibrato || e == kVibratoSlide || (cell.volume >> 4) == 0xB) {
        // The engine swung this tick's vibrato XM's way, and moved on unless on the row.
        ItVibrato(song, channel, voice, row, 0);
    }
    if (const int32_t v = KeptVolumeByte(song, channel); v >= 0) {
        KeptVolumeColumn(channel, voice, v, row);
    }
    if (e == FormatEffect('M')) {
        if (row && p <= 64) {
            k.channelVolume = p;
            voice->flags |= UPDATE_VOLUME;
        }
    } else if (e == FormatEffect('N')) {
        if (row && p != 0) {
            k.channelSlide = p;
        }
        const SlideSteps s = Slide(k.channelSlide, true);
        const int32_t delta = row ? s.first : s.later;
        if (delta != 0) {
            k.channelVolume = static_cast<int16_t>(std::clamp(k.channelVolume + delta, 0, 64));
            voice->flags |= UPDATE_VOLUME;
        }
    } else if (e == FormatEffect('P')) {
        if (row && p != 0) {
            k.panSlide = p;
        }
        // x slides left and y right, in steps of IT's 64 pans.
        const uint8_t q = k.panSlide;
        const SlideSteps s = Slide(uint8_t((q << 4) | (q >> 4)), true);
        const int32_t delta = 4 * (row ? s.first : s.later);
        if (delta != 0) {
            SetPan(channel, voice, voice->panning + delta);
        }
    } else if (e == FormatEffect('V')) {
        if (row) {
            SetItGlobalVolume(song, voice, std::min<int32_t>(p, 128));
        }
    } else if (e == FormatEffect('W')) {
        if (row && p != 0) {
            k.globalSlide = p;
        }
        const SlideSteps s = Slide(k.globalSlide, true);
        const int32_t delta = row ? s.first : s.later;
        if (delta != 0) {
            SetItGlobalVolume(song, voice, ItGlobalVolume(song) + delta);
        }
    } else if (e == FormatEffect('Y')) {
        if (row) {
            if (p >> 4) {
                k.panbrelloSpeed = p >> 4;
            }
            if (p & 15) {
                k.panbrelloDepth = p & 15;
            }
            if (!k.panbrelloActive) {
                k.panbrelloActive = true;
                k.panbrelloBase = static_cast<int16_t>(voice->panning);
            }
        }
        const int32_t swing = (PanbrelloValue(k) * k.panbrelloDepth + 2) >> 3;
        voice->panning = std::clamp(k.panbrelloBase + swing, 0, 255);
        voice->flags |= UPDATE_PANNING;
        k.panbrelloPhase = static_cast<uint8_t>(k.panbrelloPhase + k.panbrelloSpeed);
    } else if (e == FormatEffect('S')) {
        Special(song, channel, voice, p, row);
    } else if (e == FormatEffect('C') || e == kPatternBreak) {
        // IT's row is binary: C64 and beyond reach rows past 63 (past the pattern's end they
        // play row 0).
        const int32_t target = e == kPatternBreak ? 10 * (p >> 4) + (p & 15) : p;
        if (row && (e != kPatternBreak || target > 63)) {
            song->nextRow = target;
            if (!song->rowJumpFlag) {
                song->nextOrder = song->orderPosition + 1;
            }
            if (song->nextOrder >= song->songLength) {
                song->nextOrder = 0;
            }
        }
    } else if (e == kSampleOffset) {
        if (row) {
            ItSampleOffset(song, channel, voice, cell);
        }
    } else if (e == kPanning) {
        if (row) {
            SetPan(channel, voice, voice->panning);
        }
    }
    // Z (MIDI macros) drives the filter, which is not played here.
}
