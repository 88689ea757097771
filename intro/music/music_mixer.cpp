// Part 3.4: the software mixer. Linear interpolation of 16-bit samples in 32.32 fixed point,
// per-voice gains with a short ramp on every change, accumulation into stereo floats, and the
// conversion of an accumulated block to 16-bit stereo PCM.
//
// Each voice's frames are cut into segments that end exactly at a loop boundary or at a ramp's
// end, so the frame loops (FrameLoop) carry no state tests: one loop per direction, with or
// without a ramp.
#include "intro/music/music_internal.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The single-precision value of 1/255 that every gain is scaled by.
constexpr float kOneOver255 = 0.003921568859368563f;
constexpr double kWeightScale = 1.0 / 2147483648.0; // 2^-31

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

// Frames until the voice reaches or passes its boundary (D > 0 ahead), as the spec computes it:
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
        // 2. Ramp.
        bool ramp;
        if (v.rampRemaining != 0 && v.gainLeft == v.rampTargetLeft &&
            v.gainRight == v.rampTargetRight) {
            ramp = true;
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
            cl = v.currentLeft * static_cast<double>(kOneOver255);
            cr = v.currentRight * static_cast<double>(kOneOver255);
            x = backward ? FrameLoop<true, true>(out, data, x, step, n, cl, cr, v.rampStepLeft,
                                                 v.rampStepRight)
                         : FrameLoop<false, true>(out, data, x, step, n, cl, cr, v.rampStepLeft,
                                                  v.rampStepRight);
        } else {
            cl = v.gainLeft * static_cast<double>(kOneOver255);
            cr = v.gainRight * static_cast<double>(kOneOver255);
            x = backward ? FrameLoop<true, false>(out, data, x, step, n, cl, cr, 0, 0)
                         : FrameLoop<false, false>(out, data, x, step, n, cl, cr, 0, 0);
        }
        out += 2 * n;
        remaining -= n;
        // 4. Ramp bookkeeping.
        if (ramp) {
            v.currentLeft = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(cl * 255.0)));
            v.currentRight = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(cr * 255.0)));
            v.rampRemaining -= static_cast<uint32_t>(n);
            if (v.rampRemaining == 0 && n != requested) {
                if (remaining > 0) {
                    continue;
                }
                break;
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

void MixerSetFrequency(MixerVoice* voice, int32_t frequency) {
    const MusicPlayerState& st = MusicState();
    voice->frequency = frequency;
    int64_t f = frequency;
    if (f < 100)
        f = 100;
    if (f > 705600)
        f = 705600;
    const int64_t rate = st.geometry.mixRate > 0 ? st.geometry.mixRate : 44100;
    voice->stepInt = static_cast<uint32_t>(f / rate);
    voice->stepFrac = static_cast<uint32_t>(((f % rate) << 32) / rate);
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

int32_t MixerStartVoice(int32_t index, const MusicSample* sample) {
    MusicPlayerState& st = MusicState();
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

void MixerStopVoice(int32_t index) {
    MusicPlayerState& st = MusicState();
    if (!st.mixerVoices || index < 0 || index >= st.voiceCount) {
        return;
    }
    MixerVoice& v = st.mixerVoices[index];
    v.position = 0;
    v.fraction = 0;
    v.sample = nullptr;
}

void MixVoices(float* output, MusicListLink* voices, int32_t n) {
    if (n <= 0 || !output || !voices) {
        return;
    }
    MusicPlayerState& st = MusicState();
    for (MusicListLink* link = voices->next; link != voices; link = link->next) {
        MixerVoice& v = *MusicListEntry<MixerVoice>(link);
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
        MixVoice(st, v, output, n);
    }
}

void ConvertBlock(uint32_t* destination, const float* source, int32_t n) {
    if (n <= 0 || !destination || !source) {
        return;
    }
    if (MusicState().voicesMixed == 0) {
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
