// IT's new note actions, duplicate checks and past note actions, on background voices: a note
// that plays on after its channel took a new one moves, as it sounds, to a free voice of the
// player that no channel of the song asks for (channel c plays on voice c) and runs its
// envelopes and fade-out there until it falls silent.
#include "intro/music/music_it_nna.h"

#include "intro/music/loaders/module_formats.h"
#include "intro/music/music_it_filter.h"
#include "intro/music/music_it_replay.h"

#include <algorithm>

namespace {

enum class Action : uint8_t { Cut, Continue, NoteOff, NoteFade };

Action FromNewNoteAction(NewNoteAction a) {
    switch (a) {
    case NewNoteAction::Continue:
        return Action::Continue;
    case NewNoteAction::NoteOff:
        return Action::NoteOff;
    case NewNoteAction::NoteFade:
        return Action::NoteFade;
    default:
        return Action::Cut;
    }
}

Action FromDuplicateAction(DuplicateAction a) {
    switch (a) {
    case DuplicateAction::NoteOff:
        return Action::NoteOff;
    case DuplicateAction::NoteFade:
        return Action::NoteFade;
    default:
        return Action::Cut;
    }
}

bool Playing(const MixerVoice& m, const MusicSong* song) {
    return m.ownerSong == song && !m.fadingOut && m.sample && m.sample->data;
}

// Ends a background voice: a fine voice ramps out and the mixer frees it; any other stops.
void Silence(MixerVoice& m, ChannelVoice& v) {
    v.backgroundInstrument = 0;
    m.fadingOut = true;
    if (m.fine && (m.fineLeft > 0.0 || m.fineRight > 0.0)) {
        MixerSetFineVolume(&m, 0.0); // the ramp to silence ends with the voice freed
        return;
    }
    m.sample = nullptr; // the mixer gives the voice back
}

void Apply(Action action, MixerVoice& m, ChannelVoice& v) {
    switch (action) {
    case Action::Cut:
        Silence(m, v);
        break;
    case Action::NoteOff:
        v.released = 1;
        break;
    case Action::NoteFade:
        v.fading = 1;
        break;
    case Action::Continue:
        break;
    }
}

// A free voice of the player that the song's channels never ask for, taken for the song.
MixerVoice* TakeSpare(MusicSong* song) {
    MusicPlayerState& st = *song->player;
    for (MusicListLink* link = st.freeList.prev; link != &st.freeList; link = link->prev) {
        MixerVoice* candidate = MusicListEntry<MixerVoice>(link);
        if (candidate->index >= song->channelCount && candidate->index < st.voiceCount) {
            MusicListRemove(&candidate->links);
            return candidate;
        }
    }
    return nullptr;
}

// Moves channel c's sound, as it plays, onto a background voice; false when none is free.
bool MoveToBackground(MusicSong* song, int32_t c, uint8_t instrument, uint8_t note, Action action) {
    MusicPlayerState& st = *song->player;
    MixerVoice& own = st.mixerVoices[c];
    MixerVoice* spare = TakeSpare(song);
    if (!spare) {
        return false;
    }
    const MusicListLink links = spare->links;
    const int32_t index = spare->index;
    *spare = own;
    spare->links = links;
    spare->index = index;
    spare->ownerSong = song;
    spare->fadingOut = false;
    MusicListAppend(&song->activeVoices, &spare->links);

    ChannelVoice& bg = st.channelVoices[index];
    MusicListRemove(&bg.links);
    const MusicListLink voiceLinks = bg.links;
    bg = st.channelVoices[c];
    bg.links = voiceLinks;
    bg.mixerVoice = spare;
    bg.voiceIndex = index;
    bg.flags = 0;
    bg.backgroundInstrument = static_cast<uint8_t>(instrument + 1);
    bg.backgroundNote = note;
    bg.backgroundChannel = static_cast<int16_t>(c);
    Apply(action, *spare, bg);
    // The channel's voice starts the new note from silence, with nothing left to fade.
    own.sample = nullptr;
    own.position = own.fraction = 0;
    return true;
}

template <typename F> void ForBackground(MusicSong* song, int32_t c, F f) {
    MusicPlayerState& st = *song->player;
    for (int32_t k = std::max<int32_t>(song->channelCount, 0); k < st.voiceCount; ++k) {
        ChannelVoice& v = st.channelVoices[k];
        MixerVoice& m = st.mixerVoices[k];
        if (v.backgroundInstrument != 0 && v.backgroundChannel == c && Playing(m, song)) {
            f(m, v);
        }
    }
}

} // namespace

void ItNewNote(MusicSong* song, int32_t c, uint8_t previousInstrument, uint8_t previousNote,
               uint8_t instrument, uint8_t note) {
    MusicPlayerState& st = *song->player;
    if (!st.open || st.measuring || c < 0 || c >= st.voiceCount || !song->instruments) {
        return;
    }
    // Duplicate checks: the new note's instrument ends the channel's background notes it repeats.
    const MusicFormatInstrument* next = ItInstrument(song, instrument);
    const MusicInstrument* nextRecord =
        instrument < song->instrumentCount ? &song->instruments[instrument] : nullptr;
    auto duplicate = [&](uint8_t otherInstrument, uint8_t otherNote) {
        if (!next || otherInstrument != instrument || !nextRecord) {
            return false;
        }
        switch (next->duplicateCheck) {
        case DuplicateCheck::Note:
            return otherNote == note;
        case DuplicateCheck::Sample: {
            // The samples the keyboard names (all of them, past the sixteen of the records' map).
            const auto sampleOf = [&](uint8_t n) {
                const int32_t itNote = n + 12; // XM note 0 (C-0) is IT note 12
                return itNote < 120 ? next->keyboard[itNote].sample : 0;
            };
            const auto played = sampleOf(note);
            return played != 0 && sampleOf(otherNote) == played;
        }
        case DuplicateCheck::Instrument:
            return true;
        default:
            return false;
        }
    };
    if (next && next->duplicateCheck != DuplicateCheck::Off) {
        const Action action = FromDuplicateAction(next->duplicateAction);
        ForBackground(song, c, [&](MixerVoice& m, ChannelVoice& v) {
            if (duplicate(static_cast<uint8_t>(v.backgroundInstrument - 1), v.backgroundNote)) {
                Apply(action, m, v);
            }
        });
    }

    // The playing note's own action.
    ChannelVoice& own = st.channelVoices[c];
    const MusicFormatInstrument* previous = ItInstrument(song, previousInstrument);
    if (!previous || own.mixerVoice != &st.mixerVoices[c] || !Playing(st.mixerVoices[c], song) ||
        song->muted[c]) {
        own.newNoteAction = 0;
        return;
    }
    Action action = own.newNoteAction != 0 ? static_cast<Action>(own.newNoteAction - 1)
                                           : FromNewNoteAction(previous->newNoteAction);
    if (duplicate(previousInstrument, previousNote)) {
        action = FromDuplicateAction(next->duplicateAction);
    }
    own.newNoteAction = 0;
    if (action != Action::Cut) {
        MoveToBackground(song, c, previousInstrument, previousNote, action);
    }
}

void ItStepBackgroundVoices(MusicSong* song) {
    MusicPlayerState& st = *song->player;
    if (!st.open || !st.mixerVoices) {
        return;
    }
    for (int32_t k = std::max<int32_t>(song->channelCount, 0); k < st.voiceCount; ++k) {
        ChannelVoice& v = st.channelVoices[k];
        MixerVoice& m = st.mixerVoices[k];
        if (v.backgroundInstrument == 0) {
            continue;
        }
        if (!Playing(m, song)) {
            // Ended, stolen by a cross-fade, or freed with its song: no longer ours.
            if (m.ownerSong == song && !m.fadingOut) {
                Silence(m, v);
            }
            v.backgroundInstrument = 0;
            continue;
        }
        const uint8_t instrument = static_cast<uint8_t>(v.backgroundInstrument - 1);
        if (instrument >= song->instrumentCount) {
            Silence(m, v);
            continue;
        }
        const MusicInstrument* ins = &song->instruments[instrument];
        if ((ins->volumeType & 1) && !v.volumeEnvelope.done) {
            StepEnvelope(&v, &v.volumeEnvelope, ins->volumePoints, ins->volumePointCount,
                         ins->volumeType, ins->volumeSustain, ins->volumeLoopStart,
                         ins->volumeLoopEnd, UPDATE_VOLUME);
        }
        if ((ins->panningType & 1) && !v.panningEnvelope.done) {
            StepEnvelope(&v, &v.panningEnvelope, ins->panningPoints, ins->panningPointCount,
                         ins->panningType, ins->panningSustain, ins->panningLoopStart,
                         ins->panningLoopEnd, UPDATE_PANNING);
        }
        ItBackgroundPitchEnvelope(song, instrument, &v, &m);
        ItBackgroundFilter(song, instrument, &v, &m);
        if (song->behaviour.envelopeEndFades && (ins->volumeType & 1) && v.volumeEnvelope.done) {
            v.fading = 1;
        }
        if (v.released || v.fading) {
            v.fadeoutVolume = std::max(v.fadeoutVolume - static_cast<int32_t>(ins->fadeout), 0);
        }
        const bool envelopeEnded =
            (ins->volumeType & 1) && v.volumeEnvelope.done && v.volumeEnvelope.fine <= 0;
        if (v.fadeoutVolume == 0 || envelopeEnded) {
            Silence(m, v);
            continue;
        }
        const double gain = std::clamp(v.volume, 0, 64) / 64.0 *
                            (v.volumeEnvelope.fine / (64.0 * 65536.0)) *
                            (v.fadeoutVolume / 65536.0) * (song->globalVolume / 64.0) *
                            ItGain(song, v.backgroundChannel, instrument, v.backgroundNote);
        const double envelope = v.panningEnvelope.fine / 65536.0 - 32.0;
        const double panning = v.panning + (128 - std::abs(v.panning - 128)) / 32.0 * envelope;
        if (m.fine) {
            MixerSetFineVolume(&m, gain);
            MixerSetFinePanning(&m, panning);
        } else {
            MixerSetVolume(&m, static_cast<int32_t>(std::clamp(gain, 0.0, 1.0) * 127.0));
            MixerSetPanning(&m, static_cast<int32_t>(panning));
        }
    }
}

void ItNoteActionCommand(MusicSong* song, int32_t c, uint8_t parameter) {
    MusicPlayerState& st = *song->player;
    if (!st.open || c < 0 || c >= st.voiceCount || (parameter >> 4) != 7) {
        return;
    }
    const int32_t x = parameter & 15;
    if (x <= 2) {
        const Action action = x == 0 ? Action::Cut : (x == 1 ? Action::NoteOff : Action::NoteFade);
        ForBackground(song, c, [&](MixerVoice& m, ChannelVoice& v) { Apply(action, m, v); });
    } else if (x <= 6) {
        st.channelVoices[c].newNoteAction = static_cast<uint8_t>(x - 3 + 1);
    }
}
