// Inside the wave-out layer: the buffer queue that every backend plays from, and the backend
// interface behind HWAVEOUT. Only platform/winmm includes this.
#pragma once

#include "platform/winmm/mmsystem.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace winmm {

// The buffers written to a device, in play order, and the play cursor in them. Not locked: the
// device that owns it holds its mutex around every call.
class WaveQueue {
public:
    // Appends a buffer; it plays (dwLoops times, for ever at 0xFFFFFFFF, when it carries both
    // loop flags; once otherwise) after those before it.
    void Append(WAVEHDR* header);
    // Plays up to `bytes` bytes: copies them to destination (null: discards them), moves the
    // cursor, and marks buffers that finish as done. Returns the bytes played; fewer than asked
    // only when the queue ran empty.
    size_t Play(uint8_t* destination, size_t bytes);
    // Bytes from the cursor to the end of the buffer being played (0 when the queue is empty).
    size_t BytesToBufferEnd() const;
    // Length of the buffer being played (0 when the queue is empty).
    size_t CurrentBufferLength() const;
    bool Empty() const { return queue_.empty(); }
    bool Contains(const WAVEHDR* header) const;
    // Marks every buffer done and forgets them; the cursor returns to the start.
    void Clear();
    // Bytes played since the device opened or was last reset.
    uint64_t Played() const { return played_; }

private:
    void FinishFront();

    std::deque<WAVEHDR*> queue_;
    size_t offset_ = 0;      // cursor within the front buffer
    uint32_t loopsLeft_ = 0; // plays of the front buffer still to come after this one
    bool forever_ = false;
    uint64_t played_ = 0;
};

// One open device. The entry points of wave_out.cpp check arguments and call these.
class Backend {
public:
    virtual ~Backend() = default;
    // Opens the device for an already checked format.
    virtual MMRESULT Open(const WAVEFORMATEX& format) = 0;
    // Queues a prepared buffer.
    virtual MMRESULT Write(WAVEHDR* header) = 0;
    // Bytes played since open or the last reset (the caller adds the origin and truncates).
    virtual uint64_t BytesPlayed() = 0;
    // True while the buffer is queued (it may not be unprepared).
    virtual bool Queued(const WAVEHDR* header) = 0;
    // Stops playing, marks every buffer done and forgets it, returns the position to 0. The
    // device no longer touches any buffer once it returns.
    virtual void Reset() = 0;
    // The writer found nothing to write after its last position query (see mmsystem.h).
    virtual void WriterIdle() {}
};

std::unique_ptr<Backend> MakeSoundBackend();
std::unique_ptr<Backend> MakeCaptureBackend(const char* path);
std::unique_ptr<Backend> MakeNullBackend();

// The virtual clock's reading in milliseconds, as a double (the clock's own unit), and whether
// it is in use. Advancing it calls AdvanceCaptureDevices.
bool VirtualClockEnabled();
double VirtualClockNow();
// Lets every open capture device play up to the virtual clock's new reading.
void AdvanceCaptureDevices(double nowMs);
// The virtual clock was (re)started at nowMs: capture devices count their time from there.
void RestartCaptureClocks(double nowMs);

} // namespace winmm
