// The scene clock and the frame-rate measurement.
//
// The scene takes its time from the millisecond timer: `timeline` is the time since `startTime`
// in units of 10 seconds, read once at the start of every frame. The music runs from its own
// start and is never used to set it.
#pragma once

#include <cstdint>

// Scene clock origin in timer milliseconds, counted on a 64-bit clock that does not wrap (see
// SceneClockMilliseconds). Keys Y and X move it by a second.
extern double startTime;
// Scene time of the current frame: 1.0 is 10 s after startTime.
extern float timeline;

// Frame-rate measurement: frames presented since the last update, the time of that update and
// the last measured rate (0 until the first update, which comes more than 100 ms after start).
extern int frameCount;
extern double fpsWindowStart;
extern float fps;

// The millisecond timer extended to 64 bits, so that the clock neither wraps after 49 days nor
// loses precision when converted: a 32-bit float holds whole milliseconds only up to 2^24 ms
// (4.7 hours of timer time), after which the scene would move in steps of 2, 4, ... 512 ms.
double SceneClockMilliseconds();

// Step 1 of every frame: timeline = (now - startTime) x 0.0001, as a 32-bit float.
float ComputeTimeline();

// Takes the scene clock origin: the scene starts at timeline 0 from now.
void StartSceneClock();

// After each Present: counts the frame and, more than 100 ms after the last update, works out
// the rate over the frames since then.
void MeasureFrameRate();
