// Frames as an H.264 encoder takes them: planar 8-bit Y'CbCr 4:2:0 (every Y, then Cb, then Cr,
// each plane's rows packed), BT.709 colours in limited range (Y 16-235, Cb and Cr 16-240).
// The video recorder converts here rather than in ffmpeg: the conversion costs a fraction of
// what ffmpeg's does, and the pipe carries 12 bits a pixel instead of 32.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a converted frame (width and height even).
size_t d3d8Yuv420Size(int width, int height);

// Converts width x height X8R8G8B8 pixels, rows pitchBytes apart, into yuv (d3d8Yuv420Size
// bytes). Width and height must be even; each Cb and Cr sample is taken from the average of
// its 2 x 2 pixels.
void d3d8ConvertToYuv420(const uint32_t* pixels, int width, int height, int pitchBytes,
                         uint8_t* yuv);
