/*
 * Puts a terminal on standard input into unbuffered, unechoed mode for the life of a KeyReader and
 * turns the waiting bytes into key presses. The constructor saves the settings before changing
 * them and the destructor puts them back. Both the restore and Read depend on active_, which is
 * true only once the change was accepted; without it Read gives an empty list.
 */
#include "tools/xmplay/xmplay_keys.h"

#include <unistd.h>

KeyReader::KeyReader() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // With both at 0, read returns at once with whatever is waiting, even nothing, so a caller
        // can poll.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
}

KeyReader::~KeyReader() {
    if (active_) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
}

std::vector<KeyPress> KeyReader::Read() {
    std::vector<KeyPress> keys;
    if (!active_) {
        return keys;
    }
    char bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    // n is 0 when nothing waits and -1 on an error; either way the loop is skipped.
    for (ssize_t i = 0; i < n; ++i) {
        // Arrows come as ESC [ A..D (or ESC O A..D in application mode).
        if (bytes[i] == 0x1b && i + 2 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            const char code = bytes[i + 2];
            i += 2;
            switch (code) {
            case 'A':
                keys.push_back({Key::Up, 0});
                break;
            case 'B':
                keys.push_back({Key::Down, 0});
                break;
            case 'C':
                keys.push_back({Key::Right, 0});
                break;
            case 'D':
                keys.push_back({Key::Left, 0});
                break;
            // ESC [ 1 5 ~ arrives here with i on '1'; the loop stops on '~' and the for's own step
            // moves past it.
            default:
                // Other sequences (function keys...) end with a letter or '~': skip them.
                while (i + 1 < n && !(bytes[i] >= '@' && bytes[i] <= '~')) {
                    ++i;
                }
                break;
            }
            continue;
        }
        keys.push_back({Key::Other, bytes[i]});
    }
    return keys;
}
