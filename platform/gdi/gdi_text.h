// Fonts and text: CreateFontA (faces found through fontconfig, drawn with FreeType), text
// metrics and extents, and text output into a device context's bitmap.
//
// Bytes are Windows-1252 characters. A font's cell is its ascent plus its descent (the face's
// Windows ascent and descent at the font's size); a character's width is its advance, rounded to
// whole pixels. Glyphs are antialiased (NONANTIALIASED_QUALITY draws them hard-edged) and blended
// over the bitmap with their coverage; they are clipped to the bitmap and the context's clip.
#pragma once

#include "platform/gdi/gdi_objects.h"

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE CLEARTYPE_NATURAL_QUALITY = 6;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

struct TEXTMETRICA {
    LONG tmHeight; // ascent + descent
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading; // cell height minus the em height
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// height < 0: the em height in pixels (a character height); height > 0: the cell height;
// 0: a default size. The face name is looked up through fontconfig, which maps the usual
// Windows faces to metric-compatible ones ("Arial" to Liberation Sans); weight 600 and above is
// bold and italic is honoured (synthesised when the face has no such style). A face name
// longer than 31 characters is cut. Null when no face can be loaded.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirectA(const LOGFONTA* font);

// Width (the sum of the advances) and height (the cell) of count bytes in the selected font.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// The family name of the face the selected font resolved to (e.g. "Liberation Sans").
int GetTextFaceA(HDC dc, int count, LPSTR name);

// Draws count bytes with the selected font and text colour at (x, y), placed by the text
// alignment. ETO_OPAQUE fills rect with the background colour first; ETO_CLIPPED clips the
// text to rect. Without ETO_OPAQUE and in OPAQUE background mode the text's cell is filled
// with the background colour. dx, when given, holds each character's advance.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
