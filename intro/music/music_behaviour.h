// How the engine plays: every way the classic engine and the faithful one differ, as one named
// field each. A song copies its player's set when it starts and the engine reads only the song's
// copy. Presets fill the whole set; the table names each field for the library's callers.
#pragma once

#include <cstddef>
#include <cstdint>

struct MusicBehaviour {
    // Volumes, gains and panning kept as fractions and frequencies unrounded; a new voice starts
    // silent and every gain change ramps from where it is.
    bool fineGains;
    // A replaced (or stopped) note fades out on a spare voice while the new one ramps in (with
    // fineGains only).
    bool crossFadeReplacedNotes;
    // Arpeggio counts its ticks down from the speed, as trackers do, instead of up from 0.
    bool arpeggioFromSpeed;
    // Vibrato with the Amiga table bends down first, as with the linear one.
    bool amigaVibratoDownFirst;
    // Auto-vibrato with the linear table rises in pitch first.
    bool autoVibratoLinearUpFirst;
    // An envelope of a single point holds its level instead of being switched off.
    bool onePointEnvelopes;
    // Tremolo (7xy) swings the volume.
    bool tremolo;
    // E7x sets the tremolo waveform.
    bool tremoloWaveform;
    // A tremolo's swing holds through the first tick of a row that goes on with it.
    bool tremoloHoldsFirstTick;
    // Kxx keys off at tick xx instead of on the row's first tick.
    bool keyOffAtTick;
    // Channels start at the file's own pans (MOD's hard left/right, S3M's header) and a note
    // keeps its channel's pan instead of taking its sample's.
    bool formatChannelPanning;
    // A note cut (S3M's ^^) silences the channel.
    bool noteCuts;
    // Period slides stop at the Amiga's limits, 113..856 (always in MOD, in S3M when the file
    // asks for them).
    bool amigaPeriodLimits;
    // An S3M with the fast-volume-slides flag slides on the row's first tick too.
    bool fastVolumeSlides;
    // S3M's D, E, F, I, J, K, L, Q and R share one parameter memory: a zero parameter takes the
    // last one any of them had (in files Scream Tracker 3 saved).
    bool sharedEffectMemory;
    // Notes play through the instrument's 120-note keyboard, which may play another note than
    // the one written.
    bool instrumentKeyboard;
    // A note's level is also scaled by its sample's and instrument's global volumes and by its
    // channel's volume.
    bool globalVolumes;
    // A note takes its instrument's or sample's default panning, else its channel's panning.
    bool channelPans;
    // Note 254 cuts the channel's note and note 253 fades it out by its instrument's fade-out.
    bool noteCutAndFade;
    // A note released without a volume envelope fades out by its fade-out (none for a sample
    // played without an instrument: it plays on) instead of falling silent at once.
    bool noteOffFades;
    // IT instruments' new note actions, duplicate checks and S70..S76: a replaced note may play
    // on in the background.
    bool newNoteActions;
    // An IT envelope flagged to carry goes on from where the channel's last note of the same
    // instrument had it, instead of starting again.
    bool envelopeCarry;
    // IT instruments' pitch envelopes bend their notes (a half semitone a step).
    bool pitchEnvelopes;
    // An IT note whose volume envelope reaches its end fades out by its fade-out.
    bool envelopeEndFades;
    // E3x glissando: a tone portamento sounds in semitone steps (the nearest note at or above the
    // sliding pitch) while it slides smoothly underneath.
    bool glissando;
    // E5x sets the channel's finetune, for the note on its own row too; an instrument number
    // gives the channel its sample's finetune again. (Off: E5x rewrites the sample's finetune.)
    bool channelFinetune;
    // 9xx past a sample's end plays a looped sample from its loop start and stops an unlooped
    // one; 9xx without a note leaves the playing note alone.
    bool sampleOffsetPastEndLoops;
    // F00 leaves the speed as it is.
    bool speedZeroIgnored;
    // Every Fxx sets the speed (ticks per row): the tempo stays 125, as on an early tracker
    // timed by the display's vertical blank. Chosen for 15-sample MODs.
    bool vblankTiming;
    // E9x on a row without a note retriggers on the row's first tick too.
    bool retriggerOnFirstTick;
    // ED0 plays its note at once, as a note without a delay.
    bool noteDelayZeroPlays;
    // 1xx, 2xx, Axy, EAx and EBx have no memory: a zero parameter slides nothing (500 and 600
    // go on as 300 and 400 without a volume slide).
    bool slidesWithoutMemory;
    // A tone portamento slides towards the note written with it and, once there, stops until a
    // new note is written with it.
    bool tonePortamentoTargetClears;
    // Amiga periods play at the PAL Amiga's clock, 3546895 Hz (period 428 at 8287 Hz), instead of
    // XM's 8363 Hz for period 1712 in the engine's units.
    bool palClock;
    // 9xx adds to the offset the channel's notes start from, once before its note starts and once
    // after, so the next note without an instrument number starts further on; an instrument
    // number clears it.
    bool sampleOffsetStacks;
    // IT's resonant low-pass filters: the instruments' default cutoff and resonance, Zxx and SFx
    // with the default macros, and pitch envelopes flagged as filter envelopes.
    bool resonantFilters;
    // IT instruments' random volume and panning variations and IT samples' own vibrato.
    bool instrumentVariations;
    // An IT note without an instrument number starts its instrument's envelopes again (those
    // that do not carry) and its fade-out, as a note with one does; its volume stays.
    bool noteRestartsEnvelopes;
};

enum MusicPreset : int32_t {
    MUSIC_PRESET_CLASSIC = 0,
    MUSIC_PRESET_FAITHFUL = 1,
    MUSIC_PRESET_PROTRACKER = 2,     // MOD as its tracker plays it
    MUSIC_PRESET_SCREAMTRACKER3 = 3, // S3M as its tracker plays it
    MUSIC_PRESET_IMPULSETRACKER = 4, // IT as its tracker plays it
};

// The whole set of a preset; an unknown preset is the classic one.
MusicBehaviour MusicBehaviourPreset(int32_t preset);

// The named fields, in a fixed order (the library's behaviour indices).
struct MusicBehaviourField {
    const char* name;
    bool MusicBehaviour::*field;
};
int32_t MusicBehaviourFieldCount();
const MusicBehaviourField* MusicBehaviourFields();
