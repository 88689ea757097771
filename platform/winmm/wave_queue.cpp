// The buffer queue and play cursor shared by the wave-out backends.

#include "platform/winmm/wave_out_device.h"

#include <algorithm>
#include <cstring>

namespace winmm {

namespace {

// Keeps pointers to the writer's headers in playing order and moves one byte cursor through the
// front one. Append and FinishFront set up the loop state when a header becomes the front, Play
// copies or skips bytes and retires finished headers, and Clear retires the rest and sets the
// position back to 0. No lock is taken here: the backends hold their mutex around these calls.
constexpr DWORD kLoopFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;

} // namespace

void WaveQueue::Append(WAVEHDR* header) {
    header->dwFlags &= ~WHDR_DONE;
    header->dwFlags |= WHDR_INQUEUE;
    queue_.push_back(header);
    if (queue_.size() == 1) {
        offset_ = 0;
        bool looping = (header->dwFlags & kLoopFlags) == kLoopFlags;
        forever_ = looping && header->dwLoops == 0xFFFFFFFFu;
        // The first pass is not a repeat: dwLoops 3 leaves 2 more, while 0 and 1 both play once.
        loopsLeft_ = looping && header->dwLoops > 1 ? header->dwLoops - 1 : 0;
    }
}

void WaveQueue::FinishFront() {
    WAVEHDR* header = queue_.front();
    queue_.pop_front();
    header->dwFlags &= ~WHDR_INQUEUE;
    header->dwFlags |= WHDR_DONE;
    offset_ = 0;
    if (!queue_.empty()) {
        WAVEHDR* next = queue_.front();
        bool looping = (next->dwFlags & kLoopFlags) == kLoopFlags;
        forever_ = looping && next->dwLoops == 0xFFFFFFFFu;
        loopsLeft_ = looping && next->dwLoops > 1 ? next->dwLoops - 1 : 0;
    }
}

size_t WaveQueue::Play(uint8_t* destination, size_t bytes) {
    size_t done = 0;
    while (done < bytes && !queue_.empty()) {
        WAVEHDR* header = queue_.front();
        size_t length = header->dwBufferLength;
        // Retired even when it loops: a buffer of length 0 with forever_ set would keep this loop
        // spinning without progress.
        if (length == 0 || header->lpData == nullptr) {
            FinishFront();
            continue;
        }
        size_t n = std::min(bytes - done, length - offset_);
        if (destination != nullptr) {
            std::memcpy(destination + done, header->lpData + offset_, n);
        }
        offset_ += n;
        done += n;
        // Counts repeated passes and skipped bytes too, so the position can exceed the sum of the
        // buffer lengths.
        played_ += n;
        if (offset_ == length) {
            if (forever_) {
                offset_ = 0;
            } else if (loopsLeft_ > 0) {
                --loopsLeft_;
                offset_ = 0;
            } else {
                FinishFront();
            }
        }
    }
    return done;
}

size_t WaveQueue::BytesToBufferEnd() const {
    return queue_.empty() ? 0 : queue_.front()->dwBufferLength - offset_;
}

size_t WaveQueue::CurrentBufferLength() const {
    return queue_.empty() ? 0 : queue_.front()->dwBufferLength;
}

bool WaveQueue::Contains(const WAVEHDR* header) const {
    return std::find(queue_.begin(), queue_.end(), header) != queue_.end();
}

void WaveQueue::Clear() {
    for (WAVEHDR* header : queue_) {
        header->dwFlags &= ~WHDR_INQUEUE;
        header->dwFlags |= WHDR_DONE;
    }
    queue_.clear();
    offset_ = 0;
    loopsLeft_ = 0;
    forever_ = false;
    played_ = 0;
}

} // namespace winmm
