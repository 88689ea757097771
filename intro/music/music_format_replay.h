// What MOD and S3M songs do beyond the XM engine when their trackers' behaviours are on: the
// channels' own pans, note cuts, the Amiga's period limits and
// S3M's fast volume slides. The engine calls these hooks; each does nothing for an XM song.
#pragma once

#include "intro/music/music_internal.h"

// After the song's channels are made: the file's channel pans.
void MusicFormatSongStart(MusicSong* song);

// The cell a channel plays this row: in S3M a zero parameter of the commands that share one
// memory takes the last parameter any of them had (the cell is then the channel's own copy).
const MusicCell& MusicFormatRowCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell);
// The cell of the row for later ticks: the copy the row made, if any.
const MusicCell& MusicFormatTickCell(const MusicChannel* channel, const MusicCell& cell);

// After a channel's effect on a row's first tick (row true) or on a later tick (row false).
void MusicFormatCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                     const MusicCell& cell, bool row);
