// The intro's shell: start-up, the window procedure and the message loop.
#include "intro/app/winmain.h"

#include "intro/app/orvo_device.h"
#include "intro/scene/scene.h"

// Sets up the window, device and scene, then handles messages and draws frames in turn.
// IntroStartUp has to run before the first IntroLoopUntilFrame. Escape, closing the window and a
// failed device all end the same way: PostQuitMessage leaves a WM_QUIT, which the loop takes and
// turns into the exit code.
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_KEYDOWN: // auto-repeat included: every key-down acts once
        if (wParam == VK_ESCAPE) {
            PostQuitMessage(0);
        } else {
            HandleSceneKey(wParam);
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void IntroStartUp() {
    HINSTANCE instance = GetModuleHandleA(nullptr);

    WNDCLASSEXA windowClass = {48,      CS_CLASSDC, WindowProc, 0,       0,      instance,
                               nullptr, nullptr,    nullptr,    nullptr, "orvo", nullptr};
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "orvo", "orvointroengine", WS_OVERLAPPEDWINDOW, 100, 100, 640,
                                  480, GetDesktopWindow(), nullptr, instance, nullptr);

    if (SUCCEEDED(orvoDevice.Init(window, 640, 480, FALSE))) {
        // The scene's resources need the device, so this runs only after Init succeeded.
        PrepareScene();
        ShowWindow(window, SW_SHOWDEFAULT);
        UpdateWindow(window);
        BuildScene();
        ShowCursor(FALSE);
    } else {
        // The window is never shown. The exit code tells the caller that start-up failed.
        PostQuitMessage(1);
    }
}

bool IntroLoopUntilFrame(int* exitCode) {
    MSG message;
    for (;;) {
        // PM_NOREMOVE leaves the message for GetMessageA, whose zero result marks WM_QUIT. Waiting
        // messages go before drawing, so after a failed start-up the loop ends without calling
        // RenderFrame on a null device.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            RenderFrame();
            return true;
        }
        if (!GetMessageA(&message, nullptr, 0, 0)) {
            *exitCode = static_cast<int>(message.wParam);
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    IntroStartUp();
    int exitCode = 0;
    // The condition does all the work; exitCode is written only by the call that returns false.
    while (IntroLoopUntilFrame(&exitCode)) {
    }
    return exitCode;
}
