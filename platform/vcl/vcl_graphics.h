// Graphics: colours, fonts, brushes, pens, canvases over device contexts, bitmaps read from and
// written to Windows BMP, and pictures.
//
// [SECTION] Index
//   Colours      TColor, the named and system colours, ColorToRGB, colour identifiers
//   TFont        the font of a canvas or control; a GDI font made on demand
//   TBrush/TPen  fill and line settings of a canvas
//   TCanvas      drawing on a device context (a bitmap's, or a control's part of its form)
//   TGraphic     what a picture shows; TBitmap is the only kind here
//   TBitmap      a 32-bit device-independent bitmap; reads BMP files (1, 4, 8, 16, 24, 32 bits)
//   TPicture     holds a graphic and tells its owner when it changes
#pragma once

#include "platform/gdi/wingdi.h"
#include "platform/vcl/vcl_classes.h"

#include <memory>
#include <string>
#include <vector>

// --- [SECTION] Colours ---------------------------------------------------------------------------

// 0x00BBGGRR for a plain colour; 0xFF0000nn for system colour nn; clNone and clDefault apart.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;

// The RGB value of a colour: system colours resolve to the desktop scheme.
COLORREF ColorToRGB(TColor color);
// "clFuchsia" to clFuchsia; false for an unknown name.
bool IdentToColor(const std::string& ident, TColor* color);
// A colour stored in a form description: a colour identifier or an integer.
TColor ValueToColor(const TValue& value);

// --- [SECTION] TFont, TBrush, TPen ---------------------------------------------------------------

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A persistent object that tells its owner when it changes.
class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;

protected:
    void Changed() {
        if (OnChange)
            OnChange(this);
    }
};

class TFont : public TGraphicsObject {
public:
    TFont();
    ~TFont() override;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    // Pixels: negative is the character height, positive the cell height.
    int Height() const { return height_; }
    void SetHeight(int height);
    // Points at 96 pixels per inch.
    int Size() const;
    void SetSize(int points);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool HasStyle(TFontStyle style) const { return (styles_ >> int(style)) & 1; }
    void SetStyle(TFontStyle style, bool on);
    uint8_t Charset() const { return charset_; }
    void SetCharset(uint8_t charset);

    // The GDI font for the current settings (owned by the TFont).
    HFONT Handle();

    void Assign(const TPersistent* source) override;
    bool SetPublishedProperty(const std::string& name, const TValue& value) override;

private:
    void Modified();
    void FreeRetired();

    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    TColor color_ = clWindowText;
    unsigned styles_ = 0;
    uint8_t charset_ = DEFAULT_CHARSET;
    HFONT handle_ = nullptr;
    std::vector<HFONT> retired_;
};

enum class TBrushStyle { bsSolid, bsClear };

class TBrush : public TGraphicsObject {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle style);

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = TBrushStyle::bsSolid;
};

class TPen : public TGraphicsObject {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    int Width() const { return width_; }
    void SetWidth(int width);

private:
    TColor color_ = clBlack;
    int width_ = 1;
};

// --- [SECTION] TCanvas ---------------------------------------------------------------------------

class TGraphic;

class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The device context, with the canvas's brush and pen selected into it, and its font once
    // the canvas has drawn or measured text (TextHandle).
    HDC Handle();
    // The device context with the font selected as well, for drawing text on it directly.
    HDC TextHandle();
    // Attaches a context made elsewhere (the canvas does not free it); null detaches.
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return dc_ != nullptr; }

    TFont* Font() { return &font_; }
    TBrush* Brush() { return &brush_; }
    TPen* Pen() { return &pen_; }

    // Pixels in logical coordinates; reading outside gives clNone... as CLR_INVALID does.
    TColor Pixel(int x, int y);
    void SetPixel(int x, int y, TColor color);

    void FillRect(const RECT& rect);
    void Polygon(const std::vector<POINT>& points);
    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    // The graphic at its own size with its top-left corner at (x, y); honours its transparency.
    void Draw(int x, int y, TGraphic* graphic);
    // The graphic scaled into rect.
    void StretchDraw(const RECT& rect, TGraphic* graphic);
    // Copies source's sourceRect into rect of this canvas, scaling when the sizes differ.
    void CopyRect(const RECT& rect, TCanvas* source, const RECT& sourceRect);
    // The clip rectangle in logical coordinates (the bitmap or the control when not clipped).
    RECT ClipRect();

protected:
    // Bitmap canvases make their context on first use.
    virtual void CreateHandle() {}
    void Realize();

private:
    void ReleaseObjects();

    HDC dc_ = nullptr;
    TFont font_;
    TBrush brush_;
    TPen pen_;
    HBRUSH madeBrush_ = nullptr;
    HPEN madePen_ = nullptr;
    HGDIOBJ oldBrush_ = nullptr, oldPen_ = nullptr, oldFont_ = nullptr;
    bool fontWanted_ = false;
};

// --- [SECTION] TGraphic, TBitmap
// ------------------------------------------------------------------

class TGraphic : public TGraphicsObject {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool transparent);
    // Draws onto canvas, scaled to rect.
    virtual void Draw(TCanvas* canvas, const RECT& rect) = 0;
    // Reads the graphic's own stored data (the part after a picture's class name).
    virtual void ReadData(const uint8_t* data, size_t size) = 0;

protected:
    bool transparent_ = false;
};

// A bitmap file that cannot be read, with the reason.
class EInvalidGraphic : public EVclError {
public:
    using EVclError::EVclError;
};

enum class TTransparentMode { tmAuto, tmFixed };

class TBitmap;

// The canvas of a bitmap: makes a memory context with the bitmap selected when first used, and
// gives it up when the bitmap's handle is taken, so the handle can be selected elsewhere.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
    ~TBitmapCanvas() override;
    void FreeContext();

protected:
    void CreateHandle() override;

private:
    TBitmap* bitmap_;
    HDC ownDC_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return handle_ ? handle_->width : 0; }
    int Height() const override { return handle_ ? handle_->height : 0; }
    bool Empty() const override { return handle_ == nullptr; }
    // Resizing keeps the pixels that remain inside; new pixels are white. A size of 0 on either
    // side empties the bitmap.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);

    // The system bitmap (32 bits per pixel, top-down); null when empty. Taking it frees the
    // canvas's context, as a bitmap is selected into one context at a time.
    HBITMAP Handle();
    TCanvas* Canvas();

    // The transparent colour: in automatic mode the colour of the bottom-left pixel.
    TColor TransparentColor();
    void SetTransparentColor(TColor color); // switches to fixed mode
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode);

    // A Windows BMP file in memory. Throws EInvalidGraphic, and leaves the bitmap unchanged, on
    // a file it cannot read.
    void LoadFromBmp(const uint8_t* data, size_t size);
    // The bitmap as a 24-bit BMP file.
    std::vector<uint8_t> SaveToBmp() const;

    void Draw(TCanvas* canvas, const RECT& rect) override;
    // A 32-bit little-endian length, then a BMP file of that length.
    void ReadData(const uint8_t* data, size_t size) override;
    void Assign(const TPersistent* source) override;
    bool SetPublishedProperty(const std::string& name, const TValue& value) override;
    // Tells the owner that the pixels were changed through the canvas or the handle.
    void Modified() { Changed(); }

private:
    friend class TBitmapCanvas;
    void Replace(HBITMAP bitmap); // takes ownership; null empties

    HBITMAP handle_ = nullptr;
    std::unique_ptr<TBitmapCanvas> canvas_;
    TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
    TColor transparentColor_ = clDefault;
};

// Reads a BMP file into a new 32-bit top-down DIB section (registered, owned by the caller).
// Throws EInvalidGraphic with the reason on bad input; never reads outside data.
HBITMAP ReadBmp(const uint8_t* data, size_t size);

// --- [SECTION] TPicture --------------------------------------------------------------------------

class TPicture : public TGraphicsObject {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes a copy of a bitmap graphic, or clears the picture with null.
    void SetGraphic(TGraphic* graphic);
    // The graphic as a bitmap, replacing any other graphic by an empty bitmap.
    TBitmap* Bitmap();
    // The graphic if it is a bitmap, else null.
    TBitmap* BitmapIfAny() const;
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    void Assign(const TPersistent* source) override;
    // "Data": the graphic's class name as a short string, then the graphic's data.
    bool SetPublishedProperty(const std::string& name, const TValue& value) override;

private:
    void Adopt(std::unique_ptr<TGraphic> graphic);
    std::unique_ptr<TGraphic> graphic_;
};
