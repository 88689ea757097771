// bi_procs: bitmap drawing routines of the image buttons.
#include "installer/components/bi_procs.h"

#include <memory>

int RectWidth(const RECT& Rect) {
    return Rect.right - Rect.left;
}
int RectHeight(const RECT& Rect) {
    return Rect.bottom - Rect.top;
}
int IntMax(int A, int B) {
    return A > B ? A : B;
}
int IntMin(int A, int B) {
    return A < B ? A : B;
}

void DrawBitmap(TCanvas* Canvas, int X, int Y, TBitmap* Bitmap, TColor TransparentColor) {
    // A zero size and an all-zero rectangle select the defaults of the scaled routine: the whole
    // bitmap, unscaled.
    DrawBitmapScaled(Canvas, X, Y, 0, 0, RECT{0, 0, 0, 0}, Bitmap, TransparentColor);
}

void DrawBitmapScaled(TCanvas* Canvas, int X, int Y, int DestW, int DestH, const RECT& SourceRect,
                      TBitmap* Bitmap, TColor TransparentColor) {
    if (!Canvas || !Bitmap || Bitmap->Empty())
        return;
    auto work = std::make_unique<TBitmap>(); // freed on every path
    const RECT full{0, 0, Bitmap->Width(), Bitmap->Height()};
    // Without a key colour no mask is needed, so this path copies the wanted part into the work
    // bitmap and lets the canvas draw it. A rectangle without width or height stands for the full
    // bitmap: {0, 0, 0, 0} on a 32 x 16 bitmap becomes {0, 0, 32, 16}.
    if (TransparentColor == clNone) {
        const RECT source =
            RectWidth(SourceRect) != 0 && RectHeight(SourceRect) != 0 ? SourceRect : full;
        work->SetSize(RectWidth(source), RectHeight(source));
        work->Canvas()->CopyRect(RECT{0, 0, RectWidth(source), RectHeight(source)},
                                 Bitmap->Canvas(), source);
        if (DestW == 0 || DestH == 0)
            Canvas->Draw(X, Y, work.get());
        else
            Canvas->StretchDraw(RECT{X, Y, X + DestW, Y + DestH}, work.get());
        return;
    }
    // The blit below changes its source for a while: it works on a copy.
    work->Assign(Bitmap);
    // Bit 0x02000000 is dropped before the conversion, so 0x02FFFFFF and 0x00FFFFFF give the same
    // key colour.
    const COLORREF color = ColorToRGB(TransparentColor & ~0x02000000);
    BlitTransparent(Canvas->Handle(), work->Handle(), X, Y, DestW, DestH, SourceRect, color);
}

// Builds the result in an off-screen buffer from a mask and its inverse. Bitmap must not be
// selected into another device context, because GDI allows a bitmap in only one at a time.
void BlitTransparent(HDC DC, HBITMAP Bitmap, int X, int Y, int DestW, int DestH,
                     const RECT& SourceRect, COLORREF Color) {
    HDC srcDC = CreateCompatibleDC(DC);
    HGDIOBJ srcOld = SelectObject(srcDC, Bitmap);
    BITMAP bm{};
    GetObjectA(Bitmap, sizeof(bm), &bm);

    // The rectangle is cut at the bitmap's right and bottom edges: with a bitmap 32 wide, left 24
    // and width 16, the smaller of 16 and 32 - 24 = 8 is taken.
    POINT size{IntMin(RectWidth(SourceRect), bm.bmWidth - SourceRect.left),
               IntMin(RectHeight(SourceRect), bm.bmHeight - SourceRect.top)};
    POINT origin{SourceRect.left, SourceRect.top};
    POINT bitmapSize{bm.bmWidth, bm.bmHeight};
    DPtoLP(srcDC, &size, 1);
    DPtoLP(srcDC, &origin, 1);
    DPtoLP(srcDC, &bitmapSize, 1);
    // An empty source rectangle arrives here as size 0 and selects the whole bitmap.
    if (size.x == 0 || size.y == 0)
        size = bitmapSize;
    // A source rectangle that starts past the bitmap's edge leaves nothing to draw (the size
    // would be negative and the blits would mirror).
    if (size.x < 0 || size.y < 0) {
        // Only the source context exists at this point, so it is all that has to be released.
        SelectObject(srcDC, srcOld);
        DeleteDC(srcDC);
        return;
    }
    const int W = size.x, H = size.y;
    if (DestW == 0 || DestH == 0) {
        DestW = W;
        DestH = H;
    }

    HDC maskDC = CreateCompatibleDC(DC), invDC = CreateCompatibleDC(DC);
    HDC bufDC = CreateCompatibleDC(DC), saveDC = CreateCompatibleDC(DC);
    HBITMAP mask = CreateBitmap(W, H, 1, 1, nullptr);
    HBITMAP inverse = CreateBitmap(W, H, 1, 1, nullptr);
    // The colour bitmaps are made compatible with DC, since a new memory context holds a
    // monochrome bitmap and would yield monochrome ones.
    HBITMAP buffer = CreateCompatibleBitmap(DC, IntMax(W, DestW), IntMax(H, DestH));
    HBITMAP save = CreateCompatibleBitmap(DC, bitmapSize.x, bitmapSize.y);
    HGDIOBJ maskOld = SelectObject(maskDC, mask), invOld = SelectObject(invDC, inverse);
    HGDIOBJ bufOld = SelectObject(bufDC, buffer), saveOld = SelectObject(saveDC, save);

    SetMapMode(srcDC, GetMapMode(DC));
    BitBlt(saveDC, 0, 0, bitmapSize.x, bitmapSize.y, srcDC, 0, 0, SRCCOPY);
    // Mask: 1 where the source is the transparent colour.
    const COLORREF oldBk = SetBkColor(srcDC, Color);
    // When GDI copies colour to one bit per pixel, it writes 1 where the pixel equals the source
    // context's background colour. The key must therefore be set as that colour before this copy.
    BitBlt(maskDC, 0, 0, W, H, srcDC, origin.x, origin.y, SRCCOPY);
    SetBkColor(srcDC, oldBk);
    BitBlt(invDC, 0, 0, W, H, maskDC, 0, 0, NOTSRCCOPY);
    // Background where the source is transparent, black elsewhere...
    BitBlt(bufDC, 0, 0, DestW, DestH, DC, X, Y, SRCCOPY);
    StretchBlt(bufDC, 0, 0, DestW, DestH, maskDC, 0, 0, W, H, SRCAND);
    // ...the source with its transparent pixels black, painted over it.
    BitBlt(srcDC, origin.x, origin.y, W, H, invDC, 0, 0, SRCAND);
    // Take a blue background. Under a key pixel it is ANDed with white and stays blue, the source
    // pixel is black, and blue OR black is blue. Under a red pixel it was ANDed with black, and
    // black OR red is red.
    StretchBlt(bufDC, 0, 0, DestW, DestH, srcDC, origin.x, origin.y, W, H, SRCPAINT);
    // This is the only write to the destination, so the half-finished steps never show on it.
    BitBlt(DC, X, Y, DestW, DestH, bufDC, 0, 0, SRCCOPY);
    BitBlt(srcDC, 0, 0, bitmapSize.x, bitmapSize.y, saveDC, 0, 0, SRCCOPY);

    // The old objects go back first, because GDI does not delete a bitmap that is still selected.
    SelectObject(maskDC, maskOld);
    SelectObject(invDC, invOld);
    SelectObject(bufDC, bufOld);
    SelectObject(saveDC, saveOld);
    SelectObject(srcDC, srcOld);
    DeleteObject(mask);
    DeleteObject(inverse);
    DeleteObject(buffer);
    DeleteObject(save);
    DeleteDC(maskDC);
    DeleteDC(invDC);
    DeleteDC(bufDC);
    DeleteDC(saveDC);
    DeleteDC(srcDC);
}

void GrayGlyph(TBitmap* Bitmap, TColor LightColor, TColor ShadowColor) {
    // The product is taken in 64 bits so that large sides cannot overflow it. A 100 x 100 glyph is
    // still converted, while 101 x 100 is left as it is.
    if (!Bitmap || int64_t(Bitmap->Width()) * Bitmap->Height() > 10000)
        return;
    TCanvas* canvas = Bitmap->Canvas();
    const TColor background = canvas->Pixel(0, 0);
    for (int y = 0; y < Bitmap->Height(); ++y)
        for (int x = 0; x < Bitmap->Width(); ++x) {
            const TColor c = canvas->Pixel(x, y);
            if (c == background)
                continue;
            const COLORREF rgb = ColorToRGB(c);
            // The sum runs from 0 to 765 and the limits are exclusive: grey 200 gives 600 and
            // turns white, grey 128 gives 384 and takes LightColor, grey 20 gives exactly 60 and
            // turns black.
            const int sum = GetRValue(rgb) + GetGValue(rgb) + GetBValue(rgb);
            if (sum > 550)
                canvas->SetPixel(x, y, clWhite);
            else if (sum > 250)
                canvas->SetPixel(x, y, LightColor);
            else if (sum > 60)
                canvas->SetPixel(x, y, ShadowColor);
            else
                canvas->SetPixel(x, y, clBlack);
        }
    Bitmap->Modified();
}

void DrawDropDownMark(TCanvas* Canvas, int X, int Y) {
    // The brush fills and the pen outlines, so both need the font's colour. They keep it after the
    // call.
    Canvas->Brush()->SetColor(Canvas->Font()->Color());
    Canvas->Pen()->SetColor(Canvas->Font()->Color());
    Canvas->Polygon({{X, Y}, {X + 3, Y}, {X + 2, Y + 2}});
}

void DrawButtonEdge(TCanvas* Canvas, RECT Rect, bool Down) {
    Canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    HDC dc = Canvas->Handle();
    if (Down) {
        DrawEdge(dc, &Rect, BDR_SUNKENINNER, BF_TOPLEFT);
        DrawEdge(dc, &Rect, BDR_SUNKENOUTER, BF_BOTTOMRIGHT);
        InflateRect(&Rect, -1, -1);
        DrawEdge(dc, &Rect, BDR_SUNKENOUTER, BF_TOPLEFT);
    } else {
        DrawEdge(dc, &Rect, BDR_RAISEDOUTER, BF_BOTTOMRIGHT);
        // Each step moves the rectangle in so the next lines do not cover the last. For {0, 0, 75,
        // 25} the outer right line is column 74, and the inner one, drawn from {1, 1, 74, 24}, is
        // column 73.
        --Rect.right;
        --Rect.bottom;
        DrawEdge(dc, &Rect, BDR_RAISEDINNER, BF_TOPLEFT);
        ++Rect.left;
        ++Rect.top;
        DrawEdge(dc, &Rect, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
    }
}

uint8_t ScreenColorDepth() {
    HDC dc = GetDC(nullptr);
    const uint8_t depth = uint8_t(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES));
    ReleaseDC(nullptr, dc);
    return depth;
}
