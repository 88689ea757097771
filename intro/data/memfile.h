// The memory file: the five file callbacks the music player reads the embedded module through.
// Whatever the name, open serves a private copy of embeddedModule.
#pragma once

#include <cstdint>

struct MemFile {
    int32_t size;     // total bytes of the module
    int32_t position; // current offset, 0 after open, always within 0..size
    uint8_t* data;    // private copy of embeddedModule, owned
};

// Returns a new MemFile over a copy of the module, or null when memory runs out. The name is not
// examined.
void* MemFileOpen(const char* name);
// Frees the copy and the record. A null handle is ignored.
void MemFileClose(void* handle);
// Copies up to size bytes at the current position into buffer and moves on; returns the count.
int32_t MemFileRead(void* buffer, int32_t size, void* handle);
// Moves the position: mode 0 from the start, 1 relative, 2 to the end (offset unused). Only the
// low 8 bits of mode count; other modes leave the position. The result is kept within 0..size.
void MemFileSeek(void* handle, int32_t offset, int32_t mode);
// The current position.
int32_t MemFileTell(void* handle);
