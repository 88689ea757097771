// Regions: sets of pixels made of rectangles, combined with set operations, and window shapes.
//
// A region is kept in canonical banded form: rectangles sorted by top, then left; the rectangles
// of one band share top and bottom and do not touch or overlap; vertically adjacent bands with
// the same spans are merged. Two equal pixel sets therefore have equal rectangle lists, which is
// what EqualRgn compares.
//
// SetWindowRgn hands a region to the window it shapes; the window's owner (the layer that made
// the window) registers a shape sink for it and applies the shape to the real window.
#pragma once

#include "platform/gdi/gdi_objects.h"

#include <functional>
#include <vector>

// --- Rectangles (user32 helpers) ----------------------------------------------------------------

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* result, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

// --- Region data ---------------------------------------------------------------------------------

constexpr DWORD RDH_RECTANGLES = 1;

struct RGNDATAHEADER {
    DWORD dwSize; // 32
    DWORD iType;  // RDH_RECTANGLES
    DWORD nCount; // rectangles in Buffer
    DWORD nRgnSize;
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1]; // nCount RECTs
};

struct XFORM {
    FLOAT eM11, eM12, eM21, eM22, eDx, eDy;
};

// CombineRgn modes
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// Region complexity, returned by CombineRgn, GetRgnBox and OffsetRgn
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

struct HRGN__ : HGDIOBJ__ {
    HRGN__() : HGDIOBJ__(OBJ_REGION) {}
    std::vector<RECT> rects; // canonical banded form (see the top of this file)

    int Complexity() const {
        return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
    }
    bool Contains(LONG x, LONG y) const;
    RECT Bounds() const; // (0, 0, 0, 0) when empty
};

// A region of one rectangle; an empty region when right <= left or bottom <= top.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The union of the rectangles of data (RDH_RECTANGLES; nCount rectangles, which may overlap or be
// in any order). count is the size of the data in bytes and must hold the header and nCount
// rectangles. Only the identity transform (null) is supported. Null on bad input.
HRGN ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data);
// destination = source1 <mode> source2 (source2 unused for RGN_COPY). The destination may be one
// of the sources. Returns the result's complexity, or RGN_ERROR.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int dx, int dy);
// Writes the region's rectangles (canonical form) as RGNDATA; returns the bytes needed when data
// is null or count is too small, else the bytes written. 0 for a bad handle.
DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data);
// Copies the region into the context's clip (device coordinates); null removes the clip.
int SelectClipRgn(HDC dc, HRGN region);

// --- Window regions ------------------------------------------------------------------------------

// Sets the window's visible and clickable area, in window coordinates; null removes the shape.
// On success the system owns the region: the caller must not use or delete it again, and the
// window's previous region is deleted. Returns nonzero on success.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Copies the window's region into region; returns its complexity, or RGN_ERROR when the window
// has none.
int GetWindowRgn(HWND window, HRGN region);

// What a window's owner does with a new shape: region is null when the shape is removed. The
// region stays valid until the next SetWindowRgn for the window.
using GdiWindowShapeSink = std::function<void(HWND window, const HRGN__* region, BOOL redraw)>;
// Registers (or, with an empty sink, removes) the sink of a window, and forgets its region.
void GdiSetWindowShapeSink(HWND window, GdiWindowShapeSink sink);
