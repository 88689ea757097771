// Textures from JPEG images in memory (decoder to come).
#include "platform/d3dx8/d3dx8.h"

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8*, const void*, UINT,
                                          IDirect3DTexture8**) {
    return E_NOTIMPL;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8*, const void*, UINT, UINT, UINT, UINT,
                                            DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                            D3DXIMAGE_INFO*, D3DXPALETTEENTRY*,
                                            IDirect3DTexture8**) {
    return E_NOTIMPL;
}
