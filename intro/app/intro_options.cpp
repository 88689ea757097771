#include "intro/app/intro_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseNumber(const char* text, double low, double high, double& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool ParseInteger(const char* text, long low, long high, long& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

} // namespace

const char* IntroUsage() {
    return "usage: intro [--windowed]\n"
           "       intro --record DIR [--seconds N] [--fps F] [--keys SCRIPT]\n"
           "       intro --timedemo N [--fps F] [--keys SCRIPT]\n"
           "\n"
           "Without options the intro runs full screen with music until Escape.\n"
           "  --windowed        run in a 640 x 480 window\n"
           "  --record DIR      without a window, record DIR/frame_00000.png ..., the sound as\n"
           "                    DIR/audio.wav and, when ffmpeg is installed, DIR/intro.mp4\n"
           "  --seconds N       length of the recording (default 10)\n"
           "  --fps F           frames per second of scene time: recording (default 30),\n"
           "                    timedemo (default 60)\n"
           "  --timedemo N      draw N frames without a window as fast as possible, then print\n"
           "                    the frames per second\n"
           "  --keys SCRIPT     key presses for --record and --timedemo, \"SECONDS:KEY,...\" in\n"
           "                    scene time, e.g. \"2:Q,5.5:A,20:Escape\"\n"
           "  --help            show this text\n"
           "Keys while running: Escape quits; Q debug overlay, A overview camera, E timeline log,\n"
           "Y and X move the scene clock 1 second ahead or back.\n";
}

ParseResult ParseIntroOptions(int argc, const char* const* argv, IntroOptions& options,
                              std::string& error) {
    options = IntroOptions{};
    bool haveSeconds = false;
    bool haveFps = false;
    bool haveKeys = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
            return ParseResult::Help;
        } else if (std::strcmp(arg, "--windowed") == 0) {
            options.windowed = true;
        } else if (std::strcmp(arg, "--record") == 0) {
            const char* dir = value("--record");
            if (dir == nullptr) {
                return ParseResult::Error;
            }
            if (*dir == '\0') {
                error = "--record needs a directory";
                return ParseResult::Error;
            }
            if (options.mode != IntroOptions::Mode::Run) {
                error = "--record and --timedemo exclude each other";
                return ParseResult::Error;
            }
            options.mode = IntroOptions::Mode::Record;
            options.recordDirectory = dir;
        } else if (std::strcmp(arg, "--seconds") == 0) {
            const char* text = value("--seconds");
            if (text == nullptr) {
                return ParseResult::Error;
            }
            if (!ParseNumber(text, 0.001, 24 * 3600.0, options.seconds)) {
                error = std::string("--seconds: \"") + text + "\" is not a number of seconds";
                return ParseResult::Error;
            }
            haveSeconds = true;
        } else if (std::strcmp(arg, "--fps") == 0) {
            const char* text = value("--fps");
            long fps = 0;
            if (text == nullptr) {
                return ParseResult::Error;
            }
            if (!ParseInteger(text, 1, 1000, fps)) {
                error = std::string("--fps: \"") + text + "\" is not a whole number from 1 to 1000";
                return ParseResult::Error;
            }
            options.fps = static_cast<int>(fps);
            haveFps = true;
        } else if (std::strcmp(arg, "--timedemo") == 0) {
            const char* text = value("--timedemo");
            if (text == nullptr) {
                return ParseResult::Error;
            }
            if (options.mode != IntroOptions::Mode::Run) {
                error = "--record and --timedemo exclude each other";
                return ParseResult::Error;
            }
            if (!ParseInteger(text, 1, 100000000, options.timedemoFrames)) {
                error = std::string("--timedemo: \"") + text + "\" is not a number of frames";
                return ParseResult::Error;
            }
            options.mode = IntroOptions::Mode::Timedemo;
        } else if (std::strcmp(arg, "--keys") == 0) {
            const char* text = value("--keys");
            if (text == nullptr) {
                return ParseResult::Error;
            }
            options.keys = text;
            haveKeys = true;
        } else {
            error = std::string("unknown option \"") + arg + "\"";
            return ParseResult::Error;
        }
    }
    if (haveSeconds && options.mode != IntroOptions::Mode::Record) {
        error = "--seconds needs --record";
        return ParseResult::Error;
    }
    if (haveFps && options.mode == IntroOptions::Mode::Run) {
        error = "--fps needs --record or --timedemo";
        return ParseResult::Error;
    }
    if (!haveFps && options.mode == IntroOptions::Mode::Timedemo) {
        options.fps = 60; // a timedemo measures the scene as a 60 Hz display would show it
    }
    if (haveKeys && options.mode == IntroOptions::Mode::Run) {
        error = "--keys needs --record or --timedemo";
        return ParseResult::Error;
    }
    if (options.windowed && options.mode != IntroOptions::Mode::Run) {
        error = "--windowed cannot be combined with --record or --timedemo";
        return ParseResult::Error;
    }
    if (options.mode == IntroOptions::Mode::Record && RecordFrameCount(options) > 10000000) {
        error = "the recording would be too long";
        return ParseResult::Error;
    }
    return ParseResult::Ok;
}

long RecordFrameCount(const IntroOptions& options) {
    const long frames = std::lround(options.seconds * options.fps);
    return frames < 1 ? 1 : frames;
}
