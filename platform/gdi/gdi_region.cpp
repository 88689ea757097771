// Regions in canonical banded form, their set operations, clip selection and window shapes.
#include "platform/gdi/gdi_region.h"

#include <algorithm>
#include <cstring>
#include <map>

// --- Rectangles ----------------------------------------------------------------------------------

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect)
        return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(RECT* rect) {
    return SetRect(rect, 0, 0, 0, 0);
}
// A null pointer counts as empty. So does an inverted rectangle, because right and bottom are
// exclusive: {5, 0, 5, 9} covers no pixel.
BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}
BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}
BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}
// Left and top are inside, right and bottom are not, so two rectangles sharing an edge never both
// claim a point on it.
BOOL PtInRect(const RECT* rect, POINT p) {
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
    if (!result || !a || !b)
        return FALSE;
    // The overlap goes into a local first, so result may point at a or b. Rectangles that merely
    // touch give nothing: {0,0,10,10} and {10,0,20,10} yield left 10 and right 10, which is empty.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        SetRectEmpty(result);
        return FALSE;
    }
    *result = r;
    return TRUE;
}
BOOL UnionRect(RECT* result, const RECT* a, const RECT* b) {
    if (!result || !a || !b)
        return FALSE;
    if (IsRectEmpty(a) && IsRectEmpty(b)) {
        SetRectEmpty(result);
        return FALSE;
    }
    // An empty operand is ignored, not merged, because its coordinates would otherwise stretch the
    // box: {0,0,0,0} joined with {50,50,60,60} must stay {50,50,60,60}.
    if (IsRectEmpty(a)) {
        *result = *b;
        return TRUE;
    }
    if (IsRectEmpty(b)) {
        *result = *a;
        return TRUE;
    }
    *result = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
               std::max(a->bottom, b->bottom)};
    return TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

// --- Canonical form ------------------------------------------------------------------------------

namespace {

// One horizontal run of pixels, right exclusive. Equality lets Combine tell whether two
// neighbouring bands have the same shape.
struct Span {
    LONG left, right;
    bool operator==(const Span&) const = default;
};

// The spans of a rectangle list over the scanline y, sorted and merged.
void SpansAt(const std::vector<RECT>& rects, LONG y, std::vector<Span>& out) {
    out.clear();
    for (const RECT& r : rects)
        if (r.top <= y && y < r.bottom && r.left < r.right)
            out.push_back({r.left, r.right});
    // Sorting by left edge means a span can join only the last one kept. The list is compacted in
    // place, and n never passes the read position. Touching spans join too: [0,5), [5,8), [10,12)
    // become [0,8), [10,12).
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
    size_t n = 0;
    for (const Span& s : out) {
        if (n > 0 && s.left <= out[n - 1].right)
            out[n - 1].right = std::max(out[n - 1].right, s.right);
        else
            out[n++] = s;
    }
    out.resize(n);
}

// Combines two sorted, merged span lists with a set operation.
void CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode,
                  std::vector<Span>& out) {
    out.clear();
    // Every edge of both lists goes into xs. Membership in a and b cannot change between two
    // neighbouring edges, so testing the left end of each interval decides all of it.
    std::vector<LONG> xs;
    for (const Span& s : a) {
        xs.push_back(s.left);
        xs.push_back(s.right);
    }
    for (const Span& s : b) {
        xs.push_back(s.left);
        xs.push_back(s.right);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    size_t ia = 0, ib = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        LONG x = xs[i];
        // The indexes only move forward because x rises. Each stops at the first span ending after
        // x, which contains x only if it also starts at or before x; otherwise x lies in a gap.
        while (ia < a.size() && a[ia].right <= x)
            ++ia;
        while (ib < b.size() && b[ib].right <= x)
            ++ib;
        bool inA = ia < a.size() && a[ia].left <= x;
        bool inB = ib < b.size() && b[ib].left <= x;
        bool in = false;
        // For a = [0,10) and b = [5,15) the intervals are [0,5), [5,10) and [10,15). XOR keeps the
        // first and third, AND the second, DIFF the first.
        switch (mode) {
        case RGN_AND:
            in = inA && inB;
            break;
        case RGN_OR:
            in = inA || inB;
            break;
        case RGN_XOR:
            in = inA != inB;
            break;
        case RGN_DIFF:
            in = inA && !inB;
            break;
        default:
            in = inA;
            break;
        }
        if (!in)
            continue;
        // Adjacent kept intervals are joined, as canonical spans may not touch. With OR the three
        // intervals of the example become the single span [0,15).
        if (!out.empty() && out.back().right == x)
            out.back().right = xs[i + 1];
        else
            out.push_back({x, xs[i + 1]});
    }
}

// Sweeps both rectangle lists band by band and builds the canonical result.
std::vector<RECT> Combine(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    // The distinct tops and bottoms cut the plane into bands within which the set of covering
    // rectangles is constant. Empty and inverted rectangles add no edges, and SpansAt skips them
    // too.
    std::vector<LONG> ys;
    for (const auto* list : {&a, &b})
        for (const RECT& r : *list)
            if (r.left < r.right && r.top < r.bottom) {
                ys.push_back(r.top);
                ys.push_back(r.bottom);
            }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    // Rectangles sorted by top let each band look only at the ones that can cover it.
    auto byTop = [](std::vector<RECT> list) {
        std::sort(list.begin(), list.end(),
                  [](const RECT& p, const RECT& q) { return p.top < q.top; });
        return list;
    };
    const std::vector<RECT> sa = byTop(a), sb = byTop(b);
    std::vector<RECT> activeA, activeB;
    size_t na = 0, nb = 0;

    std::vector<RECT> result;
    std::vector<Span> spansA, spansB, spans, previous;
    LONG previousBottom = 0;
    size_t previousStart = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG y0 = ys[i], y1 = ys[i + 1];
        // Takes in rectangles starting at or above y0, then drops those ending there or earlier.
        // Each is added once, since next never moves back. This relies on the list being sorted by
        // top and on y0 rising from band to band.
        auto advance = [y0](const std::vector<RECT>& sorted, size_t& next,
                            std::vector<RECT>& active) {
            while (next < sorted.size() && sorted[next].top <= y0)
                active.push_back(sorted[next++]);
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [y0](const RECT& r) { return r.bottom <= y0; }),
                         active.end());
        };
        advance(sa, na, activeA);
        advance(sb, nb, activeB);
        SpansAt(activeA, y0, spansA);
        SpansAt(activeB, y0, spansB);
        CombineSpans(spansA, spansB, mode, spans);
        // An empty band leaves previousBottom unchanged, so the next band fails the adjacency test
        // and is not merged across the gap.
        if (spans.empty())
            continue;
        // Equal spans directly below the last band extend its rectangles, which run from
        // previousStart to the end. For {0,0,10,10} OR {5,5,15,15} the spans are [0,10), [0,15)
        // and [5,15), so nothing merges and three rectangles result.
        if (!result.empty() && previousBottom == y0 && spans == previous) {
            for (size_t k = previousStart; k < result.size(); ++k)
                result[k].bottom = y1; // merge with the band above
        } else {
            previousStart = result.size();
            for (const Span& s : spans)
                result.push_back({s.left, y0, s.right, y1});
            previous = spans;
        }
        previousBottom = y1;
    }
    return result;
}

// Callers must pass rectangles already in canonical form, because nothing is checked or reordered
// here.
HRGN NewRegion(std::vector<RECT> rects) {
    auto* region = new HRGN__;
    region->rects = std::move(rects);
    GdiRegisterObject(region);
    return region;
}

// Tests liveness and object type before any caller touches rects, so a handle of another kind is
// refused.
bool IsRegion(HRGN region) {
    return region && GdiIsLiveObject(region, OBJ_REGION);
}

} // namespace

bool HRGN__::Contains(LONG x, LONG y) const {
    for (const RECT& r : rects) {
        // Rectangles are sorted by top, so once one starts below y no later one can contain the
        // point.
        if (r.top > y)
            break;
        if (y < r.bottom && x >= r.left && x < r.right)
            return true;
    }
    return false;
}

RECT HRGN__::Bounds() const {
    if (rects.empty())
        return {0, 0, 0, 0};
    // The first rectangle already has the smallest top. Left and right must be searched because
    // they vary from band to band.
    RECT box = rects.front();
    for (const RECT& r : rects) {
        box.left = std::min(box.left, r.left);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

// --- Region objects ------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Like the original, a rectangle given the wrong way round is put in order.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right),
           std::max(top, bottom)};
    // Once the corners are in order, only zero width or height leaves the region empty: (10, 0, 0,
    // 5) makes {0,0,10,5}, while (3, 0, 3, 5) makes a region without rectangles.
    std::vector<RECT> rects;
    if (!IsRectEmpty(&r))
        rects.push_back(r);
    return NewRegion(std::move(rects));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect)
        return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data) {
    if (!data || count < sizeof(RGNDATAHEADER))
        return nullptr;
    const RGNDATAHEADER& header = data->rdh;
    if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES)
        return nullptr;
    // Dividing the space left avoids a product that could overflow for a huge nCount. With count
    // 64, (64 - 32) / 16 allows two rectangles.
    if (header.nCount > (count - sizeof(RGNDATAHEADER)) / sizeof(RECT))
        return nullptr;
    if (transform && (transform->eM11 != 1 || transform->eM12 != 0 || transform->eM21 != 0 ||
                      transform->eM22 != 1 || transform->eDx != 0 || transform->eDy != 0))
        return nullptr;
    std::vector<RECT> rects(header.nCount);
    if (header.nCount)
        std::memcpy(rects.data(), data->Buffer, header.nCount * sizeof(RECT));
    // A union with nothing sorts, splits and merges the input into canonical form, which the
    // caller's rectangles need not have.
    return NewRegion(Combine(rects, {}, RGN_OR));
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
    if (!IsRegion(destination) || !IsRegion(source1))
        return RGN_ERROR;
    // Handled before source2 is checked, since a copy ignores it and callers may pass null.
    if (mode == RGN_COPY) {
        destination->rects = source1->rects;
        return destination->Complexity();
    }
    if (mode < RGN_AND || mode > RGN_DIFF || !IsRegion(source2))
        return RGN_ERROR;
    // Combine builds a separate list before the assignment, so the destination can also be a
    // source.
    destination->rects = Combine(source1->rects, source2->rects, mode);
    return destination->Complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    if (!IsRegion(a) || !IsRegion(b))
        return FALSE;
    if (a->rects.size() != b->rects.size())
        return FALSE;
    for (size_t i = 0; i < a->rects.size(); ++i)
        if (!EqualRect(&a->rects[i], &b->rects[i]))
            return FALSE;
    return TRUE;
}

BOOL PtInRegion(HRGN region, int x, int y) {
    return IsRegion(region) && region->Contains(x, y);
}

int GetRgnBox(HRGN region, RECT* box) {
    if (!IsRegion(region) || !box)
        return RGN_ERROR;
    *box = region->Bounds();
    return region->Complexity();
}

int OffsetRgn(HRGN region, int dx, int dy) {
    if (!IsRegion(region))
        return RGN_ERROR;
    // Moving every rectangle by the same amount keeps their order, gaps and bands, so the
    // canonical form needs no rebuilding.
    for (RECT& r : region->rects)
        OffsetRect(&r, dx, dy);
    return region->Complexity();
}

DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data) {
    if (!IsRegion(region))
        return 0;
    // Counted from the header, not from sizeof(RGNDATA), which includes the placeholder Buffer.
    // Three rectangles need 32 + 3 * 16 = 80 bytes.
    const DWORD needed = DWORD(sizeof(RGNDATAHEADER) + region->rects.size() * sizeof(RECT));
    if (!data || count < needed)
        return needed;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(region->rects.size());
    data->rdh.nRgnSize = DWORD(region->rects.size() * sizeof(RECT));
    data->rdh.rcBound = region->Bounds();
    if (!region->rects.empty())
        std::memcpy(data->Buffer, region->rects.data(), region->rects.size() * sizeof(RECT));
    return needed;
}

int SelectClipRgn(HDC dc, HRGN region) {
    if (!GdiIsLiveDC(dc))
        return RGN_ERROR;
    if (!region) {
        dc->hasClip = false;
        dc->clipRects.clear();
        return SIMPLEREGION;
    }
    if (!IsRegion(region))
        return RGN_ERROR;
    // The rectangles are copied, so the region can be changed or deleted afterwards. An empty
    // region still sets hasClip, which keeps it distinct from having no clip.
    dc->hasClip = true;
    dc->clipRects = region->rects;
    return region->Complexity();
}

// --- Window regions ------------------------------------------------------------------------------

namespace {

// The table owns region until it is replaced or forgotten. An entry may hold a region without a
// sink, or a sink without a region.
struct WindowShape {
    HRGN region = nullptr;
    GdiWindowShapeSink sink;
};

std::map<HWND, WindowShape>& Shapes() {
    static std::map<HWND, WindowShape> shapes;
    return shapes;
}

} // namespace

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    if (!window || (region && !IsRegion(region)))
        return 0;
    WindowShape& shape = Shapes()[window];
    // Setting the same region again must not delete it, as it is about to be stored. A different
    // old region is gone before the sink runs, so the sink must not read a pointer kept from an
    // earlier call.
    if (shape.region && shape.region != region)
        DeleteObject(shape.region);
    shape.region = region;
    if (shape.sink)
        shape.sink(window, region, redraw);
    return 1;
}

int GetWindowRgn(HWND window, HRGN region) {
    // Uses find because indexing the map would add an entry for a window that has none.
    auto it = Shapes().find(window);
    if (it == Shapes().end() || !it->second.region || !IsRegion(region))
        return RGN_ERROR;
    region->rects = it->second.region->rects;
    return region->Complexity();
}

void GdiSetWindowShapeSink(HWND window, GdiWindowShapeSink sink) {
    // The stored region is deleted first because both paths below lose the pointer to it. The sink
    // is not called for this.
    auto it = Shapes().find(window);
    if (it != Shapes().end() && it->second.region)
        DeleteObject(it->second.region);
    if (!sink) {
        if (it != Shapes().end())
            Shapes().erase(it);
        return;
    }
    Shapes()[window] = WindowShape{nullptr, std::move(sink)};
}
