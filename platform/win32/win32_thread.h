// Threads, priorities, sleeping and locks, as the module player's output thread uses them.
#pragma once

#include "platform/win32/win32_types.h"

#include <cstddef>

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Starts a thread running start(parameter); security and stack size are ignored, flags must be 0.
// Returns null on failure. The handle stays valid until CloseHandle; closing the handle of a
// thread that still runs lets it run on to its end.
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* threadId);
// TIME_CRITICAL and HIGHEST ask the system for real-time scheduling (first-in-first-out, then
// round-robin); where that is refused the thread keeps its normal priority and the call still
// returns TRUE. NORMAL returns the thread to normal scheduling. FALSE only for a bad handle.
BOOL SetThreadPriority(HANDLE thread, int priority);
// The priority last granted: TIME_CRITICAL or HIGHEST only when real-time scheduling was had.
int GetThreadPriority(HANDLE thread);
// Waits for a thread to end; WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The value the thread's routine returned; FALSE while it still runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);

// A small number naming the calling thread, unique for the life of the process (never 0).
DWORD GetCurrentThreadId();

// Our addition: cuts a Sleep short. When thread `threadId` is inside Sleep it returns at once;
// otherwise its next Sleep returns at once (one wake is remembered, not counted). Under the
// virtual clock the capture sound device uses this so that the player's output thread, which
// sleeps between polls of the play position, does not wait for real time that is not passing.
void WakeSleepingThread(DWORD threadId);

// A recursive lock: the thread that holds it may enter it again.
struct CRITICAL_SECTION {
    void* impl;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
