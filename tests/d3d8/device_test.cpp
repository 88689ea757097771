// The device's API: adapter, creation, defaults, argument checks, state blocks, resources,
// presentation targets, PNG files and the call recorder.
#include "tests/d3d8/golden.h"

#include "platform/d3d8/d3d8_present.h"
#include "platform/d3d8/recording_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Owns one device reference for the length of a test: a 64 x 64 device, released when the test
// ends and after any local declared later. Keep it uncopied, since a copy would release the same
// reference twice.
struct Device {
    IDirect3DDevice8* d = createTestDevice();
    ~Device() {
        if (d)
            d->Release();
    }
    // Passes a null device straight through, so a test that must survive a failed creation asserts
    // on d first, as the defaults test does.
    IDirect3DDevice8* operator->() const { return d; }
};

TEST(Direct3D, RefusesOtherSdkVersions) {
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
    // The literal 120 must be accepted too, whatever value the header gives D3D_SDK_VERSION.
    IDirect3D8* d3d = Direct3DCreate8(120);
    ASSERT_NE(d3d, nullptr);
    d3d->Release();
}

TEST(Direct3D, AdapterOffersTheIntroModeAndDescribesItself) {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
    EXPECT_GE(desktop.Width, 640u);
    const UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT);
    ASSERT_GT(count, 0u);
    bool found = false;
    // Walks the whole list rather than stopping at the first hit, so that every index below count
    // is shown to enumerate without error.
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, i, &mode), D3D_OK);
        // The |= keeps an earlier hit when later modes differ; width, height and format must match
        // in the same mode.
        found |= mode.Width == 640 && mode.Height == 480 && mode.Format == D3DFMT_X8R8G8B8;
    }
    EXPECT_TRUE(found);
    D3DDISPLAYMODE mode;
    // Valid indices run from 0 to count - 1, so count itself is the first that must be refused.
    EXPECT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, count, &mode), D3DERR_INVALIDCALL);
    // Only the default adapter, number 0, exists; any modes under number 1 would promise a second
    // one.
    EXPECT_EQ(d3d->GetAdapterModeCount(1), 0u);

    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id), D3D_OK);
    // strlen also needs the text to be terminated inside its fixed array; the description must
    // have at least 11 characters and the driver name at least 4.
    EXPECT_GT(std::strlen(id.Description), 10u);
    EXPECT_GT(std::strlen(id.Driver), 3u);
    D3DCAPS8 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    d3d->Release();
}

// pp starts zeroed and Windowed is not set, so the devices made here are full-screen ones. The
// size and format must then be a mode the adapter lists, which is why 640 x 480 passes and 641 x
// 480 does not.
TEST(Direct3D, CreatesFullScreenAndWindowedDevicesWithoutADisplay) {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    // Exactly one kind of vertex processing has to be named; each is tried alone here, and none
    // and both together are refused further down.
    for (DWORD flags : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING}) {
        IDirect3DDevice8* device = nullptr;
        ASSERT_EQ(
            d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, flags, &pp, &device),
            D3D_OK);
        D3DCAPS8 caps;
        device->GetDeviceCaps(&caps);
        EXPECT_GE(caps.MaxTextureWidth, 2048u);
        D3DDISPLAYMODE mode;
        device->GetDisplayMode(&mode);
        EXPECT_EQ(mode.Width, 640u);
        // The queries above must not have kept a reference: the single Release has to bring the
        // count to 0 before the next pass creates another device.
        EXPECT_EQ(device->Release(), 0u);
    }
    // Refusals: no vertex processing kind, both kinds, an unknown depth format, a full-screen
    // size the adapter does not offer.
    IDirect3DDevice8* device = reinterpret_cast<IDirect3DDevice8*>(1);
    // device holds the non-null value 1 going in, so the null check that follows proves that a
    // refused creation clears the output pointer rather than leaving it alone.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING,
                          &pp, &device),
        D3DERR_INVALIDCALL);
    // A copy of the accepted parameters with one field changed, so that a refusal can only come
    // from that field.
    D3DPRESENT_PARAMETERS odd = pp;
    odd.BackBufferWidth = 641;
    // Tests for any failure code, not a particular one: callers may rely on the refusal but not on
    // which error they get.
    EXPECT_TRUE(FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &odd, &device)));
    // Starts again from pp; with the width of 641 still in place the depth format would not be
    // what is tested.
    odd = pp;
    odd.AutoDepthStencilFormat = D3DFMT_D32;
    EXPECT_TRUE(FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &odd, &device)));
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                nullptr, &device),
              D3DERR_INVALIDCALL);
    d3d->Release();
}

TEST(Device, StartsWithTheDocumentedDefaults) {
    Device device;
    ASSERT_NE(device.d, nullptr);
    // Float states travel as the bits of the float, not as a converted number: F2DW(1.0f) is
    // 0x3F800000, while a plain cast would give 1.
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } expected[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_FOGDENSITY, F2DW(1.0f)},
        {D3DRS_FOGEND, F2DW(1.0f)},
        {D3DRS_AMBIENT, 0},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_POINTSIZE, F2DW(1.0f)},
        {D3DRS_POINTSCALE_A, F2DW(1.0f)},
        {D3DRS_POINTSIZE_MAX, F2DW(64.0f)},
        {D3DRS_CLIPPING, TRUE},
    };
    for (const auto& e : expected) {
        // A value that no entry expects, set anew for each state, so a getter that returns D3D_OK
        // without writing fails the comparison even where the default is 0.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(device->GetRenderState(e.state, &value), D3D_OK);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
    }
    DWORD value = 0;
    // Stage 0 starts active and stage 1 disabled, so an untouched device runs a single texture
    // stage.
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    device->GetTextureStageState(0, D3DTSS_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    D3DVIEWPORT8 vp;
    device->GetViewport(&vp);
    // The viewport starts out covering the whole back buffer, which is 64 x 64 for a device made
    // by createTestDevice().
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST(Device, RefusesBadArguments) {
    Device device;
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0), 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(500), 0), D3DERR_INVALIDCALL);
    // Texture stages are numbered 0 to 7, so 8 is the first one out of range.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShader(0x12345678), D3DERR_INVALIDCALL);
    IDirect3DTexture8* texture = nullptr;
    // A width of 0 is refused, and so is a depth format used for an ordinary texture; neither call
    // may write to the output, which is checked once after both.
    EXPECT_EQ(device->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->ApplyStateBlock(77), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndStateBlock(nullptr), D3DERR_INVALIDCALL);
    // No BeginScene came before, so there is no scene to end.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no stream
    RECT r = {0, 0, 1, 1};
    // Source and destination rectangles belong to the copy swap effect; the test device uses the
    // discard effect and must refuse them.
    EXPECT_EQ(device->Present(&r, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST(Device, DrawsNeverReadPastTheVertexBuffer) {
    Device device;
    IDirect3DVertexBuffer8* vb = nullptr;
    // Room for exactly ten vertices. Format 0x142 is three floats of position, a packed colour and
    // two texture coordinates: 12 + 4 + 8 = 24 bytes, which is also the stride set below.
    ASSERT_EQ(device->CreateVertexBuffer(24 * 10, 0, 0x142, D3DPOOL_DEFAULT, &vb), D3D_OK);
    device->SetStreamSource(0, vb, 24);
    device->SetVertexShader(0x142);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 8), D3D_OK); // vertices 0..9
    // A strip of n triangles reads n + 2 vertices: 8 triangles use all ten, 9 would need an
    // eleventh.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 9), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 9, 1), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 10, 1), D3DERR_INVALIDCALL);
    // The first vertex plus the count passes the 32-bit limit (0xFFFFFFF0 + 100 would wrap round
    // to 84); the draw must be refused and not read at a wrapped position.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0xFFFFFFF0u, 100), D3DERR_INVALIDCALL);
    device->SetStreamSource(0, vb, 20); // shorter than the vertex
    EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    device->EndScene();
    BYTE* data = nullptr;
    // One byte more than the 240 the buffer holds.
    EXPECT_EQ(vb->Lock(0, 241, &data, 0), D3DERR_INVALIDCALL);
    // Offset 0 with size 0 locks the whole buffer, the usual way to refill a vertex buffer.
    EXPECT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Each Lock allows one Unlock; the second finds nothing locked.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // Unbinding first leaves the test's own reference as the last one, so that Release can report
    // 0.
    device->SetStreamSource(0, nullptr, 0);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST(Device, LocksTextureLevelZeroWithItsPitch) {
    Device device;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(256, 256, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A4R4G4B4 takes 2 bytes a texel, so a row of 256 needs 512 bytes. The pitch may be larger,
    // which is why rows must be stepped by Pitch and not by width.
    EXPECT_GE(locked.Pitch, 512);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL); // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // The texture was created with a single level, so level 1 does not exist.
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DTexture8* chain = nullptr;
    // A level count of 0 asks for the full chain. Each side halves but stops at 1: 64x16, 32x8,
    // 16x4, 8x2, 4x1, 2x1, 1x1.
    ASSERT_EQ(device->CreateTexture(64, 16, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &chain),
              D3D_OK);
    EXPECT_EQ(chain->GetLevelCount(), 7u); // 64x16 down to 1x1
    D3DSURFACE_DESC desc;
    chain->GetLevelDesc(6, &desc);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    texture->Release();
    chain->Release();
}

TEST(Device, StateBlocksRecordOnlyWhatWasSetAndCaptureCurrentValues) {
    Device device;
    DWORD token = 0;
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // Recordings do not nest; the refused call must leave the first one running, since the two
    // settings that follow still have to land in it.
    EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(device->EndStateBlock(&token), D3D_OK);
    // Lighting is on by default. If the block held every state instead of the two recorded ones,
    // applying it would switch lighting on again and the check below would fail.
    device->SetRenderState(D3DRS_LIGHTING, FALSE); // not in the block
    ASSERT_EQ(device->ApplyStateBlock(token), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Capturing replaces the values of the states already in the block and adds no others: fog
    // goes from the recorded TRUE to the current FALSE.
    ASSERT_EQ(device->CaptureStateBlock(token), D3D_OK);
    // Moves the device away from the captured value, so that the next apply has something to undo.
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->ApplyStateBlock(token);
    device->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    // Linear was recorded, put on the device by the first apply and read back by the capture, so
    // it comes through both steps unchanged.
    device->GetTextureStageState(0, D3DTSS_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(device->DeleteStateBlock(token), D3D_OK);
    EXPECT_EQ(device->ApplyStateBlock(token), D3DERR_INVALIDCALL);
}

TEST(Device, StateBlocksKeepTheirTexturesAlive) {
    Device device;
    IDirect3DTexture8* texture = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    DWORD token = 0;
    device->BeginStateBlock();
    device->SetTexture(0, texture);
    device->EndStateBlock(&token);
    // Recording did not bind the texture to the device, so once the test gives up its own
    // reference the count of 1 left is the block's.
    EXPECT_EQ(texture->Release(), 0u + 1u) << "the block holds one reference";
    device->ApplyStateBlock(token);
    IDirect3DBaseTexture8* bound = nullptr;
    // GetTexture adds a reference for the caller, hence the Release after the comparison. From
    // here on the texture pointer is borrowed: it lives only through the block and the stage.
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    bound->Release();
    // The stage must let go as well, or deleting the block would not drop the last reference.
    device->SetTexture(0, nullptr);
    device->DeleteStateBlock(token); // frees the texture
}

TEST(Device, PresentsToTheInstalledTarget) {
    // Stands in for a window: it counts the frames, keeps the first pixel of the latest one and
    // accepts only a tightly packed 64 x 64 frame, whose rows are 64 * 4 = 256 bytes apart.
    struct Counter : D3D8PresentTarget {
        int frames = 0;
        uint32_t first = 0;
        bool Present(const uint32_t* pixels, int w, int h, int pitch) override {
            ++frames;
            first = pixels[0];
            return w == 64 && h == 64 && pitch == 256;
        }
    } counter;
    // Must come before the counter is installed: the first createTestDevice() of the process
    // installs the null target, which would replace the counter.
    Device device;
    D3D8PresentTarget* previous = d3d8GetPresentTarget();
    d3d8SetPresentTarget(&counter);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Presented again without a new clear; the counter overwrites its first pixel each time, so
    // the colour check at the end covers this second frame.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The counter is a local, so the earlier target goes back before the counter is destroyed.
    d3d8SetPresentTarget(previous);
    EXPECT_EQ(counter.frames, 2);
    // The back buffer is X8R8G8B8, so the top byte carries no meaning and is masked off.
    EXPECT_EQ(counter.first & 0xFFFFFF, 0x123456u);
}

TEST(Device, RecordsNumberedPngFrames) {
    const std::filesystem::path dir =
        std::filesystem::path(ORVO_BINARY_DIR) / "tests" / "d3d8" / "recorded";
    // Frames left by an earlier run would otherwise satisfy the checks even if nothing were
    // recorded now.
    std::filesystem::remove_all(dir);
    auto recorder = d3d8CreatePngRecorder(dir.string());
    ASSERT_NE(recorder, nullptr);
    Device device;
    D3D8PresentTarget* previous = d3d8GetPresentTarget();
    d3d8SetPresentTarget(recorder.get());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    d3d8SetPresentTarget(previous);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    // Numbering starts at 0, so frame 1 is the second one, cleared to blue; reading red here would
    // mean that frames were swapped or overwritten.
    ASSERT_TRUE(d3d8ReadPng((dir / "frame_00001.png").string(), pixels, w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(pixels[100], 0xFF0000FFu);
    EXPECT_TRUE(std::filesystem::exists(dir / "frame_00000.png"));
}

TEST(Png, RoundTripsAndRefusesBrokenFiles) {
    const std::filesystem::path dir = std::filesystem::path(ORVO_BINARY_DIR) / "tests" / "d3d8";
    std::filesystem::create_directories(dir);
    const uint32_t image[6] = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF, 0x12345678, 0};
    const std::string path = (dir / "roundtrip.png").string();
    // Three pixels of 4 bytes make the pitch of 12. The final true keeps the alpha channel, so
    // 0x000000FF must come back with its blue intact although its alpha is 0.
    ASSERT_TRUE(d3d8WritePng(path, image, 3, 2, 12, true));
    std::vector<uint32_t> read;
    int w = 0, h = 0;
    ASSERT_TRUE(d3d8ReadPng(path, read, w, h));
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint32_t>(image, image + 6), read);

    // Truncated, not a PNG at all, missing.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string broken = (dir / "broken.png").string();
    // The temporary stream closes at the end of the statement, so the half file is fully on disk
    // before the read below.
    std::ofstream(broken, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::string error;
    EXPECT_FALSE(d3d8ReadPng(broken, read, w, h, &error));
    EXPECT_FALSE(error.empty());
    std::ofstream(broken, std::ios::binary) << "GIF89a not a png";
    EXPECT_FALSE(d3d8ReadPng(broken, read, w, h, &error));
    EXPECT_FALSE(d3d8ReadPng((dir / "missing.png").string(), read, w, h, &error));
    // The writer does not create missing directories, so the path cannot be opened and the call
    // must report failure.
    EXPECT_FALSE(
        d3d8WritePng((dir / "no" / "such" / "dir.png").string(), image, 3, 2, 12, true, &error));
}

// The PNG checksum of a chunk's type and data.
uint32_t pngCrc(const std::string& bytes) {
    // The usual reflected CRC-32: it starts with all bits set, takes in each byte at the low end
    // and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    // Taken as unsigned char, because a signed byte of 0x80 or more would extend its sign into the
    // upper 24 bits of the sum.
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in only for a bit that is shifted out, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

TEST(Png, ReadsInterlacedGreyWithAlpha) {
    // 7 x 7, grey and alpha, 8 bits, Adam7: byte b of row y holds b * 37 + y * 11.
    std::vector<uint32_t> read;
    int w = 0, h = 0;
    ASSERT_TRUE(d3d8ReadPng(
        std::string(ORVO_SOURCE_DIR) + "/tests/d3d8/interlaced_grey_alpha_7x7.png", read, w, h));
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // Grey is byte 2x of the row and alpha byte 2x + 1. For x = 3, y = 2 that is 6 * 37 +
            // 22 = 244 and 7 * 37 + 22 = 281, kept as 25, so the pixel must read 0x19F4F4F4:
            // multiplying by 0x010101 copies the grey into all three colours.
            const uint32_t grey = (2 * x * 37 + y * 11) & 0xFF,
                           alpha = ((2 * x + 1) * 37 + y * 11) & 0xFF;
            EXPECT_EQ(read[static_cast<size_t>(y) * 7 + x], alpha << 24 | grey * 0x010101u)
                << "pixel " << x << ", " << y;
        }
}

TEST(Png, RefusesImagesBeyond8192AndDataThatEndsEarly) {
    // A 4 x 4 image written by us, then given other sizes in its header (checksum mended): the
    // data then holds far fewer rows than the header promises.
    const std::filesystem::path dir = std::filesystem::path(ORVO_BINARY_DIR) / "tests" / "d3d8";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "resized.png").string();
    const std::vector<uint32_t> image(16, 0xFF336699u);
    ASSERT_TRUE(d3d8WritePng(path, image.data(), 4, 4, 16, false));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Checks the layout the patches below rely on: 8 signature bytes and a 4-byte length put the
    // chunk type at 12, the width at 16, the height at 20 and, after 13 bytes of data, the
    // checksum at 29.
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    // PNG stores its numbers with the highest byte first, hence the shift of 24 for the first
    // byte.
    auto put32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    struct Case {
        uint32_t width, height;
        const char* message; // a part of the error, or null for any
    };
    // 8193 and 100000 must be refused by the size limit. 8192 x 8192 lies within it and has to
    // fail for want of data, as does 4 x 5, which lacks just one row.
    for (const Case c :
         {Case{8193, 4, "8192"}, Case{4, 100000, "8192"}, Case{0x7FFFFFFF, 0x7FFFFFFF, nullptr},
          Case{8192, 8192, nullptr}, Case{4, 5, nullptr}}) {
        std::string resized = bytes;
        put32(resized, 16, c.width);
        put32(resized, 20, c.height);
        // The sum covers the type and the 13 data bytes, 17 from offset 12. Left stale, it could
        // get the file refused for its checksum before the size is ever looked at.
        put32(resized, 29, pngCrc(resized.substr(12, 17)));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << resized;
        std::vector<uint32_t> read;
        int w = -1, h = -1;
        std::string error;
        EXPECT_FALSE(d3d8ReadPng(path, read, w, h, &error)) << c.width << " x " << c.height;
        // Where no particular text is asked for, the error must at least name the file.
        EXPECT_NE(error.find(c.message ? c.message : path.c_str()), std::string::npos) << error;
        // A failed read leaves the caller's size as it was; -1 could not come from a header.
        EXPECT_EQ(w, -1);
    }
    // The header at its own size still reads.
    std::string same = bytes;
    // Writes our own checksum over an unchanged header. As the file still reads, pngCrc is right
    // and the refusals above were not caused by a bad sum.
    put32(same, 29, pngCrc(same.substr(12, 17)));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << same;
    std::vector<uint32_t> read;
    int w = 0, h = 0;
    ASSERT_TRUE(d3d8ReadPng(path, read, w, h));
    EXPECT_EQ(read, image);
}

TEST(RecordingDevice, CountsDrawsAndStateChanges) {
    Device real;
    // Wraps the device without replacing its owner; declared after real, so it is gone before the
    // reference is released.
    RecordingDevice device(real.d);
    // Laid out as format 0x142 requires, 24 bytes with the colour at 12 and the texture
    // coordinates at 16; sizeof(V) is passed as the stride.
    struct V {
        float x, y, z;
        DWORD c;
        float u, v;
    } v[3] = {{0, 0, 0.5f, 0, 0, 0}, {1, 0, 0.5f, 0, 0, 0}, {0, -1, 0.5f, 0, 0, 0}};
    device.BeginScene();
    device.SetRenderState(D3DRS_LIGHTING, FALSE);
    device.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device.SetVertexShader(0x142);
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V));
    device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    DWORD token = 0;
    device.BeginStateBlock();
    device.SetRenderState(D3DRS_FOGENABLE, TRUE);
    device.EndStateBlock(&token);
    device.EndScene();
    EXPECT_EQ(device.count("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(device.primitivesDrawn(), 1u);
    // Every call counts, whatever its value: FALSE and then TRUE make 2.
    EXPECT_EQ(device.renderStateSets(D3DRS_ZWRITEENABLE), 2u);
    // The fog setting is the last of the recorded SetRenderState calls, and the only one made
    // while a block was being recorded.
    const auto fog = device.callsOf("SetRenderState").back();
    EXPECT_TRUE(fog.insideStateBlock);
    // The text shows raw numbers, not names: D3DRS_FOGENABLE is 28 and TRUE is 1.
    EXPECT_EQ(fog.text(), "SetRenderState(28, 1)");
    // The log holds the token that the call handed out, not the address it was written to, so it
    // can only be noted after the real call returns.
    EXPECT_EQ(device.callsOf("EndStateBlock")[0].args[0], token);
    // Calls reach the real device.
    DWORD value = 0;
    real->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    EXPECT_EQ(device.callsOf("DrawPrimitiveUP")[0].result, D3D_OK);
}

} // namespace
