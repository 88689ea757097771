// Brush and pen drawing, 3D edges, formatted text, system colours and the screen context.
#include "platform/gdi/gdi_draw.h"

#include "platform/gdi/gdi_region.h"
#include "platform/gdi/gdi_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// --- System colours ------------------------------------------------------------------------------

COLORREF GetSysColor(int index) {
    // A fixed palette, so a given index yields the same colour on each call. An unknown index
    // yields 0, which cannot be told apart from a real black entry.
    switch (index) {
    case COLOR_SCROLLBAR:
        return RGB(212, 208, 200);
    case COLOR_BACKGROUND:
        return RGB(58, 110, 165);
    case COLOR_ACTIVECAPTION:
        return RGB(10, 36, 106);
    case COLOR_INACTIVECAPTION:
        return RGB(128, 128, 128);
    case COLOR_MENU:
    case COLOR_BTNFACE:
    case COLOR_3DLIGHT:
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER:
        return RGB(212, 208, 200);
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT:
        return RGB(0, 0, 0);
    case COLOR_APPWORKSPACE:
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return RGB(128, 128, 128);
    case COLOR_HIGHLIGHT:
        return RGB(10, 36, 106);
    case COLOR_INACTIVECAPTIONTEXT:
        return RGB(212, 208, 200);
    case COLOR_3DDKSHADOW:
        return RGB(64, 64, 64);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    default:
        return 0;
    }
}

// --- Screen context ------------------------------------------------------------------------------

HDC GetDC(HWND window) {
    if (window) // only the screen's context is provided
        return nullptr;
    // Each call creates a new context, which the caller must hand to ReleaseDC, where it is
    // deleted. Clearing isMemory marks it as different from an ordinary compatible context.
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc)
        dc->isMemory = false;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    return DeleteDC(dc) ? 1 : 0;
}

// --- Pixels --------------------------------------------------------------------------------------

namespace {

// Writes one pixel in device coordinates, respecting the bitmap and the clip.
void Plot(HDC dc, LONG x, LONG y, COLORREF color) {
    if (!dc->IsVisible(x, y))
        return;
    HBITMAP bm = dc->bitmap;
    // The 32-bit case stores the word directly, with red and blue swapped from COLORREF order;
    // other depths leave the conversion to SetPixelColor. The visibility test above has to come
    // first, because the row is indexed without a further check.
    if (bm->bitsPerPixel == 32) {
        reinterpret_cast<uint32_t*>(bm->Row(y))[x] =
            ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
        return;
    }
    bm->SetPixelColor(x, y, color);
}

// Fills device rectangle [left, right) x [top, bottom).
void FillDevice(HDC dc, LONG left, LONG top, LONG right, LONG bottom, COLORREF color) {
    // Clamping to the bitmap keeps the loops short for rectangles that reach far outside it. An
    // empty or inverted rectangle leaves the loops with nothing to do, so callers may pass one.
    left = std::max<LONG>(left, 0);
    top = std::max<LONG>(top, 0);
    right = std::min<LONG>(right, dc->bitmap->width);
    bottom = std::min<LONG>(bottom, dc->bitmap->height);
    for (LONG y = top; y < bottom; ++y)
        for (LONG x = left; x < right; ++x)
            Plot(dc, x, y, color);
}

bool HasPen(HDC dc) {
    return dc->pen && dc->pen->style != PS_NULL;
}
bool HasBrush(HDC dc) {
    return dc->brush && dc->brush->style != BS_NULL;
}

// A line in device coordinates, first point included, last excluded (Bresenham).
void DeviceLine(HDC dc, LONG x0, LONG y0, LONG x1, LONG y1, COLORREF color) {
    // dy is kept negative, so err holds the balance of both axes in one number. From (0,0) to
    // (3,1), dx = 3, dy = -1 and err starts at 2; the pixels drawn are (0,0), (1,0) and (2,1), and
    // the loop ends on reaching (3,1). A line whose ends coincide draws nothing.
    LONG dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    LONG sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    LONG err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        Plot(dc, x0, y0, color);
        // Both tests below must use this one value, taken before err changes; a diagonal step is
        // the case where both pass.
        LONG e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

} // namespace

// --- Shapes --------------------------------------------------------------------------------------

BOOL LineTo(HDC dc, int x, int y) {
    if (!GdiIsLiveDC(dc))
        return FALSE;
    if (HasPen(dc)) {
        POINT a = dc->ToDevice(dc->currentPosition.x, dc->currentPosition.y);
        POINT b = dc->ToDevice(x, y);
        DeviceLine(dc, a.x, a.y, b.x, b.y, dc->pen->color);
    }
    // The position moves even when there is no pen to draw with, and it is stored in logical
    // coordinates, so a later change of origin also shifts the start of the next line.
    dc->currentPosition = {x, y};
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!GdiIsLiveDC(dc) || !rect || !GdiIsLiveObject(brush, OBJ_BRUSH))
        return 0;
    // A null brush counts as success with nothing painted; 0 is returned for bad arguments.
    if (brush->style == BS_NULL)
        return 1;
    POINT a = dc->ToDevice(rect->left, rect->top), b = dc->ToDevice(rect->right, rect->bottom);
    FillDevice(dc, a.x, a.y, b.x, b.y, brush->color);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!GdiIsLiveDC(dc) || !rect || !GdiIsLiveObject(brush, OBJ_BRUSH))
        return 0;
    // The empty test is needed because the strips below are built from single edges: with left =
    // right = 5, the right strip would still paint column 4.
    if (IsRectEmpty(rect) || brush->style == BS_NULL)
        return 1;
    POINT a = dc->ToDevice(rect->left, rect->top), b = dc->ToDevice(rect->right, rect->bottom);
    // Four strips one pixel thick, all inside the rectangle. The corners are painted twice, which
    // does no harm with a solid colour.
    FillDevice(dc, a.x, a.y, b.x, a.y + 1, brush->color);
    FillDevice(dc, a.x, b.y - 1, b.x, b.y, brush->color);
    FillDevice(dc, a.x, a.y, a.x + 1, b.y, brush->color);
    FillDevice(dc, b.x - 1, a.y, b.x, b.y, brush->color);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!GdiIsLiveDC(dc))
        return FALSE;
    // Sorting the corners lets callers give them in either order; right and bottom stay exclusive.
    POINT a = dc->ToDevice(std::min(left, right), std::min(top, bottom));
    POINT b = dc->ToDevice(std::max(left, right), std::max(top, bottom));
    // The fill stays one pixel inside the border, which the pen draws next. Without a pen the
    // brush covers the full rectangle further down, border included.
    if (HasBrush(dc))
        FillDevice(dc, a.x + 1, a.y + 1, b.x - 1, b.y - 1, dc->brush->color);
    if (HasPen(dc)) {
        COLORREF c = dc->pen->color;
        FillDevice(dc, a.x, a.y, b.x, a.y + 1, c);
        FillDevice(dc, a.x, b.y - 1, b.x, b.y, c);
        FillDevice(dc, a.x, a.y, a.x + 1, b.y, c);
        FillDevice(dc, b.x - 1, a.y, b.x, b.y, c);
    } else if (HasBrush(dc)) {
        FillDevice(dc, a.x, a.y, b.x, b.y, dc->brush->color);
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (!GdiIsLiveDC(dc) || !points || count < 2)
        return FALSE;
    // Works on a device-coordinate copy, so the caller's points stay untouched and the fill and
    // outline share the same vertices.
    std::vector<POINT> p(points, points + count);
    for (POINT& q : p)
        q = dc->ToDevice(q.x, q.y);
    if (HasBrush(dc) && count >= 3) {
        LONG top = p[0].y, bottom = p[0].y;
        for (const POINT& q : p) {
            top = std::min(top, q.y);
            bottom = std::max(bottom, q.y);
        }
        // Rows outside the bitmap are dropped before the scan, so a very tall polygon costs no
        // more than the visible height.
        top = std::max<LONG>(top, 0);
        bottom = std::min<LONG>(bottom, dc->bitmap->height - 1);
        std::vector<std::pair<double, int>> crossings; // x, winding direction
        for (LONG y = top; y <= bottom; ++y) {
            // Sampling at the middle of the row means cy never equals a whole-number vertex y. A
            // vertex is therefore not counted twice, and horizontal edges drop out in the test
            // below.
            const double cy = y + 0.5;
            crossings.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = p[i];
                const POINT& b = p[(i + 1) % count];
                if ((a.y <= cy) == (b.y <= cy))
                    continue;
                // The division is sound because the ends lie on opposite sides of cy, so b.y and
                // a.y differ. The second member records whether the edge runs down (1) or up (-1).
                double t = (cy - a.y) / double(b.y - a.y);
                crossings.push_back({a.x + t * (b.x - a.x), b.y > a.y ? 1 : -1});
            }
            // The spans below are formed from neighbouring crossings, so they must be in order
            // from left to right.
            std::sort(crossings.begin(), crossings.end());
            int winding = 0;
            for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += crossings[i].second;
                // The modes differ where outlines overlap. For two nested loops in the same
                // direction, winding runs 1, 2, 1, 0 and fills all three spans, while the
                // alternate rule fills spans 0 and 2 and leaves the middle open.
                bool inside = dc->polyFillMode == WINDING ? winding != 0 : (i % 2) == 0;
                if (!inside)
                    continue;
                // pixels whose centres lie between the crossings
                LONG x0 = LONG(std::ceil(crossings[i].first - 0.5));
                // Rounding both ends the same way keeps the span half-open: crossings at 2.0 and
                // 5.0 fill pixels 2 to 4, and a shape starting at 5.0 begins with pixel 5, without
                // overlap or gap.
                LONG x1 = LONG(std::ceil(crossings[i + 1].first - 0.5));
                FillDevice(dc, x0, y, x1, y + 1, dc->brush->color);
            }
        }
    }
    if (HasPen(dc)) {
        // The modulo closes the outline back to the first point. DeviceLine leaves out the end of
        // each edge, which the next edge draws as its start.
        for (int i = 0; i < count; ++i) {
            const POINT& a = p[i];
            const POINT& b = p[(i + 1) % count];
            DeviceLine(dc, a.x, a.y, b.x, b.y, dc->pen->color);
        }
    }
    return TRUE;
}

// --- 3D edges ------------------------------------------------------------------------------------

namespace {

// Draws one ring of the edge, limited to the sides named in flags. Bottom and right come last, so
// the dark colour wins at the top-right and bottom-left corners they share with the light sides.
void EdgeLines(HDC dc, const RECT& r, UINT flags, COLORREF light, COLORREF dark) {
    POINT a = dc->ToDevice(r.left, r.top), b = dc->ToDevice(r.right, r.bottom);
    if (flags & BF_TOP)
        FillDevice(dc, a.x, a.y, b.x, a.y + 1, light);
    if (flags & BF_LEFT)
        FillDevice(dc, a.x, a.y, a.x + 1, b.y, light);
    if (flags & BF_BOTTOM)
        FillDevice(dc, a.x, b.y - 1, b.x, b.y, dark);
    if (flags & BF_RIGHT)
        FillDevice(dc, b.x - 1, a.y, b.x, b.y, dark);
}

// Moves in just the sides that were drawn, so the next ring or the middle fill still reaches the
// rectangle's limit on a side without an edge.
void Shrink(RECT& r, UINT flags) {
    if (flags & BF_LEFT)
        ++r.left;
    if (flags & BF_TOP)
        ++r.top;
    if (flags & BF_RIGHT)
        --r.right;
    if (flags & BF_BOTTOM)
        --r.bottom;
}

} // namespace

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    if (!GdiIsLiveDC(dc) || !rect)
        return FALSE;
    // All steps shrink a copy; the caller's rectangle changes at the end, and then just with
    // BF_ADJUST, when it receives the area left inside the rings.
    RECT r = *rect;
    const UINT outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
    const UINT inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
    if (outer) {
        // If both outer bits are set, raised takes precedence; the inner ring below follows the
        // same rule.
        if (outer & BDR_RAISEDOUTER)
            EdgeLines(dc, r, flags, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        else
            EdgeLines(dc, r, flags, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        Shrink(r, flags);
    }
    if (inner) {
        if (inner & BDR_RAISEDINNER)
            EdgeLines(dc, r, flags, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        else
            EdgeLines(dc, r, flags, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
        Shrink(r, flags);
    }
    if (flags & BF_MIDDLE) {
        POINT a = dc->ToDevice(r.left, r.top), b = dc->ToDevice(r.right, r.bottom);
        FillDevice(dc, a.x, a.y, b.x, b.y, GetSysColor(COLOR_BTNFACE));
    }
    if (flags & BF_ADJUST)
        *rect = r;
    return TRUE;
}

// --- Formatted text ------------------------------------------------------------------------------

namespace {

struct TextLine {
    std::string text;
    int underline = -1; // index in text of the accelerator character, or -1
};

// Turns the text into the lines to draw, measuring with the font of dc when DT_WORDBREAK is set.
// Prefixes are removed before measuring, so the markers take up no width. Empty text yields one
// empty line, and a newline at the end adds an empty last line.
std::vector<TextLine> SplitLines(HDC dc, const std::string& source, UINT format, LONG width) {
    // Prefix processing first: "&x" underlines x, "&&" is "&".
    std::string plain;
    int underline = -1;
    for (size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < source.size() && source[i + 1] == '&') {
                plain += '&';
                ++i;
            } else if (i + 1 < source.size()) {
                // Stores the position the next character will have in plain. A later prefix
                // replaces an earlier one, so at most one character is underlined; a lone & at the
                // very end is simply dropped.
                underline = int(plain.size());
            }
            continue;
        }
        plain += c;
    }
    std::vector<TextLine> lines;
    auto push = [&](size_t begin, size_t end) {
        TextLine line{plain.substr(begin, end - begin), -1};
        // Converts the position in the whole text to one within this line, and leaves -1 on the
        // lines that do not contain it.
        if (underline >= int(begin) && underline < int(end))
            line.underline = underline - int(begin);
        lines.push_back(std::move(line));
    };
    if (format & DT_SINGLELINE) {
        push(0, plain.size());
        return lines;
    }
    size_t start = 0;
    // The test includes start == plain.size(), which is what produces the empty line for empty
    // text or after a final newline.
    while (start <= plain.size()) {
        size_t end = plain.find('\n', start);
        if (end == std::string::npos)
            end = plain.size();
        size_t lineEnd = end;
        if (format & DT_WORDBREAK) {
            // Take words while they fit; a single word wider than the rectangle stays whole.
            size_t cut = start;
            for (size_t pos = start; pos <= end; ++pos) {
                if (pos != end && plain[pos] != ' ')
                    continue;
                SIZE size{};
                GetTextExtentPoint32A(dc, plain.c_str() + start, int(pos - start), &size);
                // cut is the last break that fitted. While it still equals start, no word has been
                // accepted, so an overlong first word is taken anyway and the loop is sure to
                // advance.
                if (size.cx > width && cut > start)
                    break;
                cut = pos;
            }
            if (cut < end && cut > start) {
                push(start, cut);
                // Skips the space at the break, so it appears on neither line. The rest of the
                // paragraph is then measured afresh from the new start.
                start = cut + 1;
                continue;
            }
        }
        size_t trimmed = lineEnd;
        // Drops the \r of a \r\n pair, which would otherwise be measured and drawn as a character.
        if (trimmed > start && plain[trimmed - 1] == '\r')
            --trimmed;
        push(start, trimmed);
        start = end + 1;
    }
    return lines;
}

} // namespace

int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
    if (!GdiIsLiveDC(dc) || !text || !rect)
        return 0;
    // A negative count means the text ends at its null character; otherwise exactly count bytes
    // are read.
    std::string source = count < 0 ? std::string(text) : std::string(text, size_t(count));
    std::vector<TextLine> lines = SplitLines(dc, source, format, rect->right - rect->left);

    SIZE cell{};
    // The sample is measured for its height alone, and all lines, empty ones included, advance by
    // that amount.
    GetTextExtentPoint32A(dc, "Ay", 2, &cell);
    const LONG lineHeight = cell.cy;
    const LONG totalHeight = lineHeight * LONG(lines.size());
    LONG widest = 0;
    std::vector<LONG> widths;
    for (const TextLine& line : lines) {
        SIZE size{};
        GetTextExtentPoint32A(dc, line.text.c_str(), int(line.text.size()), &size);
        widths.push_back(size.cx);
        widest = std::max(widest, size.cx);
    }
    // Measuring ends here, before the clip or alignment is touched. The rectangle keeps its top
    // left corner and takes the size of the text, so the width may shrink as well as grow.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + totalHeight;
        return int(totalHeight);
    }

    LONG y = rect->top;
    // Vertical alignment applies to single-line text alone; several lines start at the top. If the
    // text is taller than the rectangle, the centred offset turns negative and the text extends
    // past both edges.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }

    // Clip to the rectangle unless DT_NOCLIP, keeping the context's own clip as well.
    const bool hadClip = dc->hasClip;
    const std::vector<RECT> savedClip = dc->clipRects;
    if (!(format & DT_NOCLIP)) {
        POINT a = dc->ToDevice(rect->left, rect->top), b = dc->ToDevice(rect->right, rect->bottom);
        RECT box{a.x, a.y, b.x, b.y};
        std::vector<RECT> clip;
        // An existing clip is narrowed rather than replaced. If nothing overlaps the rectangle,
        // the list stays empty while hasClip is true, which is a different state from having no
        // clip.
        if (hadClip) {
            for (const RECT& c : savedClip) {
                RECT r;
                if (IntersectRect(&r, &c, &box))
                    clip.push_back(r);
            }
        } else {
            clip.push_back(box);
        }
        dc->hasClip = true;
        dc->clipRects = clip;
    }
    // The positions computed below are top left corners, so the caller's alignment is set aside
    // while drawing and restored afterwards.
    const UINT savedAlign = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    for (size_t i = 0; i < lines.size(); ++i, y += lineHeight) {
        const TextLine& line = lines[i];
        LONG x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - widths[i];
        ExtTextOutA(dc, x, y, 0, nullptr, line.text.c_str(), UINT(line.text.size()), nullptr);
        if (line.underline >= 0) {
            // The underline spans the difference between the text width before the character and
            // the width including it: with widths 12 and 19 it starts at x + 12 and is 7 pixels
            // long. It is painted through FillDevice, so the clip set above applies to it as well.
            SIZE before{}, upTo{};
            GetTextExtentPoint32A(dc, line.text.c_str(), line.underline, &before);
            GetTextExtentPoint32A(dc, line.text.c_str(), line.underline + 1, &upTo);
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            POINT a = dc->ToDevice(x + before.cx, y + tm.tmAscent + 1);
            FillDevice(dc, a.x, a.y, a.x + (upTo.cx - before.cx), a.y + 1, dc->textColor);
        }
    }
    SetTextAlign(dc, savedAlign);
    // Both clip fields go back together, as the flag and the list describe one state. An early
    // return added between the change and this point would leave the context clipped to the text
    // rectangle.
    dc->hasClip = hadClip;
    dc->clipRects = savedClip;
    return int(totalHeight);
}
