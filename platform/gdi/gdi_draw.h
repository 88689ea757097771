// Drawing with brushes and pens: rectangles, lines, polygons, 3D edges, formatted text, and
// the system colours and the screen context.
//
// Lines follow the original's rules: a line includes its first point and excludes its last;
// Rectangle and Polygon outline with the pen and fill with the brush; a rectangle's right and
// bottom edges are exclusive.
#pragma once

#include "platform/gdi/gdi_objects.h"

// --- System colours ------------------------------------------------------------------------------

constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;

// The desktop's colour scheme (the classic grey one); 0 for an unknown index.
COLORREF GetSysColor(int index);

// --- Screen context ------------------------------------------------------------------------------

// GetDC(null) gives a context of the screen (32 bits per pixel, one plane); it draws nowhere.
// Contexts of other windows are not provided here (the window's owner paints into its own
// bitmap). ReleaseDC frees a context that GetDC gave; 1 on success.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// --- Shapes --------------------------------------------------------------------------------------

BOOL LineTo(HDC dc, int x, int y);
// Fills rect (right and bottom exclusive) with brush, whatever the context selects.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel frame around rect in brush's colour.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Outline with the pen, inside filled with the brush; right and bottom exclusive.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// A closed polygon: the inside (pixel centres, by the context's fill mode) filled with the brush,
// the edges drawn with the pen.
BOOL Polygon(HDC dc, const POINT* points, int count);

// --- 3D edges ------------------------------------------------------------------------------------

constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;

constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_ADJUST = 0x2000;

// Draws the outer and then the inner edge of rect, each one pixel wide, on the requested sides:
// top and left in the edge's light colour, bottom and right in its dark colour:
//   raised outer: 3D light / 3D dark shadow     raised inner: highlight / shadow
//   sunken outer: shadow / highlight            sunken inner: 3D dark shadow / 3D light
// The top and bottom lines span the whole width, the left and right lines the whole height;
// bottom and right are drawn after top and left. BF_MIDDLE fills the rest with the button face;
// BF_ADJUST shrinks rect by the edges drawn.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

// --- Formatted text ------------------------------------------------------------------------------

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// Draws text (count bytes, or up to the terminating zero when count is -1) in rect with the
// selected font, text colour and background mode. Lines break at "\n" (and at spaces with
// DT_WORDBREAK) unless DT_SINGLELINE; DT_CENTER / DT_RIGHT and, for a single line, DT_VCENTER /
// DT_BOTTOM place it. "&" marks the next character as the accelerator, drawn underlined ("&&"
// is a literal "&"), unless DT_NOPREFIX. Without DT_NOCLIP the text is clipped to rect.
// DT_CALCRECT only measures: rect's right and bottom are set to fit the text. Returns the
// height of the text, 0 on failure.
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
