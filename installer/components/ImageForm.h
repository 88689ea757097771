// ImageForm: a picture that turns its form into a borderless window with the outline of its
// bitmap, and lets the user drag the window by the picture.
#pragma once

#include "platform/vcl/vcl.h"

#include <vector>

enum class TAutoRender {
    arColor,
    arNone,
    arTopLeft,
    arTopRight,
    arBottomLeft,
    arBottomRight,
    arCenter
};

// How CreateRegionFromBitmap built its region: the rectangle count of each batch handed to
// ExtCreateRegion (for inspection).
struct TRegionBuildStats {
    std::vector<int> batches;
};

class TImageForm : public TImage {
public:
    explicit TImageForm(TComponent* AOwner);

    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor Value) { FTransparentColor = Value; }
    int Tolerance() const { return FTolerance; }
    void SetTolerance(int Value) { FTolerance = Value; }
    bool MoveForm() const { return FMoveForm; }
    void SetMoveForm(bool Value) { FMoveForm = Value; }
    bool SolidControls() const { return FSolidControls; }
    void SetSolidControls(bool Value) { FSolidControls = Value; }
    TAutoRender AutoRender() const { return FAutoRender; }
    void SetAutoRender(TAutoRender Value) { FAutoRender = Value; }

    // Load completion (ImageLoaded): finds the parent form and shapes it.
    void Loaded() override;
    void ImageChanged(TObject* Sender);
    void ShapeForm();
    void ShapeFormAtPixel(int X, int Y);
    // The region covering every pixel of Bitmap whose colour lies outside the tolerance box
    // around Color: one rectangle per horizontal run of such pixels. Null for no bitmap or when
    // the memory context or DIB section cannot be made. Raises EAssertionFailed when a region
    // cannot be made from the rectangles.
    static HRGN CreateRegionFromBitmap(TBitmap* Bitmap, TColor Color, int Tolerance,
                                       TRegionBuildStats* Stats = nullptr);

    TCustomForm* ParentForm() const { return FParentForm; }
    bool HasParentForm() const { return FHasParentForm; }

    void WndProc(TMessage& Message) override;
    bool SetPublishedProperty(const std::string& name, const TValue& value) override;

private:
    TColor FTransparentColor = clBlack;
    int FTolerance = 0;
    bool FMoveForm = false;
    bool FSolidControls = false;
    TAutoRender FAutoRender = TAutoRender::arColor;
    TCustomForm* FParentForm = nullptr;
    bool FHasParentForm = false;
};
