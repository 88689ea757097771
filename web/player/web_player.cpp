// The player page's side of the module player: loads a module from the page's bytes, mixes the
// next frames for the page's audio callback (once through and in the faithful mode, as the
// render tool plays a song),
// hands the page the rows as they begin, and renders the whole song to WAV bytes.
//
// Everything runs on the page's one thread: the player is opened for offline rendering, and the
// page's audio callback asks for each block as the browser needs it.
#include "intro/music/music.h"
#include "intro/music/music_memory_files.h"
#include "intro/music/music_once_through.h"
#include "intro/music/music_wav_header.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

constexpr char kSongName[] = "song.xm";
// A song that never comes back to a row it played ends here, as in the render tool.
constexpr uint64_t kLongestSeconds = 30 * 60;

struct RowStart {
    uint64_t frame;
    int32_t order;
    int32_t row;
};

struct PagePlayer {
    int32_t rate = 0;
    MusicSong* song = nullptr;
    MusicOnceThrough once;
    uint64_t mixed = 0;        // frames of the song handed to the page
    std::deque<RowStart> rows; // rows begun but not yet taken by the page
    std::vector<uint32_t> block;
    std::vector<uint8_t> wav;
};

PagePlayer& Player() {
    static PagePlayer player;
    return player;
}

void OnRow(const MusicRowEvent& e, void* user) {
    auto* p = static_cast<PagePlayer*>(user);
    if (p->once.OnRow(e)) {
        p->rows.push_back({e.frame, e.order, e.row});
    }
}

void Unload(PagePlayer& p) {
    MusicSetRowObserver(nullptr, nullptr);
    if (p.song != nullptr) {
        MusicStopSong(p.song);
        MusicFreeSong(p.song);
        p.song = nullptr;
    }
    p.once = MusicOnceThrough();
    p.rows.clear();
    p.mixed = 0;
}

// Loads the module stored under kSongName afresh and starts it from the beginning.
bool Start(PagePlayer& p) {
    Unload(p);
    // Reopening drops the frames of the last song that were mixed but not yet handed out.
    MusicOfflineClose();
    if (!MusicOfflineOpen(p.rate)) {
        return false;
    }
    p.song = MusicLoadSong(kSongName, nullptr);
    if (p.song == nullptr) {
        return false;
    }
    MusicSetRowObserver(OnRow, &p);
    MusicPlaySong(p.song);
    return true;
}

// Mixes up to `frames` frames of the song into out; fewer (down to 0) once it has ended.
int32_t Mix(PagePlayer& p, uint32_t* out, int32_t frames) {
    const uint64_t cap = kLongestSeconds * static_cast<uint64_t>(p.rate);
    if (p.song == nullptr || frames <= 0 || p.mixed >= cap ||
        (p.once.Ended() && p.once.EndFrame() <= p.mixed)) {
        return 0;
    }
    MusicOfflineRender(out, frames);
    uint64_t kept = std::min<uint64_t>(static_cast<uint64_t>(frames), cap - p.mixed);
    if (p.once.Ended() && p.once.EndFrame() < p.mixed + kept) {
        kept = p.once.EndFrame() - p.mixed;
    }
    p.mixed += kept;
    return static_cast<int32_t>(kept);
}

} // namespace

extern "C" {

// Opens the player at the page's mix rate; 0 when the rate is out of range.
EMSCRIPTEN_KEEPALIVE int webPlayerOpen(int32_t rate) {
    PagePlayer& p = Player();
    Unload(p);
    MusicOfflineClose();
    if (!MusicOfflineOpen(rate)) {
        return 0;
    }
    // As the player tools: modules sound the way other XM players play them.
    MusicSetEngineMode(MUSIC_MODE_FAITHFUL);
    p.rate = rate;
    return 1;
}

// Takes the module's bytes (copied) and starts it from the beginning; 0, with nothing playing,
// when they are not a loadable XM module.
EMSCRIPTEN_KEEPALIVE int webPlayerLoad(const uint8_t* bytes, int32_t size) {
    PagePlayer& p = Player();
    Unload(p);
    if (p.rate == 0 || bytes == nullptr || size <= 0) {
        return 0;
    }
    MusicMemoryFiles::Files().clear();
    MusicMemoryFiles::Files()[kSongName] = std::vector<uint8_t>(bytes, bytes + size);
    MusicMemoryFiles::Register();
    return Start(p) ? 1 : 0;
}

// Starts the loaded song again from the beginning.
EMSCRIPTEN_KEEPALIVE int webPlayerRestart() {
    return Start(Player()) ? 1 : 0;
}

// Mixes the next frames into out (left 16-bit sample in the low half of each word, right in the
// high half). Returns the frames written: fewer than asked once the song has ended.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerMix(uint32_t* out, int32_t frames) {
    return Mix(Player(), out, frames);
}

// Moves up to maxRows begun rows into out as (frame, order, row) triples; returns how many.
// Frames count from the song's start at the mix rate.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerTakeRows(double* out, int32_t maxRows) {
    PagePlayer& p = Player();
    int32_t n = 0;
    while (n < maxRows && !p.rows.empty()) {
        const RowStart& r = p.rows.front();
        out[3 * n] = static_cast<double>(r.frame);
        out[3 * n + 1] = r.order;
        out[3 * n + 2] = r.row;
        p.rows.pop_front();
        ++n;
    }
    return n;
}

// The number of positions in the loaded song's order table, 0 when none is loaded.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerSongLength() {
    MusicSongInfo info{};
    return MusicGetSongInfo(Player().song, &info) ? info.songLength : 0;
}

// Renders the loaded song once through into a WAV file held by the player (webPlayerWavData);
// returns its size in bytes, 0 when no song is loaded. Playback then goes on where it was.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerRenderWav() {
    PagePlayer& p = Player();
    p.wav.clear();
    const uint64_t resumeAt = p.mixed;
    const std::deque<RowStart> pendingRows = p.rows;
    if (!Start(p)) {
        return 0;
    }
    std::vector<uint32_t> frames(8192);
    std::vector<uint8_t> body;
    int32_t got = 0;
    while ((got = Mix(p, frames.data(), static_cast<int32_t>(frames.size()))) > 0) {
        for (int32_t k = 0; k < got; ++k) {
            const uint32_t w = frames[k];
            for (int b = 0; b < 4; ++b) {
                body.push_back(static_cast<uint8_t>(w >> (8 * b)));
            }
        }
    }
    const auto header = MusicWavHeader(p.rate, p.mixed);
    p.wav.assign(header.begin(), header.end());
    p.wav.insert(p.wav.end(), body.begin(), body.end());
    // The player renders from the start only: play silently up to where the page was.
    Start(p);
    while (p.mixed < resumeAt &&
           Mix(p, frames.data(),
               static_cast<int32_t>(std::min<uint64_t>(frames.size(), resumeAt - p.mixed))) > 0) {
    }
    p.rows = pendingRows;
    return static_cast<int32_t>(p.wav.size());
}

EMSCRIPTEN_KEEPALIVE const uint8_t* webPlayerWavData() {
    return Player().wav.data();
}

// Frees the WAV bytes once the page has taken them.
EMSCRIPTEN_KEEPALIVE void webPlayerDropWav() {
    std::vector<uint8_t>().swap(Player().wav);
}

} // extern "C"
