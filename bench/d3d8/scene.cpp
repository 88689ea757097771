/*
 * Builds a fixed benchmark scene in memory and draws it through Direct3D 8. The geometry, pictures
 * and matrices come from formulas and a constant seed, so runs can be compared. The set-up step
 * has to run once per device before the first frame: it uploads the pictures and sets the light,
 * fog and material that frame drawing relies on. Each frame then goes from opaque to blended
 * draws, switching render states between groups, and puts back the ones that the next frame
 * doesn't set itself. The caller releases the textures and the text buffer.
 */
#include "bench/d3d8/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Advances the state in place and returns bits 16 to 30, so results lie in 0 to 32767. From state
// 1 the new state is 2745024 and the result 41. Unsigned wrap-around is part of the sequence.
uint32_t lcg(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
}
// Both ends are reachable: 0 gives 0.0 and 32767 gives 1.0, so a range scaled from this includes
// its upper limit.
float rnd(uint32_t& state) {
    return static_cast<float>(lcg(state)) / 32767.0f;
}

// Float render states travel as the raw bits of the float in a DWORD: 1.0f is passed as
// 0x3F800000, not as 1. Copying the bytes avoids an aliasing violation.
DWORD asDword(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

} // namespace

// Sparks, column and embers draw from one seed in turn, so changing the count or the order of
// draws in one group changes all points after it.
SceneData buildScene() {
    SceneData s;
    constexpr float kTwoPi = 6.2831853f;
    // Spheroid: 20 rings of 30 segments, two vertices each, one strip (degenerate joins).
    const float radius = 46.0f;
    for (int ring = 0; ring < 20; ++ring)
        for (int k = 1; k <= 30; ++k)
            for (int half = 0; half < 2; ++half) {
                // The two halves give the upper and lower edge of a band, theta running from 0 to
                // pi over the 20 rings. At both poles the radius shrinks to about zero.
                const float theta = 3.1415926f * static_cast<float>(ring + half) / 20.0f;
                // Dividing by 29 puts k = 30 one full turn past k = 1. A ring's last vertex
                // therefore falls on the next ring's first, and the triangles joining them have no
                // area.
                const float phi = static_cast<float>(k) * kTwoPi / 29.0f;
                const float r = radius * std::sin(theta);
                s.spheroid.push_back({r * std::cos(phi), -1.46f * radius * std::cos(theta),
                                      r * std::sin(phi), 0xFFFFFFFF, phi,
                                      2.3f * theta / 3.1415926f});
            }
    // Tube: 16 rings of 25 segments, radius 20, rings 50 high.
    for (int ring = 0; ring < 16; ++ring)
        for (int k = 0; k < 25; ++k)
            for (int half = 0; half < 2; ++half) {
                // Here k = 24 closes the turn on k = 0, so the rings join through empty triangles
                // as well. Heights run from 0 to 800, which tubeWorld later shifts to -350 to 450.
                const float phi = static_cast<float>(k) * kTwoPi / 24.0f;
                s.tube.push_back({20.0f * std::cos(phi), 50.0f * static_cast<float>(ring + half),
                                  20.0f * std::sin(phi), 0xFFFFFFFF, phi,
                                  static_cast<float>(ring + half) * 0.5f});
            }
    uint32_t seed = 1;
    // Sparks: a burst shell around the spheroid, fading red.
    for (int i = 0; i < 1000; ++i) {
        // Distances run from 50 to 110, so the innermost sparks start just outside the spheroid's
        // radius of 46 at its waist.
        const float a1 = rnd(seed) * kTwoPi, a2 = rnd(seed) * 3.1415926f,
                    d = 50.0f + rnd(seed) * 60.0f;
        // Ranges from 80 to 255, so it fits one byte. The same value goes into alpha and red: 200
        // gives 0xC8C80000.
        const DWORD a = static_cast<DWORD>(80 + rnd(seed) * 175);
        s.sparks.push_back({d * std::cos(a1) * std::sin(a2), d * std::cos(a2) * 0.8f,
                            d * std::sin(a1) * std::sin(a2), (a << 24) | (a << 16), 0, 0});
    }
    // Column: small red sparks rising through the middle.
    for (int i = 0; i < 2000; ++i) {
        const float x = (rnd(seed) - 0.5f) * 60.0f, z = (rnd(seed) - 0.5f) * 60.0f;
        s.column.push_back({x, -80.0f + rnd(seed) * 200.0f, z, 0xFFFF0000, 0, 0});
    }
    // Embers under the text camera.
    for (int i = 0; i < 200; ++i)
        s.embers.push_back({(rnd(seed) - 0.5f) * 30.0f, (rnd(seed) - 0.5f) * 20.0f,
                            (rnd(seed) - 0.5f) * 10.0f, 0xC0FF0000, 0, 0});
    // Text: 40 lines of 44 glyphs, 7 x 11 pixels, from a 16 x 16 grid of 16-texel cells.
    for (int line = 0; line < 40; ++line)
        for (int c = 0; c < 44; ++c) {
            const int code = (line * 7 + c * 13) % 95;
            const float u0 = static_cast<float>(code % 16) / 16.0f,
                        v0 = static_cast<float>(code / 16) / 16.0f;
            const float u1 = u0 + 11.0f / 256.0f, v1 = v0 + 15.0f / 256.0f;
            // Direct3D 8 has pixel centres at whole coordinates, so the half-pixel shift puts quad
            // edges between pixels. The first glyph spans 7.5 to 14.5 and covers exactly the
            // pixels 8 to 14.
            const float x0 = 8.0f + static_cast<float>(c) * 8.0f - 0.5f,
                        y0 = 10.0f + static_cast<float>(line) * 11.5f - 0.5f;
            const float x1 = x0 + 7.0f, y1 = y0 + 11.0f;
            const DWORD color = line % 3 ? 0xFFAAAAAA : 0xFFFFFFFF;
            const TextVertex q[6] = {
                {x0, y0, 0.9f, 1, color, u0, v0}, {x1, y0, 0.9f, 1, color, u1, v0},
                {x0, y1, 0.9f, 1, color, u0, v1}, {x1, y0, 0.9f, 1, color, u1, v0},
                {x1, y1, 0.9f, 1, color, u1, v1}, {x0, y1, 0.9f, 1, color, u0, v1}};
            s.text.insert(s.text.end(), q, q + 6);
        }
    // Pictures.
    s.surface.resize(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float fx = static_cast<float>(x) / 256.0f, fy = static_cast<float>(y) / 256.0f;
            // Stays within 0 to 1, which keeps red at or below 255, green below 180 and blue at or
            // below 250. The shifts below need that, as they don't mask the channels.
            const float w = 0.5f + 0.5f * std::sin(fx * 25.0f + std::sin(fy * 12.0f) * 3.0f);
            const auto r = static_cast<uint32_t>(90 + 165 * w);
            const auto g = static_cast<uint32_t>(60 + 120 * fy * w);
            const auto b = static_cast<uint32_t>(150 + 100 * (1 - w));
            s.surface[y * 256 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    s.sprite.resize(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The centre lies between texels 15 and 16. Texel (15, 15) is 0.044 away, giving alpha
            // 232 after squaring; the corners are farther than 1 and are clamped to 0.
            const float dx = (static_cast<float>(x) - 15.5f) / 16.0f,
                        dy = (static_cast<float>(y) - 15.5f) / 16.0f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            s.sprite[y * 32 + x] = (static_cast<uint32_t>(a * a * 255.0f) << 24) | 0xFFFFFF;
        }
    s.glyphs.assign(256 * 256, 0x00FFFFFF);
    for (int code = 0; code < 95; ++code) {
        // The product wraps and serves as a bit pattern, so each code gets its own repeatable mix
        // of lit and dark texels.
        uint32_t g = 0x9E3779B9u * static_cast<uint32_t>(code + 1);
        for (int y = 2; y < 13; ++y)
            for (int x = 2; x < 9; ++x) {
                // A texel is lit only if its pattern bit is set and it lies on the outline or on
                // the middle row 7. Marks stay in x 2 to 8 and y 2 to 12, so neighbouring cells
                // don't bleed into a glyph.
                const bool on = ((g >> ((x + y * 3) & 31)) & 1) &&
                                (x == 2 || y == 2 || y == 7 || x == 8 || y == 12);
                if (on)
                    s.glyphs[(code / 16 * 16 + y) * 256 + code % 16 * 16 + x] = 0xFFFFFFFF;
            }
    }
    const D3DXVECTOR3 eye(0, 25, -135), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&s.view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&s.projection, 3.1415926f / 4.0f, 1.0f, 1.0f, 1500.0f);
    const D3DXVECTOR3 textEye(0, 0.01f, -40);
    D3DXMatrixLookAtLH(&s.textView, &textEye, &at, &up);
    // The same projection makes depth values from both cameras comparable, and drawSceneFrame
    // counts on it by changing only the view for the embers.
    s.textProjection = s.projection;
    D3DXMatrixTranslation(&s.tubeWorld, 0, -350, 0);
    return s;
}

namespace {

// Returns null if the texture can't be created; otherwise the caller owns it. Any format other
// than A4R4G4B4 is written as 32-bit texels.
IDirect3DTexture8* upload(IDirect3DDevice8* device, const std::vector<uint32_t>& argb, int size,
                          D3DFORMAT format) {
    IDirect3DTexture8* t = nullptr;
    if (FAILED(device->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &t)))
        return nullptr;
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    for (int y = 0; y < size; ++y) {
        // Steps by the pitch the lock reports, which may be larger than the width times the texel
        // size.
        auto* row = static_cast<uint8_t*>(r.pBits) + y * r.Pitch;
        for (int x = 0; x < size; ++x) {
            const uint32_t c = argb[y * size + x];
            if (format == D3DFMT_A4R4G4B4) {
                // Keeps the top four bits of each channel: 0xC0FF8040 becomes 0xCF84.
                const uint16_t v =
                    static_cast<uint16_t>(((c >> 28) << 12) | (((c >> 20) & 15) << 8) |
                                          (((c >> 12) & 15) << 4) | ((c >> 4) & 15));
                std::memcpy(row + x * 2, &v, 2);
            } else {
                std::memcpy(row + x * 4, &c, 4);
            }
        }
    }
    t->UnlockRect(0);
    return t;
}

// With scale factors 0, 0, 1 the drawn size is viewport height x size / distance: size 5 at
// distance 120 in a 480-high view is 20 pixels. Blending, texture and lighting are the caller's;
// depth writes and the point states are reset on the way out.
void drawSprites(IDirect3DDevice8* device, const std::vector<SceneVertex>& v, float size) {
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_POINTSIZE, asDword(size));
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE_MIN, asDword(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_A, asDword(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_B, asDword(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_C, asDword(1.0f));
    device->SetVertexShader(0x142);
    device->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(v.size()), v.data(),
                            sizeof(SceneVertex));
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
}

} // namespace

// Returns true only if all four resources exist. After a false result, out can still hold the ones
// that were made.
bool makeSceneTextures(IDirect3DDevice8* device, const SceneData& scene, SceneTextures& out) {
    out.surface = upload(device, scene.surface, 256, D3DFMT_X8R8G8B8);
    out.sprite = upload(device, scene.sprite, 32, D3DFMT_A4R4G4B4);
    out.glyphs = upload(device, scene.glyphs, 256, D3DFMT_A4R4G4B4);
    // Room for 300 vertices, one batch of drawSceneFrame's text loop; the two numbers must change
    // together. Dynamic usage is what allows the discarding lock there.
    device->CreateVertexBuffer(300 * sizeof(TextVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                               D3DPOOL_DEFAULT, &out.textBuffer);
    // Scene set-up as the intro makes it: light 0, fog, material.
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = light.Specular = light.Ambient = {1, 0, 0, 0};
    light.Range = 130.0f;
    light.Attenuation0 = 1.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
    // At the camera's distance of about 135 the factor is exp(-(0.0025 x 135)^2), about 0.89, so
    // the spheroid keeps most of its colour.
    device->SetRenderState(D3DRS_FOGDENSITY, asDword(0.0025f));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL8 material{};
    material.Diffuse = material.Ambient = material.Specular = {1, 1, 1, 1};
    device->SetMaterial(&material);
    return out.surface && out.sprite && out.glyphs && out.textBuffer;
}

// Needs a successful makeSceneTextures on the same device. It also presents the frame, so callers
// time drawing and presentation together.
void drawSceneFrame(IDirect3DDevice8* device, const SceneData& s, const SceneTextures& t) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTransform(D3DTS_VIEW, &s.view);
    device->SetTransform(D3DTS_PROJECTION, &s.projection);
    device->SetTransform(D3DTS_WORLD, &identity);

    // Lit, fogged, textured spheroid.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF000080);
    device->SetTexture(0, t.surface);
    device->SetVertexShader(0x142);
    // A strip of n vertices has n - 2 triangles: 1200 vertices make 1198, the empty joins
    // included.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(s.spheroid.size() - 2),
                            s.spheroid.data(), sizeof(SceneVertex));

    // Sparks and the column: alpha-blended sprites, depth tested, not written.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, t.sprite);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    drawSprites(device, s.sparks, 15.0f);
    drawSprites(device, s.column, 5.0f);

    // Tube: blended, lit, without depth test.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    device->SetTexture(0, t.surface);
    // With depth off the tube neither tests nor writes depth, so the embers later are hidden only
    // by the spheroid.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTransform(D3DTS_WORLD, &s.tubeWorld);
    device->SetVertexShader(0x142);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(s.tube.size() - 2),
                            s.tube.data(), sizeof(SceneVertex));
    // The embers use this world matrix too; without the reset they would be drawn 350 units too
    // low.
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);

    // Text: alpha tested and blended by its own colour, in batches of 50 glyphs.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetTexture(0, t.glyphs);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The glyph picture is white even where alpha is 0, and the blend uses colour alone. This test
    // is what keeps the empty texels off the screen.
    device->SetRenderState(D3DRS_ALPHAREF, 8);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetVertexShader(0x144);
    // Bound anew each frame, because in Direct3D the DrawPrimitiveUP calls before it leave stream
    // 0 unset.
    device->SetStreamSource(0, t.textBuffer, sizeof(TextVertex));
    for (size_t first = 0; first < s.text.size(); first += 300) {
        const size_t count = std::min<size_t>(300, s.text.size() - first);
        BYTE* data = nullptr;
        // Size 0 locks the whole buffer. Discarding lets the buffer be refilled for each batch
        // without disturbing vertices an earlier draw may still be reading.
        t.textBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
        std::memcpy(data, s.text.data() + first, count * sizeof(TextVertex));
        t.textBuffer->Unlock();
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count / 3));
    }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Alpha comes from the first argument alone again, and this setting carries over to the sparks
    // and column of the next frame.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);

    // Embers under the text camera: additive.
    device->SetTransform(D3DTS_VIEW, &s.textView);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTexture(0, t.sprite);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    drawSprites(device, s.embers, 1.0f);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Drops the device's reference to the sprite texture, so it doesn't outlast the caller's
    // release.
    device->SetTexture(0, nullptr);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
