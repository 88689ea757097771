// The WAV headers of rendered sound: the plain 44-byte one, and the 80-byte one that stays a
// RIFF file (with a JUNK chunk) up to 4 GiB and becomes RF64 past it.
#include "tools/xmtool/wav_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

template <size_t N> uint64_t Field(const std::array<uint8_t, N>& h, size_t at, int bytes) {
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = v << 8 | h[at + size_t(k)];
    return v;
}
template <size_t N> std::string Tag(const std::array<uint8_t, N>& h, size_t at) {
    return std::string(reinterpret_cast<const char*>(h.data() + at), 4);
}

TEST(WavHeader, LongHeaderIsRiffUpToTheLimitAndRf64Beyond) {
    // 72 header bytes after the size field plus the data must fit 32 bits for RIFF.
    const uint64_t lastRiffFrames = (0xFFFFFFFFull - 72) / 4;
    struct Case {
        uint64_t frames;
        bool rf64;
    };
    const Case cases[] = {{0, false},
                          {44100, false},
                          {lastRiffFrames, false},
                          {lastRiffFrames + 1, true},
                          {uint64_t(48000) * 3600 * 24, true}}; // a day at 48 kHz: 16.6 GB
    for (const Case& c : cases) {
        const auto h = LongWavHeader(48000, c.frames);
        const uint64_t data = c.frames * 4;
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(Tag(h, 0), c.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(Tag(h, 8), "WAVE");
        EXPECT_EQ(Tag(h, 12), c.rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(Field(h, 16, 4), 28u);
        EXPECT_EQ(Tag(h, 48), "fmt ");
        EXPECT_EQ(Field(h, 52, 4), 16u);
        EXPECT_EQ(Field(h, 56, 2), 1u); // PCM
        EXPECT_EQ(Field(h, 58, 2), 2u);
        EXPECT_EQ(Field(h, 60, 4), 48000u);
        EXPECT_EQ(Field(h, 64, 4), 48000u * 4);
        EXPECT_EQ(Field(h, 68, 2), 4u);
        EXPECT_EQ(Field(h, 70, 2), 16u);
        EXPECT_EQ(Tag(h, 72), "data");
        if (c.rf64) {
            EXPECT_EQ(Field(h, 4, 4), 0xFFFFFFFFu);
            EXPECT_EQ(Field(h, 20, 8), 72 + data); // RIFF size
            EXPECT_EQ(Field(h, 28, 8), data);      // data size
            EXPECT_EQ(Field(h, 36, 8), c.frames);  // sample frames
            EXPECT_EQ(Field(h, 44, 4), 0u);        // no table
            EXPECT_EQ(Field(h, 76, 4), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(Field(h, 4, 4), 72 + data);
            EXPECT_TRUE(std::all_of(h.begin() + 20, h.begin() + 48, [](uint8_t b) {
                return b == 0;
            })) << "the JUNK chunk is zeros";
            EXPECT_EQ(Field(h, 76, 4), data);
        }
    }
}

TEST(WavHeader, PlainHeaderDescribesSixteenBitStereo) {
    const auto h = WavHeader(22050, 1000);
    EXPECT_EQ(Tag(h, 0), "RIFF");
    EXPECT_EQ(Field(h, 4, 4), 36u + 4000);
    EXPECT_EQ(Tag(h, 36), "data");
    EXPECT_EQ(Field(h, 40, 4), 4000u);
    EXPECT_EQ(Field(h, 24, 4), 22050u);
}

} // namespace
