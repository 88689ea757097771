// The software mixer. Linear interpolation of 16-bit samples in 32.32 fixed point,
// per-voice gains with a short ramp on every change, accumulation into stereo floats, and the
// conversion of an accumulated block to 16-bit stereo PCM.
//
// A ramp that continues into a new segment resumes from the exact gains it reached
// (rampGainLeft/Right), not from their 8-bit roundings: those can round back to the start at
// every short segment and stall the ramp. The rounded gains are clamped to 0..255 before they
// are stored in 8 bits, so an overshoot below zero never wraps to full volume.
//
// Each voice's frames are cut into segments that end exactly at a loop boundary or at a ramp's
// end, so the frame loops (FrameLoop) carry no state tests: one loop per direction, with or
// without a ramp.
#include "intro/music/music_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some conversions from an "undefined" vector and warn about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define MUSIC_HAVE_AVX2_PATH 1
#endif

namespace {

// The single-precision value of 1/255 that every gain is scaled by.
constexpr float kOneOver255 = 0.003921568859368563f;
constexpr double kWeightScale = 1.0 / 2147483648.0; // 2^-31

inline uint8_t ClampGain(double rounded) {
    return static_cast<uint8_t>(rounded < 0.0 ? 0 : rounded > 255.0 ? 255 : rounded);
}

// The position X in 32.32 fixed point, signed: a ping-pong reflection at a loop start of 0 can
// leave the integer part at -1 (the loader keeps a spare value there).
inline int64_t VoicePosition(const MixerVoice& v) {
    return static_cast<int64_t>(static_cast<uint64_t>(v.position) << 32 | v.fraction);
}
inline void StoreVoicePosition(MixerVoice& v, int64_t x) {
    v.position = static_cast<uint32_t>(static_cast<uint64_t>(x) >> 32);
    v.fraction = static_cast<uint32_t>(x);
}

// Adds n frames of one voice into out. Without a ramp the gains are gl and gr (gain/255); with
// one they start at cl, cr and grow by sl, sr after every frame (the new values are returned
// through cl and cr). x advances by step (forward) or back by it, the fraction's lowest bit
// cleared before each advance. The weight is floor(fraction / 2) * 2^-31.
template <bool Backward, bool Ramp>
int64_t FrameLoop(float* out, const int16_t* data, int64_t x, int64_t step, int32_t n, double& cl,
                  double& cr, double sl, double sr) {
    double l = cl;
    double r = cr;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = static_cast<int32_t>(x >> 32);
        const double t = static_cast<double>(static_cast<uint32_t>(x) >> 1) * kWeightScale;
        const double a = data[p];
        const double b = data[p + 1];
        const double v = a + t * (b - a);
#if defined(__SSE2__)
        // (left, right) += v * (l, r), in double, rounded back to float.
        __m128d acc =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out))));
        acc = _mm_add_pd(acc, _mm_mul_pd(_mm_set1_pd(v), _mm_set_pd(r, l)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(acc)));
#else
        out[0] = static_cast<float>(static_cast<double>(out[0]) + v * l);
        out[1] = static_cast<float>(static_cast<double>(out[1]) + v * r);
#endif
        out += 2;
        if constexpr (Ramp) {
            l += sl;
            r += sr;
        }
        if constexpr (Backward) {
            x = (x & ~int64_t{1}) - step;
        } else {
            x = (x & ~int64_t{1}) + step;
        }
    }
    cl = l;
    cr = r;
    return x;
}

#if MUSIC_HAVE_AVX2_PATH
// The same frames four at a time (AVX2, no FMA: every product and sum is rounded as in
// FrameLoop). After the first advance every position has the step's lowest bit, so from then
// on the positions form a plain sequence x1 + k * d with d = step - bit (forward) or
// -(step + bit) (backward). Ramp gains still grow one frame after the other, in double.
template <bool Backward, bool Ramp>
__attribute__((target("avx2"))) int64_t FrameLoopAvx2(float* out, const int16_t* data, int64_t x,
                                                      int64_t step, int32_t n, double& cl,
                                                      double& cr, double sl, double sr) {
    if (n < 9) {
        return FrameLoop<Backward, Ramp>(out, data, x, step, n, cl, cr, sl, sr);
    }
    // Frame 0 as usual; it leaves x with the step's lowest bit.
    x = FrameLoop<Backward, Ramp>(out, data, x, step, 1, cl, cr, sl, sr);
    out += 2;
    int32_t left = n - 1;
    const int64_t bit = x & 1;
    const int64_t d = Backward ? -(step + bit) : step - bit;
    const __m256i lanes = _mm256_set_epi64x(3 * d, 2 * d, d, 0);
    const __m256i split = _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0);
    const __m256d weightScale = _mm256_set1_pd(kWeightScale);
    double l = cl;
    double r = cr;
    __m256d gains = _mm256_set_pd(r, l, r, l);
    for (; left >= 4; left -= 4) {
        const __m256i xs = _mm256_add_epi64(_mm256_set1_epi64x(x), lanes);
        // Low halves (fractions) into the low 128 bits, high halves (positions) above.
        const __m256i parts = _mm256_permutevar8x32_epi32(xs, split);
        alignas(16) int32_t p[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(parts, 1));
        int32_t w[4];
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&w[k], data + p[k], 4); // s[p] in the low half, s[p + 1] in the high
        }
        const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        const __m256d a = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(pair, 16), 16));
        const __m256d b = _mm256_cvtepi32_pd(_mm_srai_epi32(pair, 16));
        const __m256d t = _mm256_mul_pd(
            _mm256_cvtepi32_pd(_mm_srli_epi32(_mm256_castsi256_si128(parts), 1)), weightScale);
        const __m256d v = _mm256_add_pd(a, _mm256_mul_pd(t, _mm256_sub_pd(b, a)));
        const __m256d v01 = _mm256_permute4x64_pd(v, 0x50); // v0 v0 v1 v1
        const __m256d v23 = _mm256_permute4x64_pd(v, 0xFA); // v2 v2 v3 v3
        __m256d g01 = gains;
        __m256d g23 = gains;
        if constexpr (Ramp) {
            const double l1 = l + sl, r1 = r + sr;
            const double l2 = l1 + sl, r2 = r1 + sr;
            const double l3 = l2 + sl, r3 = r2 + sr;
            g01 = _mm256_set_pd(r1, l1, r, l);
            g23 = _mm256_set_pd(r3, l3, r2, l2);
            l = l3 + sl;
            r = r3 + sr;
        }
        __m256d lo = _mm256_cvtps_pd(_mm_loadu_ps(out));
        __m256d hi = _mm256_cvtps_pd(_mm_loadu_ps(out + 4));
        lo = _mm256_add_pd(lo, _mm256_mul_pd(v01, g01));
        hi = _mm256_add_pd(hi, _mm256_mul_pd(v23, g23));
        _mm_storeu_ps(out, _mm256_cvtpd_ps(lo));
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(hi));
        out += 8;
        x += 4 * d;
    }
    cl = l;
    cr = r;
    return FrameLoop<Backward, Ramp>(out, data, x, step, left, cl, cr, sl, sr);
}

// Without a ramp, eight frames at a time (AVX-512F), by the same rules as FrameLoopAvx2.
template <bool Backward>
__attribute__((target("avx512f,avx2"))) int64_t FrameLoopAvx512(float* out, const int16_t* data,
                                                                int64_t x, int64_t step, int32_t n,
                                                                double gl, double gr) {
    double cl = gl, cr = gr;
    if (n < 17) {
        return FrameLoopAvx2<Backward, false>(out, data, x, step, n, cl, cr, 0, 0);
    }
    x = FrameLoop<Backward, false>(out, data, x, step, 1, cl, cr, 0, 0);
    out += 2;
    int32_t left = n - 1;
    const int64_t bit = x & 1;
    const int64_t d = Backward ? -(step + bit) : step - bit;
    const __m512i lanes = _mm512_set_epi64(7 * d, 6 * d, 5 * d, 4 * d, 3 * d, 2 * d, d, 0);
    const __m512d weightScale = _mm512_set1_pd(kWeightScale);
    const __m512d gains = _mm512_set_pd(gr, gl, gr, gl, gr, gl, gr, gl);
    const __m512i low = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i high = _mm512_set_epi64(7, 7, 6, 6, 5, 5, 4, 4);
    for (; left >= 8; left -= 8) {
        const __m512i xs = _mm512_add_epi64(_mm512_set1_epi64(x), lanes);
        const __m256i fractions = _mm512_cvtepi64_epi32(xs);
        alignas(32) int32_t p[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(p),
                           _mm512_cvtepi64_epi32(_mm512_srai_epi64(xs, 32)));
        int32_t w[8];
        for (int k = 0; k < 8; ++k) {
            std::memcpy(&w[k], data + p[k], 4); // s[p] in the low half, s[p + 1] in the high
        }
        const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        const __m512d a = _mm512_cvtepi32_pd(_mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16));
        const __m512d b = _mm512_cvtepi32_pd(_mm256_srai_epi32(pair, 16));
        const __m512d t =
            _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_srli_epi32(fractions, 1)), weightScale);
        const __m512d v = _mm512_add_pd(a, _mm512_mul_pd(t, _mm512_sub_pd(b, a)));
        __m512d lo = _mm512_cvtps_pd(_mm256_loadu_ps(out));
        __m512d hi = _mm512_cvtps_pd(_mm256_loadu_ps(out + 8));
        lo = _mm512_add_pd(lo, _mm512_mul_pd(_mm512_permutexvar_pd(low, v), gains));
        hi = _mm512_add_pd(hi, _mm512_mul_pd(_mm512_permutexvar_pd(high, v), gains));
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(lo));
        _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(hi));
        out += 16;
        x += 8 * d;
    }
    return FrameLoopAvx2<Backward, false>(out, data, x, step, left, cl, cr, 0, 0);
}

bool CpuHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

int g_widest = 8; // frames per step of the widest loop allowed: 1, 4 (AVX2) or 8 (AVX-512)

template <bool Backward, bool Ramp>
int64_t Frames(float* out, const int16_t* data, int64_t x, int64_t step, int32_t n, double& cl,
               double& cr, double sl, double sr) {
#if MUSIC_HAVE_AVX2_PATH
    if (g_widest < 4) {
        return FrameLoop<Backward, Ramp>(out, data, x, step, n, cl, cr, sl, sr);
    }
    if constexpr (!Ramp) {
        if (g_widest >= 8 && CpuHasAvx512()) {
            return FrameLoopAvx512<Backward>(out, data, x, step, n, cl, cr);
        }
    }
    if (CpuHasAvx2()) {
        return FrameLoopAvx2<Backward, Ramp>(out, data, x, step, n, cl, cr, sl, sr);
    }
#endif
    return FrameLoop<Backward, Ramp>(out, data, x, step, n, cl, cr, sl, sr);
}

// Frames at steady gains. A silent voice (both gains zero, as after a fade-out, while a long
// sample plays on) only moves its position: adding v * 0 would leave every sum as it is (at
// most a zero's sign changes, which the conversion to 16 bits does not see). The position
// advances as FrameLoop advances it: the first step clears the fraction's lowest bit, after
// which every position has the step's lowest bit.
template <bool Backward>
int64_t SteadyFrames(float* out, const int16_t* data, int64_t x, int64_t step, int32_t n,
                     double& cl, double& cr) {
    if (cl != 0.0 || cr != 0.0) {
        return Frames<Backward, false>(out, data, x, step, n, cl, cr, 0, 0);
    }
    if (n <= 0) {
        return x;
    }
    x = Backward ? (x & ~int64_t{1}) - step : (x & ~int64_t{1}) + step;
    const int64_t bit = x & 1;
    const int64_t d = Backward ? -(step + bit) : step - bit;
    return x + static_cast<int64_t>(n - 1) * d;
}

// FrameLoop for a voice with a resonant filter: each interpolated value runs through the filter
// before its gains, one frame after the other (no vector path: every output needs the last
// two). The outputs it feeds back are held to twice the 16-bit range, so a resonance that
// rings cannot run away; what it outputs is not clipped.
template <bool Backward, bool Ramp>
int64_t FilteredFrameLoop(float* out, const int16_t* data, int64_t x, int64_t step, int32_t n,
                          double& cl, double& cr, double sl, double sr, MixerFilter& f) {
    constexpr double kLow = -65536.0, kHigh = 65534.0;
    double l = cl;
    double r = cr;
    // The history is kept as fed back (held), which is all the filter reads of it.
    double y1 = std::clamp(f.y1, kLow, kHigh);
    double y2 = std::clamp(f.y2, kLow, kHigh);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = static_cast<int32_t>(x >> 32);
        const double t = static_cast<double>(static_cast<uint32_t>(x) >> 1) * kWeightScale;
        const double a = data[p];
        const double b = data[p + 1];
        const double v = a + t * (b - a);
        // Only the last output's term waits for the last frame; a held output is rare, so the
        // hold is a branch rather than a step of the chain every frame waits on.
        const double ahead = f.a0 * v + f.b1 * y2;
        double y = ahead + f.b0 * y1;
        out[0] = static_cast<float>(static_cast<double>(out[0]) + y * l);
        out[1] = static_cast<float>(static_cast<double>(out[1]) + y * r);
        if (__builtin_expect(y < kLow || y > kHigh, 0)) {
            y = y < kLow ? kLow : kHigh;
        }
        y2 = y1;
        y1 = y;
        out += 2;
        if constexpr (Ramp) {
            l += sl;
            r += sr;
        }
        if constexpr (Backward) {
            x = (x & ~int64_t{1}) - step;
        } else {
            x = (x & ~int64_t{1}) + step;
        }
    }
    f.y1 = y1;
    f.y2 = y2;
    cl = l;
    cr = r;
    return x;
}

// The frames of one segment of a voice: through its filter when it has one, else by the
// fastest loop (a ramp, or steady gains).
template <bool Backward, bool Ramp>
int64_t VoiceFrames(MixerVoice& voice, float* out, const int16_t* data, int64_t x, int64_t step,
                    int32_t n, double& cl, double& cr, double sl, double sr) {
    if (voice.filter.on) {
        return FilteredFrameLoop<Backward, Ramp>(out, data, x, step, n, cl, cr, sl, sr,
                                                 voice.filter);
    }
    if constexpr (Ramp) {
        return Frames<Backward, true>(out, data, x, step, n, cl, cr, sl, sr);
    } else {
        return SteadyFrames<Backward>(out, data, x, step, n, cl, cr);
    }
}

// Frames until the voice reaches or passes its boundary (D > 0 ahead), computed the classic way:
// with 24 fractional bits when D's integer part is below 2^24, else exactly.
int64_t FramesToBoundary(int64_t d, uint32_t stepInt, uint32_t stepFrac) {
    if (d <= 0) {
        return 0;
    }
    const uint64_t ud = static_cast<uint64_t>(d);
    if ((ud >> 32) < (1u << 24)) {
        const uint64_t dp = ud >> 8;
        const uint64_t sp = (static_cast<uint64_t>(stepInt) << 24) + (stepFrac >> 8);
        if (sp == 0) {
            return INT64_MAX;
        }
        return static_cast<int64_t>((dp + sp - 1) / sp);
    }
    const uint64_t step = (static_cast<uint64_t>(stepInt) << 32) + stepFrac;
    if (step == 0) {
        return INT64_MAX;
    }
    return static_cast<int64_t>((ud + step - 1) / step);
}

// The faithful mode's ramp for the next segment of at most n frames: a new ramp from the gains
// reached whenever the target moved (or a ramp ended short of it). Returns whether the segment
// ramps; n shrinks to the ramp's end.
bool PlanFineRamp(const MusicPlayerState& st, MixerVoice& v, int32_t& n) {
    const bool moved = v.fineTargetLeft != v.fineAimLeft || v.fineTargetRight != v.fineAimRight;
    const bool unfinished = v.fineRampRemaining == 0 &&
                            (v.fineLeft != v.fineTargetLeft || v.fineRight != v.fineTargetRight);
    if (moved || unfinished) {
        const double frames = st.rampFrames > 0 ? st.rampFrames : 1;
        v.fineAimLeft = v.fineTargetLeft;
        v.fineAimRight = v.fineTargetRight;
        v.fineStepLeft = (v.fineAimLeft - v.fineLeft) / frames;
        v.fineStepRight = (v.fineAimRight - v.fineRight) / frames;
        v.fineRampRemaining = static_cast<uint32_t>(frames);
    }
    if (v.fineRampRemaining == 0) {
        return false;
    }
    if (static_cast<uint32_t>(n) > v.fineRampRemaining) {
        n = static_cast<int32_t>(v.fineRampRemaining);
    }
    return true;
}

template <bool Fine>
void MixVoice(MusicPlayerState& st, MixerVoice& v, float* out, int32_t frames) {
    const MusicSample* s = v.sample;
    const int64_t loopStart = s->loopStart;
    const int64_t loopLength = s->loopLength;
    const int64_t boundaryStart = loopStart << 32;              // S
    const int64_t boundaryEnd = (loopStart + loopLength) << 32; // E
    const int64_t step =
        static_cast<int64_t>((static_cast<uint64_t>(v.stepInt) << 32) + v.stepFrac);
    const int16_t* data = s->data;
    int64_t x = VoicePosition(v);
    int32_t remaining = frames;

    for (;;) {
        // 1. Segment length.
        const bool backward = v.direction == MIXER_BACKWARD;
        int32_t n = remaining;
        bool atBoundary = false;
        {
            const int64_t d = backward ? x - boundaryStart : boundaryEnd - x;
            const int64_t k = FramesToBoundary(d, v.stepInt, v.stepFrac);
            if (k <= n) {
                n = static_cast<int32_t>(k);
                atBoundary = true;
            }
        }
        if constexpr (Fine) {
            const int32_t requested = n;
            const bool ramp = PlanFineRamp(st, v, n);
            double cl = v.fineLeft;
            double cr = v.fineRight;
            const double sl = ramp ? v.fineStepLeft : 0.0;
            const double sr = ramp ? v.fineStepRight : 0.0;
            if (ramp) {
                x = backward ? VoiceFrames<true, true>(v, out, data, x, step, n, cl, cr, sl, sr)
                             : VoiceFrames<false, true>(v, out, data, x, step, n, cl, cr, sl, sr);
            } else {
                x = backward ? VoiceFrames<true, false>(v, out, data, x, step, n, cl, cr, 0, 0)
                             : VoiceFrames<false, false>(v, out, data, x, step, n, cl, cr, 0, 0);
            }
            out += 2 * n;
            remaining -= n;
            if (ramp) {
                v.fineRampRemaining -= static_cast<uint32_t>(n);
                // A finished ramp lands exactly on its aim: no drift from summed steps.
                v.fineLeft = v.fineRampRemaining == 0 ? v.fineAimLeft : cl;
                v.fineRight = v.fineRampRemaining == 0 ? v.fineAimRight : cr;
                if (v.fineRampRemaining == 0 && v.fadingOut) {
                    v.sample = nullptr; // faded out: nothing more to hear
                    x = 0;
                    break;
                }
                if (v.fineRampRemaining == 0 && n != requested) {
                    if (remaining > 0) {
                        continue;
                    }
                    break;
                }
            }
        } else {
            // 2. Ramp.
            bool ramp;
            bool resumed = false;
            if (v.rampRemaining != 0 && v.gainLeft == v.rampTargetLeft &&
                v.gainRight == v.rampTargetRight) {
                ramp = true;
                resumed = true;
            } else {
                v.rampTargetLeft = v.gainLeft;
                v.rampTargetRight = v.gainRight;
                const bool left = v.rampTargetLeft != v.currentLeft;
                const bool right = v.rampTargetRight != v.currentRight;
                v.rampStepLeft = left ? static_cast<float>(v.rampTargetLeft - v.currentLeft) *
                                            kOneOver255 * st.rampFactor
                                      : 0.0f;
                v.rampStepRight = right ? static_cast<float>(v.rampTargetRight - v.currentRight) *
                                              kOneOver255 * st.rampFactor
                                        : 0.0f;
                ramp = left || right;
                v.rampRemaining = ramp ? static_cast<uint32_t>(st.rampFrames) : 0;
            }
            const int32_t requested = n;
            if (ramp && static_cast<uint32_t>(n) > v.rampRemaining) {
                n = static_cast<int32_t>(v.rampRemaining);
            }
            // 3. Frames.
            double cl, cr;
            if (ramp) {
                // Mended: a resumed ramp goes on from the exact gains it reached, not from their
                // 8-bit roundings. Resumed from the roundings, a ramp cut into segments shorter
                // than about 128 / (2 x its change) frames (a tiny loop, or short calls) rounds
                // back to where it started at every segment and never moves: the volume change is
                // lost.
                cl = resumed ? v.rampGainLeft : v.currentLeft * static_cast<double>(kOneOver255);
                cr = resumed ? v.rampGainRight : v.currentRight * static_cast<double>(kOneOver255);
                x = backward ? VoiceFrames<true, true>(v, out, data, x, step, n, cl, cr,
                                                       v.rampStepLeft, v.rampStepRight)
                             : VoiceFrames<false, true>(v, out, data, x, step, n, cl, cr,
                                                        v.rampStepLeft, v.rampStepRight);
            } else {
                cl = v.gainLeft * static_cast<double>(kOneOver255);
                cr = v.gainRight * static_cast<double>(kOneOver255);
                x = backward ? VoiceFrames<true, false>(v, out, data, x, step, n, cl, cr, 0, 0)
                             : VoiceFrames<false, false>(v, out, data, x, step, n, cl, cr, 0, 0);
            }
            out += 2 * n;
            remaining -= n;
            // 4. Ramp bookkeeping.
            if (ramp) {
                // A ramp resumed from a rounded gain can overshoot its target by a fraction; stored
                // unclamped in 8 bits, -1 would wrap to full volume and stick there.
                v.rampGainLeft = cl;
                v.rampGainRight = cr;
                v.currentLeft = ClampGain(std::nearbyint(cl * 255.0));
                v.currentRight = ClampGain(std::nearbyint(cr * 255.0));
                v.rampRemaining -= static_cast<uint32_t>(n);
                if (v.rampRemaining == 0 && n != requested) {
                    if (remaining > 0) {
                        continue;
                    }
                    break;
                }
            }
        }
        // 5. Boundary.
        if (!atBoundary) {
            break;
        }
        if (s->loopType == MUSIC_LOOP_FORWARD) {
            const int64_t length = loopLength << 32;
            do {
                x -= length;
            } while ((x >> 32) >= loopStart + loopLength);
        } else if (s->loopType == MUSIC_LOOP_PINGPONG) {
            const int64_t end = loopStart + loopLength;
            bool atEnd = v.direction == MIXER_FORWARD;
            for (;;) {
                if (atEnd) {
                    x = 2 * boundaryEnd - x - 1;
                    v.direction = MIXER_BACKWARD;
                    if ((x >> 32) >= loopStart) {
                        break;
                    }
                } else {
                    x = 2 * boundaryStart - x - 1;
                    v.direction = MIXER_FORWARD;
                    if ((x >> 32) < end) {
                        break;
                    }
                }
                atEnd = !atEnd;
            }
        } else {
            v.sample = nullptr;
            x = 0;
            break;
        }
        if (remaining <= 0) {
            break;
        }
    }
    // 6. Finished for this call.
    st.voicesMixed += 1;
    StoreVoicePosition(v, x);
}

} // namespace

void MusicMixerSetWidestLoop(int32_t frames) {
    g_widest = frames;
}

int32_t MusicMixerGetWidestLoop() {
    return g_widest;
}

int32_t MusicMixerWidestLoopAvailable() {
#if MUSIC_HAVE_AVX2_PATH
    if (CpuHasAvx512())
        return 8;
    if (CpuHasAvx2())
        return 4;
#endif
    return 1;
}

void MixerSetFrequency(MixerVoice* voice, int32_t frequency) {
    voice->frequency = frequency;
    int64_t f = frequency;
    if (f < 100)
        f = 100;
    if (f > 705600)
        f = 705600;
    const int32_t mixRate = voice->player ? voice->player->geometry.mixRate : 0;
    const int64_t rate = mixRate > 0 ? mixRate : 44100;
    voice->stepInt = static_cast<uint32_t>(f / rate);
    voice->stepFrac = static_cast<uint32_t>(((f % rate) << 32) / rate);
}

void MixerSetFrequencyExact(MixerVoice* voice, double frequency) {
    const double f = frequency < 100.0 ? 100.0 : (frequency > 705600.0 ? 705600.0 : frequency);
    voice->frequency = static_cast<int32_t>(f);
    const int32_t mixRate = voice->player ? voice->player->geometry.mixRate : 0;
    const double rate = mixRate > 0 ? mixRate : 44100;
    const double ratio = f / rate;
    const double whole = std::floor(ratio);
    voice->stepInt = static_cast<uint32_t>(whole);
    voice->stepFrac = static_cast<uint32_t>(std::min((ratio - whole) * 4294967296.0, 4294967295.0));
}

namespace {
// Linear panning at the same scale as the classic gains: full volume at the centre gives a
// quarter of full scale on each side.
void SetFineTargets(MixerVoice* voice) {
    voice->fineTargetLeft = voice->fineVolume * 0.5 * (255.0 - voice->finePanning) / 255.0;
    voice->fineTargetRight = voice->fineVolume * 0.5 * voice->finePanning / 255.0;
}
} // namespace

void MixerSetFineVolume(MixerVoice* voice, double volume) {
    voice->fineVolume = volume < 0.0 ? 0.0 : (volume > 1.0 ? 1.0 : volume);
    voice->volume = static_cast<int32_t>(voice->fineVolume * 127.0);
    SetFineTargets(voice);
}

void MixerSetFinePanning(MixerVoice* voice, double panning) {
    voice->finePanning = panning < 0.0 ? 0.0 : (panning > 255.0 ? 255.0 : panning);
    voice->panning = static_cast<int32_t>(voice->finePanning);
    SetFineTargets(voice);
}

void MixerFadeToSpare(MixerVoice* voice, MusicSong* song) {
    MusicPlayerState& st = *song->player;
    // A muted channel's old sound would be heard on the spare voice: it just stops.
    const bool muted =
        voice->index >= 0 && voice->index < MUSIC_VOICE_COUNT && song->muted[voice->index];
    const bool audible = voice->sample && voice->sample->data && !muted &&
                         (voice->fineLeft > 0.0 || voice->fineRight > 0.0);
    if (audible) {
        // A free voice that no channel of the song will ask for (channel c plays on voice c).
        MixerVoice* spare = nullptr;
        for (MusicListLink* link = st.freeList.prev; link != &st.freeList; link = link->prev) {
            MixerVoice* candidate = MusicListEntry<MixerVoice>(link);
            if (candidate->index >= song->channelCount) {
                spare = candidate;
                break;
            }
        }
        if (spare) {
            MusicListRemove(&spare->links);
            MusicListAppend(&song->activeVoices, &spare->links);
            spare->ownerSong = song;
            spare->sample = voice->sample;
            spare->position = voice->position;
            spare->fraction = voice->fraction;
            spare->stepInt = voice->stepInt;
            spare->stepFrac = voice->stepFrac;
            spare->direction = voice->direction;
            spare->frequency = voice->frequency;
            spare->startOffset = 0;
            spare->fine = true;
            spare->fadingOut = true;
            spare->fineVolume = 0.0;
            spare->finePanning = voice->finePanning;
            spare->fineLeft = voice->fineLeft;
            spare->fineRight = voice->fineRight;
            spare->fineTargetLeft = spare->fineTargetRight = 0.0;
            spare->fineAimLeft = spare->fineAimRight = 0.0;
            const double frames = st.rampFrames > 0 ? st.rampFrames : 1;
            spare->fineStepLeft = -spare->fineLeft / frames;
            spare->fineStepRight = -spare->fineRight / frames;
            spare->fineRampRemaining = static_cast<uint32_t>(frames);
            spare->filter = voice->filter; // the old sound fades out as it sounded
        }
    }
    voice->fineLeft = voice->fineRight = 0.0;
    voice->fineAimLeft = voice->fineAimRight = 0.0;
    voice->fineRampRemaining = 0;
}

void MixerSetVolume(MixerVoice* voice, int32_t volume) {
    voice->volume = volume;
    voice->gainLeft = static_cast<uint8_t>((255 - voice->panning) * volume / 255);
    voice->gainRight = static_cast<uint8_t>(voice->panning * volume / 255);
}

void MixerSetPanning(MixerVoice* voice, int32_t panning) {
    voice->panning = panning;
    voice->gainLeft = static_cast<uint8_t>((255 - panning) * voice->volume / 255);
    voice->gainRight = static_cast<uint8_t>(panning * voice->volume / 255);
}

int32_t MixerStartVoice(MusicPlayerState& st, int32_t index, const MusicSample* sample) {
    if (!st.mixerVoices || !sample || index < 0 || index >= st.voiceCount) {
        return -1;
    }
    MixerVoice& v = st.mixerVoices[index];
    v.sample = sample;
    if (static_cast<uint64_t>(v.startOffset) >=
        static_cast<uint64_t>(sample->loopStart) + sample->loopLength) {
        v.startOffset = 0;
    }
    v.position = v.startOffset;
    v.fraction = 0;
    v.startOffset = 0;
    v.direction = MIXER_FORWARD;
    return index;
}

void MixerStopVoice(MusicPlayerState& st, int32_t index) {
    if (!st.mixerVoices || index < 0 || index >= st.voiceCount) {
        return;
    }
    MixerVoice& v = st.mixerVoices[index];
    v.position = 0;
    v.fraction = 0;
    v.sample = nullptr;
}

void MixVoices(MusicPlayerState& st, float* output, MusicListLink* voices, int32_t n) {
    if (n <= 0 || !output || !voices) {
        return;
    }
    for (MusicListLink* link = voices->next; link != voices;) {
        MixerVoice& v = *MusicListEntry<MixerVoice>(link);
        link = link->next;
        if (v.fadingOut && !v.sample) {
            // A replaced note that has faded out: the spare voice goes back to the free list.
            v.fadingOut = false;
            v.ownerSong = nullptr;
            MusicListRemove(&v.links);
            MusicListAppend(&st.freeList, &v.links);
            continue;
        }
        if (!v.sample) {
            continue;
        }
        if (!v.sample->data) {
            // A sample without data (length 0) ends at once: nothing to read.
            v.sample = nullptr;
            v.position = v.fraction = 0;
            st.voicesMixed += 1;
            continue;
        }
        if (v.fine) {
            MixVoice<true>(st, v, output, n);
        } else {
            MixVoice<false>(st, v, output, n);
        }
    }
}

void ConvertBlock(const MusicPlayerState& st, uint32_t* destination, const float* source,
                  int32_t n) {
    if (n <= 0 || !destination || !source) {
        return;
    }
    if (st.voicesMixed == 0) {
        std::memset(destination, 0, static_cast<size_t>(n) * 4);
        return;
    }
    int32_t i = 0;
#if defined(__SSE2__)
    // Round to nearest, ties to even (the default rounding mode), then saturate to 16 bits.
    for (; i + 4 <= n; i += 4) {
        __m128i a = _mm_cvtps_epi32(_mm_loadu_ps(source + 2 * i));
        __m128i b = _mm_cvtps_epi32(_mm_loadu_ps(source + 2 * i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < n; ++i) {
        int32_t w[2];
        for (int side = 0; side < 2; ++side) {
            double d = static_cast<double>(source[2 * i + side]) + 6755399441055744.0;
            int64_t bits;
            std::memcpy(&bits, &d, 8);
            int32_t value = static_cast<int32_t>(static_cast<uint32_t>(bits));
            w[side] = value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
        }
        destination[i] =
            (static_cast<uint32_t>(w[1]) << 16) | (static_cast<uint32_t>(w[0]) & 0xFFFF);
    }
}
