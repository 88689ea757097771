#include "intro/scene/scene_clock.h"

#include "platform/winmm/mmsystem.h"

namespace {

// Extends timeGetTime to 64 bits by adding up the differences of successive reads; a 32-bit
// difference survives the wrap of the timer. The first read sets the base.
struct TimerExtension {
    bool started = false;
    DWORD last = 0;
    int64_t total = 0;

    int64_t Read() {
        const DWORD now = timeGetTime();
        if (!started) {
            started = true;
            last = now;
            total = static_cast<int64_t>(now);
            return total;
        }
        total += static_cast<int32_t>(now - last); // signed: a timer set back moves it back
        last = now;
        return total;
    }
};

TimerExtension timer;

} // namespace

double startTime = 0.0;
float timeline = 0.0f;

int frameCount = 0;
double fpsWindowStart = SceneClockMilliseconds(); // read before the program starts, as designed
float fps = 0.0f;

double SceneClockMilliseconds() {
    return static_cast<double>(timer.Read());
}

float ComputeTimeline() {
    // The difference is taken in double, where milliseconds stay exact, and only the result
    // becomes a 32-bit float: at ten hours the timeline then still resolves 0.25 ms.
    timeline = static_cast<float>((SceneClockMilliseconds() - startTime) * 0.0001);
    return timeline;
}

void StartSceneClock() {
    startTime = SceneClockMilliseconds();
}

void MeasureFrameRate() {
    ++frameCount;
    const double now = SceneClockMilliseconds();
    if (now < fpsWindowStart) {
        // The timer was switched (a recording moves it to its virtual clock): start a new window.
        fpsWindowStart = now;
        frameCount = 0;
        return;
    }
    if (now - fpsWindowStart > 100.0) {
        const double t = SceneClockMilliseconds();
        fps = static_cast<float>(frameCount / (t - fpsWindowStart) * 1000.0);
        fpsWindowStart = t;
        frameCount = 0;
    }
}
