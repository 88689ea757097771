// BitBlt, StretchBlt and PatBlt over the bitmaps of gdi_objects, with ternary raster operations
// and the monochrome conversion rules.
#include "platform/gdi/gdi_blit.h"

#include <cstdlib>

namespace {

// A pixel as 0x00RRGGBB (the byte order of a 32-bit DIB word), or 0 / 0xFFFFFF for a 1-bit pixel.
inline uint32_t FromColorRef(COLORREF c) {
    // Swaps the red and blue bytes and drops the top byte, so pure red 0x000000FF becomes
    // 0x00FF0000. The swap is its own inverse, which is why ToColorRef has the same form.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColorRef(uint32_t p) {
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// Gives the transfer loop one way to reach pixels at any depth. It holds the bitmap handle without
// releasing it and does not check x and y, so Transfer tests both against the bitmap before
// calling Read or Write.
struct Surface {
    HBITMAP bitmap;
    bool mono() const { return bitmap->bitsPerPixel == 1; }

    // Monochrome bitmaps answer 0 or 1; others 0x00RRGGBB.
    uint32_t Read(LONG x, LONG y) const {
        switch (bitmap->bitsPerPixel) {
        case 32:
            return reinterpret_cast<const uint32_t*>(bitmap->Row(y))[x] & 0xFFFFFF;
        case 1:
            // The leftmost pixel sits in the highest bit of its byte: x = 10 reads byte 1, shifted
            // right by 7 - 2 = 5.
            return (bitmap->Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
        default:
            return FromColorRef(bitmap->GetPixelColor(x, y));
        }
    }
    void Write(LONG x, LONG y, uint32_t value) {
        switch (bitmap->bitsPerPixel) {
        case 32:
            reinterpret_cast<uint32_t*>(bitmap->Row(y))[x] = value & 0xFFFFFF;
            break;
        case 1: {
            BYTE& byte = bitmap->Row(y)[x >> 3];
            const BYTE bit = BYTE(0x80 >> (x & 7));
            byte = value ? BYTE(byte | bit) : BYTE(byte & ~bit);
            break;
        }
        default:
            bitmap->SetPixelColor(x, y, ToColorRef(value));
            break;
        }
    }
};

// The boolean function of a raster operation applied to all bits of p, s and d at once.
inline uint32_t ApplyRop(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
    switch (index) { // the common ones, fast
    case 0xCC:
        return s;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x66:
        return s ^ d;
    case 0x33:
        return ~s;
    case 0xF0:
        return p;
    case 0x00:
        return 0;
    case 0xFF:
        return ~0u;
    default:
        break;
    }
    // Each set bit of index is one row of the truth table, and the matching terms are joined by
    // OR. For 0x44, bits 2 and 6 give (~p & s & ~d) | (p & s & ~d), which is s & ~d. Inversions
    // also set bits above the pixel, so the caller has to mask the result.
    uint32_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (!((index >> bit) & 1))
            continue;
        // bit = P * 4 + S * 2 + D
        uint32_t term = (bit & 4) ? p : ~p;
        term &= (bit & 2) ? s : ~s;
        term &= (bit & 1) ? d : ~d;
        result |= term;
    }
    return result;
}

inline bool UsesSource(uint8_t index) {
    // Compares the table entries with S = 1 to those with S = 0; if they match, the source cannot
    // affect the result. 0xCC gives 0x33 against 0x00 and needs a source, 0xF0 gives 0x30 on both
    // sides and does not.
    return ((index >> 2) & 0x33) != (index & 0x33);
}
inline bool UsesPattern(uint8_t index) {
    // The same test for P, whose two halves are the high and low nibbles: 0x5A differs (5 against
    // A), 0x55 does not.
    return ((index >> 4) & 0x0F) != (index & 0x0F);
}

// The brush as a destination-format value (solid brushes only; a null brush counts as black).
uint32_t PatternValue(HDC dc, bool monoDestination) {
    COLORREF color = 0;
    if (dc->brush && dc->brush->style != BS_NULL)
        color = dc->brush->color;
    // A monochrome destination has no room for the brush colour, so it becomes 1 when it equals
    // the background colour and 0 otherwise.
    if (monoDestination)
        return (color & 0xFFFFFF) == (dc->backgroundColor & 0xFFFFFF) ? 1u : 0u;
    return FromColorRef(color);
}

// The general transfer: destination rectangle (device coordinates, may be mirrored through the
// sign of the source sizes) and the source rectangle mapped onto it by nearest pixel.
BOOL Transfer(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
              int srcWidth, int srcHeight, DWORD rop) {
    if (!GdiIsLiveDC(dst) || !dst->bitmap)
        return FALSE;
    const uint8_t index = uint8_t((rop >> 16) & 0xFF);
    const bool needSource = UsesSource(index);
    if (needSource && (!GdiIsLiveDC(src) || !src->bitmap))
        return FALSE;
    // An empty transfer succeeds without drawing. Source sizes matter here just when the operation
    // reads a source.
    if (width == 0 || height == 0 || (needSource && (srcWidth == 0 || srcHeight == 0)))
        return TRUE;

    // Mirroring: a negative size on one side only flips the picture.
    bool flipX = (width < 0) != (srcWidth < 0), flipY = (height < 0) != (srcHeight < 0);
    // A negative size extends left from x, with x itself included: x = 10, width = -3 becomes x =
    // 8, width = 3. The flips must be computed before this, while the signs are still there.
    if (width < 0) {
        x += width + 1;
        width = -width;
    }
    if (height < 0) {
        y += height + 1;
        height = -height;
    }
    if (srcWidth < 0) {
        srcX += srcWidth + 1;
        srcWidth = -srcWidth;
    }
    if (srcHeight < 0) {
        srcY += srcHeight + 1;
        srcHeight = -srcHeight;
    }

    Surface d{dst->bitmap};
    const POINT dOrigin = dst->ToDevice(x, y);
    POINT sOrigin{0, 0};
    // Without a source this refers to the destination bitmap merely to hold a valid handle;
    // needSource guards the reads through it.
    Surface s{needSource ? src->bitmap : dst->bitmap};
    if (needSource)
        sOrigin = src->ToDevice(srcX, srcY);
    const bool dMono = d.mono(), sMono = needSource && s.mono();
    const uint32_t pattern = UsesPattern(index) ? PatternValue(dst, dMono) : 0;
    // Cuts the result to the pixel's own bits. On a 1-bit destination ~1 is 0xFFFFFFFE, which
    // Write would take as 1 without the mask.
    const uint32_t mask = dMono ? 1u : 0xFFFFFFu;
    // Conversion colours between depths.
    const uint32_t monoZero = FromColorRef(dst->textColor),
                   monoOne = FromColorRef(dst->backgroundColor);
    const uint32_t sourceBackground = needSource ? FromColorRef(src->backgroundColor) : 0;
    const HBITMAP sb = s.bitmap;

    for (int row = 0; row < height; ++row) {
        const LONG dy = dOrigin.y + row;
        if (dy < 0 || dy >= d.bitmap->height)
            continue;
        int srcRow = 0;
        if (needSource) {
            int r = flipY ? height - 1 - row : row;
            // Maps the centre of the destination row into the source. Shrinking 4 rows to 2 picks
            // rows 1 and 3, and equal sizes give srcRow = r. The 64-bit product keeps large sizes
            // from overflowing.
            srcRow = int((int64_t(r) * 2 + 1) * srcHeight / (int64_t(height) * 2));
        }
        const LONG sy = sOrigin.y + srcRow;
        if (needSource && (sy < 0 || sy >= sb->height))
            continue;
        for (int col = 0; col < width; ++col) {
            const LONG dx = dOrigin.x + col;
            if (dx < 0 || dx >= d.bitmap->width || !dst->IsVisible(dx, dy))
                continue;
            uint32_t sv = 0;
            if (needSource) {
                int c = flipX ? width - 1 - col : col;
                const LONG sx =
                    sOrigin.x + int((int64_t(c) * 2 + 1) * srcWidth / (int64_t(width) * 2));
                if (sx < 0 || sx >= sb->width)
                    continue;
                sv = s.Read(sx, sy);
                if (dMono && !sMono)
                    sv = sv == sourceBackground ? 1u : 0u;
                else if (!dMono && sMono)
                    sv = sv ? monoOne : monoZero;
            }
            const uint32_t dv = d.Read(dx, dy);
            d.Write(dx, dy, ApplyRop(index, pattern, sv, dv) & mask);
        }
    }
    return TRUE;
}

} // namespace

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int srcX, int srcY,
            DWORD rop) {
    // Passing the same sizes for both sides makes the signs agree and the scale 1, so BitBlt never
    // mirrors or stretches.
    return Transfer(destination, x, y, width, height, source, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int srcX,
                int srcY, int srcWidth, int srcHeight, DWORD rop) {
    return Transfer(destination, x, y, width, height, source, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL PatBlt(HDC destination, int x, int y, int width, int height, DWORD rop) {
    const uint8_t index = uint8_t((rop >> 16) & 0xFF);
    if (UsesSource(index))
        return FALSE;
    // The null source is acceptable to Transfer because UsesSource has just ruled out operations
    // that read one.
    return Transfer(destination, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    if (!GdiIsLiveDC(dc) || (!points && count > 0) || count < 0)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        // Moves points by the origin difference without scaling: with the viewport origin at 10
        // and the window origin at 0, device 15 becomes logical 5. The array is changed in place.
        points[i].x += dc->windowOrigin.x - dc->viewportOrigin.x;
        points[i].y += dc->windowOrigin.y - dc->viewportOrigin.y;
    }
    return TRUE;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    if (!GdiIsLiveDC(dc) || (!points && count > 0) || count < 0)
        return FALSE;
    for (int i = 0; i < count; ++i)
        points[i] = dc->ToDevice(points[i].x, points[i].y);
    return TRUE;
}
