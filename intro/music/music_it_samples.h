// The samples of IT instruments beyond the sixteen an engine instrument holds.
#pragma once

#include "intro/music/music_internal.h"

// The sample the keyboard of the channel's IT instrument names for the channel's note (an
// instrument's seventeenth distinct sample or later), or the empty sample.
MusicSample* ItKeyboardSample(const MusicSong* song, const MusicChannel* channel);
