/* orvo-music: a module player library with a C interface.
 *
 * A player (orvo_player) mixes at one rate and owns the songs loaded into it. Render pulls the
 * mix of every song the player is playing as interleaved stereo frames. Any number of players
 * live in one process; each has a lock of its own and shares none with another, so each may
 * render on its own thread. Every call on one player is safe from any thread, also while
 * another thread renders it. The player mixes blocks of 20 ms: a change (mute, pause, gain)
 * takes effect from the next block mixed, at most 20 ms of frames after the next frame rendered;
 * a seek, and a start while no other song of the player plays, from the next frame rendered.
 *
 * Units: a frame is one stereo pair (left, right); rates are frames per second; times are
 * milliseconds of song time; orders index the order table, rows a pattern, channels and
 * instruments count from 0.
 *
 * Errors: a call that can fail returns an orvo_result (ORVO_OK is 0) or, for a call that makes
 * something, null; the reason stays on the player until its next failing call
 * (orvo_player_error, orvo_player_error_message). Calls on a null handle return
 * ORVO_ERROR_ARGUMENT (or null, 0, -1 for queries) and crash nothing.
 *
 * Compiles as C99 and as C++. Structs that may grow begin with a size field: set it to
 * sizeof the struct you hold; the library fills only what that size covers. */
#ifndef ORVO_MUSIC_H
#define ORVO_MUSIC_H

#include <stddef.h>
#include <stdint.h>
/* ORVO_MUSIC_VERSION_MAJOR, _MINOR, _PATCH and ORVO_MUSIC_VERSION_STRING ("2.0.0"): the version
 * these headers belong to. */
#include <orvo-music/orvo_music_version.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- Version -------------------------------------------------------------------------------- */

/* (major << 16) | (minor << 8) | patch, as orvo_music_version returns it. */
#define ORVO_MUSIC_VERSION                                                                         \
    ((ORVO_MUSIC_VERSION_MAJOR << 16) | (ORVO_MUSIC_VERSION_MINOR << 8) | ORVO_MUSIC_VERSION_PATCH)

/* The version of the library loaded at run time, encoded as ORVO_MUSIC_VERSION. */
uint32_t orvo_music_version(void);
/* The same as text, "2.0.0"; static storage. */
const char* orvo_music_version_string(void);

/* --- Results -------------------------------------------------------------------------------- */

typedef int32_t orvo_result;
#define ORVO_OK 0
#define ORVO_ERROR_ARGUMENT 1  /* a null handle or pointer, or a value out of its range */
#define ORVO_ERROR_STATE 2     /* not possible now: e.g. seeking a song that is not playing */
#define ORVO_ERROR_MEMORY 3    /* an allocation failed */
#define ORVO_ERROR_IO 4        /* a file could not be opened or read */
#define ORVO_ERROR_FORMAT 5    /* the bytes are not a module this library plays */
#define ORVO_ERROR_TRUNCATED 6 /* a module whose file ends inside its data */
#define ORVO_ERROR_CORRUPT 7   /* a module whose header or data contradicts itself */

/* A short English name for a result code ("not a module"); static storage. */
const char* orvo_result_name(orvo_result result);

/* --- Players -------------------------------------------------------------------------------- */

typedef struct orvo_player orvo_player;
typedef struct orvo_song orvo_song;

#define ORVO_MIX_RATE_MIN 1000
#define ORVO_MIX_RATE_MAX 384000

/* A player that mixes at mix_rate frames per second (ORVO_MIX_RATE_MIN..MAX). Null on failure,
 * with the reason in *error when error is not null. */
orvo_player* orvo_player_create(int32_t mix_rate, orvo_result* error);
/* Stops and frees every song of the player, then the player. Null is a no-op. No other call on
 * the player or its songs may run or follow. */
void orvo_player_destroy(orvo_player* player);

int32_t orvo_player_mix_rate(const orvo_player* player);

/* The code and a one-line message of the player's last failing call ("not an XM module", "the
 * file ends inside pattern 3"); ORVO_OK and "" while none has failed. The message stays valid
 * until the next call on the player. */
orvo_result orvo_player_error(const orvo_player* player);
const char* orvo_player_error_message(const orvo_player* player);

/* --- Behaviour sets ------------------------------------------------------------------------- */
/* How the engine plays: a preset chooses a whole set; single behaviours may then be switched.
 * A song takes the player's set when it starts (orvo_song_play) and keeps it while it plays. */

#define ORVO_PRESET_CLASSIC 0        /* the engine the intro plays */
#define ORVO_PRESET_FAITHFUL 1       /* as other XM players sound */
#define ORVO_PRESET_PROTRACKER 2     /* MOD files as their tracker plays them */
#define ORVO_PRESET_SCREAMTRACKER3 3 /* S3M files as their tracker plays them */
#define ORVO_PRESET_IMPULSETRACKER 4 /* IT files as their tracker plays them */
/* Each file's own, the default of a new player: MOD, S3M and IT songs start with their
 * tracker's preset, which switches leave alone; XM (and other) songs with the faithful one, or
 * the single behaviours switched since. Any other preset (and the switches after it) applies to
 * every file. */
#define ORVO_PRESET_AUTO (-1)

orvo_result orvo_player_set_preset(orvo_player* player, int32_t preset);

/* The named behaviours (see orvo_behaviour_name for each name). Their number may grow. Today:
 * fine_gains (volumes and gains as fractions, frequencies unrounded, gains ramp from where they
 * are), cross_fade_replaced_notes (with fine_gains), arpeggio_from_speed,
 * amiga_vibrato_down_first, auto_vibrato_linear_up_first, one_point_envelopes, tremolo,
 * tremolo_waveform (E7x), tremolo_holds_first_tick, key_off_at_tick (Kxx); for MOD and S3M
 * songs: format_channel_panning, note_cuts, amiga_period_limits, fast_volume_slides,
 * shared_effect_memory; for IT songs: instrument_keyboard, global_volumes (sample, instrument
 * and channel volumes), channel_pans, note_cut_and_fade, note_off_fades (a note released
 * without a volume envelope fades out), new_note_actions (with duplicate checks and S70..S76),
 * envelope_carry, pitch_envelopes, envelope_end_fades, resonant_filters (instrument cutoff and
 * resonance, Zxx, SFx, filter envelopes), instrument_variations (random volume and panning,
 * sample vibrato), note_restarts_envelopes (a note without an instrument number); for MOD
 * songs: glissando (E3x), channel_finetune (E5x), sample_offset_past_end_loops (9xx),
 * speed_zero_ignored (F00), vblank_timing (every Fxx sets the speed; on for 15-sample files),
 * retrigger_on_first_tick (E9x without a note), note_delay_zero_plays (ED0),
 * slides_without_memory (100, 200, A00, 500, 600, EA0, EB0), tone_portamento_target_clears,
 * pal_clock (periods at the PAL Amiga's clock), sample_offset_stacks (9xx adds to where the
 * channel's later notes start). */
int32_t orvo_behaviour_count(void);
/* The name of behaviour index 0..count-1 ("arpeggio_from_speed"), null out of range. */
const char* orvo_behaviour_name(int32_t behaviour);
/* The index of a behaviour by name, -1 when unknown. */
int32_t orvo_behaviour_find(const char* name);
/* Sets behaviour index to value (0 off, 1 on; some take small numbers) for songs started later. */
orvo_result orvo_player_set_behaviour(orvo_player* player, int32_t behaviour, int32_t value);
/* The value for songs started later; -1 for a bad player or index. */
int32_t orvo_player_behaviour(const orvo_player* player, int32_t behaviour);

/* --- Loading -------------------------------------------------------------------------------- */
/* A loaded song belongs to its player: orvo_song_free or orvo_player_destroy frees it. Loading
 * reads the whole module before it returns and keeps no reference to the caller's data. */

orvo_song* orvo_player_load_memory(orvo_player* player, const void* data, size_t size);
orvo_song* orvo_player_load_file(orvo_player* player, const char* path);

/* Five callbacks over a file of the caller's: open by name (null: cannot open), close, read up
 * to size bytes at the position (returns the count), seek (ORVO_SEEK_*), tell. */
#define ORVO_SEEK_SET 0
#define ORVO_SEEK_CUR 1
#define ORVO_SEEK_END 2
typedef struct orvo_file_callbacks {
    uint32_t size; /* sizeof(orvo_file_callbacks) */
    void* (*open)(const char* name);
    void (*close)(void* handle);
    int32_t (*read)(void* buffer, int32_t size, void* handle);
    void (*seek)(void* handle, int32_t offset, int32_t mode);
    int32_t (*tell)(void* handle);
    /* Optional (may be null): fills a sample's data in place of the file's bytes: destination,
     * byte count, bits per sample (8 or 16), instrument and sample index from 0. */
    void (*load_sample)(void* destination, int32_t byte_count, int32_t bits, int32_t instrument,
                        int32_t sample);
} orvo_file_callbacks;
orvo_song* orvo_player_load_callbacks(orvo_player* player, const orvo_file_callbacks* callbacks,
                                      const char* name);

/* Stops the song if it plays and frees it. Null is a no-op. */
void orvo_song_free(orvo_song* song);

/* --- Playing and rendering ------------------------------------------------------------------ */

/* Starts the song from order 0, row 0, time 0 with the player's behaviour set; a song that
 * plays starts again, exactly as it first played. */
orvo_result orvo_song_play(orvo_song* song);
orvo_result orvo_song_stop(orvo_song* song);
int32_t orvo_song_is_playing(const orvo_song* song); /* 1 or 0 */
/* A paused song is neither ticked nor mixed; its position and voices stay. */
orvo_result orvo_song_set_paused(orvo_song* song, int32_t paused);
int32_t orvo_song_is_paused(const orvo_song* song);

/* How many times each song plays through before it stops by itself: 1 (the default) to any
 * count, or ORVO_LOOP_FOREVER. Once through ends where a row would begin a second time (the
 * rows a pattern loop plays again do not count). */
#define ORVO_LOOP_FOREVER (-1)
orvo_result orvo_player_set_loop_count(orvo_player* player, int32_t count);

/* A master gain on everything the player mixes, 0..4 (1, the default, leaves the sound as it
 * is). */
orvo_result orvo_player_set_gain(orvo_player* player, float gain);

/* Renders the next frames of every playing song into interleaved stereo (2 x frames values):
 * 16-bit integers, or floats of full scale 1.0. Returns the frames written: fewer than asked,
 * and then 0, once no song is left playing (each has played its loop count through); 0 with
 * ORVO_ERROR_STATE when nothing was playing. A paused song renders silence. */
int32_t orvo_player_render_s16(orvo_player* player, int16_t* interleaved, int32_t frames);
int32_t orvo_player_render_f32(orvo_player* player, float* interleaved, int32_t frames);
/* 1 while a render would write frames (a song plays, or frames it mixed are still to be handed
 * out), else 0; 0 for a null player. A thread that pulls frames whether or not anything plays
 * asks this first, so that its pulls leave the player's last error alone. */
int32_t orvo_player_is_playing(const orvo_player* player);

/* --- Position ------------------------------------------------------------------------------- */

typedef struct orvo_position {
    uint32_t size; /* sizeof(orvo_position) */
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t speed;         /* ticks per row */
    int32_t tempo;         /* the BPM setting */
    int32_t global_volume; /* 0..64 */
    int32_t time_ms;       /* song time of this position */
    int32_t pass;          /* 0 on the first pass through the song, 1 on the second, ... */
} orvo_position;

/* The position of the song at the last frame rendered (behind_frames 0), or behind_frames
 * frames earlier: what a listener hears when an output still holds that many frames queued.
 * Positions are kept for the last 4096 ticks (at least 40 seconds at tempo 255 and speed 1);
 * further back the oldest kept is given. ORVO_ERROR_STATE when the song is not playing. */
orvo_result orvo_song_position(const orvo_song* song, int32_t behind_frames,
                               orvo_position* position);

/* Moves a playing song to a row: the next frame rendered begins it. Sounding samples stop,
 * pattern loops are forgotten; speed, tempo, global volume and effect memories stay. A row
 * past its pattern's end plays as row 0. ORVO_ERROR_STATE when not playing, ARGUMENT for an
 * order out of range. */
orvo_result orvo_song_seek(orvo_song* song, int32_t order, int32_t row);
/* Moves a playing song to the row playing at time_ms of its first pass (the last row that
 * begins at or before it), with the speed, tempo and global volume it has there.
 * ORVO_ERROR_STATE when not playing or when the order list has no row to seek to (an empty
 * one), ARGUMENT for a negative time. */
orvo_result orvo_song_seek_time(orvo_song* song, int32_t time_ms);

/* Called at the start of every row of a song of the player (on the rendering thread, before
 * the row's first tick); frame counts the song's frames rendered before it. Not called for
 * the walk that measures a song's length. */
typedef struct orvo_row_event {
    const orvo_song* song;
    int32_t order;
    int32_t pattern;
    int32_t row;
    uint64_t frame;
    int32_t pattern_loop_return; /* 1: the row follows a pattern loop's jump back */
} orvo_row_event;
typedef void (*orvo_row_observer)(const orvo_row_event* event, void* user);
orvo_result orvo_player_set_row_observer(orvo_player* player, orvo_row_observer observer,
                                         void* user);

/* --- What the song holds -------------------------------------------------------------------- */

typedef struct orvo_song_info {
    uint32_t size;    /* sizeof(orvo_song_info) */
    char format[8];   /* "XM", "MOD", "S3M" or "IT": what the file's content is */
    char title[64];   /* the file's title, trailing spaces removed */
    char tracker[64]; /* the tracker that saved it, as the file says */
    int32_t channel_count;
    int32_t order_count;      /* entries of the order table that play */
    int32_t restart_position; /* the order the song goes back to at its end */
    int32_t pattern_count;    /* patterns stored in the file */
    int32_t instrument_count;
    int32_t sample_count;       /* samples over all instruments */
    int32_t linear_frequencies; /* 1: linear table; 0: Amiga periods */
    int32_t default_speed;
    int32_t default_tempo;
    int32_t once_through_ms; /* the length of one pass at the player's rate, at most 30 minutes;
                                measured on the first call (a walk through the rows that mixes
                                nothing), also while the song plays; -1 out of memory */
    int32_t silent_instrument_count; /* instruments loaded but never heard (S3M's AdLib ones) */
} orvo_song_info;
orvo_result orvo_song_get_info(const orvo_song* song, orvo_song_info* info);

/* Names: null out of range; valid while the song lives. */
const char* orvo_song_instrument_name(const orvo_song* song, int32_t instrument);
int32_t orvo_song_instrument_sample_count(const orvo_song* song, int32_t instrument);
const char* orvo_song_sample_name(const orvo_song* song, int32_t instrument, int32_t sample);
/* A free text the file carries (a song message), "" when none. */
const char* orvo_song_message(const orvo_song* song);

/* The pattern at an order, -1 out of range; the rows a pattern plays, 0 out of range. */
int32_t orvo_song_order_pattern(const orvo_song* song, int32_t order);
int32_t orvo_song_pattern_rows(const orvo_song* song, int32_t pattern);

/* One cell of a pattern as stored: note 0 none, 1..96 C-0 up, 97 key off; instrument 0 none
 * else from 1; the volume-column byte; effect and parameter as in the file. */
typedef struct orvo_cell {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t effect;
    uint8_t parameter;
} orvo_cell;
#define ORVO_NOTE_KEY_OFF 97
/* Fills count cells of row `row` of `pattern`, from channel 0; returns the cells written. */
int32_t orvo_song_pattern_row(const orvo_song* song, int32_t pattern, int32_t row, orvo_cell* cells,
                              int32_t count);

/* --- Channels ------------------------------------------------------------------------------- */

typedef struct orvo_channel_state {
    uint32_t size;      /* sizeof(orvo_channel_state), set in each element */
    float level;        /* 0..1: the peak of the last frames rendered, after volume and panning */
    int32_t note;       /* 1..96 sounding, 0 none */
    int32_t instrument; /* from 1, 0 none */
    int32_t volume;     /* 0..64 */
    int32_t panning;    /* 0..255 */
    int32_t muted;      /* 1 or 0 */
} orvo_channel_state;
/* Fills up to count channels from channel 0 (set each element's size first; the first
 * element's size is taken as the array's stride); returns the number filled. Cheap enough to
 * call every frame of a display. */
int32_t orvo_song_channel_states(const orvo_song* song, orvo_channel_state* states, int32_t count);

/* A muted channel plays on (its effects act) but is left out of the mix. Mutes stay across
 * seeks and restarts. */
orvo_result orvo_song_set_channel_muted(orvo_song* song, int32_t channel, int32_t muted);
int32_t orvo_song_channel_muted(const orvo_song* song, int32_t channel);
/* Mutes every channel but `channel`; -1 unmutes all. */
orvo_result orvo_song_solo_channel(orvo_song* song, int32_t channel);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_MUSIC_H */
