// CTextureFont: the glyph atlas (made with GDI) and the two text draws.
//
// [SECTION] Construction
// [SECTION] Atlas
// [SECTION] Draw objects
// [SECTION] Drawing
#include "intro/effects/texture_font.h"

#include "platform/d3d8/d3d8_present.h"
#include "platform/gdi/wingdi.h"

#include <cstring>

// [SECTION] Construction

CTextureFont::CTextureFont(const char* name, DWORD heightInPoints, DWORD fontFlags)
    : height(heightInPoints), flags(fontFlags) {
    if (name != nullptr) {
        std::strncpy(faceName, name, kFaceNameSize - 1); // longer names are cut at 79
    }
}

CTextureFont::~CTextureFont() {
    if (device != nullptr) {
        if (savedStateBlock != 0) {
            device->DeleteStateBlock(savedStateBlock);
        }
        if (drawStateBlock != 0) {
            device->DeleteStateBlock(drawStateBlock);
        }
    }
    if (vertexBuffer != nullptr) {
        vertexBuffer->Release();
    }
    if (texture != nullptr) {
        texture->Release();
    }
    if (sharpTexture != nullptr) {
        sharpTexture->Release();
    }
}

// [SECTION] Atlas

HRESULT CTextureFont::CreateAtlas(IDirect3DDevice8* d3dDevice) {
    device = d3dDevice;
    if (device == nullptr) {
        return E_FAIL;
    }

    // Atlas size by height, shrunk to what the device can hold.
    textScale = 1.0f;
    if (height > 40) {
        textureWidth = textureHeight = 1024;
    } else if (height > 20) {
        textureWidth = textureHeight = 512;
    } else {
        textureWidth = textureHeight = 256;
    }
    D3DCAPS8 caps{};
    device->GetDeviceCaps(&caps);
    if (textureWidth > caps.MaxTextureWidth) {
        textScale = static_cast<float>(caps.MaxTextureWidth) / static_cast<float>(textureWidth);
        textureWidth = textureHeight = caps.MaxTextureWidth;
    }

    HRESULT hr = device->CreateTexture(textureWidth, textureHeight, 1, 0, D3DFMT_A4R4G4B4,
                                       D3DPOOL_MANAGED, &texture);
    if (FAILED(hr)) {
        return hr;
    }

    // Cells left to right, wrapping to a new row with a one-texel gap. Nothing checks the
    // bottom edge: GDI cuts a glyph that runs past it, and its bottom v is then above 1.
    DWORD x = 0;
    DWORD y = 0;
    SIZE size;
    const bool drawn =
        DrawAtlas(textureWidth, textureHeight, 1, texture, [&](HDC dc, const char* text) {
            GetTextExtentPoint32A(dc, text, 1, &size);
            if (x + size.cx + 1 > textureWidth) {
                x = 0;
                y += size.cy + 1;
            }
            ExtTextOutA(dc, static_cast<int>(x), static_cast<int>(y), ETO_OPAQUE, nullptr, text, 1,
                        nullptr);
            float* cell = texCoords[text[0] - 32];
            cell[0] = static_cast<float>(x) / static_cast<float>(textureWidth);
            cell[1] = static_cast<float>(y) / static_cast<float>(textureHeight);
            cell[2] = static_cast<float>(x + size.cx) / static_cast<float>(textureWidth);
            cell[3] = static_cast<float>(y + size.cy) / static_cast<float>(textureHeight);
            x += size.cx + 1;
        });
    // Without the face the texture stays and texCoords stays unfilled.
    return drawn ? S_OK : E_FAIL;
}

// Draws the glyphs of codes 32 to 126 with GDI, white on black, into a top-down 32-bit bitmap of
// width x rows with the atlas's face at `scale` times its size, and uploads their coverage into
// target. placeGlyph(dc, text) draws the one-character text where it belongs. False, with the
// target left as it was, when GDI cannot make the bitmap or the face.
template <typename PlaceGlyph>
bool CTextureFont::DrawAtlas(DWORD width, DWORD rows, DWORD scale, IDirect3DTexture8* target,
                             PlaceGlyph placeGlyph) {
    BITMAPINFO bitmapInfo{};
    bitmapInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bitmapInfo.bmiHeader.biWidth = static_cast<LONG>(width);
    bitmapInfo.bmiHeader.biHeight = -static_cast<LONG>(rows);
    bitmapInfo.bmiHeader.biPlanes = 1;
    bitmapInfo.bmiHeader.biCompression = BI_RGB;
    bitmapInfo.bmiHeader.biBitCount = 32;

    DWORD* bitmapBits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bitmapInfo, DIB_RGB_COLORS,
                                      reinterpret_cast<void**>(&bitmapBits), nullptr, 0);
    SetMapMode(dc, MM_TEXT);

    // A character height (negative), from the vertical resolution shrunk like the atlas.
    const int logPixels =
        static_cast<int>(static_cast<float>(GetDeviceCaps(dc, LOGPIXELSY)) * textScale);
    const int pixelHeight =
        MulDiv(static_cast<int>(height), logPixels, 72) * static_cast<int>(scale);
    HFONT font = CreateFontA(-pixelHeight, 0, 0, 0, (flags & TEXTFONT_BOLD) ? FW_BOLD : FW_NORMAL,
                             (flags & TEXTFONT_ITALIC) ? TRUE : FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             CLEARTYPE_NATURAL_QUALITY, VARIABLE_PITCH, faceName);
    if (font == nullptr || bitmap == nullptr) {
        DeleteObject(font);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return false;
    }

    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, 0x00000000);
    SetTextAlign(dc, TA_LEFT);
    char text[2] = "x";
    for (char c = 32; c < 127; ++c) {
        text[0] = c;
        placeGlyph(dc, text);
    }
    UploadCoverage(bitmapBits, width, rows, target);

    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteObject(font);
    return true;
}

// White texels whose alpha is the high four bits of the blue byte of the GDI drawing.
void CTextureFont::UploadCoverage(const DWORD* bitmapBits, DWORD width, DWORD rows,
                                  IDirect3DTexture8* target) {
    D3DLOCKED_RECT locked{};
    if (bitmapBits == nullptr || FAILED(target->LockRect(0, &locked, nullptr, 0))) {
        return;
    }
    auto* base = static_cast<BYTE*>(locked.pBits);
    for (DWORD row = 0; row < rows; ++row) {
        auto* texel = reinterpret_cast<WORD*>(base + static_cast<size_t>(row) * locked.Pitch);
        const DWORD* pixel = bitmapBits + static_cast<size_t>(row) * width;
        for (DWORD column = 0; column < width; ++column) {
            const BYTE alpha = static_cast<BYTE>((pixel[column] & 0xFF) >> 4);
            texel[column] = alpha > 0 ? static_cast<WORD>((alpha << 12) | 0x0FFF) : 0x0000;
        }
    }
    target->UnlockRect(0);
}

// When the device draws at more pixels than it is addressed in, the glyphs come from a second
// atlas drawn `scale` times larger (a power of two, so that the cells' texture coordinates stay
// the same): the layout is the atlas's above, only the texels are finer. Made again when the
// render scale changes; false (the plain atlas is used) when it cannot be made.
bool CTextureFont::RefreshSharpAtlas() {
    const float renderScale = d3d8GetRenderScale(device);
    DWORD scale = 1;
    while (scale * 2 <= renderScale + 0.01f && textureWidth * scale * 2 <= kMaxSharpAtlasSide) {
        scale *= 2;
    }
    if (scale == sharpScale) {
        return sharpTexture != nullptr;
    }
    if (sharpTexture != nullptr) {
        sharpTexture->Release();
        sharpTexture = nullptr;
    }
    sharpScale = scale;
    if (scale == 1 || textureWidth == 0) {
        return false;
    }
    const DWORD width = textureWidth * scale;
    const DWORD rows = textureHeight * scale;
    if (FAILED(device->CreateTexture(width, rows, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                     &sharpTexture))) {
        sharpTexture = nullptr;
        return false;
    }
    // Each glyph at the place of its cell, cut to the cell: the larger face's advance may be a
    // texel or two wider than the cell scaled.
    const float fullWidth = static_cast<float>(width), fullRows = static_cast<float>(rows);
    const bool drawn = DrawAtlas(width, rows, scale, sharpTexture, [&](HDC dc, const char* text) {
        const float* cell = texCoords[text[0] - 32];
        const RECT box = {static_cast<LONG>(cell[0] * fullWidth + 0.5f),
                          static_cast<LONG>(cell[1] * fullRows + 0.5f),
                          static_cast<LONG>(cell[2] * fullWidth + 0.5f),
                          static_cast<LONG>(cell[3] * fullRows + 0.5f)};
        ExtTextOutA(dc, box.left, box.top, ETO_OPAQUE | ETO_CLIPPED, &box, text, 1, nullptr);
    });
    if (!drawn) {
        sharpTexture->Release();
        sharpTexture = nullptr;
    }
    return drawn;
}

// [SECTION] Draw objects

HRESULT CTextureFont::RecordStateBlock(DWORD* token) {
    device->BeginStateBlock();
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0x08);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_EDGEANTIALIAS, FALSE);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, FALSE);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return device->EndStateBlock(token);
}

HRESULT CTextureFont::CreateDrawObjects() {
    if (device == nullptr) {
        return E_FAIL;
    }
    const HRESULT hr =
        device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                   D3DPOOL_DEFAULT, &vertexBuffer);
    if (FAILED(hr)) {
        return hr;
    }
    // Both blocks hold the same states: one is captured over before a draw (saving the
    // scene's values), the other is applied to set the text's values.
    RecordStateBlock(&savedStateBlock);
    RecordStateBlock(&drawStateBlock);
    return S_OK;
}

// [SECTION] Drawing

struct CTextureFont::Placement {
    bool pixel;   // DrawPixelText: atlas size, overlapping advance, linear flushes
    float startX; // the pen returns here after a line feed
    float startY;
    float z;
    float widthFactor; // DrawViewportText: texels to pixels
    float heightFactor;
    float lineAdvance;
};

HRESULT CTextureFont::DrawGlyphs(const Placement& placement, D3DCOLOR colour, const char* text,
                                 DWORD drawFlags) {
    device->CaptureStateBlock(savedStateBlock);
    device->ApplyStateBlock(drawStateBlock);
    if (RefreshSharpAtlas()) {
        device->SetTexture(0, sharpTexture);
    }
    device->SetVertexShader(D3DFVF_TEXTVERTEX);
    device->SetStreamSource(0, vertexBuffer, sizeof(TextVertex));
    if (drawFlags & TEXTFONT_FILTERED) {
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    }

    BYTE* locked = nullptr;
    vertexBuffer->Lock(0, 0, &locked, D3DLOCK_DISCARD);
    auto* vertex = reinterpret_cast<TextVertex*>(locked);
    DWORD triangles = 0;

    float penX = placement.startX;
    float penY = placement.startY;
    const float texWidth = static_cast<float>(textureWidth);
    const float texHeight = static_cast<float>(textureHeight);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        if (c == '\n') {
            penX = placement.startX;
            penY += placement.lineAdvance;
            continue;
        }
        // Control bytes, code 127 (no glyph in the atlas) and bytes from 128 draw nothing.
        if (c < 32 || c >= 127) {
            continue;
        }
        const float lu = texCoords[c - 32][0];
        const float tv = texCoords[c - 32][1];
        const float ru = texCoords[c - 32][2];
        const float bv = texCoords[c - 32][3];
        float w;
        float h;
        if (placement.pixel) {
            w = (ru - lu) * texWidth / textScale;
            h = (bv - tv) * texHeight / textScale;
        } else {
            w = (ru - lu) * texWidth * placement.widthFactor;
            h = (bv - tv) * texHeight * placement.heightFactor;
        }

        if (vertex != nullptr) {
            const float left = penX - 0.5f;
            const float right = penX + w - 0.5f;
            const float top = penY - 0.5f;
            const float bottom = penY + h - 0.5f;
            const float z = placement.z;
            vertex[0] = {left, bottom, z, 1.0f, colour, lu, bv};
            vertex[1] = {left, top, z, 1.0f, colour, lu, tv};
            vertex[2] = {right, bottom, z, 1.0f, colour, ru, bv};
            vertex[3] = {right, top, z, 1.0f, colour, ru, tv};
            vertex[4] = {right, bottom, z, 1.0f, colour, ru, bv};
            vertex[5] = {left, top, z, 1.0f, colour, lu, tv};
            vertex += 6;
        }
        triangles += 2;

        if (triangles * 3 > kBatchVertices - 6) { // the buffer is full
            vertexBuffer->Unlock();
            if (placement.pixel) {
                // Kept from the original: a full batch of pixel text is always drawn filtered.
                device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
                device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
            }
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
            locked = nullptr;
            vertexBuffer->Lock(0, 0, &locked, D3DLOCK_DISCARD);
            vertex = reinterpret_cast<TextVertex*>(locked);
            triangles = 0;
        }

        if (placement.pixel) {
            // Neighbouring quads overlap by 1/11 of their width.
            penX = static_cast<float>(penX + static_cast<double>(w) * 0.9090909090909091);
        } else {
            penX += w;
        }
    }
    vertexBuffer->Unlock();
    if (triangles > 0) {
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
    }

    device->ApplyStateBlock(savedStateBlock);
    return S_OK;
}

HRESULT CTextureFont::DrawPixelText(float x, float y, D3DCOLOR colour, const char* text,
                                    DWORD drawFlags) {
    if (device == nullptr || vertexBuffer == nullptr || text == nullptr) {
        return E_FAIL;
    }
    Placement placement{};
    placement.pixel = true;
    placement.startX = x;
    placement.startY = y;
    placement.z = 0.9f;
    placement.lineAdvance = (texCoords[0][3] - texCoords[0][1]) * static_cast<float>(textureHeight);
    return DrawGlyphs(placement, colour, text, drawFlags);
}

HRESULT CTextureFont::DrawViewportText(float x, float y, float z, float xScale, float yScale,
                                       D3DCOLOR colour, const char* text, DWORD drawFlags) {
    if (device == nullptr || vertexBuffer == nullptr || text == nullptr) {
        return E_FAIL;
    }
    D3DVIEWPORT8 viewport{};
    device->GetViewport(&viewport);
    const float viewportWidth = static_cast<float>(viewport.Width);
    const float viewportHeight = static_cast<float>(viewport.Height);
    const float lineHeight =
        (texCoords[0][3] - texCoords[0][1]) * static_cast<float>(textureHeight);

    Placement placement{};
    placement.pixel = false;
    placement.startX = (x + 1.0f) * viewportWidth * 0.5f;
    placement.startY = (y - 1.0f) * viewportHeight * 0.5f;
    placement.z = z;
    placement.widthFactor = viewportHeight * xScale / lineHeight;
    placement.heightFactor = viewportHeight * yScale / lineHeight;
    placement.lineAdvance = yScale * viewportHeight;
    return DrawGlyphs(placement, colour, text, drawFlags);
}
