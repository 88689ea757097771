// bi_btns: button components that draw on their parent's surface.
//
// TBI_basebutton holds the behaviour every button shares: the mouse (entered, left, pressed,
// released, clicked), grouping with Down, the accelerator, and the layout and drawing of caption,
// glyph, drop-down mark and frame onto a bitmap. It does not paint by itself; a descendant paints
// and calls DrawContents. TBI_ImageButton only changes how the face is drawn: one of three
// pictures chosen by the mouse.
#pragma once

#include "platform/vcl/vcl.h"

#include <cstdint>
#include <memory>
#include <string>

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TGlyphKind { gkNormal, gkDisabled, gkPressed };

class TBI_basebutton : public TGraphicControl {
public:
    explicit TBI_basebutton(TComponent* AOwner);
    ~TBI_basebutton() override;

    TColor LightColor() const { return FLightColor; }
    virtual void SetLightColor(TColor Value);
    TColor ShadowColor() const { return FShadowColor; }
    virtual void SetShadowColor(TColor Value);
    TBitmap* Glyph() const { return FGlyph.get(); }
    void SetGlyph(TBitmap* Value);
    TPopupMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu* Value);
    bool GrayedInactive() const { return FGrayedInactive; }
    void SetGrayedInactive(bool Value);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout Value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int Value);
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int Value);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool Value) { FAllowAllUp = Value; }
    // The button's own enabled state, in place of the control's.
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool Value) override;
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value);
    bool MarkDropDown() const { return FMarkDropDown; }
    void SetMarkDropDown(bool Value);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int Value);
    bool Paint256() const { return FPaint256; }
    void SetPaint256(bool Value) { FPaint256 = Value; }

    // Draws caption, drop-down mark, glyph and frame onto Target, a bitmap of the button's size.
    void DrawContents(TBitmap* Target);
    // Copies one frame of the glyph strip into Bitmap.
    void GetGlyphFrame(TGlyphKind Kind, TBitmap* Bitmap);

    // State, for the descendants and for inspection.
    bool Hot() const { return FHot; }
    bool Pressed() const { return FPressed; }
    int GlyphWidth() const { return FGlyphWidth; }
    int GlyphCount() const { return FGlyphCount; }
    TColor GlyphTransparentColor() const { return FGlyphTransparentColor; }
    bool LowColorDisplay() const { return FLowColorDisplay; }

    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void WndProc(TMessage& Message) override;
    bool SetPublishedProperty(const std::string& name, const TValue& value) override;
    TPersistent* GetPublishedObject(const std::string& name) override;

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Click() override;
    // The mouse entered or left the button: the frame of a flat button follows it.
    virtual void MouseHover(bool Inside);
    void UpdateHot(bool Inside) { FHot = Inside || !FFlat; }

    bool FLowColorDisplay = false;
    bool FPressed = false;
    bool FHot = true;

private:
    bool IsAccelerator(char Key) const;

    TColor FLightColor = clBtnHighlight;
    TColor FShadowColor = clBtnShadow;
    std::unique_ptr<TBitmap> FGlyph;
    TPopupMenu* FDropDownMenu = nullptr;
    std::string FDropDownMenuName; // a reference read from a form description, resolved on load
    bool FGrayedInactive = true;
    TButtonLayout FLayout = TButtonLayout::blGlyphLeft;
    int FBevelWidth = 1;
    bool FDown = false;
    int FGroupIndex = 0;
    bool FAllowAllUp = false;
    bool FEnabled = true;
    bool FFlat = false;
    bool FMarkDropDown = true;
    int FSpacing = 1;
    bool FPaint256 = false;

    TColor FGlyphTransparentColor = clDefault;
    int FGlyphWidth = 0;
    uint8_t FGlyphCount = 0;
};

class TBI_ImageButton : public TBI_basebutton {
public:
    explicit TBI_ImageButton(TComponent* AOwner);
    ~TBI_ImageButton() override;

    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    TBitmap* UpImage() const { return FUpImage.get(); }
    void SetUpImage(TBitmap* Value);
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor Value);
    TBitmap* DownImage() const { return FDownImage.get(); }
    void SetDownImage(TBitmap* Value);
    TBitmap* MouseOverImage() const { return FMouseOverImage.get(); }
    void SetMouseOverImage(TBitmap* Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);

    bool MouseOver() const { return FMouseOver; }
    // Empty down and mouse-over images become copies of the up image.
    void FillMissingImages();

    bool SetPublishedProperty(const std::string& name, const TValue& value) override;
    TPersistent* GetPublishedObject(const std::string& name) override;

protected:
    void Paint() override;
    void MouseHover(bool Inside) override;

private:
    bool FStretch = true;
    std::unique_ptr<TBitmap> FUpImage;
    TColor FTransparentColor = clWhite;
    std::unique_ptr<TBitmap> FDownImage;
    std::unique_ptr<TBitmap> FMouseOverImage;
    bool FTransparent = true;
    bool FMouseOver = false;
};
