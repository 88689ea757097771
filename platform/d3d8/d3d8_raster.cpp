// The rasteriser: spans of set-up triangles, the pixel stages (depth, shade, blend), and the
// threads that share the frame out by row bands.
//
// [SECTION] Helpers
// [SECTION] Sampling
// [SECTION] Depth stage
// [SECTION] Shade stage (fast paths and the general texture-stage evaluator)
// [SECTION] Blend stage
// [SECTION] Stage selection
// [SECTION] Triangles and clears by band
// [SECTION] Thread pool and flush
#include "platform/d3d8/d3d8_internal.h"
#include "platform/d3d8/d3d8_present.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <emmintrin.h> // SSE2: part of every x86-64 processor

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

inline uint32_t sampleLinear(const SamplerLevel& l, float u, float v) {
    const float fu = u * static_cast<float>(l.width) - 0.5f;
    const float fv = v * static_cast<float>(l.height) - 0.5f;
    const int x0 = fastFloor(fu), y0 = fastFloor(fv);
    const uint32_t wx = static_cast<uint32_t>((fu - static_cast<float>(x0)) * 256.0f);
    const uint32_t wy = static_cast<uint32_t>((fv - static_cast<float>(y0)) * 256.0f);
    const int mx = l.width - 1, my = l.height - 1;
    const int xa = x0 & mx, xb = (x0 + 1) & mx;
    const uint32_t* rowA = l.texels + (y0 & my) * l.width;
    const uint32_t* rowB = l.texels + ((y0 + 1) & my) * l.width;
    return lerpArgb(lerpArgb(rowA[xa], rowA[xb], wx), lerpArgb(rowB[xa], rowB[xb], wx), wy);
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
// [SECTION] Depth stage
// ---------------------------------------------------------------------------------------------

template <DWORD Func> inline bool depthPasses(uint32_t z, uint32_t stored) {
    if constexpr (Func == D3DCMP_NEVER)
        return false;
    else if constexpr (Func == D3DCMP_LESS)
        return z < stored;
    else if constexpr (Func == D3DCMP_EQUAL)
        return z == stored;
    else if constexpr (Func == D3DCMP_LESSEQUAL)
        return z <= stored;
    else if constexpr (Func == D3DCMP_GREATER)
        return z > stored;
    else if constexpr (Func == D3DCMP_NOTEQUAL)
        return z != stored;
    else if constexpr (Func == D3DCMP_GREATEREQUAL)
        return z >= stored;
    else
        return true;
}

int depthOff(const Span& span, const uint16_t*, uint16_t*, uint8_t* index) {
    for (int i = 0; i < span.count; ++i)
        index[i] = static_cast<uint8_t>(i);
    return span.count;
}

template <DWORD Func> inline __m128i depthPassMask(__m128i z, __m128i stored) {
    if constexpr (Func == D3DCMP_NEVER)
        return _mm_setzero_si128();
    else if constexpr (Func == D3DCMP_LESS)
        return _mm_cmplt_epi32(z, stored);
    else if constexpr (Func == D3DCMP_EQUAL)
        return _mm_cmpeq_epi32(z, stored);
    else if constexpr (Func == D3DCMP_LESSEQUAL)
        return _mm_xor_si128(_mm_cmpgt_epi32(z, stored), _mm_set1_epi32(-1));
    else if constexpr (Func == D3DCMP_GREATER)
        return _mm_cmpgt_epi32(z, stored);
    else if constexpr (Func == D3DCMP_NOTEQUAL)
        return _mm_xor_si128(_mm_cmpeq_epi32(z, stored), _mm_set1_epi32(-1));
    else if constexpr (Func == D3DCMP_GREATEREQUAL)
        return _mm_xor_si128(_mm_cmplt_epi32(z, stored), _mm_set1_epi32(-1));
    else
        return _mm_set1_epi32(-1);
}

// For each 4-bit pass mask, the lanes that pass, in order (compaction of the index list).
struct CompactTable {
    uint8_t lanes[16][4];
    uint8_t count[16];
    constexpr CompactTable() : lanes{}, count{} {
        for (int m = 0; m < 16; ++m) {
            int n = 0;
            for (int l = 0; l < 4; ++l)
                if (m & (1 << l))
                    lanes[m][n++] = static_cast<uint8_t>(l);
            count[m] = static_cast<uint8_t>(n);
        }
    }
};
constexpr CompactTable kCompact;

// Depth of each pixel as a 16-bit value: z x 65535, clamped. Four pixels at a time; the last
// one to three of the span one by one (they may sit at the end of the row). The index list
// gets up to three bytes of scratch past its end.
template <DWORD Func>
int depthTest(const Span& span, const uint16_t* row, uint16_t* depthOut, uint8_t* index) {
    const float z0 = span.base[AttrZ] * 65535.0f + 0.5f;
    const float dz = span.triangle->dx[AttrZ] * 65535.0f;
    const int count = span.count;
    const __m128 lanes = _mm_mul_ps(_mm_set1_ps(dz), _mm_set_ps(3, 2, 1, 0));
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(-32768);
    int n = 0, i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 zf = _mm_add_ps(_mm_set1_ps(z0 + dz * static_cast<float>(i)), lanes);
        const __m128i z = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(zf, zero), top));
        const __m128i stored = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)), _mm_setzero_si128());
        const int bits = _mm_movemask_ps(_mm_castsi128_ps(depthPassMask<Func>(z, stored)));
        // 0..65535 to 16 bits: shift into the signed range, pack with saturation, shift back.
        const __m128i z16 = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(z, bias), bias), flip);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(depthOut + i), z16);
        const uint8_t* pass = kCompact.lanes[bits];
        index[n] = static_cast<uint8_t>(i + pass[0]);
        index[n + 1] = static_cast<uint8_t>(i + pass[1]);
        index[n + 2] = static_cast<uint8_t>(i + pass[2]);
        index[n + 3] = static_cast<uint8_t>(i + pass[3]);
        n += kCompact.count[bits];
    }
    for (; i < count; ++i) {
        const float zf = std::min(std::max(z0 + dz * static_cast<float>(i), 0.0f), 65535.0f);
        const uint32_t z = static_cast<uint32_t>(zf);
        depthOut[i] = static_cast<uint16_t>(z);
        index[n] = static_cast<uint8_t>(i);
        n += depthPasses<Func>(z, row[i]);
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Shade stage
// ---------------------------------------------------------------------------------------------

enum Select : int { SelDiffuse, SelTexture, SelModulate, SelOne };
enum TexKind : int { TexNone, TexPoint, TexLinear };

// The pixel loop of the fast paths, four pixels at a time (SSE2). Affine: w is the same over
// the whole triangle (sprites, pre-transformed quads), so the attributes step linearly without
// a divide. Lanes past `count` compute harmless values from stale indices (the index and
// colour arrays hold a whole chunk).
template <int Kind, int Color, int Alpha, bool Fog, bool Affine>
void shadeLoop(const Span& span, const uint8_t* index, int count, uint32_t* out) {
    const Triangle& t = *span.triangle;
    const DrawState& s = *span.state;
    const SamplerLevel& level = s.samplers[0].levels[0];
    constexpr bool needDiffuseColor = Color == SelDiffuse || Color == SelModulate;
    constexpr bool needDiffuseAlpha = Alpha == SelDiffuse || Alpha == SelModulate;
    constexpr bool needTexture = Kind != TexNone && (Color == SelTexture || Color == SelModulate ||
                                                     Alpha == SelTexture || Alpha == SelModulate);
    // Per span: each attribute the shading uses as start + step x pixel index. Colours that
    // multiply a texel are pre-scaled by 1/255; texture coordinates by the level size.
    const float inv0 = Affine ? 1.0f / span.base[AttrW] : 1.0f;
    __m128 vStart[AttrCount], vStep[AttrCount];
    auto prepare = [&](int a, float scale) {
        vStart[a] = _mm_set1_ps(span.base[a] * inv0 * scale);
        vStep[a] = _mm_set1_ps(t.dx[a] * inv0 * scale);
    };
    constexpr float k255 = 1.0f / 255.0f;
    if constexpr (!Affine)
        prepare(AttrW, 1.0f);
    if constexpr (needDiffuseColor) {
        const float scale = Color == SelModulate ? k255 : 1.0f;
        prepare(AttrR, scale);
        prepare(AttrG, scale);
        prepare(AttrB, scale);
    }
    if constexpr (needDiffuseAlpha)
        prepare(AttrA, Alpha == SelModulate ? k255 : 1.0f);
    if constexpr (needTexture) {
        prepare(AttrU, static_cast<float>(level.width));
        prepare(AttrV, static_cast<float>(level.height));
    }
    if constexpr (Fog)
        prepare(AttrFog, 1.0f);
    const int widthShift = level.widthShift;
    const __m128i maskX = _mm_set1_epi32(level.width - 1), maskY = _mm_set1_epi32(level.height - 1);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128 zero = _mm_setzero_ps(), full = _mm_set1_ps(255.0f), one = _mm_set1_ps(1.0f);
    const __m128 fogR = _mm_set1_ps(channel(s.fogColor, 16)),
                 fogG = _mm_set1_ps(channel(s.fogColor, 8)),
                 fogB = _mm_set1_ps(channel(s.fogColor, 0));
    for (int k = 0; k < count; k += 4) {
        int32_t packed;
        std::memcpy(&packed, index + k, 4);
        __m128i idx = _mm_cvtsi32_si128(packed);
        idx = _mm_unpacklo_epi16(_mm_unpacklo_epi8(idx, _mm_setzero_si128()), _mm_setzero_si128());
        const __m128 fi = _mm_cvtepi32_ps(idx);
        __m128 inv = one;
        if constexpr (!Affine)
            inv = _mm_div_ps(one, _mm_add_ps(vStart[AttrW], _mm_mul_ps(vStep[AttrW], fi)));
        auto attr = [&](int a) {
            const __m128 v = _mm_add_ps(vStart[a], _mm_mul_ps(vStep[a], fi));
            if constexpr (Affine)
                return v;
            else
                return _mm_mul_ps(v, inv);
        };
        __m128 r = full, g = full, b = full, a = full;
        __m128 dr = zero, dg = zero, db = zero, da = zero;
        if constexpr (needDiffuseColor) {
            dr = attr(AttrR), dg = attr(AttrG), db = attr(AttrB);
        }
        if constexpr (needDiffuseAlpha)
            da = attr(AttrA);
        __m128i texel = _mm_set1_epi32(-1);
        if constexpr (needTexture) {
            auto floorToInt = [](__m128 x) {
                const __m128i truncated = _mm_cvttps_epi32(x);
                // -1 where truncation rounded up (negative non-integers)
                return _mm_add_epi32(truncated,
                                     _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(truncated))));
            };
            const __m128 u = attr(AttrU), v = attr(AttrV);
            if constexpr (Kind == TexPoint) {
                const __m128i x = _mm_and_si128(floorToInt(u), maskX);
                const __m128i y = _mm_and_si128(floorToInt(v), maskY);
                alignas(16) int32_t offset[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(offset),
                                _mm_or_si128(_mm_slli_epi32(y, widthShift), x));
                texel = _mm_set_epi32(static_cast<int>(level.texels[offset[3]]),
                                      static_cast<int>(level.texels[offset[2]]),
                                      static_cast<int>(level.texels[offset[1]]),
                                      static_cast<int>(level.texels[offset[0]]));
            } else {
                alignas(16) float us[4], vs[4];
                _mm_store_ps(us, u);
                _mm_store_ps(vs, v);
                const float iw = 1.0f / static_cast<float>(level.width),
                            ih = 1.0f / static_cast<float>(level.height);
                texel =
                    _mm_set_epi32(static_cast<int>(sampleLinear(level, us[3] * iw, vs[3] * ih)),
                                  static_cast<int>(sampleLinear(level, us[2] * iw, vs[2] * ih)),
                                  static_cast<int>(sampleLinear(level, us[1] * iw, vs[1] * ih)),
                                  static_cast<int>(sampleLinear(level, us[0] * iw, vs[0] * ih)));
            }
        }
        auto texChannel = [&](int shift) {
            return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, shift), byteMask));
        };
        if constexpr (Color == SelDiffuse) {
            r = dr, g = dg, b = db;
        } else if constexpr (Color == SelTexture) {
            r = texChannel(16), g = texChannel(8), b = texChannel(0);
        } else if constexpr (Color == SelModulate) {
            r = _mm_mul_ps(texChannel(16), dr);
            g = _mm_mul_ps(texChannel(8), dg);
            b = _mm_mul_ps(texChannel(0), db);
        }
        if constexpr (Alpha == SelDiffuse)
            a = da;
        else if constexpr (Alpha == SelTexture)
            a = texChannel(24);
        else if constexpr (Alpha == SelModulate)
            a = _mm_mul_ps(texChannel(24), da);
        if constexpr (Fog) {
            const __m128 f = _mm_min_ps(_mm_max_ps(attr(AttrFog), zero), one);
            r = _mm_add_ps(fogR, _mm_mul_ps(_mm_sub_ps(r, fogR), f));
            g = _mm_add_ps(fogG, _mm_mul_ps(_mm_sub_ps(g, fogG), f));
            b = _mm_add_ps(fogB, _mm_mul_ps(_mm_sub_ps(b, fogB), f));
        }
        auto toByte = [&](__m128 x) {
            return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(x, zero), full));
        };
        const __m128i packedColor =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(toByte(a), 24), _mm_slli_epi32(toByte(r), 16)),
                         _mm_or_si128(_mm_slli_epi32(toByte(g), 8), toByte(b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packedColor);
    }
}

// Fast paths: stage 0 only, colour and alpha each the diffuse, the texture, their product or
// one; point or linear sampling of level 0 of a power-of-two texture; vertex fog or none.
template <int Kind, int Color, int Alpha, bool Fog>
void shadeFast(const Span& span, const uint8_t* index, int count, uint32_t* out) {
    const Triangle& t = *span.triangle;
    if (t.dx[AttrW] == 0.0f && t.dy[AttrW] == 0.0f)
        shadeLoop<Kind, Color, Alpha, Fog, true>(span, index, count, out);
    else
        shadeLoop<Kind, Color, Alpha, Fog, false>(span, index, count, out);
}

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
void shadeGeneral(const Span& span, const uint8_t* index, int count, uint32_t* out) {
    const Triangle& t = *span.triangle;
    const DrawState& s = *span.state;
    const Rgba fogColor = unpack(s.fogColor);
    const Rgba factor = unpack(s.textureFactor);
    for (int k = 0; k < count; ++k) {
        const float fi = static_cast<float>(index[k]);
        const float w = span.base[AttrW] + t.dx[AttrW] * fi;
        const float inv = 1.0f / w;
        auto attr = [&](int a) { return (span.base[a] + t.dx[a] * fi) * inv; };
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
        out[k] =
            pack(current.r * 255.0f, current.g * 255.0f, current.b * 255.0f, current.a * 255.0f);
    }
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

// a x f / 255 for the two channels in bits 0-7 and 16-23, f in 0..255.
inline uint32_t scaleLanes(uint32_t lanes, uint32_t f) {
    uint32_t x = lanes * f + 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// s x sf + d x (255 - sf), per channel, sf the same for all four channels.
inline uint32_t mixByFactor(uint32_t s, uint32_t d, uint32_t sf) {
    const uint32_t df = 255 - sf;
    const uint32_t rb = scaleLanes(s & 0x00FF00FFu, sf) + scaleLanes(d & 0x00FF00FFu, df);
    const uint32_t ag =
        scaleLanes((s >> 8) & 0x00FF00FFu, sf) + scaleLanes((d >> 8) & 0x00FF00FFu, df);
    return rb | (ag << 8);
}

// Per-channel saturating add of two ARGB words.
inline uint32_t addSaturate(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= std::min<uint32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 255) << shift;
    return result;
}

// The blend factor as 16-bit lanes (b, g, r, a of one pixel in each 64-bit half), 0..255.
template <DWORD Factor> inline __m128i factorLanes(__m128i s16) {
    const __m128i full = _mm_set1_epi16(255);
    if constexpr (Factor == D3DBLEND_ZERO)
        return _mm_setzero_si128();
    else if constexpr (Factor == D3DBLEND_ONE)
        return full;
    else if constexpr (Factor == D3DBLEND_SRCCOLOR)
        return s16;
    else if constexpr (Factor == D3DBLEND_INVSRCCOLOR)
        return _mm_sub_epi16(full, s16);
    else if constexpr (Factor == D3DBLEND_SRCALPHA)
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
    else // INVSRCALPHA
        return _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF));
}

// x / 255 rounded, in unsigned 16-bit lanes (x up to 255 x 255).
inline __m128i div255Lanes(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// s x Src + d x Dst for one pixel, all four channels in one register.
template <DWORD Src, DWORD Dst> inline uint32_t blendPixel(uint32_t s, uint32_t d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(s)), zero);
    const __m128i d16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d)), zero);
    const __m128i a = div255Lanes(_mm_mullo_epi16(s16, factorLanes<Src>(s16)));
    const __m128i b = div255Lanes(_mm_mullo_epi16(d16, factorLanes<Dst>(s16)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_adds_epu16(a, b), zero)));
}

// The same for two pixels in 16-bit lanes.
template <DWORD Src, DWORD Dst> inline __m128i blendLanes(__m128i s16, __m128i d16) {
    const __m128i a = div255Lanes(_mm_mullo_epi16(s16, factorLanes<Src>(s16)));
    const __m128i b = div255Lanes(_mm_mullo_epi16(d16, factorLanes<Dst>(s16)));
    return _mm_adds_epu16(a, b);
}

template <DWORD Src, DWORD Dst>
void blendFixed(const Span&, const uint8_t* index, int count, const uint32_t* color,
                uint32_t* row) {
    int k = 0;
    if constexpr (!(Src == D3DBLEND_ONE && Dst == D3DBLEND_ZERO)) {
        // Four pixels at a time: the targets are gathered by index and scattered back.
        const __m128i zero = _mm_setzero_si128();
        for (; k + 4 <= count; k += 4) {
            uint32_t* t0 = row + index[k];
            uint32_t* t1 = row + index[k + 1];
            uint32_t* t2 = row + index[k + 2];
            uint32_t* t3 = row + index[k + 3];
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color + k));
            const __m128i dst = _mm_set_epi32(static_cast<int>(*t3), static_cast<int>(*t2),
                                              static_cast<int>(*t1), static_cast<int>(*t0));
            const __m128i lo =
                blendLanes<Src, Dst>(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
            const __m128i hi =
                blendLanes<Src, Dst>(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
            alignas(16) uint32_t result[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(result), _mm_packus_epi16(lo, hi));
            *t0 = result[0];
            *t1 = result[1];
            *t2 = result[2];
            *t3 = result[3];
        }
    }
    for (; k < count; ++k) {
        const uint32_t s = color[k];
        uint32_t& target = row[index[k]];
        if constexpr (Src == D3DBLEND_ONE && Dst == D3DBLEND_ZERO) {
            target = s;
        } else if constexpr (Src == D3DBLEND_SRCALPHA && Dst == D3DBLEND_INVSRCALPHA) {
            const uint32_t sa = s >> 24;
            if (sa != 0) // a transparent source leaves the target exactly as it is
                target = mixByFactor(s, target, sa);
        } else if constexpr (Src == D3DBLEND_SRCALPHA && Dst == D3DBLEND_ONE) {
            const uint32_t sa = s >> 24;
            if (sa != 0) {
                const uint32_t rb = scaleLanes(s & 0x00FF00FFu, sa);
                const uint32_t ag = scaleLanes((s >> 8) & 0x00FF00FFu, sa);
                target = addSaturate(rb | (ag << 8), target);
            }
        } else {
            target = blendPixel<Src, Dst>(s, target);
        }
    }
}

void blendGeneral(const Span& span, const uint8_t* index, int count, const uint32_t* color,
                  uint32_t* row) {
    const DrawState& st = *span.state;
    const DWORD src = st.srcBlend, dst = bothDest(st.srcBlend, st.destBlend);
    for (int k = 0; k < count; ++k) {
        const uint32_t s = color[k];
        uint32_t& target = row[index[k]];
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
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Stage selection
// ---------------------------------------------------------------------------------------------

template <int Kind, int Color, int Alpha> ShadeFunction pickFog(bool fog) {
    return fog ? &shadeFast<Kind, Color, Alpha, true> : &shadeFast<Kind, Color, Alpha, false>;
}

template <int Kind, int Color> ShadeFunction pickAlpha(int alpha, bool fog) {
    switch (alpha) {
    case SelDiffuse:
        return pickFog<Kind, Color, SelDiffuse>(fog);
    case SelTexture:
        return pickFog<Kind, Color, SelTexture>(fog);
    case SelModulate:
        return pickFog<Kind, Color, SelModulate>(fog);
    default:
        return pickFog<Kind, Color, SelOne>(fog);
    }
}

template <int Kind> ShadeFunction pickColor(int color, int alpha, bool fog) {
    switch (color) {
    case SelDiffuse:
        return pickAlpha<Kind, SelDiffuse>(alpha, fog);
    case SelTexture:
        return pickAlpha<Kind, SelTexture>(alpha, fog);
    case SelModulate:
        return pickAlpha<Kind, SelModulate>(alpha, fog);
    default:
        return pickAlpha<Kind, SelOne>(alpha, fog);
    }
}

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

template <DWORD Src> BlendFunction pickDest(DWORD dst) {
    switch (dst) {
    case D3DBLEND_ZERO:
        return &blendFixed<Src, D3DBLEND_ZERO>;
    case D3DBLEND_ONE:
        return &blendFixed<Src, D3DBLEND_ONE>;
    case D3DBLEND_SRCCOLOR:
        return &blendFixed<Src, D3DBLEND_SRCCOLOR>;
    case D3DBLEND_INVSRCCOLOR:
        return &blendFixed<Src, D3DBLEND_INVSRCCOLOR>;
    case D3DBLEND_SRCALPHA:
        return &blendFixed<Src, D3DBLEND_SRCALPHA>;
    case D3DBLEND_INVSRCALPHA:
        return &blendFixed<Src, D3DBLEND_INVSRCALPHA>;
    default:
        return &blendGeneral;
    }
}

BlendFunction pickBlend(DWORD src, DWORD dst, DWORD op) {
    if (op != D3DBLENDOP_ADD)
        return &blendGeneral;
    switch (src) {
    case D3DBLEND_ZERO:
        return pickDest<D3DBLEND_ZERO>(dst);
    case D3DBLEND_ONE:
        return pickDest<D3DBLEND_ONE>(dst);
    case D3DBLEND_SRCCOLOR:
        return pickDest<D3DBLEND_SRCCOLOR>(dst);
    case D3DBLEND_INVSRCCOLOR:
        return pickDest<D3DBLEND_INVSRCCOLOR>(dst);
    case D3DBLEND_SRCALPHA:
        return pickDest<D3DBLEND_SRCALPHA>(dst);
    case D3DBLEND_INVSRCALPHA:
        return pickDest<D3DBLEND_INVSRCALPHA>(dst);
    default:
        return &blendGeneral;
    }
}

DepthFunction pickDepth(DWORD func) {
    switch (func) {
    case D3DCMP_NEVER:
        return &depthTest<D3DCMP_NEVER>;
    case D3DCMP_LESS:
        return &depthTest<D3DCMP_LESS>;
    case D3DCMP_EQUAL:
        return &depthTest<D3DCMP_EQUAL>;
    case D3DCMP_LESSEQUAL:
        return &depthTest<D3DCMP_LESSEQUAL>;
    case D3DCMP_GREATER:
        return &depthTest<D3DCMP_GREATER>;
    case D3DCMP_NOTEQUAL:
        return &depthTest<D3DCMP_NOTEQUAL>;
    case D3DCMP_GREATEREQUAL:
        return &depthTest<D3DCMP_GREATEREQUAL>;
    default:
        return &depthTest<D3DCMP_ALWAYS>;
    }
}

} // namespace

void selectPixelStages(DrawState& s, bool zEnable, bool blendEnable) {
    // Depth: without a depth test nothing is written either.
    s.depth = zEnable ? pickDepth(s.zFunc) : &depthOff;
    if (!zEnable)
        s.zWrite = false;
    s.blend = blendEnable ? pickBlend(s.srcBlend, s.destBlend, s.blendOp)
                          : &blendFixed<D3DBLEND_ONE, D3DBLEND_ZERO>;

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
    if (sampler.levelCount == 0) {
        // Without a texture the texture argument reads opaque white.
        color = color == SelTexture ? SelOne : SelDiffuse;
        alpha = alpha == SelTexture ? SelOne : SelDiffuse;
        s.shade = pickColor<TexNone>(color, alpha, s.fog);
        return;
    }
    s.shade = sampler.minFilter == Filter::Linear ? pickColor<TexLinear>(color, alpha, s.fog)
                                                  : pickColor<TexPoint>(color, alpha, s.fog);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Triangles and clears by band
// ---------------------------------------------------------------------------------------------

namespace {

// The farthest depth stored in a tile, recomputed when depth was written since.
inline uint16_t tileFarthest(FrameBuffer& fb, int tileX, int tileY) {
    const size_t tile = static_cast<size_t>(tileY) * fb.tilesX + tileX;
    if (fb.tileDirty[tile]) {
        const int x0 = tileX << kTileShift, y0 = tileY << kTileShift;
        const int x1 = std::min(fb.width, x0 + (1 << kTileShift));
        const int y1 = std::min(fb.height, y0 + (1 << kTileShift));
        uint16_t farthest = 0;
        for (int y = y0; y < y1; ++y) {
            const uint16_t* row = fb.depth.data() + static_cast<size_t>(y) * fb.width;
            for (int x = x0; x < x1; ++x)
                farthest = std::max(farthest, row[x]);
        }
        fb.tileMax[tile] = farthest;
        fb.tileDirty[tile] = 0;
    }
    return fb.tileMax[tile];
}

// True when no pixel of the run [x, x + count) of row y can pass a LESS or LESSEQUAL test:
// its nearest depth lies behind the farthest stored depth of every tile it crosses.
inline bool hiddenByTiles(const DrawState& s, const Span& span, FrameBuffer& fb) {
    const float z0 = span.base[AttrZ] * 65535.0f + 0.5f;
    const float z1 = z0 + span.triangle->dx[AttrZ] * 65535.0f * static_cast<float>(span.count - 1);
    const float nearest = std::min(z0, z1);
    if (!(nearest >= 0.0f))
        return false;
    const uint32_t z = static_cast<uint32_t>(std::min(nearest, 65535.0f));
    const int tileY = span.y >> kTileShift;
    for (int tx = span.x0 >> kTileShift; tx <= (span.x0 + span.count - 1) >> kTileShift; ++tx) {
        const uint32_t farthest = tileFarthest(fb, tx, tileY);
        if (s.zFunc == D3DCMP_LESSEQUAL ? z <= farthest : z < farthest)
            return false;
    }
    return true;
}

inline void markTilesDirty(FrameBuffer& fb, int y, int x0, int x1) {
    uint8_t* dirty = fb.tileDirty.data() + static_cast<size_t>(y >> kTileShift) * fb.tilesX;
    for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx)
        dirty[tx] = 1;
}

// Pixels [x0, x1) of row y of the triangle, in chunks.
void fillSpan(const DrawState& s, const Triangle& t, FrameBuffer& fb, int y, int x0, int x1) {
    uint16_t depthValues[kSpanChunk];
    uint8_t index[kSpanChunk + 4] = {}; // whole: the shade loops read it in fours
    uint32_t colors[kSpanChunk];
    uint32_t* colorRow = fb.color.data() + static_cast<size_t>(y) * fb.width;
    uint16_t* depthRow =
        fb.depth.empty() ? nullptr : fb.depth.data() + static_cast<size_t>(y) * fb.width;
    Span span;
    span.state = &s;
    span.triangle = &t;
    span.y = y;
    const float fy = static_cast<float>(y) - t.y0;
    for (int x = x0; x < x1; x += kSpanChunk) {
        span.x0 = x;
        span.count = std::min(kSpanChunk, x1 - x);
        const float fx = static_cast<float>(x) - t.x0;
        for (int a = 0; a < AttrCount; ++a)
            span.base[a] = t.value[a] + t.dx[a] * fx + t.dy[a] * fy;
        if (s.coarseDepth && hiddenByTiles(s, span, fb))
            continue;
        int n = s.depth(span, depthRow ? depthRow + x : nullptr, depthValues, index);
        if (n == 0)
            continue;
        s.shade(span, index, n, colors);
        if (s.alphaTest) {
            int kept = 0;
            for (int k = 0; k < n; ++k) {
                index[kept] = index[k];
                colors[kept] = colors[k];
                kept += s.alphaPass[colors[k] >> 24];
            }
            n = kept;
        }
        if (s.zWrite && depthRow && n > 0) {
            for (int k = 0; k < n; ++k)
                depthRow[x + index[k]] = depthValues[index[k]];
            markTilesDirty(fb, y, x + index[0], x + index[n - 1] + 1);
        }
        s.blend(span, index, n, colors, colorRow + x);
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

void drawTriangleRows(const DrawState& s, const Triangle& t, FrameBuffer& fb, int thread,
                      int threads) {
    const int firstBand = t.minY >> kBandShift, lastBand = t.maxY >> kBandShift;
    for (int band = firstBand; band <= lastBand; ++band) {
        if (band % threads != thread)
            continue;
        const int yStart = std::max(t.minY, band << kBandShift);
        const int yEnd = std::min(t.maxY, ((band + 1) << kBandShift) - 1);
        for (int y = yStart; y <= yEnd; ++y) {
            int x0, x1;
            if (rowExtent(t, y, x0, x1))
                fillSpan(s, t, fb, y, x0, x1);
        }
    }
}

void clearRows(const ClearCommand& c, FrameBuffer& fb, int thread, int threads) {
    for (int y = c.top; y < c.bottom; ++y) {
        if (((y >> kBandShift) % threads) != thread)
            continue;
        if (c.color)
            std::fill_n(fb.color.data() + static_cast<size_t>(y) * fb.width + c.left,
                        c.right - c.left, c.colorValue);
        if (c.depth && !fb.depth.empty())
            std::fill_n(fb.depth.data() + static_cast<size_t>(y) * fb.width + c.left,
                        c.right - c.left, c.depthValue);
    }
    if (!c.depth || fb.depth.empty())
        return;
    // Tiles wholly inside the cleared rectangle hold the clear depth; others are recomputed.
    const int tileSize = 1 << kTileShift;
    for (int ty = c.top >> kTileShift; ty <= (c.bottom - 1) >> kTileShift; ++ty) {
        if ((((ty << kTileShift) >> kBandShift) % threads) != thread)
            continue;
        const int rowTop = ty << kTileShift, rowBottom = std::min(fb.height, rowTop + tileSize);
        for (int tx = c.left >> kTileShift; tx <= (c.right - 1) >> kTileShift; ++tx) {
            const int colLeft = tx << kTileShift, colRight = std::min(fb.width, colLeft + tileSize);
            const size_t tile = static_cast<size_t>(ty) * fb.tilesX + tx;
            if (rowTop >= c.top && rowBottom <= c.bottom && colLeft >= c.left &&
                colRight <= c.right) {
                fb.tileMax[tile] = c.depthValue;
                fb.tileDirty[tile] = 0;
            } else {
                fb.tileDirty[tile] = 1;
            }
        }
    }
}

void drawPart(FrameBuffer& fb, const std::vector<Command>& commands,
              const std::vector<Triangle>& triangles,
              const std::vector<std::unique_ptr<DrawState>>& draws, int thread, int threads) {
    for (const Command& command : commands) {
        if (command.kind == Command::Clear) {
            clearRows(command.clear, fb, thread, threads);
            continue;
        }
        const DrawState& state = *draws[command.draw];
        const Triangle* t = triangles.data() + command.firstTriangle;
        for (uint32_t i = 0; i < command.triangleCount; ++i)
            drawTriangleRows(state, t[i], fb, thread, threads);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Thread pool and flush
// ---------------------------------------------------------------------------------------------

// Helper threads that each draw their share of the bands; the calling thread draws share 0.
struct Rasterizer::Pool {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::function<void(int)> job;
    uint64_t generation = 0;
    int pending = 0;
    bool quit = false;

    explicit Pool(int helpers) {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back([this, i] { run(i + 1); });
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
    void run(int share) {
        uint64_t seen = 0;
        for (;;) {
            std::function<void(int)> work;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return quit || generation != seen; });
                if (quit)
                    return;
                seen = generation;
                work = job;
            }
            work(share);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (--pending == 0)
                    done.notify_one();
            }
        }
    }
    void execute(const std::function<void(int)>& work) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = work;
            pending = static_cast<int>(threads.size());
            ++generation;
        }
        wake.notify_all();
        work(0);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return pending == 0; });
    }
};

void resetDepthTiles(FrameBuffer& fb) {
    fb.tilesX = (fb.width + (1 << kTileShift) - 1) >> kTileShift;
    const int tilesY = (fb.height + (1 << kTileShift) - 1) >> kTileShift;
    fb.tileMax.assign(static_cast<size_t>(fb.tilesX) * tilesY, 0xFFFF);
    fb.tileDirty.assign(static_cast<size_t>(fb.tilesX) * tilesY, 1);
}

Rasterizer::Rasterizer() = default;
Rasterizer::~Rasterizer() = default;

void Rasterizer::flush(FrameBuffer& fb, std::vector<Command>& commands,
                       std::vector<Triangle>& triangles,
                       std::vector<std::unique_ptr<DrawState>>& draws) {
    const int threads = std::max(1, d3d8GetRenderThreads());
    if (threads == 1) {
        m_pool.reset();
        drawPart(fb, commands, triangles, draws, 0, 1);
    } else {
        if (!m_pool || static_cast<int>(m_pool->threads.size()) != threads - 1)
            m_pool = std::make_unique<Pool>(threads - 1);
        m_pool->execute(
            [&](int share) { drawPart(fb, commands, triangles, draws, share, threads); });
    }
    for (auto& draw : draws)
        for (auto* texture : draw->keepAlive)
            texture->Release();
    commands.clear();
    triangles.clear();
    draws.clear();
}

} // namespace d3d8
