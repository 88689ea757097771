// The five file callbacks and the stream wrapper the loader reads through.
#include "intro/music/music_internal.h"
#include "intro/music/music_stream.h"

namespace {
// Keeps one set of file callbacks for all streams and passes a stream's open, read, seek, tell and
// close through it. The set has to be registered before Open, which fails without it.
MusicOpenProc g_open;
MusicCloseProc g_close;
MusicReadProc g_read;
MusicSeekProc g_seek;
MusicTellProc g_tell;
} // namespace

void MusicSetFileCallbacks(MusicOpenProc open, MusicCloseProc close, MusicReadProc read,
                           MusicSeekProc seek, MusicTellProc tell) {
    // All or nothing: a single null argument clears all five, so a partial set is never stored.
    if (open && close && read && seek && tell) {
        g_open = open;
        g_close = close;
        g_read = read;
        g_seek = seek;
        g_tell = tell;
    } else {
        g_open = nullptr;
        g_close = nullptr;
        g_read = nullptr;
        g_seek = nullptr;
        g_tell = nullptr;
    }
}

bool MusicFileCallbacksSet() {
    return g_open && g_close && g_read && g_seek && g_tell;
}

bool MusicStream::Open(const char* name) {
    // Releases the handle of an earlier Open, so a stream object can be reused.
    Close();
    if (!MusicFileCallbacksSet()) {
        return false;
    }
    handle_ = g_open(name);
    return handle_ != nullptr;
}

void MusicStream::Close() {
    if (handle_ && g_close) {
        g_close(handle_);
    }
    handle_ = nullptr;
}

int32_t MusicStream::Read(void* buffer, int32_t size) {
    if (!handle_ || !g_read || size <= 0) {
        return 0;
    }
    int32_t got = g_read(buffer, size, handle_);
    // For a 512-byte request, -1 becomes 0 and 600 becomes 512.
    return got < 0 ? 0 : (got > size ? size : got);
}

void MusicStream::Seek(int32_t offset, int32_t mode) {
    if (handle_ && g_seek) {
        g_seek(handle_, offset, mode);
    }
}

int32_t MusicStream::Tell() {
    return handle_ && g_tell ? g_tell(handle_) : 0;
}
