// MusicStream, the player's wrapper over an open handle, used only while loading.
#pragma once

#include <cstdint>

class MusicStream {
public:
    MusicStream() = default;
    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;
    ~MusicStream() { Close(); }

    // Opens name through the registered callbacks; false when none are set or open fails.
    bool Open(const char* name);
    // Closes the handle once; later calls do nothing.
    void Close();
    // Forward to the callbacks; on a closed stream read returns 0 and the others do nothing.
    // Read's result is limited to 0..size.
    int32_t Read(void* buffer, int32_t size);
    void Seek(int32_t offset, int32_t mode);
    int32_t Tell();

private:
    void* handle_ = nullptr;
};
