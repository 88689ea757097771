/* orvo-music-output: plays an orvo_player on the default sound device.
 *
 * A small library apart from the player (liborvo-music-output, on SDL2), so that a program that
 * only renders to files links no sound device. An output pulls 16-bit stereo frames from its
 * player through orvo_player_render_s16 on the device's own thread; the program keeps calling
 * the player (play, seek, mute, pause, gain, positions) from its own threads as usual.
 *
 * One output per player at a time. Close the output before destroying its player.
 *
 * Compiles as C99 and as C++. */
#ifndef ORVO_MUSIC_OUTPUT_H
#define ORVO_MUSIC_OUTPUT_H

#include <orvo-music/orvo_music.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orvo_output orvo_output;

/* Opens the default sound device at the player's mix rate (16-bit stereo) and starts pulling
 * frames from the player on the device's thread; until a song plays the device plays silence.
 * Null on failure, with ORVO_ERROR_ARGUMENT (null player) or ORVO_ERROR_IO (no device could be
 * opened at that rate) in *error when error is not null. */
orvo_output* orvo_output_open(orvo_player* player, orvo_result* error);

/* Stops the device and frees the output; the player and its songs stay. Null is a no-op. When
 * it returns, the device's thread no longer calls the player. */
void orvo_output_close(orvo_output* output);

/* Frames rendered from the player but not yet heard: pass it to orvo_song_position as
 * behind_frames to show what the listener hears. 0 for a null output. */
int32_t orvo_output_queued_frames(const orvo_output* output);

/* 1 once the player had nothing left to play (every song ended, or none plays) and the device
 * played the last frame rendered out; 0 while something plays or is still queued. A song
 * started after that makes it 0 again from the device's next pull, so right after
 * orvo_song_play ask orvo_song_is_playing first. */
int32_t orvo_output_finished(const orvo_output* output);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_MUSIC_OUTPUT_H */
