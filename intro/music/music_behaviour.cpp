// The behaviour presets and the table of named behaviours.
#include "intro/music/music_behaviour.h"

// Builds a complete set of playback switches from a preset number and publishes a table through
// which callers can reach the same switches by name. The preset is reduced to a few overlapping
// groups, and each switch is assigned from one of them, with later assignments overriding earlier
// ones. The table pairs a text name with a pointer to member, so a caller can walk it with the
// count and read or write a switch in any set it holds. The functions share no changing state and
// can be called in any order.
MusicBehaviour MusicBehaviourPreset(int32_t preset) {
    // The trackers' presets start from the faithful set.
    const bool tracker = preset == MUSIC_PRESET_PROTRACKER || preset == MUSIC_PRESET_SCREAMTRACKER3;
    const bool it = preset == MUSIC_PRESET_IMPULSETRACKER;
    // The tracker presets are included here, so they inherit the faithful switches and then adjust
    // them below.
    const bool faithful = preset == MUSIC_PRESET_FAITHFUL || tracker || it;
    // Value-initialisation clears every switch, so the classic preset and an unknown number such
    // as 7 both come out all false.
    MusicBehaviour b{};
    b.fineGains = faithful;
    b.crossFadeReplacedNotes = faithful;
    b.arpeggioFromSpeed = faithful;
    b.amigaVibratoDownFirst = faithful;
    b.autoVibratoLinearUpFirst = faithful;
    b.onePointEnvelopes = faithful;
    b.tremolo = faithful;
    b.tremoloWaveform = faithful;
    b.tremoloHoldsFirstTick = faithful;
    b.keyOffAtTick = faithful;
    // This must stay after the faithful assignments: for preset 3, arpeggioFromSpeed is first set
    // to true and then cleared here.
    if (tracker) {
        // Both trackers step arpeggio from tick 0: note, +x, +y, note...
        b.arpeggioFromSpeed = false;
        b.formatChannelPanning = true;
        b.noteCuts = true;
        b.amigaPeriodLimits = true;
        b.fastVolumeSlides = true;
        b.sharedEffectMemory = true;
    }
    if (it) {
        b.arpeggioFromSpeed = false; // Impulse Tracker steps arpeggio from tick 0 too
    }
    // These switches belong to preset 4 alone. It skips the tracker block above, so it keeps
    // formatChannelPanning and noteCuts false and uses channelPans and noteCutAndFade instead.
    b.instrumentKeyboard = it;
    b.globalVolumes = it;
    b.channelPans = it;
    b.noteCutAndFade = it;
    b.noteOffFades = it;
    b.newNoteActions = it;
    b.envelopeCarry = it;
    b.pitchEnvelopes = it;
    b.envelopeEndFades = it;
    // Preset 2 therefore stacks three layers: the faithful switches, the tracker block and those
    // set from this flag. Preset 3 stops after the second.
    const bool protracker = preset == MUSIC_PRESET_PROTRACKER;
    b.glissando = protracker;
    b.channelFinetune = protracker;
    b.sampleOffsetPastEndLoops = protracker;
    b.speedZeroIgnored = protracker;
    b.vblankTiming = false; // chosen by the file (15-sample MODs)
    b.retriggerOnFirstTick = protracker;
    b.noteDelayZeroPlays = protracker;
    b.slidesWithoutMemory = protracker;
    b.tonePortamentoTargetClears = protracker;
    b.palClock = protracker;
    b.sampleOffsetStacks = protracker;
    b.resonantFilters = it;
    b.instrumentVariations = it;
    b.noteRestartsEnvelopes = it;
    return b;
}

namespace {
// An entry's position is its public index, counted from 0, so arpeggio_from_speed is 2. Inserting
// or reordering entries shifts the indices callers use. A new switch needs its own entry to be
// reachable by name.
constexpr MusicBehaviourField kFields[] = {
    {"fine_gains", &MusicBehaviour::fineGains},
    {"cross_fade_replaced_notes", &MusicBehaviour::crossFadeReplacedNotes},
    {"arpeggio_from_speed", &MusicBehaviour::arpeggioFromSpeed},
    {"amiga_vibrato_down_first", &MusicBehaviour::amigaVibratoDownFirst},
    {"auto_vibrato_linear_up_first", &MusicBehaviour::autoVibratoLinearUpFirst},
    {"one_point_envelopes", &MusicBehaviour::onePointEnvelopes},
    {"tremolo", &MusicBehaviour::tremolo},
    {"tremolo_waveform", &MusicBehaviour::tremoloWaveform},
    {"tremolo_holds_first_tick", &MusicBehaviour::tremoloHoldsFirstTick},
    {"key_off_at_tick", &MusicBehaviour::keyOffAtTick},
    {"format_channel_panning", &MusicBehaviour::formatChannelPanning},
    {"note_cuts", &MusicBehaviour::noteCuts},
    {"amiga_period_limits", &MusicBehaviour::amigaPeriodLimits},
    {"fast_volume_slides", &MusicBehaviour::fastVolumeSlides},
    {"shared_effect_memory", &MusicBehaviour::sharedEffectMemory},
    {"instrument_keyboard", &MusicBehaviour::instrumentKeyboard},
    {"global_volumes", &MusicBehaviour::globalVolumes},
    {"channel_pans", &MusicBehaviour::channelPans},
    {"note_cut_and_fade", &MusicBehaviour::noteCutAndFade},
    {"note_off_fades", &MusicBehaviour::noteOffFades},
    {"new_note_actions", &MusicBehaviour::newNoteActions},
    {"envelope_carry", &MusicBehaviour::envelopeCarry},
    {"pitch_envelopes", &MusicBehaviour::pitchEnvelopes},
    {"envelope_end_fades", &MusicBehaviour::envelopeEndFades},
    {"glissando", &MusicBehaviour::glissando},
    {"channel_finetune", &MusicBehaviour::channelFinetune},
    {"sample_offset_past_end_loops", &MusicBehaviour::sampleOffsetPastEndLoops},
    {"speed_zero_ignored", &MusicBehaviour::speedZeroIgnored},
    {"vblank_timing", &MusicBehaviour::vblankTiming},
    {"retrigger_on_first_tick", &MusicBehaviour::retriggerOnFirstTick},
    {"note_delay_zero_plays", &MusicBehaviour::noteDelayZeroPlays},
    {"slides_without_memory", &MusicBehaviour::slidesWithoutMemory},
    {"tone_portamento_target_clears", &MusicBehaviour::tonePortamentoTargetClears},
    {"pal_clock", &MusicBehaviour::palClock},
    {"sample_offset_stacks", &MusicBehaviour::sampleOffsetStacks},
    {"resonant_filters", &MusicBehaviour::resonantFilters},
    {"instrument_variations", &MusicBehaviour::instrumentVariations},
    {"note_restarts_envelopes", &MusicBehaviour::noteRestartsEnvelopes},
};
} // namespace

int32_t MusicBehaviourFieldCount() {
    // Derived from the array's size, so the count follows the table when entries are added.
    return static_cast<int32_t>(sizeof kFields / sizeof kFields[0]);
}

const MusicBehaviourField* MusicBehaviourFields() {
    // The array has static storage, so the pointer stays valid and must not be freed. No end
    // marker follows the last entry; callers must stop at MusicBehaviourFieldCount.
    return kFields;
}
