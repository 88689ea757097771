// The Windows multimedia subset the programs call: the millisecond clock and wave-out.
// Behind it: the SDL2 sound device (default), a capture device that writes a WAV file in step
// with a virtual clock (recording), and a null device that advances with the real clock.
#pragma once

#include "platform/win32/win32_types.h"

using MMRESULT = UINT;
using HWAVEOUT = struct WaveOutDevice*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD CALLBACK_NULL = 0;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_BEGINLOOP = 0x04;
constexpr DWORD WHDR_ENDLOOP = 0x08;
constexpr DWORD WHDR_INQUEUE = 0x10;

constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    UINT_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    UINT_PTR reserved;
};

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};

// Milliseconds since an arbitrary start; wraps after 2^32 ms. Reads the virtual clock when
// that is in use.
DWORD timeGetTime();

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, UINT_PTR callback,
                     UINT_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// The one buffer that the player hands over plays in an endless loop from its start when its
// header has WHDR_BEGINLOOP | WHDR_ENDLOOP and dwLoops = 0xFFFFFFFF.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// TIME_BYTES: bytes played since the device started, a 32-bit count that wraps.
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);

// --- Our additions: choosing the backends (call before the player opens the device) ---

enum class WaveOutBackend {
    Sound,   // the SDL2 audio device (honours SDL_AUDIODRIVER, e.g. "dummy"); Web Audio in a browser
    Capture, // plays only as the virtual clock advances; appends what it played to a WAV file
    Null,    // discards the sound, advancing with the real clock
};

// capturePath is used by Capture only: the WAV file written (16-bit stereo PCM), created when
// the device opens (waveOutOpen fails when it cannot be created). A null path captures nothing
// but still plays in step with the virtual clock. The file's header is valid from the start and
// brought up to date after every clock advance, so a recording cut short stays readable.
void winmmSelectWaveOut(WaveOutBackend backend, const char* capturePath = nullptr);

// The virtual clock: while enabled, timeGetTime returns its value and only
// winmmAdvanceVirtualClock moves it (the recorder and timedemo advance it once per frame).
// Advancing it also lets the capture device play the sound of that stretch of time, counted from
// when its buffer was written or the virtual clock was last (re)started, whichever is later.
// While the virtual clock is off, winmmAdvanceVirtualClock does nothing.
void winmmUseVirtualClock(bool enabled, DWORD startMs = 0);
void winmmAdvanceVirtualClock(double milliseconds);

// The writer's handshake with the capture device.
//
// A program that keeps a looping buffer filled behind the play cursor (the module player's
// output thread) polls waveOutGetPosition and, whenever a poll shows it nothing more to write,
// calls winmmWaveOutIdle. The capture device moves its play cursor, while the clock advances, in
// steps of at most half the looping buffer that never cross the buffer's end; after each step it
// wakes the thread that polls (WakeSleepingThread) and waits until that thread has polled the
// new position and reported idle. So when winmmAdvanceVirtualClock returns, the writer has
// written everything the new position allows, and what was captured and what the writer
// published (its playback position) do not depend on thread scheduling: two recordings of the
// same length are identical. Each step waits at most 5 seconds of real time (a writer that
// stopped polling); the device then warns on stderr and stops waiting until the writer reports
// idle again. A no-op for the other backends.
void winmmWaveOutIdle(HWAVEOUT device);

// Where a program runs on one thread (the browser build), its writer has no thread of its own to
// poll from. It registers its step instead: one wake of the thread it would run, writing what
// the current position allows. The sound device then runs the step before it hands on sound
// (from a thread of its own where the browser build has threads), and the program's frame loop
// runs it once a frame through winmmRunWriterStep; the capture
// device runs it where it would wait for the writer's thread. One step per process; null removes
// it; once winmmSetWriterStep returns, no step is running. winmmRunWriterStep returns false when
// no step is registered.
void winmmSetWriterStep(void (*step)());
bool winmmRunWriterStep();

// For tests: the byte count that devices opened from now on report at their start (0 by
// default), so the 32-bit wrap of the position can be reached without hours of playing. Use a
// multiple of the looping buffer's length, as a real start at 0 is, so that the count and the
// buffer stay in step.
void winmmSetWaveOutPositionOrigin(DWORD bytes);
