// The intro's command line (our addition for Linux; without options it runs as designed:
// full screen, music, until Escape).
#pragma once

#include <string>

struct IntroOptions {
    enum class Mode { Run, Record, Timedemo };
    Mode mode = Mode::Run;
    bool windowed = false;
    std::string recordDirectory;
    double seconds = 10.0; // --record: length of the recording
    int fps = 30;          // --record, --timedemo: frames per second of the virtual clock
    long timedemoFrames = 0;
    std::string keys; // --record, --timedemo: "SECONDS:KEY,..."
    // --size: render size in pixels, 0 x 0 when not given (recording and timedemo: 640 x 480;
    // on screen: the window's or the display's size).
    int width = 0;
    int height = 0;
    enum class Codec { H264, Ffv1 };
    Codec codec = Codec::H264; // --record: the video's codec
    bool pngFrames = false;    // --record --frames png: PNG files and audio.wav, no video
};

// The largest side --size takes.
constexpr int kMaxIntroSide = 8192;

enum class ParseResult { Ok, Help, Version, Error };

// Fills options from argv; on Error, error holds a one-line reason.
ParseResult ParseIntroOptions(int argc, const char* const* argv, IntroOptions& options,
                              std::string& error);

// The text of --help.
const char* IntroUsage();

// Frames of a recording: seconds x fps, rounded, at least 1.
long RecordFrameCount(const IntroOptions& options);
