// Frames converted for the H.264 encoder: BT.709 limited-range values of known colours, the
// chroma of each 2 x 2 block from its average, and rows read at their pitch.
#include "platform/d3d8/d3d8_yuv420.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Expected {
    const char* name;
    uint32_t pixel; // X8R8G8B8
    int y, cb, cr;  // rounded from Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B) and so on
};

// The same colour over a whole 6 x 4 frame gives its values in every sample.
TEST(Yuv420, KnownColours) {
    const Expected colours[] = {
        {"black", 0x000000, 16, 128, 128},
        {"white", 0xFFFFFF, 235, 128, 128},
        {"red", 0xFF0000, 63, 102, 240},
        {"green", 0x00FF00, 173, 42, 26},
        {"blue", 0x0000FF, 32, 240, 118},
        {"grey", 0x808080, 126, 128, 128},
        {"orange", 0xFF8000, 141, 59, 189},
        {"dark", 0x0A141E, 32, 133, 123},
        {"unused byte set", 0xFF0A141E, 32, 133, 123},
    };
    constexpr int kWidth = 6, kHeight = 4;
    for (const Expected& c : colours) {
        const std::vector<uint32_t> pixels(kWidth * kHeight, c.pixel);
        std::vector<uint8_t> yuv(d3d8Yuv420Size(kWidth, kHeight), 0x55);
        ASSERT_EQ(yuv.size(), 36u);
        d3d8ConvertToYuv420(pixels.data(), kWidth, kHeight, kWidth * 4, yuv.data());
        for (int i = 0; i < kWidth * kHeight; ++i)
            EXPECT_EQ(yuv[i], c.y) << c.name << " Y " << i;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(yuv[24 + i], c.cb) << c.name << " Cb " << i;
            EXPECT_EQ(yuv[30 + i], c.cr) << c.name << " Cr " << i;
        }
    }
}

// Two 2 x 2 blocks, rows 32 bytes apart (the last 16 of each never read): the left block mixes
// red and blue, the right one is white over black.
TEST(Yuv420, BlocksAveragedAndPitchKept) {
    const uint32_t junk = 0xDEADBEEF;
    const uint32_t pixels[] = {
        0xFF0000, 0x0000FF, 0xFFFFFF, 0xFFFFFF, junk, junk, junk, junk, //
        0x0000FF, 0xFF0000, 0x000000, 0x000000, junk, junk, junk, junk,
    };
    std::vector<uint8_t> yuv(d3d8Yuv420Size(4, 2));
    d3d8ConvertToYuv420(pixels, 4, 2, 8 * 4, yuv.data());
    const std::vector<uint8_t> expected = {
        63,  32,  235, 235, // Y: red, blue, white, white
        32,  63,  16,  16,  // blue, red, black, black
        171, 128,           // Cb: the mean of red and blue (127.5, 0, 127.5), then grey
        179, 128,           // Cr
    };
    EXPECT_EQ(yuv, expected);
}

} // namespace
