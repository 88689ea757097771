// What an IT song's notes take from the file beyond the XM records: the instrument's keyboard,
// the sample, instrument and channel volumes, the default pannings, and the note cut and fade
// cells. The replay engine calls these where a behaviour asks for them; for a song without IT
// facts each gives back what the XM engine would use.
#pragma once

#include "intro/music/music_internal.h"

// The note (XM numbering, 1..96) that sounds when `note` is written for the channel's
// instrument: its keyboard may play another one.
int32_t ItKeyboardNote(const MusicSong* song, const MusicChannel* channel, int32_t note);
// The channel's sample and instrument global volumes and its channel volume as one factor 0..1.
double ItNoteGain(const MusicSong* song, const MusicChannel* channel);
// The same for a note (0-based) of an instrument (0-based) on channel c.
double ItGain(const MusicSong* song, int32_t c, uint8_t instrument, uint8_t note);
// An IT instrument's facts (0-based), or null (sample mode, out of range, not an IT song).
const struct MusicFormatInstrument* ItInstrument(const MusicSong* song, uint8_t instrument);
// The panning (0..255) a note started with an instrument takes: the instrument's default, else
// the sample's, else the channel's; `current` when the song has no channel pannings.
int32_t ItNotePanning(const MusicSong* song, const MusicChannel* channel, int32_t current);
// Acts on an IT song's cut (254) and fade (253) cells; other notes are left alone.
void ItNoteCutOrFade(const MusicSong* song, ChannelVoice* voice, uint8_t cellNote);
// A note of the same instrument as the channel's last one keeps the position of the envelopes
// that the instrument flags to carry (the states they had before the voice was reset; the pitch
// envelope's tick).
void ItCarryEnvelopes(const MusicSong* song, ChannelVoice* voice, uint8_t previousInstrument,
                      uint8_t instrument, const EnvelopeState& volume, const EnvelopeState& panning,
                      int32_t pitchTick);
// A note without an instrument number: the instrument's envelopes start again, but for those
// it flags to carry while the last note was neither released nor fading; the fade-out too.
void ItRestartEnvelopes(const MusicSong* song, ChannelVoice* voice, uint8_t instrument);
// Whether the song plays an IT file's instruments (not its samples alone).
bool ItInstrumentMode(const MusicSong* song);
// Steps the pitch envelope of the channel's IT instrument (one that drives no filter) and bends
// the voice by its value, a half semitone a step.
void ItPitchEnvelope(const MusicSong* song, const MusicChannel* channel, ChannelVoice* voice);
// A note moved to the background goes on along its instrument's pitch envelope (the instrument
// 0-based), its mixer voice following the bend; nothing for an instrument without one.
void ItBackgroundPitchEnvelope(const MusicSong* song, uint8_t instrument, ChannelVoice* voice,
                               MixerVoice* mixer);
// Whether the song is an IT file's.
bool ItSong(const MusicSong* song);
// An IT envelope's value at a tick, straight between its points, held past the last.
double ItEnvelopeValue(const struct MusicFormatEnvelope& envelope, int32_t tick);
