// Block transfers between device contexts with ternary raster operations.
//
// A raster operation combines, bit by bit, the pattern (the destination's brush), the source and
// the destination; its high word indexes the 256 boolean functions of three inputs, so every
// operation of the original interface works, not only the named ones below.
//
// Colour conversions between depths follow the original rules:
//   - colour source into a monochrome destination: source pixels equal to the source context's
//     background colour become 1 (white), all others 0 (black);
//   - monochrome source into a colour destination: 0 bits take the destination context's text
//     colour, 1 bits its background colour;
//   - monochrome to monochrome copies the bits.
// Destination pixels outside the bitmap or the clip are left alone; source pixels outside the
// source bitmap leave their destination pixels unchanged.
#pragma once

#include "platform/gdi/gdi_objects.h"

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Copies width x height pixels from (srcX, srcY) of source to (x, y) of destination (logical
// coordinates of each context) through the raster operation. source may be null for operations
// that do not use it.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int srcX, int srcY,
            DWORD rop);
// Like BitBlt, scaling srcWidth x srcHeight to width x height by nearest pixel (each destination
// pixel takes the source pixel its centre falls on). Negative sizes mirror.
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int srcX,
                int srcY, int srcWidth, int srcHeight, DWORD rop);
// A raster operation of the destination and its brush only.
BOOL PatBlt(HDC destination, int x, int y, int width, int height, DWORD rop);

// Device and logical coordinates of a context (the map mode is MM_TEXT: only the origins move).
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);
