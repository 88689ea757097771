// The 44-byte header of a 16-bit stereo PCM WAV file (little-endian), for the programs that
// write the player's frames to WAV files: the render tool and the web player.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

inline std::array<uint8_t, 44> MusicWavHeader(int32_t rate, uint64_t frames) {
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::array<uint8_t, 44> h{};
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            h[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    auto put16 = [&](int at, uint32_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(h.data(), "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate) * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}
