// What the window layer's files share: the window object and the SDL side of a window.
#pragma once

#include "platform/win32/winuser.h"

// The desktop build shows windows through SDL2. The browser build has no SDL: its windows are
// headless, the page shows the frames and posts the keys (win32PostKey).
#if defined(__EMSCRIPTEN__)
#define WIN32_WITH_SDL 0
#else
#define WIN32_WITH_SDL 1
#include <SDL.h>
#endif

#include <string>

struct HWND__ {
    std::string className;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0;
    int width = 640, height = 480; // client area
    bool visible = false;
    bool isDesktop = false;
    HWND parent = nullptr;

#if WIN32_WITH_SDL
    // Sdl backend only
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* renderer = nullptr; // made at the first presented frame
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
#endif

    bool IsTopLevel() const { return (style & WS_CHILD) == 0; }
};

// True if the window is live (made by CreateWindowExA and not destroyed).
bool win32IsLiveWindow(HWND window);

#if WIN32_WITH_SDL
// Makes the window's renderer (once). Done when the window is made: a renderer may have to
// recreate the window on the display, which must happen before the window is shown.
bool win32CreateRenderer(HWND window);

// The virtual-key code of an SDL key, 0 when it has none.
WPARAM win32VirtualKeyFromSdl(SDL_Keycode key);
#endif
