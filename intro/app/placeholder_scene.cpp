// A stand-in scene until the real one is linked: clears the frame and draws text with both
// fonts, the keys pressed going to the message list.
#include "intro/app/orvo_device.h"
#include "intro/effects/texture_font.h"
#include "intro/scene/scene.h"
#include "platform/winmm/mmsystem.h"

#include <cstdio>

namespace {
// Shows test text, a running time and the keys pressed. PrepareScene needs the finished device and
// has to run before the first RenderFrame, which uses textFont unchecked. HandleSceneKey draws
// nothing itself: it adds to the device wrapper's message list, which the next RenderFrame shows.
CTextureFont* textFont = nullptr;
DWORD startTime = 0;
} // namespace

void PrepareScene() {
    textFont = new CTextureFont("Arial", 20, TEXTFONT_BOLD);
    textFont->CreateAtlas(orvoDevice.device);
    textFont->CreateDrawObjects();
}

void BuildScene() {
    // Time counts from here, so making the font in PrepareScene is not part of it.
    startTime = timeGetTime();
}

void RenderFrame() {
    IDirect3DDevice8* device = orvoDevice.device;
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms, shown as "0.03 s".
    const float seconds = static_cast<float>(timeGetTime() - startTime) / 1000.0f;
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    textFont->DrawViewportText(-0.8f, 1.3f, 0.9f, 0.08f, 0.08f, 0xffffffff, "orvo intro engine",
                               TEXTFONT_FILTERED);
    textFont->DrawViewportText(-0.8f, 1.5f, 0.9f, 0.05f, 0.05f, 0xffffc040,
                               "The quick brown fox\njumps over the lazy dog", TEXTFONT_FILTERED);
    char line[64];
    std::snprintf(line, sizeof line, "%.2f s", static_cast<double>(seconds));
    if (orvoDevice.font != nullptr) {
        orvoDevice.font->DrawPixelText(2.0f, 2.0f, 0xffffffff, line, 0);
        orvoDevice.font->DrawPixelText(2.0f, 16.0f, 0xffaaaaaa,
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz "
                                       "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                                       0);
    }
    orvoDevice.DrawMessageLines();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

void HandleSceneKey(WPARAM key) {
    char line[64];
    // The A key, code 0x41, gives "key 0x41".
    std::snprintf(line, sizeof line, "key 0x%02X", static_cast<unsigned>(key));
    orvoDevice.AddMessageLine(line);
}
