// Where finished frames go, and PNG files of frames: our own additions to the device.
//
// IDirect3DDevice8::Present hands the back buffer (X8R8G8B8) to the installed presentation
// target. With none installed it calls win32PresentFrame (platform/win32/win32_present.h),
// which shows the frame in the device's window (full screen: scaled to the desktop, aspect
// kept). A program that records or runs a timedemo installs its target before it draws:
//
//     auto recorder = d3d8CreatePngRecorder("frames");   // frames/frame_00000.png, ...
//     d3d8SetPresentTarget(recorder.get());
//     ... run the frames ...
//     d3d8SetPresentTarget(nullptr);                     // back to the window
#pragma once

#include "platform/win32/win32_types.h"

class IDirect3DDevice8;

#include <memory>
#include <string>
#include <vector>

class D3D8PresentTarget {
public:
    virtual ~D3D8PresentTarget() = default;
    // pixels: width x height X8R8G8B8 values, rows pitchBytes apart, valid only during the
    // call. Returns false when the frame could not be shown or stored (Present then fails).
    virtual bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) = 0;
};

// Installs the target for every device of the process; null restores the window. The caller
// keeps the target alive while it is installed.
void d3d8SetPresentTarget(D3D8PresentTarget* target);
D3D8PresentTarget* d3d8GetPresentTarget();

// Writes each frame as DIR/frame_NNNNN.png (5 digits, from firstFrame up), creating DIR if
// needed. Null when the folder cannot be made.
std::unique_ptr<D3D8PresentTarget> d3d8CreatePngRecorder(const std::string& directory,
                                                         int firstFrame = 0);
// Counts frames and shows nothing (timedemo).
std::unique_ptr<D3D8PresentTarget> d3d8CreateNullPresentTarget();

// The render size: every device draws the scene its back buffer describes (the size the
// program speaks in, say 640 x 480: viewports, clears, pre-transformed positions, point sizes)
// into width x height pixels instead, scaled evenly into the largest centred area of the back
// buffer's aspect; what lies outside that area stays black. 0 x 0 (the default) draws at the
// back buffer's own size. Applies to devices made afterwards, and to existing ones from their
// next Present on. Sides above kD3D8MaxRenderSide are refused (false).
constexpr int kD3D8MaxRenderSide = 8192;
bool d3d8SetRenderSize(int width, int height);
void d3d8GetRenderSize(int& width, int& height);
// With true, a device that presents to a window draws at the window's size in pixels (full
// screen: the display's), checked at each Present; the render size above is then ignored.
void d3d8SetRenderSizeFollowsWindow(bool follow);
bool d3d8GetRenderSizeFollowsWindow();
// How many render pixels a pixel of the device's back buffer is drawn with along y (1 at the
// back buffer's size; 1 for devices that are not ours). Lets a program make its images (a
// glyph atlas, say) as sharp as the render size.
float d3d8GetRenderScale(IDirect3DDevice8* device);
// Kept by the device as its render size changes (1: forgotten).
void d3d8NoteRenderScale(IDirect3DDevice8* device, float scale);

// How many threads rasterise (1 or more; default: the number of cores, at most 8). Applies to
// devices created afterwards and to draws that follow on existing devices.
void d3d8SetRenderThreads(int threads);
int d3d8GetRenderThreads();

// With true, Present shows the frame before (the one drawn since the previous Present) and
// starts drawing this one on the render threads, returning at once: the threads draw while the
// program prepares its next frame, and each frame reaches the screen (or the presentation
// target) one Present later. Every frame is still shown once, in order; anything that reads the
// frame or changes what it samples waits for it first. Only with more than one render thread;
// off by default.
void d3d8SetDeferredPresent(bool deferred);
bool d3d8GetDeferredPresent();

// The widest vectors the pixel routines may use: 16, 8 or 4 pixels (AVX-512, AVX2, SSE2; in
// the browser four, two or one of WebAssembly's 128-bit registers). The default is the widest
// the processor runs, and 8 in the browser (the fastest there); every width gives the same
// pixels. Returns what is in use: the setting, narrowed to what the processor runs.
void d3d8SetPixelLanes(int lanes);
int d3d8GetPixelLanes();

// Writes width x height ARGB pixels (rows pitchBytes apart) as an 8-bit PNG: RGBA when
// keepAlpha, else RGB. Returns false with a message in *error (when not null) on failure.
bool d3d8WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
                  int pitchBytes, bool keepAlpha, std::string* error = nullptr);
// Reads any PNG up to 8192 x 8192 pixels into ARGB pixels (rows packed, width values each;
// opaque when it has no alpha). Returns false with a message in *error for a missing, broken
// or larger file.
bool d3d8ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
                 std::string* error = nullptr);
