// music_bench: render speed in seconds of audio per CPU second, ours against libopenmpt (linear
// interpolation: filter length 2) and libxmp (linear interpolation), on (a) the 8-channel demo
// module and (b) the 32-channel stress module whose channels all play looped 16-bit samples
// with volume and pitch changes every tick. Every player renders the same seconds of audio at
// 44100 Hz, 16-bit stereo, looping the song.
//
// Two more measures:
//   --threads   two players rendering on two threads against one: the work done in a wall
//               second by two, as a multiple of one's (at most 2; the machine's other load counts)
//   --load      the CPU time to load each module (median of repeated loads), ours against both
//   --formats   the generated MOD, S3M and IT modules (format_modules.h) too, after any FILEs
//
//   music_bench [--seconds N] [--threads] [--load] [--formats] [FILE ...]
//   (default: 120 seconds of each generated module; a FILE is an XM, MOD, S3M or IT module, told
//   apart by its content, and each player loads it as it can)
//
// Ours runs through the player's installed header alone.
#include "bench/music/format_modules.h"
#include "bench/music/module_format.h"
#include "tools/xmgen/xm_generator.h"

#include <orvo-music/orvo_music.h>

#if HAVE_OPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif
#if HAVE_XMP
#include <xmp.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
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

// Renders `seconds` of the module (looping) with a player of its own; the CPU seconds of the
// render alone (not the load), or -1 when it cannot load.
double RenderOurs(const std::vector<uint8_t>& bytes, double seconds, int32_t preset,
                  uint64_t* sink = &g_sink) {
    orvo_player* player = orvo_player_create(kRate, nullptr);
    orvo_song* song =
        player ? orvo_player_load_memory(player, bytes.data(), bytes.size()) : nullptr;
    if (!song) {
        orvo_player_destroy(player);
        return -1;
    }
    orvo_player_set_preset(player, preset);
    orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER);
    orvo_song_play(song);
    std::vector<int16_t> buffer(2 * kChunk);
    const uint64_t total = uint64_t(seconds * kRate);
    const double start = CpuSeconds();
    for (uint64_t done = 0; done < total; done += kChunk) {
        orvo_player_render_s16(player, buffer.data(), kChunk);
        *sink += uint16_t(buffer[kChunk]);
    }
    const double used = CpuSeconds() - start;
    orvo_player_destroy(player);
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

// One module's CPU seconds, for the summary: ours with the module's own preset (the faithful
// one for XM), and the peers' (0 when a peer is missing or fails).
struct Timing {
    std::string name, format;
    double ours = 0, openmpt = 0, xmp = 0;
};
std::vector<Timing> g_timings;

void Bench(const std::string& name, const std::vector<uint8_t>& bytes, double seconds) {
    const std::string format = ModuleFormat(bytes, "?");
    std::printf("%s (%s, %zu bytes):\n", name.c_str(), format.c_str(), bytes.size());
    Timing timing{name, format};
    if (format != "XM") {
        timing.ours = RenderOurs(bytes, seconds, ORVO_PRESET_AUTO);
        Report("own", seconds, timing.ours);
    }
    const double faithful = RenderOurs(bytes, seconds, ORVO_PRESET_FAITHFUL);
    Report("faithful", seconds, faithful);
    if (format == "XM")
        timing.ours = faithful;
    const double ours = RenderOurs(bytes, seconds, ORVO_PRESET_CLASSIC);
    Report("classic", seconds, ours);
#if HAVE_OPENMPT
    try {
        const double peer = RenderOpenmpt(bytes, seconds);
        Report("libopenmpt", seconds, peer);
        timing.openmpt = peer;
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
    timing.xmp = xmp;
    if (ours > 0 && faithful > 0 && xmp > 0)
        std::printf("  speed / libxmp: classic %.2fx, faithful %.2fx\n", xmp / ours,
                    xmp / faithful);
#endif
    g_timings.push_back(timing);
}

// One line a module: seconds of audio per CPU second for ours (the module's own preset) and the
// peers, and ours as a multiple of each; then each format's lowest and mean multiples.
void Summary(double seconds) {
    std::printf("\n%-34s %-4s %9s %9s %9s %8s %8s\n", "module", "fmt", "ours", "openmpt", "xmp",
                "/openmpt", "/xmp");
    auto rate = [&](double cpu) { return cpu > 0 ? seconds / cpu : 0.0; };
    auto ratio = [](double peer, double ours) { return ours > 0 && peer > 0 ? peer / ours : 0.0; };
    for (const Timing& t : g_timings)
        std::printf("%-34.34s %-4s %9.0f %9.0f %9.0f %7.2fx %7.2fx\n", t.name.c_str(),
                    t.format.c_str(), rate(t.ours), rate(t.openmpt), rate(t.xmp),
                    ratio(t.openmpt, t.ours), ratio(t.xmp, t.ours));
    for (const char* format : {"XM", "MOD", "S3M", "IT"}) {
        double lowMpt = 1e9, lowXmp = 1e9, sumMpt = 0, sumXmp = 0;
        int count = 0;
        for (const Timing& t : g_timings) {
            if (t.format != format || t.ours <= 0 || t.openmpt <= 0 || t.xmp <= 0)
                continue;
            lowMpt = std::min(lowMpt, t.openmpt / t.ours);
            lowXmp = std::min(lowXmp, t.xmp / t.ours);
            sumMpt += t.openmpt / t.ours;
            sumXmp += t.xmp / t.ours;
            ++count;
        }
        if (count > 0)
            std::printf("%-4s %2d modules: ours / openmpt lowest %.2fx mean %.2fx; ours / xmp "
                        "lowest %.2fx mean %.2fx\n",
                        format, count, lowMpt, sumMpt / count, lowXmp, sumXmp / count);
    }
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same render on one thread, then on two at once (a player each): audio seconds rendered
// per wall second by two, over one's. On a machine busy with other work the wall times say
// little, so the CPU time each render's thread took is shown too: two renders that share
// nothing each take about the CPU time of one alone.
void BenchThreads(const std::string& name, const std::vector<uint8_t>& bytes, double seconds) {
    std::printf("%s (%s), faithful, two players on two threads:\n", name.c_str(),
                ModuleFormat(bytes, "?").c_str());
    auto render = [&](uint64_t* sink, double* cpu) {
        const double start = ThreadCpuSeconds();
        RenderOurs(bytes, seconds, ORVO_PRESET_FAITHFUL, sink);
        *cpu = ThreadCpuSeconds() - start;
    };
    uint64_t sinks[3] = {};
    double cpu[3] = {};
    double start = WallSeconds();
    render(&sinks[0], &cpu[0]);
    const double one = WallSeconds() - start;
    start = WallSeconds();
    std::thread other(render, &sinks[2], &cpu[2]);
    render(&sinks[1], &cpu[1]);
    other.join();
    const double two = WallSeconds() - start;
    g_sink += sinks[0] + sinks[1] + sinks[2];
    std::printf("  one thread  %.3f s wall, %.3f s CPU for %.0f s of audio\n", one, cpu[0],
                seconds);
    std::printf("  two threads %.3f s wall, %.3f + %.3f s CPU for 2 x %.0f s: %.2fx the work of "
                "one by the wall clock, %.2fx by CPU time\n",
                two, cpu[1], cpu[2], seconds, 2 * one / two, 2 * cpu[0] / std::max(cpu[1], cpu[2]));
}

// The median CPU time of `runs` calls of `load` (each loads and frees the module once).
template <class Load> double MedianCpu(int runs, Load load) {
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        const double start = CpuSeconds();
        if (!load())
            return -1;
        times.push_back(CpuSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BenchLoad(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::printf("%s (%s, %zu bytes), load time (median of 15):\n", name.c_str(),
                ModuleFormat(bytes, "?").c_str(), bytes.size());
    auto report = [](const char* who, double cpu) {
        if (cpu < 0)
            std::printf("  %-11s failed\n", who);
        else
            std::printf("  %-11s %8.2f ms\n", who, cpu * 1000);
    };
    orvo_player* player = orvo_player_create(kRate, nullptr);
    report("ours", MedianCpu(15, [&] {
               orvo_song* song = orvo_player_load_memory(player, bytes.data(), bytes.size());
               orvo_song_free(song);
               return song != nullptr;
           }));
    orvo_player_destroy(player);
#if HAVE_OPENMPT
    report("libopenmpt", MedianCpu(15, [&] {
               try {
                   openmpt::module mod(bytes);
                   return true;
               } catch (const std::exception&) {
                   return false;
               }
           }));
#endif
#if HAVE_XMP
    report("libxmp", MedianCpu(15, [&] {
               xmp_context ctx = xmp_create_context();
               const bool ok =
                   xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) == 0;
               if (ok)
                   xmp_release_module(ctx);
               xmp_free_context(ctx);
               return ok;
           }));
#endif
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 120;
    bool threads = false, load = false, formats = false;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--seconds" && k + 1 < argc) {
            seconds = std::atof(argv[++k]);
        } else if (a == "--threads") {
            threads = true;
        } else if (a == "--load") {
            load = true;
        } else if (a == "--formats") {
            formats = true;
        } else if (a == "--help") {
            std::printf("usage: music_bench [--seconds N] [--threads] [--load] [--formats] "
                        "[FILE ...]\n"
                        "A FILE is an XM, MOD, S3M or IT module, told apart by its content.\n");
            return 0;
        } else {
            files.push_back(a);
        }
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> modules;
    if (files.empty() && !formats) {
        modules.emplace_back("(a) 8-channel demo module", xm::Write(xmgen::Demo()));
        modules.emplace_back("(b) 32-channel stress module", xm::Write(xmgen::Stress32()));
        modules.emplace_back("(c) long 16-bit samples, seed 1", xm::Write(xmgen::LongSamples(1)));
        modules.emplace_back("(d) long 16-bit samples, seed 2", xm::Write(xmgen::LongSamples(2)));
    }
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        modules.emplace_back(f, std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>()));
    }
    if (formats) {
        for (auto& [name, bytes] : formatmodules::FormatModules())
            modules.emplace_back("generated " + name, std::move(bytes));
    }
    for (const auto& [name, bytes] : modules) {
        if (load)
            BenchLoad(name, bytes);
        else if (threads)
            BenchThreads(name, bytes, seconds);
        else
            Bench(name, bytes, seconds);
    }
    if (!load && !threads)
        Summary(seconds);
    return g_sink == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
