// Little- and big-endian byte output for the module writers of the format tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace formats_test {

// Output grows at the end of bytes, so size() gives the offset of the next write, and a field
// whose value comes later can be zero-filled and then patched with put16 or put32. Values too wide
// for their field lose their high bits.
class ByteWriter {
public:
    std::vector<uint8_t> bytes;
    size_t size() const { return bytes.size(); }
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint64_t v) { u16(uint32_t(v)), u16(uint32_t(v >> 16)); }
    void u16be(uint32_t v) { u8(v >> 8), u8(v); }
    void text(const std::string& s, size_t size) {
        for (size_t k = 0; k < size; ++k)
            u8(k < s.size() ? uint8_t(s[k]) : 0);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void align(size_t to) {
        while (bytes.size() % to)
            u8(0);
    }
    // Overwrites without growing, so at + 1 must already lie inside bytes.
    void put16(size_t at, uint32_t v) { bytes[at] = uint8_t(v), bytes[at + 1] = uint8_t(v >> 8); }
    void put32(size_t at, uint64_t v) { put16(at, uint32_t(v)), put16(at + 2, uint32_t(v >> 16)); }
    void append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
};

} // namespace formats_test
