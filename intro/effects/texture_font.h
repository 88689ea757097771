// CTextureFont: text inside the Direct3D scene from a glyph atlas made once with GDI.
//
// The 95 printable ASCII characters are drawn with GDI into a 32-bit bitmap at start-up and
// turned into a white A4R4G4B4 texture whose alpha is the glyph coverage; texCoords keeps each
// character's cell. Drawing writes two screen-space triangles per character into a dynamic
// vertex buffer, 50 characters per DrawPrimitive, between two state blocks so that the scene's
// states survive the text.
#pragma once

#include "platform/d3d8/d3d8.h"

constexpr DWORD TEXTFONT_BOLD = 1;
constexpr DWORD TEXTFONT_ITALIC = 2;
constexpr DWORD TEXTFONT_FILTERED = 4; // draws: linear texture filtering

// Text vertex: pre-transformed position, colour, one texture coordinate set (28 bytes).
constexpr DWORD D3DFVF_TEXTVERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x144

struct TextVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

class CTextureFont {
public:
    // A face name longer than 79 characters is cut at 79.
    CTextureFont(const char* faceName, DWORD height, DWORD flags);
    // The intro's fonts live until the process ends; a font that is destroyed (in tests, say)
    // gives its texture, vertex buffer and state blocks back to the device.
    ~CTextureFont();
    CTextureFont(const CTextureFont&) = delete;
    CTextureFont& operator=(const CTextureFont&) = delete;

    // Keeps the device, draws the atlas and fills texCoords. 0 on success.
    HRESULT CreateAtlas(IDirect3DDevice8* device);
    // Makes the vertex buffer and records the two state blocks. 0 on success.
    HRESULT CreateDrawObjects();

    // (x, y): the top left of the first glyph's cell, in pixels. Glyphs keep their atlas size;
    // z is 0.9. Only TEXTFONT_FILTERED of flags counts.
    HRESULT DrawPixelText(float x, float y, D3DCOLOR colour, const char* text, DWORD flags);
    // x from -1 (left edge of the viewport) to 1 (right edge), y from 1 (top) to 3 (bottom);
    // yScale is the line height as a fraction of the viewport height, xScale scales the glyph
    // widths the same way.
    HRESULT DrawViewportText(float x, float y, float z, float xScale, float yScale, D3DCOLOR colour,
                             const char* text, DWORD flags);

    static constexpr UINT kFaceNameSize = 80;
    static constexpr UINT kBatchGlyphs = 50;                 // glyphs per DrawPrimitive
    static constexpr UINT kBatchVertices = kBatchGlyphs * 6; // 300
    static constexpr UINT kVertexBufferBytes = kBatchVertices * sizeof(TextVertex); // 8400

    char faceName[kFaceNameSize] = {};
    DWORD height = 0; // points
    DWORD flags = 0;  // TEXTFONT_BOLD, TEXTFONT_ITALIC
    IDirect3DDevice8* device = nullptr;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DVertexBuffer8* vertexBuffer = nullptr;
    DWORD textureWidth = 0;
    DWORD textureHeight = 0;
    float textScale = 0.0f; // 1, or the shrink applied when the device cannot hold the atlas
    // Per character code 32 to 127: left u, top v, right u, bottom v. Row 0 (the space) also
    // gives the line height. Code 127 has no glyph.
    float texCoords[96][4] = {};
    DWORD savedStateBlock = 0; // captured before a draw, applied after it
    DWORD drawStateBlock = 0;  // applied before a draw
    // The same glyphs drawn sharpScale times larger, for a device that draws at more pixels
    // than it is addressed in (null at the back buffer's own size).
    IDirect3DTexture8* sharpTexture = nullptr;
    DWORD sharpScale = 1;
    static constexpr DWORD kMaxSharpAtlasSide = 4096;

private:
    struct Placement; // how one of the two draws sizes and moves its glyphs
    HRESULT DrawGlyphs(const Placement& placement, D3DCOLOR colour, const char* text, DWORD flags);
    HRESULT RecordStateBlock(DWORD* token);
    bool RefreshSharpAtlas();
    template <typename PlaceGlyph>
    bool DrawAtlas(DWORD width, DWORD rows, DWORD scale, IDirect3DTexture8* target,
                   PlaceGlyph placeGlyph);
    static void UploadCoverage(const DWORD* bitmapBits, DWORD width, DWORD rows,
                               IDirect3DTexture8* target);
};
