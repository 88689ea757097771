// The timed text events: 47 lines of text shown at fixed scene times, on six title screens and
// five screens of plain lines. Each frame the pass walks the whole table, steps every event's
// fade and draws the events whose time window holds the frame's timeline.
#pragma once

#include <cstdio>
#include <cstring>

#include "intro/effects/particle_system.h"

struct TextEvent {
    const char* text; // two records may share one text
    float x;          // position in the viewport-relative coordinates of DrawViewportText
    float y;
    float start;   // timeline: fade-in and drawing begin
    float end;     // timeline: fade-out begins; drawing stops 0.2 later
    float fade;    // 0 to 1
    int fadedIn;   // becomes 1 when fade reaches 1.0 and stays 1
    int intensity; // red level of the colour
    int style;     // 0: plain line; 1: title with echoes and sparks; other values are never drawn
};

constexpr int textEventCount = 47;
extern TextEvent textEvents[textEventCount];

// Fills textEvents with the texts and layout of the intro, all fades at 0. PrepareScene calls it
// once; tests call it to start from a fresh table.
void ResetTextEvents();

constexpr DWORD TEXT_EVENT_FLAGS = 4; // TEXTFONT_FILTERED
constexpr float TEXT_EVENT_Z = 0.9f;

// Steps the fade of one event at timeline W: fade and intensity change per frame, not per unit
// of time. In 32-bit floats 0.01 steps pass 1.0 on the 101st step, so a shown line has
// intensity 202.
inline void StepTextEventFade(TextEvent& e, float W) {
    if (W >= e.start && e.fadedIn != 1) {
        e.fade += 0.01f;
        e.intensity += 2;
        if (e.fade >= 1.0f) {
            e.fadedIn = 1;
        }
    }
    if (W >= e.end && e.fadedIn == 1 && e.fade > 0.0f) {
        e.fade -= 0.01f;
        if (e.fade < 0.0f) {
            e.fade = 0.0f;
        }
        e.intensity -= 2;
        if (e.intensity < 0) {
            e.intensity = 0;
        }
    }
}

inline DWORD TextEventColour(int level) {
    return 0xff000000u + (static_cast<DWORD>(level) << 16);
}

// The text-event pass at timeline W.
//   draw(x, y, z, xScale, yScale, colour, text, flags): draws one line (DrawViewportText), or
//       nothing when there is no font; the fades advance either way.
//   emit(emitterPosition): moves the title sparks (UpdateEmitter of the third particle system).
template <class Draw, class Emit>
void RunTextEvents(TextEvent* events, int count, float W, Draw&& draw, Emit&& emit) {
    for (int i = 0; i < count; ++i) {
        TextEvent& e = events[i];
        StepTextEventFade(e, W);
        if (!(e.start <= W && W <= e.end + 0.2f)) {
            continue;
        }
        const float d = W - e.start;
        const DWORD colour = TextEventColour(e.intensity);
        switch (e.style) {
        case 0:
            draw(e.x + 0.128f + d * 0.33333334f, e.y + 0.1f, TEXT_EVENT_Z, 0.025f, 0.025f, colour,
                 e.text, TEXT_EVENT_FLAGS);
            break;
        case 1: {
            // Sparks start at x -20 and run right by 40 units per timeline unit.
            emit(D3DXVECTOR3{d * 40.0f - 20.0f, 1.8f, 0.0f});
            draw(e.x + 0.128f + d * 0.25f, e.y + 0.1f, TEXT_EVENT_Z, 0.03f, 0.019333333f, colour,
                 e.text, TEXT_EVENT_FLAGS);
            char echo[512];
            echo[0] = '\0';
            for (int n = 0; n < 7; ++n) {
                const size_t used = std::strlen(echo);
                std::snprintf(echo + used, sizeof(echo) - used, "%s", e.text);
            }
            draw(e.x + 0.2f + d * 0.25f, e.y + 0.085f, TEXT_EVENT_Z, 0.015f, 0.0096666664f, colour,
                 echo, TEXT_EVENT_FLAGS);
            draw(e.x - d * 0.5f, e.y, TEXT_EVENT_Z, 0.09f + d * 0.2f, 0.058f,
                 TextEventColour((e.intensity + 60) / 3), e.text, TEXT_EVENT_FLAGS);
            draw(e.x - d * 0.25f, e.y, TEXT_EVENT_Z, 0.09f + d * 0.1f, 0.058f,
                 TextEventColour((e.intensity + 60) / 2), e.text, TEXT_EVENT_FLAGS);
            draw(e.x + d * 0.25f, e.y, TEXT_EVENT_Z, 0.09f, 0.058f, colour, e.text,
                 TEXT_EVENT_FLAGS);
            break;
        }
        default:
            break; // other styles are never drawn
        }
    }
}
