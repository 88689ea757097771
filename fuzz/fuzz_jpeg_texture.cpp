// fuzz_jpeg_texture: makes textures from any bytes as the intro makes them from its JPEG
// pictures. The first bytes choose the call (the short form, or the full one with a format,
// size, mip count, filters and colour key); the rest is the file. The loader must refuse or
// build the whole mip chain within bounds, and a texture it returns must lock at every level.
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_present.h"
#include "platform/d3dx8/d3dx8.h"
#include "tests/d3d8/device_setup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A small headless device, made once for the whole run.
IDirect3DDevice8* Device() {
    static IDirect3DDevice8* device = [] {
        d3d8SetRenderThreads(1);
        IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
        IDirect3DDevice8* made = CreateTestDevice(d3d, 64, 64);
        if (d3d)
            d3d->Release();
        return made;
    }();
    return device;
}

// The formats the loader writes, and two it must refuse.
constexpr D3DFORMAT kFormats[] = {
    D3DFMT_UNKNOWN,  D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4,
    D3DFMT_X4R4G4B4, D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
    D3DFMT_A8,       D3DFMT_R8G8B8,   D3DFMT_D16,
};

// Filters: the defaults, each kind with and without mirroring and dithering, and a bad value.
DWORD FilterFrom(uint8_t b) {
    if (b >= 0xF0)
        return D3DX_DEFAULT;
    if (b == 0xEF)
        return 0x7F; // no such filter
    DWORD filter = D3DX_FILTER_NONE + b % 5;
    if (b & 0x10)
        filter |= D3DX_FILTER_MIRROR_U;
    if (b & 0x20)
        filter |= D3DX_FILTER_MIRROR_V;
    if (b & 0x40)
        filter |= D3DX_FILTER_DITHER;
    return filter;
}

// A requested side: the image's own (D3DX_DEFAULT or 0), or 1 to 512 texels.
UINT SideFrom(uint8_t b) {
    if (b >= 0xFE)
        return b == 0xFE ? 0 : D3DX_DEFAULT;
    return 1u + b * 2u;
}

void CheckTexture(IDirect3DTexture8* texture) {
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        if (FAILED(texture->GetLevelDesc(level, &desc)) ||
            FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            std::abort(); // every level of a texture the loader returns must be there
        // Touch the last byte of the level, so a short level shows up under the sanitizer.
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        volatile uint8_t last = bits[static_cast<size_t>(desc.Height - 1) * locked.Pitch];
        (void)last;
        texture->UnlockRect(level);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice8* device = Device();
    if (!device || size < 8)
        return 0;
    const uint8_t* file = data + 8;
    const UINT fileSize = static_cast<UINT>(size - 8);
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr;
    if (data[0] & 1) {
        hr = D3DXCreateTextureFromFileInMemory(device, file, fileSize, &texture);
    } else {
        D3DXIMAGE_INFO info{};
        const D3DFORMAT format = kFormats[data[1] % (sizeof kFormats / sizeof kFormats[0])];
        const UINT mipLevels = data[0] >> 4; // 0: the whole chain
        const D3DCOLOR colorKey = (data[0] & 2) ? 0xFF000000u | (data[7] * 0x010101u) : 0;
        hr = D3DXCreateTextureFromFileInMemoryEx(
            device, file, fileSize, SideFrom(data[2]), SideFrom(data[3]), mipLevels, 0, format,
            D3DPOOL_MANAGED, FilterFrom(data[4]), FilterFrom(data[5]), colorKey, &info, nullptr,
            &texture);
    }
    if (SUCCEEDED(hr) != (texture != nullptr))
        std::abort(); // success must come with a texture, failure without one
    if (texture) {
        CheckTexture(texture);
        texture->Release();
    }
    return 0;
}
