// The intro in a real window on an X display (Xvfb in CI): it draws text, Escape ends it with
// code 0 within two seconds, and so does closing the window.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// Waits for the process to end; its exit code, or -1 if it did not end in time (it is then
// killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

Window FindWindowByName(Display* display, Window parent, const char* name) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* windowName = nullptr;
        if (XFetchName(display, children[i], &windowName) && windowName != nullptr) {
            if (std::string(windowName) == name) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            XFree(windowName);
        }
        if (found == 0) {
            found = FindWindowByName(display, children[i], name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

class IntroWindow : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        pid = Spawn({INTRO_PATH, "--windowed"});
        ASSERT_GT(pid, 0);
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end && window == 0) {
            window = FindWindowByName(display, DefaultRootWindow(display), "orvointroengine");
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(window, 0u) << "the intro's window did not appear";
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    // Ends the process and returns its exit code (-1: still running after the limit).
    int Exit(std::chrono::milliseconds limit) {
        const int code = WaitForExit(pid, limit);
        pid = 0;
        return code;
    }

    Display* display = nullptr;
    pid_t pid = 0;
    Window window = 0;
};

TEST_F(IntroWindow, DrawsTextAndQuitsOnEscape) {
    std::this_thread::sleep_for(1500ms); // a few frames
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // Text: bright pixels on the dark frame, some of them in soft antialiased shades.
    long bright = 0, dark = 0, midtones = 0;
    std::ofstream ppm("intro_window.ppm", std::ios::binary);
    ppm << "P6\n" << image->width << " " << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const unsigned level = std::max({r, g, b});
            bright += level > 200;
            dark += level < 16;
            midtones += level >= 48 && level <= 160;
            const char rgb[3] = {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
            ppm.write(rgb, 3);
        }
    }
    XDestroyImage(image);
    const long total = 640L * 480L;
    EXPECT_GT(bright, 300) << "text is drawn (screenshot: intro_window.ppm)";
    EXPECT_GT(midtones, 100) << "glyph edges are antialiased";
    EXPECT_GT(dark, total / 2) << "on a dark frame";

    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + std::to_string(window) +
                           " key Escape >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(Exit(2000ms), 0) << "Escape ends the intro with code 0 within two seconds";
}

TEST_F(IntroWindow, ClosingTheWindowQuits) {
    // What a window manager sends when the user closes the window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(display, window, False, NoEventMask, &event), 0);
    XFlush(display);
    EXPECT_EQ(Exit(2000ms), 0) << "closing the window ends the intro with code 0";
}

} // namespace
