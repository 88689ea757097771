// Impulse Tracker's sample compression (IT 2.14, and 2.15 which integrates twice).
//
// The data is a run of blocks, each a 16-bit byte count and that many bytes of a bit stream
// read from the lowest bit up. A block holds up to 0x8000 8-bit or 0x4000 16-bit values, coded
// as differences of `width` bits each; the width starts at 9 (17 for 16-bit) and changes on
// reserved values. A block's integrators start from zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

// Decodes up to `count` values into out (8-bit values scaled to 16 bits), reading from
// data[0..size). Returns the values decoded (fewer when the data runs out or a block is
// broken) and sets *consumed to the bytes the blocks took.
uint32_t DecompressItSample(const uint8_t* data, size_t size, uint32_t count, bool sixteenBit,
                            bool it215, int16_t* out, size_t* consumed);

} // namespace formats
