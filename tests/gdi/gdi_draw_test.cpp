// Edges, polygons, rectangles and formatted text.
#include "tests/gdi/gdi_test_util.h"

namespace {

// Draws edges, polygons, filled rectangles and text on small surfaces and checks chosen pixels on
// both sides of each expected border. Edge colours are compared with GetSysColor, so the checks do
// not depend on a particular colour scheme. Brushes, pens and fonts are swapped out of the context
// before they are deleted. The screen context is only queried, never drawn on.
TEST(DrawEdge, RaisedAndSunkenColours) {
    TestSurface s(6, 6);
    s.Fill(RGB(1, 1, 1));
    RECT r{0, 0, 6, 6};
    DrawEdge(s.dc, &r, EDGE_RAISED, BF_RECT);
    // A raised edge is two rings, each one pixel wide: (0,0) and (5,5) lie on the outer one, (1,1)
    // and (4,4) on the inner one, and (2,2) is the untouched middle.
    EXPECT_EQ(s.At(0, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(s.At(5, 5), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(s.At(5, 0), GetSysColor(COLOR_3DDKSHADOW)); // right drawn after top
    EXPECT_EQ(s.At(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(s.At(4, 4), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(s.At(2, 2), RGB(1, 1, 1));

    RECT t{0, 0, 6, 6};
    // This draws over the first edge. BF_ADJUST shrinks the rectangle only on the sides drawn, so
    // left moves from 0 to 1 while right stays 6.
    DrawEdge(s.dc, &t, BDR_SUNKENOUTER, BF_TOPLEFT | BF_ADJUST);
    EXPECT_EQ(s.At(0, 3), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(s.At(5, 5), GetSysColor(COLOR_3DDKSHADOW)); // bottom-right untouched
    EXPECT_EQ(t.left, 1);
    EXPECT_EQ(t.right, 6);
}

TEST(Polygon, FillsTheDropDownTriangle) {
    TestSurface s(8, 8);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldBrush = SelectObject(s.dc, brush), oldPen = SelectObject(s.dc, pen);
    // Row 2 is filled from x = 2 to 5 and the shape narrows to the tip at (4,4). Pen and brush
    // share a colour, so outline and interior count alike.
    POINT p[3] = {{2, 2}, {5, 2}, {4, 4}};
    ASSERT_TRUE(Polygon(s.dc, p, 3));
    EXPECT_EQ(s.At(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(s.At(4, 2), RGB(255, 0, 0));
    EXPECT_EQ(s.At(3, 3), RGB(255, 0, 0));
    EXPECT_EQ(s.At(1, 2), RGB(0, 0, 0));
    EXPECT_EQ(s.At(2, 4), RGB(0, 0, 0));
    SelectObject(s.dc, oldBrush);
    SelectObject(s.dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

TEST(FillRect, RightAndBottomExclusive) {
    TestSurface s(4, 4);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{1, 1, 3, 3};
    FillRect(s.dc, &r, brush);
    EXPECT_EQ(s.At(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(s.At(2, 2), RGB(0, 0, 255));
    EXPECT_EQ(s.At(3, 3), RGB(0, 0, 0));
    DeleteObject(brush);
}

TEST(DrawTextA, MeasuresClipsAndDrawsPrefixes) {
    TestSurface s(80, 30);
    s.Fill(RGB(255, 255, 255));
    HFONT font =
        CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(s.dc, font);
    SetBkMode(s.dc, TRANSPARENT);
    RECT calc{0, 0, 0, 0};
    // DT_CALCRECT draws nothing; it writes the measured size into the rectangle and returns the
    // height.
    int height = DrawTextA(s.dc, "&Install", -1, &calc, DT_CALCRECT);
    SIZE plain{};
    GetTextExtentPoint32A(s.dc, "Install", 7, &plain);
    EXPECT_EQ(calc.right, plain.cx); // the "&" takes no room
    EXPECT_EQ(height, plain.cy);

    RECT r{0, 0, 80, 30};
    DrawTextA(s.dc, "&Install", -1, &r, DT_NOCLIP);
    // Counting dark pixels proves that text appeared without fixing the exact glyph shapes.
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            dark += GetRValue(s.At(x, y)) < 128;
    EXPECT_GT(dark, 20);

    s.Fill(RGB(255, 255, 255));
    RECT tiny{0, 0, 3, 30};
    DrawTextA(s.dc, "WWWW", -1, &tiny, DT_LEFT); // clipped to 3 pixels
    // Column 3 is the first one outside, as the right edge is exclusive.
    for (int y = 0; y < 30; ++y)
        for (int x = 3; x < 80; ++x)
            ASSERT_EQ(s.At(x, y), RGB(255, 255, 255));
    SelectObject(s.dc, old);
    DeleteObject(font);
}

TEST(ScreenContext, ThirtyTwoBitsOnePlane) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

} // namespace
