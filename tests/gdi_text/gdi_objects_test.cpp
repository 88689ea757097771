// Memory contexts, DIB sections and object selection.
#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

namespace {

// Checks the life cycle of GDI objects: how bitmaps are created or refused, when selection blocks
// deletion, and what a fresh context holds. TopDownInfo supplies a valid 32-bit description that
// the tests use as it is or spoil in one field. Order matters throughout, because a bitmap can be
// freed only after it has left its context. The last test covers the rounding arithmetic of
// MulDiv.
BITMAPINFO TopDownInfo(LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows; a positive one would put the bottom row first in
    // memory.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

TEST(GdiObjects, DibSectionIsTopDownAndZeroed) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    const BITMAPINFO info = TopDownInfo(5, 3);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits);
    // 5 x 3 pixels of 32 bits leave no padding between the rows.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(pixels[i], 0u);
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetObjectType(old), OBJ_BITMAP);
    // Row 0 in memory is the top row; 0x00RRGGBB words.
    EXPECT_EQ(SetPixel(dc, 1, 0, RGB(0x11, 0x22, 0x33)), RGB(0x11, 0x22, 0x33));
    // COLORREF keeps red in the low byte, the bitmap word keeps blue there, so 0x00332211 is
    // stored as 0x00112233.
    EXPECT_EQ(pixels[1], 0x00112233u);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x11, 0x22, 0x33));
    // x = 5 is the first column past the width.
    EXPECT_EQ(GetPixel(dc, 5, 0), CLR_INVALID);
    BITMAP described{};
    EXPECT_EQ(GetObjectA(bitmap, sizeof described, &described), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(described.bmWidth, 5);
    EXPECT_EQ(described.bmHeight, 3);
    EXPECT_EQ(described.bmWidthBytes, 20);
    EXPECT_EQ(described.bmBits, bits);

    // The bitmap must be swapped out first; the same call succeeds once the old one is back.
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap is not freed";
    EXPECT_EQ(SelectObject(dc, old), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)) << "a stale handle is refused";
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, BadBitmapDescriptionsAreRefused) {
    // A non-null start value makes it visible that a refused call clears the pointer.
    void* bits = reinterpret_cast<void*>(1);
    BITMAPINFO info = TopDownInfo(0, 4);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    info = TopDownInfo(100000, 4);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // 4 x 4 is a valid size, so the field changed next is the only reason for the refusal.
    info = TopDownInfo(4, 4);
    info.bmiHeader.biBitCount = 13;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    info = TopDownInfo(4, 4);
    info.bmiHeader.biCompression = 3;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiObjects, BitmapIsSelectedIntoOneContextAtATime) {
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(a, 4, 4);
    HGDIOBJ oldA = SelectObject(a, bitmap);
    ASSERT_NE(oldA, nullptr);
    // The null result means refusal: the bitmap must leave the first context before the second can
    // take it.
    EXPECT_EQ(SelectObject(b, bitmap), nullptr);
    SelectObject(a, oldA);
    EXPECT_NE(SelectObject(b, bitmap), nullptr);
    DeleteDC(b); // deselects
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(a);
}

TEST(GdiObjects, ContextStateAndCaps) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_TEXT);
    // The setters return the previous value, so these lines also pin the defaults: black text,
    // white background, left alignment, opaque mode.
    EXPECT_EQ(SetTextColor(dc, 0xFFFFFF), 0x000000u);
    EXPECT_EQ(SetBkColor(dc, 0), 0xFFFFFFu);
    EXPECT_EQ(SetTextAlign(dc, TA_CENTER), TA_LEFT);
    EXPECT_EQ(GetTextAlign(dc), TA_CENTER);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(dc, 77), 0);
    EXPECT_EQ(SetTextColor(nullptr, 0), CLR_INVALID);
    // The address of a local variable is no context handle and must be refused.
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(&dc), GetStockObject(BLACK_BRUSH)), nullptr);
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))) << "stock objects ignore deletion";
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
    DeleteDC(dc);
}

TEST(GdiObjects, MulDivRoundsAndGuards) {
    // Results round to the nearest integer, halves away from zero: 8 x 96 / 72 = 10.67 gives 11,
    // and -1 / 2 gives -1. A zero divisor or a result beyond 32 bits also returns -1, so that
    // value alone does not prove an error. The product needs 64 bits: 0x40000000 x 4 overflows 32,
    // yet dividing by 4 brings it back into range.
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {8, 96, 72, 11}, {20, 96, 72, 27},       {30, 48, 72, 20},
        {1, 1, 2, 1},    {-1, 1, 2, -1},         {-8, 96, 72, -11},
        {5, 5, 0, -1},   {0x7FFFFFFF, 2, 1, -1}, {0x40000000, 4, 4, 0x40000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    }
}

} // namespace
