// The pixel routines built for 4, 8 and 16 lanes give exactly the same frame.
#include "tests/d3d8/golden.h"
#include "tests/d3d8/test_vertices.h"

#include "platform/d3d8/d3d8_present.h"
#include "platform/d3dx8/d3dx8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace {

// One frame through every fast routine: each depth function, each fixed blend, point and
// bilinear texels, fog, perspective and affine triangles, spans of every length.
std::vector<uint32_t> renderScene(int lanes) {
    // The lane count is set without a device and outlasts this call, so the caller has to put the
    // old value back.
    d3d8SetPixelLanes(lanes);
    // 157 is no multiple of any lane count: a full row leaves 1 pixel over at 4 lanes, 5 at 8 and
    // 13 at 16.
    IDirect3DDevice8* device = createTestDevice(157, 113);
    EXPECT_NE(device, nullptr);
    IDirect3DTexture8* texture = makeHashTexture(device, 32);
    D3DXMATRIX projection, view;
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 157.0f / 113.0f, 0.5f, 60.0f);
    D3DXMatrixIdentity(&view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    const float density = 0.08f;
    // Render states take a DWORD, so the float goes in as its bits, not as a converted integer.
    device->SetRenderState(D3DRS_FOGDENSITY, F2DW(density));
    device->SetTexture(0, texture);

    const DWORD funcs[] = {D3DCMP_LESSEQUAL, D3DCMP_LESS,  D3DCMP_GREATER,     D3DCMP_NOTEQUAL,
                           D3DCMP_ALWAYS,    D3DCMP_EQUAL, D3DCMP_GREATEREQUAL};
    const DWORD factors[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,      D3DBLEND_SRCCOLOR,
                             D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA};
    int draw = 0;
    // 42 is 7 times 6, so each depth function meets each source factor once. Depth is not cleared
    // between passes, so later ones test against what earlier ones wrote.
    for (int pass = 0; pass < 42; ++pass, ++draw) {
        // A tilted fan of perspective triangles at varying depth.
        std::vector<Vertex> tris;
        for (int i = 0; i < 6; ++i) {
            const float a = static_cast<float>(pass * 6 + i) * 0.61f;
            const float cx = std::cos(a) * 6.0f, cy = std::sin(a * 1.3f) * 4.0f;
            // z runs from 6 to 16, so with the offsets below vertices lie between 4.5 and 19, well
            // inside the near and far planes at 0.5 and 60.
            const float z = 6.0f + static_cast<float>((pass * 7 + i) % 11);
            // Alpha steps through 0, 0x40, 0x80 and 0xC0 with i. The product wraps as unsigned and
            // its low 24 bits give the colour; pass 1 gives 0x3779B1.
            const DWORD c = 0x40000000u * static_cast<DWORD>(i % 4) |
                            (static_cast<DWORD>(pass * 2654435761u) & 0xFFFFFF);
            tris.push_back({cx - 3, cy - 2, z, c, 0, 0});
            // The XORs leave alpha alone, so it is constant over a triangle while the colour
            // varies.
            tris.push_back({cx + 4, cy - 1, z + 3, c ^ 0x00FF00FF, 2.3f, 0.2f});
            tris.push_back({cx, cy + 3.5f, z - 1.5f, c ^ 0x0000FF00, 0.7f, 1.9f});
        }
        device->SetRenderState(D3DRS_ZFUNC, funcs[pass % 7]);
        device->SetRenderState(D3DRS_ZWRITEENABLE, pass % 3 != 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, pass % 5 != 0);
        device->SetRenderState(D3DRS_SRCBLEND, factors[pass % 6]);
        device->SetRenderState(D3DRS_DESTBLEND, factors[(pass / 6) % 6]);
        device->SetRenderState(D3DRS_FOGENABLE, pass % 2);
        // Fog towards black fades by the factor alone; an alpha test between the depth test
        // and the depth write keeps them apart.
        device->SetRenderState(D3DRS_FOGCOLOR, pass % 4 == 1 ? 0xFF000000 : 0xFF3060A0);
        // This picks passes 2, 9, 16 and so on, which all use D3DCMP_GREATER as depth function. In
        // pass 9 alpha is modulated, so triangles with vertex alpha 0 or 0x40 cannot exceed 0x50
        // and are rejected whole.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, pass % 7 == 2);
        device->SetRenderState(D3DRS_ALPHAREF, 0x50);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetTextureStageState(0, D3DTSS_MINFILTER,
                                     pass % 4 < 2 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER,
                                     pass % 4 < 2 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP,
                                     pass % 3 == 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
        device->SetTexture(0, pass % 9 == 4 ? nullptr : texture);
        // The format code has to agree with the layout of Vertex, whose size is the stride below.
        device->SetVertexShader(0x142);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 6, tris.data(), sizeof(Vertex));
    }
    // Screen-space glyph-like quads, alpha tested, by their own colour.
    std::vector<TLVertex> quads;
    for (int i = 0; i < 60; ++i) {
        // Pixel centres lie at whole coordinates, so the half offset puts edges between pixels.
        // Some quads cross the right edge: i = 12 spans 143.5 to 158.5.
        const float x0 = static_cast<float>((i * 37) % 150) - 0.5f,
                    y0 = static_cast<float>((i * 23) % 108) - 0.5f;
        // Widths run from 3 to 21 pixels, from less than one group of 4 lanes to more than one of
        // 16.
        const float x1 = x0 + 3.0f + static_cast<float>(i % 19), y1 = y0 + 5.0f;
        const DWORD c = 0xFF808080u | static_cast<DWORD>(i * 40503u);
        const TLVertex q[6] = {{x0, y0, 0.3f, 1, c, 0, 0},       {x1, y0, 0.3f, 1, c, 0.5f, 0},
                               {x0, y1, 0.3f, 1, c, 0, 0.4f},    {x1, y0, 0.3f, 1, c, 0.5f, 0},
                               {x1, y1, 0.3f, 1, c, 0.5f, 0.4f}, {x0, y1, 0.3f, 1, c, 0, 0.4f}};
        quads.insert(quads.end(), q, q + 6);
    }
    // States not set again here carry over from pass 41: texture bound, point filtering, fog
    // enabled with black. Changing the number of passes can therefore change the quads too.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0x60);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetVertexShader(0x144);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(),
                            sizeof(TLVertex));
    std::vector<uint32_t> pixels = finishFrame(device);
    // The pixels are already in their own vector; unbinding first leaves the device no hold on the
    // texture when it is released.
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    return pixels;
}

TEST(PixelLanes, EveryWidthGivesTheSamePixels) {
    const int saved = d3d8GetPixelLanes();
    const std::vector<uint32_t> narrow = renderScene(4);
    ASSERT_EQ(d3d8GetPixelLanes(), 4);
    const std::filesystem::path actual =
        std::filesystem::path(ORVO_BINARY_DIR) / "tests" / "d3d8" / "actual";
    std::filesystem::create_directories(actual);
    // Written before the comparison, so the picture is there even when a width differs. Size and
    // stride must match the device made in renderScene.
    d3d8WritePng((actual / "lanes.png").string(), narrow.data(), 157, 113, 157 * 4, false);
    // A frame worth comparing: many different colours.
    EXPECT_GT(std::set<uint32_t>(narrow.begin(), narrow.end()).size(), 1000u);
    for (int lanes : {8, 16}) {
        const std::vector<uint32_t> wide = renderScene(lanes);
        // Counting mismatches makes a failure report one number instead of dumping 17741 pixels.
        size_t differ = 0;
        for (size_t i = 0; i < narrow.size(); ++i)
            differ += narrow[i] != wide[i];
        EXPECT_EQ(differ, 0u) << d3d8GetPixelLanes() << " lanes";
    }
    d3d8SetPixelLanes(saved);
}

} // namespace
