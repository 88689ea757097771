// The pixel stages of the common states (see Batch in d3d8_internal.h), built once per
// instruction set: the same source (d3d8_pixel_kernels.cpp) compiled for 4 lanes (SSE2, every
// x86-64 processor), 8 (AVX2) and 16 (AVX-512); in the browser all three for WebAssembly's
// 128-bit SIMD, a wide vector as two or four of its registers. They compute the same bits at
// every width; the device picks the widest the processor runs.
#pragma once

#include "platform/d3d8/d3d8_internal.h"

namespace d3d8 {

// What a stage-0 colour or alpha operation selects, for the fast shading routines.
enum Select : int { SelDiffuse, SelTexture, SelModulate, SelOne };
// How the fast routines read the texture: not at all, point sampled or bilinear (level 0 of a
// power-of-two texture, wrap addressing).
enum TexKind : int { TexNone, TexPoint, TexLinear };

struct PixelKernels {
    int lanes;
    // Depth and alpha tests by comparison function: index D3DCMP_NEVER - 1 to
    // D3DCMP_ALWAYS - 1.
    DepthFunction depth[8];
    // The same tests writing the depths of the pixels that pass into the buffer at once: for
    // draws without an alpha test, whose depth write would take exactly those.
    DepthFunction depthAndWrite[8];
    AlphaTestFunction alphaTest[8];
    DepthWriteFunction depthWrite;
    // By TexKind, colour Select, alpha Select, fog; null for what the selection never asks
    // for (a texel without a texture, one with a texture).
    ShadeFunction shade[3][4][4][2];
    // Additive blends by source and destination factor: index D3DBLEND_ZERO - 1 to
    // D3DBLEND_INVSRCALPHA - 1.
    BlendFunction blend[6][6];
};

namespace lanes4 {
const PixelKernels& pixelKernels();
}
namespace lanes8 {
const PixelKernels& pixelKernels();
}
namespace lanes16 {
const PixelKernels& pixelKernels();
}

// The widest set this processor runs, no wider than d3d8SetPixelLanes allows.
const PixelKernels& pixelKernels();

} // namespace d3d8
