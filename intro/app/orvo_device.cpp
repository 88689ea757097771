// The render device wrapper: Init and the message list.
#include "intro/app/orvo_device.h"

#include "platform/win32/winuser.h"

#include <cstdio>
#include <cstring>
#include <new>

// Creates the Direct3D 8 device that the drawing goes through and keeps a short list of debug text
// lines. Init has to run first: it gathers the display modes of the requested size, tries them
// until one gives a device, sets the first render states and then builds the font, which needs
// that device. AddMessageLine only stores text, so it works without a device; DrawMessageLines
// draws nothing while the font is null.
COrvoDirect3dDevice orvoDevice;

HRESULT COrvoDirect3dDevice::Init(HWND window, int width, int height, BOOL windowed) {
    direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (direct3d == nullptr) {
        MessageBoxA(window, "COrvoDirect3dDevice::Init failed (Direct3DCreate8)", "orvo error",
                    MB_OK);
        return E_FAIL;
    }
    if (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &displayMode))) {
        return E_FAIL;
    }

    // Modes of the requested size, from the last enumerated down: at most 30, any format and
    // refresh rate.
    D3DDISPLAYMODE candidates[kMaxCandidateModes];
    int candidateCount = 0;
    const UINT modeCount = direct3d->GetAdapterModeCount(D3DADAPTER_DEFAULT);
    // The test comes before the decrement, so the unsigned index never wraps inside the body: 3
    // modes give 2, 1, 0, and 0 modes skip the loop.
    for (UINT i = modeCount; i-- > 0;) {
        D3DDISPLAYMODE mode{};
        if (FAILED(direct3d->EnumAdapterModes(D3DADAPTER_DEFAULT, i, &mode))) {
            continue;
        }
        if (static_cast<int>(mode.Width) == width && static_cast<int>(mode.Height) == height &&
            candidateCount < kMaxCandidateModes) {
            candidates[candidateCount++] = mode;
        }
    }

    std::memset(&presentParameters, 0, sizeof presentParameters);
    presentParameters.Windowed = windowed;
    presentParameters.BackBufferCount = 1;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.EnableAutoDepthStencil = TRUE;
    presentParameters.AutoDepthStencilFormat = D3DFMT_D16;

    direct3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &adapterIdentifier);

    // Hardware vertex processing is tried first, then software with the same mode, before the next
    // candidate gets its turn. A failed call puts device back to null because the loop condition
    // reads it. On success displayMode stays at the mode that worked.
    for (int i = 0; i < candidateCount && device == nullptr; ++i) {
        displayMode = candidates[i];
        presentParameters.BackBufferWidth = displayMode.Width;
        presentParameters.BackBufferHeight = displayMode.Height;
        presentParameters.BackBufferFormat = displayMode.Format;
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentParameters,
                                          &device))) {
            device = nullptr;
            if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                              D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                              &presentParameters, &device))) {
                device = nullptr;
            }
        }
    }
    // The text shows the last mode tried, or the desktop mode when no candidate had the requested
    // size. The code below uses device unchecked, so it relies on FatalError not returning.
    if (device == nullptr) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "COrvoDirect3dDevice::Init failed (CreateDevice)\nFormat: %i\nHeight: "
                      "%i\nWidth: %i",
                      static_cast<int>(displayMode.Format), static_cast<int>(displayMode.Height),
                      static_cast<int>(displayMode.Width));
        FatalError(text);
    }

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);

    // A failed allocation leaves font null and Init still succeeds; whoever draws with this font
    // has to check it first.
    font = new (std::nothrow) CTextureFont("Arial", 8, 0);
    if (font != nullptr) {
        font->CreateAtlas(device);
        font->CreateDrawObjects();
    }
    return S_OK;
}

void COrvoDirect3dDevice::AddMessageLine(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    if (messageCount < kMaxMessageLines) {
        std::snprintf(messageLines[messageCount], kMessageLineSize, "%s", text);
        ++messageCount;
        return;
    }
    // The list is full: each line moves down one slot over the oldest, and the new one goes into
    // slot 10. messageCount stays 11.
    for (int i = 1; i < kMaxMessageLines; ++i) {
        std::memcpy(messageLines[i - 1], messageLines[i], kMessageLineSize);
    }
    std::snprintf(messageLines[kMaxMessageLines - 1], kMessageLineSize, "%s", text);
}

void COrvoDirect3dDevice::DrawMessageLines() {
    if (font == nullptr) {
        return;
    }
    for (int i = 0; i < messageCount; ++i) {
        font->DrawPixelText(2.0f, static_cast<float>(363 + 10 * i), 0xFFAAAAAA, messageLines[i], 0);
    }
}
