/*
 * Turns song rows into a zoom: listed rows raise one shared pulse, each frame lowers it, and the
 * field of view is computed from what remains.
 */
#include "intro/scene/scene_script.h"

float beatPulse = 0.0f;

namespace {

const int beatRows[12] = {0, 10, 16, 24, 26, 32, 42, 45, 48, 57, 58, 59};
const int fillRows[3] = {60, 61, 62};

template <int N> bool Contains(const int (&rows)[N], int row) {
    for (int r : rows) {
        if (r == row) {
            return true;
        }
    }
    return false;
}

} // namespace

void DecayBeatPulse() {
    // Both step sizes are exact in binary, so the pulse lands on exactly 0.
    if (beatPulse > 0.0f) {
        beatPulse -= 1.25f;
    }
}

void PulseOnRow(int order, int row) {
    if (order > 3 && Contains(beatRows, row)) {
        beatPulse += 2.5f;
    }
    if (order == 3 && Contains(fillRows, row)) {
        beatPulse += 2.5f;
    }
}

float BeatFieldOfView() {
    return 3.1415927f / (4.0f + 0.1f * beatPulse);
}
