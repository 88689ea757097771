// The frame cut into bands for several threads gives exactly the pixels of one thread.
#include "tests/d3d8/golden.h"

#include "platform/d3d8/d3d8_present.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<uint32_t> renderScene(int threads) {
    d3d8SetRenderThreads(threads);
    IDirect3DDevice8* device = createTestDevice(160, 120);
    EXPECT_NE(device, nullptr);
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    };
    std::vector<V> tris;
    for (int i = 0; i < 200; ++i) {
        const float a = static_cast<float>(i) * 0.37f, r = 20.0f + static_cast<float>(i % 50);
        const float cx = 80 + std::cos(a) * r, cy = 60 + std::sin(a) * r * 0.8f;
        const DWORD c = 0x80000000u | (static_cast<DWORD>(i * 2654435761u) & 0xFFFFFF);
        tris.push_back({cx, cy - 9, 0.1f + 0.004f * static_cast<float>(i), 1, c, 0, 0});
        tris.push_back({cx + 9, cy + 7, 0.5f, 1, c, 0, 0});
        tris.push_back({cx - 9, cy + 7, 0.9f, 1, c, 0, 0});
    }
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetVertexShader(0x144);
    for (int pass = 0; pass < 3; ++pass)
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 200, tris.data(), sizeof(V));
    std::vector<uint32_t> pixels = finishFrame(device);
    device->Release();
    return pixels;
}

TEST(RenderThreads, GiveTheSamePixelsAsOneThread) {
    const int saved = d3d8GetRenderThreads();
    const std::vector<uint32_t> one = renderScene(1);
    for (int threads : {2, 3, 4})
        EXPECT_EQ(renderScene(threads), one) << threads << " threads";
    d3d8SetRenderThreads(saved);
}

} // namespace
