// The embedded module in a peer player (libopenmpt, a cross-check only: the product never links
// it): the same rows at the same times, a similar level and a similar spectrum as in ours.

#include "tests/data/module_render.h"

#include <libopenmpt/libopenmpt.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numeric>

namespace {

struct PeerRender {
    std::vector<int16_t> samples;
    std::vector<RowStart> rows;
};

// Renders in small steps so that each row's first frame is known to within a step.
PeerRender RenderInPeer(int32_t rate, size_t frames) {
    PeerRender render;
    openmpt::module module(embeddedModule, embeddedModule_size);
    module.set_repeat_count(0);
    constexpr size_t kStep = 32;
    std::vector<int16_t> block(kStep * 2);
    size_t done = 0;
    int32_t order = -1, row = -1;
    while (done < frames) {
        if (module.get_current_order() != order || module.get_current_row() != row) {
            order = module.get_current_order();
            row = module.get_current_row();
            render.rows.push_back({order, row, done});
        }
        const size_t got =
            module.read_interleaved_stereo(rate, std::min(kStep, frames - done), block.data());
        if (got == 0) {
            break;
        }
        render.samples.insert(render.samples.end(), block.begin(), block.begin() + 2 * got);
        done += got;
    }
    return render;
}

// Average power in octave bands from 62.5 Hz to 16 kHz, in dB relative to the total.
std::vector<double> OctaveBands(const std::vector<int16_t>& samples, int32_t rate) {
    constexpr size_t kSize = 4096;
    std::vector<double> power(kSize / 2, 0.0);
    std::vector<std::complex<double>> x(kSize);
    const size_t frames = samples.size() / 2;
    for (size_t start = 0; start + kSize <= frames; start += kSize) {
        for (size_t i = 0; i < kSize; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kSize);
            const double mono = (samples[2 * (start + i)] + samples[2 * (start + i) + 1]) * 0.5;
            x[i] = mono * window;
        }
        // Iterative radix-2 transform.
        for (size_t i = 1, j = 0; i < kSize; ++i) {
            size_t bit = kSize >> 1;
            for (; j & bit; bit >>= 1) {
                j ^= bit;
            }
            j ^= bit;
            if (i < j) {
                std::swap(x[i], x[j]);
            }
        }
        for (size_t length = 2; length <= kSize; length <<= 1) {
            const std::complex<double> w =
                std::polar(1.0, -2.0 * M_PI / static_cast<double>(length));
            for (size_t i = 0; i < kSize; i += length) {
                std::complex<double> wk = 1.0;
                for (size_t k = 0; k < length / 2; ++k) {
                    const std::complex<double> u = x[i + k], v = x[i + k + length / 2] * wk;
                    x[i + k] = u + v;
                    x[i + k + length / 2] = u - v;
                    wk *= w;
                }
            }
        }
        for (size_t k = 0; k < kSize / 2; ++k) {
            power[k] += std::norm(x[k]);
        }
    }
    std::vector<double> bands;
    const double total = std::accumulate(power.begin(), power.end(), 0.0);
    for (double low = 62.5; low < 16000.0; low *= 2.0) {
        double sum = 0.0;
        for (size_t k = 0; k < kSize / 2; ++k) {
            const double f = static_cast<double>(k) * rate / kSize;
            if (f >= low && f < low * 2.0) {
                sum += power[k];
            }
        }
        bands.push_back(10.0 * std::log10(std::max(sum, 1e-9) / total));
    }
    return bands;
}

class PeerCrossCheck : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ours = new ModuleRender(RenderEmbeddedModule());
        peer = new PeerRender(RenderInPeer(ours->rate, ours->samples.size() / 2));
    }
    static void TearDownTestSuite() {
        delete ours;
        delete peer;
    }
    static ModuleRender* ours;
    static PeerRender* peer;
};

ModuleRender* PeerCrossCheck::ours = nullptr;
PeerRender* PeerCrossCheck::peer = nullptr;

TEST_F(PeerCrossCheck, PlaysTheSameRowsAtTheSameTimes) {
    ASSERT_TRUE(ours->loaded);
    // Our list ends with the return to the restart position; the peer stops at that point.
    const size_t count = ours->rows.size() - 1;
    ASSERT_GE(peer->rows.size(), count);
    // Tempo changes give ticks of fractional length that the players round differently; the
    // step of the peer's render adds up to 32 frames.
    const double tolerance = 0.005 * ours->rate;
    for (size_t i = 0; i < count; ++i) {
        const RowStart& a = ours->rows[i];
        const RowStart& b = peer->rows[i];
        ASSERT_EQ(a.order, b.order) << "row start " << i;
        ASSERT_EQ(a.row, b.row) << "row start " << i;
        EXPECT_NEAR(static_cast<double>(a.frame), static_cast<double>(b.frame), tolerance)
            << "order " << a.order << " row " << a.row;
    }
}

TEST_F(PeerCrossCheck, HasASimilarLevelThroughTheSong) {
    ASSERT_TRUE(ours->loaded);
    // The players mix at different overall gains; the level of each order relative to the
    // song's must match, and the overall levels must be close.
    std::vector<double> difference;
    for (const RowStart& r : ours->rows) {
        if (r.row != 0 || r.frame == ours->rows.back().frame) {
            continue;
        }
        const size_t from = r.frame * 2;
        const size_t to = std::min(from + static_cast<size_t>(ours->rate) * 7 * 2,
                                   std::min(ours->samples.size(), peer->samples.size()));
        difference.push_back(RmsDb(ours->samples.data() + from, ours->samples.data() + to) -
                             RmsDb(peer->samples.data() + from, peer->samples.data() + to));
    }
    ASSERT_FALSE(difference.empty());
    const double mean = std::accumulate(difference.begin(), difference.end(), 0.0) /
                        static_cast<double>(difference.size());
    EXPECT_LT(std::fabs(mean), 4.0);
    for (size_t i = 0; i < difference.size(); ++i) {
        EXPECT_NEAR(difference[i], mean, 1.0) << "order start " << i;
    }
}

TEST_F(PeerCrossCheck, HasASimilarSpectrum) {
    ASSERT_TRUE(ours->loaded);
    const std::vector<double> a = OctaveBands(ours->samples, ours->rate);
    const std::vector<double> b = OctaveBands(peer->samples, ours->rate);
    ASSERT_EQ(a.size(), b.size());
    for (size_t band = 0; band < a.size(); ++band) {
        // Above 4 kHz the players' interpolation differs (ours is linear), so allow more there.
        const double tolerance = band < 6 ? 1.0 : 3.0;
        EXPECT_NEAR(a[band], b[band], tolerance) << "band from " << 62.5 * (1 << band) << " Hz";
    }
}

} // namespace
