// Key names: SDL keys to virtual-key codes, and the headless backend's key script.
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_window_internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#if WIN32_WITH_SDL
// Turns an SDL key code into the matching virtual-key code by range arithmetic where both sides
// are contiguous, then by table. SDL's letter codes are the lower-case characters while virtual
// keys use the upper-case ones, so SDLK_q becomes 'Q' (0x51). A key with no counterpart here gives
// 0, which callers must treat as no key.
WPARAM win32VirtualKeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<WPARAM>('0' + (key - SDLK_0));
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
    }
    switch (key) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_PAUSE:
        return VK_PAUSE;
    // Left and right modifiers collapse into the one generic code, so the side is lost.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    default:
        return 0;
    }
}
#endif

namespace {

struct NamedKey {
    const char* name;
    WPARAM key;
};

// Spellings are lower case, but ParseKeyName compares them without regard to case; several keys
// have two names.
constexpr NamedKey kNamedKeys[] = {
    {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE}, {"space", VK_SPACE},    {"return", VK_RETURN},
    {"enter", VK_RETURN},  {"left", VK_LEFT},  {"right", VK_RIGHT},    {"up", VK_UP},
    {"down", VK_DOWN},     {"tab", VK_TAB},    {"backspace", VK_BACK},
};

// Tries the forms in turn: one letter or digit, a table name, F1 to F12, then a hex code. On
// false, key is left as it was.
bool ParseKeyName(const std::string& name, WPARAM& key) {
    // The casts to unsigned char matter: the character functions are undefined for negative
    // values, which plain char can hold. A lone "f" is taken here as the letter F, before the
    // function-key test.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        key = static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (strcasecmp(name.c_str(), named.name) == 0) {
            key = named.key;
            return true;
        }
    }
    // At most two digits may follow the F, so atoi cannot overflow. "F12" gives VK_F1 + 11; "F13"
    // matches the form but is refused by the range check.
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        name.size() <= 3) {
        const int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 12) {
            key = VK_F1 + static_cast<WPARAM>(n - 1);
            return true;
        }
        return false;
    }
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(name.c_str() + 2, &end, 16);
        // The whole rest of the name must be hex digits that strtoul consumed, and the value must
        // lie in 1 to 0xFE: "0x51" gives 0x51, while "0x" fails the length test and "0xFF" the
        // range.
        if (errno == 0 && *end == '\0' && value >= 1 && value <= 0xFE) {
            key = static_cast<WPARAM>(value);
            return true;
        }
    }
    return false;
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

// Splits the text at commas and each entry at its first colon, trimming blanks around all parts.
// For example, "1.5:q, 0.5:Left" yields Left at 500 ms, then Q at 1500 ms. An empty script
// succeeds with no keys. On failure, keys may still hold the entries read before the bad one.
bool win32ParseKeyScript(const char* text, std::vector<ScriptedKey>& keys, std::string& error) {
    keys.clear();
    if (text == nullptr) {
        error = "no key script";
        return false;
    }
    const std::string script = text;
    size_t start = 0;
    while (start <= script.size()) {
        size_t end = script.find(',', start);
        if (end == std::string::npos) {
            end = script.size();
        }
        const std::string item = Trim(script.substr(start, end - start));
        // Moved on before any check; after the last entry this is size + 1, which ends the loop.
        start = end + 1;
        if (item.empty()) {
            // Nothing after the last comma is accepted, so "1:a," is valid, but a gap in the
            // middle as in "1:a,,2:b" is an error.
            if (end == script.size()) {
                break;
            }
            error = "empty entry in the key script";
            return false;
        }
        const size_t colon = item.find(':');
        if (colon == std::string::npos) {
            error = "\"" + item + "\" is not SECONDS:KEY";
            return false;
        }
        const std::string seconds = Trim(item.substr(0, colon));
        const std::string name = Trim(item.substr(colon + 1));
        char* numberEnd = nullptr;
        errno = 0;
        const double value = std::strtod(seconds.c_str(), &numberEnd);
        // strtod also accepts "inf" and "nan", and nan would pass both comparisons, hence the
        // isfinite test. The upper bound is ten million seconds.
        if (seconds.empty() || errno != 0 || *numberEnd != '\0' || !std::isfinite(value) ||
            value < 0 || value > 1e7) {
            error = "\"" + seconds + "\" is not a time in seconds";
            return false;
        }
        WPARAM key = 0;
        if (!ParseKeyName(name, key)) {
            error = "\"" + name + "\" is not a key name";
            return false;
        }
        keys.push_back({value * 1000.0, key});
    }
    // The stable sort keeps entries with equal times in the order they were written: "1:a,1:b"
    // presses A first.
    std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        return a.milliseconds < b.milliseconds;
    });
    return true;
}
