// The intro's entry point and window procedure.
#pragma once

#include "platform/win32/winuser.h"

// Registers the window class "orvo", creates the window, the device and the scene, shows the
// window and runs the message loop, drawing a frame whenever no message waits. Returns the
// wParam of the WM_QUIT that ends the loop: 0 after Escape or closing the window, 1 when the
// device could not be made.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// Escape quits; every other key goes to the scene; closing the window quits. Every message is
// then passed on to DefWindowProcA.
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
