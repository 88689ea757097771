// The scene as the intro's shell sees it: two set-up halves, the frame function and the keys.
#pragma once

#include "platform/win32/win32_types.h"

void PrepareScene();             // after the device exists, before the window is shown
void BuildScene();               // after the window is shown; takes the scene-clock origin last
void RenderFrame();              // the frame function: draws and presents one frame
void HandleSceneKey(WPARAM key); // every WM_KEYDOWN but Escape, with its virtual-key code
