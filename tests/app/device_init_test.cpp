// COrvoDirect3dDevice::Init against a scripted Direct3D: which display modes it tries, in
// which order, with which vertex processing, and how it fails.
#include "intro/app/orvo_device.h"
#include "platform/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A device that refuses everything (the font then stays without atlas) and keeps the render
// states it is given.
class InertDevice final : public IDirect3DDevice8 {
public:
    // One entry per call in call order, so a state set twice appears twice and the order itself
    // can be tested.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;

    // The one call here that reports success through an HRESULT.
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        states.emplace_back(s, v);
        return S_OK;
    }
    // The count is a constant because the device is a member of ScriptedDirect3D: releasing it
    // must not free it, however often that happens.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT TestCooperativeLevel() override { return E_FAIL; }
    UINT GetAvailableTextureMem() override { return 0; }
    // Like the other refusing calls, this leaves its out parameter untouched, so a caller has just
    // the HRESULT to go by.
    HRESULT GetDirect3D(IDirect3D8**) override { return E_FAIL; }
    HRESULT GetDeviceCaps(D3DCAPS8*) override { return E_FAIL; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE*) override { return E_FAIL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return E_FAIL; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return E_FAIL; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return E_FAIL; }
    HRESULT GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface8**) override { return E_FAIL; }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                          IDirect3DTexture8**) override {
        return E_FAIL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8**) override {
        return E_FAIL;
    }
    HRESULT BeginScene() override { return E_FAIL; }
    HRESULT EndScene() override { return E_FAIL; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return E_FAIL; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_FAIL; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_FAIL; }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_FAIL; }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return E_FAIL; }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return E_FAIL; }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return E_FAIL; }
    HRESULT GetMaterial(D3DMATERIAL8*) override { return E_FAIL; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return E_FAIL; }
    HRESULT GetLight(DWORD, D3DLIGHT8*) override { return E_FAIL; }
    HRESULT LightEnable(DWORD, BOOL) override { return E_FAIL; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return E_FAIL; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return E_FAIL; }
    HRESULT BeginStateBlock() override { return E_FAIL; }
    HRESULT EndStateBlock(DWORD*) override { return E_FAIL; }
    HRESULT ApplyStateBlock(DWORD) override { return E_FAIL; }
    HRESULT CaptureStateBlock(DWORD) override { return E_FAIL; }
    HRESULT DeleteStateBlock(DWORD) override { return E_FAIL; }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override { return E_FAIL; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture8**) override { return E_FAIL; }
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture8*) override { return E_FAIL; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
        return E_FAIL;
    }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return E_FAIL; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return E_FAIL; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return E_FAIL; }
    HRESULT SetVertexShader(DWORD) override { return E_FAIL; }
    HRESULT GetVertexShader(DWORD*) override { return E_FAIL; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer8*, UINT) override { return E_FAIL; }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer8**, UINT*) override { return E_FAIL; }
};

// Direct3D with a scripted mode list. CreateDevice prints each attempt to stderr, so that a
// death test can read the attempts of a run that ends in FatalError.
class ScriptedDirect3D final : public IDirect3D8 {
public:
    std::vector<D3DDISPLAYMODE> modes;
    bool desktopFails = false;
    // While this is false CreateDevice refuses each attempt, which drives Init to its fatal end.
    bool acceptSoftware = false;
    InertDevice device;
    // Size, format and creation flags of the attempts, in order. It serves the tests in which Init
    // returns; a death test runs Init in a child process, whose copy of this vector is lost to the
    // parent.
    std::vector<std::pair<D3DDISPLAYMODE, DWORD>> attempts;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return 1; }
    // The structure is cleared first, so the fields other than Description read as zero. The
    // software test looks for this description in the wrapper afterwards.
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER8* id) override {
        *id = D3DADAPTER_IDENTIFIER8{};
        std::snprintf(id->Description, sizeof id->Description, "scripted");
        return S_OK;
    }
    UINT GetAdapterModeCount(UINT) override { return static_cast<UINT>(modes.size()); }
    HRESULT EnumAdapterModes(UINT, UINT mode, D3DDISPLAYMODE* out) override {
        // Valid indices run from 0 to the mode count minus one; with an empty list even index 0
        // fails.
        if (mode >= modes.size()) {
            return E_FAIL;
        }
        *out = modes[mode];
        return S_OK;
    }
    // The mode is filled in even when the call then fails, so the result code alone tells the two
    // cases apart. Its size differs from the modes the tests list, which makes it recognisable in
    // an error message.
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* out) override {
        *out = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
        return desktopFails ? E_FAIL : S_OK;
    }
    // This check and the next accept any combination, so neither can be what rules a mode out.
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return S_OK; }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                              D3DFORMAT) override {
        return S_OK;
    }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS8*) override { return E_FAIL; }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice8** out) override {
        // The refresh rate is recorded as 0 because it is not compared; size and format come from
        // the back buffer the caller asks for.
        const D3DDISPLAYMODE tried{pp->BackBufferWidth, pp->BackBufferHeight, 0,
                                   pp->BackBufferFormat};
        // Recorded before the decision below, so the accepted attempt counts as well as the
        // refused ones.
        attempts.emplace_back(tried, flags);
        // The format is printed as its number, which lets the death test use values without a
        // name. Flags other than exactly hardware processing show as "sw".
        std::fprintf(stderr, "[try %u %s]", static_cast<unsigned>(pp->BackBufferFormat),
                     flags == D3DCREATE_HARDWARE_VERTEXPROCESSING ? "hw" : "sw");
        // Hardware processing is refused whatever the setting, so a success needs a second attempt
        // with software processing.
        if (acceptSoftware && flags == D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
            *out = &device;
            return S_OK;
        }
        *out = nullptr;
        return E_FAIL;
    }
};

// What Direct3DCreate8 below hands out. It does not own the object: SetUp points it at the
// fixture's, and TearDown clears it before that object is destroyed.
ScriptedDirect3D* scripted = nullptr;

// Takes the format as a plain number so that a test can make up distinct ones, such as 100 to 134.
// The refresh rate is the same throughout.
D3DDISPLAYMODE Mode(UINT w, UINT h, UINT format) {
    return {w, h, 60, static_cast<D3DFORMAT>(format)};
}

} // namespace

// The wrapper's only way to the platform: this test decides what it gets.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(sdkVersion, 120u);
    return scripted;
}

namespace {

// Gives each test a fresh scripted Direct3D and a wrapper on which Init has not been called. A
// test sets the script through direct3d first and calls Init itself.
class DeviceInit : public ::testing::Test {
protected:
    void SetUp() override {
        win32SelectBackend(WindowBackend::Headless); // message boxes only on stderr
        direct3d = std::make_unique<ScriptedDirect3D>();
        scripted = direct3d.get();
        wrapper = std::make_unique<COrvoDirect3dDevice>();
    }
    void TearDown() override {
        delete wrapper->font; // the intro keeps its font to the end; a test gives it back
        scripted = nullptr;
    }
    // Declared before the wrapper, so destroyed after it: the wrapper may hold a pointer to the
    // device inside this object.
    std::unique_ptr<ScriptedDirect3D> direct3d;
    std::unique_ptr<COrvoDirect3dDevice> wrapper;
};

TEST_F(DeviceInit, NoDirect3DFailsWithAMessage) {
    // Undoes what SetUp installed, so Direct3DCreate8 returns null; the fixture still owns the
    // object.
    scripted = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wrapper->Init(nullptr, 640, 480, FALSE), E_FAIL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "orvo error: COrvoDirect3dDevice::Init failed (Direct3DCreate8)"),
              std::string::npos);
}

TEST_F(DeviceInit, UnreadableDesktopFailsQuietly) {
    direct3d->desktopFails = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wrapper->Init(nullptr, 640, 480, FALSE), E_FAIL);
    // CreateDevice prints its attempts to stderr too, so the empty text shows both that no message
    // was written and that no mode was tried.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DeviceInit, SoftwareProcessingWhenHardwareIsRefused) {
    // Two modes have the wanted size, at indices 1 and 2. Searching downwards passes index 3 for
    // its size and takes index 2; software processing succeeds there, so the R5G6B5 mode at index
    // 1 is never tried.
    direct3d->modes = {Mode(800, 600, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5),
                       Mode(640, 480, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8)};
    direct3d->acceptSoftware = true;
    testing::internal::CaptureStderr();
    // ASSERT, since the checks below read members that a failed Init need not have set.
    ASSERT_EQ(wrapper->Init(nullptr, 640, 480, FALSE), S_OK);
    // Ends the capture and drops the attempts' text; this test reads them from the vector instead.
    testing::internal::GetCapturedStderr();
    // The higher enumeration index first; hardware, then software with the same mode.
    ASSERT_EQ(direct3d->attempts.size(), 2u);
    EXPECT_EQ(direct3d->attempts[0].first.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(direct3d->attempts[0].second, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(direct3d->attempts[1].first.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(direct3d->attempts[1].second, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    // Compares addresses: the wrapper must hold the very device that CreateDevice handed out.
    EXPECT_EQ(wrapper->device, &direct3d->device);
    EXPECT_EQ(wrapper->displayMode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(wrapper->presentParameters.BackBufferWidth, 640u);
    EXPECT_EQ(wrapper->presentParameters.Windowed, FALSE);
    EXPECT_EQ(wrapper->presentParameters.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_STREQ(wrapper->adapterIdentifier.Description, "scripted");
    // The states that must come first, in this order; later ones are left open.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> first = {
        {D3DRS_LIGHTING, FALSE}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZENABLE, TRUE}};
    // Guards the comparison below, which reads three entries from the recorded states without
    // checking their number.
    ASSERT_GE(direct3d->device.states.size(), 3u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), direct3d->device.states.begin()));
    ASSERT_NE(wrapper->font, nullptr);
    EXPECT_STREQ(wrapper->font->faceName, "Arial");
    EXPECT_EQ(wrapper->font->height, 8u);
}

TEST_F(DeviceInit, AtMostThirtyCandidatesThenFatalError) {
    // 35 modes of the size: the 30 met first going down are tried, each twice.
    for (UINT format = 100; format < 135; ++format) {
        // Index i gets format 100 + i, so the format in an attempt tells which index was tried.
        direct3d->modes.push_back(Mode(640, 480, format));
    }
    std::string expected;
    // Formats 134 down to 105 are 30 candidates with two attempts each. The brackets are escaped
    // because the text is used as a regular expression.
    for (UINT format = 134; format >= 105; --format) {
        expected += "\\[try " + std::to_string(format) + " hw\\]\\[try " + std::to_string(format) +
                    " sw\\]";
    }
    // Following directly on the last attempt, the message proves that format 104 was not tried:
    // its "[try 104 hw]" would stand in between and break the match. The mode reported is the last
    // one tried.
    expected += "orvo error: COrvoDirect3dDevice::Init failed \\(CreateDevice\\)\nFormat: 105\n"
                "Height: 480\nWidth: 640";
    // Init runs in a child process that must exit with code 1; the pattern is matched against that
    // child's stderr.
    EXPECT_EXIT(wrapper->Init(nullptr, 640, 480, FALSE), ::testing::ExitedWithCode(1), expected);
}

TEST_F(DeviceInit, NoModeOfTheSizeReportsTheDesktopMode) {
    // The format is the same as the desktop's, so it is the size in the message, 1920 x 1080 and
    // not 800 x 600, that shows which mode was reported. Format 22 is D3DFMT_X8R8G8B8.
    direct3d->modes = {Mode(800, 600, D3DFMT_X8R8G8B8)};
    EXPECT_EXIT(wrapper->Init(nullptr, 640, 480, FALSE), ::testing::ExitedWithCode(1),
                "Init failed \\(CreateDevice\\)\nFormat: 22\nHeight: 1080\nWidth: 1920");
}

} // namespace
