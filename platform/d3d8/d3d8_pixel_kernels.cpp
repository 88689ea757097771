// The pixel routines of the common states (depth test, fast shading, additive blends), written
// once over a vector of PIXEL_LANES pixels and compiled once per instruction set into the
// namespace PIXEL_NAMESPACE (see CMakeLists.txt). Everything here has internal linkage except
// the table, so that no routine built for a wide instruction set can stand in for another.
//
// Floating point is never contracted (-ffp-contract=off) and every value is computed per pixel
// from its own index, so all widths give the same bits.
//
// [SECTION] Vectors
// [SECTION] Depth stage
// [SECTION] Shade stage
// [SECTION] Blend stage
// [SECTION] Table
#include "platform/d3d8/d3d8_pixel_kernels.h"

#include <cstring>
#include <utility>

#include <immintrin.h>

#if !defined(PIXEL_LANES) || !defined(PIXEL_NAMESPACE)
#error "build with PIXEL_LANES (4, 8 or 16) and PIXEL_NAMESPACE defined"
#endif

namespace d3d8 {
namespace PIXEL_NAMESPACE {
namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] Vectors
// ---------------------------------------------------------------------------------------------

constexpr int W = PIXEL_LANES;

using vf = float __attribute__((vector_size(W * 4)));
using vi = int32_t __attribute__((vector_size(W * 4)));
using vu = uint32_t __attribute__((vector_size(W * 4)));
using vh = uint16_t __attribute__((vector_size(W * 4))); // two 16-bit lanes per pixel
using vz = uint16_t __attribute__((vector_size(W * 2))); // one depth per pixel
using vb = uint8_t __attribute__((vector_size(W)));      // one pixel index per pixel

template <class V, int... I> constexpr V iota(std::integer_sequence<int, I...>) {
    return V{I...};
}
constexpr vi kLane = iota<vi>(std::make_integer_sequence<int, W>());
constexpr vb kLaneByte = iota<vb>(std::make_integer_sequence<int, W>());

template <class V, class T> inline V load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T> inline void store(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

inline vf toFloat(vi v) {
    return __builtin_convertvector(v, vf);
}
inline vi truncate(vf v) {
    return __builtin_convertvector(v, vi);
}

#if PIXEL_LANES == 16
inline vf vmin(vf a, vf b) {
    return (vf)_mm512_min_ps((__m512)a, (__m512)b);
}
inline vf vmax(vf a, vf b) {
    return (vf)_mm512_max_ps((__m512)a, (__m512)b);
}
inline vi roundToInt(vf v) {
    return (vi)_mm512_cvtps_epi32((__m512)v);
}
inline vh minLanes(vh a, vh b) {
    return (vh)_mm512_min_epu16((__m512i)a, (__m512i)b);
}
inline unsigned maskBits(vi m) {
    return _mm512_movepi32_mask((__m512i)m);
}
inline vu gather(const uint32_t* base, vi offset) {
    return (vu)_mm512_i32gather_epi32((__m512i)offset, base, 4);
}
inline vi widenBytes(const uint8_t* p) {
    return (vi)_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline vi widenDepths(vz v) {
    return (vi)_mm512_cvtepu16_epi32((__m256i)v);
}
inline vz narrowDepths(vi v) { // v in 0..65535
    return (vz)_mm512_cvtepi32_epi16((__m512i)v);
}
#elif PIXEL_LANES == 8
inline vf vmin(vf a, vf b) {
    return (vf)_mm256_min_ps((__m256)a, (__m256)b);
}
inline vf vmax(vf a, vf b) {
    return (vf)_mm256_max_ps((__m256)a, (__m256)b);
}
inline vi roundToInt(vf v) {
    return (vi)_mm256_cvtps_epi32((__m256)v);
}
inline vh minLanes(vh a, vh b) {
    return (vh)_mm256_min_epu16((__m256i)a, (__m256i)b);
}
inline unsigned maskBits(vi m) {
    return static_cast<unsigned>(_mm256_movemask_ps((__m256)m));
}
inline vu gather(const uint32_t* base, vi offset) {
    return (vu)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), (__m256i)offset, 4);
}
inline vi widenBytes(const uint8_t* p) {
    return (vi)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline vi widenDepths(vz v) {
    return (vi)_mm256_cvtepu16_epi32((__m128i)v);
}
inline vz narrowDepths(vi v) {                                          // v in 0..65535
    const __m256i packed = _mm256_packus_epi32((__m256i)v, (__m256i)v); // per 128-bit half
    return (vz)_mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}
#elif PIXEL_LANES == 4
inline vf vmin(vf a, vf b) {
    return (vf)_mm_min_ps((__m128)a, (__m128)b);
}
inline vf vmax(vf a, vf b) {
    return (vf)_mm_max_ps((__m128)a, (__m128)b);
}
inline vi roundToInt(vf v) {
    return (vi)_mm_cvtps_epi32((__m128)v);
}
inline vh minLanes(vh a, vh b) {
    // SSE2 has only the signed minimum; blend sums stay below 32768.
    return (vh)_mm_min_epi16((__m128i)a, (__m128i)b);
}
inline unsigned maskBits(vi m) {
    return static_cast<unsigned>(_mm_movemask_ps((__m128)m));
}
inline vu gather(const uint32_t* base, vi offset) {
    return vu{base[offset[0]], base[offset[1]], base[offset[2]], base[offset[3]]};
}
inline vi widenBytes(const uint8_t* p) {
    int32_t packed;
    std::memcpy(&packed, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return (vi)_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero), zero);
}
inline vi widenDepths(vz v) {
    return (vi)_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v)),
                                  _mm_setzero_si128());
}
inline vz narrowDepths(vi v) { // v in 0..65535
    // Into the signed range, pack with saturation, and back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32((__m128i)v, bias), bias),
                                         _mm_set1_epi16(-32768));
    vz out;
    std::memcpy(&out, &packed, sizeof out);
    return out;
}
#else
#error "PIXEL_LANES must be 4, 8 or 16"
#endif

constexpr unsigned kAllLanes = W == 32 ? ~0u : (1u << W) - 1u;

inline vf clamp(vf v, float lo, float hi) {
    return vmin(vmax(v, vf{} + lo), vf{} + hi);
}

// Largest integer not above v, for v within the int range.
inline vi floorToInt(vf v) {
    const vi t = truncate(v);
    return t + (v < toFloat(t)); // a true comparison is -1
}

// The pixel indices k .. k + W - 1 of the index list as floats.
inline vf indexFloats(const uint8_t* index) {
    return toFloat(widenBytes(index));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Depth stage
// ---------------------------------------------------------------------------------------------

template <DWORD Func> inline vi depthPasses(vi z, vi stored) {
    if constexpr (Func == D3DCMP_NEVER)
        return vi{};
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
        return vi{} - 1;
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

// Appends the pixels first + lane of the set bits to the index list; returns the new length.
// Writes up to three bytes of scratch past it.
inline int appendPassing(uint8_t* index, int n, int first, unsigned bits) {
    if (bits == kAllLanes) {
        store(index + n, kLaneByte + static_cast<uint8_t>(first));
        return n + W;
    }
    for (int nibble = 0; nibble < W; nibble += 4, bits >>= 4) {
        const unsigned m = bits & 15;
        const uint8_t* pass = kCompact.lanes[m];
        const uint8_t base = static_cast<uint8_t>(first + nibble);
        index[n] = static_cast<uint8_t>(base + pass[0]);
        index[n + 1] = static_cast<uint8_t>(base + pass[1]);
        index[n + 2] = static_cast<uint8_t>(base + pass[2]);
        index[n + 3] = static_cast<uint8_t>(base + pass[3]);
        n += kCompact.count[m];
    }
    return n;
}

// Depth of each pixel as a 16-bit value, z x 65535 clamped; writes them all to depthOut and the
// indices (0..count-1) of those that pass to index. The last part vector reads and writes
// through a local copy: the span may end at the end of the buffer.
template <DWORD Func>
int depthTest(const Span& span, const uint16_t* row, uint16_t* depthOut, uint8_t* index) {
    const float z0 = span.base[AttrZ] * 65535.0f + 0.5f;
    const float dz = span.triangle->dx[AttrZ] * 65535.0f;
    const int count = span.count;
    int n = 0;
    for (int i = 0; i < count; i += W) {
        const int left = count - i;
        const vf zf = z0 + dz * toFloat(kLane + i);
        const vi z = truncate(clamp(zf, 0.0f, 65535.0f));
        vz stored;
        if (left >= W) {
            stored = load<vz>(row + i);
        } else {
            stored = vz{};
            std::memcpy(&stored, row + i, static_cast<size_t>(left) * 2);
        }
        unsigned bits = maskBits(depthPasses<Func>(z, widenDepths(stored)));
        const vz z16 = narrowDepths(z);
        if (left >= W) {
            store(depthOut + i, z16);
        } else {
            std::memcpy(depthOut + i, &z16, static_cast<size_t>(left) * 2);
            bits &= (1u << left) - 1u;
        }
        n = appendPassing(index, n, i, bits);
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Shade stage
// ---------------------------------------------------------------------------------------------

// a x (256 - w) + b x w, over 256, for each channel of two ARGB vectors (w in 0..256).
inline vu lerpArgb(vu a, vu b, vu w) {
    const vh iw = (vh)((256u - w) | ((256u - w) << 16));
    const vh wl = (vh)(w | (w << 16));
    const vh rb = ((vh)(a & 0x00FF00FFu) * iw + (vh)(b & 0x00FF00FFu) * wl) >> 8;
    const vh ag = ((vh)((a >> 8) & 0x00FF00FFu) * iw + (vh)((b >> 8) & 0x00FF00FFu) * wl) &
                  static_cast<uint16_t>(0xFF00);
    return (vu)rb | (vu)ag;
}

// Texels at (u, v) in texel units of the level, wrapped (power-of-two sizes).
template <int Kind> inline vu sampleTexels(const SamplerLevel& level, vf u, vf v) {
    const int mx = level.width - 1, my = level.height - 1, shift = level.widthShift;
    if constexpr (Kind == TexPoint) {
        const vi x = floorToInt(u) & mx, y = floorToInt(v) & my;
        return gather(level.texels, (y << shift) | x);
    } else {
        const vf fu = u - 0.5f, fv = v - 0.5f;
        const vi x0 = floorToInt(fu), y0 = floorToInt(fv);
        const vu wx = (vu)truncate((fu - toFloat(x0)) * 256.0f);
        const vu wy = (vu)truncate((fv - toFloat(y0)) * 256.0f);
        const vi xa = x0 & mx, xb = (x0 + 1) & mx;
        const vi rowA = (y0 & my) << shift, rowB = ((y0 + 1) & my) << shift;
        const vu top =
            lerpArgb(gather(level.texels, rowA | xa), gather(level.texels, rowA | xb), wx);
        const vu bottom =
            lerpArgb(gather(level.texels, rowB | xa), gather(level.texels, rowB | xb), wx);
        return lerpArgb(top, bottom, wy);
    }
}

// Stage 0 only, colour and alpha each the diffuse, the texture, their product or one; vertex
// fog or none. Affine: w is the same over the whole triangle (sprites, pre-transformed quads),
// so the attributes step linearly without a divide. Lanes past `count` compute harmless values
// from stale indices (the index and colour arrays hold whole vectors).
template <int Kind, int Color, int Alpha, bool Fog, bool Affine>
void shadeLoop(const Span& span, const uint8_t* index, int count, uint32_t* out) {
    const Triangle& t = *span.triangle;
    const DrawState& s = *span.state;
    const SamplerLevel& level = s.samplers[0].levels[0];
    constexpr bool needDiffuseColor = Color == SelDiffuse || Color == SelModulate;
    constexpr bool needDiffuseAlpha = Alpha == SelDiffuse || Alpha == SelModulate;
    constexpr bool needTexture = Kind != TexNone && (Color == SelTexture || Color == SelModulate ||
                                                     Alpha == SelTexture || Alpha == SelModulate);
    // Each attribute as start + step x pixel index. Colours that multiply a texel are
    // pre-scaled by 1/255; texture coordinates by the level size.
    const float inv0 = Affine ? 1.0f / span.base[AttrW] : 1.0f;
    float start[AttrCount] = {}, step[AttrCount] = {};
    auto prepare = [&](int a, float scale) {
        start[a] = span.base[a] * inv0 * scale;
        step[a] = t.dx[a] * inv0 * scale;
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
    const float fogR = static_cast<float>((s.fogColor >> 16) & 0xFF);
    const float fogG = static_cast<float>((s.fogColor >> 8) & 0xFF);
    const float fogB = static_cast<float>(s.fogColor & 0xFF);
    for (int k = 0; k < count; k += W) {
        const vf fi = indexFloats(index + k);
        vf inv = vf{} + 1.0f;
        if constexpr (!Affine)
            inv = 1.0f / (start[AttrW] + step[AttrW] * fi);
        auto attr = [&](int a) {
            const vf v = start[a] + step[a] * fi;
            if constexpr (Affine)
                return v;
            else
                return v * inv;
        };
        vu texel = vu{} + 0xFFFFFFFFu;
        if constexpr (needTexture)
            texel = sampleTexels<Kind>(level, attr(AttrU), attr(AttrV));
        auto texChannel = [&](int shift) { return toFloat((vi)((texel >> shift) & 0xFFu)); };
        vf r = vf{} + 255.0f, g = r, b = r, a = r;
        if constexpr (Color == SelDiffuse) {
            r = attr(AttrR), g = attr(AttrG), b = attr(AttrB);
        } else if constexpr (Color == SelTexture) {
            r = texChannel(16), g = texChannel(8), b = texChannel(0);
        } else if constexpr (Color == SelModulate) {
            r = texChannel(16) * attr(AttrR);
            g = texChannel(8) * attr(AttrG);
            b = texChannel(0) * attr(AttrB);
        }
        if constexpr (Alpha == SelDiffuse)
            a = attr(AttrA);
        else if constexpr (Alpha == SelTexture)
            a = texChannel(24);
        else if constexpr (Alpha == SelModulate)
            a = texChannel(24) * attr(AttrA);
        if constexpr (Fog) {
            const vf f = clamp(attr(AttrFog), 0.0f, 1.0f);
            r = fogR + (r - fogR) * f;
            g = fogG + (g - fogG) * f;
            b = fogB + (b - fogB) * f;
        }
        auto toByte = [](vf x) { return (vu)roundToInt(clamp(x, 0.0f, 255.0f)); };
        vu color;
        if constexpr (Alpha == SelTexture && Color != SelTexture)
            color = (texel & 0xFF000000u) | (toByte(r) << 16) | (toByte(g) << 8) | toByte(b);
        else
            color = (toByte(a) << 24) | (toByte(r) << 16) | (toByte(g) << 8) | toByte(b);
        store(out + k, color);
    }
}

template <int Kind, int Color, int Alpha, bool Fog>
void shadeFast(const Span& span, const uint8_t* index, int count, uint32_t* out) {
    const Triangle& t = *span.triangle;
    if (t.dx[AttrW] == 0.0f && t.dy[AttrW] == 0.0f)
        shadeLoop<Kind, Color, Alpha, Fog, true>(span, index, count, out);
    else
        shadeLoop<Kind, Color, Alpha, Fog, false>(span, index, count, out);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Blend stage
// ---------------------------------------------------------------------------------------------

// The blend factor of two channels of each pixel (16-bit lanes, 0..255): sc holds the source's
// channels of the same two lanes, sa the source alpha in both.
template <DWORD Factor> inline vh factorLanes(vh sc, vh sa) {
    if constexpr (Factor == D3DBLEND_ZERO)
        return vh{};
    else if constexpr (Factor == D3DBLEND_ONE)
        return vh{} + 255;
    else if constexpr (Factor == D3DBLEND_SRCCOLOR)
        return sc;
    else if constexpr (Factor == D3DBLEND_INVSRCCOLOR)
        return 255 - sc;
    else if constexpr (Factor == D3DBLEND_SRCALPHA)
        return sa;
    else // INVSRCALPHA
        return 255 - sa;
}

// x x f / 255, rounded, in 16-bit lanes.
template <DWORD Factor> inline vh scaleLanes(vh x, vh f) {
    if constexpr (Factor == D3DBLEND_ZERO) {
        return vh{};
    } else if constexpr (Factor == D3DBLEND_ONE) {
        return x;
    } else {
        const vh p = x * f + 128;
        return (p + (p >> 8)) >> 8;
    }
}

template <DWORD Src, DWORD Dst> inline vu blendVector(vu s, vu d) {
    const vh sRB = (vh)(s & 0x00FF00FFu), sAG = (vh)((s >> 8) & 0x00FF00FFu);
    const vh dRB = (vh)(d & 0x00FF00FFu), dAG = (vh)((d >> 8) & 0x00FF00FFu);
    const vu alpha = s >> 24;
    const vh sa = (vh)(alpha | (alpha << 16));
    const vh rb = minLanes(scaleLanes<Src>(sRB, factorLanes<Src>(sRB, sa)) +
                               scaleLanes<Dst>(dRB, factorLanes<Dst>(sRB, sa)),
                           vh{} + 255);
    const vh ag = minLanes(scaleLanes<Src>(sAG, factorLanes<Src>(sAG, sa)) +
                               scaleLanes<Dst>(dAG, factorLanes<Dst>(sAG, sa)),
                           vh{} + 255);
    return (vu)rb | ((vu)ag << 8);
}

// The passing pixels' colours into the row. When every pixel of the span passed, the targets
// are contiguous and move as whole vectors; otherwise they are gathered and scattered by index.
template <DWORD Src, DWORD Dst>
void blendFixed(const Span& span, const uint8_t* index, int count, const uint32_t* color,
                uint32_t* row) {
    if (count == 0)
        return;
    const bool contiguous = count == span.count;
    if constexpr (Src == D3DBLEND_ONE && Dst == D3DBLEND_ZERO) {
        if (contiguous) {
            std::memcpy(row, color, static_cast<size_t>(count) * 4);
        } else {
            for (int k = 0; k < count; ++k)
                row[index[k]] = color[k];
        }
        return;
    }
    for (int k = 0; k < count; k += W) {
        const int n = count - k < W ? count - k : W;
        const vu s = load<vu>(color + k);
        vu d;
        if (contiguous && n == W) {
            d = load<vu>(row + k);
            store(row + k, blendVector<Src, Dst>(s, d));
            continue;
        }
        alignas(64) uint32_t target[W] = {};
        if (contiguous) {
            std::memcpy(target, row + k, static_cast<size_t>(n) * 4);
        } else {
            for (int j = 0; j < n; ++j)
                target[j] = row[index[k + j]];
        }
        d = load<vu>(target);
        store(target, blendVector<Src, Dst>(s, d));
        if (contiguous) {
            std::memcpy(row + k, target, static_cast<size_t>(n) * 4);
        } else {
            for (int j = 0; j < n; ++j)
                row[index[k + j]] = target[j];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Table
// ---------------------------------------------------------------------------------------------

template <int Kind, int Color, int Alpha> void fillShade(PixelKernels& k) {
    k.shade[Kind][Color][Alpha][0] = &shadeFast<Kind, Color, Alpha, false>;
    k.shade[Kind][Color][Alpha][1] = &shadeFast<Kind, Color, Alpha, true>;
}

template <int Kind, int Color, int... Alpha>
void fillShadeAlphas(PixelKernels& k, std::integer_sequence<int, Alpha...>) {
    (fillShade<Kind, Color, Alpha>(k), ...);
}

template <int Kind, int... Color>
void fillShadeColors(PixelKernels& k, std::integer_sequence<int, Color...>) {
    (fillShadeAlphas<Kind, Color>(k, std::make_integer_sequence<int, 4>()), ...);
}

template <int Src, int... Dst>
void fillBlendRow(PixelKernels& k, std::integer_sequence<int, Dst...>) {
    ((k.blend[Src][Dst] = &blendFixed<Src + 1, Dst + 1>), ...);
}

template <int... Src> void fillBlend(PixelKernels& k, std::integer_sequence<int, Src...>) {
    (fillBlendRow<Src>(k, std::make_integer_sequence<int, 6>()), ...);
}

template <int... Func> void fillDepth(PixelKernels& k, std::integer_sequence<int, Func...>) {
    ((k.depth[Func] = &depthTest<Func + 1>), ...);
}

PixelKernels makeKernels() {
    PixelKernels k{};
    k.lanes = W;
    fillDepth(k, std::make_integer_sequence<int, 8>());
    fillShadeColors<TexNone>(k, std::make_integer_sequence<int, 4>());
    fillShadeColors<TexPoint>(k, std::make_integer_sequence<int, 4>());
    fillShadeColors<TexLinear>(k, std::make_integer_sequence<int, 4>());
    fillBlend(k, std::make_integer_sequence<int, 6>());
    return k;
}

} // namespace

const PixelKernels& pixelKernels() {
    static const PixelKernels kernels = makeKernels();
    return kernels;
}

} // namespace PIXEL_NAMESPACE
} // namespace d3d8
