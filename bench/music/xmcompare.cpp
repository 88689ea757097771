// xmcompare: how close our player sounds to two other module players. Renders each module with
// ours (classic and faithful mode), libopenmpt and libxmp, all with linear interpolation, full
// stereo separation, 44100 Hz and the same length, and prints for each of our modes its
// distance to each peer next to the distance between the two peers (log-spectral distance in
// mel bands, lower is closer; loudness envelope correlation, higher is closer; both after level
// matching, see audio_distance.h).
//
//   xmcompare [--seconds N] [--wav-dir DIR] [--only TEXT] [--behaviour NAME=VALUE]...
//             [--own] [--mono] [FILE ...]
//   xmcompare --behaviours
//
// A FILE is an XM, MOD, S3M or IT module, told apart by its content; files are compared in one
// table per format, each with its mean.
//
// --only keeps the generated modules whose names contain TEXT. --behaviour switches one of the
// player's named behaviours in both of our modes (after the mode's preset), to hear what that
// one difference does; --behaviours lists their names.
//
// --own puts each file's own preset (a MOD's or S3M's tracker's) in place of the classic mode,
// beside the faithful XM mode the other formats played with before they had their own.
//
// --mono compares the mixes of left and right, so that the players' choices of pans drop out
// (libopenmpt pans a MOD's channels at a quarter and three quarters, the Amiga and libxmp hard
// left and right) and what is left is the notes, their timing, pitch and volume.
//
// Without files it runs the generated feature modules and songs (feature_modules.h), then the
// same features written as MOD, S3M and IT (format_modules.h).
#include "bench/music/audio_distance.h"
#include "bench/music/feature_modules.h"
#include "bench/music/format_modules.h"
#include "bench/music/module_format.h"

#include <orvo-music/orvo_music.h>

#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;
using audiodistance::Stereo;

// The first of our two modes: the classic preset, or with --own each file's own.
int32_t g_firstPreset = ORVO_PRESET_CLASSIC;

// With --mono every render is compared as the mix of its two channels.
bool g_mono = false;

// Both channels of each frame set to their mean.
void MixToMono(Stereo& s) {
    for (size_t k = 0; k + 1 < s.size(); k += 2)
        s[k] = s[k + 1] = 0.5f * (s[k] + s[k + 1]);
}

// Behaviours switched on top of both presets: (index, value).
std::vector<std::pair<int32_t, int32_t>> g_switches;

Stereo RenderOurs(const std::vector<uint8_t>& bytes, int32_t preset, size_t frames) {
    Stereo out;
    orvo_player* player = orvo_player_create(kRate, nullptr);
    orvo_song* song =
        player ? orvo_player_load_memory(player, bytes.data(), bytes.size()) : nullptr;
    if (song) {
        if (preset == ORVO_PRESET_AUTO) {
            // The file's own preset by name, so that --behaviour switches apply on top of it.
            orvo_song_info info{};
            info.size = sizeof info;
            orvo_song_get_info(song, &info);
            const std::string format = info.format;
            preset = format == "MOD"   ? ORVO_PRESET_PROTRACKER
                     : format == "S3M" ? ORVO_PRESET_SCREAMTRACKER3
                     : format == "IT"  ? ORVO_PRESET_IMPULSETRACKER
                                       : ORVO_PRESET_FAITHFUL;
        }
        orvo_player_set_preset(player, preset);
        for (const auto& [behaviour, value] : g_switches)
            orvo_player_set_behaviour(player, behaviour, value);
        orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER);
        orvo_song_play(song);
        std::vector<int16_t> samples(2 * frames);
        size_t done = 0;
        while (done < frames) {
            const int32_t n = orvo_player_render_s16(
                player, samples.data() + 2 * done, int32_t(std::min<size_t>(65536, frames - done)));
            if (n <= 0)
                break;
            done += size_t(n);
        }
        out.reserve(2 * frames);
        for (int16_t v : samples)
            out.push_back(float(v) / 32768.0f);
    }
    orvo_player_destroy(player);
    return out;
}

// "name=value" to a switch; false when the name is unknown or the value not a number.
bool ParseSwitch(const std::string& text) {
    const size_t eq = text.find('=');
    const int32_t index = orvo_behaviour_find(text.substr(0, eq).c_str());
    if (eq == std::string::npos || index < 0)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + eq + 1, &end, 10);
    if (end == text.c_str() + eq + 1 || *end)
        return false;
    g_switches.emplace_back(index, int32_t(value));
    return true;
}

Stereo RenderOpenmpt(const std::vector<uint8_t>& bytes, size_t frames) {
    Stereo out(2 * frames, 0.0f);
    try {
        openmpt::module mod(bytes);
        mod.set_repeat_count(-1);
        mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        mod.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
        size_t done = 0;
        while (done < frames) {
            const size_t n = mod.read_interleaved_stereo(
                kRate, std::min<size_t>(4096, frames - done), out.data() + 2 * done);
            if (n == 0)
                break;
            done += n;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "libopenmpt: %s\n", e.what());
        out.clear();
    }
    return out;
}

Stereo RenderXmp(const std::vector<uint8_t>& bytes, size_t frames) {
    Stereo out;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return out;
    }
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_set_player(ctx, XMP_PLAYER_MIX, 100);
    std::vector<int16_t> buffer(2 * frames);
    xmp_play_buffer(ctx, buffer.data(), int(buffer.size() * 2), 0);
    out.reserve(2 * frames);
    for (int16_t v : buffer)
        out.push_back(float(v) / 32768.0f);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return out;
}

void WriteWav(const std::string& path, const Stereo& s) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(s.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (float v : s) {
        const long q = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        u16(uint16_t(int16_t(q)));
    }
}

struct Totals {
    double sums[5][2] = {};
    int count = 0;
};

void Compare(const std::string& name, const std::vector<uint8_t>& bytes, double seconds,
             const std::string& wavDir, Totals& totals) {
    const size_t frames = size_t(seconds * kRate);
    Stereo classic = RenderOurs(bytes, g_firstPreset, frames);
    Stereo faithful = RenderOurs(bytes, ORVO_PRESET_FAITHFUL, frames);
    Stereo mpt = RenderOpenmpt(bytes, frames);
    Stereo xmp = RenderXmp(bytes, frames);
    if (g_mono) {
        for (Stereo* s : {&classic, &faithful, &mpt, &xmp})
            MixToMono(*s);
    }
    if (classic.empty() || mpt.empty() || xmp.empty()) {
        std::printf("%-26s could not be rendered by every player\n", name.c_str());
        return;
    }
    if (!wavDir.empty()) {
        WriteWav(wavDir + "/" + name + ".classic.wav", classic);
        WriteWav(wavDir + "/" + name + ".faithful.wav", faithful);
        WriteWav(wavDir + "/" + name + ".openmpt.wav", mpt);
        WriteWav(wavDir + "/" + name + ".xmp.wav", xmp);
    }
    const audiodistance::Distance d[5] = {
        audiodistance::Compare(classic, mpt, kRate), audiodistance::Compare(classic, xmp, kRate),
        audiodistance::Compare(faithful, mpt, kRate), audiodistance::Compare(faithful, xmp, kRate),
        audiodistance::Compare(mpt, xmp, kRate)};
    std::printf("%-26s", name.c_str());
    for (int k = 0; k < 5; ++k) {
        std::printf(" %5.2f %5.3f", d[k].melDb, d[k].envelopeR);
        totals.sums[k][0] += d[k].melDb;
        totals.sums[k][1] += d[k].envelopeR;
    }
    std::printf("\n");
    std::fflush(stdout);
    totals.count += 1;
}

void Header(const char* title) {
    const bool own = g_firstPreset == ORVO_PRESET_AUTO;
    std::printf("\n%s\n%-26s %-11s %-11s %-11s %-11s %-11s\n", title, "module",
                own ? "own:mpt" : "classic:mpt", own ? "own:xmp" : "classic:xmp", "faithf:mpt",
                "faithf:xmp", "mpt:xmp");
    std::printf("%-26s", "");
    for (int k = 0; k < 5; ++k)
        std::printf(" %5s %5s", "dB", "r");
    std::printf("\n");
}

void Mean(const Totals& t) {
    if (t.count == 0)
        return;
    std::printf("%-26s", "mean");
    for (int k = 0; k < 5; ++k)
        std::printf(" %5.2f %5.3f", t.sums[k][0] / t.count, t.sums[k][1] / t.count);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 15;
    std::string wavDir, only;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--seconds" && k + 1 < argc) {
            seconds = std::atof(argv[++k]);
        } else if (a == "--wav-dir" && k + 1 < argc) {
            wavDir = argv[++k];
        } else if (a == "--only" && k + 1 < argc) {
            only = argv[++k];
        } else if (a == "--behaviour" && k + 1 < argc) {
            if (!ParseSwitch(argv[++k])) {
                std::fprintf(stderr,
                             "xmcompare: --behaviour wants NAME=VALUE with a NAME that "
                             "--behaviours lists: %s\n",
                             argv[k]);
                return 2;
            }
        } else if (a == "--own") {
            g_firstPreset = ORVO_PRESET_AUTO;
        } else if (a == "--mono") {
            g_mono = true;
        } else if (a == "--behaviours") {
            for (int32_t b = 0; b < orvo_behaviour_count(); ++b)
                std::printf("%s\n", orvo_behaviour_name(b));
            return 0;
        } else if (a == "--help" || a == "-h") {
            std::printf(
                "usage: xmcompare [--seconds N] [--wav-dir DIR] [--only TEXT]\n"
                "                 [--behaviour NAME=VALUE]... [--own] [--mono] [FILE ...]\n"
                "       xmcompare --behaviours\n"
                "Distance of our classic and faithful modes to libopenmpt and libxmp,\n"
                "next to the distance between the two: mel-band log-spectral distance\n"
                "in dB (lower is closer) and loudness envelope correlation r (higher is\n"
                "closer). A FILE is an XM, MOD, S3M or IT module, told apart by its\n"
                "content; each format gets its own table and mean. Without files: the\n"
                "generated feature modules and songs, then generated MOD, S3M and IT.\n"
                "--behaviour switches one named behaviour in both of our modes.\n"
                "--own: each file's own preset (MOD, S3M, IT) in place of the classic one.\n"
                "--mono: compare the mixes of left and right (pans drop out).\n");
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "xmcompare: unknown option %s\n", a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "xmcompare: --seconds must be within 0..3600\n");
        return 2;
    }
    std::printf("%.0f s each, 44100 Hz, linear interpolation, full stereo separation%s\n", seconds,
                g_mono ? ", compared as mono mixes" : "");
    for (const auto& [behaviour, value] : g_switches)
        std::printf("both of our modes with %s=%d\n", orvo_behaviour_name(behaviour), value);
    if (files.empty()) {
        Totals features, songs;
        Header("Feature modules");
        for (const auto& [name, make] : features::FeatureModules())
            if (name.find(only) != std::string::npos)
                Compare(name, xm::Write(make()), seconds, wavDir, features);
        Mean(features);
        Header("Generated songs");
        for (const auto& [name, make] : features::Songs())
            if (name.find(only) != std::string::npos)
                Compare(name, xm::Write(make()), 2 * seconds, wavDir, songs);
        Mean(songs);
        // The same features written as MOD, S3M and IT, a table and mean per format.
        std::string format;
        Totals formats;
        for (const auto& [name, bytes] : formatmodules::FormatModules()) {
            if (name.find(only) == std::string::npos)
                continue;
            const std::string its = name.substr(0, name.find(' '));
            if (its != format) {
                Mean(formats);
                formats = Totals{};
                format = its;
                Header(("Generated " + format + " modules").c_str());
            }
            Compare(name, bytes, seconds, wavDir, formats);
        }
        Mean(formats);
        return 0;
    }
    struct File {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<std::pair<std::string, std::vector<File>>> byFormat; // in the order first seen
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "xmcompare: cannot open %s\n", path.c_str());
            return 1;
        }
        File file{path.substr(path.find_last_of('/') + 1),
                  {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
        const std::string format = ModuleFormat(file.bytes, "other");
        auto group = std::find_if(byFormat.begin(), byFormat.end(),
                                  [&](const auto& g) { return g.first == format; });
        if (group == byFormat.end())
            group = byFormat.insert(byFormat.end(), {format, {}});
        group->second.push_back(std::move(file));
    }
    for (const auto& [format, group] : byFormat) {
        Totals totals;
        Header((format + " modules").c_str());
        for (const File& file : group)
            Compare(file.name, file.bytes, seconds, wavDir, totals);
        Mean(totals);
    }
    return 0;
}
