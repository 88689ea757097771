// The window layer's headless backend: windows, the queue, the key script.
#include "platform/win32/win32_backend.h"
#include "tests/app/message_pump.h"
#include "platform/win32/winuser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the window calls against the headless backend and checks what reaches a window procedure.
// RecordingProc appends its messages to this shared list, so a test usually clears it, drains the
// queue and then reads what arrived. The fixture makes a new window for each of its tests and
// destroys it afterwards. The last two tests need no window and check the key script parser and
// failing registrations.
std::vector<MSG> seen;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before it is handled, so a message that handling sets off lands after its cause:
    // WM_CLOSE, then WM_DESTROY.
    seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
    if (message == WM_DESTROY) {
        // The unusual exit code lets a test tell this quit from a drain that met none, which gives
        // -1.
        PostQuitMessage(7);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD fakeNow = 0;
DWORD FakeClock() {
    return fakeNow;
}

class HeadlessWindow : public ::testing::Test {
protected:
    void SetUp() override {
        win32SelectBackend(WindowBackend::Headless);
        // SetUp runs for every test but the class stays registered for the whole process, so only
        // the first successful run registers it.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA c{};
            c.cbSize = 48;
            c.lpfnWndProc = RecordingProc;
            c.lpszClassName = "recording";
            ASSERT_NE(RegisterClassExA(&c), 0);
            registered = true;
        }
        // Must come before the window is created, because WM_CREATE arrives during that call and a
        // test expects it as the first entry.
        seen.clear();
        window = CreateWindowExA(0, "recording", "test", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480,
                                 GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // Destroying a live window posts a quit through RecordingProc. The drain below takes it,
        // with the script already removed, so neither leaks into the next test.
        DestroyWindow(window);
        win32SetKeyScript({}, nullptr);
        DrainQueue();
    }
    int DrainQueue() { return DispatchWaitingMessages(); }
    HWND window = nullptr;
};

TEST_F(HeadlessWindow, CreationSendsWmCreateAndCloseReachesDestroy) {
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, WM_CREATE);
    EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
    EXPECT_TRUE(UpdateWindow(window));
    RECT client{};
    EXPECT_TRUE(GetClientRect(window, &client));
    // The client area is the full size asked for: no frame is subtracted from 640 by 480.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(DrainQueue(), 7);
    EXPECT_FALSE(IsWindow(window)) << "DefWindowProcA destroyed the window";
    EXPECT_EQ(seen.back().message, WM_DESTROY);
}

TEST_F(HeadlessWindow, QuitComesAfterWaitingMessages) {
    PostMessageA(window, WM_USER, 1, 0);
    PostQuitMessage(3);
    // Posted after the quit yet received before it, since WM_QUIT is only handed out once the
    // queue is empty.
    PostMessageA(window, WM_USER, 2, 0);
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "quit is taken once";
}

TEST_F(HeadlessWindow, KeyScriptPostsKeysWhenTheirTimeComes) {
    std::vector<ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(win32ParseKeyScript("0.5:Q, 0.5:a ,2:Escape", keys, error)) << error;
    fakeNow = 1000; // the script counts from the clock at the first PeekMessageA
    win32SetKeyScript(keys, FakeClock);
    MSG m;
    // This first look fixes the start at 1000, so the 0.5 second keys are due at 1500 and Escape
    // at 3000; 1499 is one millisecond short.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    fakeNow = 1499;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    fakeNow = 1500;
    seen.clear();
    EXPECT_EQ(DrainQueue(), -1);
    std::vector<WPARAM> downs;
    for (const MSG& s : seen) {
        if (s.message == WM_KEYDOWN) {
            downs.push_back(s.wParam);
        }
        EXPECT_EQ(s.hwnd, window);
    }
    // Both keys share one time and keep their written order, and the lower-case a arrives as the
    // key code 'A'.
    EXPECT_EQ(downs, (std::vector<WPARAM>{'Q', 'A'}));
    fakeNow = 3000;
    seen.clear();
    DrainQueue();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(seen[0].wParam, VK_ESCAPE);
}

TEST_F(HeadlessWindow, PostedKeysReachTheFirstWindowAsPressAndRelease) {
    // Escape is pressed but not released, and the exact list below shows that no release is added
    // for it.
    win32PostKey(VK_ESCAPE, true);
    win32PostKey('Q', true);
    win32PostKey('Q', false);
    seen.clear();
    DrainQueue();
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const MSG& s : seen) {
        if (s.message == WM_KEYDOWN || s.message == WM_KEYUP) {
            keys.emplace_back(s.message, s.wParam);
            EXPECT_EQ(s.hwnd, window);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_KEYDOWN, VK_ESCAPE}, {WM_KEYDOWN, 'Q'}, {WM_KEYUP, 'Q'}}));
}

// Accepted keys come back sorted by time, so "3:x,1:y" gives Y before X. One trailing comma is
// allowed, but an empty entry in the middle is an error. A lone digit is the key of that
// character, while 0x51 is a key code, which must stay below 0x100.
TEST(KeyScript, ParsesNamesAndRejectsBadInput) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<WPARAM> keys;
    } cases[] = {
        {"1:Q", true, {'Q'}},
        {"3:x,1:y", true, {'Y', 'X'}},
        {"0:Esc,0:Space,0:Return,0:Left,0:F12,0:0x51,0:7",
         true,
         {VK_ESCAPE, VK_SPACE, VK_RETURN, VK_LEFT, VK_F12, 0x51, '7'}},
        {"", true, {}},
        {"1:Q,", true, {'Q'}},
        {"Q", false, {}},
        {"-1:Q", false, {}},
        {"1:", false, {}},
        {"1:QQ", false, {}},
        {"1:F13", false, {}},
        {"abc:Q", false, {}},
        {"nan:Q", false, {}},
        {"1:Q,,2:A", false, {}},
        {"1:0x100", false, {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so an error text left by one case cannot satisfy the next.
        std::vector<ScriptedKey> keys;
        std::string error;
        EXPECT_EQ(win32ParseKeyScript(c.text, keys, error), c.ok) << c.text;
        if (c.ok) {
            std::vector<WPARAM> got;
            for (const ScriptedKey& k : keys) {
                got.push_back(k.key);
            }
            EXPECT_EQ(got, c.keys) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(WindowClasses, UnknownClassAndBadRegistrationsFail) {
    // Selected here because this test does not use the fixture and may run alone.
    win32SelectBackend(WindowBackend::Headless);
    EXPECT_EQ(CreateWindowExA(0, "no such class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    WNDCLASSEXA c{};
    EXPECT_EQ(RegisterClassExA(&c), 0) << "no procedure, no name";
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

} // namespace
