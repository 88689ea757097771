// xmplay: plays modules (XM, MOD, S3M and IT, told apart by content) on the sound device, one
// after the other, with a screen redrawn in place on a terminal (title, position, speed and tempo,
// a level bar and the current cell of every channel) and single keys to pause, seek, mute, solo,
// change the volume and move through the playlist. When standard output is not a terminal it prints
// a plain status line a second. Each file is loaded and checked before the sound device opens, and
// a file that cannot be played is reported and skipped. The player only through its installed
// headers: the library and its sound-device output.
//
// [SECTION] Command line
// [SECTION] Rows heard
// [SECTION] Status
// [SECTION] Screen
// [SECTION] Playing one song
// [SECTION] main

#include "orvo_version.h"
#include "tools/xmplay/xmplay_keys.h"
#include "tools/xmtool/module_file.h"
#include "tools/xmtool/once_through.h"
#include "tools/xmtool/song_facts.h"

#include <orvo-music/orvo_music.h>
#include <orvo-music/orvo_music_output.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// [SECTION] Command line ------------------------------------------------------------------------

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::vector<std::string> files;
    bool loop = false;
    bool info = false;
    bool classic = false;
    int32_t rate = 44100;
};

const char kKeys[] = "  space       pause and resume\n"
                     "  left right  previous and next order\n"
                     "  1 ... 0     mute and unmute channels 1 to 10\n"
                     "  up down     move the channel cursor\n"
                     "  s           solo the channel under the cursor (again: all channels)\n"
                     "  + -         volume up and down\n"
                     "  n p         next and previous file\n"
                     "  ?           show and hide these keys\n"
                     "  q           quit (Ctrl-C too)\n";

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: xmplay [--loop] [--rate HZ] [--classic] FILE...\n"
                 "       xmplay --info FILE...\n"
                 "Plays modules on the sound device, one after the other, each once through\n"
                 "(until it returns to a row it already played). A FILE is an XM, MOD, S3M or\n"
                 "IT module, told apart by its content; MOD, S3M and IT play with their own\n"
                 "trackers' behaviours as far as the engine has them yet. S3M's AdLib\n"
                 "instruments are loaded but stay silent.\n"
                 "\n"
                 "  --loop       play each module for ever (n moves on)\n"
                 "  --rate HZ    mixing rate, 8000 to 192000 (default 44100)\n"
                 "  --classic    play exactly the engine the intro uses (default: the\n"
                 "               faithful mode, which sounds as other XM players do)\n"
                 "  --info       print each module's facts (format, title, length, instruments,\n"
                 "               IT's message...) and exit\n"
                 "  --help       show this text\n"
                 "  --version    print the version\n"
                 "\n"
                 "Keys:\n%s"
                 "\n"
                 "SDL_AUDIODRIVER picks the sound driver.\n",
                 kKeys);
}

// Returns kExitOk when the options are usable, else the exit code to end with.
int ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            std::exit(kExitOk);
        } else if (arg == "--version") {
            std::printf("xmplay %s\n", ORVO_VERSION);
            std::exit(kExitOk);
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--info") {
            options.info = true;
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
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.files.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    return kExitOk;
}

// [SECTION] Rows heard --------------------------------------------------------------------------

// The song plays on until the row it goes back to is heard. The row observer (on the sound
// device's thread) finds that row and the song frame at which it begins; the main thread compares
// it with the time heard. Guarded by a lock of the watch's own: the observer never waits for the
// main thread, which never calls the player while it holds it.
struct RowWatch {
    std::mutex lock;
    bool detectLoop = true;
    OnceThrough once;       // the same rule as the player's loop count
    orvo_row_event loop{};  // where the song went back to, and when
    int32_t seekOrder = -1; // a seek asked for, until its first row begins
};

void WatchRow(const orvo_row_event* event, void* user) {
    auto* watch = static_cast<RowWatch*>(user);
    std::lock_guard hold(watch->lock);
    if (watch->seekOrder >= 0) {
        // The rows still rendered before the seek took effect do not count; its first row
        // starts the song afresh.
        if (event->order != watch->seekOrder || event->row != 0) {
            return;
        }
        watch->seekOrder = -1;
        watch->once.Forget();
    }
    if (watch->detectLoop && !watch->once.Ended() && !watch->once.OnRow(*event)) {
        watch->loop = *event;
    }
}

// [SECTION] Status ------------------------------------------------------------------------------

struct Status {
    int32_t order, pattern, row, rows, timeMs, speed, bpm, voices, songLength;
    bool loopHeard;               // the sound has reached the point where the song loops
    std::vector<orvo_cell> cells; // the heard row's cell of every channel
    std::vector<float> levels;
};

// What is heard now: the position the output's queued frames ago, and that row's cells.
Status ReadStatus(orvo_song* song, const orvo_output* output, int32_t rate, int32_t channels,
                  int32_t orders, RowWatch& watch, bool paused) {
    Status s{};
    // A paused song renders silence, and what it rendered last plays out within a pull.
    const int32_t behind = paused ? 0 : orvo_output_queued_frames(output);
    orvo_position position{};
    position.size = sizeof position;
    orvo_song_position(song, behind, &position);
    s.order = position.order;
    s.pattern = position.pattern;
    s.row = position.row;
    s.speed = position.speed;
    s.bpm = position.tempo;
    s.timeMs = position.time_ms;
    s.songLength = orders;
    s.rows = orvo_song_pattern_rows(song, s.pattern);
    s.cells.assign(static_cast<size_t>(std::max<int32_t>(channels, 0)), orvo_cell{});
    orvo_song_pattern_row(song, s.pattern, s.row, s.cells.data(),
                          static_cast<int32_t>(s.cells.size()));
    std::vector<orvo_channel_state> states(s.cells.size());
    for (orvo_channel_state& state : states) {
        state.size = sizeof state;
    }
    const int32_t filled =
        orvo_song_channel_states(song, states.data(), static_cast<int32_t>(states.size()));
    s.levels.assign(s.cells.size(), 0.0f);
    for (int32_t c = 0; c < filled; ++c) {
        s.levels[static_cast<size_t>(c)] = states[static_cast<size_t>(c)].level;
        if (states[static_cast<size_t>(c)].note != 0) {
            ++s.voices; // as rendered: a fraction of a second ahead
        }
    }
    std::lock_guard hold(watch.lock);
    s.loopHeard = watch.once.Ended() && static_cast<int64_t>(s.timeMs) * rate >=
                                            static_cast<int64_t>(watch.loop.frame) * 1000;
    return s;
}

// The status line of the plain (not a terminal) output.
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

// [SECTION] Screen ------------------------------------------------------------------------------

// A cell as trackers show it: note, instrument, volume column, effect ("C-4 01 40 A0F").
std::string FormatCell(const orvo_cell& c) {
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};
    char text[32];
    std::string note = "...";
    if (c.note == ORVO_NOTE_KEY_OFF) {
        note = "===";
    } else if (c.note >= 1 && c.note <= 96) {
        note = std::string(kNames[(c.note - 1) % 12]) + static_cast<char>('0' + (c.note - 1) / 12);
    }
    char instrument[4] = "..";
    if (c.instrument != 0) {
        std::snprintf(instrument, sizeof instrument, "%02X", c.instrument);
    }
    char volume[4] = "..";
    if (c.volume != 0) {
        std::snprintf(volume, sizeof volume, "%02X", c.volume);
    }
    char effect[5] = "...";
    if (c.effect != 0 || c.parameter != 0) {
        const char e = c.effect < 10 ? static_cast<char>('0' + c.effect)
                                     : static_cast<char>('A' + std::min(c.effect - 10, 25));
        std::snprintf(effect, sizeof effect, "%c%02X", e, c.parameter);
    }
    std::snprintf(text, sizeof text, "%s %s %s %s", note.c_str(), instrument, volume, effect);
    return text;
}

struct View {
    std::string path, title, format, tracker;
    int position = 1, files = 1;
    int32_t lengthMs = -1;
    int cursor = 0;
    int volumePercent = 100;
    bool paused = false;
    bool help = false;
    std::vector<bool> muted;
};

std::vector<std::string> ScreenLines(const View& v, const Status& s, int width, int height) {
    std::vector<std::string> lines;
    char line[512];
    std::snprintf(line, sizeof line, "xmplay [%d/%d] %s  \"%s\"  %s  %s", v.position, v.files,
                  v.path.c_str(), v.title.c_str(), v.format.c_str(), v.tracker.c_str());
    lines.push_back(line);
    std::snprintf(line, sizeof line,
                  "order %3d/%-3d pattern %3d  row %3d/%-3d  %s / %s  speed %2d  bpm %3d  "
                  "volume %3d%%%s",
                  s.order, s.songLength, s.pattern, s.row, s.rows, FormatDuration(s.timeMs).c_str(),
                  FormatDuration(v.lengthMs).c_str(), s.speed, s.bpm, v.volumePercent,
                  v.paused ? "  PAUSED" : "");
    lines.push_back(line);
    const int barWidth = 24;
    const int reserved = 3 + (v.help ? 10 : 0);
    const int shown =
        std::max(1, std::min<int>(static_cast<int>(s.cells.size()), height - reserved));
    const int first = std::clamp(v.cursor - shown + 1, 0, v.cursor);
    for (int c = first; c < first + shown && c < static_cast<int>(s.cells.size()); ++c) {
        const float level = std::sqrt(std::clamp(s.levels[static_cast<size_t>(c)], 0.0f, 1.0f));
        const int filled = static_cast<int>(std::lround(level * barWidth));
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(barWidth, '.');
        std::snprintf(line, sizeof line, "%c%3d %s [%s] %s", c == v.cursor ? '>' : ' ', c + 1,
                      v.muted[static_cast<size_t>(c)] ? "muted" : "     ", bar.c_str(),
                      FormatCell(s.cells[static_cast<size_t>(c)]).c_str());
        lines.push_back(line);
    }
    if (v.help) {
        lines.push_back("keys:");
        std::string keys = kKeys;
        for (size_t at = 0, end; (end = keys.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(keys.substr(at, end - at));
        }
    } else {
        lines.push_back("space pause  <- -> order  1-0 mute  up down s solo  + - volume  n p file"
                        "  ? keys  q quit");
    }
    for (std::string& l : lines) {
        if (width > 1 && static_cast<int>(l.size()) >= width) {
            l.resize(static_cast<size_t>(width - 1)); // one line each, however narrow
        }
    }
    return lines;
}

// Draws the screen in place: up to the first line drawn last time, then line by line.
class Screen {
public:
    explicit Screen(bool terminal) : terminal_(terminal) {
        if (terminal_) {
            std::printf("\x1b[?25l"); // no cursor while the screen is redrawn
        }
    }
    ~Screen() {
        if (terminal_) {
            std::printf("\x1b[?25h");
            std::fflush(stdout);
        }
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void Draw(const std::vector<std::string>& lines) {
        if (drawn_ > 0) {
            std::printf("\x1b[%dA", drawn_);
        }
        for (const std::string& l : lines) {
            std::printf("\r%s\x1b[K\n", l.c_str());
        }
        std::printf("\x1b[J");
        std::fflush(stdout);
        drawn_ = static_cast<int>(lines.size());
    }
    // Removes the screen, so that a message can take its place; the next Draw starts afresh.
    void Erase() {
        if (terminal_ && drawn_ > 0) {
            std::printf("\x1b[%dA\r\x1b[J", drawn_);
            std::fflush(stdout);
        }
        drawn_ = 0;
    }
    // Leaves the last screen where it is.
    void Keep() { drawn_ = 0; }

private:
    bool terminal_;
    int drawn_ = 0;
};

// [SECTION] Playing one song --------------------------------------------------------------------

std::atomic<bool> g_quitSignal{false};

void OnSignal(int) {
    g_quitSignal.store(true);
}

enum class Outcome { Ended, Next, Previous, Quit };

struct Session {
    const Options& options;
    bool terminal;
    KeyReader& keys;
    Screen& screen;
    orvo_player* player;
    orvo_output* output;
    int volumePercent = 100;
    bool help = false;
};

void TerminalSize(int& width, int& height) {
    winsize size{};
    width = 80;
    height = 24;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        width = size.ws_col;
        height = size.ws_row;
    }
}

// Milliseconds of a steady clock.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Outcome PlaySong(Session& session, orvo_song* song, const std::string& path, int position,
                 int files) {
    const orvo_song_info facts = SongInfo(song);
    View view;
    view.path = path;
    view.title = facts.title;
    view.format = facts.format;
    view.tracker = facts.tracker;
    view.position = position;
    view.files = files;
    view.lengthMs = facts.once_through_ms;
    view.muted.assign(static_cast<size_t>(std::max<int32_t>(facts.channel_count, 0)), false);
    const int32_t rate = orvo_player_mix_rate(session.player);

    RowWatch watch;
    watch.detectLoop = !session.options.loop;
    orvo_player_set_row_observer(session.player, WatchRow, &watch);
    if (!session.terminal) {
        std::printf("xmplay: [%d/%d] %s, %d channels, %d orders (%s)%s\n", position, files,
                    path.c_str(), facts.channel_count, facts.order_count, facts.format,
                    session.options.loop ? ", looping" : "");
        std::fflush(stdout);
    }
    // The song loops for ever: xmplay ends it itself once the row it goes back to is heard.
    orvo_player_set_loop_count(session.player, ORVO_LOOP_FOREVER);
    orvo_song_play(song);

    Outcome outcome = Outcome::Ended;
    int64_t lastLine = NowMs();
    int64_t lastSeekTime = lastLine - 1000;
    int lastSeekOrder = 0;
    int heardOrder = 0;
    const int channels = static_cast<int>(view.muted.size());
    for (bool playing = true; playing;) {
        view.volumePercent = session.volumePercent;
        view.help = session.help;
        if (g_quitSignal.load()) {
            outcome = Outcome::Quit;
            break;
        }
        for (const KeyPress& press : session.keys.Read()) {
            const char ch = press.ch;
            if (press.key == Key::Left || press.key == Key::Right) {
                // Until the sound reaches a seek, the next one starts from where it went.
                const bool recent = NowMs() - lastSeekTime < 500;
                const int from = recent ? lastSeekOrder : heardOrder;
                const int target = from + (press.key == Key::Left ? -1 : 1);
                if (target >= 0 && target < facts.order_count) {
                    {
                        // A new start: the song ends when it repeats from here.
                        std::lock_guard hold(watch.lock);
                        watch.seekOrder = target;
                    }
                    orvo_song_seek(song, target, 0);
                    lastSeekOrder = target;
                    lastSeekTime = NowMs();
                }
            } else if (press.key == Key::Up || press.key == Key::Down) {
                view.cursor = std::clamp(view.cursor + (press.key == Key::Up ? -1 : 1), 0,
                                         std::max(channels - 1, 0));
            } else if (ch == 'q' || ch == 'Q') {
                outcome = Outcome::Quit;
                playing = false;
            } else if (ch == 'n' || ch == 'N') {
                outcome = Outcome::Next;
                playing = false;
            } else if (ch == 'p' || ch == 'P') {
                outcome = Outcome::Previous;
                playing = false;
            } else if (ch == ' ') {
                view.paused = !view.paused;
                orvo_song_set_paused(song, view.paused ? 1 : 0);
            } else if (ch >= '0' && ch <= '9') {
                const int c = ch == '0' ? 9 : ch - '1';
                if (c < channels) {
                    view.muted[static_cast<size_t>(c)] = !view.muted[static_cast<size_t>(c)];
                    orvo_song_set_channel_muted(song, c,
                                                view.muted[static_cast<size_t>(c)] ? 1 : 0);
                }
            } else if ((ch == 's' || ch == 'S') && channels > 0) {
                // Solo the cursor's channel; when it is already the only one heard, all again.
                bool soloed = !view.muted[static_cast<size_t>(view.cursor)];
                for (int c = 0; c < channels; ++c) {
                    soloed = soloed && (c == view.cursor || view.muted[static_cast<size_t>(c)]);
                }
                for (int c = 0; c < channels; ++c) {
                    view.muted[static_cast<size_t>(c)] = !soloed && c != view.cursor;
                    orvo_song_set_channel_muted(song, c,
                                                view.muted[static_cast<size_t>(c)] ? 1 : 0);
                }
            } else if (ch == '+' || ch == '=' || ch == '-' || ch == '_') {
                const int step = ch == '+' || ch == '=' ? 10 : -10;
                session.volumePercent = std::clamp(session.volumePercent + step, 0, 200);
                orvo_player_set_gain(session.player,
                                     static_cast<float>(session.volumePercent) / 100.0f);
            } else if (ch == '?') {
                session.help = !session.help;
            }
        }
        if (!playing) {
            break;
        }
        const Status status = ReadStatus(song, session.output, rate, facts.channel_count,
                                         facts.order_count, watch, view.paused);
        heardOrder = status.order;
        if (status.loopHeard) {
            break; // played once through, up to its loop
        }
        if (session.terminal) {
            int width, height;
            TerminalSize(width, height);
            session.screen.Draw(ScreenLines(view, status, width, height));
        } else if (NowMs() - lastLine >= 1000) {
            std::printf("%s%s\n", FormatStatus(status, facts.channel_count).c_str(),
                        view.paused ? "  paused" : "");
            std::fflush(stdout);
            lastLine = NowMs();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    orvo_song_stop(song);
    // The observer runs inside the player's lock: once this returns it no longer touches the watch.
    orvo_player_set_row_observer(session.player, nullptr, nullptr);
    if (outcome == Outcome::Ended && !session.terminal) {
        std::printf("xmplay: end of song (it loops back to order %d, row %d)\n", watch.loop.order,
                    watch.loop.row);
        std::fflush(stdout);
    }
    return outcome;
}

// [SECTION] main --------------------------------------------------------------------------------

int PrintInfo(const Options& options) {
    orvo_player* player = orvo_player_create(options.rate, nullptr);
    if (!player) {
        std::fprintf(stderr, "xmplay: out of memory\n");
        return kExitFailure;
    }
    int status = kExitOk;
    for (size_t k = 0; k < options.files.size(); ++k) {
        std::string error;
        orvo_song* song = LoadModuleFile(player, options.files[k], error);
        if (!song) {
            std::fprintf(stderr, "xmplay: %s\n", error.c_str());
            status = kExitFailure;
            continue;
        }
        if (k > 0) {
            std::printf("\n");
        }
        PrintSongFacts(stdout, options.files[k], song);
        orvo_song_free(song);
    }
    orvo_player_destroy(player);
    return status;
}

int Play(const Options& options) {
    // Songs play on `player`, which the sound device renders from its own thread. Each file is
    // first loaded on `checker`, which nothing renders, so that its fault is read from a player
    // no other thread calls.
    orvo_player* player = orvo_player_create(options.rate, nullptr);
    orvo_player* checker = orvo_player_create(options.rate, nullptr);
    if (!player || !checker) {
        std::fprintf(stderr, "xmplay: out of memory\n");
        orvo_player_destroy(player);
        orvo_player_destroy(checker);
        return kExitFailure;
    }
    orvo_player_set_preset(player, options.classic ? ORVO_PRESET_CLASSIC : ORVO_PRESET_AUTO);
    const int files = static_cast<int>(options.files.size());
    std::vector<bool> bad(static_cast<size_t>(files), false);
    int failures = 0;
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    Screen* screen = nullptr;
    // Loads file `index`, reporting (once) a file that cannot be played.
    auto load = [&](int index) -> orvo_song* {
        if (bad[static_cast<size_t>(index)]) {
            return nullptr;
        }
        const std::string& path = options.files[static_cast<size_t>(index)];
        std::string error;
        ModuleBytes bytes;
        orvo_song* song = nullptr;
        if (bytes.Open(path, error)) {
            song = LoadModuleBytes(checker, bytes, path, error);
            if (song) {
                orvo_song_free(song);
                song = orvo_player_load_memory(player, bytes.Data(), bytes.Size());
                if (!song) {
                    error = path + " could not be loaded a second time (out of memory?)";
                }
            }
        }
        if (!song) {
            if (screen) {
                screen->Erase();
            }
            std::fprintf(stderr, "xmplay: %s\n", error.c_str());
            bad[static_cast<size_t>(index)] = true;
            ++failures;
        }
        return song;
    };

    // The first playable file is loaded and checked before any sound device opens.
    int index = 0;
    orvo_song* song = nullptr;
    while (index < files && !(song = load(index))) {
        ++index;
    }
    orvo_output* output = song ? orvo_output_open(player, nullptr) : nullptr;
    if (song && !output) {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        std::fprintf(stderr, "xmplay: no sound device could be opened%s%s%s\n",
                     driver ? " (SDL_AUDIODRIVER=" : "", driver ? driver : "", driver ? ")" : "");
    }
    if (!output) {
        orvo_player_destroy(player);
        orvo_player_destroy(checker);
        return kExitFailure;
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    {
        KeyReader keys;
        Screen shown(terminal);
        screen = &shown;
        Session session{options, terminal, keys, shown, player, output};
        int direction = 1;
        while (index >= 0 && index < files) {
            if (!song && !(song = load(index))) {
                index += direction;
                if (index < 0) { // nothing playable before: start again at the first
                    index = 0;
                    direction = 1;
                    if (bad[0]) {
                        ++index;
                    }
                }
                continue;
            }
            const Outcome outcome = PlaySong(
                session, song, options.files[static_cast<size_t>(index)], index + 1, files);
            orvo_song_free(song);
            song = nullptr;
            if (outcome == Outcome::Quit) {
                break;
            }
            direction = outcome == Outcome::Previous ? -1 : 1;
            index += direction;
            if (index < 0) {
                index = 0;
                direction = 1;
            }
        }
        shown.Keep();
        screen = nullptr;
    }
    orvo_output_close(output);
    orvo_player_destroy(player);
    orvo_player_destroy(checker);
    return failures > 0 ? kExitFailure : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = ParseOptions(argc, argv, options); status != kExitOk) {
        return status;
    }
    return options.info ? PrintInfo(options) : Play(options);
}
