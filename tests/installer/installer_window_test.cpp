// The installer as a user meets it, in a real window on the X display (Xvfb in the test run):
// its size, place and shape, the mouse-over picture, Exit, and dragging by the picture.
#include "tests/installer/installer_test_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

void Xdo(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
    std::this_thread::sleep_for(150ms);
}

class InstallerWindow : public ::testing::Test {
protected:
    // One connection for the whole run: an X server without clients resets itself, and would
    // refuse the next test's connection while it does.
    static void SetUpTestSuite() {
        for (int i = 0; i < 20 && !shared_; ++i) {
            shared_ = XOpenDisplay(nullptr);
            if (!shared_)
                std::this_thread::sleep_for(100ms);
        }
    }
    static void TearDownTestSuite() {
        if (shared_)
            XCloseDisplay(shared_);
        shared_ = nullptr;
    }

    void SetUp() override {
        display_ = shared_;
        if (!display_ && !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        ASSERT_NE(display_, nullptr)
            << "cannot connect to the X display " << std::getenv("DISPLAY");
        // Every window manager defines the Motif hints atom; a bare server has none until someone
        // does, and SDL sets the hints only on a display that knows the atom.
        XInternAtom(display_, "_MOTIF_WM_HINTS", False);
        XSync(display_, False);
        const std::string path = std::string(ORVO_BINARY_DIR) + "/installer/installer";
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
        // Bounds on every wait are generous: a loaded machine makes the run slower, not red.
        for (auto end = std::chrono::steady_clock::now() + 60s;
             !window_ && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            const std::string id =
                Shell("xdotool search --onlyvisible --name '^vuk 25 installer$' 2>/dev/null");
            if (!id.empty())
                window_ = Window(std::stoul(id));
        }
        ASSERT_NE(window_, 0u) << "the installer's window did not appear";
        std::this_thread::sleep_for(300ms); // first paint
    }
    void TearDown() override {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    POINT Position() {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, window_, &a);
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // Exit status, or -1 when the program still runs after the timeout.
    int WaitExit(std::chrono::milliseconds timeout) {
        for (auto end = std::chrono::steady_clock::now() + timeout;
             std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    // The window's pixels in a rectangle of window coordinates.
    std::vector<COLORREF> Pixels(const RECT& r) {
        std::vector<COLORREF> out;
        XImage* image = XGetImage(display_, window_, r.left, r.top, unsigned(r.right - r.left),
                                  unsigned(r.bottom - r.top), AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
        XDestroyImage(image);
        return out;
    }
    void MoveTo(int x, int y) {
        const POINT p = Position();
        Xdo("mousemove " + std::to_string(p.x + x) + " " + std::to_string(p.y + y));
    }

    static inline Display* shared_ = nullptr;
    Display* display_ = nullptr;
    Window window_ = 0;
    pid_t pid_ = 0;
    bool exited_ = false;
};

TEST_F(InstallerWindow, CentredBorderlessAndShapedToTheSkin) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    EXPECT_EQ(a.width, 218);
    EXPECT_EQ(a.height, 283);
    const POINT p = Position();
    EXPECT_EQ(p.x, (DisplayWidth(display_, DefaultScreen(display_)) - 218) / 2);
    EXPECT_EQ(p.y, (DisplayHeight(display_, DefaultScreen(display_)) - 283) / 2);

    // No decorations: the window asks the window manager for none through the Motif hints
    // (flags bit 1: the decorations field counts; decorations 0: none at all).
    const Atom hints = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display_, window_, hints, 0, 5, False, AnyPropertyType, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "the window sets no Motif hints";
    EXPECT_EQ(format, 32);
    ASSERT_GE(count, 3u);
    const long* values = reinterpret_cast<const long*>(data);
    EXPECT_TRUE(values[0] & 2);
    EXPECT_EQ(values[2], 0);
    XFree(data);

    // Visible and clickable area: exactly the skin's pixels that are not fuchsia.
    auto skin = LoadAsset("skin.bmp");
    for (int kind : {ShapeBounding, ShapeInput}) {
        int n = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display_, window_, kind, &n, &ordering);
        ASSERT_NE(rects, nullptr);
        std::vector<uint8_t> inside(218 * 283, 0);
        for (int i = 0; i < n; ++i)
            for (int y = rects[i].y; y < rects[i].y + rects[i].height; ++y)
                for (int x = rects[i].x; x < rects[i].x + rects[i].width; ++x)
                    if (x >= 0 && y >= 0 && x < 218 && y < 283)
                        inside[size_t(y) * 218 + x] = 1;
        XFree(rects);
        int mismatches = 0;
        for (int y = 0; y < 283; ++y)
            for (int x = 0; x < 218; ++x)
                mismatches +=
                    inside[size_t(y) * 218 + x] != (PixelOf(skin.get(), x, y) != RGB(255, 0, 255));
        EXPECT_EQ(mismatches, 0) << "shape kind " << kind;
    }
}

TEST_F(InstallerWindow, MouseOverShowsTheHighlightedPicture) {
    const RECT install{17, 266, 76, 281};
    auto up = LoadAsset("install_up.bmp");
    auto over = LoadAsset("install_over.bmp");
    auto image = [](TBitmap* b) {
        std::vector<COLORREF> out;
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x)
                out.push_back(PixelOf(b, x, y));
        return out;
    };
    // The window repaints on its own time: wait up to 30 seconds for the expected picture.
    auto shows = [&](const std::vector<COLORREF>& expected) {
        for (int i = 0; i < 600; ++i) {
            if (Pixels(install) == expected)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    MoveTo(109, 40);
    EXPECT_TRUE(shows(image(up.get())));
    MoveTo(40, 272);
    EXPECT_TRUE(shows(image(over.get())));
    MoveTo(109, 40);
    EXPECT_TRUE(shows(image(up.get())));
    // Clicking Install changes only its picture: the program goes on.
    MoveTo(40, 272);
    Xdo("click 1");
    EXPECT_EQ(WaitExit(300ms), -1);
}

TEST_F(InstallerWindow, PressOnExitReleasedOutsideKeepsRunningAClickEndsWithZero) {
    MoveTo(176, 274);
    Xdo("mousedown 1");
    MoveTo(100, 120);
    Xdo("mouseup 1");
    EXPECT_EQ(WaitExit(500ms), -1);
    MoveTo(176, 274);
    Xdo("click 1");
    EXPECT_EQ(WaitExit(60s), 0);
}

TEST_F(InstallerWindow, DragOnThePictureMovesTheWindow) {
    const POINT before = Position();
    MoveTo(100, 150);
    Xdo("mousedown 1");
    Xdo("mousemove_relative -- 20 10");
    Xdo("mousemove_relative -- 20 15");
    Xdo("mouseup 1");
    POINT after = Position();
    for (int i = 0; i < 600 && (after.x - before.x != 40 || after.y - before.y != 25); ++i) {
        std::this_thread::sleep_for(50ms);
        after = Position();
    }
    EXPECT_EQ(after.x - before.x, 40);
    EXPECT_EQ(after.y - before.y, 25);
    // The buttons still work where the window now is.
    MoveTo(176, 274);
    Xdo("click 1");
    EXPECT_EQ(WaitExit(60s), 0);
}

} // namespace
