// The intro's run-time helpers shared by the effects and the scene: the one pseudo-random
// generator and the append-only log lines.
#pragma once

#include <cstdint>

namespace intro {

// The intro's one pseudo-random generator. It is never seeded: every run draws the same
// sequence, shared in call order by the particle systems and the debug overlay, so the order of
// the calls is part of an exact replay. Returns 0 to 32767.
int rand();

// Scales rand() to 0 ... 1 with the float 1/32767, as every effect does.
inline float rnd() {
    return static_cast<float>(rand()) * (1.0f / 32767.0f);
}

// The generator's state, for tests that replay a stretch of the sequence.
uint32_t GetRandState();
void SetRandState(uint32_t state);

// Appends one formatted line to a log file in the current directory: open in text append mode,
// write, close, so every entry survives a crash and entries accumulate over runs. A file that
// cannot be opened drops the line.
void AppendLogLine(const char* fileName, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

} // namespace intro
