// The device wrapper's preparation of the particle sprite texture.
#include "intro/app/orvo_device.h"

#include <algorithm>
#include <cstddef>

// Level 0 of an A4R4G4B4 texture becomes a white sprite whose alpha is the picture's green
// level: a texel with green g becomes (g << 12) | 0x0FFF, or fully transparent black when g is 0.
void COrvoDirect3dDevice::ConvertToAlphaMask(int width, int height, IDirect3DTexture8* texture) {
    if (!texture) {
        return;
    }
    // Never past the level, whatever the caller asks for.
    D3DSURFACE_DESC level = {};
    if (SUCCEEDED(texture->GetLevelDesc(0, &level))) {
        width = std::min(width, static_cast<int>(level.Width));
        height = std::min(height, static_cast<int>(level.Height));
    }
    D3DLOCKED_RECT locked = {};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) {
        return;
    }
    BYTE* base = static_cast<BYTE*>(locked.pBits);
    for (int y = 0; y < height; ++y) {
        WORD* row = reinterpret_cast<WORD*>(base + static_cast<ptrdiff_t>(y) * locked.Pitch);
        for (int x = 0; x < width; ++x) {
            const WORD green = static_cast<WORD>((row[x] & 0xF0) >> 4);
            row[x] = green != 0 ? static_cast<WORD>((green << 12) | 0x0FFF) : WORD{0};
        }
    }
    texture->UnlockRect(0);
}
