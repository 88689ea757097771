// What MOD songs do beyond the XM engine when ProTracker's behaviours are on: the channel's own
// finetune (E5x), glissando (E3x), 9xx past a sample's end, F00, ED0 and E9x on a row's first
// tick. The engine calls these hooks; each does nothing while its behaviour is off.
#pragma once

#include "intro/music/music_internal.h"

// A MOD song: ProTracker's behaviours act on these alone (switched on for another format they
// leave it as it plays).
bool MusicModSong(const MusicSong* song);

// The cell a MOD channel plays this row when a behaviour reads it otherwise (ED0 as a plain
// note, F00 as nothing), else `cell` itself.
const MusicCell& MusicModRowCell(MusicSong* song, MusicChannel* channel, const MusicCell& cell);

// The finetune a row's note plays with: the sample's, or with channelFinetune the channel's
// own (an instrument number resets it to the sample's, E5x on the row sets it first).
int32_t MusicModRowFinetune(const MusicSong* song, MusicChannel* channel, const MusicCell& cell,
                            const MusicSample* sample);
// The finetune the channel plays with now (for arpeggio).
int32_t MusicModFinetune(const MusicSong* song, const MusicChannel* channel,
                         const MusicSample* sample);

// After a channel's effect on a row's first tick (row true) or a later tick (row false).
void MusicModCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                  const MusicSample* sample, const MusicCell& cell, bool row);
