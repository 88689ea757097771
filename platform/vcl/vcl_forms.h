// Forms, the application and its message loop, the screen, and popup menus.
//
// [SECTION] Index
//   TCustomForm/TForm   a top-level window: an SDL2 window (or none, headless) showing a picture
//                       of the form that the controls paint into; shapes from window regions;
//                       the system move loop
//   TApplication        creates forms, runs the message loop, ends on Terminate
//   TPopupMenu          a menu shown at a screen point (records where it was shown)
//
// Without a display (or before it is shown) a form works the same way, without a window: tests
// drive it through HandleMouse and read its picture.
#pragma once

#include "platform/vcl/vcl_controls.h"

#include <memory>
#include <string>
#include <vector>

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};

struct TFormWindow; // the SDL side of a form, private to vcl_forms.cpp

class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    // A token for the form's window, valid for the form's life (regions are set on it).
    HWND Handle() const { return reinterpret_cast<HWND>(const_cast<TCustomForm*>(this)); }

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetClientWidth(int w) { SetWidth(w); }
    void SetClientHeight(int h) { SetHeight(h); }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    void Show();
    void Hide();
    bool Showing() const { return showing_; }
    // Closes the form: the main form's close ends the application.
    void Close();

    // The picture of the form's client area (32 bits, top-down), as last painted.
    HBITMAP Picture() const { return picture_; }
    // Paints every invalid part now and presents it.
    void PaintInvalid();
    void InvalidateRect(const RECT& rect);
    // The window's shape (its region in window coordinates), null when it has none.
    const HRGN__* Shape() const { return shape_; }
    // Screen position of the client area (the window's when there is no frame).
    POINT ScreenOrigin() const;

    // Mouse input in client coordinates, as the window delivers it: msg is WM_MOUSEMOVE,
    // WM_LBUTTONDOWN, WM_LBUTTONUP, ... keys are the MK_* flags. Goes to the capturing control,
    // else the control under the point, else the form, and sends the entered and left
    // notifications. outside: the mouse has left the window.
    void HandleMouse(UINT msg, WPARAM keys, int x, int y);
    void HandleMouseLeftWindow();
    // A control leaves the form: the form forgets it as the control under the mouse.
    void ForgetControl(TControl* control);

    void WndProc(TMessage& message) override;
    bool SetPublishedProperty(const std::string& name, const TValue& value) override;

    // Reads the form description stored as the named resource into this form.
    void InitInheritedComponent(const std::string& resourceName);

protected:
    void Paint(TCanvas* canvas, const RECT& rect);

private:
    friend class TApplication;
    friend struct TFormWindow;
    void CreateWindowNow();
    void Present(const RECT& rect);
    void SystemMove();
    void UpdateMouseControl(TControl* target);
    void ApplyShape();

    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TPosition position_ = TPosition::poDesigned;
    bool showing_ = false;
    HBITMAP picture_ = nullptr;
    HDC pictureDC_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    TCanvas canvas_;
    RECT invalid_{0, 0, 0, 0};
    const HRGN__* shape_ = nullptr;
    TControl* mouseControl_ = nullptr;
    std::unique_ptr<TFormWindow> window_;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
};

// --- TApplication --------------------------------------------------------------------------------

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    void Initialize();
    // Creates a form owned by the application; the first becomes the main form.
    template <typename T> void CreateForm(T** reference) {
        T* form = new T(this);
        if (!mainForm_)
            mainForm_ = form;
        if (reference)
            *reference = form;
    }
    TCustomForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches input until Terminate (or the main form closes).
    void Run();
    // Lets pending input be handled and invalid areas painted, then returns.
    void ProcessMessages();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Reports an exception that reached the message loop: on stderr and in a message box.
    void ShowException(const std::exception& e);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& t) { title_ = t; }

private:
    void HandleEvents(int waitMilliseconds);
    TCustomForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::string title_;
};

// The program's application object (made by the first use).
TApplication* Application();

// Frees the application object and its forms (end of the program).
void FinalizeApplication();

// The mouse pointer's position on the screen (the last one a form saw, without a display).
POINT MouseCursorPos();

// True when forms can open real windows (a display is available). Tests may switch windows off.
bool VclWindowsAvailable();
void VclDisableWindows();

// --- TPopupMenu ----------------------------------------------------------------------------------

class TPopupMenu : public TComponent {
public:
    using TComponent::TComponent;
    // Shows the menu at a screen point. There are no items to choose from here; the call is
    // recorded (LastPopup) and OnPopup is raised.
    virtual void Popup(int X, int Y);
    POINT LastPopup() const { return lastPopup_; }
    int PopupCount() const { return popupCount_; }
    TNotifyEvent OnPopup;

private:
    POINT lastPopup_{0, 0};
    int popupCount_ = 0;
};
