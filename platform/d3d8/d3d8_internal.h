// Inside the CPU device: the resources, the plain state the rasteriser reads, and the parts of
// the pipeline.
//
// Three layers: the entry points (d3d8_device.cpp) check arguments and store API state; the
// vertex stage (d3d8_vertex.cpp) turns a draw into screen-space triangles and picks the pixel
// routines for the draw's state once; the rasteriser (d3d8_raster.cpp, with the vector pixel
// stages of d3d8_pixel_kernels.cpp) fills the triangles of queued draws in order, the frame cut
// into row bands shared out between threads.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace d3d8 {

// ---------------------------------------------------------------------------------------------
// Reference counting shared by every object
// ---------------------------------------------------------------------------------------------

template <class Interface> class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~RefCounted() override = default;

private:
    std::atomic<ULONG> m_refs{1};
};

class Device;

// Bytes per texel of a texture format the device stores, 0 for formats it does not take.
int bytesPerTexel(D3DFORMAT format);
// Converts one row of texels of the given format into ARGB.
void convertRowToArgb(D3DFORMAT format, const uint8_t* source, uint32_t* target, int count);

// ---------------------------------------------------------------------------------------------
// Textures: each level keeps the texels in the texture's format (what LockRect hands out) and
// an ARGB copy that the sampler reads, refreshed on UnlockRect.
// ---------------------------------------------------------------------------------------------

struct TextureLevel {
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes per row of `texels`
    std::vector<uint8_t> texels;
    std::vector<uint32_t> argb; // width x height, packed rows
    // The texels whose alpha is not zero lie in [seenLeft, seenRight] x [seenTop, seenBottom]
    // (inclusive); seenLeft > seenRight when there are none.
    int seenLeft = 0, seenTop = 0, seenRight = -1, seenBottom = -1;
    void findSeenTexels();
    // A level of at most 16 different texels (an alpha mask, a few flat colours): those
    // texels, and for each texel of `argb` its place among them. paletteSize 0: more than 16.
    uint32_t palette[16] = {};
    int paletteSize = 0;
    std::vector<uint8_t> paletteIndex;
    void findPalette();
};

class Texture final : public RefCounted<IDirect3DTexture8> {
public:
    Texture(Device* device, int width, int height, int levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);
    ~Texture() override;

    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    D3DFORMAT format() const { return m_format; }
    const std::vector<TextureLevel>& levels() const { return m_levels; }

private:
    Device* m_device;
    D3DFORMAT m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    std::vector<TextureLevel> m_levels;
    std::vector<bool> m_locked;
};

// ---------------------------------------------------------------------------------------------
// Vertex buffers. Draws read the vertices at draw time (the vertex stage copies what it
// needs), so a lock never waits for the rasteriser and DISCARD can hand out the same storage.
// ---------------------------------------------------------------------------------------------

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer8> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBuffer() override;

    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    const uint8_t* data() const { return m_data.data(); }
    size_t size() const { return m_data.size(); }
    bool locked() const { return m_lockCount > 0; }

private:
    Device* m_device;
    DWORD m_usage;
    DWORD m_fvf;
    D3DPOOL m_pool;
    std::vector<uint8_t> m_data;
    int m_lockCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Frame buffer: the X8R8G8B8 back buffer and the 16-bit depth buffer.
// ---------------------------------------------------------------------------------------------

// Coarse depth: for each tile of 8 x 8 pixels the nearest and the farthest depth stored in it,
// so that spans lying wholly behind everything in their tiles are dropped before any per-pixel
// work, and spans wholly in front of it skip the per-pixel comparison. A tile's rows always
// belong to one rasteriser thread (bands are 16 rows).
constexpr int kTileShift = 3;

struct FrameBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> color; // width x height, packed rows
    std::vector<uint16_t> depth; // empty without a depth buffer
    int tilesX = 0;
    std::vector<uint16_t> tileMin;  // nearest depth per tile, valid unless dirty
    std::vector<uint16_t> tileMax;  // farthest depth per tile, valid unless dirty
    std::vector<uint8_t> tileDirty; // 1: depth written since tileMin and tileMax were computed
};

// How the back buffer's pixels, in which the program speaks, land on the frame buffer's when it
// is drawn at another render size: one even scale (the same on both axes up to rounding of the
// area's sides) into a centred area. A position x goes to x * scaleX + offsetX, so that the
// block of render pixels of a back-buffer pixel is centred on where its centre went; an edge
// of a rectangle (viewport, clear) at pixel x goes to the first render pixel at or after
// x * scaleX - 0.5 (from originX on).
struct RenderMapping {
    bool identity = true;
    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    int originX = 0, originY = 0;

    // The mapping of a width x height back buffer onto a renderWidth x renderHeight frame.
    static RenderMapping make(int width, int height, int renderWidth, int renderHeight);
    float mapX(float x) const { return x * scaleX + offsetX; }
    float mapY(float y) const { return y * scaleY + offsetY; }
    int edgeX(double x) const;
    int edgeY(double y) const;
};

// ---------------------------------------------------------------------------------------------
// What the rasteriser gets: set-up triangles and the per-draw pixel state.
// ---------------------------------------------------------------------------------------------

// A texture as the sampler sees it: ARGB levels, largest first.
struct SamplerLevel {
    const uint32_t* texels;
    int width;
    int height;
    int widthShift; // log2 of the width, rounded up
    // The level's palette (TextureLevel), when it has one.
    const uint32_t* palette;
    const uint8_t* paletteIndex;
    int paletteSize;
};

enum class Filter : uint8_t { Point, Linear };

struct Sampler {
    SamplerLevel levels[16];
    int levelCount = 0; // 0: no texture (the texture argument reads opaque white)
    Filter minFilter = Filter::Point;
    Filter magFilter = Filter::Point;
    int mipFilter = 0; // 0 none, 1 point, 2 linear
    float lodBias = 0.0f;
    int maxMipLevel = 0; // largest level used (0 = the full-size level)
};

// One texture stage reduced to what the pixel routines need.
struct Stage {
    DWORD colorOp, colorArg1, colorArg2;
    DWORD alphaOp, alphaArg1, alphaArg2;
};

struct Triangle;
struct DrawState;

// The rows of one triangle within one band, gathered so that each pixel stage runs over all of
// them at once. Each span is a run of pixels of one row; its pixels sit in the batch's arrays
// from `first` on (a multiple of 16), and whether each is still to be drawn is one bit of the
// 16-bit mask of its group of 16. The stages narrow the masks: coverage, depth test, alpha
// test; the blend writes what is left.
constexpr int kBatchPixels = 4096;
constexpr int kBatchSpans = 64;
constexpr int kMaxSpanPixels = 1024; // longer rows are cut into several spans
struct Batch {
    struct Run {
        int x0, y, count, first;
        bool passesDepth; // every pixel passes the depth test (known from the tiles)
    };
    const DrawState* state = nullptr;
    const Triangle* triangle = nullptr;
    uint32_t* frameColor = nullptr; // the frame buffer's rows, frameWidth pixels each
    uint16_t* frameDepth = nullptr;
    int frameWidth = 0;
    int spanCount = 0;
    int pixelEnd = 0; // first free pixel (a multiple of 16)
    Run span[kBatchSpans];
    alignas(64) uint32_t color[kBatchPixels];
    alignas(64) uint16_t depth[kBatchPixels];
    alignas(64) float inverseW[kBatchPixels]; // 1/w of each pixel, for the shading of textures
    uint16_t mask[kBatchPixels / 16];
};

// The pixel stages of a draw, chosen once per draw for its state (no state tests in the pixel
// loops). Depth computes each pixel's 16-bit depth and clears the mask bits of those that fail
// (null: no depth test); shade computes the colours of the pixels left; alpha test clears the
// bits of those whose alpha fails (null: no test); depth write stores the depths left; blend
// merges the colours into the rows.
using DepthFunction = void (*)(Batch& batch);
using ShadeFunction = void (*)(Batch& batch);
using AlphaTestFunction = void (*)(Batch& batch);
using DepthWriteFunction = void (*)(Batch& batch);
using BlendFunction = void (*)(Batch& batch);

struct DrawState {
    DepthFunction depth = nullptr;
    ShadeFunction shade = nullptr;
    AlphaTestFunction alphaTest = nullptr;
    DepthWriteFunction depthWrite = nullptr;
    BlendFunction blend = nullptr;
    // The shade writes the colours into the frame itself (an opaque draw without an alpha
    // test, by a fast shading routine): there is no blend to run.
    bool shadeIntoFrame = false;
    Sampler samplers[2];
    Stage stages[2];
    int stageCount = 1;
    bool fog = false;
    uint32_t fogColor = 0; // ARGB, alpha ignored
    uint32_t textureFactor = 0xFFFFFFFF;
    DWORD alphaFunc = D3DCMP_ALWAYS; // the alpha test, when enabled, against alphaRef (0..255)
    int alphaRef = 0;
    bool zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool coarseDepth = false; // depth test LESS or LESSEQUAL: spans are first tested by tile
    DWORD srcBlend = D3DBLEND_ONE;
    DWORD destBlend = D3DBLEND_ZERO;
    DWORD blendOp = D3DBLENDOP_ADD;
    // Screen rectangle the draw may touch (the viewport), right and bottom exclusive.
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    std::vector<IDirect3DTexture8*> keepAlive; // textures referenced until the frame is drawn
};

// Chooses the pixel stages for the draw's state (fills depth, shade, alphaTest, depthWrite and
// blend; clears zWrite without a depth test).
void selectPixelStages(DrawState& state, bool zEnable, bool alphaTestEnable, bool blendEnable);

// Attributes interpolated across a triangle, each as a plane a(x, y) = a + dx (x - x0) +
// dy (y - y0) about the first vertex. Everything but z and w is premultiplied by w = 1/w_clip
// so that the pixel routine recovers it perspective-correct.
enum Attribute : int { AttrZ, AttrW, AttrR, AttrG, AttrB, AttrA, AttrFog, AttrU, AttrV, AttrCount };

struct Triangle {
    // Edge functions E(x, y) = A x + B y + C, positive inside; `include` when a pixel centre on
    // the edge belongs to this triangle (top and left edges).
    double edgeA[3], edgeB[3], edgeC[3];
    double invA[3];
    bool include[3];
    bool rectangle;             // a screen-aligned rectangle: every row spans minX..maxX
    int minX, maxX, minY, maxY; // inclusive pixel bounds, clipped to the draw's rectangle
    float x0, y0;
    float value[AttrCount], dx[AttrCount], dy[AttrCount];
    uint32_t draw; // index of its DrawState in the frame's queue
};

// A vertex after transform, lighting and the viewport: screen pixels, z in 0..1, w = 1/w_clip,
// colour channels 0..255, fog factor 1 (clear) to 0 (fog colour).
struct ScreenVertex {
    float x, y, z, w;
    float r, g, b, a;
    float fog;
    float u, v;
};

// Builds the triangle (a, b, c) in screen space and appends it unless it covers no pixel
// centre of the draw's rectangle.
void setupTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                   const DrawState& state, uint32_t drawIndex, std::vector<Triangle>& out);
// The same for a screen-aligned rectangle given by three corners (point sprites): the pixels
// of the two triangles top-left, top-right, bottom-left and top-right, bottom-right,
// bottom-left, set up once.
void setupRectangle(const ScreenVertex& topLeft, const ScreenVertex& topRight,
                    const ScreenVertex& bottomLeft, const DrawState& state, uint32_t drawIndex,
                    std::vector<Triangle>& out);
// Sizes the coarse depth tiles to the frame buffer (all dirty).
void resetDepthTiles(FrameBuffer& fb);

// ---------------------------------------------------------------------------------------------
// The frame queue: clears and draws in call order, rasterised by band.
// ---------------------------------------------------------------------------------------------

struct ClearCommand {
    int left, top, right, bottom; // right and bottom exclusive
    bool color, depth;
    uint32_t colorValue;
    uint16_t depthValue;
};

struct Command {
    enum Kind { Clear, Draw } kind;
    ClearCommand clear;
    uint32_t firstTriangle, triangleCount, draw;
};

// A clear or a triangle (by index in the frame's lists) that touches a band of rows.
struct BandItem {
    uint32_t command, triangle;
};

class Rasterizer {
public:
    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Draws everything queued into fb and empties the queue (after the frame started, if any).
    void flush(FrameBuffer& fb, std::vector<Command>& commands, std::vector<Triangle>& triangles,
               std::vector<std::unique_ptr<DrawState>>& draws);
    // Takes the queue (leaving it empty) and starts drawing it into fb on the helper threads,
    // returning at once; with one render thread nothing is drawn until finish. fb must stay
    // as it is until then.
    void start(FrameBuffer& fb, std::vector<Command>& commands, std::vector<Triangle>& triangles,
               std::vector<std::unique_ptr<DrawState>>& draws);
    // Draws the bands of the started frame that are left on this thread and waits for the
    // helpers: the frame is then whole. Nothing when no frame was started.
    void finish();

private:
    struct Pool;
    std::unique_ptr<Pool> m_pool;
    std::vector<std::vector<BandItem>> m_bins; // per band of rows, what touches it, in order
    // The frame started: what it draws, into which buffer, and the next band to take.
    FrameBuffer* m_target = nullptr;
    std::vector<Command> m_commands;
    std::vector<Triangle> m_triangles;
    std::vector<std::unique_ptr<DrawState>> m_draws;
    std::atomic<int> m_nextBand{0};
    bool m_helping = false; // the pool's helpers are drawing it
};

// The frame is drawn in bands of this many rows, each band by one thread, the threads taking
// the next undrawn band as they finish one.
constexpr int kBandShift = 4;

} // namespace d3d8
