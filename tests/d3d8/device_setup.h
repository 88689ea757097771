// The device the tests and benchmarks draw on: a windowed HAL device with an X8R8G8B8 back
// buffer, one back buffer and a 16-bit depth buffer, as the intro makes it.
#pragma once

#include "platform/d3d8/d3d8.h"

inline D3DPRESENT_PARAMETERS TestPresentParameters(UINT width = 640, UINT height = 480) {
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    return pp;
}

// The device, or null when it cannot be made. The caller owns the reference.
inline IDirect3DDevice8* CreateTestDevice(IDirect3D8* d3d, UINT width = 640, UINT height = 480,
                                          DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
    if (d3d == nullptr) {
        return nullptr;
    }
    D3DPRESENT_PARAMETERS pp = TestPresentParameters(width, height);
    IDirect3DDevice8* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, behaviour, &pp,
                                 &device))) {
        return nullptr;
    }
    return device;
}
