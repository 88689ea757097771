/*
 * Brings up SDL video only if its windows would be visible, judging first by the environment and
 * then by the driver SDL actually picked. Each failure returns with the subsystem not left started
 * by this call, and fills in the reason if the caller passed a string.
 */
#include "platform/win32/win32_sdl_video.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsInvisibleDriver(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// A variable set to the empty string counts as not set.
bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool win32StartSdlVideo(std::string* error) {
    const bool driverChosen = EnvironmentSet("SDL_VIDEODRIVER");
    // With no display server named, SDL's probes could only fail (and the Wayland one says so
    // on stderr): skip them.
    if (!driverChosen && !EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY")) {
        if (error != nullptr)
            *error = kWin32NoDisplay;
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error != nullptr)
            *error = SDL_GetError();
        return false;
    }
    if (IsInvisibleDriver(SDL_GetCurrentVideoDriver()) && !driverChosen) {
        // Undoes the successful start above, so that a false result leaves no start to balance.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (error != nullptr)
            *error = kWin32NoDisplay;
        return false;
    }
    return true;
}
