// xmplay: plays an XM module on the sound device in real time with a live status line, until
// the song first returns to a position it already played (or for ever with --loop), or until
// the user presses q or Ctrl-C.
//
// [SECTION] Command line
// [SECTION] Module file
// [SECTION] Rows heard
// [SECTION] Terminal
// [SECTION] Status
// [SECTION] main

#include "intro/music/music.h"
#include "intro/music/music_internal.h"
#include "platform/win32/win32_thread.h"
#include "platform/winmm/mmsystem.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// [SECTION] Command line ------------------------------------------------------------------------

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string path;
    bool loop = false;
    bool classic = false;
    int32_t rate = 44100;
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: xmplay [--loop] [--rate HZ] [--classic] IN.xm\n"
                      "Plays an XM module on the sound device with a live status line.\n"
                      "\n"
                      "  --loop       play for ever (default: stop when the song first loops)\n"
                      "  --rate HZ    mixing rate, 8000 to 192000 (default 44100)\n"
                      "  --classic    play exactly the engine the intro uses (default: the\n"
                      "               faithful mode, which sounds as other XM players do)\n"
                      "  --help       show this text\n"
                      "\n"
                      "Keys: q or Ctrl-C quits. SDL_AUDIODRIVER picks the sound driver.\n");
}

// Returns kExitOk when the options are usable, else the exit code to end with.
int ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            std::exit(kExitOk);
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--classic") {
            options.classic = true;
        } else if (arg == "--rate") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "xmplay: --rate needs a value\n");
                return kExitUsage;
            }
            char* end = nullptr;
            long rate = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || rate < 8000 || rate > 192000) {
                std::fprintf(stderr, "xmplay: --rate must be a number from 8000 to 192000\n");
                return kExitUsage;
            }
            options.rate = static_cast<int32_t>(rate);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "xmplay: unknown option %s\n", arg.c_str());
            PrintUsage(stderr);
            return kExitUsage;
        } else if (options.path.empty()) {
            options.path = arg;
        } else {
            std::fprintf(stderr, "xmplay: only one module can be played\n");
            return kExitUsage;
        }
    }
    if (options.path.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    return kExitOk;
}

// [SECTION] Module file -------------------------------------------------------------------------

// The player reads through five callbacks; xmplay serves the whole file from memory.
std::vector<uint8_t> g_module;

struct ModuleHandle {
    int32_t position = 0;
};

void* ModuleOpen(const char*) {
    return new ModuleHandle;
}
void ModuleClose(void* handle) {
    delete static_cast<ModuleHandle*>(handle);
}
int32_t ModuleRead(void* buffer, int32_t size, void* handle) {
    auto* h = static_cast<ModuleHandle*>(handle);
    int32_t total = static_cast<int32_t>(g_module.size());
    int32_t n = size < total - h->position ? size : total - h->position;
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, g_module.data() + h->position, static_cast<size_t>(n));
    h->position += n;
    return n;
}
void ModuleSeek(void* handle, int32_t offset, int32_t mode) {
    auto* h = static_cast<ModuleHandle*>(handle);
    int64_t total = static_cast<int64_t>(g_module.size());
    int64_t position = h->position;
    switch (mode) {
    case MUSIC_SEEK_SET:
        position = offset;
        break;
    case MUSIC_SEEK_CUR:
        position += offset;
        break;
    case MUSIC_SEEK_END:
        position = total;
        break;
    default:
        break;
    }
    position = position < 0 ? 0 : (position > total ? total : position);
    h->position = static_cast<int32_t>(position);
}
int32_t ModuleTell(void* handle) {
    return static_cast<ModuleHandle*>(handle)->position;
}

bool ReadModuleFile(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a directory" : "not a regular file";
        std::fclose(file);
        return false;
    }
    if (info.st_size > 0x7FFFFFFF) {
        error = "file too large";
        std::fclose(file);
        return false;
    }
    g_module.resize(static_cast<size_t>(info.st_size));
    size_t got = std::fread(g_module.data(), 1, g_module.size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "read error";
        return false;
    }
    g_module.resize(got);
    return true;
}

// [SECTION] Rows heard --------------------------------------------------------------------------

// The output thread mixes up to a ring ahead of what is heard. The observer keeps the rows begun
// lately with the frame at which each begins, so the status line can show the row being heard,
// and it finds where the song first loops. Everything here is guarded by the mixing lock: the
// observer runs under it, and the main thread takes it to read.
struct RowStart {
    int32_t order, row, speed, bpm;
    uint64_t frame;
};

struct RowWatch {
    bool detectLoop = true;
    // The song has looped when a row starts at an order position and row it already played; the
    // returns of pattern loops (E6y) do not count: their rows may play again. The same rule as
    // xmrender's once-through render, so both tools stop at the same point of a song.
    std::unordered_set<uint32_t> played;
    int32_t lastOrder = -1, lastRow = -1;
    bool looped = false;
    RowStart loop{};                     // where it went back to, and when
    std::array<RowStart, 1024> recent{}; // a ring of the latest rows, far more than a ring holds
    uint64_t count = 0;
};

uint32_t PositionKey(int32_t order, int32_t row) {
    return static_cast<uint32_t>(order) << 16 | (static_cast<uint32_t>(row) & 0xFFFF);
}

void WatchRow(const MusicRowEvent& event, void* user) {
    auto* watch = static_cast<RowWatch*>(user);
    RowStart start{event.order, event.row, event.song->speed, event.song->bpm, event.frame};
    watch->recent[watch->count++ % watch->recent.size()] = start;
    if (!watch->detectLoop || watch->looped) {
        return;
    }
    if (event.patternLoopReturn && event.order == watch->lastOrder) {
        for (int32_t row = event.row; row <= watch->lastRow; ++row) {
            watch->played.erase(PositionKey(event.order, row));
        }
    }
    if (!watch->played.insert(PositionKey(event.order, event.row)).second) {
        watch->looped = true;
        watch->loop = start;
        return;
    }
    watch->lastOrder = event.order;
    watch->lastRow = event.row;
}

// [SECTION] Terminal ----------------------------------------------------------------------------

std::atomic<bool> g_quitSignal{false};

void OnSignal(int) {
    g_quitSignal.store(true);
}

// Puts a terminal on standard input into single-key mode for as long as it lives.
class KeyReader {
public:
    KeyReader() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~KeyReader() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
    }
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // True when q was pressed since the last call.
    bool QuitPressed() {
        if (!active_) {
            return false;
        }
        char keys[32];
        ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
        for (ssize_t i = 0; i < n; ++i) {
            if (keys[i] == 'q' || keys[i] == 'Q') {
                return true;
            }
        }
        return false;
    }

private:
    termios saved_{};
    bool active_ = false;
};

// [SECTION] Status ------------------------------------------------------------------------------

struct Status {
    int32_t order, pattern, row, rows, timeMs, speed, bpm, voices, songLength;
    bool loopHeard; // the sound has reached the point where the song loops
};

// What is heard now, from one snapshot under the mixing lock.
Status ReadStatus(const MusicSong* song, const RowWatch& watch) {
    const MusicOutputGeometry& geometry = MusicGetOutputGeometry();
    // Between a ring and a ring less one block is mixed ahead of the play cursor.
    const uint64_t lead = static_cast<uint64_t>(geometry.ringFrames - geometry.blockFrames / 2);
    Status s{};
    MusicLockMixing();
    uint64_t heard = song->framesMixed > lead ? song->framesMixed - lead : 0;
    RowStart row{0, 0, song->defaultSpeed, song->defaultBpm, 0};
    uint64_t kept = std::min<uint64_t>(watch.count, watch.recent.size());
    for (uint64_t i = 0; i < kept; ++i) {
        const RowStart& r = watch.recent[(watch.count - 1 - i) % watch.recent.size()];
        if (r.frame <= heard) {
            row = r;
            break;
        }
    }
    s.loopHeard = watch.looped && heard >= watch.loop.frame;
    s.order = row.order;
    s.row = row.row;
    s.speed = row.speed;
    s.bpm = row.bpm;
    s.songLength = song->songLength;
    s.pattern = s.order >= 0 && s.order < 256 ? song->orders[s.order] : 0;
    s.rows = s.pattern < song->patternSlots ? song->patterns[s.pattern].rows : 0;
    for (const MusicListLink* link = song->activeVoices.next; link != &song->activeVoices;
         link = link->next) {
        if (reinterpret_cast<const MixerVoice*>(link)->sample != nullptr) {
            ++s.voices; // as mixed: a fraction of a second ahead
        }
    }
    MusicUnlockMixing();
    s.timeMs = static_cast<int32_t>(heard * 1000 / static_cast<uint64_t>(geometry.mixRate));
    return s;
}

std::string FormatStatus(const Status& s, int32_t channels) {
    char line[160];
    int32_t seconds = s.timeMs / 1000;
    std::snprintf(line, sizeof line,
                  "order %3d/%-3d pattern %3d  row %3d/%-3d  %2d:%02d.%d  speed %2d  bpm %3d  "
                  "voices %2d/%d",
                  s.order, s.songLength, s.pattern, s.row, s.rows, seconds / 60, seconds % 60,
                  s.timeMs % 1000 / 100, s.speed, s.bpm, s.voices, channels);
    return line;
}

// [SECTION] main --------------------------------------------------------------------------------

int Play(const Options& options) {
    std::string error;
    if (!ReadModuleFile(options.path, error)) {
        std::fprintf(stderr, "xmplay: cannot open %s: %s\n", options.path.c_str(), error.c_str());
        return kExitFailure;
    }
    MusicSetFileCallbacks(ModuleOpen, ModuleClose, ModuleRead, ModuleSeek, ModuleTell);
    winmmSelectWaveOut(WaveOutBackend::Sound);
    if (!MusicInit(options.rate)) {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        std::fprintf(stderr, "xmplay: no sound device could be opened%s%s%s\n",
                     driver ? " (SDL_AUDIODRIVER=" : "", driver ? driver : "", driver ? ")" : "");
        return kExitFailure;
    }
    MusicSetEngineMode(options.classic ? MUSIC_MODE_CLASSIC : MUSIC_MODE_FAITHFUL);
    MusicSong* song = MusicLoadSong(options.path.c_str(), nullptr);
    if (song == nullptr) {
        std::fprintf(stderr, "xmplay: %s is not a loadable XM module\n", options.path.c_str());
        MusicClose();
        return kExitFailure;
    }
    MusicSongInfo info{};
    MusicGetSongInfo(song, &info);

    RowWatch watch;
    watch.detectLoop = !options.loop;
    MusicSetRowObserver(WatchRow, &watch);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    const bool terminal = isatty(STDOUT_FILENO);
    std::printf("xmplay: %s, %d channels, %d orders%s\n", options.path.c_str(), info.channelCount,
                info.songLength, options.loop ? ", looping" : "");
    std::fflush(stdout);
    MusicPlaySong(song);

    bool songEnded = false;
    {
        KeyReader keys;
        DWORD lastLine = timeGetTime();
        for (;;) {
            if (g_quitSignal.load() || keys.QuitPressed()) {
                break;
            }
            Status status = ReadStatus(song, watch);
            if (status.loopHeard) {
                songEnded = true; // played once through, up to its loop
                break;
            }
            std::string line = FormatStatus(status, info.channelCount);
            if (terminal) {
                winsize size{};
                if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
                    line.size() >= size.ws_col) {
                    line.resize(size.ws_col - 1u); // one line, however narrow the terminal
                }
                std::printf("\r%s\x1b[K", line.c_str());
                std::fflush(stdout);
            } else if (timeGetTime() - lastLine >= 1000) {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
                lastLine = timeGetTime();
            }
            Sleep(50);
        }
        if (terminal) {
            std::printf("\n");
        }
    }
    MusicSetRowObserver(nullptr, nullptr); // the thread no longer touches the watch
    if (songEnded) {
        std::printf("xmplay: end of song (it loops back to order %d, row %d)\n", watch.loop.order,
                    watch.loop.row);
    }
    MusicFreeSong(song);
    MusicClose();
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = ParseOptions(argc, argv, options); status != kExitOk) {
        return status;
    }
    return Play(options);
}
