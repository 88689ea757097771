// The intro in a real window on an X display (Xvfb in CI): it draws text, Escape ends it with
// code 0, and so does closing the window. Every wait is for the event itself, bounded generously
// so that a loaded machine only makes the run slower.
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

// Polls until done() holds, for as long as a loaded machine may need; whether it held.
template <typename Done> bool Eventually(Done done) {
    const auto end = Clock::now() + 30s;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Windows come and go while the tree is walked: a request on one that just went is not an error.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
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
        XSetErrorHandler(IgnoreXErrors);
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
    // Light grey and white pixels (the text colours; the scene itself is blue, purple and red),
    // counted in a screenshot of the window that is also written to a PPM file.
    long TextPixels(const char* screenshot) {
        XImage* image = XGetImage(display, window, 0, 0, 640, 480, AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "no screenshot";
            return 0;
        }
        long count = 0;
        std::ofstream ppm(screenshot, std::ios::binary);
        ppm << "P6\n" << image->width << " " << image->height << "\n255\n";
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                count += r > 140 && g > 140 && b > 140;
                const char rgb[3] = {static_cast<char>(r), static_cast<char>(g),
                                     static_cast<char>(b)};
                ppm.write(rgb, 3);
            }
        }
        XDestroyImage(image);
        return count;
    }
    // A key press through the X server to the focused intro window.
    int Key(const char* key) {
        // Bounded: without a window manager a focus request can wait for ever.
        return std::system(("timeout 10 xdotool windowfocus --sync " + std::to_string(window) +
                            " key " + key + " >/dev/null 2>&1")
                               .c_str());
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
    const long before = TextPixels("intro_window_before.ppm");

    // Q shows the debug overlay: lines of white and grey text over the scene.
    ASSERT_EQ(Key("q"), 0);
    long after = 0;
    EXPECT_TRUE(Eventually([&] { return (after = TextPixels("intro_window.ppm")) > before + 300; }))
        << "text is drawn: " << after << " pixels against " << before
        << " (screenshots: intro_window*.ppm)";

    ASSERT_EQ(Key("Escape"), 0);
    EXPECT_EQ(Exit(30s), 0) << "Escape ends the intro with code 0";
}

// Pixels of the window at its size whose three channels are all nearly white (the overlay's
// text, not the red and purple scene).
long WhitePixels(Display* display, Window window, int width, int height) {
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "no screenshot";
        return 0;
    }
    long count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            count += ((p >> 16) & 0xFF) >= 250 && ((p >> 8) & 0xFF) >= 250 && (p & 0xFF) >= 250;
        }
    }
    XDestroyImage(image);
    return count;
}

// Made twice as large, the window is drawn at its new size: the overlay's text keeps its
// layout with four times the full-white pixels, where a 640 x 480 picture stretched to the
// window would smear its one-pixel strokes into greys.
TEST_F(IntroWindow, ResizedWindowDrawsAtItsNewSize) {
    ASSERT_EQ(Key("q"), 0);
    long before = 0;
    ASSERT_TRUE(Eventually([&] { return (before = WhitePixels(display, window, 640, 480)) > 200; }))
        << "the overlay shows: " << before << " white pixels";
    // The overlay's text is steady: count it once more, now that it is whole.
    std::this_thread::sleep_for(500ms);
    before = WhitePixels(display, window, 640, 480);
    XMoveResizeWindow(display, window, 0, 0, 1280, 960); // all of it on the 1280 x 1024 screen
    XSync(display, False);
    XWindowAttributes attributes{};
    ASSERT_TRUE(Eventually([&] {
        return XGetWindowAttributes(display, window, &attributes) && attributes.width == 1280 &&
               attributes.height == 960;
    })) << attributes.width
        << " x " << attributes.height;
    long after = 0;
    EXPECT_TRUE(Eventually([&] {
        return (after = WhitePixels(display, window, 1280, 960)) > 3 * before;
    })) << after
        << " white pixels at 1280 x 960, " << before << " at 640 x 480";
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
    EXPECT_EQ(Exit(30s), 0) << "closing the window ends the intro with code 0";
}

} // namespace
