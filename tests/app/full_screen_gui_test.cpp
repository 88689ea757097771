// The intro full screen on a 1920 x 1080 display (an Xvfb server of that size, started here):
// the picture is drawn 1440 x 1080, the largest 4:3 area, centred between black bars.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

class FullScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        // A display number no other server uses.
        for (int n = 70 + getpid() % 100; n < 400 && server <= 0; ++n) {
            const std::string number = std::to_string(n);
            std::string socket = "/tmp/.X11-unix/X", lock = "/tmp/.X";
            socket += number;
            lock += number;
            lock += "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) {
                continue;
            }
            name = std::string(1, ':').append(number);
            server = Spawn({"Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {});
        }
        ASSERT_GT(server, 0);
        for (int i = 0; i < 100 && display == nullptr; ++i) {
            std::this_thread::sleep_for(100ms);
            display = XOpenDisplay(name.c_str());
        }
        ASSERT_NE(display, nullptr) << "Xvfb did not start";
    }
    void TearDown() override {
        Stop(intro);
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        Stop(server);
    }

    std::string name;
    pid_t server = 0;
    pid_t intro = 0;
    Display* display = nullptr;
};

struct Screen {
    long barPixels = 0;               // lit pixels outside the 4:3 area
    long leftEdge = 0, rightEdge = 0; // lit pixels in its first and last 8 columns
    double detail = 0.0;              // mean difference of neighbouring pixels inside it
};

// Runs the intro full screen with the arguments and looks at the display after four seconds.
Screen Look(Display* display, const std::string& name, std::vector<std::string> args,
            pid_t& intro) {
    std::string displayVariable = "DISPLAY=";
    displayVariable += name;
    args.insert(args.begin(), INTRO_PATH);
    intro = Spawn(args, {displayVariable, "SDL_AUDIODRIVER=dummy"});
    Screen screen;
    EXPECT_GT(intro, 0);
    std::this_thread::sleep_for(4000ms); // start-up and the tube filling the picture
    EXPECT_EQ(waitpid(intro, nullptr, WNOHANG), 0) << "the intro ended";
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, 1920, 1080, AllPlanes, ZPixmap);
    Stop(intro);
    intro = 0;
    if (image == nullptr) {
        ADD_FAILURE() << "no screenshot";
        return screen;
    }
    long sum = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
            if (x < 240 || x >= 1680) {
                screen.barPixels += p != 0;
                continue;
            }
            screen.leftEdge += x < 248 && p != 0;
            screen.rightEdge += x >= 1672 && p != 0;
            if (x + 1 < 1680) {
                const unsigned long q = XGetPixel(image, x + 1, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    sum += std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                    static_cast<int>((q >> shift) & 0xFF));
                }
            }
        }
    }
    XDestroyImage(image);
    screen.detail = static_cast<double>(sum) / (3.0 * 1439 * 1080);
    return screen;
}

TEST_F(FullScreen, DrawsTheLargest43AreaBetweenBlackBars) {
    const Screen screen = Look(display, name, {}, intro);
    EXPECT_EQ(screen.barPixels, 0) << "the bars are black";
    // The scene reaches both sides of the area (the tube fills the picture).
    EXPECT_GT(screen.leftEdge, 8 * 1080 / 2);
    EXPECT_GT(screen.rightEdge, 8 * 1080 / 2);
    // Drawn at the display's pixels it has far finer detail than the same scene drawn at
    // 640 x 480 and stretched to the area.
    const Screen stretched = Look(display, name, {"--size", "640x480"}, intro);
    EXPECT_EQ(stretched.barPixels, 0);
    EXPECT_GT(screen.detail, 1.25 * stretched.detail);
}

} // namespace
