// The player page's side of the module player: loads a module from the page's bytes, mixes the
// next frames for the page's audio callback (once through and in the faithful preset, as the
// render tool plays a song), hands the page the rows as they begin, and tells it the channels'
// levels and notes, the position heard and the loader's reason for a refused file. Mutes and
// solos are the player's own, so they carry into what is mixed next.
//
// Everything runs on the calling thread (the page's, or the render worker's for its own copy):
// the page pulls each block as the browser needs it. The player only through its installed
// header.
#include <orvo-music/orvo_music.h>

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// A song that never comes back to a row it played ends here, as in the render tool.
constexpr uint64_t kLongestSeconds = 30 * 60;
// The values webPlayerChannels gives for each channel.
constexpr int32_t kChannelValues = 6;

struct RowStart {
    uint64_t frame;
    int32_t order;
    int32_t row;
};

struct PagePlayer {
    orvo_player* player = nullptr;
    orvo_song* song = nullptr;
    int32_t rate = 0;
    uint64_t mixed = 0;        // frames of the song handed to the page
    bool ended = false;        // the song has played once through (or hit the cap)
    std::deque<RowStart> rows; // rows begun but not yet taken by the page
    std::vector<orvo_channel_state> states;
};

PagePlayer& Page() {
    static PagePlayer page;
    return page;
}

void OnRow(const orvo_row_event* e, void* user) {
    static_cast<PagePlayer*>(user)->rows.push_back({e->frame, e->order, e->row});
}

void Unload(PagePlayer& p) {
    orvo_song_free(p.song);
    p.song = nullptr;
    p.rows.clear();
    p.mixed = 0;
    p.ended = false;
}

// Starts the loaded song from its beginning; mutes stay.
bool Start(PagePlayer& p) {
    p.rows.clear();
    p.mixed = 0;
    p.ended = false;
    return p.song != nullptr && orvo_song_play(p.song) == ORVO_OK;
}

} // namespace

extern "C" {

// Opens the player at the page's mix rate; 0 when the rate is out of range.
EMSCRIPTEN_KEEPALIVE int webPlayerOpen(int32_t rate) {
    PagePlayer& p = Page();
    Unload(p);
    orvo_player_destroy(p.player);
    p.rate = 0;
    p.player = orvo_player_create(rate, nullptr);
    if (p.player == nullptr) {
        return 0;
    }
    // As the player tools: modules sound the way other XM players play them, once through.
    orvo_player_set_preset(p.player, ORVO_PRESET_AUTO);
    orvo_player_set_loop_count(p.player, 1);
    orvo_player_set_row_observer(p.player, OnRow, &p);
    p.rate = rate;
    return 1;
}

// Loads the module's bytes (copied) and starts it from the beginning; 0, with nothing playing,
// when the loader refuses them (webPlayerError says why).
EMSCRIPTEN_KEEPALIVE int webPlayerLoad(const uint8_t* bytes, int32_t size) {
    PagePlayer& p = Page();
    Unload(p);
    if (p.player == nullptr || size < 0) {
        return 0;
    }
    // The loader, not the page, says what an empty file is not.
    static const uint8_t kNothing = 0;
    p.song = orvo_player_load_memory(p.player, bytes != nullptr ? bytes : &kNothing,
                                     static_cast<size_t>(size));
    if (p.song == nullptr) {
        return 0;
    }
    orvo_song_info info{};
    info.size = sizeof info;
    orvo_song_get_info(p.song, &info);
    p.states.assign(static_cast<size_t>(std::max(info.channel_count, 0)), orvo_channel_state{});
    for (orvo_channel_state& s : p.states) {
        s.size = sizeof s;
    }
    return Start(p) ? 1 : 0;
}

// The loader's reason for the last refused file ("not an XM module"), "" when none.
EMSCRIPTEN_KEEPALIVE const char* webPlayerError() {
    const PagePlayer& p = Page();
    return p.player != nullptr ? orvo_player_error_message(p.player) : "";
}

// Starts the loaded song again from the beginning.
EMSCRIPTEN_KEEPALIVE int webPlayerRestart() {
    return Start(Page()) ? 1 : 0;
}

// Mixes the next frames into out (interleaved 16-bit stereo). Returns the frames written: fewer
// than asked once the song has ended.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerMix(int16_t* out, int32_t frames) {
    PagePlayer& p = Page();
    const uint64_t cap = kLongestSeconds * static_cast<uint64_t>(p.rate);
    if (p.song == nullptr || p.ended || frames <= 0 || out == nullptr) {
        return 0;
    }
    const auto want = static_cast<int32_t>(std::min<uint64_t>(frames, cap - p.mixed));
    const int32_t got = std::max(orvo_player_render_s16(p.player, out, want), 0);
    p.mixed += static_cast<uint64_t>(got);
    if (got < frames) {
        p.ended = true;
        // The row the song stopped at, or one past the cap, is never heard.
        while (!p.rows.empty() && p.rows.back().frame >= p.mixed) {
            p.rows.pop_back();
        }
    }
    return got;
}

// Moves up to maxRows begun rows into out as (frame, order, row) triples; returns how many.
// Frames count from the song's start at the mix rate.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerTakeRows(double* out, int32_t maxRows) {
    PagePlayer& p = Page();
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
    orvo_song_info info{};
    info.size = sizeof info;
    return orvo_song_get_info(Page().song, &info) == ORVO_OK ? info.order_count : 0;
}

// The loaded song's channels, 0 when none is loaded.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerChannelCount() {
    return static_cast<int32_t>(Page().states.size());
}

// The position heard while behindFrames frames mixed are still queued ahead of the speakers:
// out gets order, pattern, row, speed, tempo and time_ms. 0 when the song is not playing.
EMSCRIPTEN_KEEPALIVE int webPlayerPosition(int32_t behindFrames, int32_t* out) {
    orvo_position position{};
    position.size = sizeof position;
    if (orvo_song_position(Page().song, std::max(behindFrames, 0), &position) != ORVO_OK) {
        return 0;
    }
    const int32_t values[] = {position.order, position.pattern, position.row,
                              position.speed, position.tempo,   position.time_ms};
    std::copy(std::begin(values), std::end(values), out);
    return 1;
}

// Each channel's state after the last frames mixed, kChannelValues floats a channel: level
// (0..1), note (1..96, 0 none), instrument (0 none), volume (0..64), panning, muted (1 or 0).
// Returns the channels written, at most maxChannels.
EMSCRIPTEN_KEEPALIVE int32_t webPlayerChannels(float* out, int32_t maxChannels) {
    PagePlayer& p = Page();
    const int32_t n = orvo_song_channel_states(
        p.song, p.states.data(), std::min(maxChannels, static_cast<int32_t>(p.states.size())));
    for (int32_t c = 0; c < n; ++c) {
        const orvo_channel_state& s = p.states[static_cast<size_t>(c)];
        float* v = out + kChannelValues * c;
        v[0] = s.level;
        v[1] = static_cast<float>(s.note);
        v[2] = static_cast<float>(s.instrument);
        v[3] = static_cast<float>(s.volume);
        v[4] = static_cast<float>(s.panning);
        v[5] = static_cast<float>(s.muted);
    }
    return std::max(n, 0);
}

// Mutes or unmutes one channel; 0 for a channel out of range or no song.
EMSCRIPTEN_KEEPALIVE int webPlayerSetMuted(int32_t channel, int32_t muted) {
    return orvo_song_set_channel_muted(Page().song, channel, muted) == ORVO_OK ? 1 : 0;
}

// Mutes every channel but `channel`; -1 unmutes all.
EMSCRIPTEN_KEEPALIVE int webPlayerSolo(int32_t channel) {
    return orvo_song_solo_channel(Page().song, channel) == ORVO_OK ? 1 : 0;
}

} // extern "C"
