// The rasteriser: the rows of set-up triangles gathered into batches, the general pixel stages
// (any texture-stage set-up, mip mapping, any blend) beside the vector ones of
// d3d8_pixel_kernels.cpp, the choice between them, and the threads that share the frame out by
// row bands.
//
// [SECTION] Helpers
// [SECTION] Sampling
// [SECTION] Batch walking
// [SECTION] Shade stage (the general texture-stage evaluator)
// [SECTION] Blend stage (any factor and operation)
// [SECTION] Stage selection
// [SECTION] Triangles and clears by band
// [SECTION] Thread pool and flush
#include "platform/d3d8/d3d8_internal.h"
#include "platform/d3d8/d3d8_pixel_kernels.h"
#include "platform/d3d8/d3d8_present.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#else
#include <emmintrin.h> // SSE2: part of every x86-64 processor
#endif

namespace d3d8 {

// ---------------------------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------------------------

namespace {

inline int fastFloor(float x) {
    const int i = static_cast<int>(x);
    return i - (x < static_cast<float>(i));
}

inline uint32_t clampChannel(float v) {
    return static_cast<uint32_t>(std::min(std::max(v, 0.0f), 255.0f) + 0.5f);
}

inline uint32_t pack(float r, float g, float b, float a) {
    return (clampChannel(a) << 24) | (clampChannel(r) << 16) | (clampChannel(g) << 8) |
           clampChannel(b);
}

// x / 255, rounded, for x up to 255 * 255 * 2.
inline uint32_t div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline float channel(uint32_t c, int shift) {
    return static_cast<float>((c >> shift) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sampling
// ---------------------------------------------------------------------------------------------

// Mixes two ARGB values, w of 256 towards b, two channels per multiply.
inline uint32_t lerpArgb(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FF) * iw + (b & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    const uint32_t ag = (((a >> 8) & 0x00FF00FF) * iw + ((b >> 8) & 0x00FF00FF) * w) & 0xFF00FF00;
    return rb | ag;
}

// Any size: wrap by remainder.
inline int wrapIndex(int i, int size) {
    i %= size;
    return i < 0 ? i + size : i;
}

uint32_t sampleAny(const SamplerLevel& l, Filter filter, float u, float v) {
    if (filter == Filter::Point) {
        const int x = wrapIndex(fastFloor(u * static_cast<float>(l.width)), l.width);
        const int y = wrapIndex(fastFloor(v * static_cast<float>(l.height)), l.height);
        return l.texels[y * l.width + x];
    }
    const float fu = u * static_cast<float>(l.width) - 0.5f;
    const float fv = v * static_cast<float>(l.height) - 0.5f;
    const int x0 = fastFloor(fu), y0 = fastFloor(fv);
    const uint32_t wx = static_cast<uint32_t>((fu - static_cast<float>(x0)) * 256.0f);
    const uint32_t wy = static_cast<uint32_t>((fv - static_cast<float>(y0)) * 256.0f);
    const int xa = wrapIndex(x0, l.width), xb = wrapIndex(x0 + 1, l.width);
    const uint32_t* rowA = l.texels + wrapIndex(y0, l.height) * l.width;
    const uint32_t* rowB = l.texels + wrapIndex(y0 + 1, l.height) * l.width;
    return lerpArgb(lerpArgb(rowA[xa], rowA[xb], wx), lerpArgb(rowB[xa], rowB[xb], wx), wy);
}

// Full sampler: level of detail from the screen-space derivatives of u and v (in texels of
// the largest level), magnification or minification filter, mip filter.
uint32_t sampleMip(const Sampler& s, float u, float v, float dudx, float dvdx, float dudy,
                   float dvdy) {
    if (s.levelCount == 0)
        return 0xFFFFFFFF;
    const SamplerLevel& top = s.levels[0];
    const float w = static_cast<float>(top.width), h = static_cast<float>(top.height);
    const float lenX = std::sqrt(dudx * dudx * w * w + dvdx * dvdx * h * h);
    const float lenY = std::sqrt(dudy * dudy * w * w + dvdy * dvdy * h * h);
    const float rho = std::max(lenX, lenY);
    const float lod = (rho > 0.0f ? std::log2(rho) : -100.0f) + s.lodBias;
    if (lod <= 0.0f || s.mipFilter == 0 || s.levelCount == 1) {
        const int level = std::min(s.maxMipLevel, s.levelCount - 1);
        return sampleAny(s.levels[level], lod <= 0.0f ? s.magFilter : s.minFilter, u, v);
    }
    const int last = s.levelCount - 1;
    if (s.mipFilter == 1) {
        const int level = std::clamp(static_cast<int>(lod + 0.5f), s.maxMipLevel, last);
        return sampleAny(s.levels[level], s.minFilter, u, v);
    }
    const int l0 = std::clamp(static_cast<int>(lod), s.maxMipLevel, last);
    const int l1 = std::min(l0 + 1, last);
    const uint32_t frac = l0 == l1 ? 0u : static_cast<uint32_t>((lod - std::floor(lod)) * 256.0f);
    return lerpArgb(sampleAny(s.levels[l0], s.minFilter, u, v),
                    sampleAny(s.levels[l1], s.minFilter, u, v), frac);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Batch walking
// ---------------------------------------------------------------------------------------------

// Calls f(span, pixel) for each pixel of the batch still to be drawn (pixel: its place in the
// span), for the general routines.
template <class F> void forEachPixel(const Batch& b, F&& f) {
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        for (int g = 0; g * 16 < r.count; ++g)
            for (unsigned m = b.mask[r.first / 16 + g]; m != 0; m &= m - 1)
                f(r, g * 16 + std::countr_zero(m));
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Shade stage
// ---------------------------------------------------------------------------------------------

struct Rgba {
    float r, g, b, a; // 0..1
};

Rgba unpack(uint32_t c) {
    return {channel(c, 16) / 255.0f, channel(c, 8) / 255.0f, channel(c, 0) / 255.0f,
            channel(c, 24) / 255.0f};
}

Rgba stageArgument(DWORD arg, const Rgba& diffuse, const Rgba& current, const Rgba& texture,
                   const Rgba& factor) {
    Rgba v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        v = diffuse;
        break;
    case D3DTA_CURRENT:
        v = current;
        break;
    case D3DTA_TEXTURE:
        v = texture;
        break;
    case D3DTA_TFACTOR:
        v = factor;
        break;
    default: // specular and temporary registers are black here
        v = {0, 0, 0, 0};
        break;
    }
    if (arg & D3DTA_COMPLEMENT)
        v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
    if (arg & D3DTA_ALPHAREPLICATE)
        v = {v.a, v.a, v.a, v.a};
    return v;
}

// One texture operation on one channel; a and b are the two arguments.
float stageOp(DWORD op, float a, float b, const Rgba& diffuse, const Rgba& texture,
              const Rgba& current, const Rgba& factor) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a;
    case D3DTOP_SELECTARG2:
        return b;
    case D3DTOP_MODULATE:
        return a * b;
    case D3DTOP_MODULATE2X:
        return std::min(1.0f, a * b * 2);
    case D3DTOP_MODULATE4X:
        return std::min(1.0f, a * b * 4);
    case D3DTOP_ADD:
        return std::min(1.0f, a + b);
    case D3DTOP_ADDSIGNED:
        return std::clamp(a + b - 0.5f, 0.0f, 1.0f);
    case D3DTOP_ADDSIGNED2X:
        return std::clamp((a + b - 0.5f) * 2, 0.0f, 1.0f);
    case D3DTOP_SUBTRACT:
        return std::max(0.0f, a - b);
    case D3DTOP_ADDSMOOTH:
        return std::min(1.0f, a + b - a * b);
    case D3DTOP_BLENDDIFFUSEALPHA:
        return a * diffuse.a + b * (1 - diffuse.a);
    case D3DTOP_BLENDTEXTUREALPHA:
        return a * texture.a + b * (1 - texture.a);
    case D3DTOP_BLENDFACTORALPHA:
        return a * factor.a + b * (1 - factor.a);
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return std::min(1.0f, a + b * (1 - texture.a));
    case D3DTOP_BLENDCURRENTALPHA:
        return a * current.a + b * (1 - current.a);
    default:
        return a;
    }
}

// Everything else: mip mapping, any texture size, two stages and any operation.
void shadeGeneral(Batch& b) {
    const Triangle& t = *b.triangle;
    const DrawState& s = *b.state;
    const Rgba fogColor = unpack(s.fogColor);
    const Rgba factor = unpack(s.textureFactor);
    forEachPixel(b, [&](const Batch::Run& r, int pixel) {
        const float fx = static_cast<float>(r.x0) - t.x0, fy = static_cast<float>(r.y) - t.y0;
        auto base = [&](int a) { return t.value[a] + t.dx[a] * fx + t.dy[a] * fy; };
        const float fi = static_cast<float>(pixel);
        const float w = base(AttrW) + t.dx[AttrW] * fi;
        const float inv = 1.0f / w;
        auto attr = [&](int a) { return (base(a) + t.dx[a] * fi) * inv; };
        const Rgba diffuse = {attr(AttrR) / 255.0f, attr(AttrG) / 255.0f, attr(AttrB) / 255.0f,
                              attr(AttrA) / 255.0f};
        const float u = attr(AttrU), v = attr(AttrV);
        // Derivatives of u = U / W: (dU - u dW) / W.
        const float dudx = (t.dx[AttrU] - u * t.dx[AttrW]) * inv;
        const float dvdx = (t.dx[AttrV] - v * t.dx[AttrW]) * inv;
        const float dudy = (t.dy[AttrU] - u * t.dy[AttrW]) * inv;
        const float dvdy = (t.dy[AttrV] - v * t.dy[AttrW]) * inv;
        Rgba current = diffuse;
        for (int stage = 0; stage < s.stageCount; ++stage) {
            const Stage& st = s.stages[stage];
            const Rgba texture = unpack(sampleMip(s.samplers[stage], u, v, dudx, dvdx, dudy, dvdy));
            const Rgba c1 = stageArgument(st.colorArg1, diffuse, current, texture, factor);
            const Rgba c2 = stageArgument(st.colorArg2, diffuse, current, texture, factor);
            Rgba next = current;
            next.r = stageOp(st.colorOp, c1.r, c2.r, diffuse, texture, current, factor);
            next.g = stageOp(st.colorOp, c1.g, c2.g, diffuse, texture, current, factor);
            next.b = stageOp(st.colorOp, c1.b, c2.b, diffuse, texture, current, factor);
            if (st.alphaOp != D3DTOP_DISABLE) {
                const Rgba a1 = stageArgument(st.alphaArg1, diffuse, current, texture, factor);
                const Rgba a2 = stageArgument(st.alphaArg2, diffuse, current, texture, factor);
                next.a = stageOp(st.alphaOp, a1.a, a2.a, diffuse, texture, current, factor);
            }
            current = next;
        }
        if (s.fog) {
            const float f = std::clamp(attr(AttrFog), 0.0f, 1.0f);
            current.r = fogColor.r + (current.r - fogColor.r) * f;
            current.g = fogColor.g + (current.g - fogColor.g) * f;
            current.b = fogColor.b + (current.b - fogColor.b) * f;
        }
        b.color[r.first + pixel] =
            pack(current.r * 255.0f, current.g * 255.0f, current.b * 255.0f, current.a * 255.0f);
    });
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Blend stage
// ---------------------------------------------------------------------------------------------

// Blend factor (0..255) for one channel. The back buffer has no alpha: destination alpha is 1.
inline uint32_t blendFactor(DWORD factor, uint32_t sc, uint32_t sa, uint32_t dc, bool alpha) {
    switch (factor) {
    case D3DBLEND_ZERO:
        return 0;
    case D3DBLEND_ONE:
        return 255;
    case D3DBLEND_SRCCOLOR:
        return sc;
    case D3DBLEND_INVSRCCOLOR:
        return 255 - sc;
    case D3DBLEND_SRCALPHA:
        return sa;
    case D3DBLEND_INVSRCALPHA:
        return 255 - sa;
    case D3DBLEND_DESTALPHA:
        return 255;
    case D3DBLEND_INVDESTALPHA:
        return 0;
    case D3DBLEND_DESTCOLOR:
        return dc;
    case D3DBLEND_INVDESTCOLOR:
        return 255 - dc;
    case D3DBLEND_SRCALPHASAT:
        return alpha ? 255 : 0;
    case D3DBLEND_BOTHSRCALPHA:
        return sa;
    case D3DBLEND_BOTHINVSRCALPHA:
        return 255 - sa;
    default:
        return 0;
    }
}

// Source factor of the "both" modes: the destination then uses the inverse.
inline DWORD bothDest(DWORD src, DWORD dst) {
    if (src == D3DBLEND_BOTHSRCALPHA)
        return D3DBLEND_INVSRCALPHA;
    if (src == D3DBLEND_BOTHINVSRCALPHA)
        return D3DBLEND_SRCALPHA;
    return dst;
}

void blendGeneral(Batch& batch) {
    const DrawState& st = *batch.state;
    const DWORD src = st.srcBlend, dst = bothDest(st.srcBlend, st.destBlend);
    forEachPixel(batch, [&](const Batch::Run& r, int pixel) {
        const uint32_t s = batch.color[r.first + pixel];
        uint32_t& target =
            batch.frameColor[static_cast<size_t>(r.y) * batch.frameWidth + r.x0 + pixel];
        const uint32_t d = target;
        const uint32_t sa = s >> 24;
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
            const bool alpha = shift == 24;
            const int a = static_cast<int>(div255(sc * blendFactor(src, sc, sa, dc, alpha)));
            const int b = static_cast<int>(div255(dc * blendFactor(dst, sc, sa, dc, alpha)));
            int v;
            switch (st.blendOp) {
            case D3DBLENDOP_SUBTRACT:
                v = a - b;
                break;
            case D3DBLENDOP_REVSUBTRACT:
                v = b - a;
                break;
            case D3DBLENDOP_MIN:
                v = static_cast<int>(std::min(sc, dc));
                break;
            case D3DBLENDOP_MAX:
                v = static_cast<int>(std::max(sc, dc));
                break;
            default:
                v = a + b;
                break;
            }
            result |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
        }
        target = result;
    });
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Stage selection
// ---------------------------------------------------------------------------------------------

// What a stage-0 operation selects, for the fast paths: -1 when it needs the general path.
int classify(DWORD op, DWORD arg1, DWORD arg2) {
    auto argument = [](DWORD arg) -> int {
        switch (arg) {
        case D3DTA_DIFFUSE:
        case D3DTA_CURRENT: // stage 0: the current colour is the diffuse colour
            return SelDiffuse;
        case D3DTA_TEXTURE:
            return SelTexture;
        default:
            return -1;
        }
    };
    switch (op) {
    case D3DTOP_DISABLE:
        return SelDiffuse;
    case D3DTOP_SELECTARG1:
        return argument(arg1);
    case D3DTOP_SELECTARG2:
        return argument(arg2);
    case D3DTOP_MODULATE: {
        const int a = argument(arg1), b = argument(arg2);
        if (a < 0 || b < 0)
            return -1;
        if (a != b)
            return SelModulate;
        return -1; // texture x texture or diffuse x diffuse
    }
    default:
        return -1;
    }
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

namespace {

#if defined(__wasm_simd128__)
// Two of WebAssembly's 128-bit registers a vector: at four, the browsers' compilers (sixteen
// vector registers on x86-64) spill many of a routine's values, and run more instructions.
constexpr int kDefaultPixelLanes = 8;
#else
constexpr int kDefaultPixelLanes = 16;
#endif
std::atomic<int> g_pixelLanes{kDefaultPixelLanes};

#if defined(__x86_64__) || defined(__i386__)
bool cpuRunsAvx512() {
    static const bool runs =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return runs;
}

bool cpuRunsAvx2() {
    static const bool runs = __builtin_cpu_supports("avx2");
    return runs;
}
#endif

} // namespace

const PixelKernels& pixelKernels() {
#if defined(__x86_64__) || defined(__i386__)
    const int lanes = g_pixelLanes.load(std::memory_order_relaxed);
    if (lanes >= 16 && cpuRunsAvx512())
        return lanes16::pixelKernels();
    if (lanes >= 8 && cpuRunsAvx2())
        return lanes8::pixelKernels();
#elif defined(__wasm_simd128__)
    // Every width runs on WebAssembly's 128-bit SIMD, a wide vector as several of its registers.
    const int lanes = g_pixelLanes.load(std::memory_order_relaxed);
    if (lanes >= 16)
        return lanes16::pixelKernels();
    if (lanes >= 8)
        return lanes8::pixelKernels();
#endif
    return lanes4::pixelKernels(); // SSE2, or one register of WebAssembly's SIMD
}

void selectPixelStages(DrawState& s, bool zEnable, bool alphaTestEnable, bool blendEnable) {
    const PixelKernels& kernels = pixelKernels();
    s.shadeIntoFrame = false;
    auto funcIndex = [](DWORD func) {
        return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? func - 1 : D3DCMP_ALWAYS - 1;
    };
    // Depth: without a depth test nothing is written either.
    s.depth = zEnable ? kernels.depth[funcIndex(s.zFunc)] : nullptr;
    if (!zEnable)
        s.zWrite = false;
    s.depthWrite = s.zWrite ? kernels.depthWrite : nullptr;
    if (s.zWrite && !alphaTestEnable) {
        // Nothing between the test and the write takes pixels out: one pass does both.
        s.depth = kernels.depthAndWrite[funcIndex(s.zFunc)];
        s.depthWrite = nullptr;
    }
    s.alphaTest = alphaTestEnable ? kernels.alphaTest[funcIndex(s.alphaFunc)] : nullptr;
    auto fixedFactor = [](DWORD f) { return f >= D3DBLEND_ZERO && f <= D3DBLEND_INVSRCALPHA; };
    if (!blendEnable)
        s.blend = kernels.blend[D3DBLEND_ONE - 1][D3DBLEND_ZERO - 1];
    else if (s.blendOp == D3DBLENDOP_ADD && fixedFactor(s.srcBlend) && fixedFactor(s.destBlend))
        s.blend = kernels.blend[s.srcBlend - 1][s.destBlend - 1];
    else
        s.blend = &blendGeneral;

    const Sampler& sampler = s.samplers[0];
    int color = classify(s.stages[0].colorOp, s.stages[0].colorArg1, s.stages[0].colorArg2);
    int alpha = classify(s.stages[0].alphaOp, s.stages[0].alphaArg1, s.stages[0].alphaArg2);
    if (s.stages[0].colorOp == D3DTOP_DISABLE)
        alpha = SelDiffuse; // a disabled stage 0 passes the diffuse colour and alpha
    const bool plainTexture = sampler.levelCount > 0 && isPowerOfTwo(sampler.levels[0].width) &&
                              isPowerOfTwo(sampler.levels[0].height) &&
                              (sampler.mipFilter == 0 || sampler.levelCount == 1) &&
                              sampler.minFilter == sampler.magFilter && sampler.maxMipLevel == 0;
    if (s.stageCount != 1 || color < 0 || alpha < 0 || (sampler.levelCount > 0 && !plainTexture)) {
        s.shade = &shadeGeneral;
        return;
    }
    int kind = sampler.minFilter == Filter::Linear ? TexLinear : TexPoint;
    if (sampler.levelCount == 0) {
        // Without a texture the texture argument reads opaque white.
        kind = TexNone;
        color = color == SelTexture ? SelOne : SelDiffuse;
        alpha = alpha == SelTexture ? SelOne : SelDiffuse;
    }
    s.shade = kernels.shade[kind][color][alpha][s.fog ? 1 : 0];
    if (!s.shade)
        s.shade = &shadeGeneral;
    s.shadeIntoFrame = s.shade != &shadeGeneral && !blendEnable && !alphaTestEnable;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Triangles and clears by band
// ---------------------------------------------------------------------------------------------

namespace {

// Recomputes a tile's nearest and farthest stored depth (after depth was written in it).
void refreshTile(FrameBuffer& fb, int tileX, int tileY) {
    const size_t tile = static_cast<size_t>(tileY) * fb.tilesX + tileX;
    const int x0 = tileX << kTileShift, y0 = tileY << kTileShift;
    const int x1 = std::min(fb.width, x0 + (1 << kTileShift));
    const int y1 = std::min(fb.height, y0 + (1 << kTileShift));
    uint16_t nearest = 0xFFFF, farthest = 0;
    if (x1 - x0 == 8) {
#if defined(__wasm_simd128__)
        // A whole tile row is one vector (WebAssembly has the unsigned minimum and maximum).
        v128_t lo = wasm_u16x8_splat(0xFFFF), hi = wasm_u16x8_splat(0);
        for (int y = y0; y < y1; ++y) {
            const v128_t row =
                wasm_v128_load(fb.depth.data() + static_cast<size_t>(y) * fb.width + x0);
            lo = wasm_u16x8_min(lo, row);
            hi = wasm_u16x8_max(hi, row);
        }
        alignas(16) uint16_t lows[8], highs[8];
        wasm_v128_store(lows, lo);
        wasm_v128_store(highs, hi);
#else
        // A whole tile row is one vector: the unsigned minimum and maximum as the signed ones of
        // values moved down by 32768 (SSE2 has only the signed ones).
        const __m128i flip = _mm_set1_epi16(-32768);
        __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
        for (int y = y0; y < y1; ++y) {
            const __m128i row =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                  fb.depth.data() + static_cast<size_t>(y) * fb.width + x0)),
                              flip);
            lo = _mm_min_epi16(lo, row);
            hi = _mm_max_epi16(hi, row);
        }
        alignas(16) uint16_t lows[8], highs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(lo, flip));
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(hi, flip));
#endif
        for (int i = 0; i < 8; ++i) {
            nearest = std::min(nearest, lows[i]);
            farthest = std::max(farthest, highs[i]);
        }
    } else {
        for (int y = y0; y < y1; ++y) {
            const uint16_t* row = fb.depth.data() + static_cast<size_t>(y) * fb.width;
            for (int x = x0; x < x1; ++x) {
                nearest = std::min(nearest, row[x]);
                farthest = std::max(farthest, row[x]);
            }
        }
    }
    fb.tileMin[tile] = nearest;
    fb.tileMax[tile] = farthest;
    fb.tileDirty[tile] = 0;
}

// What the tiles tell of a LESS or LESSEQUAL test of the run [x0, x0 + count) of row y.
enum class TileVerdict { Hidden, Unknown, Passes };

// Hidden: no pixel can pass, its nearest depth lies behind the farthest stored depth of every
// tile it crosses. Passes: every pixel passes, its farthest depth lies in front of the nearest
// stored depth of every tile it crosses.
inline TileVerdict testByTiles(const DrawState& s, const Triangle& t, FrameBuffer& fb, int x0,
                               int y, int count) {
    // The depths at the two ends as the depth stage computes them: the pixels between lie
    // between them.
    const float base = t.value[AttrZ] + t.dx[AttrZ] * (static_cast<float>(x0) - t.x0) +
                       t.dy[AttrZ] * (static_cast<float>(y) - t.y0);
    const float z0 = base * 65535.0f + 0.5f;
    const float z1 = z0 + t.dx[AttrZ] * 65535.0f * static_cast<float>(count - 1);
    if (!(z0 == z0 && z1 == z1))
        return TileVerdict::Unknown;
    // The stage stores the floor of the depth clamped to 0..65535.
    auto stored = [](float z) { return static_cast<uint32_t>(std::clamp(z, 0.0f, 65535.0f)); };
    const uint32_t nearest = stored(std::min(z0, z1)), farthest = stored(std::max(z0, z1));
    const bool lessEqual = s.zFunc == D3DCMP_LESSEQUAL;
    const int tileY = y >> kTileShift, first = x0 >> kTileShift,
              last = (x0 + count - 1) >> kTileShift;
    const size_t rowStart = static_cast<size_t>(tileY) * fb.tilesX;
    auto tile = [&](int tx) {
        if (fb.tileDirty[rowStart + tx])
            refreshTile(fb, tx, tileY);
        return rowStart + tx;
    };
    // One question at a time, each ending at the first tile that answers no: a tile in front of
    // the whole run and one behind it cannot be the same.
    if (std::min(z0, z1) >= 0.0f) {
        int tx = first;
        while (tx <= last &&
               (lessEqual ? nearest > fb.tileMax[tile(tx)] : nearest >= fb.tileMax[tile(tx)]))
            ++tx;
        if (tx > last)
            return TileVerdict::Hidden;
        if (tx > first)
            return TileVerdict::Unknown;
    }
    for (int tx = first; tx <= last; ++tx)
        if (!(lessEqual ? farthest <= fb.tileMin[tile(tx)] : farthest < fb.tileMin[tile(tx)]))
            return TileVerdict::Unknown;
    return TileVerdict::Passes;
}

inline void markTilesDirty(FrameBuffer& fb, int y, int x0, int x1) {
    uint8_t* dirty = fb.tileDirty.data() + static_cast<size_t>(y >> kTileShift) * fb.tilesX;
    for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx)
        dirty[tx] = 1;
}

// Runs the pixel stages over the batch and empties it.
void drawBatch(Batch& b, FrameBuffer& fb) {
    const DrawState& s = *b.state;
    if (s.depth)
        s.depth(b);
    s.shade(b);
    if (s.alphaTest)
        s.alphaTest(b);
    if (s.zWrite) {
        if (s.depthWrite)
            s.depthWrite(b);
        for (int k = 0; k < b.spanCount; ++k) {
            const Batch::Run& r = b.span[k];
            markTilesDirty(fb, r.y, r.x0, r.x0 + r.count);
        }
    }
    if (!s.shadeIntoFrame)
        s.blend(b);
    b.spanCount = 0;
    b.pixelEnd = 0;
}

// Adds pixels [x0, x1) of row y to the batch, drawing it first when it is full.
void addRow(Batch& b, FrameBuffer& fb, int y, int x0, int x1) {
    const DrawState& s = *b.state;
    for (int x = x0; x < x1; x += kMaxSpanPixels) {
        const int count = std::min(kMaxSpanPixels, x1 - x);
        const TileVerdict verdict =
            s.coarseDepth ? testByTiles(s, *b.triangle, fb, x, y, count) : TileVerdict::Unknown;
        if (verdict == TileVerdict::Hidden)
            continue;
        const int groups = (count + 15) / 16;
        if (b.spanCount == kBatchSpans || b.pixelEnd + groups * 16 > kBatchPixels)
            drawBatch(b, fb);
        Batch::Run& r = b.span[b.spanCount++];
        r.x0 = x;
        r.y = y;
        r.count = count;
        r.first = b.pixelEnd;
        r.passesDepth = verdict == TileVerdict::Passes;
        uint16_t* mask = b.mask + b.pixelEnd / 16;
        for (int g = 0; g + 1 < groups; ++g)
            mask[g] = 0xFFFF;
        const int last = count - (groups - 1) * 16;
        mask[groups - 1] = static_cast<uint16_t>((1u << last) - 1u);
        b.pixelEnd += groups * 16;
    }
}

inline double floorFast(double x) {
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t - (x < t ? 1.0 : 0.0);
}
inline double ceilFast(double x) {
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t + (x > t ? 1.0 : 0.0);
}

// The pixel range of row y inside the triangle, or false when the row misses it.
inline bool rowExtent(const Triangle& t, int y, int& x0, int& x1) {
    if (t.rectangle) {
        x0 = t.minX;
        x1 = t.maxX + 1;
        return true;
    }
    double lo = t.minX, hi = static_cast<double>(t.maxX) + 1.0;
    for (int e = 0; e < 3; ++e) {
        const double v = t.edgeB[e] * y + t.edgeC[e];
        const double a = t.edgeA[e];
        if (a == 0.0) {
            if (v < 0.0 || (v == 0.0 && !t.include[e]))
                return false;
            continue;
        }
        const double cross = std::clamp(-v * t.invA[e], -1e7, 1e7);
        if (a > 0.0) {
            const double start = t.include[e] ? ceilFast(cross) : floorFast(cross) + 1.0;
            lo = std::max(lo, start);
        } else {
            const double end = t.include[e] ? floorFast(cross) + 1.0 : ceilFast(cross);
            hi = std::min(hi, end);
        }
    }
    if (lo >= hi)
        return false;
    x0 = static_cast<int>(lo);
    x1 = static_cast<int>(hi);
    return true;
}

// The triangle's rows within one band, as one batch (or more when it fills up).
void drawTriangleBand(Batch& b, const DrawState& s, const Triangle& t, FrameBuffer& fb, int band) {
    b.state = &s;
    b.triangle = &t;
    const int yStart = std::max(t.minY, band << kBandShift);
    const int yEnd = std::min(t.maxY, ((band + 1) << kBandShift) - 1);
    for (int y = yStart; y <= yEnd; ++y) {
        int x0, x1;
        if (rowExtent(t, y, x0, x1))
            addRow(b, fb, y, x0, x1);
    }
    if (b.spanCount > 0)
        drawBatch(b, fb);
}

// The clear's rows within one band.
void clearBand(const ClearCommand& c, FrameBuffer& fb, int band) {
    const int top = std::max(c.top, band << kBandShift);
    const int bottom = std::min(c.bottom, (band + 1) << kBandShift);
    for (int y = top; y < bottom; ++y) {
        if (c.color)
            std::fill_n(fb.color.data() + static_cast<size_t>(y) * fb.width + c.left,
                        c.right - c.left, c.colorValue);
        if (c.depth && !fb.depth.empty())
            std::fill_n(fb.depth.data() + static_cast<size_t>(y) * fb.width + c.left,
                        c.right - c.left, c.depthValue);
    }
    if (!c.depth || fb.depth.empty() || top >= bottom)
        return;
    // Tiles wholly inside the cleared rectangle hold the clear depth; others are recomputed.
    const int tileSize = 1 << kTileShift;
    for (int ty = top >> kTileShift; ty <= (bottom - 1) >> kTileShift; ++ty) {
        const int rowTop = ty << kTileShift, rowBottom = std::min(fb.height, rowTop + tileSize);
        for (int tx = c.left >> kTileShift; tx <= (c.right - 1) >> kTileShift; ++tx) {
            const int colLeft = tx << kTileShift, colRight = std::min(fb.width, colLeft + tileSize);
            const size_t tile = static_cast<size_t>(ty) * fb.tilesX + tx;
            if (rowTop >= c.top && rowBottom <= c.bottom && colLeft >= c.left &&
                colRight <= c.right) {
                fb.tileMin[tile] = fb.tileMax[tile] = c.depthValue;
                fb.tileDirty[tile] = 0;
            } else {
                fb.tileDirty[tile] = 1;
            }
        }
    }
}

// Draws whole bands, taking the next undrawn one until none is left: each band's clears and
// triangles in call order, every band by one thread.
void drawBands(FrameBuffer& fb, const std::vector<Command>& commands,
               const std::vector<Triangle>& triangles,
               const std::vector<std::unique_ptr<DrawState>>& draws,
               const std::vector<std::vector<BandItem>>& bins, std::atomic<int>& nextBand) {
    // Each thread fills its own batch (42 KB: kept off the stack and made once per thread).
    static thread_local std::unique_ptr<Batch> threadBatch;
    if (!threadBatch)
        threadBatch = std::make_unique<Batch>();
    Batch& batch = *threadBatch;
    batch.frameColor = fb.color.data();
    batch.frameDepth = fb.depth.empty() ? nullptr : fb.depth.data();
    batch.frameWidth = fb.width;
    const int bands = static_cast<int>(bins.size());
    for (int band = nextBand.fetch_add(1); band < bands; band = nextBand.fetch_add(1)) {
        for (const BandItem& item : bins[band]) {
            const Command& command = commands[item.command];
            if (command.kind == Command::Clear)
                clearBand(command.clear, fb, band);
            else
                drawTriangleBand(batch, *draws[command.draw], triangles[item.triangle], fb, band);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Thread pool and flush
// ---------------------------------------------------------------------------------------------

// Helper threads that each draw their share of the bands of a started frame; the thread that
// finishes it draws with them.
struct Rasterizer::Pool {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::function<void()> job;
    uint64_t generation = 0;
    int pending = 0;
    bool quit = false;

    explicit Pool(int helpers) {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back([this] { run(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }
    void run() {
        uint64_t seen = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return quit || generation != seen; });
                if (quit)
                    return;
                seen = generation;
                work = job;
            }
            work();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (--pending == 0)
                    done.notify_one();
            }
        }
    }
    // Sets every helper to work and returns.
    void launch(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = std::move(work);
            pending = static_cast<int>(threads.size());
            ++generation;
        }
        wake.notify_all();
    }
    // Waits until every helper has finished the work launched.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return pending == 0; });
    }
};

void resetDepthTiles(FrameBuffer& fb) {
    fb.tilesX = (fb.width + (1 << kTileShift) - 1) >> kTileShift;
    const int tilesY = (fb.height + (1 << kTileShift) - 1) >> kTileShift;
    fb.tileMin.assign(static_cast<size_t>(fb.tilesX) * tilesY, 0xFFFF);
    fb.tileMax.assign(static_cast<size_t>(fb.tilesX) * tilesY, 0xFFFF);
    fb.tileDirty.assign(static_cast<size_t>(fb.tilesX) * tilesY, 1);
}

Rasterizer::Rasterizer() = default;
Rasterizer::~Rasterizer() {
    finish();
}

void Rasterizer::flush(FrameBuffer& fb, std::vector<Command>& commands,
                       std::vector<Triangle>& triangles,
                       std::vector<std::unique_ptr<DrawState>>& draws) {
    start(fb, commands, triangles, draws);
    finish();
}

void Rasterizer::start(FrameBuffer& fb, std::vector<Command>& commands,
                       std::vector<Triangle>& triangles,
                       std::vector<std::unique_ptr<DrawState>>& draws) {
    finish();
    // The queue becomes the frame's; the emptied vectors keep their memory for the next one.
    m_commands.swap(commands);
    m_triangles.swap(triangles);
    m_draws.swap(draws);
    m_target = &fb;
    // Sort the work into bands, keeping call order within each.
    const int bands = (fb.height + (1 << kBandShift) - 1) >> kBandShift;
    m_bins.resize(static_cast<size_t>(bands));
    for (auto& bin : m_bins)
        bin.clear();
    for (uint32_t c = 0; c < m_commands.size(); ++c) {
        const Command& command = m_commands[c];
        if (command.kind == Command::Clear) {
            if (command.clear.top >= command.clear.bottom)
                continue;
            for (int band = command.clear.top >> kBandShift;
                 band <= (command.clear.bottom - 1) >> kBandShift; ++band)
                m_bins[band].push_back({c, 0});
            continue;
        }
        for (uint32_t i = command.firstTriangle; i < command.firstTriangle + command.triangleCount;
             ++i) {
            const Triangle& t = m_triangles[i];
            for (int band = t.minY >> kBandShift; band <= t.maxY >> kBandShift; ++band)
                m_bins[band].push_back({c, i});
        }
    }
    m_nextBand.store(0);
    const int threads = std::max(1, d3d8GetRenderThreads());
    if (threads == 1) {
        m_pool.reset();
        return;
    }
    if (!m_pool || static_cast<int>(m_pool->threads.size()) != threads - 1)
        m_pool = std::make_unique<Pool>(threads - 1);
    m_pool->launch(
        [this] { drawBands(*m_target, m_commands, m_triangles, m_draws, m_bins, m_nextBand); });
    m_helping = true;
}

void Rasterizer::finish() {
    if (!m_target)
        return;
    drawBands(*m_target, m_commands, m_triangles, m_draws, m_bins, m_nextBand);
    if (m_helping)
        m_pool->wait();
    m_helping = false;
    m_target = nullptr;
    for (auto& draw : m_draws)
        for (auto* texture : draw->keepAlive)
            texture->Release();
    m_commands.clear();
    m_triangles.clear();
    m_draws.clear();
}

} // namespace d3d8

void d3d8SetPixelLanes(int lanes) {
    d3d8::g_pixelLanes.store(lanes, std::memory_order_relaxed);
}

int d3d8GetPixelLanes() {
    return d3d8::pixelKernels().lanes;
}
