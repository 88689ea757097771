// Helpers for the installer's tests: bitmaps built in code, the committed skin, a bare form.
#pragma once

#include "installer/components/ImageForm.h"
#include "installer/components/bi_btns.h"
#include "installer/components/bi_procs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Unit tests never open windows.
inline const bool kVclWindowsOff = (VclDisableWindows(), true);

// A bitmap of w x h filled with one colour.
inline std::unique_ptr<TBitmap> SolidBitmap(int w, int h, TColor color) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(w, h);
    // FillRect paints with the current brush, so the colour is set first. The rectangle's right
    // and bottom edges are exclusive, so {0, 0, w, h} covers every pixel.
    bitmap->Canvas()->Brush()->SetColor(color);
    bitmap->Canvas()->FillRect(RECT{0, 0, w, h});
    return bitmap;
}

inline COLORREF PixelOf(TBitmap* bitmap, int x, int y) {
    return bitmap->Handle()->GetPixelColor(x, y);
}
inline void SetPixelOf(TBitmap* bitmap, int x, int y, COLORREF c) {
    bitmap->Handle()->SetPixelColor(x, y, c);
}

// A path that cannot be opened gives an empty vector and no error. Binary mode keeps the bytes as
// stored.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::string AssetPath(const std::string& name) {
    return std::string(ORVO_SOURCE_DIR) + "/installer/assets/" + name;
}

inline std::unique_ptr<TBitmap> LoadAsset(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(AssetPath(name));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBmp(bytes.data(), bytes.size());
    return bitmap;
}

// Sums the rectangles, so it is the true area only while they do not overlap. {17, 266, 76, 281}
// adds 59 x 15 = 885. The region is dereferenced unchecked: callers rule out null first.
inline int RegionArea(HRGN region) {
    int area = 0;
    for (const RECT& r : region->rects)
        area += (r.right - r.left) * (r.bottom - r.top);
    return area;
}
