// Forms on SDL2 windows (X11 shapes from window regions, the system move loop), the application
// and its message loop, and popup menus.
#include "platform/vcl/vcl_forms.h"

#include "platform/vcl/vcl_reader.h"
#include "platform/win32/win32_sdl_video.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

#include <algorithm>
#include <cstdio>
#include <map>

// --- Windows -------------------------------------------------------------------------------------

namespace {

// Puts forms on SDL windows and drives them. A form draws into an offscreen picture of its own;
// changes collect in one invalid rectangle, PaintInvalid redraws that part and Present copies it
// to the window. SDL events come in through HandleEvents, which finds the form by window ID and
// passes mouse input to HandleMouse, and from there to the control that should get it. Show makes
// the window if there is none yet; without a video driver the forms still draw into their
// pictures. This flag overrides the driver check for the whole process.
bool windowsDisabled = false;

// Maps SDL window IDs to forms without owning them. CreateWindowNow adds the entry and
// ~TFormWindow removes it, so an event still queued for a closed window finds no form.
std::map<Uint32, TCustomForm*>& FormsByWindow() {
    static std::map<Uint32, TCustomForm*> forms;
    return forms;
}

} // namespace

bool VclWindowsAvailable() {
    // Checked before the static below: when windows are disabled before the first call, SDL video
    // is not started from here at all.
    if (windowsDisabled)
        return false;
    // Forms draw in software and copy their picture to the window; an accelerated framebuffer
    // would make SDL recreate the window for OpenGL, dropping its shape.
    static const bool available = [] {
        // The hint has to be set before video starts. The result is kept, so a failed start is not
        // tried again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return win32StartSdlVideo(nullptr);
    }();
    return available;
}

void VclDisableWindows() {
    windowsDisabled = true;
}

namespace {
POINT lastCursor{0, 0};
} // namespace

POINT MouseCursorPos() {
    if (VclWindowsAvailable()) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        return {x, y};
    }
    // Without windows, the answer is the place of the last mouse message that HandleMouse got, or
    // 0, 0 before the first.
    return lastCursor;
}

struct TFormWindow {
    SDL_Window* window = nullptr;

    ~TFormWindow() {
        if (window) {
            FormsByWindow().erase(SDL_GetWindowID(window));
            SDL_DestroyWindow(window);
        }
    }

    // Sets the window's bounding and input shapes (X11 shape extension) to the rectangles of the
    // region, or removes the shape. Other video drivers keep the rectangular window.
    // The pointer's position on the screen and whether the left button is down, asked of the
    // X server itself (SDL's global state is cached between pointer motions and misses a press
    // or release made without moving).
    bool Pointer(int* x, int* y, bool* leftDown) const {
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo fails unless the caller has filled in the version first.
        SDL_VERSION(&info.version);
        if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
            Display* display = info.info.x11.display;
            Window root, child;
            int rootX, rootY, winX, winY;
            unsigned int mask;
            // XQueryPointer returns false when the pointer is on another X screen than this root
            // window; the SDL state below then serves instead.
            if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY,
                              &winX, &winY, &mask)) {
                *x = rootX;
                *y = rootY;
                *leftDown = (mask & Button1Mask) != 0;
                return true;
            }
        }
#endif
        const Uint32 buttons = SDL_GetGlobalMouseState(x, y);
        *leftDown = (buttons & SDL_BUTTON_LMASK) != 0;
        return true;
    }

    // A null region brings back the plain rectangle. The input shape is set along with the
    // bounding shape, so clicks on the cut-away parts go to whatever lies behind the window.
    void SetShape(const HRGN__* region) {
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        Display* display = info.info.x11.display;
        Window xwindow = info.info.x11.window;
        int eventBase, errorBase;
        if (!XShapeQueryExtension(display, &eventBase, &errorBase))
            return;
        if (!region) {
            XShapeCombineMask(display, xwindow, ShapeBounding, 0, 0, None, ShapeSet);
            XShapeCombineMask(display, xwindow, ShapeInput, 0, 0, None, ShapeSet);
        } else {
            std::vector<XRectangle> rects;
            for (const RECT& r : region->rects)
                rects.push_back({short(r.left), short(r.top), (unsigned short)(r.right - r.left),
                                 (unsigned short)(r.bottom - r.top)});
            XShapeCombineRectangles(display, xwindow, ShapeBounding, 0, 0, rects.data(),
                                    int(rects.size()), ShapeSet, Unsorted);
            XShapeCombineRectangles(display, xwindow, ShapeInput, 0, 0, rects.data(),
                                    int(rects.size()), ShapeSet, Unsorted);
        }
        // Xlib buffers requests; without the flush the new shape could wait until something else
        // sends the buffer.
        XFlush(display);
#else
        (void)region;
#endif
    }
};

// --- TCustomForm ---------------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetVisible(false);
    pictureDC_ = CreateCompatibleDC(nullptr);
    canvas_.SetHandle(pictureDC_);
    // The region is remembered as well as applied, because it can arrive before the window exists;
    // CreateWindowNow applies it then.
    GdiSetWindowShapeSink(Handle(), [this](HWND, const HRGN__* region, BOOL redraw) {
        shape_ = region;
        ApplyShape();
        if (redraw)
            InvalidateRect(ClientRect());
    });
    // Comes last, because it makes the first picture and needs pictureDC_ to select it into.
    SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
    if (Application()->MainForm() == this && !Application()->Terminated())
        Application()->Terminate();
    // The base destructors can no longer recognise this object as a form, so a capture held by one
    // of its controls has to be let go here.
    if (GetCaptureControl() && GetParentForm(GetCaptureControl()) == this)
        ReleaseCapture();
    // The sink captured this and must not be called after the form is gone.
    GdiSetWindowShapeSink(Handle(), nullptr);
    window_.reset();
    canvas_.SetHandle(nullptr);
    // A bitmap should not be deleted while it is selected into a DC, so the original one goes back
    // in before the DC and the picture are deleted.
    SelectObject(pictureDC_, oldBitmap_);
    DeleteDC(pictureDC_);
    if (picture_)
        DeleteObject(picture_);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    // Before the window exists the style is just stored; CreateWindowNow reads it for the window
    // flags.
    if (window_ && window_->window)
        SDL_SetWindowBordered(window_->window,
                              style == TFormBorderStyle::bsNone ? SDL_FALSE : SDL_TRUE);
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool resized = AWidth != Width() || AHeight != Height() || !picture_;
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (resized && Width() > 0 && Height() > 0) {
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down, which is how Present hands
        // them to SDL.
        info.bmiHeader = {
            sizeof(BITMAPINFOHEADER), Width(), -Height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (picture) {
            HGDIOBJ previous = SelectObject(pictureDC_, picture);
            // The first swap returns the DC's original bitmap, which is kept for the destructor.
            // Later swaps free the previous picture, which by then is no longer selected. When
            // creating a bitmap fails, the old picture stays in use.
            if (!oldBitmap_)
                oldBitmap_ = previous;
            else if (picture_)
                DeleteObject(picture_);
            picture_ = picture;
        }
        InvalidateRect(ClientRect());
    }
    if (window_ && window_->window) {
        SDL_SetWindowSize(window_->window, Width(), Height());
        SDL_SetWindowPosition(window_->window, Left(), Top());
    }
}

POINT TCustomForm::ScreenOrigin() const {
    // The window manager may have put the window somewhere else than Left and Top say, so SDL is
    // asked.
    if (window_ && window_->window) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_->window, &x, &y);
        return {x, y};
    }
    return {Left(), Top()};
}

void TCustomForm::CreateWindowNow() {
    if (window_ || !VclWindowsAvailable())
        return;
    int x = Left(), y = Top();
    // These four positions are treated alike: the form goes to the middle of display 0. On a 1920
    // by 1080 display, a 320 by 240 form lands at 800, 420. If the display cannot be queried, Left
    // and Top are used.
    if (position_ == TPosition::poDesktopCenter || position_ == TPosition::poScreenCenter ||
        position_ == TPosition::poMainFormCenter || position_ == TPosition::poOwnerFormCenter) {
        SDL_Rect desktop;
        if (SDL_GetDisplayBounds(0, &desktop) == 0) {
            x = desktop.x + (desktop.w - Width()) / 2;
            y = desktop.y + (desktop.h - Height()) / 2;
        }
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (borderStyle_ == TFormBorderStyle::bsNone)
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window = SDL_CreateWindow(Caption().c_str(), x, y, Width(), Height(), flags);
    if (!window) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return;
    }
    window_ = std::make_unique<TFormWindow>();
    window_->window = window;
    FormsByWindow()[SDL_GetWindowID(window)] = this;
    // The base version records the place without sending size and position back to SDL, as the
    // form's own SetBounds would.
    TWinControl::SetBounds(x, y, Width(), Height());
    ApplyShape();
}

void TCustomForm::ApplyShape() {
    if (window_)
        window_->SetShape(shape_);
}

void TCustomForm::Show() {
    SetVisible(true);
    // Has to be set before PaintInvalid below, since Present skips a form that is not showing.
    showing_ = true;
    CreateWindowNow();
    if (window_ && window_->window) {
        SDL_ShowWindow(window_->window);
        SDL_RaiseWindow(window_->window);
    }
    InvalidateRect(ClientRect());
    PaintInvalid();
}

void TCustomForm::Hide() {
    showing_ = false;
    SetVisible(false);
    if (window_ && window_->window)
        SDL_HideWindow(window_->window);
}

void TCustomForm::Close() {
    // Closing hides the form and keeps the object, so it can be shown again; closing the main form
    // also calls Terminate.
    Hide();
    if (Application()->MainForm() == this)
        Application()->Terminate();
}

void TCustomForm::InvalidateRect(const RECT& rect) {
    RECT clipped;
    const RECT client = ClientRect();
    if (!IntersectRect(&clipped, &rect, &client))
        return;
    // One bounding rectangle is kept, not a list. Marking {0, 0, 10, 10} and {100, 100, 110, 110}
    // leads to repainting {0, 0, 110, 110}.
    UnionRect(&invalid_, &invalid_, &clipped);
}

void TCustomForm::Paint(TCanvas* canvas, const RECT& rect) {
    HDC dc = canvas->Handle();
    HBRUSH brush = CreateSolidBrush(ColorToRGB(Color()));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    PaintControls(canvas, dc, rect, {0, 0});
}

void TCustomForm::PaintInvalid() {
    if (IsRectEmpty(&invalid_) || !picture_)
        return;
    // Copied and cleared before painting, so that an Invalidate made during Paint is kept for the
    // next pass and not wiped out.
    const RECT rect = invalid_;
    SetRectEmpty(&invalid_);
    Paint(&canvas_, rect);
    Present(rect);
}

void TCustomForm::Present(const RECT& rect) {
    if (!window_ || !window_->window || !showing_ || !picture_)
        return;
    // Asked for each time, because SDL drops the window surface when the window is resized.
    SDL_Surface* target = SDL_GetWindowSurface(window_->window);
    if (!target)
        return;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        picture_->storage.data(), picture_->width, picture_->height, 32, picture_->stride,
        SDL_PIXELFORMAT_XRGB8888);
    if (!source)
        return;
    SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    // SDL_BlitSurface writes the clipped rectangle into its destination argument, so a copy is
    // passed and area stays whole for the update.
    SDL_Rect destination = area;
    SDL_BlitSurface(source, &area, target, &destination);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurfaceRects(window_->window, &area, 1);
}

void TCustomForm::UpdateMouseControl(TControl* target) {
    if (target == mouseControl_)
        return;
    // While one control holds the capture, the others hear neither enter nor leave, although
    // mouseControl_ still follows the mouse.
    TControl* capture = GetCaptureControl();
    if (mouseControl_ && (!capture || capture == mouseControl_))
        mouseControl_->Perform(CM_MOUSELEAVE, 0, 0);
    mouseControl_ = target;
    if (mouseControl_ && (!capture || capture == mouseControl_))
        mouseControl_->Perform(CM_MOUSEENTER, 0, 0);
}

void TCustomForm::ForgetControl(TControl* control) {
    if (mouseControl_ == control)
        mouseControl_ = nullptr;
    if (GetCaptureControl() == control)
        ReleaseCapture();
}

void TCustomForm::HandleMouse(UINT msg, WPARAM keys, int x, int y) {
    const POINT screen = ScreenOrigin();
    lastCursor = {screen.x + x, screen.y + y};
    TControl* target = GetCaptureControl();
    // A capture held by a control of another form does not redirect this form's input.
    if (target && GetParentForm(target) != this)
        target = nullptr;
    if (!target)
        target = ControlAtPos({x, y});
    // Enter and leave go out before the move itself, so that, without a capture, a control hears
    // that the mouse entered before it gets its first move.
    if (msg == WM_MOUSEMOVE)
        UpdateMouseControl(ControlAtPos({x, y}));
    if (!target)
        target = this;
    const POINT origin = target == this ? POINT{0, 0} : target->ClientOrigin();
    // For a control at 20, 10, the form point 30, 40 becomes 10, 30. Under a capture the result
    // can be negative, which the signed halves of lParam allow.
    target->Perform(msg, keys, MakeMouseLParam(x - origin.x, y - origin.y));
    // A release may end a capture while the mouse is elsewhere: catch up on entered and left.
    if (msg != WM_MOUSEMOVE)
        UpdateMouseControl(ControlAtPos({x, y}));
}

void TCustomForm::HandleMouseLeftWindow() {
    if (!GetCaptureControl())
        UpdateMouseControl(nullptr);
}

// The system move: the window follows the mouse until the left button is released.
void TCustomForm::SystemMove() {
    if (!window_ || !window_->window)
        return;
    int startX = 0, startY = 0, windowX = 0, windowY = 0;
    bool down = false;
    window_->Pointer(&startX, &startY, &down);
    SDL_GetWindowPosition(window_->window, &windowX, &windowY);
    for (;;) {
        SDL_PumpEvents();
        int x = 0, y = 0;
        window_->Pointer(&x, &y, &down);
        if (!down)
            break;
        if (x != startX || y != startY) {
            // The offset is taken from the start of the drag, not from the last step, so skipped
            // steps do not add up to an error. A pointer going from 500, 300 to 520, 310 moves a
            // window from 400, 200 to 420, 210.
            SDL_SetWindowPosition(window_->window, windowX + x - startX, windowY + y - startY);
            TWinControl::SetBounds(windowX + x - startX, windowY + y - startY, Width(), Height());
        }
        SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL); // the move loop eats the mouse input
        SDL_Delay(5);
    }
    // Also drops a button release that is already queued, so it does not reach the controls as a
    // mouse message.
    SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
    int x = 0, y = 0;
    // The window manager may have adjusted the move, so the final place is read back.
    SDL_GetWindowPosition(window_->window, &x, &y);
    TWinControl::SetBounds(x, y, Width(), Height());
}

void TCustomForm::WndProc(TMessage& message) {
    // The low four bits are masked off before the comparison: 0xF012 & 0xFFF0 is 0xF010, which is
    // SC_MOVE. The sender gets control back after the button is released.
    if (message.Msg == WM_SYSCOMMAND && (message.WParam & 0xFFF0) == SC_MOVE) {
        SystemMove();
        return;
    }
    TWinControl::WndProc(message);
}

bool TCustomForm::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "BorderStyle") {
        // The number from AsEnum is cast as it stands, so the list has to keep the order of the
        // enumerators.
        SetBorderStyle(TFormBorderStyle(value.AsEnum(
            {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"})));
    } else if (name == "Position") {
        SetPosition(TPosition(value.AsEnum(
            {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
             "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"})));
    } else if (name == "ClientWidth") {
        SetClientWidth(value.AsInteger());
    } else if (name == "ClientHeight") {
        SetClientHeight(value.AsInteger());
    } else if (name == "OldCreateOrder") {
        value.AsBoolean();
    } else if (name == "PixelsPerInch" || name == "TextHeight") {
        value.AsInteger(); // laid out at 96 pixels per inch; nothing is rescaled
    } else {
        return TWinControl::SetPublishedProperty(name, value);
    }
    return true;
}

void TCustomForm::InitInheritedComponent(const std::string& resourceName) {
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!FindResource(resourceName, &data, &size))
        throw EReadError("resource " + resourceName + " not found");
    ReadComponentText(this, std::string(reinterpret_cast<const char*>(data), size));
}

// --- TApplication --------------------------------------------------------------------------------

namespace {
std::unique_ptr<TApplication>& ApplicationObject() {
    static std::unique_ptr<TApplication> application;
    return application;
}
} // namespace

TApplication* Application() {
    auto& app = ApplicationObject();
    if (!app)
        app = std::make_unique<TApplication>(nullptr);
    return app.get();
}

void FinalizeApplication() {
    ApplicationObject().reset();
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
    // The forms go first, while the application object is still there for them to ask.
    while (!Components().empty())
        delete Components().back();
    mainForm_ = nullptr;
}

void TApplication::Initialize() {}

void TApplication::ShowException(const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    if (VclWindowsAvailable())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title_.empty() ? "Error" : title_.c_str(),
                                 e.what(), nullptr);
}

namespace {

WPARAM KeysFromButtons(Uint32 state) {
    WPARAM keys = 0;
    if (state & SDL_BUTTON_LMASK)
        keys |= MK_LBUTTON;
    if (state & SDL_BUTTON_RMASK)
        keys |= MK_RBUTTON;
    if (state & SDL_BUTTON_MMASK)
        keys |= MK_MBUTTON;
    // The modifier keys are read as they are now, while the buttons come from the caller.
    const SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT)
        keys |= MK_SHIFT;
    if (mod & KMOD_CTRL)
        keys |= MK_CONTROL;
    return keys;
}

TCustomForm* FormOf(Uint32 windowID) {
    auto it = FormsByWindow().find(windowID);
    return it == FormsByWindow().end() ? nullptr : it->second;
}

// Returns 0 for other buttons, and HandleEvents drops those. Only the left button has a
// double-click message here; a fast second right press arrives as a plain press.
UINT ButtonMessage(Uint8 button, bool down, bool doubleClick) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return down ? (doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
        return 0;
    }
}

// The first control on the form that takes the character as its accelerator.
void SendDialogChar(TWinControl* container, char c) {
    for (TControl* control : container->Controls()) {
        if (control->Perform(CM_DIALOGCHAR, WPARAM(static_cast<unsigned char>(c)), 0))
            return;
        if (auto* inner = dynamic_cast<TWinControl*>(control))
            SendDialogChar(inner, c);
    }
}

} // namespace

void TApplication::HandleEvents(int waitMilliseconds) {
    if (!VclWindowsAvailable())
        return;
    SDL_Event e;
    // Waits for the first event only; the loop below then takes what is queued without waiting.
    if (!SDL_WaitEventTimeout(&e, waitMilliseconds))
        return;
    do {
        switch (e.type) {
        case SDL_QUIT:
            Terminate();
            break;
        case SDL_MOUSEMOTION:
            if (TCustomForm* form = FormOf(e.motion.windowID))
                form->HandleMouse(WM_MOUSEMOVE, KeysFromButtons(e.motion.state), e.motion.x,
                                  e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            TCustomForm* form = FormOf(e.button.windowID);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // The count has to be exactly 2, so a third quick press counts as a single press
            // again.
            const UINT msg = ButtonMessage(e.button.button, down, down && e.button.clicks == 2);
            if (form && msg)
                form->HandleMouse(msg, KeysFromButtons(SDL_GetMouseState(nullptr, nullptr)),
                                  e.button.x, e.button.y);
            break;
        }
        case SDL_KEYDOWN:
            if (TCustomForm* form = FormOf(e.key.windowID)) {
                const SDL_Keycode key = e.key.keysym.sym;
                // SDL gives letter keys in lower case whatever Shift does, so 'A' to 'Z' need no
                // test.
                if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
                    SendDialogChar(form, char(key));
            }
            break;
        case SDL_WINDOWEVENT:
            if (TCustomForm* form = FormOf(e.window.windowID)) {
                switch (e.window.event) {
                case SDL_WINDOWEVENT_LEAVE:
                    form->HandleMouseLeftWindow();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    form->InvalidateRect(form->ClientRect());
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    form->Close();
                    break;
                default:
                    break;
                }
            }
            break;
        default:
            break;
        }
    } while (!terminated_ && SDL_PollEvent(&e));
}

void TApplication::ProcessMessages() {
    try {
        // Takes what is queued and returns without waiting. An exception from a handler ends this
        // batch; the events behind it stay in SDL's queue for the next call.
        HandleEvents(0);
    } catch (const std::exception& ex) {
        ShowException(ex);
    }
    for (TComponent* c : Components())
        if (auto* form = dynamic_cast<TCustomForm*>(c))
            form->PaintInvalid();
}

void TApplication::Run() {
    if (mainForm_)
        mainForm_->Show();
    // Each round waits up to 10 ms for input, then repaints what the handlers marked. An exception
    // from a handler is shown and the loop goes on.
    while (!terminated_) {
        try {
            HandleEvents(10);
        } catch (const std::exception& ex) {
            ShowException(ex);
        }
        for (TComponent* c : Components())
            if (auto* form = dynamic_cast<TCustomForm*>(c))
                form->PaintInvalid();
        if (!VclWindowsAvailable() && !terminated_)
            SDL_Delay(10); // nothing can arrive; wait for Terminate from elsewhere
    }
}

// --- TPopupMenu ----------------------------------------------------------------------------------

void TPopupMenu::Popup(int X, int Y) {
    // Recorded before OnPopup runs, so that the handler can already rely on the place and the
    // count. No menu is drawn here.
    lastPopup_ = {X, Y};
    ++popupCount_;
    if (OnPopup)
        OnPopup(this);
}
