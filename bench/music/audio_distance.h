// How far two renders of the same module are apart, as a listener would judge it:
//   - log-spectral distance in mel bands (dB): frames of 2048 samples (hop 1024, Hann window),
//     40 triangular mel bands from 40 Hz to 16 kHz, band levels floored at -90 dB below full
//     scale; the root mean square of the level differences over the bands, averaged over frames
//     and both sides;
//   - loudness envelope correlation: the level of every 10 ms in dB (same floor), correlated
//     (Pearson) between the two renders, averaged over both sides.
// Both renders are first scaled to the same overall level, so a player's master gain does not
// count.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace audiodistance {

// Interleaved stereo, full scale 1.0.
using Stereo = std::vector<float>;

struct Distance {
    double melDb;     // log-spectral distance in mel bands, dB
    double envelopeR; // loudness envelope correlation, -1..1
};

inline void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * M_PI / double(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

inline double Rms(const Stereo& s) {
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

// The render scaled to an overall level of -20 dB below full scale.
inline Stereo LevelMatched(const Stereo& s) {
    const double rms = Rms(s);
    Stereo out(s);
    if (rms > 0) {
        const double gain = 0.1 / rms;
        for (float& v : out)
            v = float(v * gain);
    }
    return out;
}

constexpr int kFrame = 2048;
constexpr int kHop = 1024;
constexpr int kBands = 40;
constexpr double kFloorDb = -90.0;

inline double Mel(double hz) {
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
inline double Hz(double mel) {
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// Band levels in dB of every frame of one side (0 left, 1 right).
inline std::vector<std::vector<double>> MelFrames(const Stereo& s, int side, int rate) {
    const size_t frames = s.size() / 2;
    std::vector<double> edges(kBands + 2);
    const double lo = Mel(40.0), hi = Mel(std::min(16000.0, rate / 2.0));
    for (int k = 0; k < kBands + 2; ++k)
        edges[size_t(k)] = Hz(lo + (hi - lo) * k / (kBands + 1)) * kFrame / rate; // in bins
    std::vector<double> window(kFrame);
    for (int k = 0; k < kFrame; ++k)
        window[size_t(k)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / kFrame);
    std::vector<std::vector<double>> out;
    std::vector<std::complex<double>> buffer(kFrame);
    for (size_t start = 0; start + kFrame <= frames; start += kHop) {
        for (int k = 0; k < kFrame; ++k)
            buffer[size_t(k)] = s[2 * (start + size_t(k)) + size_t(side)] * window[size_t(k)];
        Fft(buffer);
        std::vector<double> bands(kBands);
        for (int b = 0; b < kBands; ++b) {
            double power = 0;
            for (int bin = int(edges[size_t(b)]); bin <= int(edges[size_t(b) + 2]) + 1; ++bin) {
                if (bin <= 0 || bin >= kFrame / 2)
                    continue;
                const double up =
                    (bin - edges[size_t(b)]) / (edges[size_t(b) + 1] - edges[size_t(b)]);
                const double down =
                    (edges[size_t(b) + 2] - bin) / (edges[size_t(b) + 2] - edges[size_t(b) + 1]);
                const double weight = std::max(0.0, std::min(up, down));
                power += weight * std::norm(buffer[size_t(bin)]);
            }
            // Full scale sine in a band: about (kFrame / 4)^2 in power.
            const double reference = double(kFrame) * kFrame / 16.0;
            bands[size_t(b)] = std::max(kFloorDb, 10.0 * std::log10(power / reference + 1e-30));
        }
        out.push_back(std::move(bands));
    }
    return out;
}

inline std::vector<double> LoudnessEnvelope(const Stereo& s, int side, int rate) {
    const size_t window = size_t(rate / 100);
    std::vector<double> out;
    for (size_t start = 0; start + window <= s.size() / 2; start += window) {
        double sum = 0;
        for (size_t k = 0; k < window; ++k) {
            const double v = s[2 * (start + k) + size_t(side)];
            sum += v * v;
        }
        out.push_back(std::max(kFloorDb, 10.0 * std::log10(sum / double(window) + 1e-30)));
    }
    return out;
}

inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n < 2)
        return 1.0;
    double ma = 0, mb = 0;
    for (size_t k = 0; k < n; ++k)
        ma += a[k], mb += b[k];
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t k = 0; k < n; ++k) {
        sab += (a[k] - ma) * (b[k] - mb);
        saa += (a[k] - ma) * (a[k] - ma);
        sbb += (b[k] - mb) * (b[k] - mb);
    }
    if (saa == 0 || sbb == 0)
        return saa == sbb ? 1.0 : 0.0;
    return sab / std::sqrt(saa * sbb);
}

inline Distance Compare(const Stereo& x, const Stereo& y, int rate) {
    const Stereo a = LevelMatched(x);
    const Stereo b = LevelMatched(y);
    double mel = 0, r = 0;
    for (int side = 0; side < 2; ++side) {
        const auto fa = MelFrames(a, side, rate);
        const auto fb = MelFrames(b, side, rate);
        const size_t n = std::min(fa.size(), fb.size());
        double sum = 0;
        for (size_t f = 0; f < n; ++f) {
            double squares = 0;
            for (int band = 0; band < kBands; ++band) {
                const double d = fa[f][size_t(band)] - fb[f][size_t(band)];
                squares += d * d;
            }
            sum += std::sqrt(squares / kBands);
        }
        mel += n ? sum / double(n) : 0.0;
        r += Correlation(LoudnessEnvelope(a, side, rate), LoudnessEnvelope(b, side, rate));
    }
    return {mel / 2, r / 2};
}

} // namespace audiodistance
