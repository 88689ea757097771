// Pre-transformed triangle pairs that make a screen-aligned rectangle (text quads) are filled as
// one rectangle: the pixels must be those of the two triangles drawn one by one.
#include "tests/d3d8/golden.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TLVertex { // 0x144
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

std::vector<uint32_t> render(const std::vector<TLVertex>& vertices, bool oneTrianglePerDraw,
                             DWORD cull, bool textured) {
    IDirect3DDevice8* device = createTestDevice(96, 64);
    EXPECT_NE(device, nullptr);
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    D3DLOCKED_RECT r;
    texture->LockRect(0, &r, nullptr, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] =
                ((x ^ y) & 1) ? 0xFFFFFFFFu : 0x80406080u + static_cast<uint32_t>(x * 16 + y);
    texture->UnlockRect(0);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, cull);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTexture(0, textured ? texture : nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetVertexShader(0x144);
    if (oneTrianglePerDraw) {
        for (size_t i = 0; i + 3 <= vertices.size(); i += 3)
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, &vertices[i], sizeof(TLVertex));
    } else {
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3),
                                vertices.data(), sizeof(TLVertex));
    }
    std::vector<uint32_t> pixels = finishFrame(device);
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    return pixels;
}

TEST(ScreenRectangles, FillExactlyThePixelsOfTheirTwoTriangles) {
    // Quads at whole, half and odd fractional positions, split along either diagonal, in both
    // windings, overlapping each other (additive, so every pixel drawn twice shows), plus pairs
    // that are not rectangles.
    std::vector<TLVertex> v;
    for (int i = 0; i < 24; ++i) {
        const float x0 =
            static_cast<float>((i * 13) % 80) + 0.25f * static_cast<float>(i % 4) - 0.5f;
        const float y0 = static_cast<float>((i * 7) % 52) + 0.3f * static_cast<float>(i % 3);
        const float x1 = x0 + 3.0f + static_cast<float>(i % 9), y1 = y0 + 4.5f;
        const DWORD c = 0x80000000u | (static_cast<DWORD>(i) * 0x0A1B2Cu & 0xFFFFFF);
        const TLVertex tl{x0, y0, 0.5f, 1, c, 0, 0}, tr{x1, y0, 0.5f, 1, c, 1, 0};
        const TLVertex bl{x0, y1, 0.5f, 1, c, 0, 1}, br{x1, y1, 0.5f, 1, c, 1, 1};
        TLVertex skew = br;
        skew.x += 1.5f;
        switch (i % 4) {
        case 0: // text order
            v.insert(v.end(), {tl, tr, bl, tr, br, bl});
            break;
        case 1: // the other diagonal, counter-clockwise
            v.insert(v.end(), {tl, bl, br, tl, br, tr});
            break;
        case 2: // shared vertices in another order
            v.insert(v.end(), {bl, tl, tr, br, bl, tr});
            break;
        default: // a trapezoid: stays two triangles
            v.insert(v.end(), {tl, tr, bl, tr, skew, bl});
            break;
        }
    }
    // Coverage (flat colours, every pixel drawn twice would show) must match exactly. Texels
    // may differ where a pixel centre falls right on a texel boundary: the rectangle has one
    // attribute plane where the triangles had two, rounded apart.
    for (DWORD cull : {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW}) {
        for (bool textured : {false, true}) {
            const std::vector<uint32_t> pairs = render(v, false, cull, textured);
            const std::vector<uint32_t> single = render(v, true, cull, textured);
            size_t differ = 0, lit = 0;
            for (size_t i = 0; i < pairs.size(); ++i) {
                differ += pairs[i] != single[i];
                lit += (single[i] & 0xFFFFFF) != 0;
            }
            EXPECT_GT(lit, 100u) << "cull mode " << cull;
            if (textured)
                EXPECT_LE(differ, lit / 100) << "cull mode " << cull;
            else
                EXPECT_EQ(differ, 0u) << "cull mode " << cull;
        }
    }
}

} // namespace
