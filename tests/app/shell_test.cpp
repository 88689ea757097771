// The intro's shell without a device: window procedure, message list, options, FatalError.
#include "intro/app/intro_options.h"
#include "intro/app/orvo_device.h"
#include "intro/app/winmain.h"
#include "intro/scene/scene.h"
#include "platform/win32/win32_backend.h"
#include "tests/app/message_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The scene as the shell sees it, recording what reaches it.
std::vector<WPARAM> sceneKeys;
void PrepareScene() {}
void BuildScene() {}
void RenderFrame() {}
// Appends without filtering or merging, so a test can check the order and the number of the keys
// as well as their values.
void HandleSceneKey(WPARAM key) {
    sceneKeys.push_back(key);
}

namespace {

// Gives each test a fresh headless window. A test posts messages to it, pumps them, then judges by
// the quit code, the recorded keys and whether the window still exists.
class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override {
        win32SelectBackend(WindowBackend::Headless);
        // Static because googletest makes a new fixture object for each test, while a window class
        // stays registered for the whole process and its name can be registered only once. The
        // flag is set after the assertion, so a failed registration is tried again.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA c{};
            c.cbSize = 48;
            c.style = CS_CLASSDC;
            c.lpfnWndProc = WindowProc;
            c.lpszClassName = "orvo-test";
            ASSERT_NE(RegisterClassExA(&c), 0);
            registered = true;
        }
        window = CreateWindowExA(0, "orvo-test", "orvointroengine", WS_OVERLAPPEDWINDOW, 100, 100,
                                 640, 480, GetDesktopWindow(), nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // The list is a global and would otherwise still hold the previous test's keys.
        sceneKeys.clear();
    }
    // Destroys first and drains afterwards, so that messages caused by the destruction go too. A
    // WM_QUIT left in the queue would end the next test's Pump early. After the closing test the
    // window is already gone, so the result of DestroyWindow is not checked.
    void TearDown() override {
        DestroyWindow(window);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    int Pump() { return DispatchWaitingMessages(); }
    HWND window = nullptr;
};

TEST_F(WindowProcedure, EscapeQuitsWithZero) {
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(Pump(), 0);
    EXPECT_TRUE(sceneKeys.empty()) << "Escape does not reach the scene";
}

TEST_F(WindowProcedure, OtherKeysGoToTheSceneEveryTimeAndNeverQuit) {
    const WPARAM keys[] = {'Q', 'Y', 'Y', 'Y', 'A', VK_SPACE, VK_F1};
    for (WPARAM key : keys) {
        // The low word is the repeat count, 1. Bit 30 says the key was already down, so the Y
        // presses look like the auto-repeat of a held key, and each must still arrive.
        PostMessageA(window, WM_KEYDOWN, key, key == 'Y' ? (LPARAM{1} << 30) | 1 : 1);
    }
    // -1 means the queue ran dry without a WM_QUIT.
    EXPECT_EQ(Pump(), -1);
    EXPECT_EQ(sceneKeys, std::vector<WPARAM>(std::begin(keys), std::end(keys)));
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(WindowProcedure, ClosingTheWindowQuitsWithZero) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(Pump(), 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST(MessageList, KeepsTheLastElevenLines) {
    auto* device = new COrvoDirect3dDevice; // large: 11 KB of lines
    for (int i = 0; i < 20; ++i) {
        device->AddMessageLine(("line " + std::to_string(i)).c_str());
        // The count grows to 11 at i = 10 and stays there.
        EXPECT_EQ(device->messageCount, std::min(i + 1, 11));
    }
    for (int slot = 0; slot < 11; ++slot) {
        EXPECT_EQ(std::string(device->messageLines[slot]), "line " + std::to_string(9 + slot));
    }
    delete device;
}

TEST(MessageList, LongLinesAreCutAt1023Bytes) {
    auto* device = new COrvoDirect3dDevice;
    const std::string longLine(5000, 'x');
    device->AddMessageLine(longLine.c_str());
    EXPECT_EQ(std::string(device->messageLines[0]), std::string(1023, 'x'));
    // Eleven more make twelve lines, one more than fit, so cut lines are also moved along the full
    // list.
    for (int i = 0; i < 11; ++i) {
        device->AddMessageLine(longLine.c_str());
    }
    EXPECT_EQ(std::string(device->messageLines[10]).size(), 1023u);
    device->DrawMessageLines(); // no font: draws nothing, does not crash
    delete device;
}

TEST(IntroOptions, ParsesTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        ParseResult result;
    } cases[] = {
        {{}, ParseResult::Ok},
        {{"--windowed"}, ParseResult::Ok},
        {{"--help"}, ParseResult::Help},
        {{"--version"}, ParseResult::Version},
        {{"--windowed", "--version"}, ParseResult::Version},
        {{"--record", "out"}, ParseResult::Ok},
        {{"--record", "out", "--seconds", "2.5", "--fps", "25", "--keys", "1:Q"}, ParseResult::Ok},
        {{"--timedemo", "100"}, ParseResult::Ok},
        {{"--bogus"}, ParseResult::Error},
        {{"--record"}, ParseResult::Error},
        {{"--record", ""}, ParseResult::Error},
        {{"--seconds", "2"}, ParseResult::Error},
        {{"--record", "out", "--seconds", "0"}, ParseResult::Error},
        {{"--record", "out", "--seconds", "x"}, ParseResult::Error},
        {{"--record", "out", "--fps", "0"}, ParseResult::Error},
        {{"--record", "out", "--fps", "29.97"}, ParseResult::Error},
        {{"--timedemo", "0"}, ParseResult::Error},
        {{"--timedemo", "5", "--record", "out"}, ParseResult::Error},
        {{"--keys", "1:Q"}, ParseResult::Error},
        {{"--windowed", "--record", "out"}, ParseResult::Error},
    };
    for (const Case& c : cases) {
        // The parser gets the program name first, as main does, so the table's rows leave it out.
        std::vector<const char*> argv = {"intro"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        IntroOptions options;
        std::string error;
        std::string line;
        for (const char* a : c.args) {
            line += std::string(a) + " ";
        }
        EXPECT_EQ(ParseIntroOptions(static_cast<int>(argv.size()), argv.data(), options, error),
                  c.result)
            << line;
        if (c.result == ParseResult::Error) {
            EXPECT_FALSE(error.empty()) << line;
        }
    }
    IntroOptions options;
    std::string error;
    const char* argv[] = {"intro", "--record", "d", "--seconds", "2", "--fps", "30"};
    ASSERT_EQ(ParseIntroOptions(7, argv, options, error), ParseResult::Ok);
    // 2 seconds at 30 frames per second.
    EXPECT_EQ(RecordFrameCount(options), 60);

    // A timedemo steps the scene as a 60 Hz display would, a recording as a 30 fps video.
    const char* timedemo[] = {"intro", "--timedemo", "10"};
    ASSERT_EQ(ParseIntroOptions(3, timedemo, options, error), ParseResult::Ok);
    // The options object is reused and held 30 from the parse before, so this call must have set
    // 60 itself; the recording below must likewise bring it back to 30.
    EXPECT_EQ(options.fps, 60);
    const char* record[] = {"intro", "--record", "d"};
    ASSERT_EQ(ParseIntroOptions(3, record, options, error), ParseResult::Ok);
    EXPECT_EQ(options.fps, 30);
}

TEST(FatalErrorDeathTest, ShowsTheMessageAndExitsWithOne) {
    win32SelectBackend(WindowBackend::Headless);
    // The call runs in a child process, so its exit does not end the test program; the text is
    // matched against the child's standard error.
    EXPECT_EXIT(FatalError("memory error"), ::testing::ExitedWithCode(1),
                "orvo error: memory error");
}

} // namespace
