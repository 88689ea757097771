/*
 * Turns the command line into an IntroOptions value, or into an error text that names the
 * offending option. One pass over the arguments checks each value by itself and notes which
 * options were given; the checks after the loop then reject combinations that do not fit the
 * chosen mode. Because those wait until the mode is known, options may come in any order. The
 * number parsers accept a text only if all of it is a number within the given range. The frame
 * count of a recording is derived from the parsed length and rate, and also serves to limit the
 * recording's size.
 */
#include "intro/app/intro_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The value is written even when the result is false, so a caller must not use it after a failure.
bool ParseNumber(const char* text, double low, double high, double& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    // The end pointer must have reached the terminator, which rejects "10s". A value outside the
    // range of double sets errno, and isfinite rejects "inf" and "nan", which strtod accepts as
    // numbers.
    return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// Works like ParseNumber, also in writing the value on failure. The base is fixed at 10, so "010"
// is ten and "0x10" fails at the x.
bool ParseInteger(const char* text, long low, long high, long& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// "WIDTHxHEIGHT" with both sides whole numbers from 1 to kMaxIntroSide.
bool ParseSize(const char* text, int& width, int& height, std::string& error) {
    const char* x = std::strchr(text, 'x');
    long w = 0, h = 0;
    // The limits here are wider than the permitted sizes, so that "0x480" gets past this test and
    // earns the more exact message below. The text is split at its first x, so in "640x480x2" the
    // second part is "480x2" and fails.
    if (x == nullptr || x == text || !ParseInteger(std::string(text, x).c_str(), 0, 1L << 30, w) ||
        !ParseInteger(x + 1, 0, 1L << 30, h)) {
        error = std::string("--size: \"") + text + "\" is not WIDTHxHEIGHT, e.g. 1440x1080";
        return false;
    }
    if (w < 1 || h < 1) {
        error = std::string("--size: ") + text + " has no pixels";
        return false;
    }
    if (w > kMaxIntroSide || h > kMaxIntroSide) {
        error = std::string("--size: ") + text + " is larger than " +
                std::to_string(kMaxIntroSide) + "x" + std::to_string(kMaxIntroSide);
        return false;
    }
    // The caller's width and height are written only after both sides have passed every check.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

} // namespace

// Returns a string literal, which the caller must not free. The defaults in the text are written
// by hand and must be kept in step with the parser, such as the 60 frames per second of a
// timedemo.
const char* IntroUsage() {
    return "usage: intro [--windowed] [--size WxH]\n"
           "       intro --record DIR [--size WxH] [--seconds N] [--fps F] [--codec C]\n"
           "                          [--frames png] [--keys SCRIPT]\n"
           "       intro --timedemo N [--size WxH] [--fps F] [--keys SCRIPT]\n"
           "\n"
           "Without options the intro runs full screen with music until Escape, drawn at the\n"
           "display's resolution in the largest 4:3 area (black bars beside it).\n"
           "  --windowed        run in a 640 x 480 window; resized, it draws at its new size\n"
           "  --size WxH        draw at W x H pixels (up to 8192x8192); the scene keeps its 4:3\n"
           "                    shape, other shapes get black bars (default: the window's or\n"
           "                    the display's size; 640x480 for --record and --timedemo)\n"
           "  --record DIR      without a window, record the intro with its sound into one\n"
           "                    video, DIR/intro.mp4 (H.264 and AAC; ffv1: DIR/intro.mkv),\n"
           "                    encoded by ffmpeg while it is drawn; without ffmpeg, PNG\n"
           "                    frames and audio.wav as with --frames png\n"
           "  --codec C         h264 (default: yuv420p, high quality, quick to encode, for\n"
           "                    sharing) or ffv1 (lossless, with FLAC sound, for archives)\n"
           "  --frames png      record DIR/frame_00000.png ... and DIR/audio.wav instead\n"
           "  --seconds N       length of the recording (default 10)\n"
           "  --fps F           frames per second of scene time: recording (default 30),\n"
           "                    timedemo (default 60)\n"
           "  --timedemo N      draw N frames without a window as fast as possible, then print\n"
           "                    the frames per second\n"
           "  --keys SCRIPT     key presses for --record and --timedemo, \"SECONDS:KEY,...\" in\n"
           "                    scene time, e.g. \"2:Q,5.5:A,20:Escape\"\n"
           "  --help            show this text\n"
           "  --version         print the version\n"
           "Keys while running: Escape quits; Q debug overlay, A overview camera, E timeline log,\n"
           "Y and X move the scene clock 1 second ahead or back.\n";
}

// The first error, help or version option ends the parse, so "--help --bogus" yields Help but
// "--bogus --help" an error. After any result but Ok, the options may be only partly filled in.
ParseResult ParseIntroOptions(int argc, const char* const* argv, IntroOptions& options,
                              std::string& error) {
    options = IntroOptions{};
    // These flags tell an option that was given from one left at its default, which the stored
    // values alone cannot show.
    bool haveSeconds = false;
    bool haveFps = false;
    bool haveKeys = false;
    bool haveVideoOption = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Takes the next argument as the option's value and moves the loop index past it. The word
        // is taken as it stands, even if it begins with dashes. On a null return the error text is
        // already set.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            return ParseResult::Help;
        } else if (std::strcmp(arg, "--version") == 0) {
            return ParseResult::Version;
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
            // The mode leaves Run only through --record or --timedemo, so this also refuses a
            // second --record.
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
            // The range is one millisecond to one day, 86400 seconds.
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
            // The mode is changed only after the frame count has been accepted.
            if (!ParseInteger(text, 1, 100000000, options.timedemoFrames)) {
                error = std::string("--timedemo: \"") + text + "\" is not a number of frames";
                return ParseResult::Error;
            }
            options.mode = IntroOptions::Mode::Timedemo;
        } else if (std::strcmp(arg, "--size") == 0) {
            const char* text = value("--size");
            // Either call has set the error text when it fails, so none is added here.
            if (text == nullptr || !ParseSize(text, options.width, options.height, error)) {
                return ParseResult::Error;
            }
        } else if (std::strcmp(arg, "--codec") == 0) {
            const char* text = value("--codec");
            if (text == nullptr) {
                return ParseResult::Error;
            }
            if (std::strcmp(text, "h264") == 0) {
                options.codec = IntroOptions::Codec::H264;
            } else if (std::strcmp(text, "ffv1") == 0) {
                options.codec = IntroOptions::Codec::Ffv1;
            } else {
                error = std::string("--codec: unknown codec \"") + text + "\" (h264 or ffv1)";
                return ParseResult::Error;
            }
            haveVideoOption = true;
        } else if (std::strcmp(arg, "--frames") == 0) {
            const char* text = value("--frames");
            if (text == nullptr) {
                return ParseResult::Error;
            }
            if (std::strcmp(text, "png") != 0) {
                error = std::string("--frames: \"") + text + "\" is not png";
                return ParseResult::Error;
            }
            // Shares its flag with --codec, since both are valid only for a recording. Giving both
            // together is accepted.
            options.pngFrames = true;
            haveVideoOption = true;
        } else if (std::strcmp(arg, "--keys") == 0) {
            const char* text = value("--keys");
            if (text == nullptr) {
                return ParseResult::Error;
            }
            // The script is kept as text, and its form is not checked at this point.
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
    // A rate given by the user wins over this default. With 60, "--timedemo 600" covers 10 seconds
    // of scene time; with "--fps 30" it covers 20.
    if (!haveFps && options.mode == IntroOptions::Mode::Timedemo) {
        options.fps = 60; // a timedemo measures the scene as a 60 Hz display would show it
    }
    if (haveVideoOption && options.mode != IntroOptions::Mode::Record) {
        error = "--codec and --frames need --record";
        return ParseResult::Error;
    }
    if (haveKeys && options.mode == IntroOptions::Mode::Run) {
        error = "--keys needs --record or --timedemo";
        return ParseResult::Error;
    }
    if (options.windowed && options.mode != IntroOptions::Mode::Run) {
        error = "--windowed cannot be combined with --record or --timedemo";
        return ParseResult::Error;
    }
    // The length and the rate can each be in range and still give too many frames: a day at 1000
    // frames per second is 86,400,000 and is refused, while a day at 100 is 8,640,000 and passes.
    if (options.mode == IntroOptions::Mode::Record && RecordFrameCount(options) > 10000000) {
        error = "the recording would be too long";
        return ParseResult::Error;
    }
    return ParseResult::Ok;
}

long RecordFrameCount(const IntroOptions& options) {
    // Rounds to the nearest whole frame, halves upwards: 2.5 seconds at 25 frames per second is
    // 62.5 and becomes 63. The shortest length, 0.001 seconds at 30, rounds to 0 and is raised to
    // 1, so a recording always has a frame.
    const long frames = std::lround(options.seconds * options.fps);
    return frames < 1 ? 1 : frames;
}
