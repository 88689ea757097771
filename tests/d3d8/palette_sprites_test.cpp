// Point sprites whose texture has at most 16 different texels are shaded by its palette (each
// colour once a sprite, and once for the rows of a sprite that find the same texels): their
// pixels must be those of the ordinary way. The same texture with more texels where no sprite
// reads them (outside the part with any alpha, which sprites are cut to) has no palette and is
// drawn the ordinary way.
#include "tests/d3d8/golden.h"

#include "platform/d3d8/d3d8_present.h"
#include "platform/d3dx8/d3dx8.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct Vertex { // 0x142
    float x, y, z;
    DWORD color;
    float u, v;
};

constexpr int kSize = 32;

// A disc of alpha steps (white, as the sparks' mask) in clear texels: at most 16 different
// texels. `extra` puts four more in the corners, where no sprite reads: alpha 0, other colours.
IDirect3DTexture8* makeMask(IDirect3DDevice8* device, bool extra) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3D_OK);
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int dx = x - 15, dy = y - 16, d2 = dx * dx + dy * dy;
            const int level = d2 < 144 ? 15 - d2 / 10 : 0;
            uint32_t texel = level > 0 ? (static_cast<uint32_t>(level * 17) << 24) | 0xFFFFFF : 0;
            if (extra && (x == 0 || x == kSize - 1) && (y == 0 || y == kSize - 1))
                texel = 0x00123456u + static_cast<uint32_t>(x + y * 7);
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = texel;
        }
    t->UnlockRect(0);
    return t;
}

std::vector<uint32_t> render(bool extra, int lanes) {
    d3d8SetPixelLanes(lanes);
    IDirect3DDevice8* device = createTestDevice(160, 120);
    EXPECT_NE(device, nullptr);
    IDirect3DTexture8* texture = makeMask(device, extra);
    D3DXMATRIX projection, view;
    D3DXMatrixPerspectiveFovLH(&projection, 1.1f, 160.0f / 120.0f, 0.5f, 80.0f);
    D3DXMatrixIdentity(&view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
    device->SetRenderState(D3DRS_FOGDENSITY, F2DW(0.05f));
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSCALE_A, F2DW(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_B, F2DW(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_C, F2DW(1.0f));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetVertexShader(0x142);
    // An untextured triangle across the middle depths hides parts of sprites behind it, its
    // slanted edge a different part of each row.
    const Vertex occluder[] = {{-8.0f, -7.0f, 12.0f, 0xFF806040, 0.0f, 0.0f},
                               {-2.0f, 7.0f, 12.0f, 0xFF806040, 0.0f, 0.0f},
                               {1.0f, -7.0f, 12.0f, 0xFF806040, 0.0f, 0.0f}};
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, occluder, sizeof(Vertex)), D3D_OK);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTexture(0, texture);
    // Each blend the sparks use, with and without fog (towards black and towards a colour),
    // sprites of many sizes at many depths (the largest magnify the texture), some cut by the
    // frame's edges.
    const DWORD dest[] = {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE};
    const DWORD fogColors[] = {0xFF000000, 0xFF4080C0};
    for (int pass = 0; pass < 6; ++pass) {
        device->SetRenderState(D3DRS_DESTBLEND, dest[pass % 2]);
        device->SetRenderState(D3DRS_FOGENABLE, pass >= 2);
        device->SetRenderState(D3DRS_FOGCOLOR, fogColors[pass % 2]);
        device->SetRenderState(D3DRS_POINTSIZE,
                               F2DW(0.6f + 0.5f * static_cast<float>(pass * pass)));
        std::vector<Vertex> points;
        for (int i = 0; i < 40; ++i) {
            const int k = pass * 40 + i;
            const float x = static_cast<float>((k * 37) % 23) - 11.0f;
            const float y = static_cast<float>((k * 17) % 17) - 8.0f;
            const float z = 3.0f + static_cast<float>((k * 13) % 29);
            const DWORD color = (static_cast<DWORD>(k * 2654435761u) & 0xFFFFFF) |
                                (static_cast<DWORD>(64 + (k * 40) % 192) << 24);
            points.push_back({x, y, z, color, 0.0f, 0.0f});
        }
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(points.size()),
                                          points.data(), sizeof(Vertex)),
                  D3D_OK);
    }
    std::vector<uint32_t> pixels = finishFrame(device);
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    return pixels;
}

TEST(PaletteSprites, ShadeAsTheOrdinaryWayDoes) {
    const int saved = d3d8GetPixelLanes();
    for (int lanes : {4, 8, 16}) {
        const std::vector<uint32_t> byPalette = render(false, lanes);
        const std::vector<uint32_t> ordinary = render(true, lanes);
        // A frame worth comparing: many sprites of many colours.
        EXPECT_GT(std::set<uint32_t>(byPalette.begin(), byPalette.end()).size(), 500u);
        size_t differ = 0;
        for (size_t i = 0; i < byPalette.size(); ++i)
            differ += byPalette[i] != ordinary[i];
        EXPECT_EQ(differ, 0u) << lanes << " lanes";
    }
    d3d8SetPixelLanes(saved);
}

} // namespace
