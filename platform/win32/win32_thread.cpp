// Threads, priorities, Sleep and critical sections on POSIX threads.
//
// [SECTION] Thread ids and wakeable sleep
// [SECTION] Threads
// [SECTION] Critical sections

#include "platform/win32/win32_thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

// [SECTION] Thread ids and wakeable sleep ---------------------------------------------------------

namespace {

// What a thread sleeps on, so that WakeSleepingThread can end its Sleep.
struct SleepState {
    // Guards woken; both the sleeper and the waker hold it when they touch the flag.
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false; // one remembered wake
};

// Starts at 1 because 0 means "no id yet" in ThreadIdentity and t_assignedId.
std::atomic<DWORD> g_nextThreadId{1};

// Maps thread ids to sleep states. The pointers are weak, so an entry does not keep the state of a
// finished thread alive.
struct SleepRegistry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::weak_ptr<SleepState>> states;
};

SleepRegistry& Registry() {
    static SleepRegistry* registry = new SleepRegistry; // outlives every thread's exit
    return *registry;
}

// The calling thread's id and sleep state; registered on first use, forgotten at thread exit.
struct ThreadIdentity {
    DWORD id = 0;
    std::shared_ptr<SleepState> sleep;

    // Runs at thread exit, before the sleep member is released. A thread that never asked for its
    // identity has id 0 and no entry to remove.
    ~ThreadIdentity() {
        if (id == 0) {
            return;
        }
        SleepRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        registry.states.erase(id);
    }
};

thread_local ThreadIdentity t_identity;
thread_local DWORD t_assignedId = 0; // set by CreateThread's trampoline before anything runs

// Registers the calling thread on its first call and returns the same object afterwards. A thread
// made by CreateThread takes the id already given to its creator; any other thread draws the next
// number.
ThreadIdentity& CurrentIdentity() {
    if (t_identity.id == 0) {
        DWORD id = t_assignedId != 0 ? t_assignedId : g_nextThreadId.fetch_add(1);
        auto state = std::make_shared<SleepState>();
        SleepRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        registry.states[id] = state;
        t_identity.sleep = std::move(state);
        t_identity.id = id;
    }
    return t_identity;
}

} // namespace

DWORD GetCurrentThreadId() {
    return CurrentIdentity().id;
}

// Ends the target's current Sleep, or its next one if it is not sleeping now. Ids with no entry
// are ignored, which includes a thread that has not yet called Sleep or GetCurrentThreadId.
void WakeSleepingThread(DWORD threadId) {
    std::shared_ptr<SleepState> state;
    {
        SleepRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.states.find(threadId);
        if (found == registry.states.end()) {
            return;
        }
        // Taking a shared reference keeps the state alive after the registry lock is released,
        // even if the thread exits meanwhile.
        state = found->second.lock();
    }
    if (!state) {
        return;
    }
    std::lock_guard lock(state->mutex);
    state->woken = true;
    state->wake.notify_one();
}

// Returns at the timeout or at a wake, whichever is first. Testing woken covers spurious wakeups
// and a wake that came before the call, which makes Sleep return at once.
void Sleep(DWORD milliseconds) {
    SleepState& state = *CurrentIdentity().sleep;
    std::unique_lock lock(state.mutex);
    if (milliseconds == 0) {
        state.woken = false;
        // Unlocked before yielding, so a waker need not wait for this thread to run again.
        lock.unlock();
        sched_yield();
        return;
    }
    // INFINITE is a marker, not a duration, and must not reach wait_for.
    if (milliseconds == INFINITE) {
        state.wake.wait(lock, [&] { return state.woken; });
    } else {
        state.wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [&] { return state.woken; });
    }
    // Cleared after a timeout too. Several wakes before this point count as one, and none carries
    // over to the next Sleep.
    state.woken = false;
}

// [SECTION] Threads -------------------------------------------------------------------------------

namespace {

constexpr uint32_t kThreadMagic = 0x54485244; // "THRD"

// Shared by the handle and the running thread; the last of the two to let go frees it.
struct ThreadState {
    // The start routine, parameter and id are set before the thread exists and are read without
    // the lock; done and exitCode change only under the mutex.
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    DWORD id = 0;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    DWORD exitCode = 0;
};

struct ThreadHandle {
    uint32_t magic = kThreadMagic;
    pthread_t thread{};
    std::shared_ptr<ThreadState> state;
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

// Checks a handle by its magic number; null or a mismatch gives nullptr, which each caller turns
// into its own failure result.
ThreadHandle* AsThread(HANDLE handle) {
    auto* thread = static_cast<ThreadHandle*>(handle);
    if (thread == nullptr || thread->magic != kThreadMagic) {
        return nullptr;
    }
    return thread;
}

// Runs the start routine on the new thread, then publishes its result. The argument is a
// heap-allocated shared_ptr, freed here.
void* ThreadTrampoline(void* argument) {
    // The trampoline owns one reference until the routine has returned.
    std::unique_ptr<std::shared_ptr<ThreadState>> owned(
        static_cast<std::shared_ptr<ThreadState>*>(argument));
    std::shared_ptr<ThreadState> state = *owned;
    // Must precede the routine, or its first GetCurrentThreadId would draw a different id from the
    // one CreateThread reported.
    t_assignedId = state->id;
    DWORD result = state->start(state->parameter);
    // Taken only after the routine returns, so timed waits are not blocked while it runs. Declared
    // after state, the lock is released before the references go, which may destroy the mutex.
    std::lock_guard lock(state->mutex);
    state->exitCode = result;
    state->done = true;
    state->finished.notify_all();
    return nullptr;
}

// Real-time priority for the two high levels; mid-range values, so the system's own real-time
// services keep precedence.
bool RequestRealTime(pthread_t thread, int priority) {
    // Counted up from the policy's minimum and capped at its maximum. On Linux, where both
    // policies run from 1 to 99, this gives 21 for time critical and 11 for highest.
    int offset = priority == THREAD_PRIORITY_TIME_CRITICAL ? 20 : 10;
    for (int policy : {SCHED_FIFO, SCHED_RR}) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(policy) + offset;
        if (param.sched_priority > sched_get_priority_max(policy)) {
            param.sched_priority = sched_get_priority_max(policy);
        }
        if (pthread_setschedparam(thread, policy, &param) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Starts a thread at once; any creation flag is refused, and the security and stack size arguments
// are ignored.
HANDLE CreateThread(void* /*security*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* threadId) {
    if (start == nullptr || flags != 0) {
        return nullptr;
    }
    auto* handle = new (std::nothrow) ThreadHandle;
    if (handle == nullptr) {
        return nullptr;
    }
    handle->state = std::make_shared<ThreadState>();
    handle->state->start = start;
    handle->state->parameter = parameter;
    handle->state->id = g_nextThreadId.fetch_add(1);
    auto* reference = new std::shared_ptr<ThreadState>(handle->state);
    if (pthread_create(&handle->thread, nullptr, ThreadTrampoline, reference) != 0) {
        // The trampoline never ran, so the reference meant for it is freed here.
        delete reference;
        delete handle;
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = handle->state->id;
    }
    return handle;
}

// Only the two high levels are told apart. All others, those below normal included, select the
// ordinary scheduler and are recorded as normal. A refused real-time request leaves the recorded
// priority unchanged.
BOOL SetThreadPriority(HANDLE handle, int priority) {
    ThreadHandle* thread = AsThread(handle);
    if (thread == nullptr) {
        return FALSE;
    }
    if (priority == THREAD_PRIORITY_TIME_CRITICAL || priority == THREAD_PRIORITY_HIGHEST) {
        if (RequestRealTime(thread->thread, priority)) {
            thread->priority = priority;
        }
        return TRUE; // refused: the thread runs on at normal priority, without complaint
    }
    sched_param param{};
    pthread_setschedparam(thread->thread, SCHED_OTHER, &param);
    thread->priority = THREAD_PRIORITY_NORMAL;
    return TRUE;
}

// An invalid handle also reads as normal priority.
int GetThreadPriority(HANDLE handle) {
    ThreadHandle* thread = AsThread(handle);
    return thread != nullptr ? thread->priority.load() : THREAD_PRIORITY_NORMAL;
}

// Accepts thread handles only. Since done is never reset, waiting again on a finished thread
// succeeds at once, and a timeout of 0 just polls.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    ThreadHandle* thread = AsThread(handle);
    if (thread == nullptr) {
        return WAIT_FAILED;
    }
    ThreadState& state = *thread->state;
    std::unique_lock lock(state.mutex);
    if (milliseconds == INFINITE) {
        state.finished.wait(lock, [&] { return state.done; });
        return WAIT_OBJECT_0;
    }
    bool done = state.finished.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                        [&] { return state.done; });
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// Fails while the thread is still running and leaves exitCode untouched.
BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    ThreadHandle* thread = AsThread(handle);
    if (thread == nullptr || exitCode == nullptr) {
        return FALSE;
    }
    std::lock_guard lock(thread->state->mutex);
    if (!thread->state->done) {
        return FALSE;
    }
    *exitCode = thread->state->exitCode;
    return TRUE;
}

// Releases the handle without stopping the thread. A running thread keeps its ThreadState through
// the trampoline's own reference.
BOOL CloseHandle(HANDLE handle) {
    ThreadHandle* thread = AsThread(handle);
    if (thread == nullptr) {
        return FALSE;
    }
    bool done;
    {
        // The inner scope releases the lock before the handle is deleted, which may free the mutex
        // with the state.
        std::lock_guard lock(thread->state->mutex);
        done = thread->state->done;
    }
    // A POSIX thread must be joined or detached to free its resources. With done set, the join
    // waits only for the trampoline's last steps; otherwise detaching avoids blocking the caller.
    if (done) {
        pthread_join(thread->thread, nullptr);
    } else {
        pthread_detach(thread->thread);
    }
    thread->magic = 0;
    delete thread;
    return TRUE;
}

// [SECTION] Critical sections ---------------------------------------------------------------------

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    // Recursive because the owning thread may enter a section again; each enter then needs its own
    // leave. The mutex belongs to the section until DeleteCriticalSection.
    section->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

// Does not block: FALSE means the section was not entered and must not be left. The thread already
// holding it may succeed again.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return static_cast<std::recursive_mutex*>(section->impl)->try_lock() ? TRUE : FALSE;
}
