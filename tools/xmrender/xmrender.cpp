// xmrender IN.xm OUT.wav [--seconds N] [--rate HZ] [--positions]
//
// Renders an XM module offline, through the player's own block filler, into a 16-bit stereo PCM
// WAV file (little-endian, left first). Without --seconds it renders the song once through: until
// the song first returns to a row it has already played (the returns of pattern loops, E6y, do
// not count), at most 30 minutes. --positions prints "time_ms order row" for every row as it
// begins.
#include "intro/music/music.h"
#include "intro/music/music_memory_files.h"
#include "intro/music/music_once_through.h"
#include "intro/music/music_wav_header.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// --- Rows: the once-through rule and --positions ---

struct RowTracker {
    int32_t rate = 44100;
    bool printPositions = false;
    bool onceThrough = true;
    MusicOnceThrough once;
    std::vector<std::string> lines; // printed once the frames they describe are written
    std::vector<uint64_t> lineFrames;

    bool Ended() const { return once.Ended(); }
    uint64_t EndFrame() const { return once.EndFrame(); }
};

void OnRow(const MusicRowEvent& e, void* user) {
    auto* t = static_cast<RowTracker*>(user);
    if (t->onceThrough && !t->once.OnRow(e))
        return;
    if (t->printPositions) {
        char line[64];
        std::snprintf(
            line, sizeof line, "%llu %d %d",
            static_cast<unsigned long long>(e.frame * 1000 / static_cast<uint64_t>(t->rate)),
            e.order, e.row);
        t->lines.emplace_back(line);
        t->lineFrames.push_back(e.frame);
    }
}

void WriteWavHeader(FILE* f, int32_t rate, uint64_t frames) {
    const auto h = MusicWavHeader(rate, frames);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), f);
}

void Usage(FILE* to) {
    std::fprintf(
        to, "usage: xmrender IN.xm OUT.wav [--seconds N] [--rate HZ] [--positions]\n"
            "Renders an XM module to a 16-bit stereo WAV file, by default once through\n"
            "(until the song returns to a row it already played; at most 30 minutes).\n"
            "  --seconds N   render exactly N seconds instead\n"
            "  --rate HZ     mix rate, 8000..192000 (default 44100)\n"
            "  --positions   print 'time_ms order row' on stdout for every row as it begins\n");
}

bool ParseNumber(const char* text, double lo, double hi, double* out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno || end == text || *end || !(v >= lo && v <= hi))
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> files;
    double seconds = -1;
    double rateValue = 44100;
    bool positions = false;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--seconds" || a == "--rate") {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "xmrender: %s needs a value\n", a.c_str());
                return 2;
            }
            const char* v = argv[++k];
            bool ok = a == "--seconds" ? ParseNumber(v, 0, 24 * 3600, &seconds)
                                       : ParseNumber(v, 8000, 192000, &rateValue);
            if (!ok) {
                std::fprintf(stderr, "xmrender: bad value for %s: %s\n", a.c_str(), v);
                return 2;
            }
        } else if (a == "--positions") {
            positions = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "xmrender: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        } else {
            files.push_back(argv[k]);
        }
    }
    if (files.size() != 2) {
        Usage(stderr);
        return 2;
    }
    const int32_t rate = static_cast<int32_t>(rateValue);

    FILE* in = std::fopen(files[0], "rb");
    if (!in) {
        std::fprintf(stderr, "xmrender: cannot open %s: %s\n", files[0], std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> module;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        module.insert(module.end(), chunk, chunk + got);
        if (module.size() > 0x7FFFFFFF)
            break;
    }
    std::fclose(in);
    if (module.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "xmrender: %s is too large\n", files[0]);
        return 1;
    }

    MusicMemoryFiles::Use(std::move(module));
    if (!MusicOfflineOpen(rate)) {
        std::fprintf(stderr, "xmrender: cannot open the player at %d Hz\n", rate);
        return 1;
    }
    MusicSong* song = MusicLoadSong(files[0], nullptr);
    if (!song) {
        std::fprintf(stderr, "xmrender: %s is not a loadable XM module\n", files[0]);
        MusicOfflineClose();
        return 1;
    }

    RowTracker tracker;
    tracker.rate = rate;
    tracker.printPositions = positions;
    tracker.onceThrough = seconds < 0;
    MusicSetRowObserver(OnRow, &tracker);

    FILE* out = std::fopen(files[1], "wb");
    if (!out) {
        std::fprintf(stderr, "xmrender: cannot write %s: %s\n", files[1], std::strerror(errno));
        MusicFreeSong(song);
        MusicOfflineClose();
        return 1;
    }
    WriteWavHeader(out, rate, 0);

    const uint64_t cap = seconds >= 0 ? static_cast<uint64_t>(seconds * rate + 0.5)
                                      : static_cast<uint64_t>(rate) * 1800;
    MusicPlaySong(song);
    std::vector<uint32_t> frames(4096);
    std::vector<uint8_t> bytes(frames.size() * 4);
    uint64_t written = 0;
    size_t printed = 0;
    bool writeFailed = false;
    while (written < cap) {
        uint64_t want = std::min<uint64_t>(frames.size(), cap - written);
        MusicOfflineRender(frames.data(), static_cast<int32_t>(want));
        if (tracker.Ended() && tracker.EndFrame() < written + want) {
            want = tracker.EndFrame() > written ? tracker.EndFrame() - written : 0;
        }
        for (uint64_t k = 0; k < want; ++k) {
            const uint32_t w = frames[k];
            for (int b = 0; b < 4; ++b)
                bytes[4 * k + b] = static_cast<uint8_t>(w >> (8 * b));
        }
        if (std::fwrite(bytes.data(), 4, want, out) != want) {
            writeFailed = true;
            break;
        }
        written += want;
        while (printed < tracker.lines.size() && tracker.lineFrames[printed] < written) {
            std::printf("%s\n", tracker.lines[printed].c_str());
            ++printed;
        }
        if (tracker.Ended() && tracker.EndFrame() <= written)
            break;
    }
    MusicSetRowObserver(nullptr, nullptr);
    MusicStopSong(song);
    MusicFreeSong(song);
    MusicOfflineClose();
    WriteWavHeader(out, rate, written);
    if (std::fclose(out) != 0 || writeFailed) {
        std::fprintf(stderr, "xmrender: writing %s failed\n", files[1]);
        return 1;
    }
    return 0;
}
