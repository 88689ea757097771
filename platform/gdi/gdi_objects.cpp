// GDI objects and device contexts: the registry of live handles, bitmaps, brushes, pens, stock
// objects, memory contexts and their state.
#include "platform/gdi/gdi_objects.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <unordered_set>

// Creates, selects and frees drawing objects and device contexts behind plain pointer handles.
// Creation builds a heap object and enters its pointer in one process-wide registry; later calls
// look a handle up there before reading through it, and fail with a value of their own when it is
// absent. Selecting stores the pointer in a context and raises the object's selectedCount, which
// blocks DeleteObject until another object takes its place or the context is deleted. Stock
// objects are made on first request and then kept. Pixel access maps logical to device
// coordinates, tests bitmap and clip, then converts for the bitmap's depth.
HFONT GdiMakeStockFont(int index); // gdi_text.cpp

namespace {

// [SECTION] Registry of live objects and contexts

struct Registry {
    // Guards membership of the two sets, not the fields of the objects and contexts in them. It is
    // not recursive, so code holding it must not call the GdiIsLive or register functions, which
    // take it themselves.
    std::mutex lock;
    std::unordered_set<HGDIOBJ> objects;
    std::unordered_set<HDC> contexts;
};

Registry& GetRegistry() {
    static Registry* registry = new Registry; // lives to process exit; objects outlive statics
    return *registry;
}

void UnregisterObject(HGDIOBJ object) {
    Registry& r = GetRegistry();
    std::lock_guard guard(r.lock);
    r.objects.erase(object);
}

// Turns a dead or null handle into null, so callers test one result. The registry lock is already
// released when this returns.
HDC__* CheckDC(HDC dc) {
    return GdiIsLiveDC(dc) ? dc : nullptr;
}

// Rounds the row's bits up to whole 32-bit units, then converts to bytes: 3 pixels of 24 bits are
// 72 bits, (72 + 31) / 32 = 3 units, 12 bytes. The product is formed in 64 bits so that it cannot
// overflow before the division.
LONG RowStride(LONG width, WORD bitsPerPixel) {
    return static_cast<LONG>(((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

// Squared distance in RGB space; the root is left out because callers only compare results. The
// largest value is 3 * 255 * 255 = 195075, well inside an int.
int ColorDistance(COLORREF a, RGBQUAD b) {
    const int dr = GetRValue(a) - b.rgbRed;
    const int dg = GetGValue(a) - b.rgbGreen;
    const int db = GetBValue(a) - b.rgbBlue;
    return dr * dr + dg * dg + db * db;
}

} // namespace

// Null passes straight through, so the result of a failed creation can be handed in unchecked.
// Registering the same pointer twice has no further effect, because the registry is a set.
HGDIOBJ GdiRegisterObject(HGDIOBJ object) {
    if (object == nullptr) {
        return nullptr;
    }
    Registry& r = GetRegistry();
    std::lock_guard guard(r.lock);
    r.objects.insert(object);
    return object;
}

bool GdiIsLiveObject(HGDIOBJ object, DWORD kind) {
    if (object == nullptr) {
        return false;
    }
    Registry& r = GetRegistry();
    std::lock_guard guard(r.lock);
    // Membership must be settled before object->kind is read, since an unregistered pointer may
    // refer to freed memory.
    if (r.objects.count(object) == 0) {
        return false;
    }
    return kind == 0 || object->kind == kind;
}

bool GdiIsLiveDC(HDC dc) {
    if (dc == nullptr) {
        return false;
    }
    Registry& r = GetRegistry();
    std::lock_guard guard(r.lock);
    return r.contexts.count(dc) != 0;
}

// [SECTION] Bitmaps

COLORREF HBITMAP__::GetPixelColor(LONG x, LONG y) const {
    const BYTE* row = Row(y);
    switch (bitsPerPixel) {
    case 32:
    case 24: {
        // Bytes in memory run blue, green, red, so they are picked in reverse for RGB. At 32 bits
        // the fourth byte is ignored.
        const BYTE* p = row + static_cast<size_t>(x) * (bitsPerPixel / 8);
        return RGB(p[2], p[1], p[0]);
    }
    case 8:
    case 1: {
        // One-bit pixels are packed with the leftmost in the highest bit: x = 10 is in byte 1,
        // shifted right by 7 - 2 = 5. An index past the end of the colour table reads as black,
        // which matters when a table holds fewer entries than the depth allows.
        const unsigned index = bitsPerPixel == 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1u;
        if (index >= colorTable.size()) {
            return 0;
        }
        const RGBQUAD& q = colorTable[index];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    default:
        return 0;
    }
}

void HBITMAP__::SetPixelColor(LONG x, LONG y, COLORREF color) {
    BYTE* row = Row(y);
    switch (bitsPerPixel) {
    case 32:
    case 24: {
        BYTE* p = row + static_cast<size_t>(x) * (bitsPerPixel / 8);
        p[0] = GetBValue(color);
        p[1] = GetGValue(color);
        p[2] = GetRValue(color);
        if (bitsPerPixel == 32) {
            p[3] = 0;
        }
        return;
    }
    case 8:
    case 1: {
        unsigned best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        // Linear search for the nearest table entry; the strict comparison makes the lowest index
        // win a tie. With the black and white table, grey 128 is 48387 from white and 49152 from
        // black, so it is stored as index 1. An empty table stores index 0.
        for (unsigned i = 0; i < colorTable.size(); ++i) {
            const int d = ColorDistance(color, colorTable[i]);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        if (bitsPerPixel == 8) {
            row[x] = static_cast<BYTE>(best);
        } else {
            // Only this pixel's bit may change, because the byte also holds its neighbours. For x
            // = 10 the mask is 0x80 >> 2 = 0x20 in byte 1.
            const BYTE mask = static_cast<BYTE>(0x80u >> (x & 7));
            row[x >> 3] = static_cast<BYTE>(best ? row[x >> 3] | mask : row[x >> 3] & ~mask);
        }
        return;
    }
    default:
        return;
    }
}

// The result is owned by the unique_ptr and unknown to the registry, so a caller can still drop it
// on failure; releasing and registering it turns it into a handle. An 8-bit bitmap leaves here
// with an empty colour table, which the caller has to fill.
std::unique_ptr<HBITMAP__> GdiMakeBitmap(LONG width, LONG height, WORD bitsPerPixel, bool topDown) {
    constexpr LONG kMaxSide = 32768;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    switch (bitsPerPixel) {
    case 1:
    case 8:
    case 24:
    case 32:
        break;
    default:
        return nullptr;
    }
    auto bitmap = std::make_unique<HBITMAP__>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->stride = RowStride(width, bitsPerPixel);
    bitmap->topDown = topDown;
    bitmap->storage.assign(static_cast<size_t>(bitmap->stride) * static_cast<size_t>(height), 0);
    if (bitsPerPixel == 1) {
        bitmap->colorTable = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    }
    return bitmap;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    if (bits != nullptr) {
        *bits = nullptr;
    }
    if (info == nullptr || usage != DIB_RGB_COLORS) {
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The smallest LONG is refused as a height because its negation, needed for top-down bitmaps,
    // would overflow.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
        h.biHeight == std::numeric_limits<LONG>::min()) {
        return nullptr;
    }
    const bool topDown = h.biHeight < 0;
    auto bitmap =
        GdiMakeBitmap(h.biWidth, topDown ? -h.biHeight : h.biHeight, h.biBitCount, topDown);
    if (!bitmap) {
        return nullptr;
    }
    if (h.biBitCount <= 8) {
        const size_t maxColors = size_t{1} << h.biBitCount;
        // A count of zero or one above the depth's limit means a full table: 256 entries at 8
        // bits, 2 at 1 bit. A smaller count is taken as given, so the caller must supply that many
        // entries after the header.
        const size_t count = h.biClrUsed == 0 || h.biClrUsed > maxColors ? maxColors : h.biClrUsed;
        // The table is found through biSize rather than the bmiColors member, so a header longer
        // than BITMAPINFOHEADER still leads to the right place.
        const auto* table =
            reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
        bitmap->colorTable.assign(table, table + count);
    }
    bitmap->isDibSection = true;
    if (bits != nullptr) {
        *bits = bitmap->storage.data();
    }
    return static_cast<HBITMAP>(GdiRegisterObject(bitmap.release()));
}

// One-bit bitmaps keep the black and white table set by GdiMakeBitmap. The given rows are read
// top-down, and without them the pixels stay zero.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
        return nullptr;
    }
    auto bitmap = GdiMakeBitmap(width, height, static_cast<WORD>(bitsPerPixel), true);
    if (!bitmap) {
        return nullptr;
    }
    if (bits != nullptr) {
        // The caller's rows are padded to 2 bytes; ours to 4.
        const size_t sourceStride = ((static_cast<size_t>(width) * bitsPerPixel + 15) / 16) * 2;
        const auto* source = static_cast<const BYTE*>(bits);
        for (LONG y = 0; y < bitmap->height; ++y) {
            // Copying the source stride never overruns our row, since padding to 2 bytes is at
            // most padding to 4. A one-bit row 9 pixels wide takes 2 bytes in the source and 4
            // here. Row() supplies the destination, so the strides may differ.
            std::memcpy(bitmap->Row(y), source + y * sourceStride, sourceStride);
        }
    }
    return static_cast<HBITMAP>(GdiRegisterObject(bitmap.release()));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    auto bitmap = GdiMakeBitmap(width, height, 32, true);
    return bitmap ? static_cast<HBITMAP>(GdiRegisterObject(bitmap.release())) : nullptr;
}

// A null buffer asks for the size needed, and the size argument is then only checked for being
// negative. Otherwise the buffer must hold the complete structure; nothing is written in part.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    if (!GdiIsLiveObject(object) || size < 0) {
        return 0;
    }
    switch (object->kind) {
    case OBJ_BITMAP: {
        if (buffer == nullptr) {
            return sizeof(BITMAP);
        }
        if (static_cast<size_t>(size) < sizeof(BITMAP)) {
            return 0;
        }
        auto* b = static_cast<HBITMAP>(object);
        BITMAP info{};
        info.bmWidth = b->width;
        info.bmHeight = b->height;
        info.bmWidthBytes = b->stride;
        info.bmPlanes = 1;
        info.bmBitsPixel = b->bitsPerPixel;
        // The pixel address is given out for DIB sections alone; other bitmaps report null here
        // even though they have storage.
        info.bmBits = b->isDibSection ? b->storage.data() : nullptr;
        std::memcpy(buffer, &info, sizeof info);
        return sizeof(BITMAP);
    }
    case OBJ_FONT: {
        if (buffer == nullptr) {
            return sizeof(LOGFONTA);
        }
        if (static_cast<size_t>(size) < sizeof(LOGFONTA)) {
            return 0;
        }
        std::memcpy(buffer, &static_cast<HFONT>(object)->logFont, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    default:
        return 0;
    }
}

DWORD GetObjectType(HGDIOBJ object) {
    return GdiIsLiveObject(object) ? object->kind : 0;
}

// [SECTION] Brushes, pens and stock objects

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* brush = new HBRUSH__;
    // Keeps the 24 colour bits and drops the high byte, so a stored colour can never equal
    // CLR_INVALID.
    brush->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(GdiRegisterObject(brush));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto* pen = new HPEN__;
    pen->style = style;
    pen->width = width < 1 ? 1 : width;
    pen->color = color & 0xFFFFFF;
    return static_cast<HPEN>(GdiRegisterObject(pen));
}

// Each index is built once and the same handle is returned from then on. An index inside the range
// but without a case gives null.
HGDIOBJ GetStockObject(int index) {
    static std::mutex lock;
    static HGDIOBJ stock[DEFAULT_BITMAP + 1] = {};
    if (index < 0 || index > DEFAULT_BITMAP) {
        return nullptr;
    }
    // Held through creation so that two threads cannot build the same object twice. The registry
    // lock is taken inside this one, so code holding the registry lock must not call here, and
    // GdiMakeStockFont must not call back.
    std::lock_guard guard(lock);
    if (stock[index] != nullptr) {
        return stock[index];
    }
    HGDIOBJ object = nullptr;
    auto brush = [](UINT style, COLORREF color) {
        auto* b = new HBRUSH__;
        b->style = style;
        b->color = color;
        return b;
    };
    auto pen = [](int style, COLORREF color) {
        auto* p = new HPEN__;
        p->style = style;
        p->color = color;
        return p;
    };
    switch (index) {
    case WHITE_BRUSH:
        object = brush(BS_SOLID, 0xFFFFFF);
        break;
    case LTGRAY_BRUSH:
        object = brush(BS_SOLID, 0xC0C0C0);
        break;
    case GRAY_BRUSH:
        object = brush(BS_SOLID, 0x808080);
        break;
    case DKGRAY_BRUSH:
        object = brush(BS_SOLID, 0x404040);
        break;
    case BLACK_BRUSH:
        object = brush(BS_SOLID, 0x000000);
        break;
    case NULL_BRUSH:
        object = brush(BS_NULL, 0);
        break;
    case WHITE_PEN:
        object = pen(PS_SOLID, 0xFFFFFF);
        break;
    case BLACK_PEN:
        object = pen(PS_SOLID, 0x000000);
        break;
    case NULL_PEN:
        object = pen(PS_NULL, 0);
        break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
        object = GdiMakeStockFont(index);
        break;
    case DEFAULT_BITMAP:
        object = GdiMakeBitmap(1, 1, 1, true).release();
        break;
    default:
        return nullptr;
    }
    // A failed creation leaves the slot empty, so the next request tries again.
    if (object == nullptr) {
        return nullptr;
    }
    // Set before the handle is registered or cached, so DeleteObject never sees a stock object as
    // an ordinary one.
    object->isStock = true;
    stock[index] = GdiRegisterObject(object);
    return object;
}

// [SECTION] Device contexts

bool HDC__::IsVisible(LONG x, LONG y) const {
    if (bitmap == nullptr || !bitmap->Contains(x, y)) {
        return false;
    }
    if (!hasClip) {
        return true;
    }
    for (const RECT& r : clipRects) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return true;
        }
    }
    return false;
}

HDC CreateCompatibleDC(HDC) {
    auto* dc = new HDC__;
    dc->bitmap = static_cast<HBITMAP>(GetStockObject(DEFAULT_BITMAP));
    dc->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    dc->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dc->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    // The defaults are counted like any selection, because SelectObject and DeleteDC later lower
    // the count of whatever is in the slot. The stock objects are fetched before the registry lock
    // is taken, as GetStockObject registers under it.
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(dc->bitmap), static_cast<HGDIOBJ>(dc->font),
                      static_cast<HGDIOBJ>(dc->brush), static_cast<HGDIOBJ>(dc->pen)}) {
        if (o != nullptr) {
            ++o->selectedCount;
        }
    }
    Registry& r = GetRegistry();
    std::lock_guard guard(r.lock);
    r.contexts.insert(dc);
    return dc;
}

// The context is unregistered first, so later handle checks reject it, and its memory goes last.
// Selected objects are released but not deleted; they stay with the caller, who can now delete
// them.
BOOL DeleteDC(HDC dc) {
    if (!GdiIsLiveDC(dc)) {
        return FALSE;
    }
    {
        Registry& r = GetRegistry();
        std::lock_guard guard(r.lock);
        r.contexts.erase(dc);
    }
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(dc->bitmap), static_cast<HGDIOBJ>(dc->font),
                      static_cast<HGDIOBJ>(dc->brush), static_cast<HGDIOBJ>(dc->pen)}) {
        if (o != nullptr) {
            --o->selectedCount;
        }
    }
    delete dc;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (CheckDC(dc) == nullptr || !GdiIsLiveObject(object)) {
        return nullptr;
    }
    auto swap = [object](auto*& slot) -> HGDIOBJ {
        using Handle = std::remove_reference_t<decltype(slot)>;
        HGDIOBJ previous = slot;
        // Selecting the current object again must leave the count alone and returns that same
        // object.
        if (previous == object) {
            return previous;
        }
        if (previous != nullptr) {
            --previous->selectedCount;
        }
        slot = static_cast<Handle>(object);
        ++object->selectedCount;
        return previous;
    };
    switch (object->kind) {
    case OBJ_BITMAP:
        // A bitmap draws into one context at a time; the stock bitmap into any number.
        if (object->selectedCount > 0 && !object->isStock && dc->bitmap != object) {
            return nullptr;
        }
        return swap(dc->bitmap);
    case OBJ_FONT:
        return swap(dc->font);
    case OBJ_BRUSH:
        return swap(dc->brush);
    case OBJ_PEN:
        return swap(dc->pen);
    default:
        return nullptr;
    }
}

// Stock objects are tested before the count, so deleting one reports success even while it is
// selected. Unregistering precedes the delete; a pointer left in the set would make
// GdiIsLiveObject read freed memory.
BOOL DeleteObject(HGDIOBJ object) {
    if (!GdiIsLiveObject(object)) {
        return FALSE;
    }
    if (object->isStock) {
        return TRUE;
    }
    if (object->selectedCount > 0) {
        return FALSE;
    }
    UnregisterObject(object);
    delete object;
    return TRUE;
}

// Answers are constants describing a 1920 x 1080 screen at 96 dots per inch, whatever bitmap the
// context has selected.
int GetDeviceCaps(HDC dc, int index) {
    if (CheckDC(dc) == nullptr) {
        return 0;
    }
    switch (index) {
    case HORZRES:
        return 1920;
    case VERTRES:
        return 1080;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}

// Valid modes start at 1, so the 0 returned on failure cannot be mistaken for a previous mode. The
// other integer mode setters below rely on the same rule.
int SetMapMode(HDC dc, int mode) {
    if (CheckDC(dc) == nullptr || mode < 1 || mode > 8) {
        return 0;
    }
    const int previous = dc->mapMode;
    dc->mapMode = mode; // kept for GetMapMode; coordinates are always MM_TEXT
    return previous;
}

int GetMapMode(HDC dc) {
    return CheckDC(dc) ? dc->mapMode : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (CheckDC(dc) == nullptr) {
        return CLR_INVALID;
    }
    const COLORREF previous = dc->textColor;
    dc->textColor = color & 0xFFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    return CheckDC(dc) ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (CheckDC(dc) == nullptr) {
        return CLR_INVALID;
    }
    const COLORREF previous = dc->backgroundColor;
    dc->backgroundColor = color & 0xFFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC dc) {
    return CheckDC(dc) ? dc->backgroundColor : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
    if (CheckDC(dc) == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) {
        return 0;
    }
    const int previous = dc->backgroundMode;
    dc->backgroundMode = mode;
    return previous;
}

int GetBkMode(HDC dc) {
    return CheckDC(dc) ? dc->backgroundMode : 0;
}

UINT SetTextAlign(HDC dc, UINT align) {
    // Failure needs all bits set, because 0 is a real alignment: left, top, no position update.
    constexpr UINT kGdiError = 0xFFFFFFFFu;
    if (CheckDC(dc) == nullptr) {
        return kGdiError;
    }
    const UINT previous = dc->textAlign;
    dc->textAlign = align;
    return previous;
}

UINT GetTextAlign(HDC dc) {
    return CheckDC(dc) ? dc->textAlign : 0xFFFFFFFFu;
}

int SetROP2(HDC dc, int mode) {
    if (CheckDC(dc) == nullptr || mode < 1 || mode > 16) {
        return 0;
    }
    const int previous = dc->rop2;
    dc->rop2 = mode;
    return previous;
}

int SetStretchBltMode(HDC dc, int mode) {
    if (CheckDC(dc) == nullptr || mode < 1 || mode > 4) {
        return 0;
    }
    const int previous = dc->stretchBltMode;
    dc->stretchBltMode = mode;
    return previous;
}

int SetPolyFillMode(HDC dc, int mode) {
    if (CheckDC(dc) == nullptr || (mode != ALTERNATE && mode != WINDING)) {
        return 0;
    }
    const int previous = dc->polyFillMode;
    dc->polyFillMode = mode;
    return previous;
}

namespace {
// Shared body of the four point setters; the member pointer picks which point of the context to
// replace. The old value is copied out before the write, and a bad handle leaves *previous
// untouched.
BOOL SetPoint(HDC dc, POINT HDC__::*field, int x, int y, POINT* previous) {
    if (CheckDC(dc) == nullptr) {
        return FALSE;
    }
    if (previous != nullptr) {
        *previous = dc->*field;
    }
    dc->*field = POINT{x, y};
    return TRUE;
}
} // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    return SetPoint(dc, &HDC__::currentPosition, x, y, previous);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    return SetPoint(dc, &HDC__::windowOrigin, x, y, previous);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    return SetPoint(dc, &HDC__::viewportOrigin, x, y, previous);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    return SetPoint(dc, &HDC__::brushOrigin, x, y, previous);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    if (CheckDC(dc) == nullptr) {
        return nullptr;
    }
    switch (kind) {
    case OBJ_BITMAP:
        return dc->bitmap;
    case OBJ_FONT:
        return dc->font;
    case OBJ_BRUSH:
        return dc->brush;
    case OBJ_PEN:
        return dc->pen;
    default:
        return nullptr;
    }
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (CheckDC(dc) == nullptr) {
        return CLR_INVALID;
    }
    // With window origin x = 10 and viewport origin x = 5, logical x = 12 becomes device x = 7.
    // The clip and bitmap tests need the device value.
    const POINT p = dc->ToDevice(x, y);
    return dc->IsVisible(p.x, p.y) ? dc->bitmap->GetPixelColor(p.x, p.y) : CLR_INVALID;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (CheckDC(dc) == nullptr) {
        return CLR_INVALID;
    }
    const POINT p = dc->ToDevice(x, y);
    if (!dc->IsVisible(p.x, p.y)) {
        return CLR_INVALID;
    }
    dc->bitmap->SetPixelColor(p.x, p.y, color & 0xFFFFFF);
    // Reads the pixel back because the stored colour may differ from the one asked for: a bitmap
    // with a colour table returns its nearest entry. The context's rop2 plays no part.
    return dc->bitmap->GetPixelColor(p.x, p.y);
}

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    // Works on magnitudes and restores the sign at the end, because integer division truncates
    // toward zero. For -5 * 1 / 2, (5 + 1) / 2 = 3 gives -3. Widening c before negating it keeps
    // the smallest int from overflowing.
    const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    // Round half away from zero on the true quotient's sign.
    const bool negative = (product < 0) != (c < 0);
    int64_t numerator = product < 0 ? -product : product;
    int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
    int64_t q = (numerator + half) / divisor;
    if (negative) {
        q = -q;
    }
    if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) {
        return -1;
    }
    return static_cast<int>(q);
}
