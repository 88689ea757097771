// The frame cut into bands for several threads gives exactly the pixels of one thread; deferred
// presents show the same frames, each once and in order.
#include "tests/d3d8/golden.h"

#include "platform/d3d8/d3d8_present.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

// Keeps a copy of every frame presented.
class FrameLog : public D3D8PresentTarget {
public:
    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        std::vector<uint32_t>& frame = frames.emplace_back(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(frame.data() + static_cast<size_t>(y) * width,
                        reinterpret_cast<const uint8_t*>(pixels) +
                            static_cast<size_t>(y) * pitchBytes,
                        static_cast<size_t>(width) * 4);
        return true;
    }
    std::vector<std::vector<uint32_t>> frames;
};

// Six frames of textured triangles that move; the second draws over the first without a
// clear, the third changes the texture's texels before it draws (the frame before still samples
// the old ones), the fourth changes the render size at its Present and the sixth clears only
// a part. Then the back buffer is read, which shows a frame still held back.
std::vector<std::vector<uint32_t>> presentFrames(int threads, bool deferred) {
    d3d8SetRenderThreads(threads);
    d3d8SetDeferredPresent(deferred);
    FrameLog log;
    // After the device: the first test device of the process installs a target of its own.
    IDirect3DDevice8* device = createTestDevice(160, 120);
    EXPECT_NE(device, nullptr);
    D3D8PresentTarget* const saved = d3d8GetPresentTarget();
    d3d8SetPresentTarget(&log);
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    auto fillTexture = [&](uint32_t seed) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                    0xFF000000u | ((seed * 2654435761u + static_cast<uint32_t>(x * 8 + y) *
                                                             40503u) &
                                   0xFFFFFF);
        texture->UnlockRect(0);
    };
    fillTexture(1);
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    };
    for (int f = 0; f < 6; ++f) {
        device->BeginScene();
        const D3DRECT part = {20, 10, 150, 100};
        if (f != 1)
            device->Clear(f == 5 ? 1 : 0, f == 5 ? &part : nullptr,
                          D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010u * (f + 1), 1.0f, 0);
        if (f == 2)
            fillTexture(2);
        std::vector<V> tris;
        for (int i = 0; i < 40; ++i) {
            const float a = static_cast<float>(i + f) * 0.37f, r = 20.0f + static_cast<float>(i);
            const float cx = 80 + std::cos(a) * r, cy = 60 + std::sin(a) * r * 0.8f;
            tris.push_back({cx, cy - 12, 0.5f, 1, 0xFFFFFFFFu, 0, 0});
            tris.push_back({cx + 12, cy + 9, 0.5f, 1, 0xFFC0C0C0u, 1, 0});
            tris.push_back({cx - 12, cy + 9, 0.5f, 1, 0xFF808080u, 0, 1});
        }
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, texture);
        device->SetVertexShader(0x144);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 40, tris.data(), sizeof(V));
        device->EndScene();
        if (f == 3)
            d3d8SetRenderSize(200, 150);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    int width = 0, height = 0;
    readBackBuffer(device, width, height);
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    d3d8SetRenderSize(0, 0);
    d3d8SetPresentTarget(saved);
    d3d8SetDeferredPresent(false);
    return std::move(log.frames);
}

TEST(RenderThreads, DeferredPresentsShowEveryFrameOnceInOrder) {
    const int saved = d3d8GetRenderThreads();
    const std::vector<std::vector<uint32_t>> expected = presentFrames(1, false);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_NE(expected[1], expected[2]); // the texture's change shows
    EXPECT_EQ(expected[1][0], expected[0][0]); // the first frame shows through the second
    EXPECT_EQ(expected[4].size(), 200u * 150u);
    for (int threads : {2, 3}) {
        const std::vector<std::vector<uint32_t>> shown = presentFrames(threads, true);
        ASSERT_EQ(shown.size(), expected.size()) << threads << " threads";
        for (size_t f = 0; f < shown.size(); ++f)
            EXPECT_TRUE(shown[f] == expected[f]) << "frame " << f << ", " << threads << " threads";
    }
    d3d8SetRenderThreads(saved);
}

} // namespace
