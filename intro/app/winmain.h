// The intro's entry point and window procedure.
#pragma once

#include "platform/win32/winuser.h"

// Registers the window class "orvo", creates the window, the device and the scene, shows the
// window and runs the message loop, drawing a frame whenever no message waits. Returns the
// wParam of the WM_QUIT that ends the loop: 0 after Escape or closing the window, 1 when the
// device could not be made.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// WinMain in two parts, for a host that draws one frame per call (a browser's animation frames):
// IntroStartUp does everything before the message loop; each IntroLoopUntilFrame runs the loop
// until it has drawn one frame (true) or taken WM_QUIT (false, with its wParam in *exitCode).
// WinMain is IntroStartUp and then IntroLoopUntilFrame until it returns false.
void IntroStartUp();
bool IntroLoopUntilFrame(int* exitCode);

// Escape quits; every other key goes to the scene; closing the window quits. Every message is
// then passed on to DefWindowProcA.
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
