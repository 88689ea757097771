// How a finished frame reaches a window: the render device calls this from Present when no
// other presentation target (recorder, none) is installed.
#pragma once

#include "platform/win32/win32_types.h"

// Shows width x height pixels (X8R8G8B8, pitch in bytes) in the window's client area, scaled
// to fit with the aspect kept (full screen: the whole desktop). Does nothing for a window that
// has no on-screen backend (headless).
void win32PresentFrame(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes);

// The size in pixels at which the window shows frames (full screen: the display's), or false
// for a window that has no on-screen backend.
bool win32WindowPixelSize(HWND window, int& width, int& height);
