// Starting SDL's video subsystem on a real display, shared by the window layer and the
// installer's forms.
#pragma once

#include <string>

// The reason win32StartSdlVideo gives when SDL found no display server.
inline constexpr const char* kWin32NoDisplay = "no display";

// Starts SDL's video subsystem. Without a display server SDL quietly falls back to its
// off-screen or dummy driver, where windows exist but nobody can see them and the program
// would run unseen until killed. Unless the user chose a driver by name (SDL_VIDEODRIVER), no
// DISPLAY or WAYLAND_DISPLAY, or a start on such a driver, counts as no display. False, with
// the reason in error, when there is no usable display.
bool win32StartSdlVideo(std::string* error);
