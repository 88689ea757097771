// What the effects ask of the device: draw counts, formats and the states they restore.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

#include "intro/app/orvo_device.h"
#include "intro/effects/particle_system.h"
#include "intro/effects/spheroid_mesh.h"
#include "intro/effects/tube_mesh.h"
#include "tests/effects/device_fixture.h"

namespace {

DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

using EffectsDraw = RecordedDeviceTest;

TEST_F(EffectsDraw, ParticleRenderClampsTheCountAndRestoresWhatItChanges) {
    auto system = std::make_unique<CParticleSystem>();
    system->Init(200.0f, false, &Device());
    const auto buffers = Device().callsOf("CreateVertexBuffer");
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].args[0], 48000u); // length
    EXPECT_EQ(buffers[0].args[2], 0x142u); // FVF
    EXPECT_EQ(buffers[0].args[3], static_cast<uint64_t>(D3DPOOL_DEFAULT));
    ASSERT_NE(system->vertexBuffer, nullptr);

    D3DXMATRIX before;
    D3DXMatrixTranslation(&before, 1.0f, 2.0f, 3.0f);
    Device().SetTransform(D3DTS_WORLD, &before);
    Device().SetRenderState(D3DRS_POINTSIZE, Bits(7.0f));
    Device().SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Device().clear();

    system->Render(1000, {0.0f, 5.0f, 0.0f}, {0.0f, 90.0f, 0.0f}, TRUE, 15.0f);
    const auto draws = Device().callsOf("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[0], static_cast<uint64_t>(D3DPT_POINTLIST));
    EXPECT_EQ(draws[0].args[2], 200u); // count above particleCount: particleCount
    EXPECT_EQ(Device().callsOf("SetVertexShader")[0].args[0], 0x142u);
    EXPECT_EQ(Device().callsOf("SetStreamSource")[0].args[2], 24u);

    // The world matrix was turned then moved, and the earlier one is back.
    const auto worlds = Device().callsOf("SetTransform");
    ASSERT_EQ(worlds.size(), 2u);
    EXPECT_NEAR(worlds[0].matrix._13, -1.0f, 1e-6); // rotation of 90 degrees about y
    EXPECT_EQ(worlds[0].matrix._42, 5.0f);
    EXPECT_EQ(std::memcmp(&worlds[1].matrix, &before, sizeof(D3DMATRIX)), 0);

    DWORD value = 0;
    Device().GetRenderState(D3DRS_POINTSIZE, &value);
    EXPECT_EQ(value, Bits(7.0f));
    Device().GetRenderState(D3DRS_POINTSPRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    Device().GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE)); // back on, not to what it was
    Device().GetRenderState(D3DRS_POINTSCALE_C, &value);
    EXPECT_EQ(value, Bits(1.0f)); // the scale factors are left set

    // Without sprites the point states are not touched at all.
    Device().clear();
    system->Render(50, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, FALSE, 3.0f);
    EXPECT_EQ(Device().renderStateSets(D3DRS_POINTSIZE), 0u);
    EXPECT_EQ(Device().renderStateSets(D3DRS_POINTSPRITEENABLE), 0u);
    EXPECT_EQ(Device().count("GetRenderState"), 0u);
    EXPECT_EQ(Device().callsOf("DrawPrimitive")[0].args[2], 50u);
    system->vertexBuffer->Release(); // the intro never releases; a test must
}

// Forwards to the real buffer and counts locks and unlocks.
class CountingVertexBuffer : public IDirect3DVertexBuffer8 {
public:
    explicit CountingVertexBuffer(IDirect3DVertexBuffer8* inner) : inner_(inner) {}
    ULONG AddRef() override { return inner_->AddRef(); }
    ULONG Release() override { return inner_->Release(); }
    HRESULT GetDevice(IDirect3DDevice8** device) override { return inner_->GetDevice(device); }
    D3DRESOURCETYPE GetType() override { return inner_->GetType(); }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override {
        ++locks;
        return inner_->Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override {
        ++unlocks;
        return inner_->Unlock();
    }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return inner_->GetDesc(desc); }

    int locks = 0;
    int unlocks = 0;

private:
    IDirect3DVertexBuffer8* inner_;
};

TEST_F(EffectsDraw, UpdatesLockTheBufferOncePerCall) {
    auto system = std::make_unique<CParticleSystem>();
    system->Init(2000.0f, false, &Device());
    IDirect3DVertexBuffer8* real = system->vertexBuffer;
    CountingVertexBuffer counting(real);
    system->vertexBuffer = &counting;
    Device().clear();
    const std::function<void()> updates[] = {
        [&] { system->UpdateBurst(0.5f, 0, 0); },
        [&] {
            system->UpdateColumn(0.5f, {0.0f, 0.0f, 0.0f});
        },
        [&] {
            system->UpdateEmitter({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1, -0.2f, 1.0f, 0.5f);
        },
    };
    for (size_t k = 0; k < std::size(updates); ++k) {
        updates[k]();
        EXPECT_EQ(counting.locks, int(k + 1)) << "update " << k;
        EXPECT_EQ(counting.unlocks, int(k + 1)) << "update " << k;
        EXPECT_EQ(system->lockedVertices, nullptr) << "update " << k;
    }
    EXPECT_EQ(Device().calls().size(), 0u); // locks go to the buffer, not the device
    system->vertexBuffer = real;
    real->Release();
}

TEST_F(EffectsDraw, MeshesDrawOneStripEach) {
    auto spheroid = std::make_unique<CSpheroidMesh>();
    auto tube = std::make_unique<CTubeMesh>();
    spheroid->Create(15.0f, 0.0f, 0.0f, 0.0f, &Device());
    tube->Create(20.0f, &Device());
    const auto buffers = Device().callsOf("CreateVertexBuffer");
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].args[0], 48000u);
    EXPECT_EQ(buffers[1].args[0], 30000u);
    // The buffers hold what the vertex arrays hold.
    BYTE* data = nullptr;
    ASSERT_EQ(tube->vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, tube->vertices, 30000), 0);
    tube->vertexBuffer->Unlock();

    Device().clear();
    spheroid->Draw(&Device());
    tube->Draw({0.0f, -350.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, &Device());
    const auto draws = Device().callsOf("DrawPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], static_cast<uint64_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(draws[0].args[2], 1198u);
    EXPECT_EQ(draws[1].args[0], static_cast<uint64_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(draws[1].args[2], 798u); // rings 0 to 18: ring 19 is never drawn
    // The spheroid uses the current world matrix; the tube sets its own and restores it.
    const auto worlds = Device().callsOf("SetTransform");
    ASSERT_EQ(worlds.size(), 2u);
    EXPECT_EQ(worlds[0].matrix._42, -350.0f);
    EXPECT_EQ(worlds[1].matrix._42, 0.0f);
    spheroid->vertexBuffer->Release();
    tube->vertexBuffer->Release();
}

TEST_F(EffectsDraw, AlphaMaskTurnsGreenIntoTheAlphaOfAWhiteSprite) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(Device().CreateTexture(32, 32, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const WORD in[] = {0x000F, 0x00F0, 0x1234, 0xFF0F, 0x0010};
    const WORD out[] = {0x0000, 0xFFFF, 0x3FFF, 0x0000, 0x1FFF};
    auto texel = [&](int x, int y) -> WORD& {
        return reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
    };
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            texel(x, y) = in[(x + y) % 5];
        }
    }
    texture->UnlockRect(0);

    auto check = [&](auto expected) {
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(texel(x, y), expected(out[(x + y) % 5])) << x << "," << y;
            }
        }
        texture->UnlockRect(0);
    };
    auto wrapper = std::make_unique<COrvoDirect3dDevice>();
    wrapper->ConvertToAlphaMask(32, 32, texture);
    check([](WORD once) { return once; });
    // Asking for more than the level holds converts the level and nothing beyond it; a second
    // pass turns every sprite texel with alpha (green 0xF now) fully white.
    wrapper->ConvertToAlphaMask(64, 64, texture);
    check([](WORD once) { return once ? WORD{0xFFFF} : WORD{0}; });
    wrapper->ConvertToAlphaMask(32, 32, nullptr); // nothing to do, no crash
    texture->Release();
}

} // namespace
