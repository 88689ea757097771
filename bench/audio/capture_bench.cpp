// The output thread under the virtual clock, into the capture device: a minute of the test module
// in quarter-second steps (the long capture test's case) and in 30 frames a second (the
// recorder's case), beside the offline render of the same minute. The counter "realtime" is how
// many seconds of sound each wall-clock second produces.

#include "intro/music/music.h"
#include "platform/winmm/mmsystem.h"
#include "intro/music/music_memory_files.h"
#include "tests/audio/xm_fixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double kSeconds = 60.0;

void CaptureMinute(benchmark::State& state, double stepMs) {
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    winmmSelectWaveOut(WaveOutBackend::Capture, nullptr); // plays, writes no file
    for (auto _ : state) {
        winmmUseVirtualClock(true, 0);
        if (!MusicInit(44100)) {
            state.SkipWithError("MusicInit failed");
            return;
        }
        MusicSong* song = MusicLoadSong("bench.xm", nullptr);
        MusicPlaySong(song);
        for (double t = 0; t < kSeconds * 1000.0; t += stepMs) {
            winmmAdvanceVirtualClock(stepMs);
        }
        benchmark::DoNotOptimize(MusicGetTime(song));
        MusicFreeSong(song);
        MusicClose();
    }
    state.counters["realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    winmmUseVirtualClock(false);
    winmmSelectWaveOut(WaveOutBackend::Sound);
}

void BM_CaptureQuarterSecondSteps(benchmark::State& state) {
    CaptureMinute(state, 250.0);
}
void BM_CaptureAt30Fps(benchmark::State& state) {
    CaptureMinute(state, 1000.0 / 30.0);
}

void BM_OfflineRender(benchmark::State& state) {
    MusicMemoryFiles::Use(xmfixture::BuildModule());
    std::vector<uint32_t> out(static_cast<size_t>(kSeconds * 44100));
    for (auto _ : state) {
        MusicOfflineOpen(44100);
        MusicSong* song = MusicLoadSong("bench.xm", nullptr);
        MusicPlaySong(song);
        MusicOfflineRender(out.data(), static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
        MusicFreeSong(song);
        MusicOfflineClose();
    }
    state.counters["realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CaptureQuarterSecondSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureAt30Fps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
