#include "intro/data/memfile.h"

#include "intro/data/intro_data.h"

#include <cstdlib>
#include <cstring>

void* MemFileOpen(const char* /*name*/) {
    auto* file = static_cast<MemFile*>(std::calloc(1, sizeof(MemFile)));
    if (file == nullptr) {
        return nullptr;
    }
    file->size = static_cast<int32_t>(embeddedModule_size);
    file->data = static_cast<uint8_t*>(std::malloc(embeddedModule_size));
    if (file->data == nullptr) {
        std::free(file);
        return nullptr;
    }
    std::memcpy(file->data, embeddedModule, embeddedModule_size);
    file->position = 0;
    return file;
}

void MemFileClose(void* handle) {
    auto* file = static_cast<MemFile*>(handle);
    if (file == nullptr) {
        return;
    }
    std::free(file->data);
    std::free(file);
}

int32_t MemFileRead(void* buffer, int32_t size, void* handle) {
    auto* file = static_cast<MemFile*>(handle);
    if (file == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    // The position never leaves 0..size (see MemFileSeek), so what is left is never negative.
    const int32_t left = file->size - file->position;
    if (size > left) {
        size = left;
    }
    std::memcpy(buffer, file->data + file->position, static_cast<size_t>(size));
    file->position += size;
    return size;
}

void MemFileSeek(void* handle, int32_t offset, int32_t mode) {
    auto* file = static_cast<MemFile*>(handle);
    if (file == nullptr) {
        return;
    }
    // Computed wide, so that a large offset cannot wrap the position around.
    int64_t position = file->position;
    switch (mode & 0xFF) {
    case 0:
        position = offset;
        break;
    case 1:
        position += offset;
        break;
    case 2:
        position = file->size;
        break;
    default:
        break;
    }
    // A position past the end stops at the end; one before the start (a negative relative seek)
    // stops at the start, so no read ever touches memory outside the copy.
    if (position > file->size) {
        position = file->size;
    }
    if (position < 0) {
        position = 0;
    }
    file->position = static_cast<int32_t>(position);
}

int32_t MemFileTell(void* handle) {
    const auto* file = static_cast<const MemFile*>(handle);
    return file != nullptr ? file->position : 0;
}
