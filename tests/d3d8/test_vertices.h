// Vertex layouts and a texture that the pixel-routine tests draw with.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <gtest/gtest.h>

#include <cstdint>

struct Vertex { // 0x142: position, diffuse, one texture coordinate pair
    float x, y, z;
    DWORD color;
    float u, v;
};
struct TLVertex { // 0x144: pre-transformed
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

// A size x size texture of scattered ARGB texels (hashes of their places: far more than 16
// different ones), with the bits of `cleared` cleared in every texel.
inline IDirect3DTexture8* makeHashTexture(IDirect3DDevice8* device, int size, DWORD cleared = 0) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3D_OK);
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t h =
                (static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u) *
                2654435761u;
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] =
                ((h & 0xFF000000u) | ((h >> 8) & 0xFFFFFF)) & ~cleared;
        }
    t->UnlockRect(0);
    return t;
}
