// Where a song has played once through: at the first row that begins a second time, other than
// the rows a pattern loop (E6y) plays again; the same rule as the player's loop count. The
// terminal player watches for it itself, to know the row the song goes back to.
//
//     OnceThrough once;
//     // in the row observer:
//     if (!once.OnRow(event)) { /* the song ended at once.EndFrame() */ }
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstdint>
#include <unordered_set>

class OnceThrough {
public:
    // Takes the next row event; false from the first row that was played already (and ever
    // after), true for a new row.
    bool OnRow(const orvo_row_event& e) {
        if (ended_) {
            return false;
        }
        if (e.pattern_loop_return && e.order == lastOrder_) {
            // A pattern loop's return: its rows may play again.
            for (int32_t r = e.row; r <= lastRow_; ++r) {
                visited_.erase(Key(e.order, r));
            }
        }
        if (!visited_.insert(Key(e.order, e.row)).second) {
            ended_ = true;
            endFrame_ = e.frame;
            return false;
        }
        lastOrder_ = e.order;
        lastRow_ = e.row;
        return true;
    }

    bool Ended() const { return ended_; }
    // The song's frame at which the repeated row begins; valid once Ended().
    uint64_t EndFrame() const { return endFrame_; }
    // Starts afresh, as if no row had been played: after a seek, or to count another pass.
    void Forget() {
        ended_ = false;
        endFrame_ = 0;
        lastOrder_ = lastRow_ = -1;
        visited_.clear();
    }

private:
    static uint32_t Key(int32_t order, int32_t row) {
        return (static_cast<uint32_t>(order) << 16) | (static_cast<uint32_t>(row) & 0xFFFF);
    }

    bool ended_ = false;
    uint64_t endFrame_ = 0;
    int32_t lastOrder_ = -1, lastRow_ = -1;
    std::unordered_set<uint32_t> visited_;
};
