// Renders the embedded module once through in the intro's player, offline: from order 0 until
// the song comes back to its restart position after its last order, with the first frame of
// every row on the way.
#pragma once

#include "intro/data/intro_data.h"
#include "intro/data/memfile.h"
#include "intro/music/music.h"

#include <cmath>
#include <cstdint>
#include <vector>

struct RowStart {
    int32_t order;
    int32_t row;
    uint64_t frame;
};

struct ModuleRender {
    int32_t rate = 44100;
    std::vector<int16_t> samples; // interleaved stereo
    std::vector<RowStart> rows;
    MusicSongInfo info{};
    bool loaded = false;
};

namespace module_render_detail {

struct Watch {
    int32_t lastOrder = 0;
    int32_t restart = 0;
    bool reachedLast = false;
    bool done = false;
    std::vector<RowStart>* rows = nullptr;
};

inline void OnRow(const MusicRowEvent& event, void* user) {
    auto* watch = static_cast<Watch*>(user);
    if (watch->done) {
        return;
    }
    if (event.order == watch->lastOrder) {
        watch->reachedLast = true;
    } else if (watch->reachedLast && event.order == watch->restart && event.row == 0) {
        watch->done = true;
        watch->rows->push_back({event.order, event.row, event.frame});
        return;
    }
    watch->rows->push_back({event.order, event.row, event.frame});
}

} // namespace module_render_detail

// At most `limitSeconds` are rendered; the last row start recorded is the return to the restart
// position (when it came in time).
inline ModuleRender RenderEmbeddedModule(double limitSeconds = 400.0) {
    ModuleRender render;
    MusicSetFileCallbacks(MemFileOpen, MemFileClose, MemFileRead, MemFileSeek, MemFileTell);
    if (!MusicOfflineOpen(render.rate)) {
        return render;
    }
    MusicSong* song = MusicLoadSong("data/Tamb2.xm", nullptr);
    if (song == nullptr) {
        MusicOfflineClose();
        return render;
    }
    render.loaded = MusicGetSongInfo(song, &render.info);
    module_render_detail::Watch watch;
    watch.lastOrder = render.info.songLength - 1;
    watch.restart = render.info.restartPosition;
    watch.rows = &render.rows;
    MusicSetRowObserver(module_render_detail::OnRow, &watch);
    MusicPlaySong(song);
    const int32_t block = 1024;
    std::vector<uint32_t> frames(block);
    const auto limit = static_cast<size_t>(limitSeconds * render.rate);
    while (!watch.done && render.samples.size() / 2 < limit) {
        const int32_t got = MusicOfflineRender(frames.data(), block);
        if (got <= 0) {
            break;
        }
        for (int32_t i = 0; i < got; ++i) {
            render.samples.push_back(static_cast<int16_t>(frames[static_cast<size_t>(i)] & 0xFFFF));
            render.samples.push_back(static_cast<int16_t>(frames[static_cast<size_t>(i)] >> 16));
        }
    }
    MusicSetRowObserver(nullptr, nullptr);
    MusicFreeSong(song);
    MusicOfflineClose();
    if (watch.done) {
        // Keep exactly the frames up to the return to the restart position.
        render.samples.resize(static_cast<size_t>(render.rows.back().frame) * 2);
    }
    return render;
}

// Level of a stretch of interleaved samples, in dB relative to full scale.
inline double PeakDb(const int16_t* begin, const int16_t* end) {
    int most = 0;
    for (const int16_t* p = begin; p != end; ++p) {
        most = std::max(most, std::abs(static_cast<int>(*p)));
    }
    return 20.0 * std::log10(std::max(most, 1) / 32768.0);
}

inline double RmsDb(const int16_t* begin, const int16_t* end) {
    double sum = 0.0;
    for (const int16_t* p = begin; p != end; ++p) {
        sum += static_cast<double>(*p) * *p;
    }
    const double count = static_cast<double>(std::max<std::ptrdiff_t>(end - begin, 1));
    return 10.0 * std::log10(std::max(sum / count, 1.0) / (32768.0 * 32768.0));
}
