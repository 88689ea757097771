/*
 * Steps one 32-bit word, which wraps modulo 2^32, for the random draws and writes log lines
 * through a file handle held only for the call.
 */
#include "intro/effects/intro_runtime.h"

#include <cstdarg>
#include <cstdio>

namespace intro {

namespace {
uint32_t randState = 1;
}

int rand() {
    randState = randState * 214013u + 2531011u;
    // From the starting state 1, the first state is 2745024, which gives 41.
    return static_cast<int>((randState >> 16) & 0x7FFF);
}

uint32_t GetRandState() {
    return randState;
}
void SetRandState(uint32_t state) {
    randState = state;
}

void AppendLogLine(const char* fileName, const char* format, ...) {
    FILE* file = std::fopen(fileName, "a");
    if (!file) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fclose(file);
}

} // namespace intro
