// The frame script's own state and its small pure steps, apart from the device calls so that
// tests can drive them: the beat pulse and the beat-driven field of view.
#pragma once

// Music-driven value: narrows the field of view while above 0. Steps per frame, not per time.
extern float beatPulse;

// Step 3 of a frame: a pulse above 0 loses 1.25.
void DecayBeatPulse();
// Step 6: in orders above 3 the beat rows, in order 3 the fill rows, add 2.5 -- on every frame
// drawn during such a row.
void PulseOnRow(int order, int row);
// Step 8: pi / (4 + 0.1 x beatPulse); pi/4 at rest.
float BeatFieldOfView();
