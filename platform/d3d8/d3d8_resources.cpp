// Textures, vertex buffers and texel formats.
#include "platform/d3d8/d3d8_device.h"

#include <algorithm>
#include <cstring>

namespace d3d8 {

// The row pitch, the texel storage and the lock addresses are all worked out from this size. An
// unlisted format gives 0, so its levels get a zero pitch and no texel bytes. A new format needs a
// case here and in convertRowToArgb, and a place in the constructor's opaque list if it has no
// alpha.
int bytesPerTexel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return 2;
    case D3DFMT_A8:
        return 1;
    default:
        return 0;
    }
}

namespace {

// Widens an n-bit channel to 8 bits by repeating its high bits.
inline uint32_t expand4(uint32_t v) {
    // Multiplying by 0x11 copies the nibble into both halves: 0xA becomes 0xAA and 15 becomes 255.
    return v * 0x11;
}
inline uint32_t expand5(uint32_t v) {
    // 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132, so full intensity stays full.
    return (v << 3) | (v >> 2);
}
inline uint32_t expand6(uint32_t v) {
    // 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
    return (v << 2) | (v >> 4);
}

} // namespace

// Unpacks one row of count texels to 0xAARRGGBB. Formats without alpha come out with alpha 255,
// which findSeenTexels relies on to treat them as visible.
void convertRowToArgb(D3DFORMAT format, const uint8_t* source, uint32_t* target, int count) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
        std::memcpy(target, source, static_cast<size_t>(count) * 4);
        break;
    case D3DFMT_X8R8G8B8:
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            // Copying the bytes avoids assuming that the source address is aligned for a 32-bit
            // read.
            std::memcpy(&v, source + i * 4, 4);
            target[i] = v | 0xFF000000u;
        }
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        for (int i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, source + i * 2, 2);
            // v has 16 bits, so the shift leaves just the top nibble and no mask is needed.
            const uint32_t a = format == D3DFMT_A4R4G4B4 ? expand4(v >> 12) : 0xFF;
            target[i] = (a << 24) | (expand4((v >> 8) & 15) << 16) | (expand4((v >> 4) & 15) << 8) |
                        expand4(v & 15);
        }
        break;
    case D3DFMT_R5G6B5:
        for (int i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, source + i * 2, 2);
            // Pure red, 0xF800, has 31 in the top five bits and becomes 0xFFFF0000.
            target[i] = 0xFF000000u | (expand5(v >> 11) << 16) | (expand6((v >> 5) & 63) << 8) |
                        expand5(v & 31);
        }
        break;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
        for (int i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, source + i * 2, 2);
            // Bit 15 is a one-bit alpha, so it turns into 0 or 255; the X format ignores the bit.
            // Red needs its mask below because this bit sits above it.
            const uint32_t a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 0xFF : 0;
            target[i] = (a << 24) | (expand5((v >> 10) & 31) << 16) |
                        (expand5((v >> 5) & 31) << 8) | expand5(v & 31);
        }
        break;
    case D3DFMT_A8:
        for (int i = 0; i < count; ++i)
            target[i] = static_cast<uint32_t>(source[i]) << 24;
        break;
    default:
        // Zeros are written without touching the source, which may hold no bytes for an unhandled
        // format.
        std::memset(target, 0, static_cast<size_t>(count) * 4);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Texture
// ---------------------------------------------------------------------------------------------

Texture::Texture(Device* device, int width, int height, int levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool)
    : m_device(device), m_format(format), m_usage(usage), m_pool(pool) {
    const int bpp = bytesPerTexel(format);
    for (int i = 0; i < levels; ++i) {
        TextureLevel level;
        level.width = width;
        level.height = height;
        // Rows are padded to a multiple of four bytes: three 16-bit texels take 6 bytes and get a
        // pitch of 8.
        level.pitch = ((width * bpp) + 3) & ~3;
        level.texels.assign(static_cast<size_t>(level.pitch) * height, 0);
        // The ARGB copy has no row padding, so it is indexed by width while texels is indexed by
        // pitch.
        level.argb.assign(static_cast<size_t>(width) * height, 0);
        // New texels are zero; in the X formats that still reads as opaque black.
        if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_X4R4G4B4 || format == D3DFMT_X1R5G5B5 ||
            format == D3DFMT_R5G6B5)
            std::fill(level.argb.begin(), level.argb.end(), 0xFF000000u);
        // Both scans read argb, so they have to follow the fill above.
        level.findSeenTexels();
        level.findPalette();
        m_levels.push_back(std::move(level));
        // Sizes halve and round down but stop at 1, so 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x
        // 1.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    m_locked.assign(m_levels.size(), false);
    // The texture holds a reference to its device until the destructor gives it back.
    m_device->AddRef();
}

Texture::~Texture() {
    m_device->Release();
}

HRESULT Texture::GetDevice(IDirect3DDevice8** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and has to release it.
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= m_levels.size() || !desc)
        return D3DERR_INVALIDCALL;
    const TextureLevel& l = m_levels[level];
    desc->Format = m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    // The size counts the padding at the end of the rows.
    desc->Size = static_cast<UINT>(l.texels.size());
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = static_cast<UINT>(l.width);
    desc->Height = static_cast<UINT>(l.height);
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD) {
    if (level >= m_levels.size() || !lockedRect || m_locked[level])
        return D3DERR_INVALIDCALL;
    TextureLevel& l = m_levels[level];
    const int bpp = bytesPerTexel(m_format);
    int left = 0, top = 0;
    if (rect) {
        // Right and bottom are exclusive, so they may equal the level size; empty and inverted
        // rectangles are refused.
        if (rect->left < 0 || rect->top < 0 || rect->right > l.width || rect->bottom > l.height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        left = rect->left;
        top = rect->top;
    }
    // Queued draws may still sample this texture: draw them before it changes.
    m_device->flush();
    lockedRect->Pitch = l.pitch;
    // With 16-bit texels and a pitch of 16, left 3 and top 2 start at byte 2 * 16 + 3 * 2 = 38.
    lockedRect->pBits = l.texels.data() + static_cast<size_t>(top) * l.pitch + left * bpp;
    m_locked[level] = true;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= m_levels.size() || !m_locked[level])
        return D3DERR_INVALIDCALL;
    TextureLevel& l = m_levels[level];
    // The whole level is converted, because LockRect does not record which rectangle was handed
    // out.
    for (int y = 0; y < l.height; ++y)
        convertRowToArgb(m_format, l.texels.data() + static_cast<size_t>(y) * l.pitch,
                         l.argb.data() + static_cast<size_t>(y) * l.width, l.width);
    // Refreshes what is derived from argb; sprite trimming and the samplers use these results, so
    // they must match the new texels.
    l.findSeenTexels();
    l.findPalette();
    m_locked[level] = false;
    return D3D_OK;
}

void TextureLevel::findSeenTexels() {
    // The bounds start inverted. If no texel has alpha they stay so, with seenRight below
    // seenLeft, and the sprite code tests exactly that.
    seenLeft = width, seenTop = height, seenRight = -1, seenBottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (argb[static_cast<size_t>(y) * width + x] >> 24) {
                seenLeft = std::min(seenLeft, x), seenRight = std::max(seenRight, x);
                seenTop = std::min(seenTop, y), seenBottom = std::max(seenBottom, y);
            }
}

// Lists the distinct colours in order of first appearance and gives each texel its index: colours
// A, B, A give indices 0, 1, 0. A level with more than 16 colours ends with paletteSize 0 and no
// indices.
void TextureLevel::findPalette() {
    paletteSize = 0;
    paletteIndex.assign(argb.size(), 0);
    for (size_t i = 0; i < argb.size(); ++i) {
        int k = 0;
        while (k < paletteSize && palette[k] != argb[i])
            ++k;
        if (k == paletteSize) {
            // The seventeenth distinct colour ends the scan, so richly coloured textures usually
            // give up early.
            if (paletteSize == 16) { // too many
                paletteSize = 0;
                paletteIndex.clear();
                return;
            }
            palette[paletteSize++] = argb[i];
        }
        paletteIndex[i] = static_cast<uint8_t>(k);
    }
}

// ---------------------------------------------------------------------------------------------
// VertexBuffer
// ---------------------------------------------------------------------------------------------

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : m_device(device), m_usage(usage), m_fvf(fvf), m_pool(pool), m_data(length, 0) {
    m_device->AddRef();
}

VertexBuffer::~VertexBuffer() {
    m_device->Release();
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice8** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, BYTE** data, DWORD) {
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    // Subtracting instead of adding keeps a huge size from wrapping round. In a buffer of 100
    // bytes, offset 90 with size 20 fails because 20 > 10.
    if (offsetToLock > m_data.size() || sizeToLock > m_data.size() - offsetToLock)
        return D3DERR_INVALIDCALL;
    // Draws copy the vertices they use, so DISCARD and NOOVERWRITE can return the same
    // storage without disturbing queued draws.
    *data = m_data.data() + offsetToLock;
    // Locks may overlap, so they are counted, and each one needs its own Unlock.
    ++m_lockCount;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    if (m_lockCount == 0)
        return D3DERR_INVALIDCALL;
    --m_lockCount;
    return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_VERTEXDATA;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->Size = static_cast<UINT>(m_data.size());
    desc->FVF = m_fvf;
    return D3D_OK;
}

} // namespace d3d8
