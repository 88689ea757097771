// xmplay's keyboard: single keys from a terminal on standard input, without echo, arrows decoded.
#pragma once

#include <termios.h>

#include <vector>

enum class Key { Left, Right, Up, Down, Other };

struct KeyPress {
    Key key = Key::Other;
    char ch = 0; // the character, for Key::Other
};

// Puts a terminal on standard input into single-key mode for as long as it lives; does nothing
// when standard input is not a terminal.
class KeyReader {
public:
    KeyReader();
    ~KeyReader();
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // The keys pressed since the last call, without waiting.
    std::vector<KeyPress> Read();

private:
    termios saved_{};
    bool active_ = false;
};
