// Drawing at a render size other than the back buffer's: the same scene at more pixels, what
// is given in back-buffer pixels (viewports, clears, pre-transformed positions, point sizes)
// scaled into the centred area of the back buffer's aspect, black around it.
#include "bench/d3d8/scene.h"
#include "tests/d3d8/golden.h"

#include "platform/d3d8/d3d8_present.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Sets the render size for the devices a test makes, and back to the back buffer's after.
struct RenderSize {
    RenderSize(int width, int height) { EXPECT_TRUE(d3d8SetRenderSize(width, height)); }
    ~RenderSize() { d3d8SetRenderSize(0, 0); }
};

struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
    }
};

Frame drawScene(int renderWidth, int renderHeight) {
    RenderSize size(renderWidth, renderHeight);
    IDirect3DDevice8* device = createTestDevice(SceneData::kWidth, SceneData::kHeight);
    Frame frame;
    if (!device)
        return frame;
    const SceneData scene = buildScene();
    SceneTextures textures;
    EXPECT_TRUE(makeSceneTextures(device, scene, textures));
    drawSceneFrame(device, scene, textures);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    frame.pixels = readBackBuffer(device, frame.width, frame.height);
    for (IUnknown* object :
         {static_cast<IUnknown*>(textures.surface), static_cast<IUnknown*>(textures.sprite),
          static_cast<IUnknown*>(textures.glyphs), static_cast<IUnknown*>(textures.textBuffer)})
        if (object)
            object->Release();
    device->Release();
    return frame;
}

TEST(RenderSize, TwiceTheSizeReducedByTwoMatchesTheBackBufferSize) {
    const Frame one = drawScene(0, 0);
    const Frame two = drawScene(2 * SceneData::kWidth, 2 * SceneData::kHeight);
    ASSERT_EQ(one.width, SceneData::kWidth);
    ASSERT_EQ(two.width, 2 * SceneData::kWidth);
    ASSERT_EQ(two.height, 2 * SceneData::kHeight);
    // Each pixel against the mean of its 2 x 2 block. Point-sampled textures and edges take
    // other texels and pixels at twice the size, so single pixels differ; a misplaced, missing
    // or wrongly sized draw moves the mean and the share of large differences far more. The
    // text block on the left is left out: its glyphs are shrunk 11:7 and point-sampled, so each
    // size shows other texels of them.
    constexpr int kLeft = 368;
    double sum = 0.0;
    long large = 0, lit = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = kLeft; x < one.width; ++x) {
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int mean = 0;
                for (int k = 0; k < 4; ++k)
                    mean += static_cast<int>((two.at(2 * x + (k & 1), 2 * y + (k >> 1)) >> shift) &
                                             0xFF);
                const int difference =
                    std::abs(static_cast<int>((one.at(x, y) >> shift) & 0xFF) - (mean + 2) / 4);
                sum += difference;
                worst = std::max(worst, difference);
            }
            large += worst > 48;
            lit += one.at(x, y) != 0;
        }
    const double pixels = static_cast<double>(one.width - kLeft) * one.height;
    EXPECT_GT(lit, pixels / 2) << "the scene should cover much of the frame";
    EXPECT_LT(sum / (3 * pixels), 2.0);
    EXPECT_LT(static_cast<double>(large) / pixels, 0.015);
}

struct TLVertex {
    float x, y, z, rhw;
    DWORD color;
};

// The bounds of the pixels of one colour, right and bottom exclusive.
RECT boundsOf(const Frame& f, uint32_t color) {
    RECT r = {f.width, f.height, 0, 0};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.at(x, y) == color) {
                r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1),
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

// A 64 x 48 back buffer: a viewport clear in grey, then a text-like quad (pre-transformed, on
// pixel centres less a half as text is placed) in white, and a point of size 4 in red.
Frame drawQuads(int renderWidth, int renderHeight) {
    RenderSize size(renderWidth, renderHeight);
    IDirect3DDevice8* device = createTestDevice(64, 48);
    Frame frame;
    if (!device)
        return frame;
    device->BeginScene();
    D3DVIEWPORT8 viewport = {8, 4, 48, 40, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const float l = 10 - 0.5f, t = 6 - 0.5f, r = 30 - 0.5f, b = 14 - 0.5f;
    const DWORD white = 0xFFFFFFFF;
    const TLVertex quad[6] = {{l, b, 0.5f, 1, white}, {l, t, 0.5f, 1, white},
                              {r, b, 0.5f, 1, white}, {r, t, 0.5f, 1, white},
                              {r, b, 0.5f, 1, white}, {l, t, 0.5f, 1, white}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(TLVertex));
    device->SetRenderState(D3DRS_POINTSIZE, F2DW(4.0f));
    const TLVertex point = {40.0f, 30.0f, 0.5f, 1, 0xFFFF0000};
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(TLVertex));
    frame.pixels = finishFrame(device);
    frame.width = renderWidth ? renderWidth : 64;
    frame.height = renderHeight ? renderHeight : 48;
    device->Release();
    return frame;
}

TEST(RenderSize, ScreenPixelsLandOnTheScaledRectangles) {
    struct Case {
        int width, height;
        int originX, originY; // where the back buffer's area starts
        double scale;
    } cases[] = {
        {64, 48, 0, 0, 1.0},     // the back buffer's own size
        {144, 108, 0, 0, 2.25},  // 1440 x 1080 for 640 x 480
        {192, 108, 24, 0, 2.25}, // wider: bars left and right
        {128, 128, 0, 16, 2.0},  // taller: bars above and below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Frame f = drawQuads(c.width, c.height);
        ASSERT_EQ(f.pixels.size(), static_cast<size_t>(c.width) * c.height);
        // A pixel edge at x lands on the first render pixel whose centre is not left of it.
        auto edgeX = [&](double x) {
            return c.originX + static_cast<LONG>(std::ceil(x * c.scale - 0.5));
        };
        auto edgeY = [&](double y) {
            return c.originY + static_cast<LONG>(std::ceil(y * c.scale - 0.5));
        };
        const RECT grey = boundsOf(f, 0x808080);
        EXPECT_EQ(grey.left, edgeX(8));
        EXPECT_EQ(grey.top, edgeY(4));
        EXPECT_EQ(grey.right, edgeX(56));
        EXPECT_EQ(grey.bottom, edgeY(44));
        const RECT text = boundsOf(f, 0xFFFFFF);
        EXPECT_EQ(text.left, edgeX(10));
        EXPECT_EQ(text.top, edgeY(6));
        EXPECT_EQ(text.right, edgeX(30));
        EXPECT_EQ(text.bottom, edgeY(14));
        // A point's edges lie on pixel centres: centre (40, 30), 4 wide, covers 38 to 41.
        const RECT point = boundsOf(f, 0xFF0000);
        EXPECT_EQ(point.left, edgeX(38.5));
        EXPECT_EQ(point.right, edgeX(42.5));
        EXPECT_EQ(point.top, edgeY(28.5));
        EXPECT_EQ(point.bottom, edgeY(32.5));
        // Nothing but black outside the back buffer's area.
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (x < c.originX || x >= c.width - c.originX || y < c.originY ||
                    y >= c.height - c.originY) {
                    ASSERT_EQ(f.at(x, y), 0u) << x << ", " << y;
                }
            }
        }
    }
}

TEST(RenderSize, ChangesBetweenFramesAndRefusesSizesOutOfRange) {
    IDirect3DDevice8* device = createTestDevice(64, 48);
    ASSERT_NE(device, nullptr);
    int width = 0, height = 0;
    device->BeginScene();
    finishFrame(device);
    readBackBuffer(device, width, height);
    EXPECT_EQ(width, 64);
    {
        RenderSize size(128, 96);
        device->BeginScene();
        finishFrame(device); // the new size applies from the next frame on
        readBackBuffer(device, width, height);
        EXPECT_EQ(width, 128);
        EXPECT_EQ(height, 96);
        EXPECT_FLOAT_EQ(d3d8GetRenderScale(device), 2.0f);
    }
    device->BeginScene();
    finishFrame(device);
    readBackBuffer(device, width, height);
    EXPECT_EQ(width, 64);
    EXPECT_FLOAT_EQ(d3d8GetRenderScale(device), 1.0f);
    device->Release();

    for (const auto& [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 10}, {kD3D8MaxRenderSide + 1, 10}})
        EXPECT_FALSE(d3d8SetRenderSize(w, h)) << w << " x " << h;
    d3d8GetRenderSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

} // namespace
