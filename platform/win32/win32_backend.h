// Our additions to the window layer: choosing its backend and scripting key presses.
#pragma once

#include "platform/win32/win32_types.h"

#include <string>
#include <vector>

enum class WindowBackend {
    Sdl,      // real windows on the desktop (X11 or Wayland through SDL2)
    Headless, // no windows on screen; input comes from the key script
};

// Call before the first window is made. The default is Sdl.
void win32SelectBackend(WindowBackend backend);
WindowBackend win32GetBackend();

// Sdl only: true when a display can be opened (opens the video subsystem on first use).
// error receives the reason when it cannot.
bool win32DisplayAvailable(std::string* error = nullptr);

// Sdl only: whether ShowWindow shows top-level windows full screen on the desktop (the frames
// are then scaled to the desktop with their aspect kept) or as normal windows. Default: false.
void win32SetFullScreen(bool fullScreen);

// A key press of the headless backend: at `milliseconds` after the clock's value at the first
// PeekMessageA, WM_KEYDOWN and then WM_KEYUP of `key` are posted to the first top-level window.
struct ScriptedKey {
    double milliseconds;
    WPARAM key; // virtual-key code
};

// Parses "SECONDS:KEY,SECONDS:KEY,..." with SECONDS a non-negative decimal number and KEY a
// letter, a digit, Escape, Space, Return, Left, Right, Up, Down, F1 to F12 or a code such as
// 0x51. Keys are kept in time order. False, with the reason in error, on bad input.
bool win32ParseKeyScript(const char* text, std::vector<ScriptedKey>& keys, std::string& error);

// Posts a key press (down) or release of a virtual-key code to the first top-level window, as
// the headless backend's input from elsewhere: the browser page's keys.
void win32PostKey(WPARAM key, bool down);

// Installs the key script of the headless backend and the clock it runs on (timeGetTime, which
// the recorder advances per frame).
void win32SetKeyScript(std::vector<ScriptedKey> keys, DWORD (*clock)());
