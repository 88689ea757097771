// The two embedded pictures through the texture loader the intro uses: the surface as a default
// texture with its mip chain, the sprite as a 16-bit A4R4G4B4 texture whose green becomes alpha.

#include "intro/data/intro_data.h"
#include "platform/d3d8/d3d8.h"
#include "tests/d3d8/device_setup.h"
#include "platform/d3dx8/d3dx8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

class PictureTextures : public testing::Test {
protected:
    void SetUp() override {
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        device = CreateTestDevice(d3d);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        if (device != nullptr) {
            device->Release();
        }
        if (d3d != nullptr) {
            d3d->Release();
        }
    }
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

struct Rgb {
    int r, g, b;
};

TEST_F(PictureTextures, SurfaceLoadsWithAFullMipChainAndTiles) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemory(device, surfacePicture, surfacePicture_size, &texture),
        D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 256u);
    ASSERT_EQ(desc.Format, D3DFMT_X8R8G8B8);

    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
        const uint32_t texel = reinterpret_cast<const uint32_t*>(row)[x];
        return Rgb{static_cast<int>(texel >> 16 & 0xFF), static_cast<int>(texel >> 8 & 0xFF),
                   static_cast<int>(texel & 0xFF)};
    };
    auto step = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    // Wrapped, the step across an edge of the tile is no bigger than a step inside it.
    double inside = 0.0, acrossX = 0.0, acrossY = 0.0, mean = 0.0, square = 0.0;
    for (int i = 0; i < 256; ++i) {
        acrossX += step(at(255, i), at(0, i));
        acrossY += step(at(i, 255), at(i, 0));
        for (int j = 0; j < 255; ++j) {
            inside += step(at(j, i), at(j + 1, i));
            const Rgb c = at(j, i);
            const double luma = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
            mean += luma;
            square += luma * luma;
        }
    }
    inside /= 255.0 * 256.0;
    acrossX /= 256.0;
    acrossY /= 256.0;
    EXPECT_LT(acrossX, inside * 1.5);
    EXPECT_LT(acrossY, inside * 1.5);
    // A darkish picture (the red text is drawn over it) with real structure, neither flat nor
    // black.
    mean /= 255.0 * 256.0;
    const double deviation = std::sqrt(square / (255.0 * 256.0) - mean * mean);
    EXPECT_GT(mean, 40.0);
    EXPECT_LT(mean, 140.0);
    EXPECT_GT(deviation, 10.0);
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(PictureTextures, SpriteGreenIsASoftRoundGlow) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, spritePicture, spritePicture_size,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, 0x70004,
                                                  0x70004, 0, nullptr, nullptr, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    ASSERT_EQ(desc.Width, 32u);
    ASSERT_EQ(desc.Height, 32u);
    ASSERT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The alpha the scene makes of each texel: the green nibble of A4R4G4B4.
    std::vector<int> alpha(32 * 32);
    for (int y = 0; y < 32; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(
            static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 32; ++x) {
            alpha[static_cast<size_t>(y * 32 + x)] = row[x] >> 4 & 0xF;
        }
    }
    texture->UnlockRect(0);
    texture->Release();

    // Average alpha in rings around the centre: bright in the middle, falling steadily, zero
    // at the rim, and with enough levels on the way to look soft.
    std::vector<double> ringSum(18, 0.0), ringCount(18, 0.0);
    std::set<int> levels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5);
            const int a = alpha[static_cast<size_t>(y * 32 + x)];
            levels.insert(a);
            if (d >= 15.5) {
                EXPECT_EQ(a, 0) << "outside the disc at " << x << "," << y;
            }
            const auto ring = static_cast<size_t>(std::min(d, 17.0));
            ringSum[ring] += a;
            ringCount[ring] += 1.0;
        }
    }
    EXPECT_GE(ringSum[0] / ringCount[0], 14.0);
    for (size_t ring = 1; ring < 16; ++ring) {
        EXPECT_LE(ringSum[ring] / ringCount[ring], ringSum[ring - 1] / ringCount[ring - 1] + 0.25)
            << "ring " << ring;
    }
    EXPECT_GE(levels.size(), 10u);
}

} // namespace
