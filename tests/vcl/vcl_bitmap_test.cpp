// Bitmaps: BMP files of every depth read, written and refused; sizes, copies, transparency.
#include "platform/vcl/vcl.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Appends the low byte first, the little-endian order of BMP fields; bits above 16 are dropped by
// the casts.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Low half first, so 0x00FF0000 lands as 00 00 FF 00: a red palette entry in B, G, R, 0 order.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A BMP of 3 x 2 pixels at the given depth; rows as given (top row first), already packed.
std::vector<uint8_t> Bmp(int bits, int height, const std::vector<std::vector<uint8_t>>& rows,
                         const std::vector<uint32_t>& palette, uint32_t compression = 0,
                         const std::vector<uint32_t>& masks = {}) {
    std::vector<uint8_t> pixels;
    std::vector<std::vector<uint8_t>> ordered = rows;
    // A positive height means the file stores its bottom row first, so the rows are turned over; a
    // negative one marks a top-down file and keeps the order given.
    if (height > 0)
        std::reverse(ordered.begin(), ordered.end());
    for (auto row : ordered) {
        // BMP rows are padded to a multiple of four bytes: three 8-bit pixels take 4 bytes, three
        // 24-bit pixels take 9 and grow to 12.
        while (row.size() % 4)
            row.push_back(0);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    // Pixels start after the 14-byte file header, the 40-byte info header, the masks and the
    // palette; with three colours and no masks that is 54 + 12 = 66.
    const uint32_t offset = 14 + 40 + uint32_t(masks.size() * 4 + palette.size() * 4);
    std::vector<uint8_t> out{'B', 'M'};
    Put32(out, offset + uint32_t(pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, 3);
    // The cast keeps the two's complement bits, so -2 is written as 0xFFFFFFFE and reads back as a
    // signed height.
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, uint16_t(bits));
    Put32(out, compression);
    Put32(out, uint32_t(pixels.size()));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, uint32_t(palette.size()));
    Put32(out, 0);
    for (uint32_t m : masks)
        Put32(out, m);
    for (uint32_t c : palette)
        Put32(out, c); // 0x00RRGGBB as B, G, R, 0
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

COLORREF At(TBitmap& b, int x, int y) {
    return b.Handle()->GetPixelColor(x, y);
}

// Each file has red, green, blue as its top row, except the 1-bit one. Indexed pixels are packed
// from the high bits down: 4-bit 0x01, 0x20 gives indexes 0, 1, 2. The 565 case uses compression
// 3, whose three channel masks follow the header.
TEST(TBitmap, ReadsEveryDepth) {
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const std::vector<uint32_t> pal{0xFF0000, 0x00FF00, 0x0000FF};
    const Case cases[] = {
        {"8-bit", Bmp(8, 2, {{0, 1, 2}, {2, 1, 0}}, pal)},
        {"8-bit top-down", Bmp(8, -2, {{0, 1, 2}, {2, 1, 0}}, pal)},
        {"4-bit", Bmp(4, 2, {{0x01, 0x20}, {0x21, 0x00}}, pal)},
        {"1-bit", Bmp(1, 2, {{0x40}, {0x00}}, {0xFF0000, 0x00FF00})},
        {"24-bit",
         Bmp(24, 2, {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 0, 0, 0, 255, 0, 0, 0, 255}}, {})},
        {"32-bit", Bmp(32, 2,
                       {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0},
                        {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}},
                       {})},
        {"16-bit 565",
         Bmp(16, 2, {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8}},
             {}, 3, {0xF800, 0x07E0, 0x001F})},
    };
    for (const Case& c : cases) {
        TBitmap b;
        ASSERT_NO_THROW(b.LoadFromBmp(c.file.data(), c.file.size())) << c.name;
        ASSERT_EQ(b.Width(), 3) << c.name;
        ASSERT_EQ(b.Height(), 2) << c.name;
        EXPECT_EQ(At(b, 0, 0), red) << c.name;
        EXPECT_EQ(At(b, 1, 0), green) << c.name;
        // Two colours cannot hold blue: 0x40 is the bits 0, 1, 0, which gives red, green, red.
        if (std::string(c.name) != "1-bit") {
            EXPECT_EQ(At(b, 2, 0), blue) << c.name;
            EXPECT_EQ(At(b, 0, 1), blue) << c.name;
        }
    }
}

// One bitmap takes all the refusals in turn, so each bad file must throw and also leave the first
// picture readable.
TEST(TBitmap, RefusesBadFilesAndKeepsItsPicture) {
    const std::vector<uint32_t> pal{0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<uint8_t> good = Bmp(8, 2, {{0, 1, 2}, {2, 1, 0}}, pal);
    TBitmap b;
    b.LoadFromBmp(good.data(), good.size());
    struct Case {
        const char* why;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"signature", good});
    cases.back().file[0] = 'X';
    // The good file is 66 + 8 = 74 bytes; 71 cut into the last stored row, which is the top one.
    cases.push_back({"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    cases.push_back({"run-length", Bmp(8, 2, {{0, 1, 2}, {2, 1, 0}}, pal, 1)});
    cases.push_back({"depth", Bmp(7, 2, {{0, 1, 2}, {2, 1, 0}}, pal)});
    // Twenty bytes end inside the info header, just after the first two bytes of the width.
    cases.push_back({"too short", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    auto huge = good;
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    huge[20] = 0xFF; // width 16 million
    cases.push_back({"size", huge});
    auto palette = good;
    palette[46] = 0; // 65,536 colours claimed
    palette[47] = 0;
    palette[48] = 1;
    cases.push_back({"palette", palette});
    for (const Case& c : cases) {
        EXPECT_THROW(b.LoadFromBmp(c.file.data(), c.file.size()), EInvalidGraphic) << c.why;
        EXPECT_EQ(b.Width(), 3) << c.why;
        EXPECT_EQ(At(b, 1, 0), RGB(0, 255, 0)) << c.why;
    }
    EXPECT_THROW(b.LoadFromBmp(nullptr, 0), EInvalidGraphic);
}

TEST(TBitmap, RandomDamageNeverCrashes) {
    const std::vector<uint8_t> good =
        Bmp(8, 2, {{0, 1, 2}, {2, 1, 0}}, {0xFF0000, 0x00FF00, 0x0000FF});
    // The fixed seed gives the same random sequence on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> file = good;
        // The bound is drawn anew before each pass: the first write always happens, a third is the
        // most there can be.
        for (int e = 0; e < 1 + int(rng() % 3); ++e)
            file[rng() % file.size()] = uint8_t(rng());
        if (rng() % 4 == 0)
            file.resize(rng() % file.size());
        TBitmap b;
        // A damaged file may still load; what fails the test is an exception of another type or a
        // crash.
        try {
            b.LoadFromBmp(file.data(), file.size());
        } catch (const EInvalidGraphic&) {
        }
    }
}

TEST(TBitmap, SaveLoadResizeAssignTransparentColour) {
    TBitmap a;
    a.SetSize(5, 4);
    EXPECT_EQ(At(a, 4, 3), RGB(255, 255, 255)); // new pixels are white
    a.Canvas()->SetPixel(1, 2, TColor(RGB(9, 8, 7)));
    a.Canvas()->SetPixel(0, 3, clRed);
    // With no colour set, the transparent one is read from pixel (0, 3), the bottom-left of a 5 x
    // 4 bitmap, painted red just above.
    EXPECT_EQ(ColorToRGB(a.TransparentColor()), RGB(255, 0, 0)); // bottom-left pixel
    a.SetTransparentColor(clBlue);
    EXPECT_EQ(a.TransparentColor(), clBlue);

    const std::vector<uint8_t> file = a.SaveToBmp();
    TBitmap b;
    b.LoadFromBmp(file.data(), file.size());
    EXPECT_EQ(At(b, 1, 2), RGB(9, 8, 7));

    TBitmap c;
    c.Assign(&b);
    EXPECT_EQ(At(c, 1, 2), RGB(9, 8, 7));
    c.SetSize(2, 3); // keeps the overlap
    // Pixel (1, 2) is the last corner that a 2 x 3 bitmap still holds.
    EXPECT_EQ(At(c, 1, 2), RGB(9, 8, 7));
    c.SetSize(0, 3);
    EXPECT_TRUE(c.Empty());
}

TEST(TPicture, DataWithClassNameAndLength) {
    const std::vector<uint8_t> bmp =
        Bmp(8, 2, {{0, 1, 2}, {2, 1, 0}}, {0xFF0000, 0x00FF00, 0x0000FF});
    TValue v;
    v.kind = TValue::Kind::Binary;
    // The data is a length byte, the class name, a 32-bit little-endian size and then the BMP
    // file; the size therefore starts at byte 8, after 1 + 7 bytes.
    v.binary = {7, 'T', 'B', 'i', 't', 'm', 'a', 'p'};
    Put32(v.binary, uint32_t(bmp.size()));
    v.binary.insert(v.binary.end(), bmp.begin(), bmp.end());
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    ASSERT_TRUE(picture.SetPublishedProperty("Data", v));
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_GE(changes, 1);

    TValue longer = v;
    // The low byte of the size goes from 74 to 255, while only 74 bytes follow.
    longer.binary[8] = 0xFF; // stated length beyond the data
    EXPECT_THROW(picture.SetPublishedProperty("Data", longer), EReadError);
    TValue icon = v;
    // Byte 1 is the first letter of the name, so the class becomes XBitmap and is refused.
    icon.binary[1] = 'X';
    EXPECT_THROW(picture.SetPublishedProperty("Data", icon), EReadError);
    EXPECT_EQ(picture.Width(), 3);
}

} // namespace
