// bi_btns: the button base with its shared behaviour, and the image button.
#include "installer/components/bi_btns.h"

#include "installer/components/bi_procs.h"

#include <cctype>

// --- TBI_basebutton ------------------------------------------------------------------------------

TBI_basebutton::TBI_basebutton(TComponent* AOwner)
    : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
    // Below 16 bits per pixel TBI_ImageButton::Paint fills the face with a plain colour in place
    // of its picture, unless Paint256 is set.
    FLowColorDisplay = ScreenColorDepth() < 16;
    SetBounds(Left(), Top(), 25, 25);
    SetControlStyle(csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks);
}

TBI_basebutton::~TBI_basebutton() = default;

void TBI_basebutton::SetLightColor(TColor Value) {
    if (Value != FLightColor) {
        FLightColor = Value;
        Invalidate();
    }
}

void TBI_basebutton::SetShadowColor(TColor Value) {
    FShadowColor = Value;
    Invalidate();
}

// Frames are taken to be squares side by side: a 48 by 16 glyph has 3 frames of width 16. When the
// width is no multiple of the height, as in 40 by 16, the count is 0 and the whole bitmap serves
// as one frame. A height of 0 is caught first because it would divide by zero.
void TBI_basebutton::SetGlyph(TBitmap* Value) {
    FGlyph->Assign(Value);
    if (Value && Value->Height() != 0) {
        FGlyphTransparentColor = Value->TransparentColor();
        FGlyphCount = Value->Width() % Value->Height() == 0
                          ? uint8_t(Value->Width() / Value->Height())
                          : uint8_t(0);
        FGlyphWidth = FGlyphCount > 0 ? FGlyph->Width() / FGlyphCount : FGlyph->Width();
    } else {
        FGlyphWidth = 0;
        FGlyphCount = 0;
    }
    Invalidate();
}

void TBI_basebutton::SetDropDownMenu(TPopupMenu* Value) {
    FDropDownMenu = Value;
    // The menu affects the button's look just through the mark, so without the mark no repaint is
    // needed.
    if (FMarkDropDown)
        Invalidate();
}

void TBI_basebutton::SetGrayedInactive(bool Value) {
    if (Value != FGrayedInactive) {
        FGrayedInactive = Value;
        Invalidate();
    }
}

void TBI_basebutton::SetLayout(TButtonLayout Value) {
    if (Value != FLayout) {
        FLayout = Value;
        Invalidate();
    }
}

void TBI_basebutton::SetBevelWidth(int Value) {
    if (Value != FBevelWidth) {
        FBevelWidth = Value;
        Invalidate();
    }
}

void TBI_basebutton::SetDown(bool Value) {
    // A button outside a group cannot stay down, so GroupIndex has to be set before Down for this
    // call to have an effect.
    if (Value == FDown || FGroupIndex == 0)
        return;
    FDown = Value;
    Invalidate();
    if (!Value || !Parent())
        return;
    // Pressing one button releases the others of its group. A group covers the buttons under the
    // same parent, so equal indexes under different parents do not affect each other.
    for (TControl* control : Parent()->Controls()) {
        auto* other = dynamic_cast<TBI_basebutton*>(control);
        if (other && other != this && other->FGroupIndex == FGroupIndex && other->FDown) {
            other->FDown = false;
            other->Invalidate();
        }
    }
}

void TBI_basebutton::SetGroupIndex(int Value) {
    if (Value == FGroupIndex)
        return;
    FGroupIndex = Value;
    // Leaving the group releases the button, which keeps the rule that FDown is set only while the
    // group index is nonzero.
    if (Value == 0 && FDown) {
        FDown = false;
        Invalidate();
    }
}

void TBI_basebutton::SetEnabled(bool Value) {
    if (Value != FEnabled) {
        FEnabled = Value;
        Invalidate();
    }
}

void TBI_basebutton::SetFlat(bool Value) {
    FFlat = Value;
    // A button that is not flat counts as hot from the start. A flat one starts cold, which
    // withholds its bevel and lets GetGlyphFrame gray its glyph until the mouse enters.
    FHot = !FFlat;
    Invalidate();
}

void TBI_basebutton::SetMarkDropDown(bool Value) {
    if (Value != FMarkDropDown) {
        FMarkDropDown = Value;
        Invalidate();
    }
}

void TBI_basebutton::SetSpacing(int Value) {
    FSpacing = Value;
    Invalidate();
}

// Copies one frame out of the strip. With three frames of width 16, normal starts at 0, disabled
// at 16 and pressed at 32; a strip too short for the wanted state falls back to the first frame.
// Graying works on the copy, so FGlyph keeps its colours.
void TBI_basebutton::GetGlyphFrame(TGlyphKind Kind, TBitmap* Bitmap) {
    const int height = FGlyph->Height();
    int sourceX = 0;
    switch (Kind) {
    case TGlyphKind::gkNormal:
        break;
    case TGlyphKind::gkDisabled:
        sourceX = FGlyphCount >= 2 ? FGlyphWidth : 0;
        break;
    case TGlyphKind::gkPressed:
        sourceX = FGlyphCount >= 3 ? 2 * FGlyphWidth : 0;
        break;
    }
    Bitmap->SetSize(FGlyphWidth, height);
    Bitmap->Canvas()->CopyRect(RECT{0, 0, FGlyphWidth, height}, FGlyph->Canvas(),
                               RECT{sourceX, 0, sourceX + FGlyphWidth, height});
    Bitmap->Modified();
    if (FFlat && !FHot && !FDown && FGrayedInactive)
        GrayGlyph(Bitmap, FLightColor, FShadowColor);
}

// Draws on top of what Target already holds, in the order caption, mark, glyph, edge. The font is
// assigned before measuring because the text size depends on it, and all positions below derive
// from that size.
void TBI_basebutton::DrawContents(TBitmap* Target) {
    TCanvas* canvas = Target->Canvas();
    canvas->Font()->Assign(Font());
    const int W = Width(), H = Height();
    // A face without caption, glyph or mark (the installer's) needs no text measuring, which
    // would make a font for nothing.
    const bool layoutNeeded =
        !Caption().empty() || !FGlyph->Empty() || (FMarkDropDown && FDropDownMenu);
    const int TW = layoutNeeded ? canvas->TextWidth(Caption()) : 0;
    const int TH = layoutNeeded ? canvas->TextHeight(Caption()) : 0;
    const int GW = FGlyphWidth, GH = FGlyph->Height(), S = FSpacing;
    const bool markShown = FMarkDropDown && FDropDownMenu;
    const int MarkW = markShown ? 4 : 0;
    const int TotalH = GH + TH + 2 + S;

    int TextX = 0, TextY = 0, GlyphX = 0, GlyphY = 0, MarkX = 0;
    switch (FLayout) {
    // For a 100 by 30 button with 40 by 12 text, a 16 by 16 glyph and spacing 4, the text goes to
    // (42, 9), the glyph to (22, 7) and the mark to x = 84. Glyph and text then span 22..82.
    case TButtonLayout::blGlyphLeft:
        TextX = W / 2 - TW / 2 + GW / 2 + S;
        TextY = H / 2 - TH / 2;
        GlyphX = TextX - S - GW;
        GlyphY = H / 2 - GH / 2;
        MarkX = TextX + TW + 2;
        break;
    case TButtonLayout::blGlyphRight:
        TextX = W / 2 - TW / 2 - S - GW / 2;
        TextY = H / 2 - TH / 2;
        GlyphX = W / 2 + TW / 2 + S - GW / 2;
        GlyphY = H / 2 - GH / 2;
        MarkX = TextX - 4;
        break;
    // With the same text and glyph on a button 60 high, TotalH is 34, the glyph starts at 13 and
    // the text at 33. The layout with the glyph below puts the text at 13 and the glyph at 29.
    case TButtonLayout::blGlyphTop:
        TextX = W / 2 - TW / 2 - MarkW;
        TextY = GH + (H / 2 - TotalH / 2) + S;
        GlyphX = W / 2 - GW / 2;
        GlyphY = TextY - GH - S;
        MarkX = TextX + TW + 2 + MarkW / 2;
        break;
    case TButtonLayout::blGlyphBottom:
        TextX = W / 2 - TW / 2 - MarkW;
        TextY = H / 2 - TotalH / 2;
        GlyphX = W / 2 - GW / 2;
        GlyphY = TextY + TH + S;
        MarkX = TextX + TW + 2 + MarkW / 2;
        break;
    }

    RECT textRect{TextX, TextY, W - FBevelWidth - 1 - MarkW, H};
    // A clear brush leaves the background around the letters untouched, so the button picture
    // shows through the caption.
    canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    if (!Caption().empty()) {
        if (FEnabled) {
            DrawTextA(canvas->TextHandle(), Caption().c_str(), -1, &textRect, DT_NOCLIP);
        } else {
            // A disabled caption is drawn twice, silver first and then gray two pixels right and
            // down over it, which gives an embossed look.
            canvas->Font()->SetColor(clSilver);
            DrawTextA(canvas->TextHandle(), Caption().c_str(), -1, &textRect, DT_NOCLIP);
            OffsetRect(&textRect, 2, 2);
            canvas->Font()->SetColor(clGray);
            DrawTextA(canvas->TextHandle(), Caption().c_str(), -1, &textRect, DT_NOCLIP);
        }
    }

    if (markShown)
        DrawDropDownMark(canvas, MarkX, TextY + 1);

    if (!FGlyph->Empty() && FGlyph->Height() != 0) {
        // Disabled takes precedence over pressed, so a button disabled in the middle of a press
        // shows its disabled frame.
        const TGlyphKind kind = !FEnabled  ? TGlyphKind::gkDisabled
                                : FPressed ? TGlyphKind::gkPressed
                                           : TGlyphKind::gkNormal;
        TBitmap frame;
        GetGlyphFrame(kind, &frame);
        DrawBitmap(canvas, GlyphX, GlyphY, &frame, FGlyphTransparentColor);
    }

    if (FHot && FFlat) {
        // Swapping the two colours makes the edge look sunken: light on the top and left reads as
        // raised, shadow there as pressed.
        const bool sunk = FPressed || FDown;
        const TColor first = sunk ? FShadowColor : FLightColor;
        const TColor second = sunk ? FLightColor : FShadowColor;
        auto line = [&](int l, int t, int r, int b, TColor c) {
            canvas->Brush()->SetColor(c);
            canvas->FillRect(RECT{l, t, r, b});
        };
        // Each pass draws a one-pixel ring further in. On a wide button 5 pixels high with a bevel
        // of 4, the fourth ring would run from 3 to 2, so the loop stops after three.
        for (int i = 0; i < FBevelWidth; ++i) {
            const int l = i, t = i, r = W - i, b = H - i;
            if (r - l <= 0 || b - t <= 0)
                break;
            line(l, t, r, t + 1, first);
            line(l, t, l + 1, b, first);
            line(l, b - 1, r, b, second);
            line(r - 1, t, r, b, second);
        }
    }
    if (!FFlat && FBevelWidth > 0)
        DrawButtonEdge(canvas, ClientRect(), FDown || FPressed);
    Target->Modified();
}

void TBI_basebutton::Loaded() {
    TGraphicControl::Loaded();
    // The reader leaves only the menu's name, because the menu may come later in the form
    // description than the button. It is looked up here, when the owner's components exist.
    if (!FDropDownMenuName.empty() && Owner())
        FDropDownMenu = dynamic_cast<TPopupMenu*>(Owner()->FindComponent(FDropDownMenuName));
    // A glyph read from the form is filled in through GetPublishedObject and bypasses SetGlyph, so
    // passing the button's own bitmap back computes its frame count, frame width and transparent
    // colour.
    SetGlyph(FGlyph.get());
}

void TBI_basebutton::Notification(TComponent* AComponent, TOperation Operation) {
    TGraphicControl::Notification(AComponent, Operation);
    // Forgetting the menu as it is removed keeps MouseDown from opening a destroyed object.
    if (Operation == TOperation::opRemove && AComponent == FDropDownMenu)
        FDropDownMenu = nullptr;
    Invalidate();
}

void TBI_basebutton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != TMouseButton::mbLeft || !FEnabled)
        return;
    FPressed = true;
    Repaint();
    // With a menu the press is shown briefly: pending messages run, then the button is drawn
    // released before the menu opens at its lower left corner.
    if (FDropDownMenu) {
        Application()->ProcessMessages();
        FHot = !FFlat;
        FPressed = false;
        Repaint();
        const POINT p = ClientToScreen({0, Height()});
        FDropDownMenu->Popup(p.x, p.y);
    }
}

void TBI_basebutton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (Button != TMouseButton::mbLeft || !FEnabled)
        return;
    FPressed = false;
    Repaint();
}

void TBI_basebutton::Click() {
    if (FEnabled) // a disabled button raises no click
        TGraphicControl::Click();
}

void TBI_basebutton::MouseHover(bool Inside) {
    UpdateHot(Inside);
    // Hovering changes the look of a flat button only. TBI_ImageButton has its own version, which
    // repaints in either case because its picture may change.
    if (FFlat)
        Repaint();
}

// The first single ampersand decides and a doubled one stands for a literal character: in "Save &&
// E&xit" the pair is skipped and x or X matches. The bound i + 1 < size ignores a trailing
// ampersand and copes with an empty caption. The casts matter because tolower is undefined for
// negative char values.
bool TBI_basebutton::IsAccelerator(char Key) const {
    const std::string& caption = Caption();
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return std::tolower(static_cast<unsigned char>(caption[i + 1])) ==
               std::tolower(static_cast<unsigned char>(Key));
    }
    return false;
}

void TBI_basebutton::WndProc(TMessage& Message) {
    switch (Message.Msg) {
    case CM_MOUSEENTER:
        MouseHover(true);
        return;
    case CM_MOUSELEAVE:
        MouseHover(false);
        return;
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
        Invalidate();
        return;
    case CM_DIALOGCHAR: {
        // A key that is not this button's goes on to the inherited handler, with the result left
        // as it was.
        if (!FEnabled || !Visible() || !IsAccelerator(char(Message.WParam)))
            break;
        // Press and release at the mouse position, letting pending messages run between.
        const POINT cursor = ScreenToClient(MouseCursorPos());
        Application()->ProcessMessages();
        MouseDown(TMouseButton::mbLeft, ssLeft, cursor.x, cursor.y);
        Application()->ProcessMessages();
        MouseUp(TMouseButton::mbLeft, ssLeft, cursor.x, cursor.y);
        Application()->ProcessMessages();
        Click();
        // A nonzero result reports the key as handled, so that the search for a matching control
        // can end.
        Message.Result = 1;
        return;
    }
    default:
        break;
    }
    TGraphicControl::WndProc(Message);
}

// DropDownMenu is kept as a name until Loaded resolves it. The layout names must stay in the order
// of TButtonLayout, because the result of AsEnum is cast to it.
bool TBI_basebutton::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "LightColor")
        SetLightColor(ValueToColor(value));
    else if (name == "ShadowColor")
        SetShadowColor(ValueToColor(value));
    else if (name == "DropDownMenu")
        FDropDownMenuName = value.AsIdent();
    else if (name == "GrayedInactive")
        SetGrayedInactive(value.AsBoolean());
    else if (name == "Layout")
        SetLayout(TButtonLayout(
            value.AsEnum({"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"})));
    else if (name == "BevelWidth")
        SetBevelWidth(value.AsInteger());
    else if (name == "Down")
        SetDown(value.AsBoolean());
    else if (name == "GroupIndex")
        SetGroupIndex(value.AsInteger());
    else if (name == "AllowAllUp")
        SetAllowAllUp(value.AsBoolean());
    else if (name == "Enabled")
        SetEnabled(value.AsBoolean());
    else if (name == "Flat")
        SetFlat(value.AsBoolean());
    else if (name == "MarkDropDown")
        SetMarkDropDown(value.AsBoolean());
    else if (name == "Spacing")
        SetSpacing(value.AsInteger());
    else if (name == "Paint256")
        SetPaint256(value.AsBoolean());
    else
        return TGraphicControl::SetPublishedProperty(name, value);
    return true;
}

// Hands out the button's own bitmap to be filled in place. The button keeps ownership, so the
// receiver must not delete it.
TPersistent* TBI_basebutton::GetPublishedObject(const std::string& name) {
    if (name == "Glyph")
        return FGlyph.get();
    return TGraphicControl::GetPublishedObject(name);
}

// --- TBI_ImageButton -----------------------------------------------------------------------------

TBI_ImageButton::TBI_ImageButton(TComponent* AOwner)
    : TBI_basebutton(AOwner), FUpImage(std::make_unique<TBitmap>()),
      FDownImage(std::make_unique<TBitmap>()), FMouseOverImage(std::make_unique<TBitmap>()) {}

TBI_ImageButton::~TBI_ImageButton() {
    FUpImage.reset();
    FDownImage.reset();
    FMouseOverImage.reset();
}

void TBI_ImageButton::SetStretch(bool Value) {
    if (Value != FStretch) {
        FStretch = Value;
        Invalidate();
    }
}

void TBI_ImageButton::SetUpImage(TBitmap* Value) {
    FUpImage->Assign(Value);
    FillMissingImages();
    Invalidate();
}

void TBI_ImageButton::SetTransparentColor(TColor Value) {
    if (Value != FTransparentColor) {
        FTransparentColor = Value;
        Invalidate();
    }
}

void TBI_ImageButton::SetDownImage(TBitmap* Value) {
    FDownImage->Assign(Value);
    FillMissingImages();
    Invalidate();
}

void TBI_ImageButton::SetMouseOverImage(TBitmap* Value) {
    FMouseOverImage->Assign(Value);
    // The picture is on show only while the mouse is over the button, so otherwise the change
    // needs no repaint.
    if (FMouseOver)
        Invalidate();
}

void TBI_ImageButton::SetTransparent(bool Value) {
    if (Value == FTransparent)
        return;
    FTransparent = Value;
    // An opaque control promises to cover its whole area. A transparent one copies what lies
    // behind it, so the background must be painted first.
    if (Value)
        SetControlStyle(ControlStyle() & ~csOpaque);
    Invalidate();
}

// The up image stands in for a missing down or hover image. The copies then count as present, so a
// later SetUpImage does not refresh them.
void TBI_ImageButton::FillMissingImages() {
    if (FUpImage->Width() <= 0)
        return;
    if (FDownImage->Width() < 1)
        FDownImage->Assign(FUpImage.get());
    if (FMouseOverImage->Width() < 1)
        FMouseOverImage->Assign(FUpImage.get());
}

void TBI_ImageButton::MouseHover(bool Inside) {
    UpdateHot(Inside);
    FMouseOver = Inside;
    Repaint();
}

void TBI_ImageButton::Paint() {
    // Images read from the form bypass the setters, so gaps left by loading are filled at the
    // first paint.
    if (FDownImage->Width() < 1 || FMouseOverImage->Width() < 1)
        FillMissingImages();
    const int W = Width(), H = Height();
    if (W <= 0 || H <= 0)
        return;
    // The face is composed off screen and copied once, which avoids flicker between background,
    // picture and caption. The size check above keeps the buffer from being made with no area.
    TBitmap buffer;
    buffer.SetSize(W, H);
    const RECT R = ClientRect();
    TCanvas* canvas = Canvas();
    if (FTransparent) {
        // The canvas still shows what lies behind the button at this point, and that becomes the
        // background.
        buffer.Canvas()->CopyRect(RECT{0, 0, W, H}, canvas, RECT{0, 0, W, H});
    } else {
        buffer.Canvas()->Brush()->SetColor(Parent() ? Parent()->Color() : clBtnFace);
        buffer.Canvas()->FillRect(R);
    }

    if (FLowColorDisplay && !Paint256() && !FUpImage->Empty()) {
        buffer.Canvas()->Brush()->SetColor(clBtnFace);
        buffer.Canvas()->FillRect(R);
    } else {
        // Pressed takes precedence over hover. An empty picture draws nothing and leaves the
        // background as the face.
        TBitmap* image = FPressed     ? FDownImage.get()
                         : FMouseOver ? FMouseOverImage.get()
                                      : FUpImage.get();
        if (!image->Empty()) {
            if (!FTransparent && !FStretch)
                buffer.Canvas()->Draw(0, 0, image);
            else if (!FTransparent)
                buffer.Canvas()->StretchDraw(R, image);
            else if (!FStretch)
                DrawBitmap(buffer.Canvas(), 0, 0, image, FTransparentColor);
            else
                DrawBitmapScaled(buffer.Canvas(), 0, 0, W, H, R, image, FTransparentColor);
        }
    }
    // The caption, glyph and edge go on after the picture, which would otherwise cover them.
    DrawContents(&buffer);
    // Only the part due for repainting is copied; using the same rectangle on both sides keeps the
    // pixels aligned and unscaled.
    const RECT clip = canvas->ClipRect();
    canvas->CopyRect(clip, buffer.Canvas(), clip);
}

bool TBI_ImageButton::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "Stretch")
        SetStretch(value.AsBoolean());
    else if (name == "TransparentColor")
        SetTransparentColor(ValueToColor(value));
    else if (name == "Transparent")
        SetTransparent(value.AsBoolean());
    else
        return TBI_basebutton::SetPublishedProperty(name, value);
    return true;
}

// The three pictures are filled in place like the glyph, without a call to FillMissingImages or a
// repaint.
TPersistent* TBI_ImageButton::GetPublishedObject(const std::string& name) {
    if (name == "UpImage")
        return FUpImage.get();
    if (name == "DownImage")
        return FDownImage.get();
    if (name == "MouseOverImage")
        return FMouseOverImage.get();
    return TBI_basebutton::GetPublishedObject(name);
}
