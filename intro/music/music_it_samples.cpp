// IT instruments' samples beyond sixteen (see the header).
#include "intro/music/music_it_samples.h"

#include "intro/music/loaders/module_formats.h"

MusicSample* ItKeyboardSample(const MusicSong* song, const MusicChannel* channel) {
    const MusicFormatInfo* info = song->formatInfo;
    if (!info || info->format != ModuleFormat::It || !info->instrumentMode ||
        channel->instrument >= info->instruments.size()) {
        return &g_musicEmptySample;
    }
    const int32_t itNote = channel->note + 12; // XM's C-0 (0) is IT's note 12
    const MusicFormatInstrument& ins = info->instruments[channel->instrument];
    if (itNote >= 120 || ins.keyboard[itNote].sample == 0 ||
        ins.keyboard[itNote].sample > info->samples.size()) {
        return &g_musicEmptySample;
    }
    // The loaded record itself: its data belongs to the song's format facts.
    return &song->formatInfo->samples[ins.keyboard[itNote].sample - 1u].sample;
}
