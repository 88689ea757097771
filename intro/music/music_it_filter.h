// IT's resonant low-pass filters and the instrument-level variations of IT notes: each channel
// keeps a cutoff and a resonance (0..127) across its notes; an instrument may set them for its
// notes, Zxx and SFx change them through the default macros, and a pitch envelope flagged as a
// filter envelope scales the cutoff tick by tick. A cutoff of 127 with no resonance is no filter.
// An instrument's random volume and panning variations vary each new note, and a sample's own
// vibrato swings its pitch.
//
// The replay engine calls these hooks; each does nothing for a song without IT facts or with its
// behaviours off.
#pragma once

#include "intro/music/music_internal.h"

// The filter's coefficients: y = a0 * x + b0 * y1 + b1 * y2.
struct ItFilterCoefficients {
    double a0, b0, b1;
};
// The coefficients for a cutoff of 0..254 (twice the channel's 0..127, after the filter
// envelope's scaling), a resonance of 0..127 and a mixing rate in Hz, computed in single
// precision as the tracker's drivers do.
ItFilterCoefficients ItFilterCoefficientsFor(int32_t cutoff, int32_t resonance, int32_t mixRate);
// The corner frequency in Hz of such a cutoff (at most half the mixing rate).
double ItFilterFrequency(int32_t cutoff, int32_t mixRate);

// After the song's channels are made: every channel's filter open and its Zxx on the first
// parametered macro; the random variations' sequence seeded.
void ItFilterSongStart(MusicSong* song);
// A channel's cell on a row's first tick (row true) or a later tick: a new note's instrument
// defaults and variations, Zxx and SFx on the first tick, then the filter envelope and the
// filter the voice plays through.
void ItFilterCell(MusicSong* song, MusicChannel* channel, ChannelVoice* voice,
                  const MusicCell& cell, bool row);
// Zxx and SFx: Z00..Z7F run the parametered macro SFx chose, Z80..ZFF their fixed macros; the
// file's own macros where it embeds them, else the defaults (SF0 sets the cutoff, Z80..Z8F the
// resonance). Only macros that set the cutoff or resonance play. True when the cell was one of
// them. Runs on a row's first tick.
bool ItMacroCommand(MusicSong* song, MusicChannel* channel, const MusicCell& cell);
// A note moved to the background goes on along its instrument's filter envelope (the instrument
// 0-based) under the cutoff and resonance it left its channel with, its mixer voice's filter
// following.
void ItBackgroundFilter(const MusicSong* song, uint8_t instrument, ChannelVoice* voice,
                        MixerVoice* mixer);
// Hands a channel voice's filter to its mixer voice (with the voice's other changes); a note
// that starts, or a filter that comes on, starts from a quiet history.
void ItApplyVoiceFilter(const MusicSong* song, ChannelVoice* voice, MixerVoice* mixer);
