// Small reference images for the device tests.
//
// expectMatchesGolden(name, device) reads the back buffer and compares it with
// tests/golden/d3d8/<name>.png: it passes when no channel of any pixel differs by more than
// kChannelTolerance, or when at most kOutlierShare of the pixels do (edges may move by a pixel
// after harmless changes in rounding) and none by more than kOutlierTolerance. Every rendered
// image is also written to <build>/tests/d3d8/actual/<name>.png for a look. With the
// environment variable ORVO_UPDATE_GOLDEN=1 the references are rewritten instead.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <string>
#include <vector>

constexpr int kChannelTolerance = 3;
constexpr double kOutlierShare = 0.01;
constexpr int kOutlierTolerance = 64;

// A windowed device with a width x height back buffer and a 16-bit depth buffer, presenting
// to no window. Null on failure.
IDirect3DDevice8* createTestDevice(int width = 64, int height = 64);

// The back buffer as packed ARGB (alpha forced to 0xFF).
std::vector<uint32_t> readBackBuffer(IDirect3DDevice8* device, int& width, int& height);

// Ends the scene, presents it and returns the back buffer as readBackBuffer does.
std::vector<uint32_t> finishFrame(IDirect3DDevice8* device);

// Compares (or with ORVO_UPDATE_GOLDEN=1 stores) the back buffer; reports through gtest.
void expectMatchesGolden(const std::string& name, IDirect3DDevice8* device);

inline DWORD F2DW(float f) {
    DWORD d;
    static_assert(sizeof(d) == sizeof(f));
    __builtin_memcpy(&d, &f, 4);
    return d;
}
