// Frames on screen: each window streams its frames into one SDL texture that the renderer
// scales to the window (full screen: the desktop) with the frame's aspect kept.
#include "platform/win32/win32_present.h"
#include "platform/win32/win32_window_internal.h"

#include <cstdio>

#if WIN32_WITH_SDL
namespace {

bool PrepareRenderer(HWND window, int width, int height) {
    if (window->renderer == nullptr && !win32CreateRenderer(window)) {
        return false;
    }
    if (window->texture == nullptr || window->textureWidth != width ||
        window->textureHeight != height) {
        if (window->texture != nullptr) {
            SDL_DestroyTexture(window->texture);
        }
        window->texture = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_RGB888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height);
        if (window->texture == nullptr) {
            return false;
        }
        window->textureWidth = width;
        window->textureHeight = height;
        SDL_RenderSetLogicalSize(window->renderer, width, height);
    }
    return true;
}

} // namespace

bool win32CreateRenderer(HWND window) {
    if (window->renderer != nullptr) {
        return true;
    }
    // Linear scaling for full screen; a window of the frame's size shows it pixel for pixel.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    window->renderer = SDL_CreateRenderer(window->sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    if (window->renderer == nullptr) {
        window->renderer = SDL_CreateRenderer(window->sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    if (window->renderer == nullptr) {
        std::fprintf(stderr, "win32PresentFrame: %s\n", SDL_GetError());
        return false;
    }
    // Black until the first frame.
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    SDL_RenderPresent(window->renderer);
    return true;
}

void win32PresentFrame(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes) {
    if (!win32IsLiveWindow(window) || window->sdlWindow == nullptr || pixels == nullptr ||
        width < 1 || height < 1 || pitchBytes < width * 4) {
        return;
    }
    if (!PrepareRenderer(window, width, height)) {
        return;
    }
    SDL_UpdateTexture(window->texture, nullptr, pixels, pitchBytes);
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    SDL_RenderCopy(window->renderer, window->texture, nullptr, nullptr);
    SDL_RenderPresent(window->renderer);
}

bool win32WindowPixelSize(HWND window, int& width, int& height) {
    if (!win32IsLiveWindow(window) || window->sdlWindow == nullptr) {
        return false;
    }
    int w = 0, h = 0;
    if (window->renderer == nullptr || SDL_GetRendererOutputSize(window->renderer, &w, &h) != 0) {
        SDL_GetWindowSizeInPixels(window->sdlWindow, &w, &h);
    }
    if (w < 1 || h < 1) {
        return false;
    }
    width = w;
    height = h;
    return true;
}
#else
// The browser build's windows are headless: the page shows the frames (see web/intro).
void win32PresentFrame(HWND, const uint32_t*, int, int, int) {}

bool win32WindowPixelSize(HWND, int&, int&) {
    return false;
}
#endif
