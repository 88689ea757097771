// music_bench: render speed in seconds of audio per CPU second, ours against libopenmpt (linear
// interpolation: filter length 2) and libxmp (linear interpolation), on (a) the 8-channel demo
// module and (b) the 32-channel stress module whose channels all play looped 16-bit samples
// with volume and pitch changes every tick. Every player renders the same seconds of audio at
// 44100 Hz, 16-bit stereo, looping the song.
//
//   music_bench [--seconds N] [FILE.xm ...]   (default: 120 seconds of each generated module)
#include "intro/music/music_memory_files.h"
#include "tools/xmgen/xm_generator.h"

#if HAVE_OPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif
#if HAVE_XMP
#include <xmp.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kChunk = 1024;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint64_t g_sink; // keeps the rendered data alive

double RenderOurs(const std::vector<uint8_t>& bytes, double seconds, int32_t mode) {
    MusicSetEngineMode(mode);
    if (!MusicOfflineOpen(kRate))
        return -1;
    MusicMemoryFiles::Use(bytes);
    MusicSong* song = MusicLoadSong("memory", nullptr);
    if (!song) {
        MusicOfflineClose();
        return -1;
    }
    MusicPlaySong(song);
    std::vector<uint32_t> buffer(kChunk);
    const uint64_t total = uint64_t(seconds * kRate);
    const double start = CpuSeconds();
    for (uint64_t done = 0; done < total; done += kChunk) {
        MusicOfflineRender(buffer.data(), kChunk);
        g_sink += buffer[kChunk / 2];
    }
    const double used = CpuSeconds() - start;
    MusicFreeSong(song);
    MusicOfflineClose();
    return used;
}

#if HAVE_OPENMPT
double RenderOpenmpt(const std::vector<uint8_t>& bytes, double seconds) {
    openmpt::module mod(bytes);
    mod.set_repeat_count(-1);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    std::vector<int16_t> buffer(2 * kChunk);
    const uint64_t total = uint64_t(seconds * kRate);
    const double start = CpuSeconds();
    for (uint64_t done = 0; done < total; done += kChunk) {
        mod.read_interleaved_stereo(kRate, kChunk, buffer.data());
        g_sink += uint16_t(buffer[kChunk]);
    }
    return CpuSeconds() - start;
}
#endif

#if HAVE_XMP
double RenderXmp(const std::vector<uint8_t>& bytes, double seconds) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return -1;
    }
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    std::vector<int16_t> buffer(2 * kChunk);
    const uint64_t total = uint64_t(seconds * kRate);
    const double start = CpuSeconds();
    for (uint64_t done = 0; done < total; done += kChunk) {
        xmp_play_buffer(ctx, buffer.data(), kChunk * 4, 0);
        g_sink += uint16_t(buffer[kChunk]);
    }
    const double used = CpuSeconds() - start;
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return used;
}
#endif

void Report(const char* player, double seconds, double cpu) {
    if (cpu <= 0) {
        std::printf("  %-11s failed\n", player);
        return;
    }
    std::printf("  %-11s %9.1f s of audio per CPU second (%.3f CPU s for %.0f s)\n", player,
                seconds / cpu, cpu, seconds);
}

void Bench(const std::string& name, const std::vector<uint8_t>& bytes, double seconds) {
    std::printf("%s (%zu bytes):\n", name.c_str(), bytes.size());
    const double faithful = RenderOurs(bytes, seconds, MUSIC_MODE_FAITHFUL);
    Report("faithful", seconds, faithful);
    const double ours = RenderOurs(bytes, seconds, MUSIC_MODE_CLASSIC);
    Report("classic", seconds, ours);
#if HAVE_OPENMPT
    try {
        const double peer = RenderOpenmpt(bytes, seconds);
        Report("libopenmpt", seconds, peer);
        if (ours > 0 && faithful > 0)
            std::printf("  speed / libopenmpt: classic %.2fx, faithful %.2fx\n", peer / ours,
                        peer / faithful);
    } catch (const std::exception& e) {
        std::printf("  libopenmpt  failed: %s\n", e.what());
    }
#endif
#if HAVE_XMP
    const double xmp = RenderXmp(bytes, seconds);
    Report("libxmp", seconds, xmp);
    if (ours > 0 && faithful > 0 && xmp > 0)
        std::printf("  speed / libxmp: classic %.2fx, faithful %.2fx\n", xmp / ours,
                    xmp / faithful);
#endif
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 120;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--seconds" && k + 1 < argc) {
            seconds = std::atof(argv[++k]);
        } else if (a == "--help") {
            std::printf("usage: music_bench [--seconds N] [FILE.xm ...]\n");
            return 0;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        Bench("(a) 8-channel demo module", xm::Write(xmgen::Demo()), seconds);
        Bench("(b) 32-channel stress module", xm::Write(xmgen::Stress32()), seconds);
        Bench("(c) long 16-bit samples, seed 1", xm::Write(xmgen::LongSamples(1)), seconds);
        Bench("(d) long 16-bit samples, seed 2", xm::Write(xmgen::LongSamples(2)), seconds);
    }
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        Bench(f, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, seconds);
    }
    return g_sink == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
