#include "intro/music/loaders/it_sample_compression.h"

namespace formats {
namespace {

// Reads a block's bits from the lowest bit of each byte up.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // False when the block has fewer than `bits` left.
    bool Read(int32_t bits, uint32_t* value) {
        if (uint64_t(bits) > uint64_t(size_) * 8 - position_) {
            return false;
        }
        uint32_t v = 0;
        for (int32_t k = 0; k < bits; ++k, ++position_) {
            v |= uint32_t((data_[position_ >> 3] >> (position_ & 7)) & 1) << k;
        }
        *value = v;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;
};

int32_t SignExtend(uint32_t value, int32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

// One block: up to `count` values. The widths and their reserved codes:
//  1..6        the value 1 << (width - 1) announces a new width in the next 3 (4) bits;
//  7..max-1    the 8 (16) values just above the largest positive one name the new width;
//  max (9/17)  a value with the top bit set names the new width in its low byte.
// A new width at or above the old one counts one higher, since the old one needs no code.
uint32_t DecodeBlock(BitReader& bits, uint32_t count, bool sixteenBit, bool it215, int16_t* out) {
    const int32_t maxWidth = sixteenBit ? 17 : 9;
    const int32_t widthBits = sixteenBit ? 4 : 3;
    const int32_t borderSpan = sixteenBit ? 16 : 8;
    const uint32_t valueMask = sixteenBit ? 0xFFFFu : 0xFFu;
    int32_t width = maxWidth;
    uint32_t first = 0, second = 0; // the integrators, wrapping at the value size
    uint32_t done = 0;
    while (done < count) {
        uint32_t v;
        if (!bits.Read(width, &v)) {
            break;
        }
        int32_t delta;
        if (width < 7) {
            if (v == 1u << (width - 1)) {
                uint32_t next;
                if (!bits.Read(widthBits, &next)) {
                    break;
                }
                const int32_t w = int32_t(next) + 1;
                width = w < width ? w : w + 1;
                continue;
            }
            delta = SignExtend(v, width);
        } else if (width < maxWidth) {
            const uint32_t border = (valueMask >> (maxWidth - width)) - uint32_t(borderSpan / 2);
            if (v > border && v <= border + uint32_t(borderSpan)) {
                const int32_t w = int32_t(v - border);
                width = w < width ? w : w + 1;
                continue;
            }
            delta = SignExtend(v, width);
        } else if (width == maxWidth) {
            if (v & (1u << (maxWidth - 1))) {
                width = int32_t((v + 1) & 0xFF);
                if (width < 1 || width > maxWidth) {
                    break; // a broken block
                }
                continue;
            }
            delta = SignExtend(v & valueMask, maxWidth - 1);
        } else {
            break;
        }
        first = (first + uint32_t(delta)) & valueMask;
        second = (second + first) & valueMask;
        const uint32_t value = it215 ? second : first;
        out[done++] = sixteenBit ? static_cast<int16_t>(value)
                                 : static_cast<int16_t>(static_cast<uint16_t>(value << 8));
    }
    return done;
}

} // namespace

uint32_t DecompressItSample(const uint8_t* data, size_t size, uint32_t count, bool sixteenBit,
                            bool it215, int16_t* out, size_t* consumed) {
    const uint32_t blockValues = sixteenBit ? 0x4000 : 0x8000;
    size_t at = 0;
    uint32_t done = 0;
    while (done < count && at + 2 <= size) {
        const size_t blockBytes = size_t(data[at]) | (size_t(data[at + 1]) << 8);
        at += 2;
        const size_t available = blockBytes <= size - at ? blockBytes : size - at;
        BitReader bits(data + at, available);
        const uint32_t want = count - done < blockValues ? count - done : blockValues;
        const uint32_t got = DecodeBlock(bits, want, sixteenBit, it215, out + done);
        at += available;
        done += got;
        if (got < want) {
            break; // the block ended early: what follows cannot be trusted
        }
    }
    if (consumed) {
        *consumed = at;
    }
    return done;
}

} // namespace formats
