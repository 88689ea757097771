// d3d8_scene_bench: frames per second of the CPU device on an intro-like 640 x 480 scene, with
// one render thread and with two, beside Mesa's llvmpipe on the same scene through OpenGL 1.x
// (LP_NUM_THREADS 0, 1 and 2, each in a child process because llvmpipe reads it once).
// --size draws the same scene at more pixels (the device at its render size, llvmpipe with a
// larger viewport and point sizes grown alike).
//
//   d3d8_scene_bench [--seconds S] [--screenshot FILE.png] [--llvmpipe-screenshot FILE.png]
//                    [--no-peer] [--lanes 4|8|16] [--size WxH]
#include "tests/d3d8/device_setup.h"
#include "bench/d3d8/scene.h"
#include "platform/d3d8/d3d8_present.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <unistd.h>

// Declared by hand, so it must keep the same parameter types as the definition in llvmpipe.cpp or
// the program won't link.
double runLlvmpipe(const SceneData& s, double seconds, std::vector<uint32_t>* firstFrame,
                   double* cpuMsPerFrame, int width, int height);

namespace {

// Copies the frame out, as presenting it to a window would.
class CopyTarget final : public D3D8PresentTarget {
public:
    // The pitch is in bytes and can exceed w x 4, so rows are copied one at a time and end up
    // packed without gaps.
    bool Present(const uint32_t* pixels, int w, int h, int pitch) override {
        frame.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.data() + static_cast<size_t>(y) * w,
                        reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitch,
                        static_cast<size_t>(w) * 4);
        return true;
    }
    // Holds only the latest frame, as each Present overwrites it; its storage is reused while the
    // size stays the same.
    std::vector<uint32_t> frame;
};

// The Direct3D object can be released at once because a device keeps its own reference to it. The
// device is made at 640 x 480 even with --size, which is applied separately through
// d3d8SetRenderSize.
IDirect3DDevice8* createDevice() {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = CreateTestDevice(d3d, SceneData::kWidth, SceneData::kHeight,
                                                D3DCREATE_HARDWARE_VERTEXPROCESSING);
    d3d->Release();
    return device;
}

// Process CPU time (all threads), in milliseconds.
double cpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The value -1 marks a run that gave no result. It is printed as it stands in the table, and main
// tests for positive rates before it divides.
struct Result {
    double fps = -1.0;
    double cpuMsPerFrame = -1.0;
};

// The thread count is set before the device is created. One frame is drawn ahead of the clocks, so
// first-use costs stay out of the averages. Without a device or its textures the result keeps its
// -1 values.
Result runDevice(const SceneData& scene, int threads, double seconds) {
    d3d8SetRenderThreads(threads);
    IDirect3DDevice8* device = createDevice();
    if (!device)
        return {};
    SceneTextures textures;
    if (!makeSceneTextures(device, scene, textures))
        return {};
    drawSceneFrame(device, scene, textures); // warm-up
    int frames = 0;
    const double cpuStart = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    // Three frames are the minimum, so a slow renderer or a very short time still gives an
    // average.
    while (elapsed < seconds || frames < 3) {
        drawSceneFrame(device, scene, textures);
        ++frames;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    textures.surface->Release();
    textures.sprite->Release();
    textures.glyphs->Release();
    // Unbinds the text buffer first, so that the device holds no reference to it when it is
    // released.
    device->SetStreamSource(0, nullptr, 0);
    textures.textBuffer->Release();
    device->Release();
    // CPU time adds up all threads, so with two of them it can exceed the wall time: 100 fps is 10
    // ms a frame, but may cost up to about 20 ms of CPU.
    return {frames / elapsed, (cpuMs() - cpuStart) / frames};
}

// Runs this same program with the variables set for the child alone, as in LP_NUM_THREADS=1 ...
// --llvmpipe-child 3.000000 640 480, and waits for the two numbers it prints.
Result llvmpipeInChild(const char* self, int threads, double seconds, int width, int height) {
    const std::string command = "LP_NUM_THREADS=" + std::to_string(threads) +
                                " GALLIUM_DRIVER=llvmpipe '" + self + "' --llvmpipe-child " +
                                std::to_string(seconds) + " " + std::to_string(width) + " " +
                                std::to_string(height);
    FILE* pipe = popen(command.c_str(), "r");
    Result r;
    if (!pipe)
        return r;
    // Resets both fields, so that a child that stops after one number doesn't leave half a result.
    // A child that can't set up OSMesa prints -1 for both, which reads as a normal pair.
    if (std::fscanf(pipe, "%lf %lf", &r.fps, &r.cpuMsPerFrame) != 2)
        r = Result{};
    pclose(pipe);
    return r;
}

// Returns 2 for main to pass on as the exit status; --help prints through it too but exits with 0.
int usage(const char* message) {
    std::fprintf(stderr,
                 "d3d8_scene_bench: %s\nusage: d3d8_scene_bench [--seconds S] "
                 "[--screenshot FILE.png] [--llvmpipe-screenshot FILE.png] [--no-peer] "
                 "[--lanes 4|8|16] [--size WxH]\n",
                 message);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 3.0;
    std::string screenshot, peerScreenshot;
    bool peer = true;
    int width = SceneData::kWidth, height = SceneData::kHeight;
    // An option that needs a value but stands last fails its i + 1 test and falls through to the
    // unknown argument message.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The child's branch. Its standard output is the pipe the parent parses, so nothing may be
        // printed ahead of the two numbers. It returns before any device is made.
        if (arg == "--llvmpipe-child" && i + 3 < argc) {
            const SceneData scene = buildScene();
            double cpu = -1.0;
            const double fps = runLlvmpipe(scene, std::atof(argv[i + 1]), nullptr, &cpu,
                                           std::atoi(argv[i + 2]), std::atoi(argv[i + 3]));
            std::printf("%.3f %.3f\n", fps, cpu);
            return 0;
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
            // Written as a negation so that NaN is refused as well; text that isn't a number
            // becomes 0 and is refused too.
            if (!(seconds > 0.0))
                return usage("--seconds needs a positive number");
        } else if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (arg == "--llvmpipe-screenshot" && i + 1 < argc) {
            peerScreenshot = argv[++i];
        } else if (arg == "--lanes" && i + 1 < argc) {
            const int lanes = std::atoi(argv[++i]);
            if (lanes != 4 && lanes != 8 && lanes != 16)
                return usage("--lanes takes 4, 8 or 16");
            d3d8SetPixelLanes(lanes);
        } else if (arg == "--size" && i + 1 < argc) {
            // The device draws its 640 x 480 scene at this size, llvmpipe the same scene.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 ||
                !d3d8SetRenderSize(width, height) || width * 3 != height * 4)
                return usage("--size takes a 4:3 WxH up to 8192x6144");
        } else if (arg == "--no-peer") {
            peer = false;
        } else if (arg == "--help") {
            usage("renders the scene and prints frames per second");
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    const SceneData scene = buildScene();
    CopyTarget target;
    // Registers a pointer to a local, so target has to stay alive through both device runs.
    d3d8SetPresentTarget(&target);
    std::printf("scene: %d x %d, strip 1200 v, sprites 1000 x 15 + 2000 x 5 + 200 x 1, "
                "strip 800 v, %zu text glyphs; %.1f s per run; pixel routines %d lanes wide\n",
                width, height, scene.text.size() / 6, seconds, d3d8GetPixelLanes());
    // The screenshot is written between the two runs because the second one overwrites
    // target.frame.
    const Result one = runDevice(scene, 1, seconds);
    if (!screenshot.empty()) {
        std::string error;
        if (!d3d8WritePng(screenshot, target.frame.data(), width, height, width * 4, false, &error))
            std::fprintf(stderr, "d3d8_scene_bench: %s\n", error.c_str());
    }
    const Result two = runDevice(scene, 2, seconds);
    char self[4096];
    // readlink adds no terminator, so one byte is kept back for it and written below. A failed
    // call returns -1 and leaves an empty path.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    // The children run one after another, so they don't compete with each other for cores.
    const Result lp0 = peer ? llvmpipeInChild(self, 0, seconds, width, height) : Result{};
    const Result lp1 = peer ? llvmpipeInChild(self, 1, seconds, width, height) : Result{};
    const Result lp2 = peer ? llvmpipeInChild(self, 2, seconds, width, height) : Result{};
    if (!peerScreenshot.empty()) {
        std::vector<uint32_t> frame;
        // Has to precede the first OSMesa use in this process, as the children got the variable
        // only on their own command line. The 0.01 seconds below then rely on the three-frame
        // minimum, and only the first frame is kept.
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        runLlvmpipe(scene, 0.01, &frame, nullptr, width, height);
        d3d8WritePng(peerScreenshot, frame.data(), width, height, width * 4, false);
    }
    // CPU time per frame counts every thread of the process: on a busy machine it shows the
    // work done where the wall-clock rate shows how much of the cores the run was given.
    std::printf("%-30s %8s %14s\n", "renderer", "fps", "cpu ms/frame");
    auto row = [](const char* name, const Result& r) {
        std::printf("%-30s %8.1f %14.1f\n", name, r.fps, r.cpuMsPerFrame);
    };
    row("orvo d3d8, 1 render thread", one);
    row("orvo d3d8, 2 render threads", two);
    if (peer) {
        row("llvmpipe, LP_NUM_THREADS=0", lp0);
        row("llvmpipe, LP_NUM_THREADS=1", lp1);
        row("llvmpipe, LP_NUM_THREADS=2", lp2);
        // One device thread is compared with the faster of the two settings: 120 fps against 80
        // and 100 prints 1.20x. If either rate needed as a divisor is missing, the ratio line is
        // left out.
        const double bestSingle = std::max(lp0.fps, lp1.fps);
        if (bestSingle > 0 && lp2.fps > 0)
            std::printf("fps ratio: one thread %.2fx (vs the better of llvmpipe 0 and 1), "
                        "two threads %.2fx (vs llvmpipe 2)\n",
                        one.fps / bestSingle, two.fps / lp2.fps);
    }
    return 0;
}
