// Textures from JPEG images in memory: decode (libjpeg-turbo), resample to the texture's
// power-of-two size, build the mip chain, convert to the texture's format.
#include "platform/d3dx8/d3dx8.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h> // after <cstdio>: it needs size_t and FILE

namespace {

// Sources larger than this are refused rather than decoded into gigabytes.
constexpr UINT kMaxSourceSide = 8192;
// A power of two itself, so capping a rounded size with it still leaves a power of two: a 5000
// pixel side rounds to 8192 and becomes 4096.
constexpr UINT kMaxTextureSide = 4096;

// Pixel (x, y) is at pixels[y * width + x], and pixels holds width * height entries once an image
// is complete. The resampling and mip code index by this rule without further checks.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // ARGB, packed rows
};

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// decoder. A warning (corrupt data that libjpeg would paper over, such as a stream that ends
// early) refuses the picture as well, and at once: decoding on would only spend time and
// memory on rows of made-up data, as many as an 8192 x 8192 header asks for.
struct JpegError {
    // Must stay the first member: libjpeg knows only the address of manager, and jpegErrorExit
    // casts that address back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// May run only while decodeJpeg is still on the stack, since it jumps into that frame. The 1
// becomes setjmp's second return value, which selects the failure branch there.
void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

void jpegEmitMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for a warning and 0 or more for trace messages; the latter are dropped.
    if (level < 0)
        jpegErrorExit(info);
}

// libjpeg's default prints to stderr.
void jpegOutputMessage(j_common_ptr) {}

// Decodes a JPEG image into ARGB. False for anything that is not a whole, valid JPEG image.
bool decodeJpeg(const uint8_t* data, size_t size, Image& image) {
    // Every JPEG stream opens with the bytes FF D8. The size is tested first so that both reads
    // stay inside the buffer.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    jpeg_decompress_struct info;
    JpegError error;
    // Fills in libjpeg's default handlers and returns its argument, so the three replacements have
    // to come after it. All must be in place before jpeg_create_decompress, which can already
    // report an error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegEmitMessage;
    error.manager.output_message = jpegOutputMessage;
    // Everything the jump may skip is made before setjmp: image.pixels lives in the caller.
    if (setjmp(error.jump)) {
        // Reached by any jump from the calls below; it frees what libjpeg allocated. Some rows may
        // already be in image, so its contents mean nothing when the result is false.
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // libjpeg reads straight from the caller's buffer, which must stay valid until decoding ends.
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // The size is checked from the header alone, before pixel memory is reserved. The largest
    // picture let through takes 8192 * 8192 * 4 bytes, 256 MiB.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 ||
        info.image_height == 0 || info.image_width > kMaxSourceSide ||
        info.image_height > kMaxSourceSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // B, G, R, A bytes: a little-endian ARGB word per pixel, alpha opaque.
    info.out_color_space = JCS_EXT_BGRA;
    // The output colour space has to be set between reading the header, which resets it to a
    // default, and this call, which fixes output_width and output_height.
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    // Rows are added as they are decoded, so a stream that ends early costs only what it held.
    const size_t rowPixels = static_cast<size_t>(image.width);
    image.pixels.clear();
    // With the full capacity reserved, the resize for each row does not move the rows already
    // decoded.
    image.pixels.reserve(rowPixels * image.height);
    while (info.output_scanline < info.output_height) {
        // output_scanline counts the rows delivered so far and is advanced by jpeg_read_scanlines,
        // so it serves as row index and loop condition at once.
        const size_t at = static_cast<size_t>(info.output_scanline) * rowPixels;
        image.pixels.resize(at + rowPixels);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(image.pixels.data() + at);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    // Reads on to the end-of-image marker, so damage after the last row can still raise a warning
    // and refuse the picture.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Rounds up: 640 gives 1024, 512 stays 512, and 0 or 1 give 1.
UINT nextPowerOfTwo(UINT v) {
    UINT p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

inline uint32_t channelOf(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// Resamples to width x height. Point takes the nearest source pixel; the others mix linearly
// when enlarging and average the covered source pixels when shrinking (per axis). Edges clamp.
Image resample(const Image& src, int width, int height, DWORD filter) {
    Image dst;
    dst.width = width;
    dst.height = height;
    dst.pixels.assign(static_cast<size_t>(width) * height, 0);
    // The high bits hold mirror and dither flags; they must be masked off for the comparisons with
    // the kinds to match.
    const DWORD kind = filter & 0xFFFF;
    if (kind == D3DX_FILTER_NONE) {
        // No filter: the image is copied to the top left, the rest stays transparent black.
        for (int y = 0; y < std::min(height, src.height); ++y)
            std::copy_n(src.pixels.data() + static_cast<size_t>(y) * src.width,
                        std::min(width, src.width),
                        dst.pixels.data() + static_cast<size_t>(y) * width);
        return dst;
    }
    if (width == src.width && height == src.height) {
        dst.pixels = src.pixels;
        return dst;
    }
    // Source pixels per destination pixel: 640 to 1024 gives 0.625, and values above 1 mean
    // shrinking.
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum[4] = {0, 0, 0, 0}, weight = 0;
            if (kind == D3DX_FILTER_POINT) {
                // Samples at the pixel's centre: enlarging 4 to 8, x = 5 gives 5.5 * 0.5 = 2.75,
                // source pixel 2.
                const int px = std::min(src.width - 1, static_cast<int>((x + 0.5) * sx));
                const int py = std::min(src.height - 1, static_cast<int>((y + 0.5) * sy));
                dst.pixels[static_cast<size_t>(y) * width + x] =
                    src.pixels[static_cast<size_t>(py) * src.width + px];
                continue;
            }
            // Tent footprint: radius one destination pixel in source pixels (at least one
            // source pixel), centred on the destination pixel's centre.
            const double cx = (x + 0.5) * sx, cy = (y + 0.5) * sy;
            const double rx = std::max(1.0, sx), ry = std::max(1.0, sy);
            // Shrinking 8 to 4, x = 1 has its centre at 3 and radius 2, so xx runs from 1 to 5.
            // The weights are 0.25, 0.75, 0.75, 0.25, and the last pixel is outside the tent and
            // skipped.
            const int x0 = static_cast<int>(std::floor(cx - rx)),
                      x1 = static_cast<int>(std::ceil(cx + rx));
            const int y0 = static_cast<int>(std::floor(cy - ry)),
                      y1 = static_cast<int>(std::ceil(cy + ry));
            for (int yy = y0; yy <= y1; ++yy) {
                const double wy = 1.0 - std::abs((yy + 0.5 - cy) / ry);
                if (wy <= 0)
                    continue;
                // Positions past the border repeat the edge pixel, so edges keep their brightness
                // instead of fading to black.
                const int py = std::clamp(yy, 0, src.height - 1);
                for (int xx = x0; xx <= x1; ++xx) {
                    const double wx = 1.0 - std::abs((xx + 0.5 - cx) / rx);
                    if (wx <= 0)
                        continue;
                    const int px = std::clamp(xx, 0, src.width - 1);
                    const uint32_t c = src.pixels[static_cast<size_t>(py) * src.width + px];
                    const double w = wx * wy;
                    for (int k = 0; k < 4; ++k)
                        sum[k] += w * channelOf(c, k * 8);
                    weight += w;
                }
            }
            // weight cannot be zero: some source pixel centre lies within half a pixel on each
            // axis, where the radius is at least 1. Adding 0.5 makes the cast round to nearest,
            // and the clamp keeps a channel from spilling into its neighbour.
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k)
                out |= static_cast<uint32_t>(std::clamp(sum[k] / weight + 0.5, 0.0, 255.0))
                       << (k * 8);
            dst.pixels[static_cast<size_t>(y) * width + x] = out;
        }
    }
    return dst;
}

// The next smaller mip level: box (2 x 2 average), triangle (1 3 3 1 tent over 4 x 4, edges
// mirrored or wrapped) or point (top-left texel of each 2 x 2).
Image halve(const Image& src, DWORD filter) {
    Image dst;
    // A side that reaches 1 stays there while the other goes on halving: 4 x 1, 2 x 1, 1 x 1.
    // These must be the level sizes of the texture, since the rows are written into its locked
    // levels.
    dst.width = std::max(1, src.width / 2);
    dst.height = std::max(1, src.height / 2);
    dst.pixels.assign(static_cast<size_t>(dst.width) * dst.height, 0);
    const DWORD kind = filter & 0xFFFF;
    const bool mirrorU = filter & D3DX_FILTER_MIRROR_U, mirrorV = filter & D3DX_FILTER_MIRROR_V;
    // Reads a texel, folding positions outside the image back in. With a width of 8, x = -1 gives
    // 0 mirrored or 7 wrapped, and x = 8 gives 7 or 0. Only the triangle filter reaches outside,
    // by one texel on each side.
    auto at = [&](int x, int y) {
        if (x < 0 || x >= src.width)
            x = mirrorU ? (x < 0 ? -x - 1 : 2 * src.width - x - 1)
                        : (x % src.width + src.width) % src.width;
        if (y < 0 || y >= src.height)
            y = mirrorV ? (y < 0 ? -y - 1 : 2 * src.height - y - 1)
                        : (y % src.height + src.height) % src.height;
        x = std::clamp(x, 0, src.width - 1);
        y = std::clamp(y, 0, src.height - 1);
        return src.pixels[static_cast<size_t>(y) * src.width + x];
    };
    // A side of 1 is not halved, so its step is 1 and its texels are not paired.
    const int stepX = src.width > 1 ? 2 : 1, stepY = src.height > 1 ? 2 : 1;
    static const int tent[4] = {1, 3, 3, 1};
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            const int bx = x * stepX, by = y * stepY;
            if (kind == D3DX_FILTER_POINT || kind == D3DX_FILTER_NONE) {
                dst.pixels[static_cast<size_t>(y) * dst.width + x] = at(bx, by);
                continue;
            }
            uint32_t sum[4] = {0, 0, 0, 0}, weight = 0;
            if (kind == D3DX_FILTER_TRIANGLE) {
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) {
                        // Offsets run from -1 to 2, so the two texels being merged get 3 and their
                        // outer neighbours 1. On an axis that is not halved only offset 0 counts.
                        // The weights add up to 64, or 8 when one side is 1.
                        const int wx = stepX == 2 ? tent[i] : (i == 1 ? 1 : 0);
                        const int wy = stepY == 2 ? tent[j] : (j == 1 ? 1 : 0);
                        if (wx * wy == 0)
                            continue;
                        const uint32_t c = at(bx + i - 1, by + j - 1);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += static_cast<uint32_t>(wx * wy) * channelOf(c, k * 8);
                        weight += static_cast<uint32_t>(wx * wy);
                    }
            } else {
                // Averages four texels, or two when one side is 1.
                for (int j = 0; j < stepY; ++j)
                    for (int i = 0; i < stepX; ++i) {
                        const uint32_t c = at(bx + i, by + j);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += channelOf(c, k * 8);
                        ++weight;
                    }
            }
            uint32_t out = 0;
            // Half the weight is added to round to nearest: a sum of 10 over 4 texels gives 12 / 4
            // = 3. An average of bytes never exceeds 255, so no clamp is needed.
            for (int k = 0; k < 4; ++k)
                out |= ((sum[k] + weight / 2) / weight) << (k * 8);
            dst.pixels[static_cast<size_t>(y) * dst.width + x] = out;
        }
    }
    return dst;
}

// Scales 0..255 to the smaller range with rounding, so that 255 maps to the full value, which a
// plain shift also does, but in-between values land nearer: for 5 bits, 128 gives 4095 / 255 = 16.
inline uint32_t narrow(uint32_t v, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (v * max + 127) / 255;
}

// Writes one ARGB row in the texture's format. False for formats we cannot write.
bool writeRow(D3DFORMAT format, const uint32_t* argb, uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t c = argb[i];
        const uint32_t a = c >> 24, r = channelOf(c, 16), g = channelOf(c, 8), b = channelOf(c, 0);
        uint16_t v16;
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            std::memcpy(out + i * 4, &c, 4);
            // Goes on to the next pixel, past the 16-bit store after the switch; the cases that
            // end in break rely on that store.
            continue;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            // The X format gets its unused bits set. 0xFF8000FF becomes 0xF80F.
            v16 = static_cast<uint16_t>((narrow(format == D3DFMT_A4R4G4B4 ? a : 255, 4) << 12) |
                                        (narrow(r, 4) << 8) | (narrow(g, 4) << 4) | narrow(b, 4));
            break;
        case D3DFMT_R5G6B5:
            // Green has the extra bit: 0xFFFF8000 has r = 31, g = 32 and b = 0, which pack to
            // 0xFC00.
            v16 = static_cast<uint16_t>((narrow(r, 5) << 11) | (narrow(g, 6) << 5) | narrow(b, 5));
            break;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X1R5G5B5:
            // One bit of alpha: 128 and above is opaque, anything less transparent.
            v16 = static_cast<uint16_t>(((format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0) |
                                        (narrow(r, 5) << 10) | (narrow(g, 5) << 5) | narrow(b, 5));
            break;
        case D3DFMT_A8:
            out[i] = static_cast<uint8_t>(a);
            continue;
        default:
            return false;
        }
        std::memcpy(out + i * 2, &v16, 2);
    }
    return true;
}

// Has to list the same formats as writeRow, whose result the loader does not look at; a format is
// turned down here before any decoding.
bool writableFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A8:
        return true;
    default:
        return false;
    }
}

bool validFilter(DWORD filter) {
    // The default value has all bits set and would fail the mask test below, so it is accepted
    // first.
    if (filter == D3DX_DEFAULT)
        return true;
    if (filter & ~(0xFFFFu | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER))
        return false;
    // A kind must be named: 0, alone or with flags, is refused.
    switch (filter & 0xFFFF) {
    case D3DX_FILTER_NONE:
    case D3DX_FILTER_POINT:
    case D3DX_FILTER_LINEAR:
    case D3DX_FILTER_TRIANGLE:
    case D3DX_FILTER_BOX:
        return true;
    default:
        return false;
    }
}

} // namespace

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, const void* srcData,
                                          UINT srcDataSize, IDirect3DTexture8** texture) {
    return D3DXCreateTextureFromFileInMemoryEx(
        device, srcData, srcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

// Checks the arguments, decodes, settles sizes and filters, resamples to the top level, then fills
// the texture level by level. After the first check *texture is null on every failure; on success
// the caller owns the one reference.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* srcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            D3DXPALETTEENTRY*, IDirect3DTexture8** texture) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !srcData || srcDataSize == 0)
        return D3DERR_INVALIDCALL;
    if (!validFilter(filter) || !validFilter(mipFilter))
        return D3DERR_INVALIDCALL;
    if (format == D3DFMT_UNKNOWN)
        format = D3DFMT_X8R8G8B8;
    if (!writableFormat(format))
        return D3DERR_INVALIDCALL;

    Image image;
    if (!decodeJpeg(static_cast<const uint8_t*>(srcData), srcDataSize, image))
        return D3DXERR_INVALIDDATA;
    // Describes the source picture, not the texture. It is filled in before the texture is
    // created, so it is valid even if that step fails.
    if (srcInfo) {
        srcInfo->Width = static_cast<UINT>(image.width);
        srcInfo->Height = static_cast<UINT>(image.height);
        srcInfo->Depth = 1;
        srcInfo->MipLevels = 1;
        srcInfo->Format = D3DFMT_R8G8B8;
        srcInfo->ResourceType = D3DRTYPE_TEXTURE;
        srcInfo->ImageFileFormat = D3DXIFF_JPG;
    }

    // The device takes power-of-two textures: sizes are rounded up.
    if (width == D3DX_DEFAULT || width == 0)
        width = static_cast<UINT>(image.width);
    if (height == D3DX_DEFAULT || height == 0)
        height = static_cast<UINT>(image.height);
    // Sizes given by the caller are rounded as well: 100 becomes 128, and a 640 x 480 picture
    // becomes 1024 x 512.
    width = std::min(nextPowerOfTwo(width), kMaxTextureSide);
    height = std::min(nextPowerOfTwo(height), kMaxTextureSide);
    // Counts the levels down to 1 x 1: 1024 x 512 has 11. Larger requests are cut to this number.
    UINT fullChain = 1;
    for (UINT w = width, h = height; w > 1 || h > 1;
         w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++fullChain;
    if (mipLevels == D3DX_DEFAULT || mipLevels == 0 || mipLevels > fullChain)
        mipLevels = fullChain;
    if (filter == D3DX_DEFAULT)
        filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    if (mipFilter == D3DX_DEFAULT)
        mipFilter = D3DX_FILTER_BOX;

    Image level = resample(image, static_cast<int>(width), static_cast<int>(height), filter);
    // Done before the mips are built, so smaller levels blend in the transparent texels. Decoded
    // pixels have alpha 255, so black is matched by 0xFF000000; colours mixed by the resampling no
    // longer match.
    if (colorKey != 0)
        for (uint32_t& p : level.pixels)
            if (p == colorKey)
                p = 0;

    // Kept local until every level is written, so the caller never sees a half-filled texture.
    IDirect3DTexture8* created = nullptr;
    HRESULT hr = device->CreateTexture(width, height, mipLevels, usage, format, pool, &created);
    if (FAILED(hr))
        return hr;
    for (UINT i = 0; i < created->GetLevelCount(); ++i) {
        // Each level is made from the one before it, so the levels have to be visited in order.
        if (i > 0)
            level = halve(level, mipFilter);
        D3DLOCKED_RECT locked;
        hr = created->LockRect(i, &locked, nullptr, 0);
        if (FAILED(hr)) {
            // Drops the only reference, which frees the texture with the levels already filled.
            created->Release();
            return hr;
        }
        // Source rows are packed, but the locked rows are Pitch bytes apart, which can be more
        // than the width needs.
        for (int y = 0; y < level.height; ++y)
            writeRow(format, level.pixels.data() + static_cast<size_t>(y) * level.width,
                     static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                     level.width);
        created->UnlockRect(i);
    }
    *texture = created;
    return D3D_OK;
}
