// fuzz_it_load: any bytes through the player's loading, played when they load as an IT module.
#include "fuzz/module_format_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzModuleFormat("IT", data, size);
}
