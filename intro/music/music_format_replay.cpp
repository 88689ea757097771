// The MOD and S3M hooks of the engine (see the header).
#include "intro/music/music_format_replay.h"

#include "intro/music/music_format_effects.h"

#include "intro/music/loaders/format_common.h"
#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_mod_replay.h"
#include "intro/music/music_it_filter.h"

#include <algorithm>

namespace {

// Fits format-specific replay rules around the engine's own handling of a cell. At song start each
// channel gets its format's pan, or -1 for none. On each row MusicFormatRowCell may swap the
// pattern's cell for a copy in the channel's memoryCell with remembered parameters filled in, and
// MusicFormatTickCell hands later ticks the same choice through memoryCellUsed, so the row call
// has to come first. MusicFormatCell then adjusts the voice's volume, period and pan after the
// engine's effect and sets update flags for what it changed.
constexpr uint8_t kArpeggio = 0x0, kPortaUp = 0x1, kPortaDown = 0x2, kTonePorta = 0x3,
                  kTonePortaSlide = 0x5, kVibratoSlide = 0x6, kTremolo = 0x7, kPanning = 0x8,
                  kVolumeSlide = 0xA, kExtended = 0xE, kRetrig = 0x1B, kExtraFine = 0x21;
// ProTracker's periods 113..856, in the engine's units (four to an Amiga period).
constexpr int32_t kAmigaHighest = 113 * 4, kAmigaLowest = 856 * 4;

ModuleFormat FormatOf(const MusicSong* song) {
    return song && song->formatInfo ? song->formatInfo->format : ModuleFormat::Unknown;
}

bool SlidesPeriod(const MusicCell& cell) {
    if (cell.effect == kPortaUp || cell.effect == kPortaDown || cell.effect == kTonePorta) {
        return true;
    }
    const uint8_t x = cell.parameter >> 4;
    // The high half picks the subcommand: 0x13 and 0x23 are fine slides up and down by 3 and
    // count, 0xA3 is a volume slide and does not.
    return cell.effect == kExtended && (x == 1 || x == 2);
}

bool AmigaLimited(const MusicSong* song) {
    const ModuleFormat format = FormatOf(song);
    return format == ModuleFormat::Mod ||
           (format == ModuleFormat::S3m && song->formatInfo->amigaLimits);
}

struct StoredCommand {
    char letter; // 0 when the command is not one of those that share the memory
    // In S3M's own form, not the engine's, so that another letter can reread it from the shared
    // memory.
    uint8_t parameter;
};

// The S3M command a cell's effect was loaded from, for the commands that share Scream Tracker
// 3's one parameter memory: D, E, F, I, J, K, L, Q and R.
StoredCommand SharingCommand(const MusicCell& cell) {
    const uint8_t p = cell.parameter, x = p >> 4, y = p & 15;
    switch (cell.effect) {
    case kVolumeSlide:
        return {'D', p};
    case kExtended:
        switch (x) {
        case 0xA:
            // Undoes the loader's split of D: the engine's 0xA3 goes back to 0x3F (up by 3 once)
            // and 0xB3 to 0xF3 (down by 3 once).
            return {'D', uint8_t((y << 4) | 0xF)};
        case 0xB:
            return {'D', uint8_t(0xF0 | y)};
        case 0x1:
            return {'F', uint8_t(0xF0 | y)};
        case 0x2:
            return {'E', uint8_t(0xF0 | y)};
        default:
            return {0, 0};
        }
    case kExtraFine:
        // Extra-fine slides carry 0xE in the high half, where the fine ones above carry 0xF: 0x12
        // gives F with 0xE2.
        return {x == 1 ? 'F' : 'E', uint8_t(0xE0 | y)};
    case kPortaDown:
        return {'E', p};
    case kPortaUp:
        return {'F', p};
    case kArpeggio:
        return {'J', p};
    case kVibratoSlide:
        return {'K', p};
    case kTonePortaSlide:
        return {'L', p};
    case kRetrig:
        return {'Q', p};
    case kTremolo:
        return {'R', p};
    default:
        break;
    }
    if (cell.effect == FormatEffect('D') || cell.effect == FormatEffect('I') ||
        cell.effect == FormatEffect('J')) {
        // Turns the effect number back into its letter: MUSIC_EFFECT_FORMAT_BASE + 4 gives 'D'.
        return {char('A' + cell.effect - MUSIC_EFFECT_FORMAT_BASE - 1), p};
    }
    return {0, 0};
}

} // namespace

namespace {

const MusicCell& SharedMemoryCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell) {
    // Only Scream Tracker 3 itself (version words 0x1xxx) shares the memory; the S3Ms other
    // trackers save (Impulse Tracker's 0x3xxx, ...) keep one memory per command.
    if (!song->behaviour.sharedEffectMemory || FormatOf(song) != ModuleFormat::S3m ||
        (song->formatInfo->createdWith >> 12) != 1) {
        return cell;
    }
    const StoredCommand command = SharingCommand(cell);
    if (command.letter == 0) {
        return cell;
    }
    if (command.parameter != 0) {
        channel->sharedMemory = command.parameter;
        return cell;
    }
    // Nothing has been remembered on this channel yet, so the zero parameter stays.
    if (channel->sharedMemory == 0) {
        return cell;
    }
    // Letters count from A as 1, so 'D' passes 4. The conversion has to run again because the
    // remembered value may come from another command and select another engine effect: 0xF3 left
    // by a fine volume slide makes a following E00 a fine slide down by 3.
    const formats::ConvertedEffect e = formats::ConvertCommand(
        uint8_t(command.letter - 'A' + 1), channel->sharedMemory, formats::CommandDialect::S3m);
    // The whole cell is copied first to keep its note, instrument and volume column; only the
    // effect and parameter are replaced.
    channel->memoryCell = cell;
    channel->memoryCell.effect = e.effect;
    channel->memoryCell.parameter = e.parameter;
    channel->memoryCellUsed = true;
    return channel->memoryCell;
}

} // namespace

const MusicCell& MusicFormatRowCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell) {
    // The helpers below only ever set this flag. Without the reset, a row that needs no rewrite
    // would play the previous row's memoryCell on its later ticks.
    channel->memoryCellUsed = false;
    if (FormatOf(song) == ModuleFormat::Mod) {
        return MusicModRowCell(song, channel, cell);
    }
    // The shared memory goes first, so the kept commands see the filled-in parameter. Their own
    // rewrite may then work on memoryCell in place.
    return MusicKeptRowCell(song, channel, SharedMemoryCell(song, channel, cell));
}

const MusicCell& MusicFormatTickCell(const MusicChannel* channel, const MusicCell& cell) {
    return channel->memoryCellUsed ? channel->memoryCell : cell;
}

void MusicFormatSongStart(MusicSong* song) {
    const ModuleFormat format = FormatOf(song);
    // FormatOf gives Unknown when formatInfo is null, so a true value here also guards the
    // formatInfo reads in the loop.
    const bool own = song->behaviour.formatChannelPanning &&
                     (format == ModuleFormat::Mod || format == ModuleFormat::S3m);
    for (int32_t c = 0; c < song->channelCount; ++c) {
        // -1 leaves the channel without a format pan, and MusicFormatCell then does not touch the
        // voice's panning on its account.
        int16_t pan = -1;
        if (own && size_t(c) < song->formatInfo->channelPanning.size()) {
            const int16_t stored = song->formatInfo->channelPanning[size_t(c)];
            // Surround plays in the middle; 256 is the hard right the mixer calls 255.
            pan = stored < 0 ? int16_t{128} : std::min<int16_t>(stored, 255);
            if (!song->formatInfo->stereo) {
                pan = 128; // an S3M saved as mono
            }
        }
        song->channels[c].formatPanning = pan;
    }
    MusicKeptSongStart(song);
    ItFilterSongStart(song);
}

void MusicFormatCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                     const MusicCell& cell, bool row) {
    const MusicBehaviour& b = song->behaviour;
    if (FormatOf(song) == ModuleFormat::Unknown) {
        return;
    }
    // Runs before the pan check at the end: a pan set in here also updates formatPanning, so that
    // check does not undo it.
    MusicKeptEffect(song, channel, voice, cell, row);
    ItFilterCell(song, channel, voice, cell, row);
    if (row && b.noteCuts && cell.note == MUSIC_NOTE_CUT) {
        voice->volume = 0;
        voice->flags |= UPDATE_VOLUME;
    }
    // Adds one slide step on the row's first tick. Only plain slides arrive as kVolumeSlide; those
    // with both halves set were rewritten to FormatEffect('D') and get their extra step in
    // MusicKeptEffect, so none is counted twice.
    if (row && b.fastVolumeSlides && cell.effect == kVolumeSlide &&
        FormatOf(song) == ModuleFormat::S3m && song->formatInfo->fastVolumeSlides) {
        const uint8_t m = channel->volumeSlideMemory;
        // The high half slides up and wins over the low one: 0x30 adds 3, 0x05 takes 5 away, and
        // 62 + 3 stops at 64.
        const int32_t delta = (m >> 4) ? (m >> 4) : -(m & 15);
        voice->volume = std::clamp(voice->volume + delta, 0, 64);
        voice->flags |= UPDATE_VOLUME;
    }
    if (b.amigaPeriodLimits && AmigaLimited(song) && SlidesPeriod(cell)) {
        // A smaller period is a higher pitch, so slides up stop at 452 and slides down at 3424.
        voice->period = std::clamp(voice->period, kAmigaHighest, kAmigaLowest);
        voice->flags |= UPDATE_FREQUENCY;
    }
    if (channel->formatPanning >= 0) {
        // A panning command on the row's first tick becomes the channel's new pan. Otherwise a
        // voice pan that differs, such as one a new instrument brought, is put back to the
        // channel's.
        if (row && cell.effect == kPanning) {
            channel->formatPanning = static_cast<int16_t>(voice->panning);
        } else if (voice->panning != channel->formatPanning) {
            voice->panning = channel->formatPanning;
            voice->flags |= UPDATE_PANNING;
        }
    }
}
