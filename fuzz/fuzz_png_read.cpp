// fuzz_png_read: reads any bytes as a PNG file, as the golden-image tests read their
// references. The reader takes a path, so each input is written to one file of this process
// under /tmp first. It must refuse with a message or return exactly width x height pixels.
#include "platform/d3d8/d3d8_present.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& InputPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/fuzz_png_read." + std::to_string(getpid()) + ".png";
        std::atexit([] { std::remove(InputPath().c_str()); });
        return p;
    }();
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size))
        return 0;
    std::vector<uint32_t> pixels;
    int width = -1, height = -1;
    std::string error;
    if (d3d8ReadPng(InputPath(), pixels, width, height, &error)) {
        if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
            std::abort(); // a success must describe the pixels it returns
    } else if (error.empty()) {
        std::abort(); // a failure must say why
    }
    return 0;
}
