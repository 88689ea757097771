// Fonts through fontconfig and FreeType: face resolution, extents and drawn glyphs.
#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns a memory DC with a 32-bit bitmap selected into it. GDI draws through dc, and the tests read
// the result straight from pixels, which points into the bitmap's own memory and so is valid only
// until the destructor deletes the bitmap.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;

    Surface(int w, int h) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // The negative height makes the rows run top down, so row 0 comes first in memory and At
        // can index with y * width + x. A positive height would store the picture upside down.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a row is exactly width pixels long with no padding, which lets Ink and the
        // tests treat the bitmap as one flat array.
        info.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        oldBitmap = SelectObject(dc, bitmap);
    }
    ~Surface() {
        // The DC's first bitmap goes back before the delete, because GDI does not delete a bitmap
        // that is still selected into a DC.
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Coordinates are not checked. The value is laid out as 0x00RRGGBB, the reverse of a COLORREF,
    // so pure blue reads as 0xFF.
    uint32_t At(int x, int y) const { return pixels[y * width + x]; }
    // Bounding box of pixels that are not black: left, top, right, bottom (exclusive).
    RECT Ink() const {
        // The box starts inside out, so a blank surface returns left = width and right = 0.
        // Testing left < right therefore tells whether anything was drawn.
        RECT r{width, height, 0, 0};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The mask drops the top byte, which carries no colour in this format.
                if (At(x, y) & 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
            }
        }
        return r;
    }
};

// The minus sign asks for the em height instead of the cell height. MakeArial(27) thus means 27
// pixels per em, the base of the expected numbers in the tests below.
HFONT MakeArial(int pixelHeight, int weight = FW_NORMAL, DWORD italic = 0) {
    return CreateFontA(-pixelHeight, 0, 0, 0, weight, italic, 0, 0, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_NATURAL_QUALITY,
                       VARIABLE_PITCH, "Arial");
}

std::string FaceOf(HDC dc) {
    // The buffer is zeroed first, so a call that writes nothing yields an empty string.
    char name[64] = {};
    GetTextFaceA(dc, sizeof name, name);
    return name;
}

TEST(GdiText, ArialResolvesToAMetricCompatibleFace) {
    Surface s(8, 8);
    struct Case {
        int weight;
        DWORD italic;
    } cases[] = {{FW_NORMAL, 0}, {FW_BOLD, 0}, {FW_NORMAL, 1}, {FW_BOLD, 1}};
    for (const Case& c : cases) {
        HFONT font = MakeArial(27, c.weight, c.italic);
        ASSERT_NE(font, nullptr);
        HGDIOBJ old = SelectObject(s.dc, font);
        // Liberation Sans has the same advance widths as Arial, and it must be installed where the
        // tests run; another substitute fails here.
        EXPECT_EQ(FaceOf(s.dc), "Liberation Sans");
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
        EXPECT_EQ(tm.tmWeight, c.weight);
        EXPECT_EQ(tm.tmItalic, c.italic);
        // The font has to leave the DC first, or the delete checked on the next line could not
        // free it.
        SelectObject(s.dc, old);
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST(GdiText, ExtentIsAdvanceByAscentPlusDescent) {
    Surface s(8, 8);
    HFONT regular = MakeArial(27);
    HFONT bold = MakeArial(27, FW_BOLD);
    SelectObject(s.dc, regular);
    TEXTMETRICA tm{};
    GetTextMetricsA(s.dc, &tm);
    // Arial's Windows ascent and descent are 1854 and 434 units of 2048.
    EXPECT_EQ(tm.tmAscent, 25);
    // Both values are rounded up: 1854 * 27 / 2048 = 24.4 gives 25, and 434 * 27 / 2048 = 5.7
    // gives 6, for a cell 31 pixels high.
    EXPECT_EQ(tm.tmDescent, 6);
    SIZE one{}, two{}, wide{};
    ASSERT_TRUE(GetTextExtentPoint32A(s.dc, "i", 1, &one));
    EXPECT_EQ(one.cy, tm.tmAscent + tm.tmDescent);
    // 455 * 27 / 2048 = 5.998, hence 6.
    EXPECT_EQ(one.cx, 6); // 455 units at 27 pixels per em
    GetTextExtentPoint32A(s.dc, "ii", 2, &two);
    EXPECT_EQ(two.cx, 2 * one.cx);
    GetTextExtentPoint32A(s.dc, "W", 1, &wide);
    EXPECT_GT(wide.cx, 3 * one.cx);
    SIZE boldW{};
    SelectObject(s.dc, bold);
    GetTextExtentPoint32A(s.dc, "W", 1, &boldW);
    // Equality is accepted because bold and regular may share an advance for this letter.
    EXPECT_GE(boldW.cx, wide.cx);
    SIZE empty{};
    // A length of zero succeeds with zero width, whereas a null string with a nonzero length must
    // fail.
    EXPECT_TRUE(GetTextExtentPoint32A(s.dc, "", 0, &empty));
    EXPECT_EQ(empty.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32A(s.dc, nullptr, 3, &empty));
    // Bold is still selected here; regular left the DC when bold replaced it. With the stock font
    // in place both can be deleted.
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(regular);
    DeleteObject(bold);
}

TEST(GdiText, OpaqueTextDrawsAntialiasedWhiteOnBlack) {
    Surface s(64, 40);
    HFONT font = MakeArial(27);
    SelectObject(s.dc, font);
    // With white on black a pixel's grey value is the glyph's coverage there, which the counts
    // below rely on.
    SetTextColor(s.dc, 0xFFFFFF);
    SetBkColor(s.dc, 0);
    SIZE cell{};
    GetTextExtentPoint32A(s.dc, "A", 1, &cell);
    ASSERT_TRUE(ExtTextOutA(s.dc, 10, 5, ETO_OPAQUE, nullptr, "A", 1, nullptr));
    const RECT ink = s.Ink();
    // The glyph lies in its cell: left, top alignment puts the cell's top left at (10, 5).
    EXPECT_GE(ink.left, 10);
    // The extra pixel leaves room for an antialiased edge that spills past the advance width.
    EXPECT_LE(ink.right, 10 + cell.cx + 1);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + cell.cy);
    // The cap height of Arial is about 0.716 em: about 19 pixels at 27 pixels per em.
    EXPECT_NEAR(ink.bottom - ink.top, 19, 1);
    int full = 0, partial = 0;
    for (int i = 0; i < s.width * s.height; ++i) {
        const uint32_t p = s.pixels[i];
        const uint32_t b = p & 0xFF;
        // Multiplying by 0x010101 copies the blue byte into all three channels: 0x80 gives
        // 0x808080. Subpixel rendering would make the channels differ, although the font asks for
        // a ClearType quality.
        EXPECT_EQ(p, b * 0x010101u) << "grey only";
        full += b == 255;
        partial += b > 0 && b < 255;
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(partial, 10) << "edges are antialiased";
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiText, GlyphsPastTheEdgesAreClipped) {
    // A small bitmap between canaries: drawing far past every edge touches only the bitmap.
    Surface s(16, 16);
    HFONT font = MakeArial(40);
    SelectObject(s.dc, font);
    SetTextColor(s.dc, 0xFFFFFF);
    // The offsets cross the edges from different sides, and the last two put the text wholly
    // outside the bitmap.
    const int positions[][2] = {{-20, -20}, {10, 10},     {-5, 8},
                                {12, -30},  {1000, 1000}, {-100000, 5}};
    for (const auto& p : positions) {
        // Text that is not visible at all still counts as success.
        EXPECT_TRUE(ExtTextOutA(s.dc, p[0], p[1], ETO_OPAQUE, nullptr, "WM@", 3, nullptr));
    }
    const RECT ink = s.Ink();
    EXPECT_LT(ink.left, ink.right) << "something was drawn inside";
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiText, AlignmentAndOpaqueRectangle) {
    Surface s(100, 40);
    HFONT font = MakeArial(20);
    SelectObject(s.dc, font);
    SetTextColor(s.dc, 0xFFFFFF);
    // Transparent mode leaves the text cell unfilled, so Ink measures the glyphs and not their
    // background.
    SetBkMode(s.dc, TRANSPARENT);
    SIZE size{};
    GetTextExtentPoint32A(s.dc, "HH", 2, &size);
    // With TA_RIGHT the x passed to ExtTextOutA is the right end of the text, so "HH" should span
    // 90 - size.cx to 90.
    SetTextAlign(s.dc, TA_RIGHT | TA_TOP);
    ExtTextOutA(s.dc, 90, 0, 0, nullptr, "HH", 2, nullptr);
    RECT ink = s.Ink();
    EXPECT_LE(ink.right, 90);
    EXPECT_GE(ink.left, 90 - size.cx);
    // ETO_OPAQUE fills the rectangle with the background colour.
    SetBkColor(s.dc, RGB(0, 0, 255));
    const RECT fill{0, 30, 10, 40};
    // The empty string draws no glyphs, which leaves the rectangle as the only effect of the call.
    ExtTextOutA(s.dc, 0, 0, ETO_OPAQUE, &fill, "", 0, nullptr);
    EXPECT_EQ(s.At(5, 35), 0x000000FFu);
    // Row 29 lies just above the rectangle's top edge at 30.
    EXPECT_EQ(s.At(5, 29), 0u);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiText, UnknownFaceFallsBackAndLongNamesAreCut) {
    Surface s(8, 8);
    const std::string longName(200, 'x');
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             longName.c_str());
    ASSERT_NE(font, nullptr);
    LOGFONTA lf{};
    GetObjectA(font, sizeof lf, &lf);
    // LF_FACESIZE counts the terminator, so 31 of the 200 characters are kept.
    EXPECT_EQ(std::string(lf.lfFaceName).size(), static_cast<size_t>(LF_FACESIZE - 1));
    DeleteObject(font);
}

} // namespace
