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

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                     UINT_PTR callback, UINT_PTR instance, DWORD flags);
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
    Sound,   // the SDL2 audio device (honours SDL_AUDIODRIVER, e.g. "dummy")
    Capture, // plays only as the virtual clock advances; appends what it played to a WAV file
    Null,    // discards the sound, advancing with the real clock
};

// capturePath is used by Capture only: the WAV file written (16-bit stereo PCM).
void winmmSelectWaveOut(WaveOutBackend backend, const char* capturePath = nullptr);

// The virtual clock: while enabled, timeGetTime returns its value and only
// winmmAdvanceVirtualClock moves it (the recorder and timedemo advance it once per frame).
// Advancing it also lets the capture device play the sound of that stretch of time.
void winmmUseVirtualClock(bool enabled, DWORD startMs = 0);
void winmmAdvanceVirtualClock(double milliseconds);
