// A diffuse colour channel that is zero at every vertex of a triangle (as lighting leaves the
// channels no light gives) is not worked out per pixel. Its pixels must be those of the ordinary
// way: a texel channel times a zero is a zero whichever of the two is zero, so a frame drawn with
// the channel zero in the diffuse colour must equal one drawn with it zero in every texel instead
// (and non-zero in the diffuse colour), fog towards a colour included.
#include "tests/d3d8/golden.h"
#include "tests/d3d8/test_vertices.h"

#include "platform/d3d8/d3d8_present.h"
#include "platform/d3dx8/d3dx8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Triangles with perspective and without, point and bilinear texels, each kind of fog, written
// straight into the frame and blended. `channel` (a colour mask) is cleared in every vertex's
// diffuse colour, or else in every texel.
std::vector<uint32_t> render(DWORD channel, bool zeroInDiffuse, int lanes) {
    d3d8SetPixelLanes(lanes);
    IDirect3DDevice8* device = createTestDevice(160, 120);
    EXPECT_NE(device, nullptr);
    IDirect3DTexture8* texture = makeHashTexture(device, 32, zeroInDiffuse ? 0 : channel);
    const DWORD diffuseCleared = zeroInDiffuse ? channel : 0;
    D3DXMATRIX projection, view;
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 160.0f / 120.0f, 0.5f, 60.0f);
    D3DXMatrixIdentity(&view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    device->SetRenderState(D3DRS_FOGDENSITY, F2DW(0.08f));
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTexture(0, texture);
    const DWORD fogColors[] = {0xFF000000, 0xFF3060A0};
    for (int pass = 0; pass < 24; ++pass) {
        const DWORD filter = pass % 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP,
                                     pass % 4 < 2 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
        device->SetRenderState(D3DRS_FOGENABLE, pass % 6 >= 2);
        device->SetRenderState(D3DRS_FOGCOLOR, fogColors[pass % 6 >= 4]);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, pass % 12 >= 6);
        auto color = [&](int k) {
            return (static_cast<DWORD>(k) * 2654435761u | 0x80000000u) & ~diffuseCleared;
        };
        if (pass < 12) {
            // Perspective: a tilted fan at varying depth.
            std::vector<Vertex> tris;
            for (int i = 0; i < 5; ++i) {
                const int k = pass * 5 + i;
                const float a = static_cast<float>(k) * 0.61f;
                const float cx = std::cos(a) * 6.0f, cy = std::sin(a * 1.3f) * 4.0f;
                const float z = 6.0f + static_cast<float>(k % 11);
                tris.push_back({cx - 3, cy - 2, z, color(3 * k), 0, 0});
                tris.push_back({cx + 4, cy - 1, z + 3, color(3 * k + 1), 2.3f, 0.2f});
                tris.push_back({cx, cy + 3.5f, z - 1.5f, color(3 * k + 2), 0.7f, 1.9f});
            }
            device->SetVertexShader(0x142);
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 5, tris.data(), sizeof(Vertex));
        } else {
            // Affine: pre-transformed, one w over each triangle.
            std::vector<TLVertex> tris;
            for (int i = 0; i < 5; ++i) {
                const int k = pass * 5 + i;
                const float x = static_cast<float>((k * 37) % 130);
                const float y = static_cast<float>((k * 23) % 90);
                const float rhw = 0.2f + 0.1f * static_cast<float>(i);
                tris.push_back({x, y, 0.3f, rhw, color(3 * k), 0, 0});
                tris.push_back({x + 40, y + 7, 0.3f, rhw, color(3 * k + 1), 1.7f, 0.3f});
                tris.push_back({x + 9, y + 33, 0.3f, rhw, color(3 * k + 2), 0.4f, 1.5f});
            }
            device->SetVertexShader(0x144);
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 5, tris.data(), sizeof(TLVertex));
        }
    }
    std::vector<uint32_t> pixels = finishFrame(device);
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    return pixels;
}

TEST(ZeroChannels, ShadeAsTheOrdinaryWayDoes) {
    const int saved = d3d8GetPixelLanes();
    for (int lanes : {4, 8, 16})
        for (DWORD channel : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFF00u}) {
            const std::vector<uint32_t> zeroDiffuse = render(channel, true, lanes);
            const std::vector<uint32_t> zeroTexels = render(channel, false, lanes);
            // A frame worth comparing: many triangles of many colours.
            EXPECT_GT(std::set<uint32_t>(zeroDiffuse.begin(), zeroDiffuse.end()).size(), 1000u);
            size_t differ = 0;
            for (size_t i = 0; i < zeroDiffuse.size(); ++i)
                differ += zeroDiffuse[i] != zeroTexels[i];
            EXPECT_EQ(differ, 0u) << lanes << " lanes, channel " << std::hex << channel;
        }
    d3d8SetPixelLanes(saved);
}

} // namespace
