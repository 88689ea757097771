// bi_procs: the drawing routines the image buttons paint with. They keep no state; each call
// makes and frees what it needs.
#pragma once

#include "platform/vcl/vcl.h"

#include <cstdint>

int RectWidth(const RECT& Rect);
int RectHeight(const RECT& Rect);
int IntMax(int A, int B);
int IntMin(int A, int B);

// The whole bitmap at its own size with its top-left corner at (X, Y); pixels of
// TransparentColor leave the canvas unchanged (clNone: no transparency).
void DrawBitmap(TCanvas* Canvas, int X, int Y, TBitmap* Bitmap, TColor TransparentColor);
// SourceRect of the bitmap (all of it when empty) drawn at (X, Y), scaled to DestW x DestH (own
// size when either is 0). The caller's bitmap is never changed.
void DrawBitmapScaled(TCanvas* Canvas, int X, int Y, int DestW, int DestH, const RECT& SourceRect,
                      TBitmap* Bitmap, TColor TransparentColor);
// A masked blit: source pixels of exactly Color leave the destination unchanged, all others are
// copied, stretched from the source size to DestW x DestH. Bitmap is changed during the call and
// restored before it returns.
void BlitTransparent(HDC DC, HBITMAP Bitmap, int X, int Y, int DestW, int DestH,
                     const RECT& SourceRect, COLORREF Color);
// The four-tone inactive look of a glyph of at most 10,000 pixels: by the sum of red, green and
// blue, above 550 white, above 250 LightColor, above 60 ShadowColor, else black. Pixels of the
// colour of pixel (0, 0) stay as they are.
void GrayGlyph(TBitmap* Bitmap, TColor LightColor, TColor ShadowColor);
// A small filled triangle in the font's colour: (X, Y), (X + 3, Y), (X + 2, Y + 2).
void DrawDropDownMark(TCanvas* Canvas, int X, int Y);
// The 3D edge of a push button, sunken when Down.
void DrawButtonEdge(TCanvas* Canvas, RECT Rect, bool Down);
// Bits per pixel of the screen (bits per pixel times planes, low 8 bits).
uint8_t ScreenColorDepth();
