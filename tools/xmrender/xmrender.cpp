// xmrender IN OUT [--seconds N | --loops N] [--rate HZ] [--positions] [--stems DIR]
//           [--classic]
// xmrender --info IN
//
// Renders a module (XM, MOD, S3M or IT, told apart by content) offline, pulled from a player of
// the library, as 16-bit stereo PCM: to a WAV file (RF64 when it passes 4 GiB), a FLAC file, or raw
// on standard output ("-"). By default it renders the song once through: until the song first
// returns to a row it has already played (the returns of pattern loops, E6y, do not count), at most
// 30 minutes a pass.
// --stems writes one file per channel beside (or instead of) the mix; each is rendered afresh with
// every other channel muted, so the stems sum to the mix within rounding. The player's faithful
// mode is the default (as other XM players sound); --classic plays the engine the intro uses.
#include "orvo_version.h"
#include "tools/xmtool/module_file.h"
#include "tools/xmtool/song_facts.h"
#include "tools/xmtool/sound_writer.h"

#include <orvo-music/orvo_music.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr uint64_t kLongestPassSeconds = 30 * 60;

// [SECTION] Command line ------------------------------------------------------------------------

struct Options {
    std::string in, out, stemsDir;
    double seconds = -1;
    int32_t loops = 1;
    int32_t rate = 44100;
    bool positions = false;
    bool info = false;
    bool classic = false;
};

void Usage(FILE* to) {
    std::fprintf(
        to, "usage: xmrender IN OUT [--seconds N | --loops N] [--rate HZ] [--positions]\n"
            "             [--stems DIR] [--classic]\n"
            "       xmrender --info IN\n"
            "Renders a module to 16-bit stereo sound, by default once through (until the song\n"
            "returns to a row it already played; at most 30 minutes a pass). IN is an XM, MOD,\n"
            "S3M or IT file, told apart by its content; MOD, S3M and IT play with their own\n"
            "trackers' behaviours as far as the engine has them yet. S3M's AdLib instruments\n"
            "are loaded but stay silent.\n"
            "OUT's name picks the format: NAME.wav (RF64 past 4 GiB), NAME.flac, or - for raw\n"
            "little-endian PCM (left, right) on standard output.\n"
            "  --seconds N   render exactly N seconds instead\n"
            "  --loops N     play the song N times through (default 1)\n"
            "  --rate HZ     mix rate, 8000..192000 (default 44100)\n"
            "  --positions   print 'time_ms order row' on stdout for every row as it begins\n"
            "  --stems DIR   also write one file per channel into DIR (channel-01.wav, ...), in\n"
            "                OUT's format (WAV when OUT is - or left out); OUT is then optional\n"
            "  --info        print the song's facts (format, title, length, instruments, IT's\n"
            "                message...) and exit\n"
            "  --classic     play exactly the engine the intro uses (default: the faithful\n"
            "                mode, which sounds as other XM players do; row timing is the same)\n"
            "  --version     print the version\n"
            "A progress line goes to stderr for renders longer than a second when stderr is a\n"
            "terminal.\n");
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

// Returns 0 when the options are usable, else the exit code to end with.
int ParseOptions(int argc, char** argv, Options& o) {
    std::vector<std::string> files;
    bool loopsGiven = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("xmrender %s\n", ORVO_VERSION);
            std::exit(0);
        } else if (a == "--seconds" || a == "--rate" || a == "--loops" || a == "--stems") {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "xmrender: %s needs a value\n", a.c_str());
                return kExitUsage;
            }
            const char* v = argv[++k];
            double number = 0;
            bool ok = true;
            if (a == "--seconds") {
                ok = ParseNumber(v, 0, 24 * 3600, &o.seconds);
            } else if (a == "--rate") {
                ok = ParseNumber(v, 8000, 192000, &number) && number == static_cast<int>(number);
                o.rate = static_cast<int32_t>(number);
            } else if (a == "--loops") {
                ok = ParseNumber(v, 1, 1000, &number) && number == static_cast<int>(number);
                o.loops = static_cast<int32_t>(number);
                loopsGiven = true;
            } else {
                o.stemsDir = v;
                ok = !o.stemsDir.empty();
            }
            if (!ok) {
                std::fprintf(stderr, "xmrender: bad value for %s: %s\n", a.c_str(), v);
                return kExitUsage;
            }
        } else if (a == "--positions") {
            o.positions = true;
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "--classic") {
            o.classic = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "xmrender: unknown option %s\n", a.c_str());
            Usage(stderr);
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    const size_t wanted = o.info ? 1 : (o.stemsDir.empty() ? 2 : 0);
    if (files.empty() || files.size() > 2 || (wanted != 0 && files.size() != wanted)) {
        Usage(stderr);
        return kExitUsage;
    }
    o.in = files[0];
    o.out = files.size() > 1 ? files[1] : "";
    if (loopsGiven && o.seconds >= 0) {
        std::fprintf(stderr, "xmrender: --seconds and --loops exclude each other\n");
        return kExitUsage;
    }
    if (o.out == "-" && o.positions) {
        std::fprintf(stderr, "xmrender: --positions and raw sound (-) cannot share stdout\n");
        return kExitUsage;
    }
    if (!o.out.empty() && SoundFormatOf(o.out) == SoundFormat::None) {
        std::fprintf(stderr,
                     "xmrender: cannot tell the format of %s: end its name in .wav or .flac, "
                     "or give - for raw PCM on stdout\n",
                     o.out.c_str());
        return kExitUsage;
    }
    return 0;
}

// [SECTION] Rows: --positions ---------------------------------------------------------------------

// The rows begun, printed once the frames they describe are written. The player's loop count
// ends the render, so a row the render stops at is never written and never printed.
struct RowLog {
    int32_t rate = 44100;
    std::vector<std::string> lines;
    std::vector<uint64_t> lineFrames;
};

void OnRow(const orvo_row_event* e, void* user) {
    auto* log = static_cast<RowLog*>(user);
    char line[64];
    std::snprintf(
        line, sizeof line, "%llu %d %d",
        static_cast<unsigned long long>(e->frame * 1000 / static_cast<uint64_t>(log->rate)),
        e->order, e->row);
    log->lines.emplace_back(line);
    log->lineFrames.push_back(e->frame);
}

// [SECTION] Progress ------------------------------------------------------------------------------

// One line on stderr, redrawn in place, once a render has taken a second; only on a terminal.
class Progress {
public:
    explicit Progress(int32_t rate) : rate_(rate), shown_(isatty(STDERR_FILENO) != 0) {}
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of `total` frames (total 0 when not known) of render `part` (from 1) of `parts`.
    void Show(uint64_t done, uint64_t total, int part, int parts) {
        if (!shown_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        std::string line = "xmrender: " + Time(done);
        if (total > 0) {
            char percent[32];
            std::snprintf(percent, sizeof percent, " of %s (%d%%)", Time(total).c_str(),
                          static_cast<int>(std::min<uint64_t>(done * 100 / total, 100)));
            line += percent;
        }
        if (parts > 1)
            line += ", file " + std::to_string(part) + " of " + std::to_string(parts);
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        drawn_ = true;
    }
    void Clear() {
        if (drawn_)
            std::fprintf(stderr, "\r\x1b[K");
        drawn_ = false;
    }

private:
    std::string Time(uint64_t frames) const {
        return FormatDuration(static_cast<int32_t>(frames * 1000 / static_cast<uint64_t>(rate_)));
    }
    int32_t rate_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// [SECTION] Rendering -----------------------------------------------------------------------------

struct Render {
    std::string out; // file name, or "-"
    int solo = -1;   // the one channel heard, or -1 for all
};

// Renders the song from its start (as it first played: every render starts from the same voices)
// into the writer. Returns false with a message printed when rendering or writing fails.
bool RenderOnce(orvo_player* player, orvo_song* song, const Options& o, const Render& r,
                SoundWriter& writer, bool printPositions, uint64_t expected, Progress& progress,
                int part, int parts) {
    const int32_t channels = SongInfo(song).channel_count;
    for (int32_t c = 0; c < channels; ++c)
        orvo_song_set_channel_muted(song, c, r.solo >= 0 && c != r.solo);

    RowLog log;
    log.rate = o.rate;
    orvo_player_set_row_observer(player, printPositions ? OnRow : nullptr, &log);
    // Once through (or N times) ends the render by itself; a time in seconds loops for ever
    // and stops at the frame count.
    orvo_player_set_loop_count(player, o.seconds >= 0 ? ORVO_LOOP_FOREVER : o.loops);
    const uint64_t cap = o.seconds >= 0
                             ? static_cast<uint64_t>(o.seconds * o.rate + 0.5)
                             : static_cast<uint64_t>(o.rate) * kLongestPassSeconds * o.loops;
    bool ok = orvo_song_play(song) == ORVO_OK;
    std::vector<int16_t> frames(2 * 16384);
    uint64_t written = 0;
    size_t printed = 0;
    while (ok && written < cap) {
        const auto want =
            static_cast<int32_t>(std::min<uint64_t>(frames.size() / 2, cap - written));
        const int32_t got = orvo_player_render_s16(player, frames.data(), want);
        if (got <= 0)
            break;
        if (!writer.Write(frames.data(), got)) {
            ok = false;
            break;
        }
        written += static_cast<uint64_t>(got);
        while (printed < log.lines.size() && log.lineFrames[printed] < written) {
            std::printf("%s\n", log.lines[printed].c_str());
            ++printed;
        }
        progress.Show(written, expected, part, parts);
        if (got < want)
            break;
    }
    orvo_player_set_row_observer(player, nullptr, nullptr);
    orvo_song_stop(song);
    const bool finished = writer.Finish();
    if (!ok || !finished) {
        progress.Clear();
        std::fprintf(stderr, "xmrender: writing %s failed: %s\n",
                     r.out == "-" ? "standard output" : r.out.c_str(), writer.Error().c_str());
    }
    return ok && finished;
}

std::string StemName(const std::string& dir, int channel, SoundFormat format) {
    char name[32];
    std::snprintf(name, sizeof name, "channel-%02d%s", channel + 1, SoundFormatExtension(format));
    return dir + "/" + name;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (int status = ParseOptions(argc, argv, o); status != 0)
        return status;

    orvo_result result = ORVO_OK;
    orvo_player* player = orvo_player_create(o.rate, &result);
    if (!player) {
        std::fprintf(stderr, "xmrender: cannot make a player at %d Hz: %s\n", o.rate,
                     orvo_result_name(result));
        return kExitFailure;
    }
    orvo_player_set_preset(player, o.classic ? ORVO_PRESET_CLASSIC : ORVO_PRESET_AUTO);
    std::string error;
    orvo_song* song = LoadModuleFile(player, o.in, error);
    if (!song) {
        std::fprintf(stderr, "xmrender: %s\n", error.c_str());
        orvo_player_destroy(player);
        return kExitFailure;
    }
    if (o.info) {
        PrintSongFacts(stdout, o.in, song);
        orvo_player_destroy(player);
        return 0;
    }
    const orvo_song_info info = SongInfo(song);

    // The renders: the mix (when OUT is given), then each channel alone.
    std::vector<Render> renders;
    if (!o.out.empty())
        renders.push_back({o.out, -1});
    if (!o.stemsDir.empty()) {
        if (mkdir(o.stemsDir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "xmrender: cannot create %s: %s\n", o.stemsDir.c_str(),
                         std::strerror(errno));
            orvo_player_destroy(player);
            return kExitFailure;
        }
        const SoundFormat format =
            SoundFormatOf(o.out) == SoundFormat::Flac ? SoundFormat::Flac : SoundFormat::Wav;
        for (int c = 0; c < info.channel_count; ++c)
            renders.push_back({StemName(o.stemsDir, c, format), c});
    }

    // The expected length, for the progress line.
    const uint64_t maxFrames = o.seconds >= 0
                                   ? static_cast<uint64_t>(o.seconds * o.rate + 0.5)
                                   : static_cast<uint64_t>(o.rate) * kLongestPassSeconds * o.loops;
    const uint64_t expected =
        o.seconds >= 0
            ? maxFrames
            : static_cast<uint64_t>(std::max(info.once_through_ms, 0)) * o.rate / 1000 * o.loops;

    Progress progress(o.rate);
    int status = 0;
    for (size_t k = 0; k < renders.size() && status == 0; ++k) {
        std::unique_ptr<SoundWriter> writer =
            OpenSoundWriter(renders[k].out, o.rate, maxFrames, error);
        if (!writer) {
            std::fprintf(stderr, "xmrender: cannot write %s: %s\n", renders[k].out.c_str(),
                         error.c_str());
            status = kExitFailure;
            break;
        }
        if (!RenderOnce(player, song, o, renders[k], *writer, o.positions && k == 0, expected,
                        progress, static_cast<int>(k) + 1, static_cast<int>(renders.size())))
            status = kExitFailure;
    }
    progress.Clear();
    orvo_player_destroy(player); // frees the song too
    return status;
}
