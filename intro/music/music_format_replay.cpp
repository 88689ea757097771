// The MOD and S3M hooks of the engine (see the header).
#include "intro/music/music_format_replay.h"

#include "intro/music/loaders/module_formats.h"

#include <algorithm>

namespace {

constexpr uint8_t kPortaUp = 0x1, kPortaDown = 0x2, kTonePorta = 0x3, kPanning = 0x8,
                  kVolumeSlide = 0xA, kExtended = 0xE;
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
    return cell.effect == kExtended && (x == 1 || x == 2);
}

bool AmigaLimited(const MusicSong* song) {
    const ModuleFormat format = FormatOf(song);
    return format == ModuleFormat::Mod ||
           (format == ModuleFormat::S3m && song->formatInfo->amigaLimits);
}

} // namespace

MusicBehaviour MusicSongStartBehaviour(const MusicPlayerState& player, const MusicSong* song) {
    if (player.formatPresets) {
        switch (FormatOf(song)) {
        case ModuleFormat::Mod:
            return MusicBehaviourPreset(MUSIC_PRESET_PROTRACKER);
        case ModuleFormat::S3m:
            return MusicBehaviourPreset(MUSIC_PRESET_SCREAMTRACKER3);
        default:
            break;
        }
    }
    return player.behaviour;
}

void MusicFormatSongStart(MusicSong* song) {
    const ModuleFormat format = FormatOf(song);
    const bool own = song->behaviour.formatChannelPanning &&
                     (format == ModuleFormat::Mod || format == ModuleFormat::S3m);
    for (int32_t c = 0; c < song->channelCount; ++c) {
        int16_t pan = -1;
        if (own && size_t(c) < song->formatInfo->channelPanning.size()) {
            const int16_t stored = song->formatInfo->channelPanning[size_t(c)];
            // Surround plays in the middle; 256 is the hard right the mixer calls 255.
            pan = stored < 0 ? int16_t{128} : std::min<int16_t>(stored, 255);
        }
        song->channels[c].formatPanning = pan;
    }
}

void MusicFormatCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                     const MusicCell& cell, bool row) {
    const MusicBehaviour& b = song->behaviour;
    if (FormatOf(song) == ModuleFormat::Unknown) {
        return;
    }
    if (row && b.noteCuts && cell.note == MUSIC_NOTE_CUT) {
        voice->volume = 0;
        voice->flags |= UPDATE_VOLUME;
    }
    if (row && b.fastVolumeSlides && cell.effect == kVolumeSlide &&
        FormatOf(song) == ModuleFormat::S3m && song->formatInfo->fastVolumeSlides) {
        const uint8_t m = channel->volumeSlideMemory;
        const int32_t delta = (m >> 4) ? (m >> 4) : -(m & 15);
        voice->volume = std::clamp(voice->volume + delta, 0, 64);
        voice->flags |= UPDATE_VOLUME;
    }
    if (b.amigaPeriodLimits && AmigaLimited(song) && SlidesPeriod(cell)) {
        voice->period = std::clamp(voice->period, kAmigaHighest, kAmigaLowest);
        voice->flags |= UPDATE_FREQUENCY;
    }
    if (channel->formatPanning >= 0) {
        if (row && cell.effect == kPanning) {
            channel->formatPanning = static_cast<int16_t>(voice->panning);
        } else if (voice->panning != channel->formatPanning) {
            voice->panning = channel->formatPanning;
            voice->flags |= UPDATE_PANNING;
        }
    }
}
