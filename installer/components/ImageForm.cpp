// ImageForm: the shaped image form.
#include "installer/components/ImageForm.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

// Cuts a form's window to the outline of a picture. A picture change or the end of loading reaches
// ImageChanged, which picks the transparent colour according to AutoRender and goes on to
// ShapeForm; there CreateRegionFromBitmap turns the opaque pixels into a window region, with
// RegionBatch collecting the rectangles. Shaping waits until Loaded has found the parent form, so
// earlier picture changes leave the window alone. WndProc separately turns a left press on the
// picture into a window move.
TImageForm::TImageForm(TComponent* AOwner) : TImage(AOwner) {
    // From now on every picture change reshapes the form in place of the image's own handling.
    Picture()->OnChange = [this](TObject* Sender) { ImageChanged(Sender); };
}

void TImageForm::Loaded() {
    TImage::Loaded();
    // The parent form must be stored before ImageChanged runs, since ShapeForm returns at once
    // while FHasParentForm is false.
    FParentForm = GetParentForm(this);
    FHasParentForm = FParentForm != nullptr;
    ImageChanged(this);
}

void TImageForm::ImageChanged(TObject*) {
    // Resizing comes first because the cases below sample by the control's size: a 200 by 100
    // picture under AutoSize gives (199, 99) for arBottomRight.
    if (AutoSize())
        SetBounds(Left(), Top(), Picture()->Width(), Picture()->Height());
    if (Designing() || FAutoRender == TAutoRender::arNone)
        return;
    switch (FAutoRender) {
    case TAutoRender::arColor:
        ShapeForm();
        break;
    case TAutoRender::arTopLeft:
        ShapeFormAtPixel(0, 0);
        break;
    case TAutoRender::arTopRight:
        ShapeFormAtPixel(Width() - 1, 0);
        break;
    case TAutoRender::arBottomLeft:
        ShapeFormAtPixel(0, Height() - 1);
        break;
    case TAutoRender::arBottomRight:
        ShapeFormAtPixel(Width() - 1, Height() - 1);
        break;
    case TAutoRender::arCenter:
        ShapeFormAtPixel(Width() / 2, Height() / 2);
        break;
    default:
        break;
    }
}

void TImageForm::ShapeFormAtPixel(int X, int Y) {
    // The sampled colour overwrites the TransparentColor property; without a bitmap the stored
    // value stays.
    if (TBitmap* bitmap = Picture()->BitmapIfAny())
        FTransparentColor = bitmap->Canvas()->Pixel(X, Y);
    ShapeForm();
}

void TImageForm::ShapeForm() {
    if (Designing() || !FHasParentForm)
        return;
    // A window region is measured from the window's corner, not the client area's, so a border or
    // caption would shift the outline away from the picture.
    FParentForm->SetBorderStyle(TFormBorderStyle::bsNone);
    // Bitmap coordinates become window coordinates: the image moves to the origin and every
    // other control of the form moves with it.
    const int dx = Left(), dy = Top();
    if (dx != 0 || dy != 0) {
        // With the image at (10, 20), a button at (110, 50) goes to (100, 30). The offsets were
        // read beforehand, so moving the image itself midway does not disturb the rest.
        const std::vector<TControl*> controls = FParentForm->Controls();
        for (TControl* control : controls)
            control->SetBounds(control->Left() - dx, control->Top() - dy, control->Width(),
                               control->Height());
    }
    HRGN region = nullptr;
    if (TBitmap* bitmap = Picture()->BitmapIfAny()) {
        region = CreateRegionFromBitmap(bitmap, FTransparentColor, FTolerance);
    } else {
        const RECT bounds = BoundsRect();
        region = CreateRectRgnIndirect(&bounds);
    }
    // Adding the other controls' rectangles keeps them visible and clickable where the bitmap is
    // transparent. Their bounds are read after the move, so they match the region's coordinates.
    if (FSolidControls && region) {
        for (TControl* control : FParentForm->Controls()) {
            if (control == this)
                continue;
            const RECT bounds = control->BoundsRect();
            HRGN solid = CreateRectRgnIndirect(&bounds);
            CombineRgn(region, region, solid, RGN_OR);
            DeleteObject(solid);
        }
    }
    // SetWindowRgn takes ownership of the region, so neither handle is deleted here. The empty
    // region hides the window before the outline goes on; a null one removes the shape and leaves
    // the full rectangle.
    SetWindowRgn(FParentForm->Handle(), CreateRectRgn(0, 0, 0, 0), TRUE);
    SetWindowRgn(FParentForm->Handle(), region, TRUE);
    FParentForm->SetBounds(FParentForm->Left(), FParentForm->Top(), Width(), Height());
}

namespace {

// Rectangles waiting to become a region, in the layout of RGNDATA (a 32-byte header, then the
// rectangles), grown 100 rectangles at a time and turned into a region every 2,000.
class RegionBatch {
public:
    RegionBatch() { Reset(); }

    void Append(const RECT& r, HRGN& result, TRegionBuildStats* stats) {
        // The 101st rectangle grows the block from 32 + 16 * 100 = 1632 bytes to 3232. The resize
        // may move the block, so the header is fetched again afterwards.
        if (Header()->nCount >= capacity_) {
            capacity_ += 100;
            block_.resize(sizeof(RGNDATAHEADER) + sizeof(RECT) * capacity_);
            Assert(!block_.empty(), "Assertion failure", "ImageForm", 160);
        }
        RGNDATAHEADER* h = Header();
        std::memcpy(block_.data() + sizeof(RGNDATAHEADER) + sizeof(RECT) * h->nCount, &r, sizeof r);
        h->rcBound.left = std::min(h->rcBound.left, r.left);
        h->rcBound.top = std::min(h->rcBound.top, r.top);
        h->rcBound.right = std::max(h->rcBound.right, r.right);
        h->rcBound.bottom = std::max(h->rcBound.bottom, r.bottom);
        ++h->nCount;
        if (h->nCount == 2000) {
            Merge(result, stats, 177);
            Reset();
        }
    }

    // Makes a region of the rectangles held and merges it into result.
    void Merge(HRGN& result, TRegionBuildStats* stats, int line) {
        // A bitmap with 4,500 runs is recorded as 2000, 2000, 500; one with exactly 4,000 ends
        // with a batch of 0.
        if (stats)
            stats->batches.push_back(int(Header()->nCount));
        HRGN region =
            ExtCreateRegion(nullptr, DWORD(sizeof(RGNDATAHEADER) + sizeof(RECT) * capacity_),
                            reinterpret_cast<const RGNDATA*>(block_.data()));
        Assert(region != nullptr, "Assertion failure", "ImageForm", line);
        // The first region becomes the result, which the caller owns; later ones are merged in and
        // must then be deleted.
        if (!result) {
            result = region;
        } else {
            CombineRgn(result, result, region, RGN_OR);
            DeleteObject(region);
        }
    }

private:
    RGNDATAHEADER* Header() { return reinterpret_cast<RGNDATAHEADER*>(block_.data()); }
    // Block and capacity survive from batch to batch. The bounds start at INT_MAX and 0 so that
    // the first rectangle replaces all four.
    void Reset() {
        if (block_.empty()) {
            capacity_ = 100;
            block_.resize(sizeof(RGNDATAHEADER) + sizeof(RECT) * capacity_);
        }
        *Header() = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, 0, 0, {INT_MAX, INT_MAX, 0, 0}};
    }

    std::vector<uint8_t> block_;
    DWORD capacity_ = 0;
};

} // namespace

HRGN TImageForm::CreateRegionFromBitmap(TBitmap* Bitmap, TColor Color, int Tolerance,
                                        TRegionBuildStats* Stats) {
    if (!Bitmap || Bitmap->Empty())
        return nullptr;
    HDC memDC = CreateCompatibleDC(nullptr);
    if (!memDC)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER),
                      Bitmap->Width(),
                      Bitmap->Height(),
                      1,
                      32,
                      BI_RGB,
                      0,
                      0,
                      0,
                      0,
                      0}; // positive height: rows stored bottom-up
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) {
        DeleteDC(memDC);
        return nullptr;
    }
    HGDIOBJ oldDib = SelectObject(memDC, dib);
    BITMAP bm{};
    GetObjectA(dib, sizeof(bm), &bm);
    if (bm.bmWidthBytes % 4 != 0)
        bm.bmWidthBytes += 4 - bm.bmWidthBytes % 4;

    HDC srcDC = CreateCompatibleDC(memDC);
    HGDIOBJ oldSrc = SelectObject(srcDC, Bitmap->Handle());
    BitBlt(memDC, 0, 0, bm.bmWidth, bm.bmHeight, srcDC, 0, 0, SRCCOPY);

    // The tolerance box around the colour, per channel, clamped to 0..255. A form file may store
    // any 32-bit tolerance, so the edges are computed in 64 bits.
    const COLORREF rgb = ColorToRGB(Color);
    // Channel 250 with tolerance 10 gives 240..255, and tolerance 0 demands an exact match. A
    // negative tolerance puts low above high, so no pixel counts as transparent.
    auto low = [&](int c) { return int(std::clamp<int64_t>(int64_t(c) - Tolerance, 0, 255)); };
    auto high = [&](int c) { return int(std::clamp<int64_t>(int64_t(c) + Tolerance, 0, 255)); };
    const int lr = low(GetRValue(rgb)), hr = high(GetRValue(rgb));
    const int lg = low(GetGValue(rgb)), hg = high(GetGValue(rgb));
    const int lb = low(GetBValue(rgb)), hb = high(GetBValue(rgb));

    RegionBatch batch;
    HRGN result = nullptr;
    // Row 0 is the top of the image, the last row in memory.
    const uint8_t* row =
        static_cast<const uint8_t*>(bm.bmBits) + size_t(bm.bmHeight - 1) * size_t(bm.bmWidthBytes);
    // In a 5 by 3 bitmap a row takes 20 bytes, so the scan starts at byte 40 and steps back 20 per
    // row while y counts down the window.
    for (int y = 0; y < bm.bmHeight; ++y) {
        const uint32_t* pixels = reinterpret_cast<const uint32_t*>(row);
        int x = 0;
        // Opaque columns 1, 2, 4 and 5 of a six-pixel row yield the rectangles 1..3 and 4..6,
        // right edges exclusive.
        while (x < bm.bmWidth) {
            const int x0 = x;
            while (x < bm.bmWidth) {
                const uint32_t p = pixels[x];
                // The DIB keeps blue in the low byte while a COLORREF keeps red there, so the
                // channels are compared one by one.
                const int b = int(p & 0xFF), g = int((p >> 8) & 0xFF), r = int((p >> 16) & 0xFF);
                const bool transparent =
                    r >= lr && r <= hr && g >= lg && g <= hg && b >= lb && b <= hb;
                if (transparent)
                    break;
                ++x;
            }
            if (x > x0)
                batch.Append(RECT{x0, y, x, y + 1}, result, Stats);
            ++x;
        }
        row -= bm.bmWidthBytes;
    }
    // Runs even when nothing is pending, so a wholly transparent bitmap goes through
    // ExtCreateRegion with zero rectangles instead of leaving result null.
    batch.Merge(result, Stats, 193);

    SelectObject(srcDC, oldSrc);
    DeleteDC(srcDC);
    SelectObject(memDC, oldDib);
    DeleteObject(dib);
    DeleteDC(memDC);
    return result;
}

void TImageForm::WndProc(TMessage& Message) {
    if (Message.Msg == WM_LBUTTONDOWN && FMoveForm && FHasParentForm) {
        // Dropping the mouse capture frees the mouse for the system's move loop.
        ReleaseCapture();
        // SC_MOVE + 1, as the component always sent it; the move loop ignores the low bits.
        FParentForm->Perform(WM_SYSCOMMAND, 0xF011, 0);
        return; // not passed on: no mouse-down or click event for this press
    }
    TImage::WndProc(Message);
}

// The setters called here store values without reshaping the form. The names given to AsEnum
// follow the order of TAutoRender, because the result is cast straight to it.
bool TImageForm::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "TransparentColor")
        SetTransparentColor(ValueToColor(value));
    else if (name == "Tolerance")
        SetTolerance(value.AsInteger());
    else if (name == "MoveForm")
        SetMoveForm(value.AsBoolean());
    else if (name == "SolidControls")
        SetSolidControls(value.AsBoolean());
    else if (name == "AutoRender")
        SetAutoRender(TAutoRender(value.AsEnum({"arColor", "arNone", "arTopLeft", "arTopRight",
                                                "arBottomLeft", "arBottomRight", "arCenter"})));
    else
        return TImage::SetPublishedProperty(name, value);
    return true;
}
