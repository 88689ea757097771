/*
 * Creates small devices that present to no window, reads their back buffer as packed pixels and
 * compares it with stored images. Creating a device also installs the null present target, once
 * for the whole process. Both finishFrame and expectMatchesGolden go through readBackBuffer, where
 * an empty result means that the read failed. The comparison writes the rendered image to disk
 * before it judges it, so a failing frame can be looked at, and in update mode it stores the image
 * as the new reference instead of comparing.
 */
#include "tests/d3d8/device_setup.h"
#include "tests/d3d8/golden.h"

#include "platform/d3d8/d3d8_present.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Owns the null target and installs it. The present target is one global setting, so this object
// has to outlive its use.
struct NoWindow {
    std::unique_ptr<D3D8PresentTarget> target = d3d8CreateNullPresentTarget();
    NoWindow() { d3d8SetPresentTarget(target.get()); }
};

} // namespace

IDirect3DDevice8* createTestDevice(int width, int height) {
    // A function static: built on the first call only, so a target that a test installs after
    // creating its device is not replaced by later devices.
    static NoWindow noWindow;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d)
        return nullptr;
    IDirect3DDevice8* device =
        CreateTestDevice(d3d, static_cast<UINT>(width), static_cast<UINT>(height));
    // The device stays usable without this reference, so the caller has just one thing to release.
    d3d->Release();
    return device;
}

std::vector<uint32_t> readBackBuffer(IDirect3DDevice8* device, int& width, int& height) {
    std::vector<uint32_t> pixels;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)))
        return pixels;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    width = static_cast<int>(desc.Width);
    height = static_cast<int>(desc.Height);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by Pitch in bytes, because a locked row may be longer than width *
            // 4.
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch);
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y) * width + x] = row[x] | 0xFF000000u;
        }
        surface->UnlockRect();
    }
    surface->Release();
    return pixels;
}

std::vector<uint32_t> finishFrame(IDirect3DDevice8* device) {
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // Left unset when the back buffer cannot be had; only the pixels are handed on.
    int width, height;
    return readBackBuffer(device, width, height);
}

void expectMatchesGolden(const std::string& name, IDirect3DDevice8* device) {
    int width = 0, height = 0;
    const std::vector<uint32_t> actual = readBackBuffer(device, width, height);
    // An ASSERT in a helper leaves just the helper; the calling test goes on with its next line.
    ASSERT_FALSE(actual.empty());
    const std::filesystem::path actualDir =
        std::filesystem::path(ORVO_BINARY_DIR) / "tests" / "d3d8" / "actual";
    std::filesystem::create_directories(actualDir);
    d3d8WritePng((actualDir / (name + ".png")).string(), actual.data(), width, height, width * 4,
                 false);
    const std::string golden =
        (std::filesystem::path(ORVO_SOURCE_DIR) / "tests" / "golden" / "d3d8" / (name + ".png"))
            .string();
    const char* update = std::getenv("ORVO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::string error;
        ASSERT_TRUE(d3d8WritePng(golden, actual.data(), width, height, width * 4, false, &error))
            << error;
        return;
    }
    std::vector<uint32_t> expected;
    int gw = 0, gh = 0;
    std::string error;
    ASSERT_TRUE(d3d8ReadPng(golden, expected, gw, gh, &error))
        << error << " (run with ORVO_UPDATE_GOLDEN=1 to create it)";
    ASSERT_EQ(gw, width);
    ASSERT_EQ(gh, height);
    size_t outliers = 0;
    int worst = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        // The largest difference over blue, green and red; alpha is skipped, as it was forced to
        // 0xFF.
        int diff = 0;
        for (int shift = 0; shift < 24; shift += 8)
            diff = std::max(diff, std::abs(static_cast<int>((actual[i] >> shift) & 0xFF) -
                                           static_cast<int>((expected[i] >> shift) & 0xFF)));
        worst = std::max(worst, diff);
        outliers += diff > kChannelTolerance;
    }
    // A 64 x 64 frame has 4096 pixels, so up to 40 may be off by more than 3, provided none is off
    // by more than 64.
    EXPECT_TRUE(outliers == 0 ||
                (outliers <= actual.size() * kOutlierShare && worst <= kOutlierTolerance))
        << name << ": " << outliers << " pixels differ, by up to " << worst << "; see "
        << (actualDir / (name + ".png")).string();
}
