// Recording frames straight into a video file: the frames go to an ffmpeg process through a
// pipe as raw pixels while the program draws the next ones, and the sound is muxed in when the
// recording ends.
//
//     D3D8VideoSettings video{"out/intro.mp4", 1440, 1080, 60, D3D8VideoCodec::H264};
//     std::string error;
//     auto recorder = d3d8CreateVideoRecorder(video, &error);  // null: error says why
//     d3d8SetPresentTarget(recorder.get());
//     ... run the frames ...
//     d3d8SetPresentTarget(nullptr);
//     recorder->Finish("out/audio.wav", &error);               // false: no file was left
//
// Until Finish succeeds the video lies under a name ending in ".part"; a recording that fails
// or is dropped leaves nothing behind that looks finished.
#pragma once

#include "platform/d3d8/d3d8_present.h"

#include <memory>
#include <string>

enum class D3D8VideoCodec {
    H264, // H.264, yuv420p (BT.709), with AAC sound, in MP4
    Ffv1, // lossless FFV1 (RGB) with FLAC sound, in Matroska
};

struct D3D8VideoSettings {
    std::string path; // the finished file
    int width = 0;
    int height = 0;
    int fps = 30;
    D3D8VideoCodec codec = D3D8VideoCodec::H264;
};

// The file name extension that suits the codec's container: ".mp4" or ".mkv".
const char* d3d8VideoExtension(D3D8VideoCodec codec);
// True when an ffmpeg program is on the PATH.
bool d3d8FfmpegAvailable();

class D3D8VideoRecorder : public D3D8PresentTarget {
public:
    // Ends the encoding, muxes in the WAV file (none when wavPath is empty) trimmed or padded
    // with silence to exactly the length of the video, and gives the file its name. False,
    // with the reason in *error and no file left, when any step fails.
    virtual bool Finish(const std::string& wavPath, std::string* error) = 0;
    // Frames handed over so far.
    virtual long Frames() const = 0;
};

// Starts ffmpeg for frames of the settings' size (other sizes are refused at Present). Null,
// with the reason in *error, when ffmpeg cannot be started or the file's folder is not
// writable. Dropping a recorder that did not finish stops ffmpeg and removes its files.
std::unique_ptr<D3D8VideoRecorder> d3d8CreateVideoRecorder(const D3D8VideoSettings& settings,
                                                           std::string* error);
