// xmgen demo|stress32|varied SEED|long SEED OUT.xm — writes one of the generated modules as an XM
// file.
#include "tools/xmgen/xm_generator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Builds one module in memory, chosen by the first argument, then serialises it and writes the
// bytes in one go. Bad usage exits with 2, a failed write with 1.
int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) == "--help") {
        std::fprintf(
            argc < 3 ? stderr : stdout,
            "usage: xmgen demo OUT.xm | xmgen stress32 OUT.xm | xmgen varied SEED OUT.xm |\n"
            "       xmgen long SEED OUT.xm\n");
        return argc < 3 ? 2 : 0;
    }
    const std::string kind = argv[1];
    xm::Module module;
    // Holds for the kinds without a seed; the seeded ones read their seed from this argument and
    // take the path from the next.
    const char* out = argv[2];
    if (kind == "demo") {
        module = xmgen::Demo();
    } else if (kind == "stress32") {
        module = xmgen::Stress32();
    } else if (kind == "varied" && argc >= 4) {
        // strtoul stops at the first non-digit, so "12ab" seeds with 12 and "ab" with 0.
        module = xmgen::Varied(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        out = argv[3];
    } else if (kind == "long" && argc >= 4) {
        module = xmgen::LongSamples(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        out = argv[3];
    } else {
        std::fprintf(stderr, "xmgen: unknown module kind %s\n", kind.c_str());
        return 2;
    }
    const std::vector<uint8_t> bytes = xm::Write(module);
    FILE* f = std::fopen(out, "wb");
    // fclose flushes what stdio still buffers, so a full disk may show up only there.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "xmgen: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
