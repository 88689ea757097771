// The drawing routines: plain and transparent blits, scaling, source rectangles, the four-tone
// glyph, the drop-down mark, the button edge and the screen depth.
#include "tests/installer/installer_test_util.h"

namespace {

// Red and blue fill the targets and green marks transparency. The gradient in Source has 100 in
// its blue channel, so none of its pixels can be mistaken for these.
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);

// A 4 x 4 source: a gradient with a transparent (green) pixel at (1, 1).
std::unique_ptr<TBitmap> Source() {
    // Red encodes the column and green the row: (3, 1) is RGB(130, 50, 100). A pixel copied from
    // the wrong place therefore shows up as a wrong colour.
    auto b = SolidBitmap(4, 4, clBlack);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixelOf(b.get(), x, y, RGB(10 + x * 40, 10 + y * 40, 100));
    SetPixelOf(b.get(), 1, 1, kGreen);
    return b;
}

TEST(DrawBitmapScaled, OpaqueWholeBitmapOrSourcePart) {
    auto source = SolidBitmap(12, 12, clBlack);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            SetPixelOf(source.get(), x, y, RGB(x * 20, y * 20, 7));
    auto target = SolidBitmap(20, 20, TColor(kBlue));
    // A zero width and height mean natural size, an empty source rectangle means the whole bitmap,
    // and clNone turns transparency off. Drawn at (1, 1), source pixel (11, 11) lands on (12, 12)
    // with 11 * 20 = 220.
    DrawBitmapScaled(target->Canvas(), 1, 1, 0, 0, RECT{0, 0, 0, 0}, source.get(), clNone);
    EXPECT_EQ(PixelOf(target.get(), 12, 12), RGB(220, 220, 7)); // whole bitmap at (1, 1)
    EXPECT_EQ(PixelOf(target.get(), 13, 13), kBlue);

    auto part = SolidBitmap(20, 20, TColor(kBlue));
    // Right and bottom are exclusive, so 8 x 8 pixels are copied. Target (0, 0) shows source (2,
    // 2), and (7, 7) shows source (9, 9) with 9 * 20 = 180.
    DrawBitmapScaled(part->Canvas(), 0, 0, 0, 0, RECT{2, 2, 10, 10}, source.get(), clNone);
    EXPECT_EQ(PixelOf(part.get(), 0, 0), RGB(40, 40, 7));
    EXPECT_EQ(PixelOf(part.get(), 7, 7), RGB(180, 180, 7));
    EXPECT_EQ(PixelOf(part.get(), 8, 8), kBlue); // only 8 x 8 drawn
}

TEST(DrawBitmap, TransparentColourMatchesExactly) {
    auto source = Source();
    SetPixelOf(source.get(), 2, 2, RGB(0, 254, 0)); // near the transparent colour: opaque
    auto target = SolidBitmap(6, 6, TColor(kRed));
    // The offset of 1 puts the transparent source pixel (1, 1) on target (2, 2), and the near
    // match from (2, 2) on (3, 3).
    DrawBitmap(target->Canvas(), 1, 1, source.get(), TColor(kGreen));
    EXPECT_EQ(PixelOf(target.get(), 2, 2), kRed); // the transparent pixel shows the old colour
    EXPECT_EQ(PixelOf(target.get(), 3, 3), RGB(0, 254, 0));
    EXPECT_EQ(PixelOf(target.get(), 1, 1), PixelOf(source.get(), 0, 0));
    EXPECT_EQ(PixelOf(target.get(), 0, 0), kRed);
    // Building a mask must not alter the source passed in.
    EXPECT_EQ(PixelOf(source.get(), 1, 1), kGreen); // the caller's bitmap is unchanged
}

TEST(DrawBitmapScaled, TransparentDoubleSize) {
    auto source = Source();
    auto target = SolidBitmap(8, 8, TColor(kRed));
    DrawBitmapScaled(target->Canvas(), 0, 0, 8, 8, RECT{0, 0, 4, 4}, source.get(), TColor(kGreen));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each source pixel becomes a 2 x 2 block, so halving the target position finds its
            // source. The block at x and y 2 to 3 comes from the transparent pixel and keeps the
            // red.
            const COLORREF expected =
                (x / 2 == 1 && y / 2 == 1) ? kRed : PixelOf(source.get(), x / 2, y / 2);
            ASSERT_EQ(PixelOf(target.get(), x, y), expected) << x << "," << y;
        }
}

TEST(DrawBitmapScaled, SmallerDestinationChangesNothingOutside) {
    auto source = Source();
    auto target = SolidBitmap(8, 8, TColor(kRed));
    // Halving 4 x 4 to 2 x 2 has to pick pixels and not average them, since a blend of green and
    // its neighbours would no longer equal the transparent colour.
    DrawBitmapScaled(target->Canvas(), 2, 2, 2, 2, RECT{0, 0, 4, 4}, source.get(), TColor(kGreen));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (x < 2 || x >= 4 || y < 2 || y >= 4) {
                ASSERT_EQ(PixelOf(target.get(), x, y), kRed) << x << "," << y;
            }
    EXPECT_EQ(PixelOf(target.get(), 2, 2), kRed); // source (1, 1): transparent
    // The second target column takes source column 3, and the first row takes source row 1: the
    // last pixel of each pair is kept.
    EXPECT_EQ(PixelOf(target.get(), 3, 2), PixelOf(source.get(), 3, 1));
}

TEST(BlitTransparent, SourceRectangleOutsideTheBitmapDrawsNothing) {
    auto source = Source();
    auto target = SolidBitmap(4, 4, TColor(kRed));
    // The rectangle starts at (6, 6), beyond the 4 x 4 source. There is nothing to copy, and the
    // target must not pick up black or stray pixels.
    DrawBitmapScaled(target->Canvas(), 0, 0, 0, 0, RECT{6, 6, 8, 8}, source.get(), TColor(kGreen));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(PixelOf(target.get(), x, y), kRed);
}

TEST(GrayGlyph, FourTonesBySum) {
    auto glyph = SolidBitmap(100, 100, TColor(RGB(1, 2, 3))); // background: pixel (0, 0)
    SetPixelOf(glyph.get(), 1, 0, RGB(200, 200, 200));        // 600: white
    SetPixelOf(glyph.get(), 2, 0, RGB(100, 100, 100));        // 300: light
    SetPixelOf(glyph.get(), 3, 0, RGB(50, 50, 50));           // 150: shadow
    SetPixelOf(glyph.get(), 4, 0, RGB(20, 20, 20));           // 60: black
    SetPixelOf(glyph.get(), 5, 0, RGB(200, 200, 150));        // 550: light
    // The glyph is changed in place; the first colour is the light tone and the second the shadow
    // tone.
    GrayGlyph(glyph.get(), TColor(kRed), TColor(kBlue));
    // The background keeps its own colour. Its sum is only 6, so without this exception it would
    // turn black.
    EXPECT_EQ(PixelOf(glyph.get(), 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(PixelOf(glyph.get(), 1, 0), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(glyph.get(), 2, 0), kRed);
    EXPECT_EQ(PixelOf(glyph.get(), 3, 0), kBlue);
    EXPECT_EQ(PixelOf(glyph.get(), 4, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(glyph.get(), 5, 0), kRed);

    // 100 x 101 is 10,100 pixels, just over the limit, while the 100 x 100 glyph above sits
    // exactly on it and is still converted.
    auto big = SolidBitmap(100, 101, TColor(RGB(1, 2, 3)));
    SetPixelOf(big.get(), 1, 0, RGB(200, 200, 200));
    GrayGlyph(big.get(), TColor(kRed), TColor(kBlue));
    EXPECT_EQ(PixelOf(big.get(), 1, 0), RGB(200, 200, 200)); // over 10,000 pixels: unchanged
}

TEST(DrawDropDownMark, TriangleInTheFontColour) {
    auto target = SolidBitmap(8, 8, clWhite);
    // The mark takes its colour from the canvas font, so that is set before the call.
    target->Canvas()->Font()->SetColor(clRed);
    DrawDropDownMark(target->Canvas(), 2, 2);
    EXPECT_EQ(PixelOf(target.get(), 2, 2), kRed);
    EXPECT_EQ(PixelOf(target.get(), 4, 3), kRed);
    // One pixel left of the mark's origin, and then below its left end, the white must be
    // untouched.
    EXPECT_EQ(PixelOf(target.get(), 1, 2), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(target.get(), 2, 5), RGB(255, 255, 255));
}

TEST(DrawButtonEdge, RaisedAndSunken) {
    auto up = SolidBitmap(10, 10, TColor(RGB(9, 9, 9)));
    // Raised: the outer line is highlight at the top left and dark shadow at the bottom right,
    // with a softer shadow one pixel inside the latter. The middle is not filled, so the caller's
    // face remains.
    DrawButtonEdge(up->Canvas(), RECT{0, 0, 10, 10}, false);
    EXPECT_EQ(PixelOf(up.get(), 9, 9), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(PixelOf(up.get(), 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelOf(up.get(), 8, 8), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(PixelOf(up.get(), 5, 5), RGB(9, 9, 9));

    auto down = SolidBitmap(10, 10, TColor(RGB(9, 9, 9)));
    // Sunken mirrors this: the dark line and its inner shadow move to the top left, and the
    // highlight to the bottom right.
    DrawButtonEdge(down->Canvas(), RECT{0, 0, 10, 10}, true);
    EXPECT_EQ(PixelOf(down.get(), 0, 0), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(PixelOf(down.get(), 9, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelOf(down.get(), 1, 1), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(PixelOf(down.get(), 5, 5), RGB(9, 9, 9));
}

TEST(ScreenColorDepth, ThirtyTwoBitDesktop) {
    // This depends on the desktop the tests run on having 32 bits per pixel.
    EXPECT_EQ(ScreenColorDepth(), 32);
    // Right and bottom are exclusive, so the width is 10 - 2 = 8 with nothing added.
    EXPECT_EQ(RectWidth(RECT{2, 3, 10, 4}), 8);
    EXPECT_EQ(RectHeight(RECT{2, 3, 10, 4}), 1);
    EXPECT_EQ(IntMax(-1, 3), 3);
    EXPECT_EQ(IntMin(-1, 3), -1);
}

} // namespace
