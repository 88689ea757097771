// Modules for the library's tests, built with xm_writer.h.
#pragma once

#include "tests/music/xm_writer.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace librarytest {

// One looped 16-bit saw tone.
inline xm::Sample Saw() {
    xm::Sample s;
    s.sixteenBit = true;
    for (int k = 0; k < 64; ++k)
        s.values.push_back(int16_t((k - 32) * 600));
    s.loopType = xm::kForward;
    s.loopLength = 64;
    return s;
}

// 2 channels, one 16-row pattern at speed 6 and 125 BPM (882 frames a tick at 44100 Hz, 120 ms a
// row): a note on channel 0 at row 0, on channel 1 at row 4, a key-off on channel 0 at row 12.
inline xm::Module Short() {
    xm::Module m;
    m.name = "short one";
    m.channels = 2;
    m.patterns.push_back(xm::Pattern(16, 2));
    m.patterns[0].at(0, 0, 2) = {49, 1, 0, 0, 0};
    m.patterns[0].at(4, 1, 2) = {56, 1, 0x30, 0xA, 0x01};
    m.patterns[0].at(12, 0, 2) = {97, 0, 0, 0, 0};
    m.instruments.push_back(xm::SingleSampleInstrument(Saw()));
    m.instruments[0].name = "saw";
    return m;
}

constexpr int32_t kTickFrames = 882;       // at 44100 Hz
constexpr int32_t kRowFrames = 6 * 882;    // 5292
constexpr int32_t kPassFrames = 16 * 5292; // 84672

} // namespace librarytest
