// Runs a message loop the way WinMain does, without drawing frames, for tests of the window layer.
#pragma once

#include "platform/win32/winuser.h"

// Dispatches every waiting message; returns the quit code if WM_QUIT came, else -1 once the
// queue ran dry.
inline int DispatchWaitingMessages() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            return static_cast<int>(m.wParam);
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return -1;
}
