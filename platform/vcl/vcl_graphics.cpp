// Colours, fonts, canvases, bitmaps and pictures.
#include "platform/vcl/vcl_graphics.h"

#include <algorithm>
#include <cstring>
#include <map>

// --- Colours -------------------------------------------------------------------------------------

COLORREF ColorToRGB(TColor color) {
    // A negative value marks a system colour: its low byte becomes the GetSysColor index, so
    // 0x80000005 asks for system colour 5.
    if (color < 0)
        return GetSysColor(color & 0xFF);
    // The mask keeps the three colour bytes and drops the top one, which has no place in an RGB
    // value.
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

// The match is case-sensitive. On failure *color is left untouched, so callers must check the
// result before they use it.
bool IdentToColor(const std::string& ident, TColor* color) {
    static const std::map<std::string, TColor> names{
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clOlive", clOlive},
        {"clNavy", clNavy},
        {"clPurple", clPurple},
        {"clTeal", clTeal},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clLime", clLime},
        {"clYellow", clYellow},
        {"clBlue", clBlue},
        {"clFuchsia", clFuchsia},
        {"clAqua", clAqua},
        {"clWhite", clWhite},
        {"clNone", clNone},
        {"clDefault", clDefault},
        {"clWindow", clWindow},
        {"clWindowText", clWindowText},
        {"clHighlight", clHighlight},
        {"clBtnFace", clBtnFace},
        {"clBtnShadow", clBtnShadow},
        {"clGrayText", clGrayText},
        {"clBtnText", clBtnText},
        {"clBtnHighlight", clBtnHighlight},
        {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight},
    };
    auto it = names.find(ident);
    if (it == names.end())
        return false;
    *color = it->second;
    return true;
}

// Integers go through uint32_t so that a system colour written as a positive number, such as
// 2147483653 (0x80000005), turns into the negative TColor that ColorToRGB expects.
TColor ValueToColor(const TValue& value) {
    if (value.kind == TValue::Kind::Integer)
        return static_cast<TColor>(static_cast<uint32_t>(value.integer));
    TColor color;
    if (!IdentToColor(value.AsIdent(), &color))
        throw EReadError("line " + std::to_string(value.line) + ": unknown colour " + value.text);
    return color;
}

// --- TFont, TBrush, TPen -------------------------------------------------------------------------

TFont::TFont() = default;

// A canvas puts its original font back in its destructor body, before its font_ member is
// destroyed, so by now neither the current nor the retired fonts are selected there.
TFont::~TFont() {
    if (handle_)
        retired_.push_back(handle_);
    for (HFONT font : retired_)
        DeleteObject(font);
}

// A font still selected into a canvas's context cannot be freed yet; it is retired and freed
// once the canvas has selected its successor.
void TFont::Modified() {
    if (handle_ && !DeleteObject(handle_))
        retired_.push_back(handle_);
    // Clearing the handle makes the next Handle() call build a font from the new attributes. It
    // must happen before Changed(), as a listener may repaint at once.
    handle_ = nullptr;
    Changed();
}

// An entry leaves the list when its deletion succeeds or the object no longer exists. A font that
// is still selected stays and is tried again at the next Handle() call.
void TFont::FreeRetired() {
    std::erase_if(retired_,
                  [](HFONT font) { return DeleteObject(font) || !GdiIsLiveObject(font); });
}

void TFont::SetName(const std::string& name) {
    if (name != name_) {
        name_ = name;
        Modified();
    }
}
void TFont::SetHeight(int height) {
    if (height != height_) {
        height_ = height;
        Modified();
    }
}
// Heights are in pixels at 96 per inch and sizes in points at 72 per inch, with the sign flipped:
// size 8 is stored as height -11 (10.67 rounded), and -11 reads back as 8 (8.25 rounded).
int TFont::Size() const {
    return -MulDiv(height_, 72, 96);
}
void TFont::SetSize(int points) {
    SetHeight(-MulDiv(points, 96, 72));
}
void TFont::SetColor(TColor color) {
    if (color != color_) {
        color_ = color;
        Changed(); // the GDI font does not carry the colour
    }
}
// Each style owns the bit at its enum position. The font is rebuilt only if the mask really
// changes, so setting a style that is already on costs nothing.
void TFont::SetStyle(TFontStyle style, bool on) {
    unsigned bits = on ? (styles_ | (1u << int(style))) : (styles_ & ~(1u << int(style)));
    if (bits != styles_) {
        styles_ = bits;
        Modified();
    }
}
void TFont::SetCharset(uint8_t charset) {
    if (charset != charset_) {
        charset_ = charset;
        Modified();
    }
}

// Creates the font on first use and keeps it until an attribute changes. Retired fonts are swept
// first; one that the canvas still holds at this moment goes at a later call, after Realize has
// selected its successor.
HFONT TFont::Handle() {
    FreeRetired();
    if (!handle_)
        handle_ = CreateFontA(height_, 0, 0, 0, HasStyle(TFontStyle::fsBold) ? FW_BOLD : FW_NORMAL,
                              HasStyle(TFontStyle::fsItalic), HasStyle(TFontStyle::fsUnderline),
                              HasStyle(TFontStyle::fsStrikeOut), charset_, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name_.c_str());
    return handle_;
}

void TFont::Assign(const TPersistent* source) {
    auto* font = dynamic_cast<const TFont*>(source);
    if (!font)
        return TPersistent::Assign(source);
    if (font == this)
        return;
    if (name_ == font->name_ && height_ == font->height_ && color_ == font->color_ &&
        styles_ == font->styles_ && charset_ == font->charset_)
        return; // nothing changes: keep the GDI font
    // The fields are copied directly and not through the setters, so the whole assignment discards
    // the GDI font once and sends one change notification.
    name_ = font->name_;
    height_ = font->height_;
    color_ = font->color_;
    styles_ = font->styles_;
    charset_ = font->charset_;
    Modified();
}

bool TFont::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "Name") {
        SetName(value.AsString());
    } else if (name == "Height") {
        SetHeight(value.AsInteger());
    } else if (name == "Size") {
        SetSize(value.AsInteger());
    } else if (name == "Color") {
        SetColor(ValueToColor(value));
    } else if (name == "Charset") {
        // Positions 0, 1 and 2 in this list are also the Win32 values of these charsets, which is
        // why the position can be cast directly. A name added here must keep that match; other
        // charsets can be given as integers.
        static const std::vector<const char*> charsets{"ANSI_CHARSET", "DEFAULT_CHARSET",
                                                       "SYMBOL_CHARSET"};
        SetCharset(value.kind == TValue::Kind::Integer ? uint8_t(value.AsInteger())
                                                       : uint8_t(value.AsEnum(charsets)));
    } else if (name == "Style") {
        if (value.kind != TValue::Kind::Set)
            throw EReadError("line " + std::to_string(value.line) + ": a set expected");
        static const std::vector<const char*> styles{"fsBold", "fsItalic", "fsUnderline",
                                                     "fsStrikeOut"};
        // The set replaces the current styles, so all four are cleared before the listed ones are
        // switched on; a style missing from the set ends up off.
        for (int s = 0; s < 4; ++s)
            SetStyle(TFontStyle(s), false);
        for (const std::string& item : value.items) {
            // Each item is wrapped as an identifier value so that AsEnum can look it up, and it
            // carries the line number of the set it came from.
            TValue v;
            v.kind = TValue::Kind::Ident;
            v.text = item;
            v.line = value.line;
            SetStyle(TFontStyle(v.AsEnum(styles)), true);
        }
    } else {
        return TGraphicsObject::SetPublishedProperty(name, value);
    }
    return true;
}

void TBrush::SetColor(TColor color) {
    color_ = color;
    // Choosing a colour turns a clear brush solid. Code that wants a clear brush must therefore
    // set the style after the colour.
    if (style_ == TBrushStyle::bsClear)
        style_ = TBrushStyle::bsSolid;
    Changed();
}
void TBrush::SetStyle(TBrushStyle style) {
    style_ = style;
    Changed();
}
void TPen::SetColor(TColor color) {
    color_ = color;
    Changed();
}
void TPen::SetWidth(int width) {
    width_ = width;
    Changed();
}

// --- TCanvas -------------------------------------------------------------------------------------

TCanvas::TCanvas() = default;

TCanvas::~TCanvas() {
    ReleaseObjects();
}

// Puts the context's original objects back, then deletes the brush and pen made here. The order
// matters because GDI does not delete an object that is selected. If the context is already gone,
// the reselecting is skipped but the deletions still happen. The font is not deleted, since font_
// owns it.
void TCanvas::ReleaseObjects() {
    if (dc_ && GdiIsLiveDC(dc_)) {
        if (oldBrush_)
            SelectObject(dc_, oldBrush_);
        if (oldPen_)
            SelectObject(dc_, oldPen_);
        if (oldFont_)
            SelectObject(dc_, oldFont_);
    }
    oldBrush_ = oldPen_ = oldFont_ = nullptr;
    if (madeBrush_)
        DeleteObject(madeBrush_);
    if (madePen_)
        DeleteObject(madePen_);
    madeBrush_ = nullptr;
    madePen_ = nullptr;
}

// The saved originals belong to the old context, so they must go back there before dc_ changes.
// Passing null detaches the canvas.
void TCanvas::SetHandle(HDC dc) {
    if (dc == dc_)
        return;
    ReleaseObjects();
    dc_ = dc;
}

// The drawing methods get their context here, so changes to brush, pen and font take effect at the
// next drawing call. Without a context CreateHandle gets a chance to supply one; if it does not,
// the result is null and the callers draw nothing.
HDC TCanvas::Handle() {
    if (!dc_)
        CreateHandle();
    if (dc_)
        Realize();
    return dc_;
}

// Selects objects matching the brush, pen and font into the context.
void TCanvas::Realize() {
    // A clear brush uses the stock NULL_BRUSH, which leaves interiors unpainted.
    HBRUSH brush = brush_.Style() == TBrushStyle::bsClear
                       ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                       : CreateSolidBrush(ColorToRGB(brush_.Color()));
    HGDIOBJ previous = SelectObject(dc_, brush);
    // Only the first object replaced is the context's own. On later calls the previous one is a
    // brush made here, and saving it would make ReleaseObjects select a deleted brush.
    if (!oldBrush_)
        oldBrush_ = previous;
    // The last brush can be deleted now that the new one has taken its place in the context;
    // before the SelectObject above it was still in use.
    if (madeBrush_)
        DeleteObject(madeBrush_);
    // The stock brush is recorded as null because it is not this canvas's to delete.
    madeBrush_ = brush_.Style() == TBrushStyle::bsClear ? nullptr : brush;

    HPEN pen = CreatePen(PS_SOLID, pen_.Width(), ColorToRGB(pen_.Color()));
    previous = SelectObject(dc_, pen);
    if (!oldPen_)
        oldPen_ = previous;
    if (madePen_)
        DeleteObject(madePen_);
    madePen_ = pen;

    // Making a GDI font is costly: only canvases that draw or measure text select one.
    if (fontWanted_) {
        // If no font can be made, the context keeps the one it has. The selected font remains the
        // property of font_, so there is no deletion here as there is for brush and pen.
        if (HFONT font = font_.Handle()) {
            previous = SelectObject(dc_, font);
            if (!oldFont_)
                oldFont_ = previous;
        }
    }
    // Colours and background mode are state of the context and not part of the font, so they are
    // set even when no font is selected. A clear brush also makes the text background transparent.
    SetTextColor(dc_, ColorToRGB(font_.Color()));
    SetBkColor(dc_, ColorToRGB(brush_.Color()));
    SetBkMode(dc_, brush_.Style() == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
}

TColor TCanvas::Pixel(int x, int y) {
    HDC dc = Handle();
    COLORREF c = dc ? GetPixel(dc, x, y) : CLR_INVALID;
    // Both a missing context and a point that GetPixel cannot read give -1.
    return c == CLR_INVALID ? static_cast<TColor>(-1) : static_cast<TColor>(c);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (HDC dc = Handle())
        ::SetPixel(dc, x, y, ColorToRGB(color));
}

void TCanvas::FillRect(const RECT& rect) {
    HDC dc = Handle();
    // A clear brush fills nothing, so the call ends here and does not paint the brush's stored
    // colour.
    if (!dc || brush_.Style() == TBrushStyle::bsClear)
        return;
    HBRUSH brush = CreateSolidBrush(ColorToRGB(brush_.Color()));
    ::FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void TCanvas::Polygon(const std::vector<POINT>& points) {
    if (HDC dc = Handle())
        ::Polygon(dc, points.data(), int(points.size()));
}

// Once text has been drawn or measured, fontWanted_ stays set and each later Realize selects the
// font too. Text calls must come through here, or they would use whatever font the context holds.
HDC TCanvas::TextHandle() {
    fontWanted_ = true;
    return Handle();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    if (HDC dc = TextHandle())
        ExtTextOutA(dc, x, y, 0, nullptr, text.c_str(), UINT(text.size()), nullptr);
}

int TCanvas::TextWidth(const std::string& text) {
    // The size starts at zero, so measuring without a context gives 0.
    SIZE size{};
    if (HDC dc = TextHandle())
        GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

int TCanvas::TextHeight(const std::string& text) {
    SIZE size{};
    if (HDC dc = TextHandle())
        GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    return size.cy;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
    if (!graphic || graphic->Empty())
        return;
    graphic->Draw(this, {x, y, x + graphic->Width(), y + graphic->Height()});
}

void TCanvas::StretchDraw(const RECT& rect, TGraphic* graphic) {
    if (graphic && !graphic->Empty())
        graphic->Draw(this, rect);
}

// Rectangles of different sizes make StretchBlt scale the picture. If either canvas has no
// context, nothing is copied.
void TCanvas::CopyRect(const RECT& rect, TCanvas* source, const RECT& sourceRect) {
    HDC dc = Handle();
    HDC src = source ? source->Handle() : nullptr;
    if (!dc || !src)
        return;
    StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, src,
               sourceRect.left, sourceRect.top, sourceRect.right - sourceRect.left,
               sourceRect.bottom - sourceRect.top, SRCCOPY);
}

// Gives the box around the visible area in logical coordinates. Clip rectangles {10,10,20,20} and
// {30,5,40,15} on a 100 by 50 bitmap give {10,5,40,20} when there is no origin offset. That box
// also covers points that are clipped away, so code that writes pixels itself must still test each
// one, as TBitmap::Draw does.
RECT TCanvas::ClipRect() {
    HDC dc = Handle();
    if (!dc)
        return {0, 0, 0, 0};
    RECT box{0, 0, dc->bitmap->width, dc->bitmap->height};
    if (dc->hasClip) {
        RECT clip{0, 0, 0, 0};
        for (const RECT& r : dc->clipRects)
            UnionRect(&clip, &clip, &r);
        IntersectRect(&box, &box, &clip);
    }
    // The box was worked out in device pixels; both corners are converted because callers compare
    // it with logical rectangles.
    POINT a{box.left, box.top}, b{box.right, box.bottom};
    DPtoLP(dc, &a, 1);
    DPtoLP(dc, &b, 1);
    return {a.x, a.y, b.x, b.y};
}

// --- TGraphic, TBitmap ---------------------------------------------------------------------------

void TGraphic::SetTransparent(bool transparent) {
    if (transparent != transparent_) {
        transparent_ = transparent;
        Changed();
    }
}

TBitmapCanvas::~TBitmapCanvas() {
    FreeContext();
}

// An empty bitmap gets no context, so drawing on its canvas does nothing. Otherwise the bitmap
// stays selected in ownDC_ until FreeContext, and during that time it can be neither deleted nor
// selected into another context.
void TBitmapCanvas::CreateHandle() {
    if (ownDC_ || !bitmap_->handle_)
        return;
    ownDC_ = CreateCompatibleDC(nullptr);
    oldBitmap_ = SelectObject(ownDC_, bitmap_->handle_);
    SetHandle(ownDC_);
}

void TBitmapCanvas::FreeContext() {
    if (!ownDC_)
        return;
    SetHandle(nullptr); // puts back the stock objects first
    // Taking the bitmap out of the context frees it for deletion or for use elsewhere; it must
    // happen while ownDC_ still exists.
    SelectObject(ownDC_, oldBitmap_);
    DeleteDC(ownDC_);
    ownDC_ = nullptr;
    oldBitmap_ = nullptr;
}

TBitmap::TBitmap() : canvas_(std::make_unique<TBitmapCanvas>(this)) {}

TBitmap::~TBitmap() {
    // The canvas goes first because its context may still hold the bitmap, which would stop
    // DeleteObject from freeing it.
    canvas_.reset();
    if (handle_)
        DeleteObject(handle_);
}

// Takes ownership of the given bitmap and deletes the old one; null leaves the TBitmap empty.
// Handles obtained earlier from Handle() are invalid afterwards.
void TBitmap::Replace(HBITMAP bitmap) {
    canvas_->FreeContext();
    if (handle_)
        DeleteObject(handle_);
    handle_ = bitmap;
    Changed();
}

namespace {

HBITMAP NewDib(int width, int height) {
    BITMAPINFO info{};
    // The negative height asks for a top-down bitmap, so row 0 is the top row. At 32 bits a row
    // has no padding and takes width * 4 bytes.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

} // namespace

void TBitmap::SetSize(int width, int height) {
    if (width == Width() && height == Height())
        return;
    // If either dimension is zero or less, the bitmap becomes empty and its pixels are dropped.
    if (width <= 0 || height <= 0) {
        Replace(nullptr);
        return;
    }
    // The new bitmap is made before the old one is touched, so the exception below leaves the
    // current picture as it was.
    HBITMAP bitmap = NewDib(width, height);
    if (!bitmap)
        throw EInvalidGraphic("bitmap size out of range");
    // New pixels start white with a zero fourth byte: everything is filled with 0xFF, then the
    // loop clears byte 3 of each pixel.
    std::fill(bitmap->storage.begin(), bitmap->storage.end(), BYTE(0xFF));
    for (LONG y = 0; y < bitmap->height; ++y)
        for (LONG x = 0; x < bitmap->width; ++x)
            bitmap->Row(y)[x * 4 + 3] = 0;
    // The overlapping top-left part is kept. Going from 100 by 50 to 80 by 70 copies 50 rows of
    // 320 bytes, and the 20 rows below stay white.
    if (handle_) {
        const int w = std::min(width, Width()), h = std::min(height, Height());
        for (int y = 0; y < h; ++y)
            std::memcpy(bitmap->Row(y), handle_->Row(y), size_t(w) * 4);
    }
    Replace(bitmap);
}

void TBitmap::SetWidth(int width) {
    SetSize(width, Height());
}
void TBitmap::SetHeight(int height) {
    SetSize(Width(), height);
}

// Releases the canvas's context so that the caller can select the bitmap into its own; the canvas
// makes a new context when it is next used. The bitmap remains owned by this object.
HBITMAP TBitmap::Handle() {
    canvas_->FreeContext();
    return handle_;
}

TCanvas* TBitmap::Canvas() {
    return canvas_.get();
}

// A fixed colour wins unless it is clDefault. Otherwise the bottom-left pixel decides, which for a
// bitmap 16 rows high is the one at (0, 15).
TColor TBitmap::TransparentColor() {
    if (transparentMode_ == TTransparentMode::tmFixed && transparentColor_ != clDefault)
        return transparentColor_;
    if (!handle_)
        return clDefault;
    return static_cast<TColor>(handle_->GetPixelColor(0, handle_->height - 1));
}

// Sets the mode along with the colour: clDefault returns to the automatic choice, and other
// colours become fixed.
void TBitmap::SetTransparentColor(TColor color) {
    transparentColor_ = color;
    transparentMode_ = color == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
    transparentMode_ = mode;
    Changed();
}

void TBitmap::LoadFromBmp(const uint8_t* data, size_t size) {
    // ReadBmp throws before Replace runs, so unreadable data leaves the current bitmap in place.
    Replace(ReadBmp(data, size));
}

std::vector<uint8_t> TBitmap::SaveToBmp() const {
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t w = uint32_t(Width()), h = uint32_t(Height());
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes of colour and has a
    // stride of 16.
    const uint32_t stride = (w * 3 + 3) & ~3u;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and is also where the pixels
    // start. A 5 by 2 bitmap gives 54 + 16 * 2 = 86 bytes.
    put32(54 + stride * h);
    put32(0);
    put32(54);
    put32(40);
    put32(w);
    put32(h);
    put16(1);
    put16(24);
    put32(BI_RGB);
    put32(stride * h);
    put32(3780);
    put32(3780);
    put32(0);
    put32(0);
    // The positive height written in the header means that the bottom row comes first, while
    // memory holds the top row first. The fourth byte of each pixel is not saved.
    for (int y = int(h) - 1; y >= 0; --y) {
        const BYTE* row = handle_->Row(y);
        for (uint32_t x = 0; x < w; ++x) {
            out.push_back(row[x * 4]);
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4 + 2]);
        }
        for (uint32_t p = w * 3; p < stride; ++p)
            out.push_back(0);
    }
    return out;
}

void TBitmap::Draw(TCanvas* canvas, const RECT& rect) {
    HDC dc = canvas->Handle();
    if (!dc || !handle_)
        return;
    HDC src = CreateCompatibleDC(dc);
    // Handle() first takes the bitmap out of its own canvas's context, because GDI allows a bitmap
    // in one memory context at a time.
    HGDIOBJ old = SelectObject(src, Handle());
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (!Transparent()) {
        StretchBlt(dc, rect.left, rect.top, w, h, src, 0, 0, Width(), Height(), SRCCOPY);
    } else {
        // Pixels of the transparent colour leave the canvas as it is. Only the visible part of
        // the destination is visited.
        const COLORREF key = ColorToRGB(TransparentColor());
        const HBITMAP bm = handle_;
        RECT visible{};
        const RECT clip = canvas->ClipRect();
        // The check on w and h guards the divisions below; a mirrored or empty rectangle draws
        // nothing when the bitmap is transparent.
        if (w > 0 && h > 0 && IntersectRect(&visible, &clip, &rect)) {
            for (LONG y = visible.top; y < visible.bottom; ++y)
                for (LONG x = visible.left; x < visible.right; ++x) {
                    // Finds the nearest source pixel. A bitmap 10 wide drawn 20 wide takes offset
                    // 7 from column 7 * 10 / 20 = 3. As x lies inside rect, the result stays
                    // within the bitmap, and the 64-bit product cannot overflow.
                    const LONG sx = LONG(int64_t(x - rect.left) * Width() / w);
                    const LONG sy = LONG(int64_t(y - rect.top) * Height() / h);
                    const COLORREF c = bm->GetPixelColor(sx, sy);
                    if (c == key)
                        continue;
                    // The pixel is written straight into the target bitmap, bypassing GDI, so the
                    // logical point must be converted and tested against the clip by hand.
                    const POINT d = dc->ToDevice(x, y);
                    if (dc->IsVisible(d.x, d.y))
                        dc->bitmap->SetPixelColor(d.x, d.y, c);
                }
        }
    }
    // The bitmap must leave the temporary context so that its own canvas can select it again.
    SelectObject(src, old);
    DeleteDC(src);
}

// The data is a 4-byte little-endian length followed by a BMP file: the bytes 36 01 00 00 mean 310
// bytes. A zero length stands for an empty bitmap, and bytes beyond the stated length are ignored.
void TBitmap::ReadData(const uint8_t* data, size_t size) {
    if (size < 4)
        throw EInvalidGraphic("bitmap data too short");
    const uint32_t length = uint32_t(data[0]) | (uint32_t(data[1]) << 8) |
                            (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
    // The test above ensures at least 4 bytes; without it this unsigned subtraction would wrap
    // around and let nearly any length through.
    if (length > size - 4)
        throw EInvalidGraphic("bitmap data shorter than its stated length");
    if (length == 0) {
        Replace(nullptr);
        return;
    }
    LoadFromBmp(data + 4, length);
}

void TBitmap::Assign(const TPersistent* source) {
    if (source == this)
        return;
    if (!source) {
        Replace(nullptr);
        return;
    }
    auto* other = dynamic_cast<const TBitmap*>(source);
    if (!other)
        return TGraphic::Assign(source);
    // The copy is finished before any member changes, so a failure leaves this bitmap whole.
    HBITMAP copy = nullptr;
    if (other->handle_) {
        copy = NewDib(other->Width(), other->Height());
        if (!copy)
            throw EInvalidGraphic("cannot copy the bitmap");
        for (LONG y = 0; y < copy->height; ++y)
            std::memcpy(copy->Row(y), other->handle_->Row(y), size_t(copy->width) * 4);
    }
    // The transparency settings are set before Replace, whose change notification then shows
    // listeners the new settings and pixels together.
    transparent_ = other->transparent_;
    transparentMode_ = other->transparentMode_;
    transparentColor_ = other->transparentColor_;
    Replace(copy);
}

bool TBitmap::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "Data") {
        if (value.kind != TValue::Kind::Binary)
            throw EReadError("line " + std::to_string(value.line) + ": binary data expected");
        // Graphic errors are rethrown as read errors so that the message names the line of the
        // form description.
        try {
            ReadData(value.binary.data(), value.binary.size());
        } catch (const EInvalidGraphic& e) {
            throw EReadError("line " + std::to_string(value.line) + ": " + e.what());
        }
        return true;
    }
    return TGraphic::SetPublishedProperty(name, value);
}

// --- BMP reading ---------------------------------------------------------------------------------

namespace {

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before the shift, as shifting a plain int by 24 could run into its sign
    // bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Position and width of a channel mask, for 16- and 32-bit bit fields.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m) : mask(m) {
        // A zero mask has no lowest set bit, so the search below would never find one; bits stays
        // 0 and Extract returns 0.
        if (!m)
            return;
        // Finds the lowest set bit, then counts the ones that follow it: 0x03E0 gives shift 5 and
        // bits 5.
        while (!((m >> shift) & 1))
            ++shift;
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    uint8_t Extract(uint32_t pixel) const {
        if (!bits)
            return 0;
        uint32_t v = (pixel & mask) >> shift;
        uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // Scales the channel to 0..255, rounding to nearest. With 5 bits max is 31, so 31 gives
        // 255 and 16 gives (4080 + 15) / 31 = 132.
        return uint8_t((v * 255 + max / 2) / max);
    }
};

} // namespace

// Returns a new top-down 32-bit bitmap that the caller owns, or throws EInvalidGraphic. The checks
// against size come before the bitmap is made, so the pixel loop reads without further bounds
// tests and no exception here leaves a bitmap behind.
HBITMAP ReadBmp(const uint8_t* data, size_t size) {
    auto fail = [](const std::string& why) -> EInvalidGraphic {
        return EInvalidGraphic("not a readable BMP file: " + why);
    };
    // 26 bytes cover the file header and the smallest info header, which makes the fixed reads up
    // to the header size test valid.
    if (!data || size < 14 + 12)
        throw fail("too short");
    if (data[0] != 'B' || data[1] != 'M')
        throw fail("no BM signature");
    const uint32_t pixelOffset = Le32(data + 10);
    const uint8_t* info = data + 14;
    const uint32_t headerSize = Le32(info);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 108 && headerSize != 124)
        throw fail("unknown info header size " + std::to_string(headerSize));
    if (14 + size_t(headerSize) > size)
        throw fail("truncated info header");

    int64_t width, height;
    unsigned bits, planes;
    uint32_t compression = BI_RGB, colorsUsed = 0;
    size_t paletteEntrySize = 4;
    // The 12-byte header has 16-bit dimensions, no compression or colour count, and 3-byte palette
    // entries; the defaults above stand in for the fields it lacks.
    if (headerSize == 12) {
        width = Le16(info + 4);
        height = int16_t(Le16(info + 6));
        planes = Le16(info + 8);
        bits = Le16(info + 10);
        paletteEntrySize = 3;
    } else {
        width = int32_t(Le32(info + 4));
        height = int32_t(Le32(info + 8));
        planes = Le16(info + 12);
        bits = Le16(info + 14);
        compression = Le32(info + 16);
        colorsUsed = Le32(info + 32);
    }
    // A negative height means the rows are stored from the top down. The 64-bit type lets even the
    // lowest 32-bit value be negated without overflow.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (planes != 1)
        throw fail("planes must be 1");
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        throw fail("size out of range");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw fail("unsupported depth " + std::to_string(bits));

    // Channel masks: the defaults of BI_RGB, or the ones given with BI_BITFIELDS.
    uint32_t masks[3] = {0, 0, 0};
    switch (compression) {
    case BI_RGB:
        // Without explicit masks, 16-bit pixels hold 5 bits per channel. For 24 bits and below the
        // masks stay zero, since those depths do not use them.
        if (bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else if (bits == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
        break;
    case 3: { // BI_BITFIELDS
        if (bits != 16 && bits != 32)
            throw fail("bit fields need 16 or 32 bits per pixel");
        // Offset 54 serves both layouts: the masks follow a 40-byte header, or are the next fields
        // inside a longer one. A longer header has already been checked against size, so only the
        // 40-byte case needs its own length test.
        const size_t at = 14 + 40;
        if (headerSize == 40 ? at + 12 > size : headerSize < 52)
            throw fail("missing bit field masks");
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32(data + at + 4 * i);
        break;
    }
    case 1:
    case 2:
        throw fail("run-length compressed bitmaps are not supported");
    default:
        throw fail("unsupported compression " + std::to_string(compression));
    }

    // The colour table follows the info header (and the masks of a 40-byte BI_BITFIELDS header).
    std::vector<RGBQUAD> palette;
    if (bits <= 8) {
        const size_t maxColors = size_t(1) << bits;
        // A stated count of zero means a full table, for example 16 colours at 4 bits.
        size_t count = colorsUsed ? colorsUsed : maxColors;
        if (count > maxColors)
            throw fail("colour table larger than the depth allows");
        const size_t at = 14 + size_t(headerSize);
        if (at + count * paletteEntrySize > size)
            throw fail("truncated colour table");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + at + i * paletteEntrySize;
            // File entries are in blue, green, red order, the same as the RGBQUAD fields; the
            // fourth byte, where there is one, is ignored.
            palette.push_back({e[0], e[1], e[2], 0});
        }
    }

    // Rows are rounded up to 32-bit units: 10 pixels at 1 bit take 4 bytes, and 5 pixels at 24
    // bits take 16.
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // Testing the offset first keeps the unsigned subtraction from wrapping.
    if (pixelOffset > size || size - pixelOffset < stride * size_t(height))
        throw fail("truncated pixel data");

    BITMAPINFO bi{};
    bi.bmiHeader = {
        sizeof(BITMAPINFOHEADER), LONG(width), -LONG(height), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bitsOut = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bitsOut, nullptr, 0);
    if (!bitmap)
        throw fail("cannot make a bitmap of that size");

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (int64_t y = 0; y < height; ++y) {
        // In a bottom-up file the top row is stored last, so with 10 rows output row 0 reads
        // stored row 9.
        const uint8_t* src = data + pixelOffset + stride * size_t(topDown ? y : height - 1 - y);
        uint32_t* dst = reinterpret_cast<uint32_t*>(bitmap->Row(LONG(y)));
        for (int64_t x = 0; x < width; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const size_t bitPos = size_t(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 2 starts at bit 8
                // and takes the high half of byte 1 (shift 4), and pixel 3 takes its low half
                // (shift 0).
                const unsigned index =
                    (src[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
                if (index < palette.size()) { // a pixel past the table reads black
                    r = palette[index].rgbRed;
                    g = palette[index].rgbGreen;
                    b = palette[index].rgbBlue;
                }
                break;
            }
            case 16: {
                const uint32_t p = Le16(src + x * 2);
                r = red.Extract(p);
                g = green.Extract(p);
                b = blue.Extract(p);
                break;
            }
            case 24:
                b = src[x * 3];
                g = src[x * 3 + 1];
                r = src[x * 3 + 2];
                break;
            default: {
                const uint32_t p = Le32(src + x * 4);
                r = red.Extract(p);
                g = green.Extract(p);
                b = blue.Extract(p);
                break;
            }
            }
            // On a little-endian machine this puts blue, green, red and zero in memory, the byte
            // order SaveToBmp reads. A fourth channel in a 32-bit file is dropped.
            dst[x] = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        }
    }
    return bitmap;
}

// --- TPicture ------------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    // Changes made to the graphic itself are passed on as changes of the picture. The handler may
    // hold this because the picture owns the graphic.
    if (graphic_)
        graphic_->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TPicture::SetGraphic(TGraphic* graphic) {
    if (!graphic) {
        Adopt(nullptr);
        return;
    }
    // The picture keeps its own copy and the caller keeps its graphic. Filling the copy before
    // Adopt means a failed Assign leaves the old graphic in place, and that the picture's current
    // graphic can be passed in.
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(graphic);
    Adopt(std::move(copy));
}

// Creates an empty bitmap if the picture holds none, which drops a graphic of another kind and
// sends a change notification. Use BitmapIfAny to look without changing anything.
TBitmap* TPicture::Bitmap() {
    if (!BitmapIfAny())
        Adopt(std::make_unique<TBitmap>());
    return BitmapIfAny();
}

TBitmap* TPicture::BitmapIfAny() const {
    return dynamic_cast<TBitmap*>(graphic_.get());
}

void TPicture::Assign(const TPersistent* source) {
    if (source == this)
        return;
    if (!source)
        return SetGraphic(nullptr);
    if (auto* picture = dynamic_cast<const TPicture*>(source))
        return SetGraphic(picture->Graphic());
    // SetGraphic takes a non-const pointer but only copies from it, so the source is not modified.
    if (auto* graphic = dynamic_cast<const TGraphic*>(source))
        return SetGraphic(const_cast<TGraphic*>(graphic));
    TGraphicsObject::Assign(source);
}

bool TPicture::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name != "Data")
        return TGraphicsObject::SetPublishedProperty(name, value);
    if (value.kind != TValue::Kind::Binary)
        throw EReadError("line " + std::to_string(value.line) + ": binary data expected");
    const std::vector<uint8_t>& data = value.binary;
    // The data starts with a length byte and the class name. For TBitmap the first byte is 7, the
    // name fills bytes 1 to 7 and the bitmap data starts at byte 8. This test makes sure that the
    // whole name is present.
    if (data.empty() || size_t(data[0]) + 1 > data.size())
        throw EReadError("line " + std::to_string(value.line) + ": picture data too short");
    const std::string className(reinterpret_cast<const char*>(data.data() + 1), data[0]);
    if (className != "TBitmap")
        throw EReadError("line " + std::to_string(value.line) + ": unsupported graphic class " +
                         className);
    // Reading into a new bitmap keeps the current picture intact if the data turns out to be bad.
    auto bitmap = std::make_unique<TBitmap>();
    try {
        bitmap->ReadData(data.data() + 1 + data[0], data.size() - 1 - data[0]);
    } catch (const EInvalidGraphic& e) {
        throw EReadError("line " + std::to_string(value.line) + ": " + e.what());
    }
    Adopt(std::move(bitmap));
    return true;
}
