// GDI objects and device contexts: bitmaps and DIB sections, fonts, brushes, pens, regions,
// memory device contexts and their state.
//
// [SECTION] Object model
//   Every GDI object is a heap object derived from HGDIOBJ__, which carries a kind tag (the
//   OBJ_* value that GetObjectType returns). Each kind has its own handle type derived from it
//   (HBITMAP__, HFONT__, HBRUSH__, HPEN__, HRGN__), so a typed handle converts to HGDIOBJ as in
//   the interface the programs were written against, and `(HBITMAP)SelectObject(...)` casts back.
//   Live objects are registered: every call that takes a handle checks it first, so a stale or
//   foreign handle makes the call fail instead of touching freed memory.
//
//   Adding a kind (the region code does this for HRGN__): derive from HGDIOBJ__ with the new
//   kind tag, construct it with `new`, register it with GdiRegisterObject and hand it out.
//   DeleteObject deletes any kind through the virtual destructor. Kinds that can be selected
//   into a device context (bitmap, font, brush, pen) are handled by SelectObject here; a region
//   is not selected but copied into the context's clip (SelectClipRgn fills clipRects).
//
// [SECTION] Device contexts
//   HDC__ holds what a context selects and its drawing state. A memory context starts with the
//   stock 1 x 1 bitmap, the stock font, the white brush and the black pen selected, so the old
//   object that SelectObject returns can always be selected back. Drawing goes to the selected
//   bitmap's pixels; nothing is drawn outside the bitmap or outside clipRects when hasClip is set.
//   Coordinates are logical; only MM_TEXT exists (a logical unit is one pixel), moved by the
//   window and viewport origins: device = logical - windowOrigin + viewportOrigin.
//
// [SECTION] Pixels
//   HBITMAP__ stores rows of 1, 8, 24 or 32 bits per pixel, each row padded to 4 bytes, top-down
//   or bottom-up as the bitmap was made. Row(y) gives row y counted from the top either way.
//   GetPixelColor/SetPixelColor convert from and to COLORREF for any depth (the slow, general
//   path); code with a hot loop reads Row() directly for the depths it handles.
#pragma once

#include "platform/win32/win32_types.h"

#include <memory>
#include <vector>

// --- Object kinds (GetObjectType) ---------------------------------------------------------------

constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

struct HGDIOBJ__ {
    explicit HGDIOBJ__(DWORD objectKind) : kind(objectKind) {}
    virtual ~HGDIOBJ__() = default;
    HGDIOBJ__(const HGDIOBJ__&) = delete;
    HGDIOBJ__& operator=(const HGDIOBJ__&) = delete;

    const DWORD kind;      // OBJ_*
    int selectedCount = 0; // device contexts that have it selected; DeleteObject refuses while > 0
    bool isStock = false;  // stock objects ignore DeleteObject
};

// Registers a new object so that handle checks accept it. Returns the object.
HGDIOBJ GdiRegisterObject(HGDIOBJ object);
// True if the handle is a live object (of the given kind, when kind is not 0).
bool GdiIsLiveObject(HGDIOBJ object, DWORD kind = 0);

// --- Bitmaps -------------------------------------------------------------------------------------

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize; // 40
    LONG biWidth;
    LONG biHeight; // negative: top-down rows
    WORD biPlanes; // 1
    WORD biBitCount;
    DWORD biCompression; // BI_RGB only
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1]; // the colour table of 1- and 8-bit bitmaps follows the header
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits; // DIB sections only
};

struct HBITMAP__ : HGDIOBJ__ {
    HBITMAP__() : HGDIOBJ__(OBJ_BITMAP) {}

    LONG width = 0;
    LONG height = 0;       // always positive
    WORD bitsPerPixel = 0; // 1, 8, 24 or 32
    LONG stride = 0;       // bytes per row, a multiple of 4
    bool topDown = true;   // row 0 in memory is the top row
    bool isDibSection = false;
    std::vector<BYTE> storage;       // the pixel rows
    std::vector<RGBQUAD> colorTable; // 1 and 8 bits per pixel; monochrome: black, white

    BYTE* Row(LONG y) {
        return storage.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    }
    const BYTE* Row(LONG y) const {
        return storage.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    }
    bool Contains(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Any depth; (x, y) must be inside. 1 and 8 bits: the nearest colour-table entry is stored.
    COLORREF GetPixelColor(LONG x, LONG y) const;
    void SetPixelColor(LONG x, LONG y, COLORREF color);
};
using HBITMAP = HBITMAP__*;

// Makes an empty bitmap object (not registered) with zeroed rows; null if the size is not
// 1 to 32768 on each side or the depth is not 1, 8, 24 or 32.
std::unique_ptr<HBITMAP__> GdiMakeBitmap(LONG width, LONG height, WORD bitsPerPixel, bool topDown);

// A device-independent bitmap whose pixels the caller writes through *bits. 1, 8, 24 and 32 bits
// per pixel, BI_RGB; the colour table of 1 and 8 bits comes from bmiColors. Negative biHeight
// gives top-down rows. The dc, section and offset are not used. Null (and *bits null) on bad input.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// planes must be 1; 1 or 32 bits per pixel. bits (optional) holds rows padded to 2 bytes.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// 32 bits per pixel, zeroed (black), whatever the context.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// BITMAP for bitmaps; LOGFONTA for fonts; returns the bytes written, 0 on a bad handle or size.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
DWORD GetObjectType(HGDIOBJ object);

// --- Fonts (created in gdi_text) -----------------------------------------------------------------

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight; // negative: character height in pixels; positive: cell height; 0: default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight; // 400 normal, 700 bold
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct GdiFontFace; // a sized FreeType face, private to gdi_text

struct HFONT__ : HGDIOBJ__ {
    HFONT__() : HGDIOBJ__(OBJ_FONT) {}
    LOGFONTA logFont{};
    std::shared_ptr<GdiFontFace> face;
};
using HFONT = HFONT__*;

// --- Brushes and pens ----------------------------------------------------------------------------

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

struct HBRUSH__ : HGDIOBJ__ {
    HBRUSH__() : HGDIOBJ__(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
};
using HBRUSH = HBRUSH__*;

struct HPEN__ : HGDIOBJ__ {
    HPEN__() : HGDIOBJ__(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};
using HPEN = HPEN__*;

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DEFAULT_BITMAP = 21; // our own index: the 1 x 1 bitmap of a new memory context

HGDIOBJ GetStockObject(int index);

// --- Regions (defined by the region code) --------------------------------------------------------

struct HRGN__; // derives from HGDIOBJ__ with kind OBJ_REGION
using HRGN = HRGN__*;

// --- Device contexts -----------------------------------------------------------------------------

constexpr int MM_TEXT = 1;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// GetDeviceCaps indices
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

struct HDC__ {
    bool isMemory = true;
    HWND window = nullptr; // the window whose client area a window context draws to; else null

    HBITMAP bitmap = nullptr; // never null in a live context (the stock bitmap at start)
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;

    COLORREF textColor = 0x000000;
    COLORREF backgroundColor = 0xFFFFFF;
    int backgroundMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    int mapMode = MM_TEXT;
    int rop2 = R2_COPYPEN;
    int stretchBltMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    POINT currentPosition{0, 0};
    POINT windowOrigin{0, 0};
    POINT viewportOrigin{0, 0};
    POINT brushOrigin{0, 0};

    // Clip in device coordinates: when hasClip is set, only pixels inside one of clipRects
    // (right and bottom exclusive) are drawn; an empty list then draws nothing.
    bool hasClip = false;
    std::vector<RECT> clipRects;

    // Logical to device coordinates.
    POINT ToDevice(LONG x, LONG y) const {
        return {x - windowOrigin.x + viewportOrigin.x, y - windowOrigin.y + viewportOrigin.y};
    }
    // True if the device pixel is inside the bitmap and the clip.
    bool IsVisible(LONG x, LONG y) const;
};

// True if dc is a live context.
bool GdiIsLiveDC(HDC dc);

// A memory context with the stock objects selected (the argument is not used).
HDC CreateCompatibleDC(HDC dc);
// Deselects everything and frees the context. FALSE for a bad handle.
BOOL DeleteDC(HDC dc);
// Selects a bitmap, font, brush or pen and returns the one it replaces; null for a bad handle
// or a kind that cannot be selected (regions: SelectClipRgn). A bitmap is selected into at most
// one context at a time, as in the original interface.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees an object. FALSE, and nothing freed, for a bad handle or an object still selected into a
// context; TRUE and nothing freed for a stock object.
BOOL DeleteObject(HGDIOBJ object);

int GetDeviceCaps(HDC dc, int index);
int SetMapMode(HDC dc, int mode); // returns the previous mode, 0 on failure
int GetMapMode(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color); // returns the previous colour or CLR_INVALID
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode); // TRANSPARENT or OPAQUE; returns the previous, 0 on failure
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align); // returns the previous alignment
UINT GetTextAlign(HDC dc);
int SetROP2(HDC dc, int mode);
int SetStretchBltMode(HDC dc, int mode);
int SetPolyFillMode(HDC dc, int mode);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind); // OBJ_BITMAP, OBJ_FONT, OBJ_BRUSH or OBJ_PEN

COLORREF GetPixel(HDC dc, int x, int y); // CLR_INVALID outside the bitmap or clip
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// (a * b) / c rounded to the nearest integer (halves away from zero), with a 64-bit product;
// -1 when c is 0 or the result does not fit 32 bits.
int MulDiv(int a, int b, int c);
