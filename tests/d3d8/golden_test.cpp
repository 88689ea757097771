// Reference-image tests of the CPU device: each renders a 64 x 64 frame of one feature and
// compares it with tests/golden/d3d8/<name>.png (see golden.h for the tolerance).
#include "tests/d3d8/golden.h"

#include "platform/d3dx8/d3dx8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct TLVertex { // 0x144: screen position, colour, texture coordinates
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
// Has to describe TLVertex field for field: the device finds the colour at byte 16 and the texture
// coordinates at byte 20 from these flags alone.
constexpr DWORD kFvfTL = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Vertex { // 0x142: position, colour, texture coordinates
    float x, y, z;
    DWORD color;
    float u, v;
};
// The same contract for Vertex: colour at byte 12, texture coordinates at 16, 24 bytes in all.
constexpr DWORD kFvfVertex = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct LitVertex { // position and normal
    float x, y, z, nx, ny, nz;
};
// No colour flag, so the lit colour of these vertices comes from the material and the lights.
constexpr DWORD kFvfLit = D3DFVF_XYZ | D3DFVF_NORMAL;

// Gives each test a fresh device with its scene open. That scene stays open for the whole body:
// the helpers that present close it and begin another, so tests can go on drawing and TearDown
// always has a scene to end.
class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        device = createTestDevice();
        ASSERT_NE(device, nullptr);
        device->BeginScene();
        // Every test starts from dark grey 0x202020 and depth 1.0; some compare untouched pixels
        // with exactly this grey.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
        // Lighting is on by default and would replace the vertex colours that most tests draw
        // with.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, when there is no device to
        // release.
        if (!device)
            return;
        device->EndScene();
        ULONG left = device->Release();
        EXPECT_EQ(left, 0u) << "the device still has references";
    }
    // Compares after presenting, so the stored image is of a completed frame. Nothing is cleared
    // afterwards, and a test may read the same pixels again.
    void finish(const char* name) {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        expectMatchesGolden(name, device);
        device->BeginScene();
    }

    // Ends the scene, presents it and reads the 64 x 64 frame back (the scene begun again).
    std::vector<uint32_t> presentedPixels() {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        int width = 0, height = 0;
        std::vector<uint32_t> pixels = readBackBuffer(device, width, height);
        device->BeginScene();
        EXPECT_TRUE(width == 64 && height == 64) << width << " x " << height;
        // The size check above does not stop the test, so the vector is brought to 4096 entries in
        // any case; callers can index y * 64 + x without running past its end.
        pixels.resize(64 * 64);
        return pixels;
    }

    // A screen-space quad; the corners are given in pixels as the caller means them.
    void quadTL(float x0, float y0, float x1, float y1, float z, DWORD c0, DWORD c1 = 0,
                float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        // A second colour of 0 means "same as the first", so transparent black cannot be asked for
        // on the right-hand side.
        if (c1 == 0)
            c1 = c0;
        // Top left, top right, bottom left, bottom right: as a strip both triangles are clockwise
        // on screen and survive the default culling. c0 colours the left edge and c1 the right,
        // giving a horizontal ramp, and an rhw of 1 keeps the interpolation free of perspective.
        const TLVertex v[4] = {{x0, y0, z, 1, c0, u0, v0},
                               {x1, y0, z, 1, c1, u1, v0},
                               {x0, y1, z, 1, c0, u0, v1},
                               {x1, y1, z, 1, c1, u1, v1}};
        device->SetVertexShader(kFvfTL);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    }

    // Creates a managed texture and fills each of its levels from texel(), which returns packed
    // 8-bit ARGB whatever the format. A levels value of 0 gives the full chain. The caller owns
    // the reference and must take the texture off the device before letting go. Formats other than
    // A4R4G4B4 are written as 4 bytes a texel, so a new 16-bit format needs a branch of its own.
    IDirect3DTexture8* makeTexture(int w, int h, D3DFORMAT format, int levels,
                                   uint32_t (*texel)(int level, int x, int y)) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
        // Asks the texture for its level count, as levels may be 0 here.
        for (int level = 0; level < static_cast<int>(t->GetLevelCount()); ++level) {
            D3DSURFACE_DESC desc;
            t->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT r;
            EXPECT_EQ(t->LockRect(level, &r, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y) {
                uint8_t* row = static_cast<uint8_t*>(r.pBits) + y * r.Pitch;
                for (UINT x = 0; x < desc.Width; ++x) {
                    const uint32_t c = texel(level, static_cast<int>(x), static_cast<int>(y));
                    if (format == D3DFMT_A4R4G4B4) {
                        // Keeps the upper four bits of each channel: 0xFF4080C0 becomes 0xF48C.
                        const uint16_t v =
                            static_cast<uint16_t>(((c >> 28) << 12) | (((c >> 20) & 15) << 8) |
                                                  (((c >> 12) & 15) << 4) | ((c >> 4) & 15));
                        __builtin_memcpy(row + x * 2, &v, 2);
                    } else {
                        __builtin_memcpy(row + x * 4, &c, 4);
                    }
                }
            }
            t->UnlockRect(level);
        }
        return t;
    }

    // An identity view puts the camera at the origin looking along +z. At the default 90 degrees a
    // point shows at x / z and y / z in the range -1 to 1, which the tests use to place things.
    // The near plane is at 1, so geometry has to start beyond that.
    void perspective(float fovDegrees = 90.0f) {
        D3DXMATRIX projection, view;
        D3DXMatrixPerspectiveFovLH(&projection, D3DXToRadian(fovDegrees), 1.0f, 1.0f, 100.0f);
        D3DXMatrixIdentity(&view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetTransform(D3DTS_VIEW, &view);
    }

    IDirect3DDevice8* device = nullptr;
};

// Four base colours repeat in 2 x 2 blocks, and the low six bits of blue are varied by position so
// that repeats can be told apart. Texel (2, 1) is 0xFF4040FF with 85 & 0x3F = 21 mixed in,
// 0xFF4040EA. The level is ignored.
uint32_t checker(int, int x, int y) {
    static const uint32_t colors[4] = {0xFFFF4040, 0xFF40FF40, 0xFF4040FF, 0xFFFFFF40};
    return colors[(x & 1) + 2 * (y & 1)] ^ static_cast<uint32_t>((x * 37 + y * 11) & 0x3F);
}

TEST_F(Golden, PrimitiveTypes) {
    // Clip space = model space here (identity transforms): x, y in -1..1, y up.
    const Vertex list[6] = {{-0.9f, 0.9f, 0.5f, 0xFFFF0000, 0, 0},
                            {-0.1f, 0.9f, 0.5f, 0xFF00FF00, 0, 0},
                            {-0.9f, 0.1f, 0.5f, 0xFF0000FF, 0, 0},
                            // counter-clockwise on screen: culled by the default cull mode
                            {-0.1f, 0.8f, 0.5f, 0xFFFFFFFF, 0, 0},
                            {-0.8f, 0.1f, 0.5f, 0xFFFFFFFF, 0, 0},
                            {-0.1f, 0.1f, 0.5f, 0xFFFFFFFF, 0, 0}};
    device->SetVertexShader(kFvfVertex);
    // Both triangles go in one call, so a missing cull shows up as a white triangle over the
    // first.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(Vertex));

    // A strip from a vertex buffer filled through a discard lock.
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(Vertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                         0, D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    const Vertex strip[6] = {
        {0.1f, 0.9f, 0.5f, 0xFFFFFF00, 0, 0}, {0.9f, 0.9f, 0.5f, 0xFFFFFF00, 0, 0},
        {0.1f, 0.5f, 0.5f, 0xFF00FFFF, 0, 0}, {0.9f, 0.5f, 0.5f, 0xFF00FFFF, 0, 0},
        {0.1f, 0.1f, 0.5f, 0xFFFF00FF, 0, 0}, {0.7f, 0.1f, 0.5f, 0xFFFF00FF, 0, 0}};
    __builtin_memcpy(data, strip, sizeof(strip));
    vb->Unlock();
    device->SetStreamSource(0, vb, sizeof(Vertex));
    // Six vertices give four triangles. Every second one in a strip has the opposite vertex order,
    // and culling must allow for that or half of the strip would vanish.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 4), D3D_OK);
    // Takes the buffer off the stream before the last reference is dropped.
    device->SetStreamSource(0, nullptr, 0);
    vb->Release();

    // A fan (a hexagon) with cull mode none, drawn half of it counter-clockwise.
    std::vector<Vertex> fan = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}};
    // Seven rim points for six sides: the last repeats the first and closes the hexagon. With the
    // centre that is 8 vertices, the n + 2 a fan of 6 needs.
    for (int i = 0; i <= 6; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 6.0f;
        fan.push_back({-0.5f + 0.4f * std::cos(a), -0.5f + 0.4f * std::sin(a), 0.5f,
                       i % 2 ? 0xFFFF8000u : 0xFF0080FFu, 0, 0});
    }
    // The angles grow counter-clockwise with y pointing up, and the default mode culls that
    // winding.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 6, fan.data(), sizeof(Vertex));

    // Points of size 1 and of size 4, and lines.
    const Vertex points[3] = {{0.2f, -0.2f, 0.5f, 0xFFFFFFFF, 0, 0},
                              {0.4f, -0.2f, 0.5f, 0xFFFF0000, 0, 0},
                              {0.6f, -0.2f, 0.5f, 0xFF00FF00, 0, 0}};
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 3, points, sizeof(Vertex));
    // The size is a float state passed as bits; it stays at 4 for the rest of the test.
    device->SetRenderState(D3DRS_POINTSIZE, F2DW(4.0f));
    const Vertex big[2] = {{0.2f, -0.4f, 0.5f, 0xFFFFFF00, 0, 0},
                           {0.6f, -0.4f, 0.5f, 0xFF00FFFF, 0, 0}};
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, big, sizeof(Vertex));
    const Vertex lines[4] = {{0.1f, -0.6f, 0.5f, 0xFFFF0000, 0, 0},
                             {0.9f, -0.9f, 0.5f, 0xFF0000FF, 0, 0},
                             {0.1f, -0.9f, 0.5f, 0xFFFFFFFF, 0, 0},
                             {0.9f, -0.6f, 0.5f, 0xFF00FF00, 0, 0}};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(Vertex));
    finish("primitives");
}

TEST_F(Golden, DepthTestAndWrite) {
    quadTL(4, 4, 44, 44, 0.5f, 0xFF00C000);   // green at 0.5
    quadTL(20, 20, 60, 60, 0.3f, 0xFFC00000); // red in front of it
    quadTL(10, 30, 54, 50, 0.7f, 0xFF0000C0); // blue behind both: shows only where empty
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    quadTL(8, 50, 30, 62, 0.1f, 0xFFFFFF00); // yellow, tested but not written
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The yellow's 0.1 was never stored, so this 0.2 is compared with the red's 0.3 or the cleared
    // 1.0 and passes. Had the write gone through, yellow would stay on top.
    quadTL(20, 54, 40, 62, 0.2f, 0xFFFF00FF); // magenta covers the yellow it overlaps
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    // The quad spans x 36 to 62 but shows only up to 44, over the green's 0.5; farther right the
    // cleared 1.0 is not less than 0.6.
    quadTL(36, 6, 62, 16, 0.6f, 0xFF00FFFF); // only where the stored depth is below 0.6
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // With the test on, 0.9 would lose to the green's 0.5 where the two overlap.
    quadTL(2, 24, 12, 40, 0.9f, 0xFFFFFFFF); // no depth test: on top
    finish("depth");
}

TEST_F(Golden, DepthTestedByTilesAsByPixels) {
    // Two single near pixels written into the cleared depth, one in the first tile of its row of
    // tiles, one in the last; then, tested but not written, a far quad over everything: only the
    // two near pixels keep it out. Then quads at exactly the cleared depth: LESSEQUAL passes,
    // LESS does not.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Pixel centres lie on whole coordinates, and the left and top edges count as inside while the
    // right and bottom do not, so 3..4 covers just pixel (3, 3).
    quadTL(3, 3, 4, 4, 0.1f, 0xFF00FF00);
    quadTL(61, 20, 62, 21, 0.1f, 0xFF00FF00);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // If the depth of a whole tile were judged by one value, the near pixel would either be
    // painted over or keep its neighbours from being drawn.
    quadTL(0, 0, 64, 32, 0.5f, 0xFFFF0000);
    // 1.0 against the stored 1.0 is equal, so this band must be drawn in full, while the LESS band
    // below it must leave the clear colour.
    quadTL(0, 32, 64, 48, 1.0f, 0xFF0000FF);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    quadTL(0, 48, 64, 64, 1.0f, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = presentedPixels();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool near = (x == 3 && y == 3) || (x == 61 && y == 20);
            const uint32_t expected = near     ? 0x00FF00u
                                      : y < 32 ? 0xFF0000u
                                      : y < 48 ? 0x0000FFu
                                               : 0x202020u;
            // Checks every pixel exactly, without the tolerance of the stored images, because one
            // wrong pixel is the very error looked for.
            ASSERT_EQ(pixels[y * 64 + x] & 0xFFFFFF, expected) << "at " << x << ", " << y;
        }
}

TEST_F(Golden, BlendModes) {
    // A background of colour bars, then one band per blend mode the intro uses.
    quadTL(0, 0, 64, 64, 0.5f, 0xFFFF0000, 0xFF0000FF);
    // The white stripe makes the modes easy to tell apart: there ONE with INVSRCCOLOR stays white,
    // while ZERO with SRCCOLOR gives the source colour itself.
    quadTL(24, 0, 40, 64, 0.5f, 0xFFFFFFFF);
    const DWORD modes[6][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                               {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                               {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                               {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
                               {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
                               {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR}};
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Needed because the stage takes its alpha from the texture by default, and none is bound
    // here.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE); // vertex alpha
    for (int i = 0; i < 6; ++i) {
        device->SetRenderState(D3DRS_SRCBLEND, modes[i][0]);
        device->SetRenderState(D3DRS_DESTBLEND, modes[i][1]);
        // Bands are 8 rows high and 10 apart: the first starts at 2, the last covers 52 to 60, and
        // background shows between them.
        const float y = 2.0f + 10.0f * static_cast<float>(i);
        // Alpha runs from 0x60 to 0xE0, so the modes that weight by source alpha change across the
        // band.
        quadTL(4, y, 60, y + 8, 0.5f, 0x6000C080, 0xE0C08000);
    }
    finish("blend");
}

TEST_F(Golden, AlphaTest) {
    // Vertex alpha rises from 0 (left) to 255 (right); the test keeps alpha >= 0x80.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Selects the second argument, so the vertex alpha alone reaches the test.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Alpha at column x is about x * 255 / 64, which passes 0x80 just after column 32: the right
    // half shows and the left keeps the clear colour.
    quadTL(0, 4, 64, 28, 0.5f, 0x00FF8000, 0xFFFF8000);
    // A texture with an alpha checker, drawn with the test LESS: only the clear squares show.
    IDirect3DTexture8* t = makeTexture(4, 4, D3DFMT_A8R8G8B8, 1, [](int, int x, int y) {
        return ((x + y) & 1) ? 0xFF40A0FFu : 0x1040A0FFu;
    });
    device->SetTexture(0, t);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // The reference is still 0x80: squares with alpha 0x10 pass and those with 0xFF fail.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    // Moved by half a pixel so that each of the 4 x 4 texels fills exactly 16 x 8 pixels and the
    // squares have clean edges.
    quadTL(-0.5f, 31.5f, 63.5f, 63.5f, 0.5f, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    t->Release();
    finish("alphatest");
}

TEST_F(Golden, AlphaTestKeepsFailedPixelsOutOfTheDepthBuffer) {
    // Near, alpha rising left to right and tested >= 0x80, writing depth; then a far quad of
    // another colour over all of it: it shows only where the near one's pixels failed.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Where the alpha fails, the depth must stay at the cleared 1.0. A depth of 0.2 written before
    // the alpha test would shut out the far quad and leave a hole in the clear colour.
    quadTL(0, 0, 64, 64, 0.2f, 0x00FF0000, 0xFFFF0000);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Alpha testing is off by now, so depth alone decides: 0.8 passes against 1.0 and fails
    // against 0.2.
    quadTL(0, 0, 64, 64, 0.8f, 0xFF0000FF);
    const std::vector<uint32_t> pixels = presentedPixels();
    // Columns 4 and 60 lie well away from the cut near 32: their alphas are about 16 and 239, so
    // rounding cannot change the outcome.
    EXPECT_EQ(pixels[32 * 64 + 4] & 0xFFFFFF, 0x0000FFu);  // failed: the far quad
    EXPECT_EQ(pixels[32 * 64 + 60] & 0xFFFFFF, 0xFF0000u); // passed: the near one
}

TEST_F(Golden, VertexFog) {
    perspective();
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF3050FF);
    // Leaves the winding of the floor strips out of the test.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // One entry per fog formula, with the x range of its floor strip. The exponential modes use
    // only the density and the linear one only start and end, so the unused fields are 0.
    struct Mode {
        DWORD mode;
        float density, start, end, x0, x1;
    } modes[3] = {{D3DFOG_EXP, 0.08f, 0, 0, -6.0f, -2.0f},
                  {D3DFOG_EXP2, 0.06f, 0, 0, -2.0f, 2.0f},
                  {D3DFOG_LINEAR, 0, 4.0f, 30.0f, 2.0f, 6.0f}};
    for (const Mode& m : modes) {
        // Fog is worked out at the vertices and interpolated between them. The EXP mode keeps
        // exp(-0.08 * z) of the colour, about 0.37 at z = 12.5, and the linear one (30 - z) / 26,
        // which is a half at z = 17.
        device->SetRenderState(D3DRS_FOGVERTEXMODE, m.mode);
        device->SetRenderState(D3DRS_FOGDENSITY, F2DW(m.density));
        device->SetRenderState(D3DRS_FOGSTART, F2DW(m.start));
        device->SetRenderState(D3DRS_FOGEND, F2DW(m.end));
        // An orange floor strip from z = 1.5 to 60 in rows, so the fog follows each vertex.
        std::vector<Vertex> strip;
        for (int i = 0; i <= 12; ++i) {
            // Steps grow with the square of i: 1.5, 1.9, 3.1 and so on up to 59.1. The rows lie
            // close together near the camera, where the strip fills most of the screen.
            const float z = 1.5f + static_cast<float>(i * i) * 0.4f;
            strip.push_back({m.x0, -1.5f, z, 0xFFFF9020, 0, 0});
            strip.push_back({m.x1, -1.5f, z, 0xFFFF9020, 0, 0});
        }
        device->SetVertexShader(kFvfVertex);
        // Thirteen rows of two vertices make 26, hence 24 triangles.
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(strip.size() - 2),
                                strip.data(), sizeof(Vertex));
    }
    finish("fog");
}

// A sphere of radius 1 as a triangle list, with normals.
std::vector<LitVertex> sphere(float cx, float cy, float cz, float radius) {
    // Works for any centre and radius. Twelve rings of sixteen segments with two triangles each
    // give 384 triangles, or 1152 vertices, with no sharing between triangles.
    std::vector<LitVertex> out;
    const int rings = 12, segments = 16;
    // Normals come from the angles and have length 1 whatever the radius. Segment 16 falls on the
    // same angle as segment 0, up to rounding, and closes the sphere.
    auto point = [&](int ring, int segment) {
        const float theta = 3.14159265f * static_cast<float>(ring) / rings;
        const float phi = 6.2831853f * static_cast<float>(segment) / segments;
        const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                    nz = std::sin(theta) * std::sin(phi);
        return LitVertex{cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const LitVertex a = point(r, s), b = point(r, s + 1), c = point(r + 1, s),
                            d = point(r + 1, s + 1);
            // At the poles two corners of a cell coincide, so one of its two triangles has no area
            // there and draws nothing.
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    return out;
}

TEST_F(Golden, LitMeshWithPointLightAndAmbient) {
    perspective(60.0f);
    // Turns back on what SetUp switched off.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF101830);
    D3DMATERIAL8 material{};
    // The diffuse colour differs per channel and the ambient one is white, so the two
    // contributions can be told apart in the image.
    material.Diffuse = {1.0f, 0.7f, 0.3f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Ambient = {0.15f, 0.0f, 0.0f, 0.0f};
    light.Position = {-2.0f, 2.0f, 2.0f};
    // The near sphere's centre is about 3.2 from the light, well within range, and its light is
    // scaled by 1 / (0.5 + 0.1 * 3.2), about 1.2. The far sphere's centre is about 11 away, so
    // even its closest point, at 9.5, lies outside.
    light.Range = 7.0f;
    light.Attenuation0 = 0.5f;
    light.Attenuation1 = 0.1f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    const std::vector<LitVertex> near = sphere(-0.6f, 0.0f, 4.0f, 1.0f);
    device->SetVertexShader(kFvfLit);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(near.size() / 3), near.data(),
                            sizeof(LitVertex));
    // Beyond the light's range: global ambient only.
    const std::vector<LitVertex> far = sphere(2.5f, 1.5f, 12.0f, 1.5f);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(far.size() / 3), far.data(),
                            sizeof(LitVertex));
    // Vertices without normals take the light's ambient and the colour-vertex diffuse only.
    const Vertex flat[4] = {{-1.2f, -1.8f, 4.0f, 0xFF00FF00, 0, 0},
                            {0.4f, -1.8f, 4.0f, 0xFF00FF00, 0, 0},
                            {-1.2f, -2.4f, 4.0f, 0xFF00FF00, 0, 0},
                            {0.4f, -2.4f, 4.0f, 0xFF00FF00, 0, 0}};
    // A different vertex layout, so the format must change before the draw; material and light
    // stay as they were.
    device->SetVertexShader(kFvfVertex);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, flat, sizeof(Vertex));
    finish("lighting");
}

TEST_F(Golden, PointSpritesWithDistanceScaling) {
    perspective();
    IDirect3DTexture8* t = makeTexture(16, 16, D3DFMT_A8R8G8B8, 1, [](int, int x, int y) {
        const float dx = (static_cast<float>(x) - 7.5f) / 8.0f,
                    dy = (static_cast<float>(y) - 7.5f) / 8.0f;
        // Alpha falls from the centre to 0 at a distance of 8 texels. The clamp matters in the
        // corners, where the difference is negative and could not be converted to an unsigned
        // value.
        const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
        return (static_cast<uint32_t>(a * 255.0f) << 24) | 0xFFFFFFu;
    });
    device->SetTexture(0, t);
    // Both colour and alpha multiply the white texture by the vertex colour, so one texture serves
    // sprites of all four colours.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Without depth writes, the transparent corners of one sprite cannot block another drawn
    // behind it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE, F2DW(1.0f));
    // A minimum of 0 leaves small, distant sprites at their computed size.
    device->SetRenderState(D3DRS_POINTSIZE_MIN, F2DW(0.0f));
    // The size is viewport height * POINTSIZE / sqrt(A + B * d + C * d * d). A is 1 by default and
    // has to be cleared, so that only the last term is left and the size falls as 1 / d.
    device->SetRenderState(D3DRS_POINTSCALE_A, F2DW(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_B, F2DW(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_C, F2DW(1.0f));
    // 64 / distance pixels wide: 32 at distance 2, 4 at distance 16.
    std::vector<Vertex> points;
    const DWORD colors[4] = {0xFFFF4040, 0xFF40FF40, 0xFF4080FF, 0xFFFFFF40};
    for (int i = 0; i < 8; ++i) {
        const float d = 2.0f + static_cast<float>(i) * 2.0f;
        // Multiplying by d cancels the division by depth, so the sprites stand evenly along a
        // diagonal on screen however far away they are.
        points.push_back({(-0.6f + 0.17f * static_cast<float>(i)) * d,
                          (0.5f - 0.15f * static_cast<float>(i)) * d, d, colors[i % 4], 0, 0});
    }
    device->SetVertexShader(kFvfVertex);
    device->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(points.size()), points.data(),
                            sizeof(Vertex));
    device->SetTexture(0, nullptr);
    t->Release();
    finish("pointsprites");
}

TEST_F(Golden, PretransformedQuadsWithHalfPixelOffset) {
    IDirect3DTexture8* t = makeTexture(8, 8, D3DFMT_X8R8G8B8, 1, checker);
    device->SetTexture(0, t);
    // Corners at pixel edges (-0.5) map each texel onto exactly 4 x 4 pixels.
    quadTL(4 - 0.5f, 4 - 0.5f, 36 - 0.5f, 36 - 0.5f, 0.5f, 0xFFFFFFFF);
    // Without the offset the texels straddle pixel centres: rows and columns shift.
    quadTL(40, 40, 56, 56, 0.5f, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    finish("halfpixel");
    // The frame is still in the back buffer after finish, so it can now be checked exactly, beyond
    // the tolerance of the stored image.
    int w, h;
    const std::vector<uint32_t> pixels = readBackBuffer(device, w, h);
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx)
            for (int k = 0; k < 4; ++k) {
                // The two bits of k choose a corner of the texel's 4 x 4 block, offset 0 or 3 each
                // way. Texel (2, 1) with k = 3 is pixel 4 + 8 + 3 = 15 across and 4 + 4 + 3 = 11
                // down. If all four corners match, the block is neither shifted nor stretched.
                const int px = 4 + tx * 4 + (k & 1) * 3, py = 4 + ty * 4 + (k >> 1) * 3;
                ASSERT_EQ(pixels[py * w + px], checker(0, tx, ty) | 0xFF000000u)
                    << "texel " << tx << "," << ty << " at pixel " << px << "," << py;
            }
    // The quad covers pixels 4 to 35: 3 and 36 must still show the clear colour, and 35 must be
    // the last texel.
    EXPECT_EQ(pixels[3 * w + 3], 0xFF202020u); // just outside the quad
    EXPECT_EQ(pixels[35 * w + 35], checker(0, 7, 7) | 0xFF000000u);
    EXPECT_EQ(pixels[36 * w + 36], 0xFF202020u);
    t->Release();
}

TEST_F(Golden, PointAndLinearFiltering) {
    IDirect3DTexture8* t = makeTexture(4, 4, D3DFMT_X8R8G8B8, 1, checker);
    device->SetTexture(0, t);
    // Drawn with the default point filter, 8 pixels to a texel; the next quad shows the same
    // texture at the same scale with linear filtering, for comparison.
    quadTL(-0.5f, 1.5f, 31.5f, 33.5f, 0.5f, 0xFFFFFFFF);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    quadTL(31.5f, 1.5f, 63.5f, 33.5f, 0.5f, 0xFFFFFFFF);
    // Minified: 4 x 4 texels into 2 x 2 pixels, then a stretched, wrapped quad.
    quadTL(8, 40, 56, 60, 0.5f, 0xFFFFFFFF, 0, -0.5f, 0, 2.5f, 1);
    // The last quad runs u from -0.5 to 2.5, three repeats over 48 pixels, so it depends on the
    // default wrapping both below 0 and above 1.
    device->SetTexture(0, nullptr);
    t->Release();
    finish("filtering");
}

TEST_F(Golden, MipSelection) {
    perspective();
    // One colour per level, so the image shows directly which level each pixel was taken from. It
    // is static because makeTexture takes a plain function pointer: the lambda may capture
    // nothing, but it can still use a static.
    static const uint32_t levelColors[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                            0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    IDirect3DTexture8* t = makeTexture(64, 64, D3DFMT_X8R8G8B8, 0, [](int level, int x, int y) {
        // Every second texel has about half the brightness, so the pattern within a level stays
        // visible too.
        return ((x + y) & 1) ? levelColors[level] : (levelColors[level] & 0xFF7F7F7F);
    });
    // 64 down to 1 is seven levels, matching the seven colours; a larger texture would read past
    // the table.
    EXPECT_EQ(t->GetLevelCount(), 7u);
    device->SetTexture(0, t);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const DWORD filters[2] = {D3DTEXF_POINT, D3DTEXF_LINEAR};
    for (int i = 0; i < 2; ++i) {
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, filters[i]);
        // The left half picks a single level, giving hard steps between colours, and the right
        // half blends two neighbouring levels.
        const float x0 = i == 0 ? -4.0f : 0.0f, x1 = i == 0 ? 0.0f : 4.0f;
        // Thirty repeats of the texture reach from z = 1.2 to 60, so texels crowd together with
        // distance and the device has to move to smaller levels.
        const Vertex floor[4] = {{x0, -1.0f, 1.2f, 0xFFFFFFFF, 0, 0},
                                 {x1, -1.0f, 1.2f, 0xFFFFFFFF, 2, 0},
                                 {x0, -1.0f, 60.0f, 0xFFFFFFFF, 0, 30},
                                 {x1, -1.0f, 60.0f, 0xFFFFFFFF, 2, 30}};
        device->SetVertexShader(kFvfVertex);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(Vertex));
    }
    device->SetTexture(0, nullptr);
    t->Release();
    finish("mipmaps");
}

TEST_F(Golden, TextureFormats) {
    // A ramp from grey to black behind the quads makes their transparency visible.
    quadTL(0, 0, 64, 64, 0.5f, 0xFF808080, 0xFF000000);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Alpha and green rise with x, red rises with y. All steps are multiples of 16, so four bits
    // per channel still tell all sixteen columns and rows apart; alpha adds 15 so that the last
    // column reaches 255.
    auto gradient = [](int, int x, int y) {
        return (static_cast<uint32_t>(x * 16 + 15) << 24) | (static_cast<uint32_t>(y * 16) << 16) |
               (static_cast<uint32_t>(x * 16) << 8) | 0x80u;
    };
    const D3DFORMAT formats[3] = {D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    for (int i = 0; i < 3; ++i) {
        IDirect3DTexture8* t = makeTexture(16, 16, formats[i], 1, gradient);
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        // The device must give exactly the format asked for, as makeTexture packed its texels for
        // that one.
        EXPECT_EQ(desc.Format, formats[i]);
        device->SetTexture(0, t);
        const float y = 2.0f + 21.0f * static_cast<float>(i);
        // Sixteen texels over 48 x 16 pixels, 3 across and 1 down each, with the half-pixel shift
        // that keeps the edges on texel borders. X8R8G8B8 has no alpha, so its quad covers the
        // ramp completely.
        quadTL(7.5f, y - 0.5f, 55.5f, y + 15.5f, 0.5f, 0xFFFFFFFF);
        device->SetTexture(0, nullptr);
        t->Release();
    }
    finish("formats");
}

TEST_F(Golden, StateBlockCaptureAndApply) {
    // Record a block of additive, untextured, alpha-tested drawing.
    DWORD block = 0;
    // Settings made until EndStateBlock go into the block and leave the device alone, which the
    // query of the blend state below confirms.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE)) << "recording must not change the device";

    quadTL(0, 0, 64, 64, 0.5f, 0xFF303030); // writes depth 0.5
    // Capture the current (opaque) values into a second block of the same states.
    DWORD saved = 0;
    device->BeginStateBlock();
    // The values set here do not matter: they only choose which states the block holds, and
    // CaptureStateBlock replaces them with the device's current ones.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->EndStateBlock(&saved);
    ASSERT_EQ(device->CaptureStateBlock(saved), D3D_OK);

    ASSERT_EQ(device->ApplyStateBlock(block), D3D_OK);
    // Adds to the grey: 0x30 + 0x80 = 0xB0, so the red quad comes out as 0xB03030 and its overlap
    // with the green one as 0xB0B030.
    quadTL(8, 8, 40, 40, 0.9f, 0xFF800000); // additive, no depth test: drawn over the grey
    quadTL(24, 24, 56, 56, 0.9f, 0xFF008000);
    // Undoes the first block by applying the captured values. The additive quads wrote no depth
    // while testing was off, so the grey's 0.5 still stands for the last two quads: 0.9 fails
    // against it and 0.2 passes.
    ASSERT_EQ(device->ApplyStateBlock(saved), D3D_OK);
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_TRUE));
    quadTL(16, 44, 48, 60, 0.9f, 0xFF0000FF); // opaque and behind the grey: hidden
    quadTL(4, 48, 12, 60, 0.2f, 0xFF00FFFF);  // opaque and in front
    finish("stateblock");
}

} // namespace
