// The pixel stages of the common states (depth and alpha tests, depth write, fast shading,
// additive blends), written once over a vector of PIXEL_LANES pixels and compiled once per
// instruction set into the namespace PIXEL_NAMESPACE (see CMakeLists.txt). Everything here has
// internal linkage except the table, so that no routine built for a wide instruction set can
// stand in for another.
//
// A batch keeps its pixels in groups of 16 with a 16-bit mask each; a stage walks the groups
// that have any pixel left in vectors of W lanes. Floating point is never contracted
// (-ffp-contract=off) and every value is computed per pixel from its place in its span, so all
// widths give the same bits.
//
// [SECTION] Vectors
// [SECTION] Depth stage
// [SECTION] Shade stage
// [SECTION] Blend stage
// [SECTION] Table
#include "platform/d3d8/d3d8_pixel_kernels.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#else
#include <immintrin.h>
#endif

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

template <class V, int... I> constexpr V iota(std::integer_sequence<int, I...>) {
    return V{I...};
}
constexpr vi kLane = iota<vi>(std::make_integer_sequence<int, W>());
constexpr unsigned kLaneMask = (1u << W) - 1u;
constexpr int kSteps = 16 / W; // vectors per group of 16 pixels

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

// The lanes of `bits` from p (others zero, never read) / into p (others left alone), lane by
// lane unless all are wanted: where the instruction set has no masked load or store.
template <class V, class T> inline V loadLanes(const T* p, unsigned bits) {
    if (bits == kLaneMask)
        return load<V>(p);
    V v{};
    for (int l = 0; l < W; ++l)
        if (bits & (1u << l))
            v[l] = p[l];
    return v;
}
template <class V, class T> inline void storeLanes(T* p, V v, unsigned bits) {
    if (bits == kLaneMask) {
        store(p, v);
        return;
    }
    for (int l = 0; l < W; ++l)
        if (bits & (1u << l))
            p[l] = v[l];
}

// Whether the vector at `pixel` of a span lies wholly within its row. Such a vector may be read
// and written back whole where the instruction set has no masked load or store: the lanes
// outside the mask are never used, or written back as they were read, and the whole row
// belongs to the thread that draws the span.
inline bool wholeInRow(const Batch& b, const Batch::Run& r, int pixel) {
    return r.x0 + pixel + W <= b.frameWidth;
}

template <class V> using LaneOf = std::remove_cvref_t<decltype(V{}[0])>;

// Lane l holds bit l (a constant: filled lane by lane, the WebAssembly build would make it
// anew, through memory, at every use).
template <class V, int... I> constexpr V laneBits(std::integer_sequence<int, I...>) {
    return V{static_cast<LaneOf<V>>(1u << I)...};
}

// Every bit set in the lanes of `bits`, none in the others (W lanes of any width).
template <class V> inline V laneMask(unsigned bits) {
    constexpr V kLaneBit = laneBits<V>(std::make_integer_sequence<int, W>());
    return (V)(((V{} + static_cast<LaneOf<V>>(bits)) & kLaneBit) != 0);
}

// Lanes of `bits` from `fresh`, the others from `kept`.
template <class V> inline V selectLanes(unsigned bits, V fresh, V kept) {
    const V chosen = laneMask<V>(bits);
    return (fresh & chosen) | (kept & ~chosen);
}

#if defined(__wasm_simd128__)
// WebAssembly SIMD: a vector is W / 4 of its 128-bit registers, each worked as SSE2's four
// lanes would be, so every width gives the results of the x86 routines for every value they get.
constexpr int kParts = W / 4;
template <class V> inline v128_t part(V v, int k) {
    v128_t p;
    std::memcpy(&p, reinterpret_cast<const char*>(&v) + 16 * k, 16);
    return p;
}
template <class V> inline void setPart(V& v, int k, v128_t p) {
    std::memcpy(reinterpret_cast<char*>(&v) + 16 * k, &p, 16);
}
inline unsigned maskBits(vi m) {
    unsigned bits = 0;
    for (int k = 0; k < kParts; ++k)
        bits |= static_cast<unsigned>(wasm_i32x4_bitmask(part(m, k))) << (4 * k);
    return bits;
}
inline vi widenDepths(vz v) {
    return __builtin_convertvector(v, vi);
}
inline vz narrowDepths(vi v) { // v in 0..65535
    vz out;
    for (int k = 0; k < kParts; k += 2) {
        const v128_t packed =
            wasm_u16x8_narrow_i32x4(part(v, k), part(v, k + 1 < kParts ? k + 1 : k));
        std::memcpy(reinterpret_cast<char*>(&out) + 8 * k, &packed, kParts == 1 ? 8 : 16);
    }
    return out;
}
// No gather: lane by lane, each register built from its four words (a loop over the lanes
// would go through memory, a word stored and the register loaded again for each).
inline vu gather(const uint32_t* base, vi offset) {
    vu v;
    for (int k = 0; k < kParts; ++k) {
        const v128_t o = part(offset, k);
        setPart(v, k,
                wasm_u32x4_make(
                    base[wasm_i32x4_extract_lane(o, 0)], base[wasm_i32x4_extract_lane(o, 1)],
                    base[wasm_i32x4_extract_lane(o, 2)], base[wasm_i32x4_extract_lane(o, 3)]));
    }
    return v;
}
// No masked load and store either:
inline vu loadColors(const uint32_t* p, unsigned bits) {
    return loadLanes<vu>(p, bits);
}
inline void storeColors(uint32_t* p, vu v, unsigned bits) {
    storeLanes(p, v, bits);
}
inline vi loadDepths(const uint16_t* p, unsigned bits) {
    return widenDepths(loadLanes<vz>(p, bits));
}
inline void storeDepths(uint16_t* p, vz v, unsigned bits) {
    storeLanes(p, v, bits);
}
#elif PIXEL_LANES == 16
inline vi roundToInt(vf v) {
    return (vi)_mm512_cvtps_epi32((__m512)v);
}
inline unsigned maskBits(vi m) {
    return _mm512_movepi32_mask((__m512i)m);
}
inline vu gather(const uint32_t* base, vi offset) {
    return (vu)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, (__m512i)offset, base,
                                           4);
}
// The lanes of `bits` from p (others read as 0, never touched) / into p (others left alone).
inline vu loadColors(const uint32_t* p, unsigned bits) {
    return (vu)_mm512_maskz_loadu_epi32(static_cast<__mmask16>(bits), p);
}
inline void storeColors(uint32_t* p, vu v, unsigned bits) {
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>(bits), (__m512i)v);
}
inline vi loadDepths(const uint16_t* p, unsigned bits) {
    return (vi)_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(static_cast<__mmask16>(bits), p));
}
inline vz narrowDepths(vi v) { // v in 0..65535
    return (vz)_mm512_cvtepi32_epi16((__m512i)v);
}
inline void storeDepths(uint16_t* p, vz v, unsigned bits) {
    _mm256_mask_storeu_epi16(p, static_cast<__mmask16>(bits), (__m256i)v);
}
#else
#if PIXEL_LANES == 8
inline vi roundToInt(vf v) {
    return (vi)_mm256_cvtps_epi32((__m256)v);
}
inline unsigned maskBits(vi m) {
    return static_cast<unsigned>(_mm256_movemask_ps((__m256)m));
}
inline vu gather(const uint32_t* base, vi offset) {
    return (vu)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), (__m256i)offset, 4);
}
inline vu loadColors(const uint32_t* p, unsigned bits) {
    return (vu)_mm256_maskload_epi32(reinterpret_cast<const int*>(p), (__m256i)laneMask<vi>(bits));
}
inline void storeColors(uint32_t* p, vu v, unsigned bits) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), (__m256i)laneMask<vi>(bits), (__m256i)v);
}
inline vi widenDepths(vz v) {
    return (vi)_mm256_cvtepu16_epi32((__m128i)v);
}
inline vz narrowDepths(vi v) {                                          // v in 0..65535
    const __m256i packed = _mm256_packus_epi32((__m256i)v, (__m256i)v); // per 128-bit half
    return (vz)_mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}
#elif PIXEL_LANES == 4
inline vi roundToInt(vf v) {
    return (vi)_mm_cvtps_epi32((__m128)v);
}
inline unsigned maskBits(vi m) {
    return static_cast<unsigned>(_mm_movemask_ps((__m128)m));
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
#if PIXEL_LANES == 4
// Four lanes have no gather or masked load and store of their own, whichever instruction set.
inline vu gather(const uint32_t* base, vi offset) {
    return vu{base[offset[0]], base[offset[1]], base[offset[2]], base[offset[3]]};
}
inline vu loadColors(const uint32_t* p, unsigned bits) {
    return loadLanes<vu>(p, bits);
}
inline void storeColors(uint32_t* p, vu v, unsigned bits) {
    storeLanes(p, v, bits);
}
#endif
inline vi loadDepths(const uint16_t* p, unsigned bits) {
    return widenDepths(loadLanes<vz>(p, bits));
}
inline void storeDepths(uint16_t* p, vz v, unsigned bits) {
    storeLanes(p, v, bits);
}
#endif

// The smaller and the larger of each lane (the second operand where either is not a number).
inline vf vmin(vf a, vf b) {
    return a < b ? a : b;
}
inline vf vmax(vf a, vf b) {
#if defined(__wasm_simd128__)
    // The pseudo-maximum is this very selection, one instruction (not matched from the select).
    vf out;
    for (int k = 0; k < kParts; ++k)
        setPart(out, k, wasm_f32x4_pmax(part(b, k), part(a, k)));
    return out;
#else
    return a > b ? a : b;
#endif
}
inline vh minLanes(vh a, vh b) {
    return a < b ? a : b;
}

inline vf clamp(vf v, float lo, float hi) {
    return vmin(vmax(v, vf{} + lo), vf{} + hi);
}

// Largest integer not above v, for v within the int range.
inline vi floorToInt(vf v) {
#if defined(__wasm_simd128__)
    vf f;
    for (int k = 0; k < kParts; ++k)
        setPart(f, k, wasm_f32x4_floor(part(v, k)));
    return truncate(f);
#else
    const vi t = truncate(v);
    return t + (v < toFloat(t)); // a true comparison is -1
#endif
}

#if defined(__wasm_simd128__)
// 1.5 x 2^23: an integer-valued float of magnitude below 2^22 added to it keeps that integer, in
// two's complement, in its low 22 mantissa bits (and any value within that range rounded to
// nearest, ties to even).
constexpr float kMagicRound = 12582912.0f;
#endif

#if defined(__wasm_simd128__)
// Largest integer not above each lane, as a float.
inline vf floorLanes(vf v) {
    vf f;
    for (int k = 0; k < kParts; ++k)
        setPart(f, k, wasm_f32x4_floor(part(v, k)));
    return f;
}
// An integer-valued float below 2^22 in magnitude as an integer, in the low 22 bits at least
// (all that a texel address keeps).
inline vi lowBits(vf integral) {
    return (vi)(integral + kMagicRound);
}
#endif

// Whether the texture routines may take the short way for a span: on WebAssembly, where its
// saturating conversions cost several instructions each on x86, when every coordinate of the
// span stays below 2^20 texels in magnitude.
#if defined(__wasm_simd128__)
constexpr bool kShortTexelAddresses = true;
#else
constexpr bool kShortTexelAddresses = false;
#endif

// Calls f(pixel, bits) for each vector of the span's pixels that has any left: pixel is the
// place of its first lane in the span, bits its lanes' mask bits.
template <class F> inline void forEachVector(const Batch& b, const Batch::Run& r, F&& f) {
    const uint16_t* mask = b.mask + r.first / 16;
    for (int g = 0; g * 16 < r.count; ++g) {
        const unsigned m = mask[g];
        if (m == 0)
            continue;
        for (int step = 0; step < kSteps; ++step) {
            const unsigned bits = (m >> (step * W)) & kLaneMask;
            if (bits != 0)
                f(g * 16 + step * W, bits);
        }
    }
}

// Keeps only the mask bits of the vector at `pixel` (span-relative) that are set in `pass`.
inline void narrowMask(Batch& b, const Batch::Run& r, int pixel, unsigned bits, unsigned pass) {
    uint16_t& m = b.mask[(r.first + pixel) / 16];
    const int shift = pixel % 16;
    m = static_cast<uint16_t>(m & ~((bits & ~pass) << shift));
}

// An attribute's value at the first pixel of the span.
inline float planeAt(const Triangle& t, int a, const Batch::Run& r) {
    return t.value[a] + t.dx[a] * (static_cast<float>(r.x0) - t.x0) +
           t.dy[a] * (static_cast<float>(r.y) - t.y0);
}

// Whether attribute a is zero over the whole triangle (a zero plane: its value at any pixel is
// a zero, of either sign, while w is finite).
inline bool zeroPlane(const Triangle& t, int a) {
    return t.value[a] == 0.0f && t.dx[a] == 0.0f && t.dy[a] == 0.0f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Depth stage
// ---------------------------------------------------------------------------------------------

// Lanes that pass the comparison (all bits set) and those that fail (none), for 32-bit or
// 16-bit lanes.
template <DWORD Func, class V> inline auto passes(V value, V reference) {
    if constexpr (Func == D3DCMP_NEVER)
        return value != value;
    else if constexpr (Func == D3DCMP_LESS)
        return value < reference;
    else if constexpr (Func == D3DCMP_EQUAL)
        return value == reference;
    else if constexpr (Func == D3DCMP_LESSEQUAL)
        return value <= reference;
    else if constexpr (Func == D3DCMP_GREATER)
        return value > reference;
    else if constexpr (Func == D3DCMP_NOTEQUAL)
        return value != reference;
    else if constexpr (Func == D3DCMP_GREATEREQUAL)
        return value >= reference;
    else
        return value == value;
}

#if defined(__wasm_simd128__)
// The mask bits of a comparison of 16-bit lanes (W of them, 8 or 16).
template <class M> inline unsigned maskBits16(M m) {
    static_assert(sizeof(M) == 2 * W && W >= 8);
    unsigned bits = 0;
    for (int k = 0; k < W / 8; ++k)
        bits |= static_cast<unsigned>(wasm_i16x8_bitmask(part(m, k))) << (8 * k);
    return bits;
}
#endif

// Depth of each pixel as a 16-bit value, z x 65535 clamped, into the batch; pixels that fail
// the test against the buffer leave the mask. Write: the depths of the pixels that pass go
// straight into the buffer instead (nothing after the test may then take pixels out). The
// depths go into the batch only for a depth write after an alpha test; without one, spans that
// the tiles show to pass need nothing.
template <DWORD Func, bool Write> void depthTest(Batch& b) {
    const Triangle& t = *b.triangle;
    const float dz = t.dx[AttrZ] * 65535.0f;
    const bool keepDepths = b.state->zWrite;
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        if (!Write && !keepDepths && r.passesDepth)
            continue;
        const float z0 = planeAt(t, AttrZ, r) * 65535.0f + 0.5f;
        uint16_t* row = b.frameDepth + static_cast<size_t>(r.y) * b.frameWidth + r.x0;
        forEachVector(b, r, [&](int pixel, unsigned bits) {
            const vf zf = z0 + dz * toFloat(kLane + pixel);
#if defined(__wasm_simd128__)
            if constexpr (W >= 8) {
                // Without WebAssembly's saturating conversion (its truncation is the floor of a
                // clamped value), compared as the buffer holds them, eight to a register.
                const vz z = narrowDepths(lowBits(floorLanes(clamp(zf, 0.0f, 65535.0f))) & 0xFFFF);
                const bool whole = wholeInRow(b, r, pixel);
                const vz stored = whole ? load<vz>(row + pixel) : loadLanes<vz>(row + pixel, bits);
                const unsigned pass = maskBits16(passes<Func>(z, stored));
                narrowMask(b, r, pixel, bits, pass);
                if constexpr (Write) {
                    const unsigned written = bits & pass;
                    if (written == kLaneMask)
                        store(row + pixel, z);
                    else if (whole)
                        store(row + pixel, selectLanes(written, z, stored));
                    else
                        storeLanes(row + pixel, z, written);
                } else if (keepDepths) {
                    store(b.depth + r.first + pixel, z);
                }
                return;
            }
#endif
            const vi z = truncate(clamp(zf, 0.0f, 65535.0f));
            const unsigned pass = maskBits(passes<Func>(z, loadDepths(row + pixel, bits)));
            narrowMask(b, r, pixel, bits, pass);
            if constexpr (Write)
                storeDepths(row + pixel, narrowDepths(z), bits & pass);
            else if (keepDepths)
                store(b.depth + r.first + pixel, narrowDepths(z));
        });
    }
}

// The depths of the pixels left into the buffer.
void depthWrite(Batch& b) {
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        uint16_t* row = b.frameDepth + static_cast<size_t>(r.y) * b.frameWidth + r.x0;
        forEachVector(b, r, [&](int pixel, unsigned bits) {
            const vz z = load<vz>(b.depth + r.first + pixel);
#if defined(__wasm_simd128__)
            if (bits != kLaneMask && wholeInRow(b, r, pixel)) {
                store(row + pixel, selectLanes(bits, z, load<vz>(row + pixel)));
                return;
            }
#endif
            storeDepths(row + pixel, z, bits);
        });
    }
}

// Pixels whose alpha fails the test against the reference leave the mask.
template <DWORD Func> void alphaTest(Batch& b) {
    const vi reference = vi{} + b.state->alphaRef;
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        forEachVector(b, r, [&](int pixel, unsigned bits) {
            const vi alpha = (vi)(load<vu>(b.color + r.first + pixel) >> 24);
            narrowMask(b, r, pixel, bits, maskBits(passes<Func>(alpha, reference)));
        });
    }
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

// Colour channels known to be zero at every pixel of a triangle (their values then need no
// work: they are zeros, and pack as 0).
struct ZeroChannels {
    bool red = false, green = false, blue = false;
};

// Each channel rounded to the nearest integer within 0..255, packed as ARGB words (alpha 0
// unless WithAlpha).
template <bool WithAlpha>
inline vu packColor(vf red, vf green, vf blue, vf alpha, ZeroChannels zero = {}) {
#if defined(__wasm_simd128__)
    // Clamped and added to 1.5 x 2^23, a channel's float holds it rounded to nearest, ties to
    // even (as cvtps2dq), in its low mantissa bits. WebAssembly's saturating conversion costs
    // several instructions on x86; this, one.
    auto toByte = [](vf x) { return (vu)(clamp(x, 0.0f, 255.0f) + kMagicRound) & 0xFFu; };
#else
    auto toByte = [](vf x) { return (vu)roundToInt(clamp(x, 0.0f, 255.0f)); };
#endif
    vu rgb{};
    if (!zero.red)
        rgb |= toByte(red) << 16;
    if (!zero.green)
        rgb |= toByte(green) << 8;
    if (!zero.blue)
        rgb |= toByte(blue);
    if constexpr (WithAlpha)
        return (toByte(alpha) << 24) | rgb;
    else
        return rgb;
}

// The place in the level of the texel nearest to (u, v), in texel units of the level, wrapped
// (power-of-two sizes). Short: as in sampleTexels.
template <bool Short> inline vi texelPlaces(const SamplerLevel& level, vf u, vf v) {
    const int mx = level.width - 1, my = level.height - 1, shift = level.widthShift;
    vi x, y;
#if defined(__wasm_simd128__)
    if constexpr (Short) {
        x = lowBits(floorLanes(u)) & mx;
        y = lowBits(floorLanes(v)) & my;
    } else
#endif
    {
        x = floorToInt(u) & mx;
        y = floorToInt(v) & my;
    }
    return (y << shift) | x;
}

// colors[index[place]] for each lane.
inline vu lookUpPalette(const uint32_t* colors, const uint8_t* index, vi place) {
    vu v;
#if defined(__wasm_simd128__)
    // Register by register from its four words, as gather does (a loop over the lanes would go
    // through memory).
    for (int k = 0; k < kParts; ++k) {
        const v128_t p = part(place, k);
        setPart(v, k,
                wasm_u32x4_make(colors[index[wasm_i32x4_extract_lane(p, 0)]],
                                colors[index[wasm_i32x4_extract_lane(p, 1)]],
                                colors[index[wasm_i32x4_extract_lane(p, 2)]],
                                colors[index[wasm_i32x4_extract_lane(p, 3)]]));
    }
#else
    for (int l = 0; l < W; ++l)
        v[l] = colors[index[place[l]]];
#endif
    return v;
}

// Texels at (u, v) in texel units of the level, wrapped (power-of-two sizes). Short: the
// coordinates are below 2^20 in magnitude (kShortTexelAddresses), which gives the same texels
// and weights with fewer conversions.
template <int Kind, bool Short> inline vu sampleTexels(const SamplerLevel& level, vf u, vf v) {
    const int mx = level.width - 1, my = level.height - 1, shift = level.widthShift;
    if constexpr (Kind == TexPoint) {
        return gather(level.texels, texelPlaces<Short>(level, u, v));
    } else {
        const vf fu = u - 0.5f, fv = v - 0.5f;
        vi x0, y0;
        vu wx, wy;
#if defined(__wasm_simd128__)
        if constexpr (Short) {
            // The weights lie in 0..256: their truncation is their floor.
            const vf flu = floorLanes(fu), flv = floorLanes(fv);
            x0 = lowBits(flu);
            y0 = lowBits(flv);
            wx = (vu)lowBits(floorLanes((fu - flu) * 256.0f)) & 0x1FFu;
            wy = (vu)lowBits(floorLanes((fv - flv) * 256.0f)) & 0x1FFu;
        } else
#endif
        {
            x0 = floorToInt(fu);
            y0 = floorToInt(fv);
            wx = (vu)truncate((fu - toFloat(x0)) * 256.0f);
            wy = (vu)truncate((fv - toFloat(y0)) * 256.0f);
        }
        const vi xa = x0 & mx, xb = (x0 + 1) & mx;
        const vi rowA = (y0 & my) << shift, rowB = ((y0 + 1) & my) << shift;
        const vu top =
            lerpArgb(gather(level.texels, rowA | xa), gather(level.texels, rowA | xb), wx);
        const vu bottom =
            lerpArgb(gather(level.texels, rowB | xa), gather(level.texels, rowB | xb), wx);
        return lerpArgb(top, bottom, wy);
    }
}

// The colours of the lanes of `bits` into a row at p; whole: the vector lies within the row
// (wholeInRow).
inline void storeInRow(uint32_t* p, vu color, unsigned bits, [[maybe_unused]] bool whole) {
    if (bits == kLaneMask) {
        store(p, color);
        return;
    }
#if defined(__wasm_simd128__)
    if (whole) {
        store(p, selectLanes(bits, color, load<vu>(p)));
        return;
    }
#endif
    storeColors(p, color, bits);
}

// How a fast routine fogs: not at all, towards the fog colour, or towards black (the colour
// then fades by the fog factor alone: the same bits, with fewer steps).
enum FogKind : int { FogNone, FogColor, FogBlack };

// A colour fogged by the factor `fog` (clamped to 0..1) towards (fogR, fogG, fogB), or black
// (which leaves zero channels zero).
template <int FogMode>
inline void fogColor(vf& red, vf& green, vf& blue, vf fog, float fogR, float fogG, float fogB,
                     ZeroChannels zero = {}) {
    const vf f = clamp(fog, 0.0f, 1.0f);
    if constexpr (FogMode == FogBlack) {
        // 0 + (c - 0) x f is c x f but for the sign of a zero, which packs alike.
        if (!zero.red)
            red *= f;
        if (!zero.green)
            green *= f;
        if (!zero.blue)
            blue *= f;
    } else {
        red = fogR + (red - fogR) * f;
        green = fogG + (green - fogG) * f;
        blue = fogB + (blue - fogB) * f;
    }
}

// Stage 0 only, colour and alpha each the diffuse, the texture, their product or one; vertex
// fog or none. Affine: w is the same over the whole triangle (sprites, pre-transformed quads),
// so the attributes step linearly without a divide. A span's texels pass through the batch's
// colours (and 1/w through inverseW) on their way to the colour pass.
template <int Kind, int Color, int Alpha, int FogMode, bool Affine> void shadeBatch(Batch& b) {
    constexpr bool Fog = FogMode != FogNone;
    const Triangle& t = *b.triangle;
    const DrawState& s = *b.state;
    const SamplerLevel& level = s.samplers[0].levels[0];
    constexpr bool needDiffuseColor = Color == SelDiffuse || Color == SelModulate;
    constexpr bool needDiffuseAlpha = Alpha == SelDiffuse || Alpha == SelModulate;
    constexpr bool needTexture = Kind != TexNone && (Color == SelTexture || Color == SelModulate ||
                                                     Alpha == SelTexture || Alpha == SelModulate);
    // Each attribute as start + step x pixel, over w when affine (w is then constant). Colours
    // that multiply a texel are pre-scaled by 1/255; texture coordinates by the level size.
    const float inv0 = Affine ? 1.0f / t.value[AttrW] : 1.0f;
    float scale[AttrCount] = {};
    constexpr float k255 = 1.0f / 255.0f;
    if constexpr (!Affine)
        scale[AttrW] = 1.0f;
    if constexpr (needDiffuseColor)
        scale[AttrR] = scale[AttrG] = scale[AttrB] = Color == SelModulate ? k255 : 1.0f;
    if constexpr (needDiffuseAlpha)
        scale[AttrA] = Alpha == SelModulate ? k255 : 1.0f;
    if constexpr (needTexture) {
        scale[AttrU] = static_cast<float>(level.width);
        scale[AttrV] = static_cast<float>(level.height);
    }
    if constexpr (Fog)
        scale[AttrFog] = 1.0f;
    float step[AttrCount];
    for (int a = 0; a < AttrCount; ++a)
        step[a] = t.dx[a] * inv0 * scale[a];
    const float fogR = static_cast<float>((s.fogColor >> 16) & 0xFF);
    const float fogG = static_cast<float>((s.fogColor >> 8) & 0xFF);
    const float fogB = static_cast<float>(s.fogColor & 0xFF);
    const bool intoFrame = s.shadeIntoFrame;
    // A diffuse channel that is zero at every vertex (as lighting leaves the channels that no
    // light gives) is zero at every pixel while w is finite: its product with the texel is not
    // worked out, nor its fog and packing unless fog brings in a colour.
    ZeroChannels zeroDiffuse, zeroShaded;
    if constexpr (Color == SelModulate) {
        zeroDiffuse = {zeroPlane(t, AttrR), zeroPlane(t, AttrG), zeroPlane(t, AttrB)};
        if constexpr (FogMode != FogColor)
            zeroShaded = zeroDiffuse;
    }
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        uint32_t* row = b.frameColor + static_cast<size_t>(r.y) * b.frameWidth + r.x0;
        float start[AttrCount];
        for (int a = 0; a < AttrCount; ++a)
            start[a] = scale[a] != 0.0f ? planeAt(t, a, r) * inv0 * scale[a] : 0.0f;
        // u and v along a span are each a ratio of two linear functions whose denominator
        // stays positive (or linear): the span's ends bound them.
        bool shortAddresses = false;
        if constexpr (needTexture && kShortTexelAddresses) {
            shortAddresses = true;
            for (const float fi : {0.0f, static_cast<float>(r.count - 1)}) {
                const float inv = Affine ? 1.0f : 1.0f / (start[AttrW] + step[AttrW] * fi);
                for (const int a : {AttrU, AttrV}) {
                    const float c = (start[a] + step[a] * fi) * inv;
                    if (!(c < 1048576.0f && c > -1048576.0f))
                        shortAddresses = false;
                }
            }
        }
        // Textures take two passes over the span: the texels first (with 1/w), then the
        // colours. Fetching a vector's texels is a long chain of dependent steps (a divide, the
        // addresses, a load per lane); in a pass of its own, the chains of consecutive vectors
        // overlap in the processor, which the colour work between them would keep apart. The
        // colour pass needs no Short, yet each kind of address keeps a copy of it: one copy
        // after either fetch pass made the browser's shading about 8% slower (V8 then gives the
        // loop's values fewer registers).
        auto shadeSpan = [&](auto shortTag) {
            constexpr bool Short = decltype(shortTag)::value;
            if constexpr (needTexture) {
                forEachVector(b, r, [&](int pixel, unsigned) {
                    const vf fi = toFloat(kLane + pixel);
                    vf u = start[AttrU] + step[AttrU] * fi;
                    vf v = start[AttrV] + step[AttrV] * fi;
                    if constexpr (!Affine) {
                        const vf inv = 1.0f / (start[AttrW] + step[AttrW] * fi);
                        store(b.inverseW + r.first + pixel, inv);
                        u = u * inv;
                        v = v * inv;
                    }
                    store(b.color + r.first + pixel, sampleTexels<Kind, Short>(level, u, v));
                });
            }
            forEachVector(b, r, [&](int pixel, unsigned bits) {
                const vf fi = toFloat(kLane + pixel);
                vf inv = vf{} + 1.0f;
                if constexpr (!Affine) {
                    if constexpr (needTexture)
                        inv = load<vf>(b.inverseW + r.first + pixel);
                    else
                        inv = 1.0f / (start[AttrW] + step[AttrW] * fi);
                }
                auto attr = [&](int a) {
                    const vf v = start[a] + step[a] * fi;
                    if constexpr (Affine)
                        return v;
                    else
                        return v * inv;
                };
                vu texel = vu{} + 0xFFFFFFFFu;
                if constexpr (needTexture)
                    texel = load<vu>(b.color + r.first + pixel);
                auto texChannel = [&](int shift) {
                    return toFloat((vi)((texel >> shift) & 0xFFu));
                };
                vf red = vf{} + 255.0f, green = red, blue = red, alpha = red;
                if constexpr (Color == SelDiffuse) {
                    red = attr(AttrR), green = attr(AttrG), blue = attr(AttrB);
                } else if constexpr (Color == SelTexture) {
                    red = texChannel(16), green = texChannel(8), blue = texChannel(0);
                } else if constexpr (Color == SelModulate) {
                    auto modulated = [&](bool zero, int a, int shift) {
                        return zero ? vf{} : texChannel(shift) * attr(a);
                    };
                    red = modulated(zeroDiffuse.red, AttrR, 16);
                    green = modulated(zeroDiffuse.green, AttrG, 8);
                    blue = modulated(zeroDiffuse.blue, AttrB, 0);
                }
                if constexpr (Alpha == SelDiffuse)
                    alpha = attr(AttrA);
                else if constexpr (Alpha == SelTexture)
                    alpha = texChannel(24);
                else if constexpr (Alpha == SelModulate)
                    alpha = texChannel(24) * attr(AttrA);
                if constexpr (Fog)
                    fogColor<FogMode>(red, green, blue, attr(AttrFog), fogR, fogG, fogB,
                                      zeroShaded);
                vu color;
                if constexpr (Alpha == SelTexture)
                    color = (texel & 0xFF000000u) |
                            packColor<false>(red, green, blue, alpha, zeroShaded);
                else
                    color = packColor<true>(red, green, blue, alpha, zeroShaded);
                if (!intoFrame)
                    store(b.color + r.first + pixel, color);
                else
                    storeInRow(row + pixel, color, bits, wholeInRow(b, r, pixel));
            });
        };
        if (shortAddresses)
            shadeSpan(std::bool_constant<kShortTexelAddresses>{});
        else
            shadeSpan(std::false_type{});
    }
}

#if defined(__wasm_simd128__)
// Sixteen words (a palette's colours) as four byte planes, byte c of each word in plane c: the
// words of sixteen lanes are then four byte swizzles by their palette places, where a lookup
// takes two dependent loads and a lane insert for each lane.
struct PalettePlanes {
    v128_t plane[4];
};

inline PalettePlanes palettePlanes(const uint32_t* words) {
    alignas(16) uint8_t bytes[4][16];
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c)
            bytes[c][k] = static_cast<uint8_t>(words[k] >> (8 * c));
    PalettePlanes planes;
    for (int c = 0; c < 4; ++c)
        planes.plane[c] = wasm_v128_load(bytes[c]);
    return planes;
}

// The palette places of one row of a level 16 or 32 texels wide.
struct PlaceRow {
    v128_t place[2]; // of texels 0-15 and 16-31
    bool wide;       // 32 texels
};

inline PlaceRow placeRow(const uint8_t* places, int width) {
    PlaceRow row{};
    row.place[0] = wasm_v128_load(places);
    row.wide = width == 32;
    if (row.wide)
        row.place[1] = wasm_v128_load(places + 16);
    return row;
}

// The places of the row's texels x (each within the row) of the W lanes, a byte each.
inline v128_t placesInRow(const PlaceRow& row, vi x) {
    v128_t bytes;
    if constexpr (W == 16) {
        bytes = wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(part(x, 0), part(x, 1)),
                                        wasm_i16x8_narrow_i32x4(part(x, 2), part(x, 3)));
    } else {
        const v128_t half = wasm_i16x8_narrow_i32x4(part(x, 0), part(x, kParts - 1));
        bytes = wasm_u8x16_narrow_i16x8(half, half);
    }
    // A swizzle gives 0 for a lane index past 15: texels 16-31 come from the second register
    // (x - 16 wraps past 15 for the others).
    v128_t place = wasm_i8x16_swizzle(row.place[0], bytes);
    if (row.wide)
        place = wasm_v128_or(
            place, wasm_i8x16_swizzle(row.place[1], wasm_i8x16_sub(bytes, wasm_i8x16_splat(16))));
    return place;
}

// Bytes 0-7, or 8-15, of a and b side by side (a's first).
inline v128_t interleaveLow(v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline v128_t interleaveHigh(v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// The words at the W lanes' palette places.
inline vu lookUpPlanes(const PalettePlanes& planes, v128_t place) {
    const v128_t b0 = wasm_i8x16_swizzle(planes.plane[0], place);
    const v128_t b1 = wasm_i8x16_swizzle(planes.plane[1], place);
    const v128_t b2 = wasm_i8x16_swizzle(planes.plane[2], place);
    const v128_t b3 = wasm_i8x16_swizzle(planes.plane[3], place);
    vu out;
    for (int half = 0; half < (W + 7) / 8; ++half) {
        // Bytes 0 and 1, and bytes 2 and 3, of eight lanes side by side, then the words of four.
        const v128_t low = half == 0 ? interleaveLow(b0, b1) : interleaveHigh(b0, b1);
        const v128_t high = half == 0 ? interleaveLow(b2, b3) : interleaveHigh(b2, b3);
        setPart(out, 2 * half, wasm_i16x8_shuffle(low, high, 0, 8, 1, 9, 2, 10, 3, 11));
        if (2 * half + 1 < kParts)
            setPart(out, 2 * half + 1, wasm_i16x8_shuffle(low, high, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    return out;
}
#endif

// A sprite's batch by its texture's palette: the point-sampled texture of at most 16 texels
// times a colour and fog that are the same over the whole triangle (a point sprite), affine,
// alpha from the texture, blended afterwards. A pixel's colour then depends on its texel alone:
// the palette's colours are shaded once, by the colour pass's own steps, and each pixel looks
// its colour up. False (nothing done) where that does not hold.
template <int FogMode> bool shadeByPalette(Batch& b) {
    constexpr bool Fog = FogMode != FogNone;
    const Triangle& t = *b.triangle;
    const DrawState& s = *b.state;
    const SamplerLevel& level = s.samplers[0].levels[0];
    if (s.shadeIntoFrame || level.paletteSize == 0 || b.spanCount == 0)
        return false;
    for (const int a : {AttrR, AttrG, AttrB, AttrFog})
        if ((a != AttrFog || Fog) && (t.dx[a] != 0.0f || t.dy[a] != 0.0f))
            return false;
    // The scales and steps of shadeBatch<TexPoint, SelModulate, SelTexture, FogMode, true>.
    const float inv0 = 1.0f / t.value[AttrW];
    constexpr float k255 = 1.0f / 255.0f;
    float scale[AttrCount] = {};
    scale[AttrR] = scale[AttrG] = scale[AttrB] = k255;
    scale[AttrU] = static_cast<float>(level.width);
    scale[AttrV] = static_cast<float>(level.height);
    if constexpr (Fog)
        scale[AttrFog] = 1.0f;
    float step[AttrCount];
    for (int a = 0; a < AttrCount; ++a)
        step[a] = t.dx[a] * inv0 * scale[a];
    // The flat values: the same at the start of every span (but for the sign of a zero, which
    // shades alike).
    float flat[AttrCount];
    for (int a = 0; a < AttrCount; ++a)
        flat[a] = scale[a] != 0.0f ? planeAt(t, a, b.span[0]) * inv0 * scale[a] : 0.0f;
    const float fogR = static_cast<float>((s.fogColor >> 16) & 0xFF);
    const float fogG = static_cast<float>((s.fogColor >> 8) & 0xFF);
    const float fogB = static_cast<float>(s.fogColor & 0xFF);
    alignas(64) uint32_t colors[16] = {};
    for (int first = 0; first < level.paletteSize; first += W) {
        const vu texel = load<vu>(level.palette + first); // first + W <= 16
        const vf fi = toFloat(kLane);                     // any place: the steps are zero
        auto attr = [&](int a) { return flat[a] + step[a] * fi; };
        auto texChannel = [&](int shift) { return toFloat((vi)((texel >> shift) & 0xFFu)); };
        vf red = texChannel(16) * attr(AttrR);
        vf green = texChannel(8) * attr(AttrG);
        vf blue = texChannel(0) * attr(AttrB);
        const vf alpha = texChannel(24);
        if constexpr (Fog)
            fogColor<FogMode>(red, green, blue, attr(AttrFog), fogR, fogG, fogB);
        store(colors + first, (texel & 0xFF000000u) | packColor<false>(red, green, blue, alpha));
    }
    // Along a row of a sprite v is the same at every pixel: the row's texels are one row of the
    // level. The rows of a sprite that its texture magnifies then find the same texels at the
    // same places, one after another: such a span copies the colours of the span before, which
    // works out all of its colours for them (its masked pixels' too).
    const bool rowsOfTexels = step[AttrV] == 0.0f;
    const Batch::Run* before = nullptr; // the span before, when its colours are all there
    int rowBefore = 0;
    float uBefore = 0.0f;
#if defined(__wasm_simd128__)
    // In a level 16 or 32 texels wide, a row's texels are found by swizzles.
    const bool byPlanes = rowsOfTexels && (level.width == 16 || level.width == 32);
    PalettePlanes planes{};
    if (byPlanes)
        planes = palettePlanes(colors);
#endif
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        const float startU = planeAt(t, AttrU, r) * inv0 * scale[AttrU];
        const float startV = planeAt(t, AttrV, r) * inv0 * scale[AttrV];
        // Coordinates below 2^20 in magnitude, where a texel's place is a plain floor.
        bool small = true;
        for (const float fi : {0.0f, static_cast<float>(r.count - 1)})
            for (const float c : {startU + step[AttrU] * fi, startV + step[AttrV] * fi})
                if (!(c < 1048576.0f && c > -1048576.0f))
                    small = false;
        const bool shortAddresses = kShortTexelAddresses && small;
        const bool byRow = rowsOfTexels && small;
        const int row = byRow ? static_cast<int>(std::floor(startV)) & (level.height - 1) : 0;
        if (byRow && before && row == rowBefore && startU == uBefore && r.count == before->count) {
            forEachVector(b, r, [&](int pixel, unsigned) {
                store(b.color + r.first + pixel, load<vu>(b.color + before->first + pixel));
            });
            continue;
        }
        before = byRow ? &r : nullptr;
        rowBefore = row;
        uBefore = startU;
        // The vectors to work out: all of a row's, only those with pixels left otherwise.
        auto vectors = [&](auto&& f) {
            if (byRow) {
                for (int pixel = 0; pixel < r.count; pixel += W)
                    f(pixel);
            } else {
                forEachVector(b, r, [&](int pixel, unsigned) { f(pixel); });
            }
        };
#if defined(__wasm_simd128__)
        if (byPlanes && shortAddresses) {
            const PlaceRow places =
                placeRow(level.paletteIndex + (row << level.widthShift), level.width);
            vectors([&](int pixel) {
                const vf u = startU + step[AttrU] * toFloat(kLane + pixel);
                const vi x = lowBits(floorLanes(u)) & (level.width - 1);
                store(b.color + r.first + pixel, lookUpPlanes(planes, placesInRow(places, x)));
            });
            continue;
        }
#endif
        auto fetch = [&](auto shortTag) {
            constexpr bool Short = decltype(shortTag)::value;
            vectors([&](int pixel) {
                const vf fi = toFloat(kLane + pixel);
                const vf u = startU + step[AttrU] * fi;
                const vf v = startV + step[AttrV] * fi;
                store(b.color + r.first + pixel,
                      lookUpPalette(colors, level.paletteIndex, texelPlaces<Short>(level, u, v)));
            });
        };
        if (shortAddresses)
            fetch(std::bool_constant<kShortTexelAddresses>{});
        else
            fetch(std::false_type{});
    }
    return true;
}

template <int Kind, int Color, int Alpha, int FogMode> void shadeAffineOrNot(Batch& b) {
    const Triangle& t = *b.triangle;
    if constexpr (Kind == TexPoint && Color == SelModulate && Alpha == SelTexture) {
        if (t.dx[AttrW] == 0.0f && t.dy[AttrW] == 0.0f && shadeByPalette<FogMode>(b))
            return;
    }
    if (t.dx[AttrW] == 0.0f && t.dy[AttrW] == 0.0f)
        shadeBatch<Kind, Color, Alpha, FogMode, true>(b);
    else
        shadeBatch<Kind, Color, Alpha, FogMode, false>(b);
}

template <int Kind, int Color, int Alpha, bool Fog> void shadeFast(Batch& b) {
    if constexpr (!Fog)
        shadeAffineOrNot<Kind, Color, Alpha, FogNone>(b);
    else if ((b.state->fogColor & 0x00FFFFFFu) == 0)
        shadeAffineOrNot<Kind, Color, Alpha, FogBlack>(b);
    else
        shadeAffineOrNot<Kind, Color, Alpha, FogColor>(b);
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
    if constexpr (Src == D3DBLEND_ONE && Dst == D3DBLEND_ZERO) {
        return s;
    } else {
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
}

// The colours of the pixels left, blended into the rows.
template <DWORD Src, DWORD Dst> void blendFixed(Batch& b) {
    for (int k = 0; k < b.spanCount; ++k) {
        const Batch::Run& r = b.span[k];
        uint32_t* row = b.frameColor + static_cast<size_t>(r.y) * b.frameWidth + r.x0;
        forEachVector(b, r, [&](int pixel, unsigned bits) {
            const vu s = load<vu>(b.color + r.first + pixel);
#if defined(__wasm_simd128__)
            if (bits != kLaneMask && wholeInRow(b, r, pixel)) {
                const vu d = load<vu>(row + pixel);
                store(row + pixel, selectLanes(bits, blendVector<Src, Dst>(s, d), d));
                return;
            }
#endif
            vu d{};
            if constexpr (Dst != D3DBLEND_ZERO)
                d = loadColors(row + pixel, bits);
            storeColors(row + pixel, blendVector<Src, Dst>(s, d), bits);
        });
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

template <int Kind, class Alphas, int... Color>
void fillShadeColors(PixelKernels& k, std::integer_sequence<int, Color...>) {
    (fillShadeAlphas<Kind, Color>(k, Alphas{}), ...);
}

// What the selection can ask for: without a texture only the diffuse value or one, with one
// the diffuse value, the texel or their product.
using UntexturedSelects = std::integer_sequence<int, SelDiffuse, SelOne>;
using TexturedSelects = std::integer_sequence<int, SelDiffuse, SelTexture, SelModulate>;

template <int Src, int... Dst>
void fillBlendRow(PixelKernels& k, std::integer_sequence<int, Dst...>) {
    ((k.blend[Src][Dst] = &blendFixed<Src + 1, Dst + 1>), ...);
}

template <int... Src> void fillBlend(PixelKernels& k, std::integer_sequence<int, Src...>) {
    (fillBlendRow<Src>(k, std::make_integer_sequence<int, 6>()), ...);
}

template <int... Func> void fillTests(PixelKernels& k, std::integer_sequence<int, Func...>) {
    ((k.depth[Func] = &depthTest<Func + 1, false>), ...);
    ((k.depthAndWrite[Func] = &depthTest<Func + 1, true>), ...);
    ((k.alphaTest[Func] = &alphaTest<Func + 1>), ...);
}

PixelKernels makeKernels() {
    PixelKernels k{};
    k.lanes = W;
    fillTests(k, std::make_integer_sequence<int, 8>());
    k.depthWrite = &depthWrite;
    fillShadeColors<TexNone, UntexturedSelects>(k, UntexturedSelects{});
    fillShadeColors<TexPoint, TexturedSelects>(k, TexturedSelects{});
    fillShadeColors<TexLinear, TexturedSelects>(k, TexturedSelects{});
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
