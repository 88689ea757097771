// The S3M and IT commands that XM's engine has no twin of, kept by the loaders as
// FormatEffect(letter): volume slides with both halves, tremor's own counts, J00, fine vibrato,
// speeds and tempo slides beyond XM's, channel and global volumes, panning slides, panbrello,
// surround, high offsets and IT's binary row numbers. The engine calls these hooks; each does
// nothing for an XM or MOD song.
#pragma once

#include "intro/music/music_internal.h"

// After the song's channels are made: the file's channel volumes and pans, the global volume.
void MusicKeptSongStart(MusicSong* song);

// The cell a channel plays this row, given the one the format's memory made of it: a kept
// command that the engine plays as one of its own (J00, I, K and L) comes back rewritten in the
// channel's memoryCell. Also notes the row's volume slide and the memories.
const MusicCell& MusicKeptRowCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell);

// After the engine's effect on a row's first tick (row true) or a later tick (row false).
void MusicKeptEffect(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                     const MusicCell& cell, bool row);

// The channel volume (0..64) and pan (0..255, -1 none) that channel c has now.
int32_t MusicKeptChannelVolume(const MusicSong* song, int32_t c, int32_t stored);
int32_t MusicKeptChannelPan(const MusicSong* song, int32_t c, int32_t stored);
