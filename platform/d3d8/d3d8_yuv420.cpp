// X8R8G8B8 to BT.709 Y'CbCr 4:2:0 in integers (16 fraction bits). The loops are written so that
// the compiler vectorises them; the AVX2 clone does the same integer sums, so every processor
// gets the same bytes.
#include "platform/d3d8/d3d8_yuv420.h"

namespace {

// Limited range: Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B); Cb and Cr scale the colour
// differences (B - Y) / 1.8556 and (R - Y) / 1.5748 by 224/255 around 128. Each row of
// coefficients below is that times 65536, rounded so that Cb and Cr rows sum to 0 (grey stays
// at 128 exactly).
constexpr int32_t kYR = 11966, kYG = 40254, kYB = 4064;
constexpr int32_t kCbR = -6596, kCbG = -22189, kCbB = 28785;
constexpr int32_t kCrR = 28785, kCrG = -26145, kCrB = -2640;

// Both the offset and the rounding half are folded into one constant; sums stay positive.
constexpr int32_t kYOffset = (16 << 16) + (1 << 15);
// Chroma works on sums of four pixels: two more fraction bits.
constexpr int32_t kCOffset = (128 << 18) + (1 << 17);

// Clones are left to GCC builds without sanitizers (their resolvers run before a sanitizer
// runtime is ready).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define YUV_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define YUV_CLONES
#endif

YUV_CLONES void lumaRow(const uint32_t* __restrict row, int width, uint8_t* __restrict y) {
    for (int x = 0; x < width; ++x) {
        const int32_t p = static_cast<int32_t>(row[x]);
        const int32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        y[x] = static_cast<uint8_t>((kYR * r + kYG * g + kYB * b + kYOffset) >> 16);
    }
}

YUV_CLONES void chromaRow(const uint32_t* __restrict top, const uint32_t* __restrict bottom,
                          int halfWidth, uint8_t* __restrict cb, uint8_t* __restrict cr) {
    for (int x = 0; x < halfWidth; ++x) {
        const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        // Red and blue summed together (each in its own 16-bit half), green apart.
        const uint32_t rb = (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF);
        const uint32_t gs = (a & 0xFF00) + (b & 0xFF00) + (c & 0xFF00) + (d & 0xFF00);
        const int32_t rs = static_cast<int32_t>(rb >> 16), bs = static_cast<int32_t>(rb & 0xFFFF),
                      g = static_cast<int32_t>(gs >> 8);
        cb[x] = static_cast<uint8_t>((kCbR * rs + kCbG * g + kCbB * bs + kCOffset) >> 18);
        cr[x] = static_cast<uint8_t>((kCrR * rs + kCrG * g + kCrB * bs + kCOffset) >> 18);
    }
}

} // namespace

size_t d3d8Yuv420Size(int width, int height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return pixels + pixels / 2;
}

void d3d8ConvertToYuv420(const uint32_t* pixels, int width, int height, int pitchBytes,
                         uint8_t* yuv) {
    const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int halfWidth = width / 2;
    uint8_t* cb = yuv + lumaBytes;
    uint8_t* cr = cb + lumaBytes / 4;
    const auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                 static_cast<ptrdiff_t>(pitchBytes) * y);
    };
    for (int y = 0; y < height; y += 2) {
        lumaRow(row(y), width, yuv + static_cast<size_t>(width) * y);
        lumaRow(row(y + 1), width, yuv + static_cast<size_t>(width) * (y + 1));
        const size_t chromaRowStart = static_cast<size_t>(halfWidth) * (y / 2);
        chromaRow(row(y), row(y + 1), halfWidth, cb + chromaRowStart, cr + chromaRowStart);
    }
}
