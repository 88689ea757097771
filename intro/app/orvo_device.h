// COrvoDirect3dDevice: the intro's render device wrapper. It picks a full-screen display mode,
// creates the device, sets the first render states and makes its own 8-point font, which draws
// the message list of the debug overlay. One instance exists: orvoDevice.
#pragma once

#include "intro/app/fatal_error.h"
#include "intro/effects/texture_font.h"
#include "platform/d3d8/d3d8.h"

class COrvoDirect3dDevice {
public:
    // S_OK when the device exists, E_FAIL otherwise; does not return (FatalError) when no
    // display mode of the requested size gives a device.
    HRESULT Init(HWND window, int width, int height, BOOL windowed);

    // The message list: up to 11 lines, oldest first; a twelfth line drops the oldest.
    // A line longer than 1023 bytes is cut.
    void AddMessageLine(const char* text);
    // Draws the list with the wrapper's font at the lower left, lines 10 pixels apart.
    void DrawMessageLines();

    // Level 0 of an A4R4G4B4 texture becomes a white sprite whose alpha is the green level
    // (defined with the particle system's code).
    void ConvertToAlphaMask(int width, int height, IDirect3DTexture8* texture);

    static constexpr int kMaxMessageLines = 11;
    static constexpr int kMessageLineSize = 1024;
    static constexpr int kMaxCandidateModes = 30;

    int messageCount = 0;
    char messageLines[kMaxMessageLines][kMessageLineSize] = {};
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr; // every other part of the intro draws through this
    D3DADAPTER_IDENTIFIER8 adapterIdentifier = {};
    D3DPRESENT_PARAMETERS presentParameters = {};
    D3DDISPLAYMODE displayMode = {}; // the desktop mode, then the mode of the device
    CTextureFont* font = nullptr;    // "Arial", 8 points
};

extern COrvoDirect3dDevice orvoDevice;
