// The intro's Linux entry point: reads our command line, chooses the window, sound and
// presentation backends and the clock, runs WinMain, and finishes a recording or timedemo.
#include "intro/app/intro_options.h"
#include "orvo_version.h"
#include "intro/app/winmain.h"
#include "platform/d3d8/d3d8_present.h"
#include "platform/d3d8/d3d8_video.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_sdl_video.h"
#include "platform/winmm/mmsystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passes each frame on to the recorder (or to nothing), moves the virtual clock on by one frame
// and ends the run after the last frame.
class FrameStepper : public D3D8PresentTarget {
public:
    // inner: where the frames go (kept by the caller). progress: a line on stderr that shows
    // how far the run is, rewritten in place.
    FrameStepper(D3D8PresentTarget* inner, double frameMilliseconds, long frameLimit, bool progress)
        : inner_(inner), frameMilliseconds_(frameMilliseconds), frameLimit_(frameLimit),
          progress_(progress) {}

    ~FrameStepper() override {
        if (shownProgress_) {
            std::fputc('\n', stderr);
        }
    }

    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        const bool stored = inner_->Present(pixels, width, height, pitchBytes);
        const Clock::time_point now = Clock::now();
        if (frames_ == 0) {
            first_ = now;
        }
        last_ = now;
        ++frames_;
        if (progress_ &&
            (now - shown_ >= std::chrono::milliseconds(250) || frames_ == frameLimit_)) {
            ShowProgress(now);
        }
        if (!stored && !failed_) {
            failed_ = true;
            std::fprintf(stderr, "intro: frame %ld could not be written\n", frames_ - 1);
            PostQuitMessage(1);
        }
        winmmAdvanceVirtualClock(frameMilliseconds_);
        if (frames_ == frameLimit_) {
            PostQuitMessage(0);
        }
        return stored;
    }

    long Frames() const { return frames_; }
    // Real time from the first frame to the last.
    double Seconds() const { return std::chrono::duration<double>(last_ - first_).count(); }

private:
    void ShowProgress(Clock::time_point now) {
        shown_ = now;
        shownProgress_ = true;
        const double seconds = std::chrono::duration<double>(now - first_).count();
        const double rate = seconds > 0 ? (frames_ - 1) / seconds : 0.0;
        const long left = frameLimit_ - frames_;
        char eta[32] = "?";
        if (rate > 0) {
            const long s = std::lround(left / rate);
            std::snprintf(eta, sizeof eta, "%ld:%02ld", s / 60, s % 60);
        }
        std::fprintf(stderr, "\rintro: frame %ld of %ld, %.1f fps, %s left   ", frames_,
                     frameLimit_, rate, eta);
        std::fflush(stderr);
    }

    D3D8PresentTarget* inner_;
    double frameMilliseconds_;
    long frameLimit_;
    bool progress_;
    long frames_ = 0;
    bool failed_ = false;
    bool shownProgress_ = false;
    Clock::time_point first_{};
    Clock::time_point last_{};
    Clock::time_point shown_{};
};

bool InstallKeyScript(const IntroOptions& options) {
    if (options.keys.empty()) {
        return true;
    }
    std::vector<ScriptedKey> keys;
    std::string error;
    if (!win32ParseKeyScript(options.keys.c_str(), keys, error)) {
        std::fprintf(stderr, "intro: --keys: %s\n", error.c_str());
        return false;
    }
    win32SetKeyScript(std::move(keys), timeGetTime);
    return true;
}

// Frames of an earlier recording in the folder would run on after the new ones in the video.
bool PrepareRecordDirectory(const fs::path& directory) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (!fs::is_directory(directory, ec)) {
        std::fprintf(stderr, "intro: cannot make the folder %s\n", directory.c_str());
        return false;
    }
    // A file is made and removed: permissions alone do not tell (a read-only file system).
    const fs::path probe = directory / ".intro-write-test";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        std::fprintf(stderr, "intro: cannot write into the folder %s: %s\n", directory.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
    }
    // Also what an earlier recording left, finished or not.
    static const std::regex oldPattern(
        "frame_[0-9]{5}\\.png|intro\\.(mp4|mkv)(\\.part|\\.video\\.part)?|audio\\.wav");
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, oldPattern)) {
            fs::remove(entry.path(), ec);
        }
    }
    return true;
}

// Sets the render size of a recording or timedemo; the intro's own 640 x 480 without --size.
void UseRenderSize(const IntroOptions& options, int& width, int& height) {
    width = options.width > 0 ? options.width : 640;
    height = options.height > 0 ? options.height : 480;
    d3d8SetRenderSize(width, height);
}

int Record(const IntroOptions& options) {
    const bool ffmpeg = d3d8FfmpegAvailable();
    bool video = !options.pngFrames && ffmpeg;
    // Only the H.264 encoder needs even sides; PNG frames (also in place of a video when ffmpeg
    // is missing) take any size.
    if (video && options.codec == IntroOptions::Codec::H264 &&
        (options.width % 2 || options.height % 2)) {
        std::fprintf(stderr,
                     "intro: --size: H.264 needs an even width and height (or use "
                     "--codec ffv1)\n%s",
                     IntroUsage());
        return 2;
    }
    const fs::path directory = options.recordDirectory;
    if (!PrepareRecordDirectory(directory)) {
        return 1;
    }
    int width = 0, height = 0;
    UseRenderSize(options, width, height);
    const long frames = RecordFrameCount(options);
    const fs::path audio = directory / "audio.wav";

    winmmUseVirtualClock(true, 0);
    winmmSelectWaveOut(WaveOutBackend::Capture, audio.c_str());
    win32SelectBackend(WindowBackend::Headless);
    if (!InstallKeyScript(options)) {
        return 2;
    }

    if (!options.pngFrames && !ffmpeg) {
        std::printf("intro: ffmpeg is not installed, so PNG frames and audio.wav are recorded "
                    "instead of a video\n");
    }
    std::unique_ptr<D3D8VideoRecorder> videoRecorder;
    std::unique_ptr<D3D8PresentTarget> pngRecorder;
    D3D8PresentTarget* target = nullptr;
    fs::path videoPath;
    if (video) {
        D3D8VideoSettings settings;
        settings.codec = options.codec == IntroOptions::Codec::Ffv1 ? D3D8VideoCodec::Ffv1
                                                                    : D3D8VideoCodec::H264;
        videoPath = directory / (std::string("intro") + d3d8VideoExtension(settings.codec));
        settings.path = videoPath.string();
        settings.width = width;
        settings.height = height;
        settings.fps = options.fps;
        std::string error;
        videoRecorder = d3d8CreateVideoRecorder(settings, &error);
        if (!videoRecorder) {
            std::fprintf(stderr, "intro: %s\n", error.c_str());
            return 1;
        }
        target = videoRecorder.get();
    } else {
        pngRecorder = d3d8CreatePngRecorder(directory.string());
        if (!pngRecorder) {
            std::fprintf(stderr, "intro: cannot record into %s\n", directory.c_str());
            return 1;
        }
        target = pngRecorder.get();
    }

    long recorded = 0;
    int result = 0;
    {
        FrameStepper stepper(target, 1000.0 / options.fps, frames, isatty(STDERR_FILENO) != 0);
        d3d8SetPresentTarget(&stepper);
        result = WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
        d3d8SetPresentTarget(nullptr);
        recorded = stepper.Frames();
    }
    std::error_code ec;
    const bool withSound = fs::is_regular_file(audio, ec) && fs::file_size(audio, ec) > 44;
    const double seconds = static_cast<double>(recorded) / options.fps;
    if (video) {
        std::string error;
        // The music's thread may still append to the sound file: the muxer reads the length of
        // the video from it and cuts there.
        const bool finished =
            result == 0 && videoRecorder->Finish(withSound ? audio.string() : "", &error);
        videoRecorder.reset(); // removes what is left of an unfinished video
        fs::remove(audio, ec);
        if (!finished) {
            if (result == 0) {
                std::fprintf(stderr, "intro: %s; no video was written\n", error.c_str());
            }
            return result != 0 ? result : 1;
        }
        std::printf("intro: recorded %ld frames (%.3g s at %d fps, %d x %d) to %s\n", recorded,
                    seconds, options.fps, width, height, videoPath.c_str());
        return 0;
    }
    if (result != 0) {
        return result;
    }
    std::printf("intro: recorded %ld frames (%.3g s at %d fps, %d x %d) to %s: frame_00000.png "
                "to frame_%05ld.png%s\n",
                recorded, seconds, options.fps, width, height, directory.c_str(), recorded - 1,
                withSound ? ", audio.wav" : "");
    return 0;
}

int Timedemo(const IntroOptions& options) {
    winmmUseVirtualClock(true, 0);
    // The music keeps to the virtual clock, silent, so that every frame shows the scene of its
    // time: on a device that kept real time it ran ahead of a slow machine's frames.
    winmmSelectWaveOut(WaveOutBackend::Capture);
    win32SelectBackend(WindowBackend::Headless);
    if (!InstallKeyScript(options)) {
        return 2;
    }
    int width = 0, height = 0;
    UseRenderSize(options, width, height);
    const std::unique_ptr<D3D8PresentTarget> none = d3d8CreateNullPresentTarget();
    FrameStepper stepper(none.get(), 1000.0 / options.fps, options.timedemoFrames, false);
    d3d8SetPresentTarget(&stepper);
    const int result = WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
    d3d8SetPresentTarget(nullptr);
    if (result != 0) {
        return result;
    }
    const double seconds = stepper.Seconds();
    const long intervals = stepper.Frames() - 1;
    if (intervals > 0 && seconds > 0) {
        std::printf("timedemo: %ld frames in %.3f s: %.1f fps, %.2f ms per frame at %d x %d\n",
                    stepper.Frames(), seconds, intervals / seconds, 1000.0 * seconds / intervals,
                    width, height);
    } else {
        std::printf("timedemo: %ld frames\n", stepper.Frames());
    }
    return 0;
}

int Run(const IntroOptions& options) {
    win32SelectBackend(WindowBackend::Sdl);
    win32SetFullScreen(!options.windowed);
    // Sharp on any screen: drawn at the window's (full screen: the display's) own pixels, or
    // at the size asked for and scaled to the window.
    if (options.width > 0) {
        d3d8SetRenderSize(options.width, options.height);
    } else {
        d3d8SetRenderSizeFollowsWindow(true);
    }
    std::string error;
    if (!win32DisplayAvailable(&error)) {
        if (error == kWin32NoDisplay) {
            std::fprintf(stderr,
                         "intro: no display: run with --record DIR to record the intro instead\n");
            return 1;
        }
        std::fprintf(stderr,
                     "intro: cannot open a window (%s); use --record DIR to record the intro "
                     "without a display\n",
                     error.c_str());
        return 1;
    }
    winmmSelectWaveOut(WaveOutBackend::Sound);
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
}

} // namespace

int main(int argc, char** argv) {
    IntroOptions options;
    std::string error;
    switch (ParseIntroOptions(argc, argv, options, error)) {
    case ParseResult::Help:
        std::fputs(IntroUsage(), stdout);
        return 0;
    case ParseResult::Version:
        std::printf("intro %s\n", ORVO_VERSION);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "intro: %s\n%s", error.c_str(), IntroUsage());
        return 2;
    case ParseResult::Ok:
        break;
    }
    int result = 0;
    switch (options.mode) {
    case IntroOptions::Mode::Run:
        result = Run(options);
        break;
    case IntroOptions::Mode::Record:
        result = Record(options);
        break;
    case IntroOptions::Mode::Timedemo:
        result = Timedemo(options);
        break;
    }
    // The music's output thread is still running: end without tearing down what it uses.
    ExitProcess(static_cast<UINT>(result));
}
