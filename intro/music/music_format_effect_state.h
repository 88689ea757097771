// What a channel and a song keep for the S3M and IT commands that XM's engine has no twin of
// (music_format_effects.cpp): their memories and the levels they move. Zero-initialised with the
// channels; MusicFormatSongStart fills in the file's levels.
#pragma once

#include <cstdint>

struct MusicKeptChannel {
    uint8_t volumeSlide;   // the last D, K or L parameter (they share it)
    uint8_t rowSlide;      // the parameter this row's volume slide plays with, 0 for none
    uint8_t arpeggio;      // the last J parameter, which J00 repeats
    uint8_t channelSlide;  // N's memory
    uint8_t panSlide;      // P's memory
    uint8_t globalSlide;   // W's memory
    uint8_t tempoSlide;    // T0x / T1x's memory
    uint8_t highOffset;    // SAx: the offset's bits 16..19
    bool fineVibrato;      // this row's vibrato is U (a quarter of H's depth)
    int16_t channelVolume; // 0..64, which M and N set
    int16_t channelPan;    // 0..255, the pan a new note takes; -1 when the song has none
    uint8_t panbrelloSpeed, panbrelloDepth, panbrelloWaveform;
    uint8_t panbrelloPhase; // 0..255
    bool panbrelloActive;
    int16_t panbrelloBase; // the pan panbrello swings around
    uint32_t randomState;
    int16_t seenGlobalVolume; // the song's global volume when the voice's level last took it
};

struct MusicKeptSong {
    int16_t globalVolume; // IT's 0..128, of which the song's globalVolume is the half
};
