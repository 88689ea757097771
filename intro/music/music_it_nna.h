// IT's new note actions: a note replaced on its channel may play on in the background (continue,
// note off, note fade) on a voice of its own, the duplicate checks end background notes that the
// new one repeats, and S70..S76 act on them.
#pragma once

#include "intro/music/music_internal.h"

// Called when a new note starts on channel c (not a tone portamento), before the voice takes it.
// `previousInstrument` and `previousNote` (0-based) are what the channel played until now and
// `instrument`, `note` what it plays next.
void ItNewNote(MusicSong* song, int32_t c, uint8_t previousInstrument, uint8_t previousNote,
               uint8_t instrument, uint8_t note);
// Every tick: the background voices' envelopes and fade-outs; silent ones go back to the player.
void ItStepBackgroundVoices(MusicSong* song);
// S7x on a row's first tick: 0 cuts, 1 releases, 2 fades the channel's background notes; 3..6
// set the new note action of its playing note (cut, continue, note off, note fade).
void ItNoteActionCommand(MusicSong* song, int32_t c, uint8_t parameter);
