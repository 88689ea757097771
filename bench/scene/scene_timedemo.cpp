// Timedemo of the full scene with the time of each stage of the frame: the intro's own start-up
// and frame loop, headless, on the virtual clock at 60 frames per second of scene time, drawn as
// fast as the machine allows.
//
//   scene_timedemo [--frames N] [--threads T] [--fps F] [--keys SCRIPT] [--skip STAGE]
//                  [--size WxH] [--lanes 4|8|16] [--hash]
//
// Prints frames per second, the mean time per frame and the mean time the frame function spends
// in each stage. The device rasterises a frame when it is presented, so that work shows under
// "present"; --skip STAGE (a number, 1 to 6 for spheroid to title sparks) leaves that stage's
// draws out, and the difference in frame time is the stage's share of the rasterising. --hash
// also prints one hash of the pixels of every frame shown (warm-up frames included), so that a
// change meant only to be faster can be shown to leave every pixel alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "intro/app/winmain.h"
#include "intro/scene/scene_profile.h"
#include "platform/d3d8/d3d8_present.h"
#include "platform/win32/win32_backend.h"
#include "platform/winmm/mmsystem.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts frames, moves the virtual clock on by one frame and ends the run after the last one.
// The first frames warm up; timing starts after them.
class Stepper : public D3D8PresentTarget {
public:
    Stepper(double frameMilliseconds, long frames, long warmup, int skip, bool hash)
        : frameMilliseconds_(frameMilliseconds), frames_(frames), warmup_(warmup), skip_(skip),
          hash_(hash) {}

    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        if (hash_) {
            // FNV-1a over the rows' colour bytes; the unused top byte is left out.
            for (int y = 0; y < height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(
                    reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitchBytes);
                for (int x = 0; x < width; ++x) {
                    const uint32_t c = row[x];
                    for (int shift = 0; shift < 24; shift += 8) {
                        digest_ = (digest_ ^ ((c >> shift) & 0xFFu)) * 0x100000001B3ull;
                    }
                }
            }
        }
        ++presented_;
        if (presented_ == warmup_) {
            start_ = Clock::now();
            sceneProfile = {};
            sceneProfile.enabled = true;
            if (skip_ > 0) {
                sceneProfile.skipDraws[skip_] = true;
            }
        }
        if (presented_ == warmup_ + frames_) {
            end_ = Clock::now();
            PostQuitMessage(0);
        }
        winmmAdvanceVirtualClock(frameMilliseconds_);
        return true;
    }
    double Seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }
    uint64_t Digest() const { return digest_; }

private:
    double frameMilliseconds_;
    long frames_;
    long warmup_;
    int skip_;
    bool hash_;
    uint64_t digest_ = 0xCBF29CE484222325ull;
    long presented_ = 0;
    Clock::time_point start_{}, end_{};
};

} // namespace

int main(int argc, char** argv) {
    long frames = 600;
    int threads = 0;
    int fps = 60;
    std::string keys;
    int skip = 0;
    int width = 640, height = 480;
    bool hash = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            frames = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--threads") == 0 && hasValue) {
            threads = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--lanes") == 0 && hasValue) {
            // The pixel routines' vector width (the browser's WebAssembly has 4).
            d3d8SetPixelLanes(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--hash") == 0) {
            hash = true;
        } else if (std::strcmp(argv[i], "--fps") == 0 && hasValue) {
            fps = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keys") == 0 && hasValue) {
            keys = argv[++i];
        } else if (std::strcmp(argv[i], "--skip") == 0 && hasValue) {
            const int stage = std::atoi(argv[++i]);
            if (stage < 1 || stage > static_cast<int>(SceneStage::Sparks)) {
                std::fprintf(stderr, "scene_timedemo: --skip takes 1 to %d\n",
                             static_cast<int>(SceneStage::Sparks));
                return 2;
            }
            skip = stage;
        } else if (std::strcmp(argv[i], "--size") == 0 && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 ||
                !d3d8SetRenderSize(width, height)) {
                std::fprintf(stderr, "scene_timedemo: --size takes WxH up to 8192x8192\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: scene_timedemo [--frames N] [--threads T] [--fps F] "
                                 "[--keys SCRIPT] [--skip STAGE] [--size WxH] [--lanes 4|8|16] "
                                 "[--hash]\n");
            return 2;
        }
    }
    if (frames < 1 || fps < 1) {
        std::fprintf(stderr, "scene_timedemo: frames and fps must be positive\n");
        return 2;
    }
    if (threads > 0) {
        d3d8SetRenderThreads(threads);
    }
    winmmUseVirtualClock(true, 0);
    // The music plays in step with the virtual clock (and is heard by no one), so that every
    // frame shows the same scene however fast the machine draws it: on a device that kept real
    // time the music, and with it the scene, ran ahead of a slow machine's frames.
    winmmSelectWaveOut(WaveOutBackend::Capture);
    win32SelectBackend(WindowBackend::Headless);
    if (!keys.empty()) {
        std::vector<ScriptedKey> script;
        std::string error;
        if (!win32ParseKeyScript(keys.c_str(), script, error)) {
            std::fprintf(stderr, "scene_timedemo: --keys: %s\n", error.c_str());
            return 2;
        }
        win32SetKeyScript(std::move(script), timeGetTime);
    }
    const long warmup = 30;
    Stepper stepper(1000.0 / fps, frames, warmup, skip, hash);
    d3d8SetPresentTarget(&stepper);
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    d3d8SetPresentTarget(nullptr);
    if (result != 0) {
        return result;
    }
    const double seconds = stepper.Seconds();
    std::printf("scene timedemo: %ld frames at %d x %d, %d render threads, %d pixel lanes%s%s: "
                "%.1f fps, %.2f ms per frame\n",
                frames, width, height, d3d8GetRenderThreads(), d3d8GetPixelLanes(),
                skip > 0 ? ", without the draws of " : "",
                skip > 0 ? SceneStageName(static_cast<SceneStage>(skip)) : "", frames / seconds,
                seconds * 1000.0 / frames);
    for (int s = 0; s < static_cast<int>(SceneStage::Count); ++s) {
        const double ms = sceneProfile.seconds[s] * 1000.0 / static_cast<double>(frames);
        std::printf("  %-22s %7.3f ms\n", SceneStageName(static_cast<SceneStage>(s)), ms);
    }
    if (hash) {
        std::printf("pixels of all %ld frames shown: %016llx\n", warmup + frames,
                    static_cast<unsigned long long>(stepper.Digest()));
    }
    // The music's output thread is still running: end without tearing down what it uses.
    std::fflush(stdout);
    std::_Exit(0);
}
