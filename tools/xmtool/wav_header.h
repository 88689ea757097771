// The headers of 16-bit stereo PCM WAV files (little-endian) that the tools write.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

inline std::array<uint8_t, 44> WavHeader(int32_t rate, uint64_t frames) {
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

// The 80-byte header for a WAV file that may pass the 32-bit size limit: a plain RIFF header
// with a 28-byte JUNK chunk while the file fits in 4 GiB, or an RF64 header (ds64 chunk with the
// 64-bit sizes, 32-bit sizes all 0xFFFFFFFF) beyond it. Both have the same length, so a writer
// that reserves it first can still turn a long render into RF64 at the end.
inline std::array<uint8_t, 80> LongWavHeader(int32_t rate, uint64_t frames) {
    const uint64_t dataBytes = frames * 4;
    const uint64_t riffBytes = 72 + dataBytes; // everything after the RIFF size field
    const bool rf64 = riffBytes > 0xFFFFFFFFu;
    std::array<uint8_t, 80> h{};
    auto put = [&](int at, uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            h[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    std::memcpy(h.data(), rf64 ? "RF64" : "RIFF", 4);
    put(4, rf64 ? 0xFFFFFFFFu : riffBytes, 4);
    std::memcpy(h.data() + 8, rf64 ? "WAVEds64" : "WAVEJUNK", 8);
    put(16, 28, 4);
    if (rf64) {
        put(20, riffBytes, 8);
        put(28, dataBytes, 8);
        put(36, frames, 8);
        put(44, 0, 4); // no table of other chunk sizes
    }
    const auto plain = WavHeader(rate, 0);
    std::memcpy(h.data() + 48, plain.data() + 12, 32); // the fmt chunk and the data chunk's name
    put(76, rf64 ? 0xFFFFFFFFu : dataBytes, 4);
    return h;
}
