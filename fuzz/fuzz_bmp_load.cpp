// fuzz_bmp_load: loads any bytes as a BMP file into a bitmap, as the installer loads its skin
// and button pictures. A file the loader takes must come back the same through a 24-bit save
// and a second load, and draw scaled and transparent onto a canvas; a file it refuses must
// raise EInvalidGraphic and leave the bitmap as it was.
#include "platform/vcl/vcl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const bool kNoWindows = (VclDisableWindows(), true);

// The pixels of a bitmap, as colours.
std::vector<COLORREF> PixelsOf(TBitmap& bitmap) {
    std::vector<COLORREF> pixels;
    HBITMAP handle = bitmap.Handle();
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(handle->GetPixelColor(x, y));
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)kNoWindows;
    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    try {
        bitmap.LoadFromBmp(data, size);
    } catch (const EInvalidGraphic&) {
        if (bitmap.Width() != 3 || bitmap.Height() != 2)
            std::abort(); // a refused file must leave the bitmap as it was
        return 0;
    }
    if (bitmap.Empty() || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        std::abort();
    // Saved and read back, the pixels are the same.
    TBitmap copy;
    const std::vector<uint8_t> saved = bitmap.SaveToBmp();
    copy.LoadFromBmp(saved.data(), saved.size());
    if (PixelsOf(copy) != PixelsOf(bitmap))
        std::abort();
    // Drawn transparent and scaled onto a small canvas, partly outside it.
    TBitmap target;
    target.SetSize(16, 12);
    bitmap.SetTransparent(true);
    bitmap.Draw(target.Canvas(), RECT{-3, 2, 14, 15});
    bitmap.SetTransparent(false);
    bitmap.Draw(target.Canvas(), RECT{5, -1, 9, 20});
    return 0;
}
