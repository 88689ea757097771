// The intro's Linux entry point: reads our command line, chooses the window, sound and
// presentation backends and the clock, runs WinMain, and finishes a recording or timedemo.
#include "intro/app/intro_options.h"
#include "intro/app/winmain.h"
#include "platform/d3d8/d3d8_present.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_sdl_video.h"
#include "platform/winmm/mmsystem.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passes each frame on to the recorder (or to nothing), moves the virtual clock on by one frame
// and ends the run after the last frame.
class FrameStepper : public D3D8PresentTarget {
public:
    FrameStepper(std::unique_ptr<D3D8PresentTarget> inner, double frameMilliseconds,
                 long frameLimit)
        : inner_(std::move(inner)), frameMilliseconds_(frameMilliseconds), frameLimit_(frameLimit) {
    }

    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        const bool stored = inner_->Present(pixels, width, height, pitchBytes);
        const Clock::time_point now = Clock::now();
        if (frames_ == 0) {
            first_ = now;
        }
        last_ = now;
        ++frames_;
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
    std::unique_ptr<D3D8PresentTarget> inner_;
    double frameMilliseconds_;
    long frameLimit_;
    long frames_ = 0;
    bool failed_ = false;
    Clock::time_point first_{};
    Clock::time_point last_{};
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
    static const std::regex framePattern("frame_[0-9]{5}\\.png");
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, framePattern) || name == "intro.mp4") {
            fs::remove(entry.path(), ec);
        }
    }
    return true;
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate =
            (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Runs a program with arguments (no shell) and returns its exit status, -1 if it did not run.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool MakeVideo(const fs::path& directory, int fps, bool withSound) {
    const fs::path video = directory / "intro.mp4";
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-framerate",
                                     std::to_string(fps),
                                     "-i",
                                     (directory / "frame_%05d.png").string()};
    if (withSound) {
        args.insert(args.end(), {"-i", (directory / "audio.wav").string()});
    }
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (withSound) {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    }
    args.push_back(video.string());
    return RunProgram(args) == 0;
}

int Record(const IntroOptions& options) {
    const fs::path directory = options.recordDirectory;
    if (!PrepareRecordDirectory(directory)) {
        return 1;
    }
    const fs::path audio = directory / "audio.wav";
    winmmUseVirtualClock(true, 0);
    winmmSelectWaveOut(WaveOutBackend::Capture, audio.c_str());
    win32SelectBackend(WindowBackend::Headless);
    if (!InstallKeyScript(options)) {
        return 2;
    }
    std::unique_ptr<D3D8PresentTarget> recorder = d3d8CreatePngRecorder(directory.string());
    if (!recorder) {
        std::fprintf(stderr, "intro: cannot record into %s\n", directory.c_str());
        return 1;
    }
    const long frames = RecordFrameCount(options);
    FrameStepper stepper(std::move(recorder), 1000.0 / options.fps, frames);
    d3d8SetPresentTarget(&stepper);
    const int result = WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
    d3d8SetPresentTarget(nullptr);
    if (result != 0) {
        return result;
    }

    std::error_code ec;
    const bool withSound = fs::is_regular_file(audio, ec) && fs::file_size(audio, ec) > 44;
    std::printf("intro: recorded %ld frames (%.3g s at %d fps) to %s: frame_00000.png to "
                "frame_%05ld.png%s\n",
                stepper.Frames(), static_cast<double>(stepper.Frames()) / options.fps, options.fps,
                directory.c_str(), stepper.Frames() - 1, withSound ? ", audio.wav" : "");
    if (OnPath("ffmpeg")) {
        if (MakeVideo(directory, options.fps, withSound)) {
            std::printf("intro: video %s\n", (directory / "intro.mp4").c_str());
        } else {
            std::fprintf(stderr, "intro: ffmpeg could not make %s\n",
                         (directory / "intro.mp4").c_str());
        }
    } else {
        std::printf("intro: ffmpeg is not installed, so no intro.mp4\n");
    }
    return 0;
}

int Timedemo(const IntroOptions& options) {
    winmmUseVirtualClock(true, 0);
    winmmSelectWaveOut(WaveOutBackend::Null);
    win32SelectBackend(WindowBackend::Headless);
    if (!InstallKeyScript(options)) {
        return 2;
    }
    FrameStepper stepper(d3d8CreateNullPresentTarget(), 1000.0 / options.fps,
                         options.timedemoFrames);
    d3d8SetPresentTarget(&stepper);
    const int result = WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
    d3d8SetPresentTarget(nullptr);
    if (result != 0) {
        return result;
    }
    const double seconds = stepper.Seconds();
    const long intervals = stepper.Frames() - 1;
    if (intervals > 0 && seconds > 0) {
        std::printf("timedemo: %ld frames in %.3f s: %.1f fps, %.2f ms per frame\n",
                    stepper.Frames(), seconds, intervals / seconds, 1000.0 * seconds / intervals);
    } else {
        std::printf("timedemo: %ld frames\n", stepper.Frames());
    }
    return 0;
}

int Run(const IntroOptions& options) {
    win32SelectBackend(WindowBackend::Sdl);
    win32SetFullScreen(!options.windowed);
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
