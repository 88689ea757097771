// Small helpers for the GDI tests: a memory context holding a fresh bitmap.
#pragma once

#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

// A memory context with a bitmap of its own selected, freed at the end of the test.
struct TestSurface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;

    // bits: 32 (device-compatible), 1 (monochrome)
    TestSurface(int width, int height, int bits = 32) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = bits == 1 ? CreateBitmap(width, height, 1, 1, nullptr)
                           : CreateCompatibleBitmap(dc, width, height);
        previous = SelectObject(dc, bitmap);
    }
    ~TestSurface() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    TestSurface(const TestSurface&) = delete;
    TestSurface& operator=(const TestSurface&) = delete;

    COLORREF At(int x, int y) const { return bitmap->GetPixelColor(x, y); }
    void Set(int x, int y, COLORREF c) { bitmap->SetPixelColor(x, y, c); }
    void Fill(COLORREF c) {
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x)
                Set(x, y, c);
    }
};
