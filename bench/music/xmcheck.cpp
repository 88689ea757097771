// xmcheck: compares the row timeline of our player with libopenmpt's on the same modules.
//
//   xmcheck FILE.xm ...        check files
//   xmcheck --varied N         check the generated modules Varied(1..N)
//   xmcheck --print FILE.xm    print libopenmpt's timeline ("time_ms order row" per row)
//
// Both play the first 90 seconds of the song at 44100 Hz, going on at the restart position after
// the last order (libopenmpt with repeat count -1). A row's time is the frame at which its first
// tick begins, in whole milliseconds. The check passes when both give the same (order, row)
// sequence and each row begins within 1 ms of the other's. (Once-through ends are not compared:
// libopenmpt's song-end detection forgets the rows of finished pattern loops.)
#include "tools/xmgen/xm_generator.h"

#include <orvo-music/orvo_music.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;
constexpr uint64_t kCapFrames = uint64_t{kRate} * 90;

struct RowStart {
    uint64_t frame;
    int32_t order, row;
};

std::vector<RowStart> PeerTimeline(const std::vector<uint8_t>& bytes) {
    std::vector<RowStart> rows;
    openmpt::module mod(bytes);
    mod.set_repeat_count(-1);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    int16_t frame[2];
    int32_t lastOrder = -1, lastRow = -1;
    for (uint64_t f = 0; f < kCapFrames; ++f) {
        if (mod.read_interleaved_stereo(kRate, 1, frame) == 0)
            break;
        const int32_t order = mod.get_current_order();
        const int32_t row = mod.get_current_row();
        // A new row, or the same row again (a loop of one row, a jump to itself): a new tick 0.
        if (order != lastOrder || row != lastRow) {
            rows.push_back({f, order, row});
            lastOrder = order;
            lastRow = row;
        }
    }
    return rows;
}

struct OurTracker {
    std::vector<RowStart> rows;
    bool ended = false;
};

void OnRow(const orvo_row_event* event, void* user) {
    const orvo_row_event& e = *event;
    auto* t = static_cast<OurTracker*>(user);
    if (e.frame >= kCapFrames) {
        t->ended = true;
        return;
    }
    // libopenmpt reports a row that follows itself (a one-row loop) only once.
    if (!t->rows.empty() && t->rows.back().order == e.order && t->rows.back().row == e.row)
        return;
    t->rows.push_back({e.frame, e.order, e.row});
}

std::vector<RowStart> OurTimeline(const std::vector<uint8_t>& bytes, bool* loaded) {
    OurTracker tracker;
    orvo_player* player = orvo_player_create(kRate, nullptr);
    orvo_song* song =
        player ? orvo_player_load_memory(player, bytes.data(), bytes.size()) : nullptr;
    *loaded = song != nullptr;
    if (song) {
        orvo_player_set_loop_count(player, ORVO_LOOP_FOREVER);
        orvo_player_set_row_observer(player, OnRow, &tracker);
        orvo_song_play(song);
        std::vector<int16_t> buffer(2 * 4096);
        uint64_t done = 0;
        while (!tracker.ended && done < kCapFrames) {
            const int32_t n = orvo_player_render_s16(player, buffer.data(), 4096);
            if (n <= 0)
                break;
            done += static_cast<uint64_t>(n);
        }
    }
    orvo_player_destroy(player);
    return tracker.rows;
}

// Rows whose identity and start agree; libopenmpt marks a pattern loop's repeats as rows too, so
// both lists hold every row start.
bool Compare(const std::string& name, const std::vector<uint8_t>& bytes, bool verbose) {
    bool loaded = false;
    const std::vector<RowStart> ours = OurTimeline(bytes, &loaded);
    std::vector<RowStart> peer;
    try {
        peer = PeerTimeline(bytes);
    } catch (const std::exception& e) {
        std::printf("%s: libopenmpt cannot load it (%s)\n", name.c_str(), e.what());
        return false;
    }
    if (!loaded) {
        std::printf("%s: our loader refused it\n", name.c_str());
        return false;
    }
    size_t n = std::min(ours.size(), peer.size());
    int64_t worst = 0;
    for (size_t k = 0; k < n; ++k) {
        const RowStart& a = ours[k];
        const RowStart& b = peer[k];
        const int64_t ta = static_cast<int64_t>(a.frame * 1000 / kRate);
        const int64_t tb = static_cast<int64_t>(b.frame * 1000 / kRate);
        if (a.order != b.order || a.row != b.row || std::llabs(ta - tb) > 1) {
            std::printf("%s: FAIL at row start %zu: ours %lld ms order %d row %d, libopenmpt %lld "
                        "ms order %d row %d\n",
                        name.c_str(), k, static_cast<long long>(ta), a.order, a.row,
                        static_cast<long long>(tb), b.order, b.row);
            return false;
        }
        worst = std::max<int64_t>(worst, std::llabs(ta - tb));
    }
    if (ours.size() != peer.size()) {
        std::printf("%s: FAIL: %zu row starts here, %zu in libopenmpt\n", name.c_str(), ours.size(),
                    peer.size());
        return false;
    }
    if (verbose) {
        const uint64_t last = ours.empty() ? 0 : ours.back().frame;
        std::printf("%s: ok, %zu rows, last at %llu ms, largest difference %lld ms\n", name.c_str(),
                    ours.size(), static_cast<unsigned long long>(last * 1000 / kRate),
                    static_cast<long long>(worst));
    }
    return true;
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: xmcheck FILE.xm ... | xmcheck --varied N | xmcheck --print FILE.xm\n");
        return 2;
    }
    std::string first = argv[1];
    if (first == "--print" && argc == 3) {
        for (const RowStart& r : PeerTimeline(ReadFile(argv[2]))) {
            std::printf("%llu %d %d\n", static_cast<unsigned long long>(r.frame * 1000 / kRate),
                        r.order, r.row);
        }
        return 0;
    }
    int passed = 0, failed = 0;
    if (first == "--varied" && argc == 3) {
        const int count = std::atoi(argv[2]);
        for (int seed = 1; seed <= count; ++seed) {
            const xm::Module m = xmgen::Varied(static_cast<uint32_t>(seed));
            char name[64];
            std::snprintf(name, sizeof name, "varied %d (%d ch, %s)", seed, m.channels,
                          m.flags & 1 ? "linear" : "amiga");
            (Compare(name, xm::Write(m), true) ? passed : failed) += 1;
        }
    } else {
        for (int k = 1; k < argc; ++k) {
            (Compare(argv[k], ReadFile(argv[k]), true) ? passed : failed) += 1;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
