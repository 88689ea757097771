// Placeholder until the SDL2 window backend lands: frames for a window are dropped.
#include "platform/win32/win32_present.h"

void win32PresentFrame(HWND, const uint32_t*, int, int, int) {}
