// Windows, the message queue, message boxes and the cursor, on SDL2 or headless.
//
// [SECTION] Backend state
// [SECTION] Window classes and windows
// [SECTION] Input: SDL events and the key script
// [SECTION] The message queue
// [SECTION] Message boxes, cursor, process
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_sdl_video.h"
#include "platform/win32/win32_window_internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {

// [SECTION] Backend state

struct WindowClass {
    UINT style = 0;
    WNDPROC procedure = nullptr;
};

// Scripted keys with a forward-only position: next counts the entries already taken, and a key's
// time is measured from origin, the clock reading at the first pump after the script is set.
struct KeyScript {
    std::vector<ScriptedKey> keys;
    size_t next = 0;
    DWORD (*clock)() = nullptr;
    bool started = false;
    DWORD origin = 0;
};

// queueLock guards queue, quitPosted and quitCode. The other members are read and written without
// a lock, so they belong to the thread that runs the message loop.
struct WindowSystem {
    WindowBackend backend = WindowBackend::Sdl;
    bool fullScreen = false;
    int videoState = 0; // 0 not tried, 1 open, -1 failed
    std::string videoError;
    int cursorCount = 0;

    std::map<std::string, WindowClass> classes;
    // Kept in creation order, which decides what FirstTopLevelWindow returns. Each window has its
    // own allocation, so an HWND stays valid while the vector grows or shifts.
    std::vector<std::unique_ptr<HWND__>> windows;
    // Not an element of windows, so win32IsLiveWindow is false for it and calls such as ShowWindow
    // and DestroyWindow refuse it; GetClientRect lets it through by an explicit test.
    HWND__ desktop;
    KeyScript script;

    // The queue may be posted to from any thread.
    std::mutex queueLock;
    std::condition_variable queueSignal;
    std::deque<MSG> queue;
    // Quit is a flag beside the queue rather than an entry in it, so messages already waiting are
    // delivered first.
    bool quitPosted = false;
    int quitCode = 0;

    WindowSystem() {
        desktop.isDesktop = true;
        desktop.className = "#32769";
        desktop.width = 1920;
        desktop.height = 1080;
    }
};

// The object is never deleted, so no static destructor can take the queue away from a thread that
// still posts during exit. The local static is also initialised once even if two threads arrive
// together.
WindowSystem& System() {
    static WindowSystem* system = new WindowSystem; // lives to process exit
    return *system;
}

// Starts SDL video at most once and remembers the outcome in videoState; a failure is final, and
// later calls return false without another try. A build without SDL goes straight to the failed
// state.
bool OpenVideo() {
    WindowSystem& s = System();
#if !WIN32_WITH_SDL
    s.videoState = -1;
    s.videoError = "this build has no windows on the desktop";
#endif
    if (s.videoState == 0) {
#if WIN32_WITH_SDL
        // SDL reads this hint when its video part starts, so it has to be set before
        // win32StartSdlVideo.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
        if (win32StartSdlVideo(&s.videoError)) {
            s.videoState = 1;
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                s.desktop.width = mode.w;
                s.desktop.height = mode.h;
            }
        } else {
            s.videoState = -1;
        }
#endif
    }
    return s.videoState == 1;
}

HWND FirstTopLevelWindow() {
    for (auto& w : System().windows) {
        if (w->IsTopLevel()) {
            return w.get();
        }
    }
    return nullptr;
}

#if WIN32_WITH_SDL
// Goes from SDL's window id to our handle through the "hwnd" data that CreateWindowExA attaches.
// An id without a live window, such as 0 for a key event without focus, falls back to the first
// top-level window; the result is null if there is none.
HWND WindowFromSdlId(Uint32 id) {
    if (SDL_Window* sdl = SDL_GetWindowFromID(id)) {
        auto* window = static_cast<HWND>(SDL_GetWindowData(sdl, "hwnd"));
        if (win32IsLiveWindow(window)) {
            return window;
        }
    }
    return FirstTopLevelWindow();
}

DWORD MessageTime() {
    return SDL_GetTicks();
}
#else
DWORD MessageTime() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}
#endif

// Does not look at the window, because the window list has no lock and this may run on any thread;
// DispatchMessageA checks the handle later. The signal is sent after the lock is released, so a
// woken waiter can take the lock straight away.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& s = System();
    {
        std::lock_guard guard(s.queueLock);
        s.queue.push_back(MSG{window, message, wParam, lParam, MessageTime(), POINT{0, 0}});
    }
    s.queueSignal.notify_all();
}

} // namespace

void win32SelectBackend(WindowBackend backend) {
    System().backend = backend;
}
WindowBackend win32GetBackend() {
    return System().backend;
}
// Read when CreateWindowExA makes an SDL window, so a change affects later windows and leaves
// existing ones as they are.
void win32SetFullScreen(bool fullScreen) {
    System().fullScreen = fullScreen;
}

// Asking has a side effect: with the SDL backend the first call starts video. With the headless
// backend the answer is false and error is left untouched.
bool win32DisplayAvailable(std::string* error) {
    if (System().backend != WindowBackend::Sdl) {
        return false;
    }
    const bool open = OpenVideo();
    if (!open && error != nullptr) {
        *error = System().videoError;
    }
    return open;
}

// Rewinds to the first key and forgets the old origin. The keys must be in ascending time order,
// because RunKeyScript stops at the first one that is not yet due. A null clock turns the script
// off.
void win32SetKeyScript(std::vector<ScriptedKey> keys, DWORD (*clock)()) {
    KeyScript& script = System().script;
    script.keys = std::move(keys);
    script.next = 0;
    script.clock = clock;
    script.started = false;
}

// Compares addresses and never dereferences the handle, so callers may pass one whose window is
// already gone.
bool win32IsLiveWindow(HWND window) {
    if (window == nullptr) {
        return false;
    }
    for (auto& w : System().windows) {
        if (w.get() == window) {
            return true;
        }
    }
    return false;
}

// [SECTION] Window classes and windows

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    static char module;
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(&module) : nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == '\0') {
        return 0;
    }
    auto& classes = System().classes;
    // emplace leaves an existing entry alone, so a second registration of a name fails and the
    // first procedure stays in force. Classes are not removed, so the size gives distinct atoms:
    // the first class gets 0xC001, the second 0xC002.
    const auto [it, inserted] = classes.emplace(
        windowClass->lpszClassName, WindowClass{windowClass->style, windowClass->lpfnWndProc});
    if (!inserted) {
        return 0;
    }
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
    WindowSystem& s = System();
    if (className == nullptr) {
        return nullptr;
    }
    const auto found = s.classes.find(className);
    if (found == s.classes.end()) {
        return nullptr;
    }
    constexpr int kMaxSide = 16384;
    // One default replaces both sides: CW_USEDEFAULT with a height of 200 still gives 640 x 480.
    // This must come before the range check, since CW_USEDEFAULT is a negative int and would be
    // rejected there.
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    auto window = std::make_unique<HWND__>();
    window->className = className;
    window->procedure = found->second.procedure;
    window->title = windowName != nullptr ? windowName : "";
    window->style = style;
    window->x = x == CW_USEDEFAULT ? 0 : x;
    window->y = y == CW_USEDEFAULT ? 0 : y;
    window->width = width;
    window->height = height;
    window->parent = parent;

    // Child windows and headless windows exist just as HWND__ records; a top-level window on the
    // SDL backend also gets a real one.
    if (s.backend == WindowBackend::Sdl && window->IsTopLevel()) {
        if (!OpenVideo()) {
            return nullptr;
        }
#if WIN32_WITH_SDL
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (s.fullScreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        } else if (style & WS_THICKFRAME) {
            flags |= SDL_WINDOW_RESIZABLE;
        }
        // WS_CAPTION is two bits, and either of them counts as a caption here, so a popup loses
        // its border only when both are clear.
        if ((style & WS_POPUP) && !(style & WS_CAPTION)) {
            flags |= SDL_WINDOW_BORDERLESS;
        }
        int sx = x == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : x;
        int sy = y == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : y;
        int sw = width;
        int sh = height;
        if (s.fullScreen) {
            // Cover the desktop even where no window manager applies the full-screen state.
            flags |= SDL_WINDOW_BORDERLESS;
            // Only the SDL window takes the desktop's size. The HWND__ keeps the requested one, so
            // a 640 x 480 window on a 1920 x 1080 desktop still reports 640 x 480 from
            // GetClientRect.
            sx = sy = 0;
            sw = s.desktop.width;
            sh = s.desktop.height;
        }
        window->sdlWindow = SDL_CreateWindow(window->title.c_str(), sx, sy, sw, sh, flags);
        if (window->sdlWindow == nullptr) {
            std::fprintf(stderr, "CreateWindowExA: %s\n", SDL_GetError());
            return nullptr;
        }
        SDL_SetWindowData(window->sdlWindow, "hwnd", window.get());
        win32CreateRenderer(window.get());
#endif
    }
    HWND handle = window.get();
    // The window must be in the list before WM_CREATE is sent, because SendMessageA ignores
    // handles that are not live. A procedure that answers -1 vetoes the creation, and it then also
    // receives WM_DESTROY.
    s.windows.push_back(std::move(window));
    if (SendMessageA(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        ShowWindow(handle, SW_SHOW);
    }
    return handle;
}

BOOL DestroyWindow(HWND window) {
    if (!win32IsLiveWindow(window)) {
        return FALSE;
    }
    SendMessageA(window, WM_DESTROY, 0, 0);
    auto& windows = System().windows;
    // Searched only after the handler has run: the handler may create or destroy windows, which
    // would invalidate an iterator taken earlier.
    const auto it = std::find_if(windows.begin(), windows.end(),
                                 [window](const auto& w) { return w.get() == window; });
    if (it == windows.end()) {
        return TRUE; // destroyed by its own WM_DESTROY handler
    }
    // Taking the window out of the list ends its life as a handle before its SDL objects go; the
    // memory is freed when owned leaves scope. The texture goes before its renderer and the
    // renderer before its window, since destroying a renderer also frees its textures.
    std::unique_ptr<HWND__> owned = std::move(*it);
    windows.erase(it);
#if WIN32_WITH_SDL
    if (owned->texture != nullptr) {
        SDL_DestroyTexture(owned->texture);
    }
    if (owned->renderer != nullptr) {
        SDL_DestroyRenderer(owned->renderer);
    }
    if (owned->sdlWindow != nullptr) {
        SDL_DestroyWindow(owned->sdlWindow);
    }
#endif
    // Messages still queued for the window are dropped when they are dispatched.
    return TRUE;
}

HWND GetDesktopWindow() {
    return &System().desktop;
}

BOOL IsWindow(HWND window) {
    return win32IsLiveWindow(window) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
    if (!win32IsLiveWindow(window)) {
        return FALSE;
    }
    // Saved before the procedure is called, as the return value and the change test need the old
    // state. WM_SHOWWINDOW is sent on a real change only; showing a visible window again just
    // raises it.
    const BOOL wasVisible = window->visible ? TRUE : FALSE;
    const bool show = command != SW_HIDE;
    window->visible = show;
#if WIN32_WITH_SDL
    if (window->sdlWindow != nullptr) {
        if (show) {
            SDL_ShowWindow(window->sdlWindow);
            SDL_RaiseWindow(window->sdlWindow);
        } else {
            SDL_HideWindow(window->sdlWindow);
        }
    }
#endif
    if (show != (wasVisible != FALSE)) {
        SendMessageA(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    if (!win32IsLiveWindow(window)) {
        return FALSE;
    }
    if (window->visible) {
        SendMessageA(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (rect == nullptr || (window != &System().desktop && !win32IsLiveWindow(window))) {
        return FALSE;
    }
    *rect = RECT{0, 0, window->width, window->height};
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!win32IsLiveWindow(window)) {
        return FALSE;
    }
    window->title = text != nullptr ? text : "";
#if WIN32_WITH_SDL
    if (window->sdlWindow != nullptr) {
        SDL_SetWindowTitle(window->sdlWindow, window->title.c_str());
    }
#endif
    return TRUE;
}

int ShowCursor(BOOL show) {
    WindowSystem& s = System();
    // Calls add up: from 0, two hides give -2, and two shows are then needed before the cursor
    // appears again. The count is kept even while video is not open.
    s.cursorCount += show ? 1 : -1;
#if WIN32_WITH_SDL
    if (s.videoState == 1) {
        SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
#endif
    return s.cursorCount;
}

// [SECTION] Input: SDL events and the key script

namespace {

#if WIN32_WITH_SDL
// Packs the WM_KEY lParam: repeat count 1 in the low word, SDL's scan code in bits 16 to 23, bit
// 30 for a key that was already down, bit 31 for a release. Releasing scan code 4 gives
// 0xC0040001.
LPARAM KeyParameter(const SDL_KeyboardEvent& key, bool up) {
    LPARAM l = 1 | (static_cast<LPARAM>(key.keysym.scancode & 0xFF) << 16);
    if (key.repeat || up) {
        l |= LPARAM{1} << 30;
    }
    if (up) {
        l |= LPARAM{1} << 31;
    }
    return l;
}

// Puts x in the low word and y in the high word. The masks keep a negative coordinate from
// spilling into the other half: x = -1, y = 2 gives 0x0002FFFF, and the reader must sign-extend
// each half.
LPARAM PointParameter(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<uint32_t>(x & 0xFFFF));
}

void PostToAllTopLevel(UINT message) {
    for (auto& w : System().windows) {
        if (w->IsTopLevel()) {
            Post(w.get(), message, 0, 0);
        }
    }
}

// Translates waiting SDL events into queued messages; no window procedure runs here, so the window
// list cannot change during the loop.
void PumpSdlEvents() {
    if (System().videoState != 1) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: // the last window closed, or SIGINT / SIGTERM
            // Becomes a close request, so the program leaves by its usual WM_CLOSE path. Closing
            // the last window can queue WM_CLOSE twice; if the first destroys the window,
            // DispatchMessageA drops the second.
            PostToAllTopLevel(WM_CLOSE);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                Post(WindowFromSdlId(event.window.windowID), WM_CLOSE, 0, 0);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const WPARAM key = win32VirtualKeyFromSdl(event.key.keysym.sym);
            if (key == 0) {
                break;
            }
            const bool up = event.type == SDL_KEYUP;
            const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
            // A key pressed with Alt, or Alt itself, takes the SYS messages. TranslateMessage
            // makes no character from those, and DefWindowProcA relies on them to recognise
            // Alt+F4.
            const UINT message = alt || key == VK_MENU ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN)
                                                       : (up ? WM_KEYUP : WM_KEYDOWN);
            Post(WindowFromSdlId(event.key.windowID), message, key, KeyParameter(event.key, up));
            break;
        }
        case SDL_MOUSEMOTION: {
            WPARAM buttons = 0;
            if (event.motion.state & SDL_BUTTON_LMASK) {
                buttons |= MK_LBUTTON;
            }
            if (event.motion.state & SDL_BUTTON_RMASK) {
                buttons |= MK_RBUTTON;
            }
            Post(WindowFromSdlId(event.motion.windowID), WM_MOUSEMOVE, buttons,
                 PointParameter(event.motion.x, event.motion.y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            UINT message = 0;
            if (event.button.button == SDL_BUTTON_LEFT) {
                message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            }
            // Buttons other than left and right leave message at 0 and are dropped.
            if (message != 0) {
                Post(WindowFromSdlId(event.button.windowID), message,
                     down ? (event.button.button == SDL_BUTTON_LEFT ? MK_LBUTTON : MK_RBUTTON) : 0,
                     PointParameter(event.button.x, event.button.y));
            }
            break;
        }
        default:
            break;
        }
    }
}
#else
void PumpSdlEvents() {}
#endif

// Posts the keys that have come due since the last pump. With keys at 0, 500 and 900 ms and a
// first clock reading of 2000, the first key goes out at once, the second at the first pump from
// 2500 on, the third from 2900 on.
void RunKeyScript() {
    KeyScript& script = System().script;
    if (script.clock == nullptr || script.next >= script.keys.size()) {
        return;
    }
    const DWORD now = script.clock();
    if (!script.started) {
        script.started = true;
        script.origin = now;
    }
    // The subtraction is done in 32 unsigned bits, so it survives a wrap of the clock: origin
    // 0xFFFFFFF0 and now 0x10 give 32 ms.
    const double elapsed = static_cast<DWORD>(now - script.origin);
    HWND target = FirstTopLevelWindow();
    while (script.next < script.keys.size() && script.keys[script.next].milliseconds <= elapsed) {
        // The position advances even without a target, so a key that falls due before a window
        // exists is lost rather than delayed.
        const WPARAM key = script.keys[script.next++].key;
        if (target != nullptr) {
            Post(target, WM_KEYDOWN, key, 1);
            Post(target, WM_KEYUP, key, LPARAM{1} | (LPARAM{3} << 30));
        }
    }
}

} // namespace

// Queues the key whichever backend is chosen, and does nothing while there is no top-level window.
// It walks the window list without a lock, so call it on the message loop's thread.
void win32PostKey(WPARAM key, bool down) {
    if (HWND target = FirstTopLevelWindow()) {
        if (down) {
            Post(target, WM_KEYDOWN, key, 1);
        } else {
            Post(target, WM_KEYUP, key, LPARAM{1} | (LPARAM{3} << 30));
        }
    }
}

namespace {

void PumpInput() {
    if (System().backend == WindowBackend::Sdl) {
        PumpSdlEvents();
    } else {
        RunKeyScript();
    }
}

// [SECTION] The message queue

bool InFilter(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
    // A null window accepts messages for every window, and a range of 0 to 0 accepts every
    // message; otherwise both ends of the range are included.
    if (window != nullptr && m.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return m.message >= filterMin && m.message <= filterMax;
}

// Takes (or looks at) the first message that passes the filter; WM_QUIT once nothing else waits.
bool TakeMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    WindowSystem& s = System();
    std::lock_guard guard(s.queueLock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (InFilter(*it, window, filterMin, filterMax)) {
            *message = *it;
            if (remove) {
                s.queue.erase(it);
            }
            return true;
        }
    }
    // Reached when no queued message passes the filter, so messages the filter rejects may still
    // be waiting. WM_QUIT itself ignores the filter, and a look without removal leaves the flag
    // set for the next call.
    if (s.quitPosted) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, MessageTime(), {}};
        if (remove) {
            s.quitPosted = false;
        }
        return true;
    }
    return false;
}

} // namespace

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr) {
        return FALSE;
    }
    PumpInput();
    return TakeMessage(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (message == nullptr) {
        return -1;
    }
    WindowSystem& s = System();
    for (;;) {
        PumpInput();
        if (TakeMessage(message, window, filterMin, filterMax, true)) {
            return message->message == WM_QUIT ? FALSE : TRUE;
        }
#if WIN32_WITH_SDL
        if (s.backend == WindowBackend::Sdl && s.videoState == 1) {
            // The null pointer leaves the event in SDL's queue for the next PumpSdlEvents. Post
            // does not wake SDL, so the 10 ms limit bounds how long a message from another thread
            // can wait.
            SDL_WaitEventTimeout(nullptr, 10);
            continue;
        }
#endif
        {
            std::unique_lock lock(s.queueLock);
            // Needs no condition, as the loop checks the queue again after any wake. The timeout
            // keeps the key script's clock polled and covers a post that signals between
            // TakeMessage and this wait.
            s.queueSignal.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
}

BOOL TranslateMessage(const MSG* message) {
    if (message == nullptr || message->message != WM_KEYDOWN) {
        return FALSE;
    }
    const WPARAM key = message->wParam;
#if WIN32_WITH_SDL
    // Reads Shift as it is now, not as it was when the key went down.
    const bool shifted = System().videoState == 1 && (SDL_GetModState() & KMOD_SHIFT) != 0;
#else
    const bool shifted = false;
#endif
    WPARAM character = 0;
    if (key >= 'A' && key <= 'Z') {
        // Key codes of letters are upper case, so without Shift 'A' (65) becomes 'a' (97). Digits
        // ignore Shift, and the control keys below pass through because their codes equal their
        // ASCII characters.
        character = shifted ? key : key - 'A' + 'a';
    } else if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN ||
               key == VK_BACK || key == VK_TAB || key == VK_ESCAPE) {
        character = key;
    }
    if (character == 0) {
        return FALSE;
    }
    // Goes to the back of the queue. For a scripted key, whose press and release are posted
    // together, WM_CHAR therefore arrives after WM_KEYUP.
    Post(message->hwnd, WM_CHAR, character, message->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    // Drops messages whose window was destroyed while they waited, and those without a window,
    // such as WM_QUIT.
    if (message == nullptr || !win32IsLiveWindow(message->hwnd)) {
        return 0;
    }
    return message->hwnd->procedure(message->hwnd, message->message, message->wParam,
                                    message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Post(window, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!win32IsLiveWindow(window)) {
        return 0;
    }
    // A direct call on the caller's thread that bypasses the queue, so it overtakes posted
    // messages and the procedure can be re-entered from its own handlers.
    return window->procedure(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    WindowSystem& s = System();
    {
        std::lock_guard guard(s.queueLock);
        s.quitPosted = true;
        s.quitCode = exitCode;
    }
    s.queueSignal.notify_all();
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4) {
            // Sent to the window's own procedure instead of destroying the window here, so the
            // program can handle or refuse the close. The window may be gone when this returns.
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}

// [SECTION] Message boxes, cursor, process

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const char* safeText = text != nullptr ? text : "";
    const char* safeCaption = caption != nullptr ? caption : "Error";
    // Written before any attempt at a box, so the text gets out even without a display.
    std::fprintf(stderr, "%s: %s\n", safeCaption, safeText);
    std::fflush(stderr);
#if WIN32_WITH_SDL
    WindowSystem& s = System();
    if (s.backend == WindowBackend::Sdl && OpenVideo()) {
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        // The icon is a value in bits 4 to 7, not a set of flags: a warning (0x30) contains the
        // error bit (0x10), so the whole field has to be compared.
        if ((type & 0xF0) == MB_ICONERROR) {
            flags = SDL_MESSAGEBOX_ERROR;
        } else if ((type & 0xF0) == MB_ICONWARNING) {
            flags = SDL_MESSAGEBOX_WARNING;
        }
        SDL_Window* parent = win32IsLiveWindow(owner) ? owner->sdlWindow : nullptr;
        // A full-screen window would cover the box: leave full screen first.
        for (auto& w : s.windows) {
            if (w->sdlWindow != nullptr &&
                (SDL_GetWindowFlags(w->sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
                SDL_SetWindowFullscreen(w->sdlWindow, 0);
            }
        }
        // Forces the cursor on for the box without touching cursorCount, from which the program's
        // own choice is restored afterwards.
        SDL_ShowCursor(SDL_ENABLE);
        SDL_ShowSimpleMessageBox(flags, safeCaption, safeText, parent);
        SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
#else
    (void)owner;
    (void)type;
#endif
    return IDOK;
}

void ExitProcess(UINT exitCode) {
    // _Exit neither flushes streams nor runs exit handlers, so the flush has to come first.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}
