// Controls, containers, graphic controls, the image control and mouse capture.
#include "platform/vcl/vcl_controls.h"

#include "platform/vcl/vcl_forms.h"

#include <algorithm>

// --- Mouse capture -------------------------------------------------------------------------------

namespace {
// Keeps the tree of controls that a form is made of and moves messages, invalidation and painting
// through it. A message enters at Perform and reaches the virtual WndProc; mouse messages go on to
// DispatchMouse, which calls the virtual steps that raise the events. A change of looks calls
// Invalidate, which marks an area on the parent form and draws nothing; drawing comes back later
// through PaintControls, which walks the children from the bottom up. The controls share this one
// capture pointer. It owns nothing, so a control has to clear it before it dies.
TControl* captureControl = nullptr;
} // namespace

TControl* GetCaptureControl() {
    return captureControl;
}
void SetCaptureControl(TControl* control) {
    captureControl = control;
}
BOOL ReleaseCapture() {
    captureControl = nullptr;
    return TRUE;
}

// --- TControl ------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(std::make_unique<TFont>()) {
    // A direct change to the font means that the control stops following its parent, so the flag
    // is cleared here. Code that copies the parent's font in has to set the flag back to true
    // after Assign.
    font_->OnChange = [this](TObject*) {
        parentFont_ = false;
        FontChanged();
    };
}

TControl::~TControl() {
    // SetParent reaches ForgetControl only when the parent lies on a form, so the capture is
    // cleared here for a control without one too.
    if (captureControl == this)
        captureControl = nullptr;
    if (parent_)
        SetParent(nullptr);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Positions and sizes come from form files too: kept within a million pixels, so that
    // edges and origins summed over nested controls stay far inside the int range.
    constexpr int kLimit = 1 << 20;
    ALeft = std::clamp(ALeft, -kLimit, kLimit);
    ATop = std::clamp(ATop, -kLimit, kLimit);
    AWidth = std::clamp(AWidth, 0, kLimit);
    AHeight = std::clamp(AHeight, 0, kLimit);
    if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_)
        return;
    // Invalidate reads the bounds from the fields, so it has to run once before they change and
    // once after; without the first call the control's old image would stay on the form.
    Invalidate(); // the old area
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    Invalidate(); // the new one
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_)
        return;
    if (parent_) {
        // This must come while parent_ is still set, because Invalidate finds the form by walking
        // up the parents.
        Invalidate();
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (TCustomForm* form = GetParentForm(parent_))
            form->ForgetControl(this); // no stale mouse reference to a control that left
    }
    parent_ = parent;
    if (parent_) {
        // The end of the list is the top of the stacking order, so a control that gets a new
        // parent lies above its siblings.
        parent_->controls_.push_back(this);
        if (parentFont_) {
            font_->Assign(parent_->Font());
            // Assign may run the font's OnChange handler, which clears the flag.
            parentFont_ = true;
        }
        Invalidate();
    }
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_)
        return;
    // Invalidate does nothing for a hidden control, so the flag is held at true during the call.
    // Both showing and hiding then mark the area.
    visible_ = true;
    Invalidate();
    visible_ = visible;
}

void TControl::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Invalidate();
    }
}

void TControl::SetCaption(const std::string& caption) {
    if (caption != caption_) {
        caption_ = caption;
        // Nothing is repainted here for a new caption; a descendant that draws it has to react to
        // this message.
        Perform(CM_TEXTCHANGED, 0, 0);
    }
}

void TControl::SetParentFont(bool parentFont) {
    parentFont_ = parentFont;
    if (parentFont && parent_) {
        font_->Assign(parent_->Font());
        parentFont_ = true;
    }
}

void TControl::SetColor(TColor color) {
    if (color != color_) {
        color_ = color;
        Invalidate();
    }
}

// Tells the control itself first, then copies the font to the children that follow it. Where
// Assign fires a child's OnChange, that child runs this method in turn and the change goes down
// the tree; a child with a font of its own stops it for its branch.
void TControl::FontChanged() {
    Perform(CM_FONTCHANGED, 0, 0);
    if (auto* container = dynamic_cast<TWinControl*>(this))
        for (TControl* child : container->Controls())
            if (child->parentFont_) {
                child->font_->Assign(font_.get());
                child->parentFont_ = true;
            }
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage m{msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

namespace {
TShiftState ShiftFromKeys(WPARAM keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT)
        s |= ssShift;
    if (keys & MK_CONTROL)
        s |= ssCtrl;
    if (keys & MK_LBUTTON)
        s |= ssLeft;
    if (keys & MK_RBUTTON)
        s |= ssRight;
    if (keys & MK_MBUTTON)
        s |= ssMiddle;
    return s;
}
} // namespace

void TControl::DispatchMouse(TMessage& m) {
    const POINT p = MouseLParamPoint(m.LParam);
    const TShiftState shift = ShiftFromKeys(m.WParam);
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        MouseMove(shift, p.x, p.y);
        break;
    case WM_LBUTTONDOWN:
        // The capture is taken before MouseDown runs, so a handler that calls ReleaseCapture has
        // the last word.
        if (controlStyle_ & csCaptureMouse)
            SetMouseCapture(true);
        if (controlStyle_ & csClickEvents)
            clicked_ = true;
        MouseDown(TMouseButton::mbLeft, shift | ssLeft, p.x, p.y);
        break;
    // A double click does not set clicked_. The run press, release, double click, release
    // therefore raises OnClick once, at the first release, and OnDblClick once.
    case WM_LBUTTONDBLCLK:
        if (controlStyle_ & csCaptureMouse)
            SetMouseCapture(true);
        if (controlStyle_ & csClickEvents)
            DblClick();
        MouseDown(TMouseButton::mbLeft, shift | ssLeft | ssDouble, p.x, p.y);
        break;
    case WM_LBUTTONUP:
        if (controlStyle_ & csCaptureMouse)
            SetMouseCapture(false);
        if (clicked_) {
            // Cleared before Click runs, so that a handler that pumps messages does not find the
            // same press still pending.
            clicked_ = false;
            const RECT client = ClientRect();
            // With the capture on, the release can come from outside the control; then there is no
            // click, but MouseUp still runs. The right and bottom edges are outside: at a width of
            // 100, x = 99 clicks and x = 100 does not.
            if (p.x >= client.left && p.x < client.right && p.y >= client.top &&
                p.y < client.bottom)
                Click();
        }
        MouseUp(TMouseButton::mbLeft, shift, p.x, p.y);
        break;
    case WM_RBUTTONDOWN:
        MouseDown(TMouseButton::mbRight, shift | ssRight, p.x, p.y);
        break;
    case WM_RBUTTONUP:
        MouseUp(TMouseButton::mbRight, shift, p.x, p.y);
        break;
    case WM_MBUTTONDOWN:
        MouseDown(TMouseButton::mbMiddle, shift | ssMiddle, p.x, p.y);
        break;
    case WM_MBUTTONUP:
        MouseUp(TMouseButton::mbMiddle, shift, p.x, p.y);
        break;
    default:
        break;
    }
}

void TControl::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        DispatchMouse(message);
        break;
    default:
        break;
    }
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}
void TControl::Click() {
    if (OnClick)
        OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::Invalidate() {
    if (!visible_)
        return;
    TCustomForm* form = GetParentForm(this);
    if (!form)
        return;
    if (form == this) {
        form->InvalidateRect(ClientRect());
        return;
    }
    const POINT o = ClientOrigin();
    // A control at 10, 20 sized 50 by 30, in a panel at 100, 100 on the form, marks {110, 120,
    // 160, 150}.
    form->InvalidateRect({o.x, o.y, o.x + width_, o.y + height_});
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

void TControl::Update() {
    // Paints the form's whole pending area, not just this control's part.
    if (TCustomForm* form = GetParentForm(this))
        form->PaintInvalid();
}

bool TControl::MouseCapture() const {
    return captureControl == this;
}

void TControl::SetMouseCapture(bool capture) {
    if (capture)
        captureControl = this;
    else if (captureControl == this)
        captureControl = nullptr;
}

POINT TControl::ClientOrigin() const {
    POINT o{0, 0};
    // Stops at the form without adding its position, which is a place on the screen, so the sum is
    // in the form's client coordinates. For a form itself it is 0, 0.
    for (const TControl* c = this; c && !dynamic_cast<const TCustomForm*>(c); c = c->parent_) {
        o.x += c->left_;
        o.y += c->top_;
    }
    return o;
}

POINT TControl::ClientToScreen(POINT p) const {
    const POINT o = ClientOrigin();
    POINT screen{0, 0};
    if (TCustomForm* form = GetParentForm(this))
        screen = form->ScreenOrigin();
    return {screen.x + o.x + p.x, screen.y + o.y + p.y};
}

POINT TControl::ScreenToClient(POINT p) const {
    const POINT zero = ClientToScreen({0, 0});
    return {p.x - zero.x, p.y - zero.y};
}

bool TControl::SetPublishedProperty(const std::string& name, const TValue& value) {
    // Looks the handler up by name in the owner and assigns it only when it is found. A missing
    // owner counts as a missing method: both throw with the line number of the value.
    auto event = [&](TNotifyEvent& target) {
        TNotifyEvent method = Owner() ? Owner()->FindMethod(value.AsIdent()) : TNotifyEvent{};
        if (!method)
            throw EReadError("line " + std::to_string(value.line) + ": no method " + value.text);
        target = method;
    };
    if (name == "Left")
        SetLeft(value.AsInteger());
    else if (name == "Top")
        SetTop(value.AsInteger());
    else if (name == "Width")
        SetWidth(value.AsInteger());
    else if (name == "Height")
        SetHeight(value.AsInteger());
    else if (name == "Visible")
        SetVisible(value.AsBoolean());
    else if (name == "Enabled")
        SetEnabled(value.AsBoolean());
    else if (name == "Caption")
        SetCaption(value.AsString());
    else if (name == "Color")
        SetColor(ValueToColor(value));
    else if (name == "ParentFont")
        SetParentFont(value.AsBoolean());
    else if (name == "ShowHint")
        SetShowHint(value.AsBoolean());
    else if (name == "OnClick")
        event(OnClick);
    else if (name == "OnDblClick")
        event(OnDblClick);
    else
        return TComponent::SetPublishedProperty(name, value);
    return true;
}

TPersistent* TControl::GetPublishedObject(const std::string& name) {
    if (name == "Font")
        return font_.get();
    return TComponent::GetPublishedObject(name);
}

TCustomForm* GetParentForm(const TControl* control) {
    for (const TControl* c = control; c; c = c->Parent())
        if (auto* form = dynamic_cast<const TCustomForm*>(c))
            return const_cast<TCustomForm*>(form);
    return nullptr;
}

// --- TWinControl ---------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
    SetControlStyle(ControlStyle() | csAcceptsControls);
}

TWinControl::~TWinControl() {
    // SetParent takes the child out of controls_, which is what ends the loop. When a form is
    // destroyed, its TCustomForm part is already gone here, so GetParentForm finds no form and
    // ForgetControl is not called.
    while (!controls_.empty())
        controls_.back()->SetParent(nullptr);
}

TControl* TWinControl::ControlAtPos(POINT p) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* c = *it;
        // A disabled control is passed over like a hidden one, so the point goes to whatever lies
        // beneath it. The qualified call reads the plain flag and bypasses overrides of Enabled.
        if (!c->Visible() || !c->TControl::Enabled())
            continue;
        const RECT r = c->BoundsRect();
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            // Deeper controls win; the container is the answer when none of its children is hit.
            // With a panel at 100, 100, the point 115, 125 is looked up inside it as 15, 25.
            if (auto* container = dynamic_cast<TWinControl*>(c))
                if (TControl* inner = container->ControlAtPos({p.x - r.left, p.y - r.top}))
                    return inner;
            return c;
        }
    }
    return nullptr;
}

// Both rect and origin are in the coordinates of the form's picture; origin is the corner of this
// container there. Each level narrows the area to the part inside its own bounds, so a nested
// control cannot draw beyond the containers around it.
void TWinControl::PaintControls(TCanvas* canvas, HDC dc, const RECT& rect, POINT origin) {
    for (TControl* c : controls_) {
        if (!c->Visible())
            continue;
        RECT bounds = c->BoundsRect();
        OffsetRect(&bounds, origin.x, origin.y);
        RECT area;
        if (!IntersectRect(&area, &bounds, &rect))
            continue;
        HRGN clip = CreateRectRgnIndirect(&area);
        // SelectClipRgn works on a copy of the region, so the handle can be deleted at once. The
        // region is in device coordinates and does not move with the viewport origin set below.
        SelectClipRgn(dc, clip);
        DeleteObject(clip);
        SetViewportOrgEx(dc, bounds.left, bounds.top, nullptr);
        if (auto* graphic = dynamic_cast<TGraphicControl*>(c)) {
            graphic->PaintOn(dc);
        } else if (auto* container = dynamic_cast<TWinControl*>(c)) {
            HBRUSH brush = CreateSolidBrush(ColorToRGB(container->Color()));
            RECT client = container->ClientRect();
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            SetViewportOrgEx(dc, 0, 0, nullptr);
            SelectClipRgn(dc, nullptr);
            container->PaintControls(canvas, dc, area, {bounds.left, bounds.top});
        }
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SelectClipRgn(dc, nullptr);
    }
}

// --- TGraphicControl -----------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

TCanvas* TGraphicControl::Canvas() {
    canvas_.Font()->Assign(Font());
    return &canvas_;
}

void TGraphicControl::PaintOn(HDC dc) {
    canvas_.SetHandle(dc);
    canvas_.Font()->Assign(Font());
    try {
        Paint();
    } catch (...) {
        // The handle belongs to the caller. It is dropped on failure too, so that the canvas does
        // not hold on to it after the paint.
        canvas_.SetHandle(nullptr);
        throw;
    }
    canvas_.SetHandle(nullptr);
}

// --- TImage --------------------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetControlStyle(ControlStyle() | csReplicatable);
    picture_.OnChange = [this](TObject* sender) { PictureChanged(sender); };
    SetBounds(0, 0, 105, 105);
}

void TImage::PictureChanged(TObject*) {
    // An empty picture has no size to take, so the bounds stay as they are.
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
    if (TGraphic* g = picture_.Graphic()) {
        if (g->Transparent() != transparent_) {
            auto saved = picture_.OnChange; // the flag change must not come back here
            picture_.OnChange = nullptr;
            g->SetTransparent(transparent_);
            picture_.OnChange = saved;
        }
    }
    // Needed even after SetBounds: a new picture of the same size changes no bounds.
    Invalidate();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

void TImage::SetStretch(bool stretch) {
    if (stretch != stretch_) {
        stretch_ = stretch;
        Invalidate();
    }
}

void TImage::SetCenter(bool center) {
    if (center != center_) {
        center_ = center;
        Invalidate();
    }
}

void TImage::SetTransparent(bool transparent) {
    if (transparent != transparent_) {
        transparent_ = transparent;
        PictureChanged(this);
    }
}

void TImage::Paint() {
    TGraphic* g = picture_.Graphic();
    if (!g || g->Empty())
        return;
    TCanvas* canvas = Canvas();
    if (stretch_) {
        canvas->StretchDraw(ClientRect(), g);
    } else if (center_) {
        // A graphic 40 wide in a control 105 wide starts at (105 - 40) / 2 = 32. A larger one
        // starts at a negative position and loses both edges to the clipping.
        canvas->Draw((Width() - g->Width()) / 2, (Height() - g->Height()) / 2, g);
    } else {
        canvas->Draw(0, 0, g);
    }
}

bool TImage::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "AutoSize")
        SetAutoSize(value.AsBoolean());
    else if (name == "Stretch")
        SetStretch(value.AsBoolean());
    else if (name == "Center")
        SetCenter(value.AsBoolean());
    else if (name == "Transparent")
        SetTransparent(value.AsBoolean());
    else
        return TGraphicControl::SetPublishedProperty(name, value);
    return true;
}

TPersistent* TImage::GetPublishedObject(const std::string& name) {
    if (name == "Picture")
        return &picture_;
    return TGraphicControl::GetPublishedObject(name);
}
