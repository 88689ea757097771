// The behaviour set a song starts with: an XM song takes its player's; a song of another format
// takes its format's own set unless the player was given a preset of its own.
#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_internal.h"

MusicBehaviour MusicSongBehaviour(const MusicSong* song) {
    const MusicPlayerState& player = *song->player;
    if (!player.formatPresets || !song->formatInfo) {
        return player.behaviour;
    }
    switch (song->formatInfo->format) {
    case ModuleFormat::Mod: {
        MusicBehaviour b = MusicBehaviourPreset(MUSIC_PRESET_PROTRACKER);
        // The 15-sample trackers timed their rows by the display: every Fxx is a speed.
        b.vblankTiming = song->formatInfo->variant == "15 samples";
        return b;
    }
    case ModuleFormat::S3m:
        return MusicBehaviourPreset(MUSIC_PRESET_SCREAMTRACKER3);
    case ModuleFormat::It:
        return MusicBehaviourPreset(MUSIC_PRESET_IMPULSETRACKER);
    default:
        return player.behaviour;
    }
}
