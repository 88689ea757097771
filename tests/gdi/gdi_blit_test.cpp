// Blits: raster operations, the monochrome conversion rules, stretching and clipping.
#include "tests/gdi/gdi_test_util.h"

namespace {

// Copies small in-memory surfaces onto each other and reads single pixels back to pin down how
// blits combine, convert, scale and clip. The tests build their own surfaces, whose contexts and
// bitmaps are freed at the end of the scope, so none depends on another. The last test leaves
// pixels aside and checks the coordinate mapping of a context.
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

TEST(BitBlt, RasterOperationsCombineSourceAndDestination) {
    struct Case {
        DWORD rop;
        COLORREF expected; // source 0x00F0F0 (BGR), destination 0x0F0FFF
    };
    const COLORREF s = 0x00F0F0, d = 0x0F0FFF;
    // The two values cover all four pairings of source and destination bit, so every operation
    // here gives a different result: s & d = 0x0000F0, s | d = 0x0FFFFF, s ^ d = 0x0FFF0F. Results
    // built with ~ are cut to the 24 colour bits.
    const Case cases[] = {
        {SRCCOPY, s},
        {SRCAND, s & d},
        {SRCPAINT, s | d},
        {SRCINVERT, s ^ d},
        {NOTSRCCOPY, ~s & 0xFFFFFF},
        {SRCERASE, s & ~d & 0xFFFFFF},
        {DSTINVERT, ~d & 0xFFFFFF},
        {BLACKNESS, 0},
        {WHITENESS, 0xFFFFFF},
        {MERGEPAINT, (~s | d) & 0xFFFFFF},
    };
    for (const Case& c : cases) {
        TestSurface src(2, 2), dst(2, 2);
        src.Fill(s);
        dst.Fill(d);
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.At(1, 1), c.expected) << std::hex << "rop " << c.rop;
    }
}

TEST(BitBlt, ColourToMonochromeMarksTheSourceBackgroundColour) {
    TestSurface src(3, 1), mask(3, 1, 1);
    src.Set(0, 0, kRed);
    src.Set(1, 0, RGB(255, 0, 254)); // near, not equal
    src.Set(2, 0, kGreen);
    // The background colour of the source context decides which pixels become 1 bits, and only an
    // exact match counts.
    SetBkColor(src.dc, kRed);
    BitBlt(mask.dc, 0, 0, 3, 1, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(mask.At(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(mask.At(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(mask.At(2, 0), RGB(0, 0, 0));
}

TEST(BitBlt, MonochromeToColourUsesTextAndBackgroundColours) {
    TestSurface mask(2, 1, 1), dst(2, 1);
    mask.Set(0, 0, RGB(255, 255, 255));
    mask.Set(1, 0, RGB(0, 0, 0));
    // In this direction the colours come from the destination context, not from the source.
    SetTextColor(dst.dc, kBlue);
    SetBkColor(dst.dc, kGreen);
    BitBlt(dst.dc, 0, 0, 2, 1, mask.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.At(0, 0), kGreen); // 1 bits: background
    EXPECT_EQ(dst.At(1, 0), kBlue);  // 0 bits: text colour
}

TEST(BitBlt, MonochromeInverseCopy) {
    // Nine pixels need a second byte in a 1-bit row, so the inversion must be right across the
    // byte boundary.
    TestSurface a(9, 1, 1), b(9, 1, 1);
    a.Set(8, 0, RGB(255, 255, 255));
    BitBlt(b.dc, 0, 0, 9, 1, a.dc, 0, 0, NOTSRCCOPY);
    EXPECT_EQ(b.At(8, 0), RGB(0, 0, 0));
    EXPECT_EQ(b.At(0, 0), RGB(255, 255, 255));
}

TEST(BitBlt, StaysInsideTheDestinationAndItsClip) {
    TestSurface src(4, 4), dst(4, 4);
    src.Fill(kRed);
    dst.Fill(kBlue);
    // Of the 10 x 10 area only the 2 x 2 pixels from (2,2) exist, and the call still succeeds.
    EXPECT_TRUE(BitBlt(dst.dc, 2, 2, 10, 10, src.dc, 0, 0, SRCCOPY)); // runs off the edge
    EXPECT_EQ(dst.At(1, 1), kBlue);
    EXPECT_EQ(dst.At(3, 3), kRed);
    // The clip holds the single pixel (0,0). Selecting it takes a copy, so the test still owns the
    // handle and deletes it.
    HRGN clip = CreateRectRgn(0, 0, 1, 1);
    SelectClipRgn(dst.dc, clip);
    BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.At(0, 0), kRed);
    EXPECT_EQ(dst.At(1, 0), kBlue);
    DeleteObject(clip);
}

TEST(BitBlt, RejectsBadContexts) {
    TestSurface dst(2, 2);
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, dst.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, nullptr, 0, 0, BLACKNESS)); // no source needed
}

TEST(StretchBlt, DoublingCoversTwoByTwoPixels) {
    TestSurface src(2, 2), dst(4, 4);
    src.Set(0, 0, kRed);
    src.Set(1, 0, kGreen);
    src.Set(0, 1, kBlue);
    src.Set(1, 1, RGB(1, 2, 3));
    StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.At(x, y), src.At(x / 2, y / 2)) << x << "," << y;
}

TEST(StretchBlt, ShrinkingAndMirroring) {
    TestSurface src(4, 1), dst(2, 1), mirror(4, 1);
    for (int x = 0; x < 4; ++x)
        src.Set(x, 0, RGB(x * 10, 0, 0));
    // The sample is taken at (x + 0.5) x 4 / 2, which gives 1 and 3; neighbours are not averaged.
    StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(dst.At(0, 0), RGB(10, 0, 0)); // centre of pixel 0 falls on source 1
    EXPECT_EQ(dst.At(1, 0), RGB(30, 0, 0));
    // A negative width runs leftwards from x = 3, so source 0 lands on 3 and source 3 on 0.
    StretchBlt(mirror.dc, 3, 0, -4, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(mirror.At(0, 0), RGB(30, 0, 0));
    EXPECT_EQ(mirror.At(3, 0), RGB(0, 0, 0));
}

TEST(DPtoLP, FollowsTheOrigins) {
    TestSurface s(2, 2);
    SetWindowOrgEx(s.dc, 5, 7, nullptr);
    POINT p[2] = {{0, 0}, {5, 7}};
    // Device (0,0) is logical (5,7) once the window origin is moved there. The way back converts
    // just one point.
    ASSERT_TRUE(DPtoLP(s.dc, p, 2));
    EXPECT_EQ(p[0].x, 5);
    EXPECT_EQ(p[0].y, 7);
    ASSERT_TRUE(LPtoDP(s.dc, p, 1));
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 0);
}

} // namespace
