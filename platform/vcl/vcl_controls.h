// Controls: bounds, parent, visibility, enabled state, the mouse (capture, clicks, entered and
// left notifications), messages, painting on the form, and the image control.
//
// [SECTION] Index
//   Messages          TMessage and the component notifications (CM_*)
//   TControl          the base of everything on a form
//   TWinControl       a control that holds other controls
//   TGraphicControl   a control without a window that paints on its parent's canvas
//   TImage            a graphic control that shows a picture
//   Mouse             the control that has captured the mouse
//
// Mouse messages carry client coordinates of the control that receives them in lParam (x in the
// low word, y in the high word, both signed) and the MK_* flags in wParam, as the window
// messages do. A form sends them to the control under the mouse, or to the capturing control.
#pragma once

#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/win32/winuser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// --- [SECTION] Messages --------------------------------------------------------------------------

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6; // WParam: the character
constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;

// Packs client coordinates into a mouse message's lParam and back.
constexpr LPARAM MakeMouseLParam(int x, int y) {
    return LPARAM((uint32_t(uint16_t(int16_t(x)))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}
constexpr POINT MouseLParamPoint(LPARAM l) {
    return {int16_t(uint16_t(l & 0xFFFF)), int16_t(uint16_t((l >> 16) & 0xFFFF))};
}

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state of a mouse event: ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble.
enum TShiftStateFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
using TShiftState = unsigned;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// Control style flags.
enum TControlStyleFlag : unsigned {
    csAcceptsControls = 1u << 0,
    csCaptureMouse = 1u << 1,
    csDesignInteractive = 1u << 2,
    csClickEvents = 1u << 3,
    csFramed = 1u << 4,
    csSetCaption = 1u << 5,
    csOpaque = 1u << 6,
    csDoubleClicks = 1u << 7,
    csFixedWidth = 1u << 8,
    csFixedHeight = 1u << 9,
    csNoDesignVisible = 1u << 10,
    csReplicatable = 1u << 11,
    csNoStdEvents = 1u << 12,
    csDisplayDragImage = 1u << 13,
    csReflector = 1u << 14,
    csActionClient = 1u << 15,
    csMenuEvents = 1u << 16,
};
using TControlStyle = unsigned;

// --- [SECTION] TControl --------------------------------------------------------------------------

class TWinControl;
class TCustomForm;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override; // leaves its parent

    // Bounds in the parent's client coordinates.
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    RECT BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    RECT ClientRect() const { return {0, 0, width_, height_}; }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    virtual bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);

    TControlStyle ControlStyle() const { return controlStyle_; }
    void SetControlStyle(TControlStyle style) { controlStyle_ = style; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption); // sends CM_TEXTCHANGED
    TFont* Font() { return font_.get(); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool parentFont);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v) { showHint_ = v; }

    TNotifyEvent OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Sends a message straight to the control's message handling and returns its result.
    LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
    // Message handling; descendants handle their own messages and pass the rest on.
    virtual void WndProc(TMessage& message);

    // Asks for a later repaint of the control's area, or repaints it now.
    virtual void Invalidate();
    virtual void Repaint();
    void Update();

    // Whether the mouse is captured by this control (it then gets all mouse messages).
    bool MouseCapture() const;
    void SetMouseCapture(bool capture);

    // Screen and client coordinates.
    POINT ClientToScreen(POINT p) const;
    POINT ScreenToClient(POINT p) const;
    // Client coordinates of the control translated to its form's client coordinates.
    POINT ClientOrigin() const;

    bool SetPublishedProperty(const std::string& name, const TValue& value) override;
    TPersistent* GetPublishedObject(const std::string& name) override;

protected:
    // The steps of the mouse messages: they raise the events.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();
    // The font changed (own font, or the parent's while ParentFont is on).
    void FontChanged();

    bool clicked_ = false; // a left press with csClickEvents is pending its release

private:
    friend class TWinControl;
    void DispatchMouse(TMessage& m);

    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TWinControl* parent_ = nullptr;
    bool visible_ = true;
    bool enabled_ = true;
    TControlStyle controlStyle_ = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    std::string caption_;
    std::unique_ptr<TFont> font_;
    bool parentFont_ = true;
    TColor color_ = clBtnFace;
    bool showHint_ = false;
};

// The form a control lies on, directly or through containers; null when it has none.
TCustomForm* GetParentForm(const TControl* control);

// --- [SECTION] TWinControl -----------------------------------------------------------------------

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override; // children leave (the owner frees them)

    // The children in stacking order: the first is at the bottom.
    const std::vector<TControl*>& Controls() const { return controls_; }
    int ControlCount() const { return int(controls_.size()); }
    // The topmost visible child at a client point, or null.
    TControl* ControlAtPos(POINT p) const;
    // Paints the children that intersect rect (client coordinates) onto the canvas, bottom first.
    void PaintControls(TCanvas* canvas, HDC dc, const RECT& rect, POINT origin);

private:
    friend class TControl;
    std::vector<TControl*> controls_;
};

// --- [SECTION] TGraphicControl -------------------------------------------------------------------

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);

    // The parent's surface, with the origin at the control's top-left corner and clipped to the
    // control (and to the area being painted). Valid during Paint; at other times it draws on
    // the form's picture directly, which shows at the next presentation.
    TCanvas* Canvas();
    // Called by the form with the canvas prepared.
    void PaintOn(HDC dc);

protected:
    virtual void Paint() {}

private:
    TCanvas canvas_;
};

// --- [SECTION] TImage ----------------------------------------------------------------------------

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);

    TPicture* Picture() { return &picture_; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool Center() const { return center_; }
    void SetCenter(bool center);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);

    bool SetPublishedProperty(const std::string& name, const TValue& value) override;
    TPersistent* GetPublishedObject(const std::string& name) override;

protected:
    void Paint() override;
    // The picture's own change handling: size, transparency, repaint.
    void PictureChanged(TObject* Sender);

private:
    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
};

// --- [SECTION] Mouse -----------------------------------------------------------------------------

// The control that has captured the mouse, or null.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
// Windows-style release of the capture (the form's window and every control lose it).
BOOL ReleaseCapture();
