// installer: the program block. Shows the skinned window until Exit is clicked.
#include "installer/Unit1.h"
#include "orvo_version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Tested before the general argument check, which would answer it with the usage text.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("installer %s\n", ORVO_VERSION);
        return 0;
    }
    // The program takes no other arguments: a request for help prints to stdout and returns 0,
    // anything else prints the same text to stderr and returns 2.
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: installer\n"
                     "Shows the vuk 25 installer window: drag it by the picture; Exit ends it.\n"
                     "\n"
                     "  --help      show this text\n"
                     "  --version   print the version\n");
        return help ? 0 : 2;
    }
    RegisterUnit1();
    try {
        Application()->Initialize();
        Application()->SetTitle("vuk 25 installer");
        Application()->CreateForm(&Form1);
        // Without a display the message loop is not entered. This exit, like the normal and the
        // exception ones, still calls FinalizeApplication.
        if (!VclWindowsAvailable()) {
            std::fprintf(stderr, "installer: no display to show the window on\n");
            FinalizeApplication();
            return 1;
        }
        Application()->Run();
    } catch (const std::exception& e) {
        Application()->ShowException(e);
        FinalizeApplication();
        return 1;
    }
    FinalizeApplication();
    return 0;
}
